#pragma once
// The web context the shell's views share: the persistent website data in our folders, the
// app:// and asset:// schemes, and automation (only with the automation switch).
typedef struct _WebKitWebContext WebKitWebContext;

namespace lumaret::shell {

class Shell;

WebKitWebContext* make_web_context(Shell& shell);

// Has the web processes paint the page with Skia's CPU rasterizer (compositing stays on GL, which
// the transparent page over the video needs). The GPU rasterizer keeps a GL context, compiled
// shader programs and texture caches in every web process: on software GL (llvmpipe) about 70 MB
// more and seconds of CPU whenever a screen first paints, for a page that is mostly still. A value
// already in the environment wins. Call before any thread starts: it writes the environment.
void prefer_cpu_page_painting();

}  // namespace lumaret::shell
