#pragma once
// An X server and a session bus of this test process's own, so that what another test running
// beside it maps on the screen (a window over the one whose pixels are read) or puts on the bus
// (a file manager) is never seen here. Each ends with the process, even when the test crashes.
// Call them before anything opens a display or the bus (GLib reads their addresses once).

namespace lumaret::testing {

// Starts Xvfb and points DISPLAY at it, once per process. False when no server could be
// started (DISPLAY is then left as it was).
bool use_private_screen();

// Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it, once per process; false as
// above.
bool use_private_session_bus();

}  // namespace lumaret::testing
