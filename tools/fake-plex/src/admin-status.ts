// What the server is doing: streams that come and go, the watch history, the accounts, and
// bandwidth and resource samples for every second.
import { route, sendEmpty, sendJson, sendText, type Route } from "./http.ts";
import type { Devices } from "./admin-devices.ts";
import type { Episode, Library, Movie } from "./library.ts";
import { itemJson } from "./metadata.ts";

type Template = {
  /** Present during windows of this many seconds… */
  windowS: number;
  /** …whose number passes this test. */
  present: (window: number) => boolean;
  user: string;
  accountId: number;
  deviceId: number;
  player: { title: string; product: string; platform: string; device: string; state: string; local: boolean; address: string };
  bandwidth: number;
  transcode?: { videoDecision: string; audioDecision: string; transcodeHwRequested: boolean; speed: number; throttled: boolean };
  pick: number;
};

const TEMPLATES: Template[] = [
  {
    windowS: 1_000_000, present: () => true, user: "ada", accountId: 1, deviceId: 11, bandwidth: 12_500, pick: 0,
    player: { title: "Living Room TV", product: "Plex for LG", platform: "webOS", device: "OLED65", state: "playing", local: true, address: "192.168.1.31" },
  },
  {
    windowS: 40, present: (w) => w % 2 === 0, user: "kit", accountId: 2, deviceId: 12, bandwidth: 4_200, pick: 1,
    player: { title: "Kit's iPhone", product: "Plex for iOS", platform: "iOS", device: "iPhone", state: "paused", local: false, address: "198.51.100.7" },
    transcode: { videoDecision: "transcode", audioDecision: "copy", transcodeHwRequested: true, speed: 1.8, throttled: true },
  },
  {
    windowS: 25, present: (w) => w % 3 !== 2, user: "guest", accountId: 3, deviceId: 13, bandwidth: 640, pick: 2,
    player: { title: "", product: "Plex Web", platform: "Chrome", device: "Linux", state: "buffering", local: false, address: "198.51.100.9" },
    transcode: { videoDecision: "copy", audioDecision: "transcode", transcodeHwRequested: false, speed: 0, throttled: false },
  },
];

export type HistoryRow = { historyKey: string; ratingKey: string; viewedAt: number; accountID: number; deviceID: number; item: Movie | Episode };

export class ServerStatus {
  private readonly started: number;
  /** Stopped streams and when they stopped, so earlier statistics still count them. */
  private stopped = new Map<string, number>();
  private history: HistoryRow[] = [];

  constructor(private readonly lib: Library, private readonly devices: Devices, private readonly now: () => number = Date.now) {
    this.started = now();
    this.reset();
  }

  private get playable(): (Movie | Episode)[] {
    return [...this.lib.items.values()].filter((i): i is Movie | Episode => i.type === "movie" || i.type === "episode");
  }

  reset(): void {
    this.stopped.clear();
    const items = this.playable;
    const start = Math.floor(this.started / 1000);
    this.history = Array.from({ length: Math.min(24, items.length) }, (_, i) => {
      const item = items[(i * 7) % items.length];
      return { historyKey: `/status/sessions/history/${900 + i}`, ratingKey: item.ratingKey, viewedAt: start - 3600 * (i * 5 + 1), accountID: [1, 2, 3, 42][i % 4], deviceID: [11, 12, 13, 99][i % 4], item };
    });
  }

  /** The sessions playing at a time (milliseconds), stopped ones left out. */
  sessionsAt(at: number) {
    const items = this.playable;
    if (!items.length) return [];
    const elapsedS = Math.max(0, (at - this.started) / 1000);
    return TEMPLATES.flatMap((t, index) => {
      const window = Math.floor(elapsedS / t.windowS);
      const id = `session-${index}-${window}`;
      if (!t.present(window) || (this.stopped.get(id) ?? Infinity) <= at) return [];
      const item = items[(t.pick * 5 + window) % items.length];
      const offset = Math.floor(((elapsedS - window * t.windowS) * 1000 + 600_000 * (index + 1)) % Math.max(1, item.duration));
      return [{ t, id, sessionKey: String(100 + index * 1000 + window), item, offset }];
    });
  }

  sessionsJson() {
    return this.sessionsAt(this.now()).map(({ t, id, sessionKey, item, offset }) => ({
      ...itemJson(this.lib, item),
      sessionKey,
      viewOffset: offset,
      Session: { id, bandwidth: t.bandwidth, location: t.player.local ? "lan" : "wan" },
      User: { id: String(t.accountId), title: t.user, thumb: "" },
      Player: { ...t.player, machineIdentifier: `player-${t.deviceId}`, secure: true, local: t.player.local },
      ...(t.transcode
        ? { TranscodeSession: { key: `/transcode/sessions/${id}`, ...t.transcode, container: "mpegts", progress: 42.5, videoCodec: "h264", audioCodec: "aac", transcodeReason: "videoBitrateTooHigh" } }
        : {}),
    }));
  }

