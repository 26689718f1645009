#pragma once
// The update manifest (docs/updates.md): the newest version, its notes and date, and one
// signed package per platform.
#include <string>
#include <string_view>

#include "shell/plugins/updater/semver.h"

namespace lumaret::shell {

struct UpdateOffer {
  std::string version;  // as the manifest writes it
  Version parsed;
  std::string notes;
  std::string date;
  std::string url;        // the package
  std::string signature;  // base64 of the package's ".minisig" file
};

// "linux-x86_64", "linux-aarch64", ...: this computer's key in the manifest's platforms.
std::string platform_key();

// Throws UpdateError when the manifest cannot be read or has no package for `platform`.
UpdateOffer read_manifest(std::string_view text, const std::string& platform);

}  // namespace lumaret::shell
