// A stand-in for the native player behind the fake bridge: it keeps mpv's properties for the
// fake's clip (20 s, two audio tracks, an embedded subtitle, four chapters), answers the
// player commands as the shell would, and sends the "mpv" events libmpv would for a load, a
// seek, a pause, a track change and an added subtitle.
export type PlayerEvent = { type: string; name?: string; value?: unknown; reason?: string };
type Track = { id: number; type: string; selected: boolean; external: boolean; "ff-index"?: number; codec: string; lang?: string; title?: string; "demux-channel-count"?: number };

const CLIP_SECONDS = 20;
const OBSERVED = new Set(["pause", "volume", "mute", "speed", "sub-delay", "audio-delay"]);

function clipTracks(): Track[] {
  return [
    { id: 1, type: "video", selected: true, external: false, "ff-index": 0, codec: "h264" },
    { id: 1, type: "audio", selected: true, external: false, "ff-index": 1, codec: "aac", lang: "eng", "demux-channel-count": 2 },
    { id: 2, type: "audio", selected: false, external: false, "ff-index": 2, codec: "aac", lang: "fra", "demux-channel-count": 2 },
    { id: 1, type: "sub", selected: false, external: false, "ff-index": 3, codec: "subrip", lang: "eng" },
  ];
}

export class FakePlayer {
  /** Every player command the page sent, in order, as [name, args]. */
  readonly calls: [string, Record<string, unknown>][] = [];
  /** The properties as mpv would answer them. */
  readonly props = new Map<string, unknown>();
  private tracks: Track[] = [];
  private started = false;

  /** Answers one player command; `emit` delivers an "mpv" event to the page. */
  async command(name: string, args: Record<string, unknown>, emit: (event: PlayerEvent) => Promise<void>): Promise<unknown> {
    this.calls.push([name, args]);
    switch (name) {
      case "player_init":
        this.started = true;
        return null;
      case "player_show":
      case "player_rect":
        return null;
      case "player_set":
        return this.set(String(args.name), args.value, emit);
      case "player_get": {
        const key = String(args.name);
        if (key === "track-list") return this.tracks;
        if (!this.props.has(key)) throw new Error(`${key}: property unavailable`);
        return this.props.get(key);
      }
      case "player_command":
        return this.run((args.args as string[]) ?? [], emit);
    }
    throw new Error(`Command ${name} not found`);
  }

  /** The player commands sent with this name, e.g. "player_set", as their arguments. */
  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter(([n]) => n === name).map(([, args]) => args);
  }

  private async set(name: string, value: unknown, emit: (event: PlayerEvent) => Promise<void>): Promise<null> {
    if (!this.started) throw new Error("The player has not started.");
    if (name === "aid" || name === "sid") {
      const type = name === "aid" ? "audio" : "sub";
      for (const track of this.tracks) if (track.type === type) track.selected = track.id === value;
      this.props.set(name, value === "no" ? false : value);
      await emit({ type: "property", name: "track-list", value: this.tracks });
      return null;
    }
    this.props.set(name, value);
    if (OBSERVED.has(name)) await emit({ type: "property", name, value });
    return null;
  }

  private async run(argv: string[], emit: (event: PlayerEvent) => Promise<void>): Promise<null> {
    const [verb, ...rest] = argv;
    const property = (name: string, value: unknown) => emit({ type: "property", name, value });
    switch (verb) {
      case "loadfile": {
        this.props.set("path", rest[0]);
        this.tracks = clipTracks();
        const start = /start=([\d.]+)/.exec(rest[3] ?? "");
        // After the command has answered, as libmpv's events follow its reply; the page may
        // be gone by then.
        const loaded = async () => {
          await emit({ type: "start-file" });
          await emit({ type: "file-loaded" });
          await property("duration", CLIP_SECONDS);
          await property("chapter-list", [0, 1, 2, 3].map((i) => ({ title: `Part ${i + 1}`, time: i * 5 })));
          await property("video-params", { w: 640, h: 360, gamma: "bt.1886" });
          await property("hwdec-current", "no");
          await property("track-list", this.tracks);
          await property("time-pos", start ? Number(start[1]) : 0);
          await emit({ type: "playback-restart" });
        };
        setTimeout(() => void loaded().catch(() => {}), 0);
        return null;
      }
      case "seek":
        this.props.set("time-pos", Number(rest[0]));
        await property("time-pos", Number(rest[0]));
        await emit({ type: "playback-restart" });
        return null;
      case "cycle": {
        const value = !this.props.get(rest[0]);
        this.props.set(rest[0], value);
        await property(rest[0], value);
        return null;
      }
      case "sub-add": {
        const id = Math.max(0, ...this.tracks.filter((t) => t.type === "sub").map((t) => t.id)) + 1;
        for (const track of this.tracks) if (track.type === "sub") track.selected = false;
        this.tracks.push({ id, type: "sub", selected: rest[1] === "select", external: true, codec: "subrip", title: rest[2], lang: rest[3] });
        this.props.set("sid", id);
        await property("track-list", this.tracks);
        return null;
      }
      case "stop":
        this.tracks = [];
        await emit({ type: "end-file", reason: "stop" });
        return null;
    }
    return null;
  }
}
