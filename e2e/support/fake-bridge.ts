// A stand-in for the desktop shell's page bridge (docs/bridge.md), for tests that need the
// desktop behaviour in Chromium. The page sees `window.__LUMARET__`; every call crosses to this
// node object, which keeps the secrets (as the keyring would, across reloads), performs the HTTP
// plugin's requests natively (no cross-origin rules, like the real shell), and records calls.
import type { BrowserContext, Page } from "playwright-core";
import { FakePlayer } from "./fake-player.ts";

export type BridgeCall = { name: string; args: Record<string, unknown> };
type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

export const FAKE_APP_INFO = {
  version: "0.1.0-beta.18",
  dataDir: "/home/tester/.local/share/tv.lumaret.desktop",
  defaultDownloadDir: "/home/tester/Videos/Lumaret",
  platform: "linux",
  osVersion: "12",
  deviceName: "e2e-desktop",
  gpus: [],
};

// Runs in the page at document start, before any page script. Plain text, not a serialised
// function: the TypeScript loader decorates functions with helpers the page does not have.
const BRIDGE_SCRIPT = `(() => {
  const listeners = new Map();
  const bridge = Object.freeze({
    label: "main",
    automation: true,
    invoke: (name, args) =>
      window.__lumaretFakeInvoke(name, args === undefined ? {} : args).then((r) => (r.ok ? r.value : Promise.reject(r.error))),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  });
  Object.defineProperty(window, "__LUMARET__", { value: bridge, writable: false, configurable: false });
  Object.defineProperty(window, "__lumaretFakeEmit", {
    value: (event, payload) => (listeners.get(event) || []).forEach((h) => h(payload)),
  });
})();`;

const WINDOW_ANSWERS: Record<string, unknown> = {
  is_maximized: false,
  is_fullscreen: false,
  is_visible: true,
  is_focused: true,
  is_minimized: false,
  inner_size: { width: 1480, height: 900 },
  outer_size: { width: 1480, height: 900 },
  inner_position: { x: 0, y: 0 },
  outer_position: { x: 0, y: 0 },
  scale_factor: 1,
  title: "Lumaret",
};

export class FakeBridge {
  /** What app_info answers; a test may change it before the page loads. */
  readonly appInfo = { ...FAKE_APP_INFO };
  readonly secrets = new Map<string, string>();
  readonly calls: BridgeCall[] = [];
  readonly openedUrls: string[] = [];
  /** The native player's stand-in, which answers the player commands. */
  readonly player = new FakePlayer();
  /** A command name here answers with this rejection text instead. */
  readonly failing = new Map<string, string>();
  /** Commands named here never answer. */
  readonly hanging = new Set<string>();
  /** The records that download_list answers. */
  downloads: unknown[] = [];
  /** What disk_space answers. */
  diskSpace = { free: 400e9, total: 1000e9 };
  /** The file that the save dialog answers (null: the user cancels); save_url writes nothing. */
  savePath: string | null = null;
  private readonly requests = new Map<number, AbortController>();
  private readonly bodies = new Map<number, { reader: ReadableStreamDefaultReader<Uint8Array>; abort: AbortController }>();
  private nextBody = 1;

  async install(context: BrowserContext): Promise<void> {
    await context.exposeBinding("__lumaretFakeInvoke", (source, name: string, args: Record<string, unknown>) => this.answer(name, args, source.page));
    await context.addInitScript({ content: BRIDGE_SCRIPT });
  }

  /** Sends a native event to the page, as the shell would. */
  async emit(page: Page, event: string, payload: unknown): Promise<void> {
    await page.evaluate(([e, p]) => (window as unknown as { __lumaretFakeEmit(e: unknown, p: unknown): void }).__lumaretFakeEmit(e, p), [event, payload]);
  }

  callsOf(name: string): BridgeCall[] {
    return this.calls.filter((c) => c.name === name);
  }

