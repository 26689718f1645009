#pragma once
// The web context the shell's views share: the persistent website data in our folders, the
// app:// and asset:// schemes, and automation (only with the automation switch).
typedef struct _WebKitWebContext WebKitWebContext;

namespace lumaret::shell {

class Shell;

WebKitWebContext* make_web_context(Shell& shell);

}  // namespace lumaret::shell
