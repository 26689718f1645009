#include "shell/display_loss.h"

#include <gdk/gdkx.h>

namespace lumaret::shell {
namespace {

void (*ending)() = nullptr;

}  // namespace

void end_in_order_when_display_is_lost(void (*end_in_order)()) {
  ending = end_in_order;
  // Xlib ends the process if the handler returns, and nothing drawn can be shown any more; what
  // the program keeps on the way out needs no display.
  XSetIOErrorHandler(+[](Display*) -> int {
    ending();
    return 0;
  });
}

}  // namespace lumaret::shell
