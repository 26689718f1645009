// Plain node:http helpers shared by the account service, the Media Servers and the control API.
import type { IncomingMessage, ServerResponse } from "node:http";
import { toXml } from "./xml.ts";

export type Exchange = {
  req: IncomingMessage;
  res: ServerResponse;
  method: string;
  path: string;
  query: URLSearchParams;
  /** A request header by name, any letter case. */
  header(name: string): string | undefined;
  /** X-Plex-Token from the header, else from the query (signed addresses carry it there). */
  token(): string | undefined;
  /** Set by a write that changed the server's state, for the request log. */
  mutation: boolean;
  /** A call of the control API: answered in JSON whatever it accepts. */
  control: boolean;
};

export function exchangeOf(req: IncomingMessage, res: ServerResponse): Exchange {
  const url = new URL(req.url ?? "/", "http://fake.invalid");
  const header = (name: string) => {
    const value = req.headers[name.toLowerCase()];
    return Array.isArray(value) ? value.join(", ") : value;
  };
  return {
    req,
    res,
    method: (req.method ?? "GET").toUpperCase(),
    path: safeDecodePath(url.pathname),
    query: url.searchParams,
    header,
    token: () => header("X-Plex-Token") || url.searchParams.get("X-Plex-Token") || undefined,
    mutation: false,
    control: url.pathname.startsWith("/__control/"),
  };
}

function safeDecodePath(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** The request's headers in the order and spelling they arrived. */
export function rawHeaderPairs(req: IncomingMessage): [string, string][] {
  const pairs: [string, string][] = [];
  for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) pairs.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  return pairs;
}

// The page runs in a browser during tests and the preview, and sends custom X-Plex-* headers,
// so every answer allows any origin and every preflight is granted.
export function setCors(ex: Exchange): void {
  ex.res.setHeader("Access-Control-Allow-Origin", "*");
  ex.res.setHeader("Access-Control-Expose-Headers", "X-Plex-Container-Start, X-Plex-Container-Total-Size");
}

export function answerPreflight(ex: Exchange): void {
  ex.res.writeHead(204, {
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": ex.header("Access-Control-Request-Headers") ?? "*",
    "Access-Control-Allow-Private-Network": "true",
    "Access-Control-Max-Age": "600",
  });
  ex.res.end();
}

/**
 * Sends a JSON value. A Plex answer ({"MediaContainer": …}, {"MyPlex": …}: one object under a
 * capitalised name) goes out as XML unless the request asks for JSON, as a real server does.
 */
export function sendJson(ex: Exchange, status: number, value: unknown): void {
  const root = plexRoot(value);
  if (root && !ex.control && !wantsJson(ex)) return sendText(ex, status, toXml((value as Record<string, unknown>)[root], "media-server", root), "text/xml;charset=utf-8");
  const body = Buffer.from(JSON.stringify(value));
  ex.res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": body.length });
  ex.res.end(ex.method === "HEAD" ? undefined : body);
}

function plexRoot(value: unknown): string | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const keys = Object.keys(value);
  const field = (value as Record<string, unknown>)[keys[0]];
  return keys.length === 1 && /^[A-Z]/.test(keys[0]) && typeof field === "object" && field !== null && !Array.isArray(field) ? keys[0] : undefined;
}

export function sendText(ex: Exchange, status: number, text: string, type = "text/plain; charset=utf-8"): void {
  const body = Buffer.from(text);
  ex.res.writeHead(status, { "Content-Type": type, "Content-Length": body.length });
  ex.res.end(ex.method === "HEAD" ? undefined : body);
}

export function sendEmpty(ex: Exchange, status = 204): void {
  ex.res.writeHead(status);
  ex.res.end();
}

/** Whether the request asks for JSON; Plex answers XML otherwise. */
export function wantsJson(ex: Exchange): boolean {
  return /application\/json/i.test(ex.header("Accept") ?? "");
}

/** An account service's answer; its XML root element is `root` ("user", "resources", …). */
export function sendAccount(ex: Exchange, status: number, value: unknown, root: string): void {
  if (wantsJson(ex)) return sendJson(ex, status, value);
  sendText(ex, status, toXml(value, "account", root), "application/xml; charset=utf-8");
}

/** The account service's error shape: {"errors": [{code, message, status}]}, or <errors><error …/></errors>. */
export function sendPlexError(ex: Exchange, status: number, code: number, message: string): void {
  const errors = [{ code, message, status }];
  if (wantsJson(ex)) return sendJson(ex, status, { errors });
  sendAccount(ex, status, errors, "errors");
}

export async function readBody(req: IncomingMessage, limit = 1 << 20): Promise<string> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw new Error("request body too large");
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks).toString("utf8");
}

export type Handler = (ex: Exchange, params: string[]) => void | Promise<void>;
export type Route = { method: string; pattern: RegExp; handler: Handler };

export function route(method: string, pattern: RegExp, handler: Handler): Route {
  return { method, pattern, handler };
}

/** The methods that some route takes for a path (a server answers others with 405). */
export function allowedMethods(routes: Route[], path: string): string[] {
  return [...new Set(routes.filter((r) => r.pattern.test(path)).map((r) => r.method))];
}

/** Runs the first route whose method and path match; answers false when none does. */
export async function dispatch(routes: Route[], ex: Exchange): Promise<boolean> {
  const method = ex.method === "HEAD" ? "GET" : ex.method;
  for (const r of routes) {
    if (r.method !== method) continue;
    const m = r.pattern.exec(ex.path);
    if (m) {
      await r.handler(ex, m.slice(1));
      return true;
    }
  }
  return false;
}
