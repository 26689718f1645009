#pragma once
// The connected server's files for the pages (artwork, seek previews, the player's loading
// cover), under the program's own scheme: "plex-server://<machine identifier>/<path>?<query>".
// The native side asks the server with the token in a header, so no token is ever part of an
// address or an answer that the web views keep, also for an answer that arrives late. The page
// names the connected server, and names none once signed out.
//
// The files are asked for at the pace the web views ask for plain addresses (as many connections
// per server as WebKit's own network session opens), and an answer that stays silent fails after
// a bound. A file stops being asked for when WebKit stops its load (the page stops its loads, is
// left or reloaded, its view closes) or when the page names another server or none. WebKit does
// not stop the load of an image removed from the page or given another address: as with a plain
// address, that file is asked for until its answer ends, so the page leaves unasked what it may
// not show (the grid's posters during a fast scroll, the seek bar's thumbnails a scrub passes).
// What the server answers is kept on disk in the cache folder as its cache headers allow, under
// the server's address without the token, until the sign-in is gone (forget_server_files).
#include <filesystem>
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

// `cache_folder`: the program's cache folder, where the answers are kept; none keeps nothing.
void register_server_files(WebKitWebContext* context, const std::optional<std::filesystem::path>& cache_folder);

// `server_files {server: {machineId, address, token} | null}`: the server whose files the pages
// get from now on. Requests still under way for the one before are cancelled. UI thread.
Outcome server_files(const CommandArgs& args);

// Forgets every answer kept, on disk and in memory. UI thread.
void forget_server_files();

// Writes the list of kept answers, so the next start finds them. UI thread, at exit.
void keep_server_files();

}  // namespace lumaret::shell
