#pragma once
// What the web views and the HTTP bridge keep of the pages' requests for a sign-in: the views'
// caches and cookies, the server's files kept by the scheme of server_files.h, and the bridge's
// cookies. When the token that signed them stops being the
// user's, the page has the program forget them, so nothing of a sign-in that is gone stays on
// disk. Tokens never enter the views' caches themselves (the server's files come through the
// scheme of server_files.h); this clears what servers may set besides.
#include "base/outcome.h"
#include "base/shell_app.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumaret::shell {

// Clears the web views' disk and memory caches and their cookies, the server's files kept, and
// the HTTP bridge's cookies;
// answers null once WebKit has done so. Runs as a task: it waits for the UI thread. When WebKit
// fails, a mark in the cache folder has the next start clear them.
Outcome clear_web_cache(ShellApp& app);

// At a start: clears what a failed clear of an earlier run left. Call on the UI thread.
void clear_web_cache_left_behind(WebKitWebContext* context, const ShellApp& app);

}  // namespace lumaret::shell
