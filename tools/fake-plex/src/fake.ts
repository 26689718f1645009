// Starts the fake Plex services: the account service (with the control API and the sign-in
// pages) on one loopback listener, and each Media Server on one listener per connection.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { AccountService, type AccountSettings } from "./account.ts";
import { answerControl, controlRoutes } from "./control.ts";
import { applyFault, FaultRules, HeldAnswers } from "./faults.ts";
import { resetDownloads } from "./media-downloads.ts";
import { allowedMethods, answerPreflight, dispatch, exchangeOf, rawHeaderPairs, route, sendText, setCors, type Exchange, type Route } from "./http.ts";
import { DEFAULT_SIZE, type LibrarySize } from "./library.ts";
import { RequestLog } from "./log.ts";
import { MediaServer } from "./media-server.ts";
import { gradientPng } from "./png.ts";
import { DEFAULT_SCENARIO, validateScenario, type Scenario } from "./scenario.ts";
import { signInPageRoutes } from "./signin-pages.ts";

export type FakeOptions = {
  /** A loopback address: 127.0.0.1 (default), ::1 or localhost. */
  host?: string;
  /** The account service's port; 0 or absent: a free one. */
  accountPort?: number;
  /** Fixed ports of server listeners by id ("home.local"); others get free ones. */
  ports?: Record<string, number>;
  library?: Partial<LibrarySize>;
  scenario?: Scenario;
  approveAfterPolls?: number | null;
};

export type Addresses = {
  /** The control API. */
  control: string;
  /** The account service's origin (its API lives under /api/v2). */
  account: string;
  /** The origin of the web sign-in pages ("/auth" and "/link"). */
  signIn: string;
  servers: {
    key: string;
    name: string;
    machineIdentifier: string;
    accessToken: string;
    owned: boolean;
    connections: { id: string; kind: string; uri: string; down: boolean }[];
  }[];
};

const LOOPBACK = new Set(["127.0.0.1", "::1", "localhost"]);

export class FakePlex {
  readonly log = new RequestLog();
  readonly faults = new FaultRules();
  readonly held = new HeldAnswers();
  readonly account: AccountService;
  readonly servers: MediaServer[];
  private readonly httpServers: Server[] = [];
  private readonly initialSettings: AccountSettings;
  private accountOrigin = "";

  constructor(private readonly options: FakeOptions) {
    const scenario = validateScenario(options.scenario ?? DEFAULT_SCENARIO);
    this.initialSettings = { approveAfterPolls: options.approveAfterPolls ?? null };
    this.account = new AccountService(scenario.users, { ...this.initialSettings }, () => this.accountOrigin);
    const size = { ...DEFAULT_SIZE, ...options.library };
    const admin = this.account.admin;
    this.servers = scenario.servers.map((spec) => new MediaServer(spec, size, (token) => this.account.userOf(token)?.id === admin.id));
  }

  get addresses(): Addresses {
    return {
      control: `${this.accountOrigin}/__control`,
      account: this.accountOrigin,
      signIn: this.accountOrigin,
      servers: this.servers.map((s) => ({
        key: s.spec.key,
        name: s.spec.name,
        machineIdentifier: s.machineIdentifier,
        accessToken: s.accessToken,
        owned: s.spec.owned,
        connections: s.listeners.map(({ id, kind, uri, down }) => ({ id, kind, uri, down })),
      })),
    };
  }

  async start(): Promise<this> {
    const host = this.options.host ?? "127.0.0.1";
    if (!LOOPBACK.has(host)) throw new Error(`the fake listens on loopback only, not on ${host}`);
    const ids = new Set(this.servers.flatMap((s) => s.spec.connections.map((c) => `${s.spec.key}.${c.kind}`)));
    const unknown = Object.keys(this.options.ports ?? {}).filter((id) => !ids.has(id));
    if (unknown.length) throw new Error(`no listener ${unknown.join(", ")}; the listeners are ${[...ids].join(", ")}`);
    const control = controlRoutes(this);
    const accountRoutes: Route[] = [
      ...this.account.routes(() => this.servers),
      ...signInPageRoutes(),
      route("GET", /^\/users\/([^/]+)\/avatar$/, (ex, [uuid]) => {
        const png = gradientPng(`avatar-${uuid}`, 160, 160);
        ex.res.writeHead(200, { "Content-Type": "image/png", "Content-Length": png.length });
        ex.res.end(png);
      }),
    ];
    const accountPort = await this.listen(host, this.options.accountPort ?? 0, (req, res) => {
      const ex = exchangeOf(req, res);
      if (ex.path.startsWith("/__control/")) return void answerControl(control, ex);
      void this.answer("account", ex, accountRoutes);
    });
    this.accountOrigin = `http://${urlHost(host)}:${accountPort}`;
    for (const server of this.servers) {
      const routes = server.routes();
      for (const c of server.spec.connections) {
        const id = `${server.spec.key}.${c.kind}`;
        const port = await this.listen(host, this.options.ports?.[id] ?? 0, (req, res) => {
          void this.answer(id, exchangeOf(req, res), routes, server, c.down);
        }, (req, socket) => this.upgrade(id, req, socket, server, c.down === true));
        server.listeners.push({ id, kind: c.kind, port, uri: `http://${urlHost(host)}:${port}`, down: c.down === true });
      }
    }
    return this;
  }

