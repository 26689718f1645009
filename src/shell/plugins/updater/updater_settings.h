#pragma once
// What the updater works with: the configured source and key, and the running install.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/plugins/updater/update_fetch.h"

namespace lumaret::shell {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifests, tried in order
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path install_folder;  // the running executable's folder
  std::string executable;                // its file name
  std::string platform;                  // the manifest's key for this computer
  FetchLimits manifest_limits{.connect_seconds = 15, .stall_seconds = 15, .total_seconds = 30, .max_bytes = 1 << 20};
  // A package that trickles in at under 1 KB a second would take days: it has stalled too.
  FetchLimits package_limits{
      .connect_seconds = 15, .stall_seconds = 30, .lowest_rate = 1024, .total_seconds = 0, .max_bytes = 4ull << 30};
};

}  // namespace lumaret::shell
