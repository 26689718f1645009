#pragma once
// Keeping the display and the system awake: the session's inhibitors over D-Bus.
#include <memory>

namespace lumaret::platform {

// One inhibition; destroying it releases it.
class InhibitHold {
 public:
  virtual ~InhibitHold() = default;
};

class Inhibitor {
 public:
  virtual ~Inhibitor() = default;
  // Takes whatever inhibitors the session offers; with none, the hold holds nothing. May wait
  // for the bus, so it is called off the UI thread.
  virtual std::unique_ptr<InhibitHold> acquire() = 0;
};

// The screen saver (org.freedesktop.ScreenSaver, org.gnome.SessionManager) on the session bus
// and the sleep and idle lock of logind on the system bus, each where it exists.
std::unique_ptr<Inhibitor> dbus_inhibitor();

}  // namespace lumaret::platform