  terminate(sessionId: string): boolean {
    const session = this.sessionsAt(this.now()).find((s) => s.id === sessionId);
    if (!session) return false;
    this.stopped.set(sessionId, this.now());
    this.history.unshift({ historyKey: `/status/sessions/history/${sessionId}`, ratingKey: session.item.ratingKey, viewedAt: Math.floor(this.now() / 1000), accountID: session.t.accountId, deviceID: session.t.deviceId, item: session.item });
    return true;
  }

  private historyJson(start: number, size: number) {
    return this.history.slice(start, start + size).map((h) => {
      const item = h.item;
      const show = item.type === "episode" ? this.lib.get(item.show) : undefined;
      const season = item.type === "episode" ? this.lib.get(item.season) : undefined;
      return {
        historyKey: h.historyKey, ratingKey: h.ratingKey, key: `/library/metadata/${h.ratingKey}`, title: item.title, type: item.type,
        thumb: `/library/metadata/${h.ratingKey}/thumb/${item.updatedAt}`, viewedAt: h.viewedAt, accountID: h.accountID, deviceID: h.deviceID,
        ...(item.type === "movie" ? { year: item.year } : {}),
        ...(item.type === "episode" && show && season && season.type === "season"
          ? { grandparentTitle: show.title, grandparentThumb: `/library/metadata/${show.ratingKey}/thumb/${show.updatedAt}`, parentIndex: season.index, index: item.index }
          : {}),
      };
    });
  }

  /** One entry per second and stream for the last two minutes, local and remote apart. */
  private bandwidthJson() {
    const nowS = Math.floor(this.now() / 1000);
    const entries = [];
    for (let s = nowS - 120; s < nowS; s++) {
      for (const { t } of this.sessionsAt(s * 1000)) {
        const wobble = 0.75 + 0.5 * Math.abs(Math.sin(s / 7 + t.deviceId));
        entries.push({ accountID: t.accountId, deviceID: t.deviceId, timespan: 6, at: s, lan: t.player.local, bytes: Math.round((t.bandwidth * 1000 * wobble) / 8) });
      }
    }
    return entries;
  }

  private resourcesJson() {
    const nowS = Math.floor(this.now() / 1000);
    return Array.from({ length: 60 }, (_, i) => {
      const s = nowS - 60 + i;
      const host = 22 + 14 * Math.sin(s / 9) + 6 * Math.sin(s / 2.3);
      return {
        at: s, timespan: 6,
        hostCpuUtilization: Number(host.toFixed(3)),
        processCpuUtilization: Number((host * 0.45).toFixed(3)),
        hostMemoryUtilization: Number((46 + 4 * Math.sin(s / 31)).toFixed(3)),
        processMemoryUtilization: Number((9 + Math.sin(s / 17)).toFixed(3)),
      };
    });
  }

  routes(): Route[] {
    return [
      route("GET", /^\/status\/sessions$/, (ex) => {
        const list = this.sessionsJson();
        sendJson(ex, 200, { MediaContainer: { size: list.length, Metadata: list } });
      }),
      // A state-changing GET, as the real server has it.
      route("GET", /^\/status\/sessions\/terminate$/, (ex) => {
        const id = ex.query.get("sessionId") ?? "";
        return this.terminate(id) ? sendEmpty(ex, 200) : sendText(ex, 404, "Not Found");
      }),
      route("GET", /^\/status\/sessions\/history\/all$/, (ex) => {
        const start = Number(ex.query.get("X-Plex-Container-Start") ?? 0) || 0;
        const size = Number(ex.query.get("X-Plex-Container-Size") ?? 30) || 30;
        const list = this.historyJson(start, size);
        sendJson(ex, 200, { MediaContainer: { size: list.length, totalSize: this.history.length, Metadata: list } });
      }),
      route("GET", /^\/accounts$/, (ex) =>
        sendJson(ex, 200, { MediaContainer: { size: 3, Account: [{ id: 1, key: "/accounts/1", name: "ada" }, { id: 2, key: "/accounts/2", name: "kit" }, { id: 3, key: "/accounts/3", name: "" }] } }),
      ),
      route("GET", /^\/statistics\/bandwidth$/, (ex) => {
        const list = this.bandwidthJson();
        const device = this.devices.list.map((d) => ({ id: d.id, name: d.name, platform: d.platform, clientIdentifier: d.clientIdentifier, createdAt: d.createdAt }));
        sendJson(ex, 200, { MediaContainer: { size: list.length, Device: device, Account: [{ id: 1, name: "ada" }], StatisticsBandwidth: list } });
      }),
      route("GET", /^\/statistics\/resources$/, (ex) => {
        const list = this.resourcesJson();
        sendJson(ex, 200, { MediaContainer: { size: list.length, StatisticsResources: list } });
      }),
    ];
  }
}
