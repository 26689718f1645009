#pragma once
// What happens when the X server goes away under the program (the session ends at log-out).

namespace lumaret::shell {

// From now on a lost connection to the X display runs `end_in_order` (which must not return)
// in place of the toolkit's own handler, which ends the process at once with status 1.
void end_in_order_when_display_is_lost(void (*end_in_order)());

}  // namespace lumaret::shell
