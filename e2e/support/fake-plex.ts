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
  fault: number | null;
  mutation: boolean;
  /** Answered, or its connection closed. */
  ended: boolean;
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
  cut?: boolean;
  reset?: boolean;
  times?: number;
};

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
    const addresses = JSON.parse(await Promise.race([line, exited])) as Addresses;
    return new FakePlexProcess(child, addresses);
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
    const res = await fetch(`${this.addresses.control}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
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

  async accountToken(user?: number): Promise<string> {
    return (await this.control<{ token: string }>("/tokens", user === undefined ? {} : { user })).token;
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const exited = once(this.child, "exit");
    this.child.kill("SIGTERM");
    await exited;
  }
}

/** A header of a logged request, by name in any letter case. */
export function headerOf(request: LoggedRequest, name: string): string | undefined {
  return request.headers.find(([k]) => k.toLowerCase() === name.toLowerCase())?.[1];
}
