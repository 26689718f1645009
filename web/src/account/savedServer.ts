// The last chosen server, kept in local storage under "lumaret.server".
export interface SavedServer {
  id: string;
  name: string;
  uri: string;
  owned: boolean;
  manual?: boolean;
}

const key = "lumaret.server";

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
