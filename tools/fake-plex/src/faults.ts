// Fault injection: rules that change how a listener answers a path, set over the control API.
import type { Exchange } from "./http.ts";
import { pathMatches } from "./log.ts";

export type FaultSpec = {
  /** "account", a server key ("home"), or one listener ("home.local"); absent: everywhere. */
  target?: string;
  method?: string;
  /** An exact path, or a prefix followed by "*". */
  path: string;
  /** Only requests whose query holds every one of these names with that value. */
  query?: Record<string, string>;
  /** Wait this long first; alone, the normal answer follows the wait. */
  delayMs?: number;
  /** Answer this status (with `body`, or a short text). */
  status?: number;
  /** Answer this text as the body (status 200 unless `status` says otherwise): a non-JSON body. */
  body?: string;
  contentType?: string;
  /** "head": never answer; "body": send a 200 head and part of a body, then nothing more. */
  stall?: "head" | "body";
  /** With `stall: "head"`: while the rule stands, one more line of a head that never ends every
   * this many milliseconds, so a client's bound on a silent connection does not run out; once
   * the rule is removed the answer falls silent. */
  murmurMs?: number;
  /** Send a head and part of the body, then drop the connection. */
  cut?: boolean;
  /** Drop the connection without answering. */
  reset?: boolean;
  /** Apply this many times, then remove the rule; absent: until cleared. */
  times?: number;
};

export type FaultRule = FaultSpec & { id: number };

const KINDS = ["delayMs", "status", "body", "stall", "cut", "reset"] as const;

export function validateFault(spec: unknown): FaultSpec {
  if (typeof spec !== "object" || spec === null) throw new Error("a fault is an object");
  const s = spec as Record<string, unknown>;
  if (typeof s.path !== "string" || !s.path.startsWith("/")) throw new Error('a fault needs a "path" beginning with "/"');
  if (!KINDS.some((k) => s[k] !== undefined)) throw new Error(`a fault needs one of ${KINDS.join(", ")}`);
  if (s.status !== undefined && (!Number.isInteger(s.status) || (s.status as number) < 100 || (s.status as number) > 599))
    throw new Error('"status" must be an HTTP status code');
  if (s.stall !== undefined && s.stall !== "head" && s.stall !== "body") throw new Error('"stall" is "head" or "body"');
  if (s.delayMs !== undefined && (typeof s.delayMs !== "number" || s.delayMs < 0)) throw new Error('"delayMs" must be a number of milliseconds');
  if (s.murmurMs !== undefined && (s.stall !== "head" || typeof s.murmurMs !== "number" || s.murmurMs <= 0))
    throw new Error('"murmurMs" is a positive number of milliseconds, with "stall": "head"');
  if (s.query !== undefined && (typeof s.query !== "object" || s.query === null || Object.values(s.query).some((v) => typeof v !== "string")))
    throw new Error('"query" maps names to texts');
  if (s.times !== undefined && (!Number.isInteger(s.times) || (s.times as number) < 1)) throw new Error('"times" must be a positive integer');
  return s as FaultSpec;
}

export class FaultRules {
  private rules: FaultRule[] = [];
  private nextId = 1;

  add(spec: FaultSpec): FaultRule {
    const rule = { ...spec, id: this.nextId++ };
    this.rules.push(rule);
    return rule;
  }

  remove(id: number): boolean {
    const before = this.rules.length;
    this.rules = this.rules.filter((r) => r.id !== id);
    return this.rules.length !== before;
  }

  clear(): void {
    this.rules = [];
  }

  list(): FaultRule[] {
    return [...this.rules];
  }

  has(id: number): boolean {
    return this.rules.some((r) => r.id === id);
  }

  /** The first rule for this request, counted as used. Preflights are never faulted, so a
   * browser sees the fault on the request itself. */
  take(target: string, method: string, path: string, query = new URLSearchParams()): FaultRule | undefined {
    if (method === "OPTIONS") return undefined;
    const rule = this.rules.find(
      (r) =>
        (r.target === undefined || r.target === target || r.target === target.split(".")[0]) &&
        (r.method === undefined || r.method.toUpperCase() === method) &&
        pathMatches(r.path, path) &&
        Object.entries(r.query ?? {}).every(([name, value]) => query.getAll(name).includes(value)),
    );
    if (rule?.times !== undefined && --rule.times <= 0) this.remove(rule.id);
    return rule;
  }
}

/** Answers held open by stalls, so that a reset or shutdown can let them go. */
export class HeldAnswers {
  private held = new Set<Exchange>();

  hold(ex: Exchange): void {
    this.held.add(ex);
    ex.res.on("close", () => this.held.delete(ex));
  }

  releaseAll(): void {
    for (const ex of this.held) ex.res.destroy();
    this.held.clear();
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Writes a head line by line on the connection itself while the rule stands; the head never ends. */
function murmur(ex: Exchange, rule: FaultRule, standing: (id: number) => boolean): void {
  const socket = ex.req.socket;
  socket.write("HTTP/1.1 200 OK\r\n");
  const timer = setInterval(() => {
    if (socket.destroyed || !standing(rule.id)) return clearInterval(timer);
    socket.write("X-Still-Waiting: 1\r\n");
  }, rule.murmurMs);
}

/**
 * Applies the rule's answer. Answers true when the rule answered (or dropped, or holds) the
 * request, false when only a delay applied and the normal answer should follow.
 */
export async function applyFault(rule: FaultRule, ex: Exchange, held: HeldAnswers, standing: (id: number) => boolean): Promise<boolean> {
  if (rule.delayMs) await sleep(rule.delayMs);
  if (ex.res.destroyed) return true;
  if (rule.reset) {
    ex.req.socket.destroy();
    return true;
  }
  if (rule.stall === "head") {
    held.hold(ex);
    if (rule.murmurMs) murmur(ex, rule, standing);
    return true;
  }
  if (rule.stall === "body" || rule.cut) {
    ex.res.writeHead(rule.status ?? 200, { "Content-Type": rule.contentType ?? "application/json", "Content-Length": 4096 });
    ex.res.write('{"MediaContainer":{"size":1,');
    if (rule.cut) setTimeout(() => ex.req.socket.destroy(), 50);
    else held.hold(ex);
    return true;
  }
  if (rule.status !== undefined || rule.body !== undefined) {
    const status = rule.status ?? 200;
    const body = Buffer.from(rule.body ?? (status === 204 ? "" : `Fault injected: ${status}`));
    const headers: Record<string, string | number> = { "Content-Length": body.length };
    if (body.length) headers["Content-Type"] = rule.contentType ?? "text/plain; charset=utf-8";
    ex.res.writeHead(status, headers);
    ex.res.end(body);
    return true;
  }
  return false;
}
