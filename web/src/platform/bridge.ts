// The shell's page bridge (docs/bridge.md). Read once, when this module is first evaluated.
export interface LumaretBridge {
  readonly label: "main" | "mini";
  readonly automation?: boolean;
  /** Development builds only: the account-service and sign-in addresses it was started with. */
  readonly endpoints?: string | null;
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __LUMARET__?: LumaretBridge;
  }
}

const found: LumaretBridge | undefined =
  typeof window !== "undefined" ? window.__LUMARET__ : undefined;

export const isDesktopShell = found !== undefined;

/** The bridge; only called on desktop paths, after `isDesktopShell` was tested. */
export function bridge(): LumaretBridge {
  if (!found) throw new Error("The desktop bridge is not available.");
  return found;
}

/** True when the program was started for automated tests (its automation switch). */
export const isAutomation = found?.automation === true;

/** The test addresses the development program was started with (LUMARET_DEV_ENDPOINTS), if any. */
export const startEndpoints = typeof found?.endpoints === "string" ? found.endpoints : null;
