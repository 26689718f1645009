import { invokeCommand } from "./commands";
import { isDesktopShell } from "./bridge";

const previewKey = (key: string) => `lumaret.dev.secret.${key}`;

/** Secrets: the keyring through the secret commands; in the browser preview, local storage. */
export const secretStore = {
  async get(key: string): Promise<string | null> {
    if (!isDesktopShell) return localStorage.getItem(previewKey(key));
    const value = await invokeCommand<string | null>("secret_get", { key });
    return typeof value === "string" ? value : null;
  },
  async set(key: string, value: string): Promise<void> {
    if (!isDesktopShell) return localStorage.setItem(previewKey(key), value);
    await invokeCommand("secret_set", { key, value });
  },
  async delete(key: string): Promise<void> {
    if (!isDesktopShell) return localStorage.removeItem(previewKey(key));
    await invokeCommand("secret_delete", { key });
  },
};
