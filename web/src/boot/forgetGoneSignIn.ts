// What the web view and the HTTP bridge keep for a sign-in (caches, cookies) belongs to it. When
// the token that signed it stops being the user's (signing out, a switch to another home
// profile, a session withdrawn or expired at a start or on "Try again", a refused saved token),
// the program forgets it. The server's files reach the web view without the token in their
// addresses (`serverFileScheme`): the native side is told which server they come from.
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { invokeCommand } from "../platform/commands";
import { errorMessage } from "../plex/request";
import type { ServerClient } from "../plex/serverClient";
import { toast } from "../ui/toasts";

const clearLeftMessage = "Lumaret clears it when it next starts.";

function nameServer(server: ServerClient | null): void {
  const named = server && { machineId: server.machineId, address: new URL(server.uri).origin, token: server.token };
  invokeCommand("server_files", { server: named }).catch((error: unknown) => toast(errorMessage(error), "error"));
}

/** Keeps the native side's served server and forgets a gone sign-in's data; answers the unsubscribe. */
export function forgetGoneSignIns(): () => void {
  if (!isDesktopShell) return () => {};
  return useAccountStore.subscribe((state, previous) => {
    if (state.server !== previous.server) nameServer(state.server);
    const signedOut = state.status === "signed-out" && previous.status !== "signed-out";
    const switched = previous.accountToken !== null && state.accountToken !== null && state.accountToken !== previous.accountToken;
    if (!signedOut && !switched) return;
    invokeCommand("clear_web_cache").catch((error: unknown) => toast(`${errorMessage(error)} ${clearLeftMessage}`, "error"));
  });
}
