import { isDesktopShell } from "./bridge";
import { invokeCommand } from "./commands";

/** Opens an address in the system's default program (a new tab in the preview). */
export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktopShell) {
    await invokeCommand("plugin:opener|open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export async function revealInFolder(path: string): Promise<void> {
  if (isDesktopShell) await invokeCommand("plugin:opener|reveal_item_in_dir", { path });
}

export async function chooseFolder(startPath: string): Promise<string | null> {
  if (!isDesktopShell) return null;
  const chosen = await invokeCommand("plugin:dialog|open", { directory: true, defaultPath: startPath });
  return typeof chosen === "string" ? chosen : null;
}

export async function chooseSaveFile(proposedPath: string): Promise<string | null> {
  if (!isDesktopShell) return null;
  const chosen = await invokeCommand("plugin:dialog|save", { defaultPath: proposedPath });
  return typeof chosen === "string" ? chosen : null;
}

/** The address under which the web view loads a local file through the shell's asset scheme. */
export function localFileUrl(path: string): string {
  if (!isDesktopShell || path === "") return "";
  return `asset://localhost/${encodeURIComponent(path)}`;
}

export async function resourceFilePath(name: string): Promise<string> {
  if (!isDesktopShell) return "";
  return String(await invokeCommand("plugin:path|resolve_directory", { directory: "resource", path: name }));
}

/** Holds the display and the system awake; never waits and never fails. */
export function keepAwake(enabled: boolean): void {
  if (isDesktopShell) invokeCommand("keep_awake", { enabled }).catch(() => {});
}
