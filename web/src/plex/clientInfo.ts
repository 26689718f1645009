// The values by which every request identifies this application to Plex.
import { hostPlatform, type HostPlatform } from "../platform/host";

const platformNames: Record<HostPlatform, { platform: string; device: string; deviceName: string; platformVersion: string }> = {
  windows: { platform: "Windows", device: "Windows", deviceName: "Windows PC", platformVersion: "11" },
  macos: { platform: "macOS", device: "Mac", deviceName: "Mac", platformVersion: "" },
  linux: { platform: "Linux", device: "Linux", deviceName: "Windows PC", platformVersion: "" },
};

const defaults = platformNames[hostPlatform];

export const clientInfo = {
  product: "Lumaret",
  version: "0.1.0",
  platform: defaults.platform,
  platformVersion: defaults.platformVersion,
  device: defaults.device,
  deviceName: defaults.deviceName,
};

/** Fills in the facts the native side knows; empty values keep what is there. */
export function setClientInfo(version: string, deviceName: string, platformVersion: string): void {
  if (version) clientInfo.version = version;
  if (deviceName) clientInfo.deviceName = deviceName;
  if (platformVersion) clientInfo.platformVersion = platformVersion;
}

const clientIdKey = "lumaret.clientId";
let clientId: string | null = null;

/** A version-4 UUID; built from getRandomValues, which unlike randomUUID needs no secure context. */
export function randomUuid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A random identifier made once per installation and kept in local storage. */
export function clientIdentifier(): string {
  if (clientId) return clientId;
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(clientIdKey);
  } catch {
    stored = null;
  }
  if (stored) return (clientId = stored);
  clientId = randomUuid();
  try {
    localStorage.setItem(clientIdKey, clientId);
  } catch {
    // Without storage the identifier lasts for this page only.
  }
  return clientId;
}

export function plexLanguage(): string {
  return (typeof navigator !== "undefined" && navigator.language) || "en";
}

/** Header values must be ASCII: typographic marks become plain ones, accents are dropped. */
export function asciiFold(text: string): string {
  return text
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201C\u201D]/g, '"')
    .replace(/[\u2013\u2014]/g, "-")
    .normalize("NFKD")
    .replace(/[^\x20-\x7E]/g, "")
    .trim();
}

const deviceNameText = () => `Lumaret (${clientInfo.deviceName})`;

export function plexHeaders(token?: string | null): Record<string, string> {
  const headers: Record<string, string> = {
    Accept: "application/json",
    "X-Plex-Product": clientInfo.product,
    "X-Plex-Version": clientInfo.version,
    "X-Plex-Client-Identifier": clientIdentifier(),
    "X-Plex-Platform": clientInfo.platform,
    "X-Plex-Platform-Version": clientInfo.platformVersion,
    "X-Plex-Device": clientInfo.device,
    "X-Plex-Device-Name": asciiFold(deviceNameText()),
    "X-Plex-Model": "Desktop",
    "X-Plex-Provides": "player",
    "X-Plex-Language": plexLanguage(),
  };
  if (token) headers["X-Plex-Token"] = token;
  return headers;
}

export function plexQueryParams(): Record<string, string> {
  return {
    "X-Plex-Product": clientInfo.product,
    "X-Plex-Version": clientInfo.version,
    "X-Plex-Client-Identifier": clientIdentifier(),
    "X-Plex-Platform": clientInfo.platform,
    "X-Plex-Device": clientInfo.device,
    "X-Plex-Device-Name": deviceNameText(),
  };
}
