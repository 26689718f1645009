// The last chosen server, kept in local storage under "lumaret.server", and its access token,
// kept in the keyring under "server-token" together with the identifier of the server it is for.
import { secretStore } from "../platform/secrets";

export interface SavedServer {
  id: string;
  name: string;
  uri: string;
  owned: boolean;
  manual?: boolean;
}

const key = "lumaret.server";
const tokenKey = "server-token";

export function savedServer(): SavedServer | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? "null");
    return value && typeof value === "object" ? (value as SavedServer) : null;
  } catch {
    return null;
  }
}

export function saveServer(server: SavedServer | null): void {
  if (server === null) localStorage.removeItem(key);
  else localStorage.setItem(key, JSON.stringify(server));
}

/**
 * Keeps the token of the server `serverId` in the keyring. A failed write leaves the previous
 * entry as it was, so the caller saves the server only after this succeeded.
 */
export async function storeServerToken(serverId: string, token: string): Promise<void> {
  await secretStore.set(tokenKey, JSON.stringify({ server: serverId, token }));
}

/**
 * The stored token when it was stored for `server`, else null: a token kept for another server
 * never goes to this one. A text that is not JSON is a bare token from before entries named
 * their server and is taken as the saved server's, as it was then, so an existing pair still
 * connects; any other JSON than a proper entry is no token.
 */
export async function savedServerToken(server: SavedServer): Promise<string | null> {
  const stored = await secretStore.get(tokenKey);
  if (stored === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return stored;
  }
  const entry = asEntry(value);
  return entry?.server === server.id ? entry.token : null;
}

export const forgetServerToken = () => secretStore.delete(tokenKey);

function asEntry(value: unknown): { server: string; token: string } | null {
  if (!value || typeof value !== "object") return null;
  const { server, token } = value as Record<string, unknown>;
  return typeof server === "string" && typeof token === "string" ? { server, token } : null;
}
