import { isDesktopShell } from "./bridge";

type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;
let bridgeFetch: FetchFn | null = null;

/** HTTP through the shell's native client (no cross-origin rules); the browser's fetch in the preview. */
export async function httpFetch(input: string, init?: RequestInit): Promise<Response> {
  if (!isDesktopShell) return fetch(input, init);
  if (!bridgeFetch) bridgeFetch = (await import("./shell/httpBridge")).bridgeFetch;
  return bridgeFetch(input, init);
}
