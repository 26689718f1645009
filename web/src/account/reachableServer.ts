import type { ServerClient } from "../plex/serverClient";
import { useAccountStore } from "./accountStore";

type AccountView = { status: string; server: ServerClient | null };

/**
 * The server the page may ask for anything: none on the offline screen, also when it keeps the
 * server it lost (for the account menu and Try again), so that nothing is asked of a server
 * that is not there. A selector of the account store, or a read of its state.
 */
export const reachableServer = (state: AccountView = useAccountStore.getState()): ServerClient | null =>
  state.status === "offline" ? null : state.server;
