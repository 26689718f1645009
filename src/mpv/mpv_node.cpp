/*
 * Converts a libmpv node tree to JSON by recursion, copying text and numbers so that the result
 * outlives the node.
 */
#include "mpv/mpv_node.h"

#include <cmath>

#include "mpv/mpv_text.h"

namespace lumaret::mpv {

Json node_to_json(const mpv_node& node) {
  switch (node.format) {
    case MPV_FORMAT_STRING:
      return node.u.string ? Json(utf8_lossy(node.u.string)) : Json(nullptr);
    case MPV_FORMAT_FLAG:
      return node.u.flag != 0;
    case MPV_FORMAT_INT64:
      // Values from zero up are stored as unsigned, so 5 is an unsigned JSON number and -5 a
      // signed one; set_property accepts both.
      return node.u.int64 >= 0 ? Json(static_cast<std::uint64_t>(node.u.int64)) : Json(node.u.int64);
    case MPV_FORMAT_DOUBLE:
      // JSON has no infinity or NaN, so these become null.
      return std::isfinite(node.u.double_) ? Json(node.u.double_) : Json(nullptr);
    case MPV_FORMAT_NODE_ARRAY: {
      Json array = Json::array();
      const mpv_node_list* list = node.u.list;
      for (int i = 0; list && i < list->num; ++i) array.push_back(node_to_json(list->values[i]));
      return array;
    }
    case MPV_FORMAT_NODE_MAP: {
      Json object = Json::object();
      const mpv_node_list* list = node.u.list;
      for (int i = 0; list && i < list->num; ++i) {
        // Assignment by key means that the last of several equal keys wins, including keys that
        // become equal once invalid bytes are replaced.
        object[utf8_lossy(list->keys ? list->keys[i] : nullptr)] = node_to_json(list->values[i]);
      }
      return object;
    }
    default:  // none, OSD strings, nested nodes, byte arrays and formats of later versions
      return nullptr;
  }
}

}  // namespace lumaret::mpv
