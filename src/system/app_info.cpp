#include "system/app_info.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "base/version.h"
#include "platform/linux/user_dirs.h"
#include "system/system_commands.h"

namespace lumaret::system {
namespace {

// Paths and names become text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_text(const std::string& raw) {
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

std::string path_text(const std::optional<std::filesystem::path>& path) {
  return path ? valid_text(path->string()) : "";
}

// COMPUTERNAME when it is set and valid UTF-8 (an empty value stays empty), else the host name.
std::string device_name() {
  if (const char* name = std::getenv("COMPUTERNAME"); name && g_utf8_validate(name, -1, nullptr)) return name;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !*host) return "Linux PC";
  return valid_text(host);
}

}  // namespace

OrderedJson app_facts(const Folders& folders, const FactSources& sources) {
  std::optional<std::filesystem::path> downloads;
  if (auto videos = platform::videos_folder()) {
    downloads = *videos / "Lumaret";
  } else if (folders.data) {
    downloads = *folders.data / "Downloads";
  }
  OrderedJson gpus = OrderedJson::array();
  for (const auto& name : platform::display_adapters(sources.drm_class, sources.pci_id_lists)) gpus.push_back(valid_text(name));

  OrderedJson facts;
  facts["version"] = std::string(app_version());
  facts["dataDir"] = path_text(folders.data);
  facts["defaultDownloadDir"] = path_text(downloads);
  facts["platform"] = "linux";
  facts["osVersion"] = valid_text(platform::os_version(sources.os_release));
  facts["deviceName"] = device_name();
  facts["gpus"] = std::move(gpus);
  return facts;
}

Outcome app_info(ShellApp& app) { return Outcome::ok_ordered(app_facts(app.folders())); }

// Window buttons are the page's own drawing on this platform; there is nothing to change.
Outcome window_buttons(ShellApp&, const std::string&, bool) { return Outcome::ok(); }

}  // namespace lumaret::system
