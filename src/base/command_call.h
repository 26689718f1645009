#pragma once
// One call of the page, as the shell hands it to the dispatcher.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/reply.h"
#include "base/shell_app.h"

namespace lumaret {

// The bridge can carry a raw byte payload instead of JSON; no command accepts one.
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

struct CommandCall {
  std::string name;
  Payload args;
  std::shared_ptr<ShellApp> app;
  // The label of the calling window when the caller is a window's own page.
  std::optional<std::string> window;
  Reply reply;
};

}  // namespace lumaret
