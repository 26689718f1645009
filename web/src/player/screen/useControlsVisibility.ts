// The player's controls show on any pointer movement or key and hide after three seconds of
// stillness, unless something holds them open (paused, ended) or pins them (a panel, a drag,
// the keyboard's focus on a control, the Up Next countdown).
import { useCallback, useEffect, useRef, useState } from "react";

export const hideAfterMs = 3000;

export function useControlsVisibility(heldOpen: boolean, pinned: boolean) {
  const [visible, setVisible] = useState(true);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const state = useRef({ heldOpen, pinned });
  state.current = { heldOpen, pinned };

  const poke = useCallback(() => {
    setVisible(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (!state.current.heldOpen && !state.current.pinned) timer.current = setTimeout(() => setVisible(false), hideAfterMs);
  }, []);

  useEffect(poke, [heldOpen, pinned, poke]);

  useEffect(() => {
    const leave = () => {
      if (state.current.pinned) return;
      if (timer.current) clearTimeout(timer.current);
      setVisible(false);
    };
    document.documentElement.addEventListener("mouseleave", leave);
    return () => {
      document.documentElement.removeEventListener("mouseleave", leave);
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  return { visible, poke };
}

/** True while the keyboard's focus is on one of the player's controls. A button focused by a
 *  mouse press does not count, so clicking a control leaves the controls to hide as usual. */
export function useFocusedControl() {
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    const check = () => {
      const active = document.activeElement;
      setFocused(active instanceof HTMLElement && active.closest(".player") !== null && active.matches(":focus-visible"));
    };
    check();
    // A key pressed on a control focused by the mouse makes its focus visible.
    for (const type of ["focusin", "focusout", "keyup"]) document.addEventListener(type, check);
    return () => {
      for (const type of ["focusin", "focusout", "keyup"]) document.removeEventListener(type, check);
    };
  }, []);
  return focused;
}
