import { bridge, isDesktopShell } from "./bridge";

/** Calls a native command; rejects with the command's rejection value (as a rule a text). */
export function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  if (!isDesktopShell) {
    return Promise.reject(new Error(`${name} is only available in the desktop app.`));
  }
  return bridge().invoke(name, args ?? {}) as Promise<T>;
}

/** Subscribes to a page event; answers the function that ends the subscription. */
export function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  if (!isDesktopShell) return () => {};
  return bridge().listen(event, handler as (payload: unknown) => void);
}
