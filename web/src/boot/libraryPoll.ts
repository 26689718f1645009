// Notices changes in the server's libraries and marks the cached library data stale.
import { noConnection } from "../plex/request";
import { librarySignature } from "../plex/sections";
import type { ServerClient } from "../plex/serverClient";
import { invalidateLibrary } from "../ui/queryClient";

export const libraryPollInterval = 20000;

const playerFillsWindow = () => {
  const root = document.documentElement.classList;
  return root.contains("player-open") && !root.contains("player-mini");
};

/**
 * Starts the poll for one server; answers the function that stops it. A check that cannot reach
 * the server at all (no connection, not a refusal) reports the server lost through `onLost`. A
 * check that only timed out is not: a server busy scanning its libraries can answer late.
 */
export function startLibraryPoll(client: ServerClient, signature = librarySignature, onLost: () => void = () => {}): () => void {
  let stopped = false;
  let last = "";
  const check = async () => {
    if (stopped || document.visibilityState === "hidden" || playerFillsWindow()) return;
    try {
      const next = await signature(client);
      if (stopped) return;
      if (last && next !== last) void invalidateLibrary();
      last = next;
    } catch (error) {
      if (!stopped && noConnection(error)) onLost();
      // Anything else is tried again at the next tick.
    }
  };
  const onVisible = () => {
    if (document.visibilityState === "visible") void check();
  };
  void check();
  const timer = setInterval(check, libraryPollInterval);
  document.addEventListener("visibilitychange", onVisible);
  return () => {
    stopped = true;
    clearInterval(timer);
    document.removeEventListener("visibilitychange", onVisible);
  };
}
