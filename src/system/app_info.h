#pragma once
// The facts that app_info answers, gathered from this machine.
#include <filesystem>
#include <vector>

#include "base/folders.h"
#include "base/json.h"
#include "platform/linux/gpu_list.h"
#include "platform/linux/os_release.h"

namespace lumaret::system {

// Where the system facts are read; tests point them at files of their own.
struct FactSources {
  std::filesystem::path drm_class = platform::kDrmClass;
  std::vector<std::filesystem::path> pci_id_lists = platform::kPciIdLists;
  std::vector<std::filesystem::path> os_release = platform::kOsReleaseFiles;
};

// The answer object: version, dataDir, defaultDownloadDir, platform, osVersion, deviceName,
// gpus, in this order.
OrderedJson app_facts(const Folders& folders, const FactSources& sources = {});

}  // namespace lumaret::system
