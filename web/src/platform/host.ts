export type HostPlatform = "windows" | "macos" | "linux";

export function detectPlatform(userAgent: string | undefined): HostPlatform {
  if (userAgent === undefined) return "windows";
  if (/Macintosh|Mac OS X/.test(userAgent)) return "macos";
  if (/Linux|X11/.test(userAgent)) return "linux";
  return "windows";
}

export const hostPlatform: HostPlatform = detectPlatform(
  typeof navigator !== "undefined" ? navigator.userAgent : undefined,
);
export const isMacPlatform = hostPlatform === "macos";
export const fullscreenShortcutLabel = isMacPlatform ? "⌃⌘F" : "F11";

export function shortcutLabel(key: string, platform: HostPlatform = hostPlatform): string {
  return platform === "macos" ? `⌘${key}` : `Ctrl + ${key}`;
}
