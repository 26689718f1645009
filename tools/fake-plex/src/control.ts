// The control API under /__control on the account listener: tests read the request log, set
// faults, approve PINs, issue tokens and reset the fake through it. Not logged, never faulted.
import { dispatch, readBody, route, sendEmpty, sendJson, type Exchange, type Route } from "./http.ts";
import { adminControlRoutes } from "./admin.ts";
import { validateFault } from "./faults.ts";
import { configureDownloads } from "./media-downloads.ts";
import type { FakePlex } from "./fake.ts";

async function jsonBody(ex: Exchange): Promise<Record<string, unknown>> {
  const text = await readBody(ex.req);
  if (!text.trim()) return {};
  const value = JSON.parse(text) as unknown;
  if (typeof value !== "object" || value === null) throw new Error("the body must be a JSON object or list");
  return value as Record<string, unknown>;
}

const optionalNumber = (v: unknown) => (v === undefined || v === null ? undefined : Number(v));
const optionalText = (v: string | null) => v ?? undefined;

export function controlRoutes(fake: FakePlex): Route[] {
  return [
    ...adminControlRoutes(fake),
    route("GET", /^\/__control\/state$/, (ex) =>
      sendJson(ex, 200, { ...fake.addresses, settings: fake.account.settings, faults: fake.faults.list(), lastRequest: fake.log.last }),
    ),
    route("GET", /^\/__control\/log$/, (ex) => {
      const q = ex.query;
      const since = q.get("since");
      const entries = fake.log.list({
        target: optionalText(q.get("target")),
        server: optionalText(q.get("server")),
        method: optionalText(q.get("method")),
        path: optionalText(q.get("path")),
        since: since === null ? undefined : Number(since),
        mutation: q.get("mutation") === null ? undefined : q.get("mutation") === "1",
      });
      sendJson(ex, 200, { last: fake.log.last, entries });
    }),
    route("DELETE", /^\/__control\/log$/, (ex) => {
      fake.log.clear();
      sendEmpty(ex);
    }),
    route("GET", /^\/__control\/faults$/, (ex) => sendJson(ex, 200, fake.faults.list())),
    route("POST", /^\/__control\/faults$/, async (ex) => {
      const body = await jsonBody(ex);
      const specs = (Array.isArray(body) ? body : [body]).map(validateFault);
      sendJson(ex, 201, specs.map((s) => fake.faults.add(s)));
    }),
    route("DELETE", /^\/__control\/faults$/, (ex) => {
      fake.faults.clear();
      fake.held.releaseAll();
      sendEmpty(ex);
    }),
    route("DELETE", /^\/__control\/faults\/(\d+)$/, (ex, [id]) => (fake.faults.remove(Number(id)) ? sendEmpty(ex) : sendJson(ex, 404, { error: "no such fault" }))),
    route("GET", /^\/__control\/pins$/, (ex) => sendJson(ex, 200, [...fake.account.pins.values()])),
    route("POST", /^\/__control\/pins\/approve$/, async (ex) => {
      const body = await jsonBody(ex);
      const pin = fake.account.approve({
        id: optionalNumber(body.id),
        code: body.code === undefined ? undefined : String(body.code),
        user: optionalNumber(body.user),
        clientIdentifier: body.clientIdentifier === undefined ? undefined : String(body.clientIdentifier),
      });
      sendJson(ex, 200, pin);
    }),
    route("POST", /^\/__control\/tokens$/, async (ex) => {
      const body = await jsonBody(ex);
      const id = optionalNumber(body.user);
      const user = id === undefined ? fake.account.admin : fake.account.users.find((u) => u.id === id);
      if (!user) return sendJson(ex, 404, { error: "no such user" });
      sendJson(ex, 201, { token: fake.account.issueToken(user), user: user.id });
    }),
    route("POST", /^\/__control\/settings$/, async (ex) => {
      const body = await jsonBody(ex);
      if ("approveAfterPolls" in body) {
        const n = body.approveAfterPolls;
        if (n !== null && !(Number.isInteger(n) && (n as number) > 0)) throw new Error('"approveAfterPolls" is a positive integer or null');
        fake.account.settings.approveAfterPolls = n as number | null;
      }
      sendJson(ex, 200, fake.account.settings);
    }),
    route("POST", /^\/__control\/termination$/, async (ex) => {
      const body = await jsonBody(ex);
      const server = fake.servers.find((s) => s.spec.key === (body.server ?? "home"));
      if (!server) return sendJson(ex, 404, { error: "no such server" });
      server.playback.terminationText = typeof body.text === "string" && body.text !== "" ? body.text : null;
      sendJson(ex, 200, { terminationText: server.playback.terminationText });
    }),
    route("POST", /^\/__control\/downloads$/, async (ex) => {
      const body = await jsonBody(ex);
      const server = fake.servers.find((s) => s.spec.key === (body.server ?? "home"));
      if (!server) return sendJson(ex, 404, { error: "no such server" });
      try {
        configureDownloads(server.downloads, body);
      } catch (error) {
        return sendJson(ex, 400, { error: (error as Error).message });
      }
      sendJson(ex, 200, { bytesPerSecond: server.downloads.bytesPerSecond, faults: server.downloads.faults });
    }),
    route("POST", /^\/__control\/reset$/, (ex) => {
      fake.reset();
      sendEmpty(ex);
    }),
  ];
}

export async function answerControl(routes: Route[], ex: Exchange): Promise<void> {
  try {
    if (ex.method === "OPTIONS") return sendEmpty(ex);
    if (!(await dispatch(routes, ex))) sendJson(ex, 404, { error: `no control route ${ex.method} ${ex.path}` });
  } catch (error) {
    sendJson(ex, 400, { error: error instanceof Error ? error.message : String(error) });
  }
}
