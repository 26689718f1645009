#pragma once
// Managed state of the download manager.
namespace lumaret::downloads {

struct Downloads {
  Downloads() = default;
};

}  // namespace lumaret::downloads
