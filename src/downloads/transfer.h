#pragma once
// One resumable transfer of a record's media file into its partial file.
#include <string>

#include "base/shell_app.h"
#include "downloads/signals.h"

namespace lumaret::downloads {

struct TransferOutcome {
  enum class Kind { Finished, Stopped, Failed };
  Kind kind;
  std::string message;  // for Failed

  static TransferOutcome finished() { return {Kind::Finished, {}}; }
  static TransferOutcome stopped() { return {Kind::Stopped, {}}; }
  static TransferOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
};

// Fetches `url` into the partial file of the record's target, continuing from the partial
// file's size, keeps the record's progress current, and renames the partial file to the
// target at the end. Ends within one piece of the body once `stop` is set.
TransferOutcome transfer(ShellApp& app, const std::string& id, const std::string& url, const StopReceiver& stop);

}  // namespace lumaret::downloads
