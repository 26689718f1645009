#pragma once
// An X server of this test process's own. Tests that read the screen's pixels must not see a
// window that another test, running beside them on a shared screen, has mapped over theirs.

namespace lumaret::testing {

// Starts Xvfb and points DISPLAY at it, once per process; it ends with the process. Call it
// before anything opens a display. False when no server could be started (DISPLAY is then left
// as it was).
bool use_private_screen();

}  // namespace lumaret::testing
