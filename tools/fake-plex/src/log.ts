// Every request the fake receives, in arrival order, for tests to assert on.
export type LoggedRequest = {
  seq: number;
  /** Milliseconds since the fake started. */
  at: number;
  /** "account", or the listener "<server>.<connection>" such as "home.local". */
  target: string;
  method: string;
  path: string;
  /** The decoded query, in order, repeated keys kept. */
  query: [string, string][];
  /** The request headers as they arrived (name spelling and order kept). */
  headers: [string, string][];
  /** The status answered, or null while the answer is held (stall) or when the socket was dropped. */
  status: number | null;
  /** The id of the fault rule that shaped the answer, if any. */
  fault: number | null;
  /** A write that changed the server's state. */
  mutation: boolean;
  /** The exchange is over: answered, or its connection closed. */
  ended: boolean;
};

export type LogFilter = { target?: string; server?: string; method?: string; path?: string; since?: number; mutation?: boolean };

export class RequestLog {
  private entries: LoggedRequest[] = [];
  private seq = 0;
  private readonly started = Date.now();
  // Bounded so a benchmark against a large library cannot grow the fake without limit.
  constructor(private readonly capacity = 100_000) {}

  add(entry: Omit<LoggedRequest, "seq" | "at" | "status" | "fault" | "mutation" | "ended">): LoggedRequest {
    const logged: LoggedRequest = {
      ...entry, seq: ++this.seq, at: Date.now() - this.started, status: null, fault: null, mutation: false, ended: false,
    };
    this.entries.push(logged);
    if (this.entries.length > this.capacity) this.entries.splice(0, this.entries.length - this.capacity);
    return logged;
  }

  list(filter: LogFilter = {}): LoggedRequest[] {
    return this.entries.filter(
      (e) =>
        (filter.target === undefined || e.target === filter.target) &&
        (filter.server === undefined || e.target.split(".")[0] === filter.server) &&
        (filter.method === undefined || e.method === filter.method.toUpperCase()) &&
        (filter.path === undefined || pathMatches(filter.path, e.path)) &&
        (filter.since === undefined || e.seq > filter.since) &&
        (filter.mutation === undefined || e.mutation === filter.mutation),
    );
  }

  /** The sequence number of the newest entry: pass it as `since` to see only later requests. */
  get last(): number {
    return this.seq;
  }

  clear(): void {
    this.entries = [];
  }
}

/** A pattern is an exact path, or a prefix followed by "*". */
export function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : path === pattern;
}
