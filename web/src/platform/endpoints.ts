// The Plex account service and sign-in page addresses. Tests may point them at a fake through
// the local-storage entry "lumaret.dev.endpoints" (see web/README.md), honoured only in the
// browser preview or when the desktop program runs for automation; a development build of the
// program may be started with them (LUMARET_DEV_ENDPOINTS, as `make demo` does).
import { isAutomation, isDesktopShell, startEndpoints } from "./bridge";

export interface Endpoints {
  /** The account service's origin; its API is under "/api/v2" and the link page is "/link". */
  plexTv: string;
  /** The origin of the web sign-in page ("/auth"). */
  plexApp: string;
}

export const publicEndpoints: Endpoints = {
  plexTv: "https://plex.tv",
  plexApp: "https://app.plex.tv",
};

export const endpointsKey = "lumaret.dev.endpoints";

function origin(value: unknown): string | null {
  if (typeof value !== "string") return null;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

/** The test addresses that this page honours, as JSON text, or null. */
function overrides(): string | null {
  if (startEndpoints !== null) return startEndpoints;
  return !isDesktopShell || isAutomation ? localStorage.getItem(endpointsKey) : null;
}

/** The addresses that `text` names; a missing or invalid one keeps its public address. */
export function readEndpoints(text: string | null): Endpoints {
  let stored: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text ?? "{}");
    if (parsed && typeof parsed === "object") stored = parsed as Record<string, unknown>;
  } catch {
    return publicEndpoints;
  }
  return {
    plexTv: origin(stored.plexTv) ?? publicEndpoints.plexTv,
    plexApp: origin(stored.plexApp) ?? publicEndpoints.plexApp,
  };
}

let current: Endpoints | null = null;

/** The addresses in force for this page's life. */
export function endpoints(): Endpoints {
  return (current ??= readEndpoints(overrides()));
}
