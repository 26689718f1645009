import { httpFetch } from "../platform/http";
import { plexHeaders } from "./clientInfo";

export class PlexError extends Error {
  /** The refusal's own answer (JSON, or its text), kept only when the request asked for it. */
  constructor(message: string, readonly status = 0, readonly answer?: unknown) {
    super(message);
    this.name = "PlexError";
  }
}

export type ParamValue = string | number | boolean | null | undefined;
export type Params = Record<string, ParamValue>;

/** Sets query parameters in order; absent and empty values are skipped, flags become 1 or 0. */
export function withParams(address: string, params?: Params): string {
  if (!params) return address;
  const url = new URL(address);
  // Set on a detached copy and written back once: each change to url.searchParams rewrites the URL.
  const query = new URLSearchParams(url.search);
  let changed = false;
  for (const [key, value] of Object.entries(params)) {
    if (value === null || value === undefined || value === "") continue;
    query.set(key, typeof value === "boolean" ? (value ? "1" : "0") : String(value));
    changed = true;
  }
  if (changed) url.search = query.toString();
  return url.toString();
}

export function statusMessage(status: number): string {
  if (status === 401 || status === 403) {
    return "Plex declined this request. Sign in again or check your access to this server.";
  }
  if (status === 404) return "This item is no longer available.";
  if (status === 400) return "Plex could not process this request.";
  if (status >= 500) return `The Plex server reported an error (${status}).`;
  return `Plex could not complete the request (${status}).`;
}

export const timeoutMessage = "The server took too long to respond.";
export const unreachableMessage = "Could not reach the server.";
export const lostMessage = "The connection to the server was lost.";

/** A request that reached no server at all: not refused, and not merely late. */
export const noConnection = (error: unknown): boolean =>
  error instanceof PlexError && (error.message === unreachableMessage || error.message === lostMessage);

export interface RequestOptions {
  method?: string;
  params?: Params;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  timeout?: number;
  /** Keep the body of a refusal in the error, for callers that tell refusals apart by it. */
  readRefusal?: boolean;
}

let underWay = 0;
/** How many requests to Plex have not settled yet: the automation hook tells tests when the page has nothing left to ask. */
export const requestsUnderWay = () => underWay;

/** One request to Plex: identified, bounded by its time-out (body included), failures as sentences. */
export async function plexRequest<T = unknown>(
  address: string,
  token: string | null | undefined,
  options: RequestOptions = {},
): Promise<T> {
  underWay += 1;
  try {
    return await sendRequest<T>(address, token, options);
  } finally {
    underWay -= 1;
  }
}

async function sendRequest<T>(address: string, token: string | null | undefined, options: RequestOptions): Promise<T> {
  const controller = new AbortController();
  let timedOut = false;
  let onTimeout: () => void = () => {};
  const expired = new Promise<never>((_, reject) => {
    onTimeout = () => reject(new PlexError(timeoutMessage));
  });
  expired.catch(() => {});
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    onTimeout();
  }, options.timeout ?? 30000);
  try {
    let response: Response;
    try {
      response = await Promise.race([
        httpFetch(withParams(address, options.params), {
          method: options.method ?? "GET",
          headers: { ...plexHeaders(token), ...options.headers },
          body: options.body ?? undefined,
          signal: controller.signal,
        }),
        expired,
      ]);
    } catch {
      throw new PlexError(timedOut ? timeoutMessage : unreachableMessage);
    }
    if (response.status < 200 || response.status > 299) {
      let answer: unknown;
      if (options.readRefusal) {
        answer = await Promise.race([response.text(), expired]).then(parseAnswer, () => undefined);
      } else {
        response.body?.cancel().catch(() => {});
      }
      throw new PlexError(statusMessage(response.status), response.status, answer);
    }
    let text: string;
    try {
      text = await Promise.race([response.text(), expired]);
    } catch {
      throw new PlexError(timedOut ? timeoutMessage : lostMessage);
    }
    return parseAnswer(text) as T;
  } finally {
    clearTimeout(timer);
  }
}

/** A body as JSON, else its text; an empty body is an empty object. */
function parseAnswer(text: string): unknown {
  if (text.trim() === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** The sentence of any failure, for the screens and toasts. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return String(error);
}
