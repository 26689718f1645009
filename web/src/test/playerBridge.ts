// A stand-in for the desktop shell in player tests: records every native call, answers the
// player commands (a test may make any of them fail), carries HTTP to a real loopback server,
// and delivers "mpv" events to the page's listeners.
type Answer = (args: Record<string, unknown>) => unknown;

export interface NativeCall {
  name: string;
  args: Record<string, unknown>;
}

export function installPlayerBridge(answers: Record<string, Answer> = {}) {
  const calls: NativeCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bodies = new Map<number, Uint8Array | null>();
  let nextBody = 1;
  const properties = new Map<string, unknown>([["mpv-version", "mpv 0.35.1"]]);
  const defaults: Record<string, Answer> = {
    player_init: () => null,
    player_show: () => null,
    player_rect: () => null,
    player_command: () => null,
    player_set: ({ name, value }) => void properties.set(String(name), value),
    player_get: ({ name }) => {
      if (!properties.has(String(name))) throw `${String(name)}: property unavailable`;
      return properties.get(String(name));
    },
    keep_awake: () => null,
    mini_show: () => null,
    mini_hide: () => null,
    download_list: () => [],
    download_write_meta: () => null,
    app_info: () => ({ version: "1.0.0", platform: "linux", gpus: [], deviceName: "Test" }),
    "plugin:window|is_fullscreen": () => false,
    "plugin:window|set_fullscreen": () => null,
    "plugin:path|resolve_directory": ({ path }) => `/opt/lumaret/${String(path)}`,
    "plugin:event|emit_to": () => null,
    "plugin:http|fetch": async (args) => {
      const headers = (args.headers as [string, string][]) ?? [];
      const response = await fetch(String(args.url), { method: String(args.method), headers });
      const id = nextBody++;
      bodies.set(id, new Uint8Array(await response.arrayBuffer()));
      return { status: response.status, statusText: response.statusText, url: response.url, headers: [...response.headers], bodyId: id };
    },
    "plugin:http|fetch_read_body": ({ bodyId }) => {
      const body = bodies.get(Number(bodyId));
      bodies.set(Number(bodyId), null);
      if (!body) return { chunk: "", done: true };
      return { chunk: Buffer.from(body).toString("base64"), done: false };
    },
    "plugin:http|fetch_cancel": () => null,
    "plugin:http|fetch_cancel_body": () => null,
  };
  const bridge = {
    label: "main" as const,
    automation: false,
    async invoke(name: string, args: Record<string, unknown> = {}) {
      if (!name.startsWith("plugin:http|")) calls.push({ name, args });
      const answer = answers[name] ?? defaults[name];
      if (!answer) throw `Command ${name} not found`;
      return answer(args);
    },
    listen(event: string, handler: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  window.__LUMARET__ = bridge;
  return {
    calls,
    properties,
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    /** The argument lists of player_command calls. */
    commands: () => calls.filter((c) => c.name === "player_command").map((c) => c.args.args as string[]),
    sets: () => calls.filter((c) => c.name === "player_set").map((c) => [c.args.name, c.args.value] as [string, unknown]),
    named: (name: string) => calls.filter((c) => c.name === name),
  };
}