  /** Back to the state after start: no PINs, tokens, faults or log; held answers let go. */
  reset(): void {
    this.faults.clear();
    this.held.releaseAll();
    this.log.clear();
    this.account.reset();
    for (const server of this.servers) {
      server.admin.reset();
      server.playback.terminationText = null;
      resetDownloads(server.downloads);
    }
    Object.assign(this.account.settings, this.initialSettings);
  }

  async close(): Promise<void> {
    this.held.releaseAll();
    for (const server of this.servers) server.admin.log.closeAll();
    await Promise.all(
      this.httpServers.map(
        (s) =>
          new Promise<void>((resolve) => {
            s.close(() => resolve());
            s.closeAllConnections();
          }),
      ),
    );
  }

  private listen(
    host: string,
    port: number,
    handler: (req: IncomingMessage, res: ServerResponse) => void,
    upgrade?: (req: IncomingMessage, socket: Duplex) => void,
  ): Promise<number> {
    const server = createServer(handler);
    if (upgrade) server.on("upgrade", upgrade);
    server.keepAliveTimeout = 5_000;
    this.httpServers.push(server);
    return new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, host, () => resolve((server.address() as AddressInfo).port));
    });
  }

  /** A WebSocket upgrade: logged like any request, and held to the same token rule. */
  private upgrade(target: string, req: IncomingMessage, socket: Duplex, server: MediaServer, down: boolean): void {
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    const entry = this.log.add({ target, method: "GET", path: url.pathname, query: [...url.searchParams.entries()], headers: rawHeaderPairs(req) });
    // The upgrade is answered (or refused) at once: the socket that follows is not an answer under way.
    entry.open = false;
    if (down) return void socket.destroy();
    const token = url.searchParams.get("X-Plex-Token") ?? undefined;
    if (!server.accepts(token)) {
      entry.status = 401;
      return void socket.end("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    }
    entry.status = 101;
    server.admin.upgrade(req, socket, url.pathname, url.searchParams);
  }

  private async answer(target: string, ex: Exchange, routes: Route[], server?: MediaServer, down = false): Promise<void> {
    const entry = this.log.add({ target, method: ex.method, path: ex.path, query: [...ex.query.entries()], headers: rawHeaderPairs(ex.req) });
    const noteStatus = () => {
      if (entry.status === null && ex.res.headersSent) entry.status = ex.res.statusCode;
      entry.mutation = ex.mutation;
      entry.open = false;
    };
    ex.res.on("finish", noteStatus);
    ex.res.on("close", noteStatus);
    // A listener that is down takes the connection and drops it: an address that does not answer.
    if (down) return void ex.req.socket.destroy();
    setCors(ex);
    try {
      if (ex.method === "OPTIONS") return answerPreflight(ex);
      const rule = this.faults.take(target, ex.method, ex.path, ex.query);
      if (rule) {
        entry.fault = rule.id;
        if (await applyFault(rule, ex, this.held, (id) => this.faults.has(id))) return;
      }
      // A server answers its own token, and its owner's account token; /identity is open.
      if (server && ex.path !== "/identity" && !server.accepts(ex.token())) return sendText(ex, 401, "Unauthorized", "text/html; charset=utf-8");
      if (await dispatch(routes, ex)) return;
      // A path the server knows, asked with another method, is refused as Plex refuses it.
      const allowed = allowedMethods(routes, ex.path);
      if (allowed.length > 0) {
        ex.res.setHeader("Allow", allowed.join(", "));
        return sendText(ex, 405, "Method Not Allowed", "text/html; charset=utf-8");
      }
      sendText(ex, 404, "Not Found", "text/html; charset=utf-8");
    } catch (error) {
      if (!ex.res.headersSent) sendText(ex, 500, `Fake Plex failed: ${error instanceof Error ? error.message : String(error)}`);
      else ex.res.destroy();
    }
  }
}

const urlHost = (host: string) => (host.includes(":") ? `[${host}]` : host);

export async function startFakePlex(options: FakeOptions = {}): Promise<FakePlex> {
  const fake = new FakePlex(options);
  try {
    return await fake.start();
  } catch (error) {
    await fake.close();
    throw error;
  }
}
