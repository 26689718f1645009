#pragma once
// Managed state of the mini player, shared by its commands, the snap animation and the main
// window's event handler. The three locks are independent; no code holds two at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "mini/mini_geometry.h"

namespace lumaret::mini {

struct DragRecord {
  MainGeometry geometry;  // the main window's when the drag began
  Point origin;           // the mini player's position when the drag began
};

struct MiniState {
  std::mutex drag_mutex;
  std::optional<DragRecord> drag;

  std::atomic<std::uint64_t> generation{0};

  std::mutex correction_mutex;
  Point correction;

  std::mutex corner_mutex;
  Corner corner = kBottomRight;

  std::atomic<bool> visible{false};
  std::atomic<bool> busy{false};

  Corner current_corner() {
    std::lock_guard lock(corner_mutex);
    return corner;
  }
};

}  // namespace lumaret::mini
