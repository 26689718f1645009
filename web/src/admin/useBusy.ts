import { useCallback, useState } from "react";

/**
 * Busy marks by action key: each action's mark ends when that action ends, even while another
 * one still runs.
 */
export function useBusy() {
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  const run = useCallback(async (key: string, action: () => Promise<void>) => {
    setBusy((current) => new Set(current).add(key));
    try {
      await action();
    } finally {
      setBusy((current) => {
        const next = new Set(current);
        next.delete(key);
        return next;
      });
    }
  }, []);
  return { busy, run, any: busy.size > 0 };
}
