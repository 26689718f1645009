#include "downloads/item.h"

#include <array>

namespace lumaret::downloads {
namespace {

constexpr std::array<std::string_view, 5> kStatusNames = {"queued", "downloading", "paused", "completed", "failed"};

}  // namespace

std::string_view status_name(DownloadStatus status) { return kStatusNames.at(static_cast<std::size_t>(status)); }

std::optional<DownloadStatus> parse_download_status(std::string_view text) {
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    if (kStatusNames[i] == text) return static_cast<DownloadStatus>(i);
  }
  return std::nullopt;
}

OrderedJson item_json(const Item& item) {
  OrderedJson o = OrderedJson::object();
  o["id"] = item.id;
  o["filePath"] = item.file_path;
  o["total"] = item.total;
  o["received"] = item.received;
  o["status"] = status_name(item.status);
  o["error"] = item.error ? OrderedJson(*item.error) : OrderedJson(nullptr);
  o["meta"] = OrderedJson(item.meta);  // members arrive in key order and stay so
  o["createdAt"] = item.created_at;
  o["speed"] = item.speed;
  return o;
}

std::string pretty_records(const std::vector<Item>& items) {
  OrderedJson list = OrderedJson::array();
  for (const Item& item : items) list.push_back(item_json(item));
  // Invalid UTF-8 cannot come from the page's JSON; replacing keeps a save from ever failing.
  return list.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace lumaret::downloads