  private async answer(name: string, args: Record<string, unknown>, page: Page): Promise<Envelope> {
    this.calls.push({ name, args });
    if (this.hanging.has(name)) return new Promise<Envelope>(() => {});
    const failure = this.failing.get(name);
    if (failure !== undefined) return { ok: false, error: failure };
    try {
      if (name.startsWith("player_")) return { ok: true, value: await this.player.command(name, args, (event) => this.emit(page, "mpv", event)) };
      return { ok: true, value: await this.command(name, args) };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  }

  private async command(name: string, args: Record<string, unknown>): Promise<unknown> {
    const key = String(args.key ?? "");
    switch (name) {
      case "app_info":
        return this.appInfo;
      case "secret_get":
        return this.secrets.get(key) ?? null;
      case "secret_set":
        this.secrets.set(key, String(args.value));
        return null;
      case "secret_delete":
        this.secrets.delete(key);
        return null;
      case "download_list":
        return this.downloads;
      case "disk_space":
        return this.diskSpace;
      case "keep_awake":
      case "clear_web_cache":
      case "server_files":
      case "window_buttons":
      case "download_set_dir":
      case "download_start":
      case "download_pause":
      case "download_resume":
      case "download_remove":
      case "download_write_meta":
      case "mini_show":
      case "mini_hide":
      case "plugin:opener|reveal_item_in_dir":
      case "plugin:event|emit":
      case "plugin:event|emit_to":
        return null;
      case "plugin:opener|open_url":
        this.openedUrls.push(String(args.url));
        return null;
      case "plugin:dialog|save":
        return this.savePath;
      case "save_url":
        return null;
      case "plugin:http|fetch":
        return this.fetch(args);
      case "plugin:http|fetch_read_body":
        return this.readBody(Number(args.bodyId));
      case "plugin:http|fetch_cancel":
        this.requests.get(Number(args.requestId))?.abort();
        return null;
      case "plugin:http|fetch_cancel_body": {
        const body = this.bodies.get(Number(args.bodyId));
        this.bodies.delete(Number(args.bodyId));
        body?.abort.abort();
        return null;
      }
    }
    if (name.startsWith("plugin:window|")) return WINDOW_ANSWERS[name.slice("plugin:window|".length)] ?? null;
    throw new Error(`Command ${name} not found`);
  }

  private async fetch(args: Record<string, unknown>): Promise<unknown> {
    const url = String(args.url);
    if (!/^https?:\/\//i.test(url)) throw new Error(`url not allowed on the configured scope: ${url}`);
    const abort = new AbortController();
    const requestId = Number(args.requestId);
    this.requests.set(requestId, abort);
    try {
      const res = await fetch(url, {
        method: String(args.method ?? "GET"),
        headers: args.headers as [string, string][],
        body: typeof args.body === "string" ? Buffer.from(args.body, "base64") : undefined,
        signal: abort.signal,
      });
      const bodyId = this.nextBody++;
      const stream = res.body ?? new ReadableStream<Uint8Array>({ start: (c) => c.close() });
      this.bodies.set(bodyId, { reader: stream.getReader(), abort });
      return { status: res.status, statusText: res.statusText, url: res.url, headers: [...res.headers], bodyId };
    } catch {
      throw new Error(abort.signal.aborted ? "Request cancelled" : "error sending request");
    } finally {
      this.requests.delete(requestId);
    }
  }

  private async readBody(bodyId: number): Promise<unknown> {
    const body = this.bodies.get(bodyId);
    if (!body) throw new Error("Request cancelled");
    try {
      const { value, done } = await body.reader.read();
      if (done) this.bodies.delete(bodyId);
      return { chunk: value ? Buffer.from(value).toString("base64") : "", done };
    } catch {
      this.bodies.delete(bodyId);
      throw new Error(body.abort.signal.aborted ? "Request cancelled" : "error reading body");
    }
  }
}
