// The fake Plex services as a child process (the same command `make demo` runs), with a client
// for its control API.
import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { fakePlexBin } from "./paths.ts";

export type Connection = { id: string; kind: "local" | "remote" | "relay"; uri: string; down: boolean };
export type FakeServer = { key: string; name: string; machineIdentifier: string; accessToken: string; owned: boolean; connections: Connection[] };
export type Addresses = { control: string; account: string; signIn: string; servers: FakeServer[] };
export type LoggedRequest = {
  seq: number;
  target: string;
  method: string;
  path: string;
  query: [string, string][];
  headers: [string, string][];
  status: number | null;
  /** The answer is still under way (being made, or held). */
  open: boolean;
  fault: number | null;
  mutation: boolean;
};
export type Fault = {
  target?: string;
  method?: string;
  path: string;
  query?: Record<string, string>;
  delayMs?: number;
  status?: number;
  body?: string;
  stall?: "head" | "body";
  murmurMs?: number;
  cut?: boolean;
  reset?: boolean;
  times?: number;
};

/** Bounds, in seconds: a fake that does not start, answer or end fails the caller rather than holding it. */
const startSeconds = 60;
const controlSeconds = 30;
const stopSeconds = 10;

export class FakePlexProcess {
  private constructor(
    private readonly child: ChildProcess,
    readonly addresses: Addresses,
  ) {}

  static async start(args: string[] = []): Promise<FakePlexProcess> {
    const child = spawn(process.execPath, [fakePlexBin, ...args], { stdio: ["ignore", "pipe", "inherit"] });
    const exited = once(child, "exit").then(([code]) => {
      throw new Error(`the fake Plex services exited (${code}) before printing their addresses`);
    });
    const line = once(createInterface({ input: child.stdout! }), "line").then(([l]) => l as string);
    let timer: NodeJS.Timeout | undefined;
    const late = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the fake Plex services did not print their addresses within ${startSeconds} s`)), startSeconds * 1000);
    });
    try {
      const addresses = JSON.parse(await Promise.race([line, exited, late])) as Addresses;
      return new FakePlexProcess(child, addresses);
    } catch (error) {
      child.kill("SIGKILL");
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  server(key: string): FakeServer {
    const found = this.addresses.servers.find((s) => s.key === key);
    if (!found) throw new Error(`the fake has no server "${key}"`);
    return found;
  }

  uri(listener: string): string {
    return this.server(listener.split(".")[0]).connections.find((c) => c.id === listener)!.uri;
  }

  async control<T = unknown>(path: string, body?: unknown, method = body === undefined ? "GET" : "POST"): Promise<T> {
    const res = await fetch(`${this.addresses.control}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(controlSeconds * 1000) }).catch(
      (error: unknown) => {
        throw new Error(`the fake's control ${method} ${path} did not answer${error instanceof Error && error.name === "TimeoutError" ? ` within ${controlSeconds} s` : `: ${String(error)}`}`);
      },
    );
    const text = await res.text();
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${text}`);
    return (text ? JSON.parse(text) : undefined) as T;
  }

  reset(): Promise<void> {
    return this.control("/reset", {});
  }

  approveAfterPolls(count: number | null): Promise<void> {
    return this.control("/settings", { approveAfterPolls: count });
  }

  addFaults(...faults: Fault[]): Promise<unknown> {
    return this.control("/faults", faults);
  }

  async requests(filter: { target?: string; server?: string; method?: string; path?: string; since?: number; mutation?: 0 | 1 } = {}): Promise<LoggedRequest[]> {
    const query = new URLSearchParams(Object.entries(filter).filter(([, v]) => v !== undefined).map(([k, v]) => [k, String(v)]));
    return (await this.control<{ entries: LoggedRequest[] }>(`/log?${query}`)).entries;
  }

  async lastRequest(): Promise<number> {
    return (await this.control<{ lastRequest: number }>("/state")).lastRequest;
  }

  /**
   * Waits until every answer the fake logged has been sent (none held or being made), and gives
   * the newest request's number; fails after `seconds` naming the requests still open. Whether
   * the client has more to ask is the client's own state, awaited beside this.
   */
  async answered(seconds = 120): Promise<number> {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const last = await this.lastRequest();
      const open = (await this.requests()).filter((r) => r.open);
      if (open.length === 0 && (await this.lastRequest()) === last) return last;
      if (Date.now() > end) throw new Error(`the fake's answers were not all sent within ${seconds} s; open: ${open.map((r) => `${r.method} ${r.path}`).join(", ")}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async accountToken(user?: number): Promise<string> {
    return (await this.control<{ token: string }>("/tokens", user === undefined ? {} : { user })).token;
  }

  /** Ends the fake; one that has not ended a few seconds after SIGTERM is killed. */
  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = once(this.child, "exit");
    this.child.kill("SIGTERM");
    const killer = setTimeout(() => this.child.kill("SIGKILL"), stopSeconds * 1000);
    await exited;
    clearTimeout(killer);
  }
}

/** A header of a logged request, by name in any letter case. */
export function headerOf(request: LoggedRequest, name: string): string | undefined {
  return request.headers.find(([k]) => k.toLowerCase() === name.toLowerCase())?.[1];
}
