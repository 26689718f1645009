// Artwork is asked for with the server's token in its address, and the web view keeps the answers
// under those addresses, on disk too. Whichever way the page comes to "signed-out" (signing out,
// a session withdrawn or expired at a start or on "Try again", a refused saved token, no token
// at all), the program forgets them, so the token of a sign-in that is gone is not left on disk.
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { invokeCommand } from "../platform/commands";
import { errorMessage } from "../plex/request";
import { toast } from "../ui/toasts";

/** Clears the web view's cache at every entry into "signed-out"; answers the unsubscribe. */
export function clearWebCacheOnSignOut(): () => void {
  if (!isDesktopShell) return () => {};
  return useAccountStore.subscribe((state, previous) => {
    if (state.status !== "signed-out" || previous.status === "signed-out") return;
    invokeCommand("clear_web_cache").catch((error: unknown) =>
      toast(`${errorMessage(error)} The server's access token may stay in it until you sign out again.`, "error"),
    );
  });
}
