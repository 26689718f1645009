// The player's controls show on any pointer movement or key and hide after three seconds of
// stillness, unless something holds them open (paused, ended) or pins them (a panel, a drag,
// the Up Next countdown).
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
