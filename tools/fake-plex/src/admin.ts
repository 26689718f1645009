// Everything an owner administers on one fake Media Server, gathered for the router, the
// WebSocket upgrade and the control API.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { Activities, activityRoutes } from "./admin-activities.ts";
import { Devices } from "./admin-devices.ts";
import { diagnosticsRoutes, LOG_SOCKET_PATH, LogStream } from "./admin-diagnostics.ts";
import { LibraryAdmin } from "./admin-library.ts";
import { ServerPrefs } from "./admin-prefs.ts";
import { ServerStatus } from "./admin-status.ts";
import { ServerUpdater } from "./admin-updater.ts";
import { readBody, route, sendEmpty, sendJson, sendText, type Exchange, type Route } from "./http.ts";
import type { Library } from "./library.ts";

const DEFAULT_ACTIVITY_MS = new Activities().durationMs;
const DEFAULT_LOG_INTERVAL_MS = new LogStream().intervalMs;

// Plex changes state on these GETs.
const STATE_CHANGING_GETS = /^\/(status\/sessions\/terminate|library\/sections\/(\d+|all)\/refresh)$/;

export class ServerAdmin {
  readonly activities = new Activities();
  readonly devices = new Devices();
  readonly prefs: ServerPrefs;
  readonly status: ServerStatus;
  readonly library: LibraryAdmin;
  readonly updater = new ServerUpdater();
  readonly log = new LogStream();

  constructor(
    lib: Library,
    private readonly serverName: string,
    /** Whether a token is the server owner's: a managed profile's or a shared server's is not. */
    private readonly isOwner: (token: string | undefined) => boolean,
  ) {
    this.prefs = new ServerPrefs(serverName);
    this.status = new ServerStatus(lib, this.devices);
    this.library = new LibraryAdmin(lib, this.activities);
  }

  /** Only the owner administers a server; a write that succeeds is marked in the request log. */
  routes(): Route[] {
    return this.subjectRoutes().map((r) => ({
      ...r,
      handler: async (ex, params) => {
        if (!this.isOwner(ex.token())) return sendText(ex, 403, "Forbidden");
        const write = r.method !== "GET" || STATE_CHANGING_GETS.test(ex.path);
        const writeHead = ex.res.writeHead.bind(ex.res) as (...args: unknown[]) => typeof ex.res;
        ex.res.writeHead = ((status: number, ...rest: unknown[]) => {
          ex.mutation = write && status < 300;
          return writeHead(status, ...rest);
        }) as typeof ex.res.writeHead;
        await r.handler(ex, params);
      },
    }));
  }

  private subjectRoutes(): Route[] {
    return [
      ...this.prefs.routes(),
      ...this.status.routes(),
      ...this.devices.routes(),
      ...activityRoutes(this.activities),
      ...this.library.routes(),
      ...this.updater.routes(),
      ...diagnosticsRoutes(this.serverName),
    ];
  }

  /** Takes a WebSocket upgrade: the log socket opens, anything else is refused. */
  upgrade(req: IncomingMessage, socket: Duplex, path: string, query: URLSearchParams): void {
    if (!this.isOwner(query.get("X-Plex-Token") ?? undefined)) return void socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    if (path !== LOG_SOCKET_PATH || !(query.get("filters") ?? "").split(",").includes("log")) {
      return void socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    this.log.accept(req, socket);
  }

  reset(): void {
    this.activities.durationMs = DEFAULT_ACTIVITY_MS;
    this.log.intervalMs = DEFAULT_LOG_INTERVAL_MS;
    this.activities.reset();
    this.devices.reset();
    this.prefs.reset();
    this.status.reset();
    this.library.reset();
    this.updater.reset();
    this.log.closeAll();
  }
}

type AdminHost = { servers: { spec: { key: string }; admin: ServerAdmin }[] };

async function body(ex: Exchange): Promise<Record<string, any>> {
  const text = await readBody(ex.req);
  return text.trim() ? JSON.parse(text) : {};
}

/** Control routes: read the admin state, write console lines, close log sockets, shorten activities. */
export function adminControlRoutes(fake: AdminHost): Route[] {
  const adminOf = (key: unknown) => {
    const server = fake.servers.find((s) => s.spec.key === (key ?? "home"));
    if (!server) throw new Error(`no server ${String(key)}`);
    return server.admin;
  };
  return [
    route("GET", /^\/__control\/admin$/, (ex) => {
      const admin = adminOf(ex.query.get("server") ?? undefined);
      sendJson(ex, 200, {
        activities: admin.activities.list(),
        devices: admin.devices.list,
        trashEmptied: admin.library.trashEmptied,
        updater: { state: admin.updater.state, checkedAt: admin.updater.checkedAt, installed: admin.updater.installed },
        logListeners: admin.log.listeners,
      });
    }),
    route("POST", /^\/__control\/admin\/log$/, async (ex) => {
      const b = await body(ex);
      const admin = adminOf(b.server);
      if (typeof b.raw === "string") admin.log.send(b.raw);
      else admin.log.write(b.level, String(b.message ?? ""));
      sendEmpty(ex);
    }),
    route("DELETE", /^\/__control\/admin\/log$/, (ex) => {
      adminOf(ex.query.get("server") ?? undefined).log.closeAll();
      sendEmpty(ex);
    }),
    route("POST", /^\/__control\/admin\/settings$/, async (ex) => {
      const b = await body(ex);
      const admin = adminOf(b.server);
      if (typeof b.activityMs === "number") admin.activities.durationMs = b.activityMs;
      if (typeof b.logIntervalMs === "number") admin.log.intervalMs = b.logIntervalMs;
      sendJson(ex, 200, { activityMs: admin.activities.durationMs, logIntervalMs: admin.log.intervalMs });
    }),
  ];
}
