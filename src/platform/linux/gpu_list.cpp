/*
 * Builds the list of adapter names from the entries of a DRM class folder. display_adapters
 * gathers the entries that are cards, sorts them by number and asks adapter_name about each one.
 * That function follows the device's links to its driver and bus; for a PCI device it reads both
 * IDs and lets look_up search the lists for their names. A step that finds nothing passes on an
 * empty value, which drops the card or puts an ID in place of a name.
 */
#include "platform/linux/gpu_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

namespace lumaret::platform {
namespace {

namespace fs = std::filesystem;

// Drivers that render in software or only pass on a firmware framebuffer.
const std::set<std::string, std::less<>> kSoftwareDrivers = {"vkms", "vgem", "simpledrm", "efidrm", "ofdrm", "vesadrm"};

// The card's number for names "card<digits>"; connectors ("card0-HDMI-A-1") and render
// nodes are not cards.
std::optional<unsigned long> card_number(const std::string& name) {
  // At most 12 characters leave at most 8 digits, so std::stoul below cannot overflow; a bare
  // "card" is refused because std::stoul throws on empty text.
  if (!name.starts_with("card") || name.size() == 4 || name.size() > 12) return std::nullopt;
  std::string_view digits = std::string_view(name).substr(4);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoul(std::string(digits));
}

// "0x10de\n" -> "10de".
std::optional<std::string> read_pci_id(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // Six characters are "0x" and four digits, the width look_up compares; >> has already dropped
  // the newline.
  if (!(in >> text) || !text.starts_with("0x") || text.size() != 6) return std::nullopt;
  text = text.substr(2);
  // look_up compares byte by byte, and the lists write their IDs in lower case.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct PciNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;
};

// Vendor lines are "<id>  <name>", device lines a tab and the same; the device belongs to the
// vendor above it. The class section at the end ("C ...") is not read.
PciNames look_up(const std::vector<fs::path>& lists, const std::string& vendor, const std::string& device) {
  for (const auto& list : lists) {
    std::ifstream in(list);
    // The first list that opens decides, even when it lacks the vendor; later ones are not tried.
    if (!in) continue;
    PciNames names;
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with('#') || line.empty()) continue;
      if (line.starts_with("C ")) break;
      if (!names.vendor) {
        if (line.size() > 6 && line.compare(0, 4, vendor) == 0 && line.compare(4, 2, "  ") == 0) names.vendor = line.substr(6);
        continue;
      }
      if (!line.starts_with('\t')) break;  // the next vendor: the device is not listed
      // The tab shifts the columns by one: ID at 1, two spaces at 5, name from 7. Subsystem lines
      // start with two tabs, so they never match an ID here.
      if (line.size() > 7 && line.compare(1, 4, device) == 0 && line.compare(5, 2, "  ") == 0) {
        names.device = line.substr(7);
        break;
      }
    }
    return names;
  }
  return {};
}

std::optional<std::string> adapter_name(const fs::path& card, const std::vector<fs::path>& pci_id_lists) {
  std::error_code ec;
  const fs::path device = card / "device";
  // On an error read_symlink returns an empty path, so an unreadable link shows up as an empty
  // name and ec needs no check.
  std::string driver = fs::read_symlink(device / "driver", ec).filename().string();
  if (kSoftwareDrivers.contains(driver)) return std::nullopt;
  std::string bus = fs::read_symlink(device / "subsystem", ec).filename().string();
  if (bus == "pci") {
    auto vendor = read_pci_id(device / "vendor");
    auto id = read_pci_id(device / "device");
    if (!vendor || !id) return std::nullopt;
    PciNames names = look_up(pci_id_lists, *vendor, *id);
    return names.vendor.value_or("Vendor " + *vendor) + " " + names.device.value_or("Device " + *id);
  }
  if (driver.empty()) return std::nullopt;
  return driver;
}

}  // namespace

std::vector<std::string> display_adapters(const fs::path& drm_class, const std::vector<fs::path>& pci_id_lists) {
  std::vector<std::pair<unsigned long, fs::path>> cards;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(drm_class, ec)) {
    if (auto n = card_number(entry.path().filename().string())) cards.emplace_back(*n, entry.path());
  }
  // Directory order is unspecified. Sorting the parsed numbers puts card2 before card10, which
  // sorting by name would not.
  std::sort(cards.begin(), cards.end());
  std::vector<std::string> names;
  for (const auto& [number, card] : cards) {
    auto name = adapter_name(card, pci_id_lists);
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace lumaret::platform
