#pragma once
// The connected server's files for the pages (artwork, theme music, seek previews), under the
// program's own scheme: "plex-server://<machine identifier>/<path>?<query>". The native side
// asks the server with the token in a header, so no token is ever part of an address or an
// answer that the web views keep, also for an answer that arrives late. The page names the
// connected server, and names none once signed out.
#include <optional>
#include <string>

#include "base/command_args.h"
#include "base/outcome.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumaret::shell {

inline constexpr const char* kServerFileScheme = "plex-server";

struct ServedServer {
  std::string machine_id;
  std::string address;  // http or https, without a trailing "/"
  std::string token;
};

void register_server_files(WebKitWebContext* context);

// `server_files {server: {machineId, address, token} | null}`: the server whose files the pages
// get from now on. Requests still under way for the one before are cancelled. UI thread.
Outcome server_files(const CommandArgs& args);

}  // namespace lumaret::shell
