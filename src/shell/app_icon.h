#pragma once

namespace lumaret::shell {

// Makes the application's icon, carried inside the executable at every size a window manager
// or task switcher may show, the icon of every window the program opens. Call after gtk_init.
void use_app_icon();

}  // namespace lumaret::shell
