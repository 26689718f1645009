#pragma once
// The display adapters that the kernel reports as DRM devices, named from the PCI ID list.
#include <filesystem>
#include <string>
#include <vector>

namespace lumaret::platform {

inline const std::filesystem::path kDrmClass = "/sys/class/drm";
inline const std::vector<std::filesystem::path> kPciIdLists = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};

// Names in the order of the cards' numbers, each name once. Software devices (virtual and
// firmware framebuffer drivers) are left out. A PCI device is named "<vendor> <device>" from
// the first list that exists; without an entry its IDs stand in ("Vendor 1234", "Device abcd").
// A device that is not on PCI is named by its driver. Anything unreadable is skipped.
std::vector<std::string> display_adapters(const std::filesystem::path& drm_class = kDrmClass,
                                          const std::vector<std::filesystem::path>& pci_id_lists = kPciIdLists);

}  // namespace lumaret::platform
