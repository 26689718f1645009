#pragma once
// Bodies of the download commands. download_start and download_remove run as tasks; the
// others run on the UI thread.
#include <string>
#include <variant>

#include "base/json.h"
#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::downloads {

struct StartRequest {
  std::string id;
  std::string url;
  std::string folder;
  std::string file_name;
  Json meta;                       // null when absent
  Json assets = Json::object();    // artwork name to address
};

// Reads the request from its keyed (object) or positional (array) form; the text is the
// reader's message for the argument's rejection.
std::variant<StartRequest, std::string> read_start_request(const Json& value);

Outcome download_list(ShellApp& app);
Outcome download_start(ShellApp& app, const StartRequest& request);
Outcome download_pause(ShellApp& app, const std::string& id);
Outcome download_resume(ShellApp& app, const std::string& id, const std::string& url);
Outcome download_remove(ShellApp& app, const std::string& id, bool delete_files);
Outcome download_set_dir(ShellApp& app, const std::string& dir);
Outcome download_write_meta(ShellApp& app, const std::string& id, const Json& meta);

}  // namespace lumaret::downloads
