#include "system/keep_awake.h"

#include "system/system_commands.h"

namespace lumaret::system {

void KeepAwake::request(bool enabled) {
  // A worker that cannot be started leaves the system as it is; keep-awake is a convenience
  // and never fails the page's call.
  worker_.post([this, enabled] {
    if (enabled) {
      auto next = inhibitor_->acquire();
      hold_ = std::move(next);  // the old hold is released after the new one is taken
    } else {
      hold_.reset();
    }
  });
}

Outcome keep_awake(bool enabled) {
  static KeepAwake& keep_awake = *new KeepAwake(platform::dbus_inhibitor());  // lives as long as the process
  keep_awake.request(enabled);
  return Outcome::ok();
}

}  // namespace lumaret::system
