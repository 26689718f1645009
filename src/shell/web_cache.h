#pragma once
// What the web views keep of the pages' own requests. Artwork is asked for with the server's
// token in its address, and WebKit keeps the answers under those addresses; a signed-out page
// has the program forget them, so no token of a sign-in that is gone stays on disk.
#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::shell {

// Clears the web views' disk and memory caches and their cookies; answers null once WebKit has
// done so. Runs as a task: it waits for the UI thread.
Outcome clear_web_cache(ShellApp& app);

}  // namespace lumaret::shell
