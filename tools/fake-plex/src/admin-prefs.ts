// The server's preferences (GET/PUT /:/prefs) and the remote-access status that follows them.
import { route, sendEmpty, sendJson, sendText, type Route } from "./http.ts";

type Setting = {
  id: string;
  label: string;
  summary: string;
  type: "bool" | "int" | "double" | "text";
  default: boolean | number | string;
  value: boolean | number | string;
  hidden: boolean;
  advanced: boolean;
  group: string;
  enumValues?: string;
};

const S = (group: string, id: string, type: Setting["type"], value: Setting["value"], label: string, summary = "", extra: Partial<Setting> = {}): Setting => ({
  id, label, summary, type, default: value, value, hidden: false, advanced: false, group, ...extra,
});

function initialSettings(name: string): Setting[] {
  return [
    S("general", "FriendlyName", "text", name, "Friendly name", "This name will be used to identify this media server to other computers on your network."),
    S("general", "sendCrashReports", "bool", true, "Send crash reports to Plex", "This helps us improve your experience."),
    S("general", "logDebug", "bool", false, "Enable Plex Media Server debug logging"),
    S("general", "ButlerUpdateChannel", "int", 16, "Server update channel", "", { enumValues: "16:Public|8:Beta: early access" }),
    S("general", "MachineIdentifier", "text", "hidden-machine", "Machine identifier", "", { hidden: true }),
    S("library", "FSEventLibraryUpdatesEnabled", "bool", true, "Scan my library automatically", "Your library will be updated automatically when changes to library folders are detected."),
    S("library", "ScheduledLibraryUpdateInterval", "int", 3600, "Library scan interval", "", { enumValues: "900:every 15 minutes|3600:hourly|86400:daily" }),
    S("library", "GenerateBIFBehavior", "text", "scheduled", "Generate video preview thumbnails", "", { enumValues: "never:never|scheduled:as a scheduled task|asap:as a scheduled task and when media is added" }),
    S("library", "MusicAutoUpdateSection", "bool", false, "Update music automatically"),
    S("library", "LoudnessMusicAnalysis", "bool", true, "Analyze audio tracks for loudness"),
    S("library", "PhotoAutoTag", "bool", false, "Tag photos automatically"),
    S("library", "CameraUploadFolder", "text", "", "Camera upload folder"),
    S("network", "secureConnections", "int", 1, "Secure connections", "", { enumValues: "0:Required|1:Preferred|2:Disabled" }),
    S("network", "customConnections", "text", "", "Custom server access URLs", "A comma-separated list of URLs (http or https) which are published up to plex.tv for server discovery."),
    S("network", "allowedNetworks", "text", "", "List of IP addresses and networks that are allowed without auth"),
    S("network", "PublishServerOnPlexOnlineKey", "bool", true, "Enable remote access", ""),
    S("network", "ManualPortMappingMode", "bool", false, "Manually specify public port"),
    S("network", "ManualPortMappingPort", "int", 32400, "Public port"),
    S("network", "WanPerStreamMaxUploadRate", "int", 0, "Limit remote stream bitrate", "Set the maximum bitrate of a remote stream from this server.", { enumValues: "0:Original (No limit)|20000:20 Mbps|8000:8 Mbps|4000:4 Mbps" }),
    S("network", "WanTotalMaxUploadRate", "int", 0, "Internet upload speed", "Total upload bandwidth in kbps (0 for no limit)."),
    S("network", "RemoteAccessRelayEnabled", "bool", true, "Enable Relay"),
    S("transcoder", "TranscoderQuality", "int", 0, "Transcoder quality", "", { enumValues: "0:Automatic|1:Prefer higher speed encoding|2:Prefer higher quality encoding|3:Make my CPU hurt" }),
    S("transcoder", "TranscoderTempDirectory", "text", "", "Transcoder temporary directory", "", { default: "/tmp" }),
    S("transcoder", "HardwareAcceleratedCodecs", "bool", true, "Use hardware acceleration when available"),
    S("transcoder", "TranscoderThrottleBuffer", "int", 60, "Transcoder default throttle buffer", "Amount in seconds to buffer before throttling the transcoder."),
    S("transcoder", "TranscoderH264BackgroundPreset", "text", "veryfast", "Background transcoding x264 preset"),
    S("extras", "CinemaTrailersFromLibrary", "bool", true, "Include Cinema Trailers from movies in my library"),
    S("extras", "CinemaTrailersPrerollID", "text", "", "Movie pre-roll video", "A comma-separated list of video paths."),
    S("butler", "ButlerStartHour", "int", 2, "Time at which tasks start to run"),
    S("butler", "ButlerEndHour", "int", 5, "Time at which tasks stop running"),
    S("butler", "ButlerTaskBackupDatabase", "bool", true, "Backup database every three days"),
    S("dlna", "DlnaEnabled", "bool", true, "Enable the DLNA server"),
    S("dlna", "DlnaClientPreferences", "text", "", "DLNA client preferences"),
    S("dlna", "DlnaAnnouncementLeaseTime", "int", 1800, "DLNA server announcement lease time"),
    S("general", "ProxyPassword", "text", "hunter2", "Proxy password", "The password for the outgoing proxy."),
  ];
}

export class ServerPrefs {
  private settings: Setting[];
  /** While a reachability check runs, the status says so. */
  private checkUntil = 0;

  constructor(private readonly name: string, private readonly now: () => number = Date.now) {
    this.settings = initialSettings(name);
  }

  reset(): void {
    this.settings = initialSettings(this.name);
    this.checkUntil = 0;
  }

  value(id: string): Setting["value"] | undefined {
    return this.settings.find((s) => s.id === id)?.value;
  }

  /** Applies every parameter or none: an unknown id or a value of the wrong kind refuses them all. */
  apply(query: URLSearchParams): string | null {
    const updates: [Setting, Setting["value"]][] = [];
    for (const [id, text] of query) {
      if (id === "X-Plex-Token") continue;
      const setting = this.settings.find((s) => s.id === id);
      if (!setting) return `no preference ${id}`;
      if (setting.type === "bool") {
        if (!["true", "false", "1", "0"].includes(text)) return `${id} takes true or false`;
        updates.push([setting, text === "true" || text === "1"]);
      } else if (setting.type === "int" || setting.type === "double") {
        const number = text === "" ? 0 : Number(text);
        if (!Number.isFinite(number) || (setting.type === "int" && !Number.isInteger(number))) return `${id} takes a number`;
        updates.push([setting, number]);
      } else updates.push([setting, text]);
    }
    for (const [setting, value] of updates) setting.value = value;
    return null;
  }

  remoteAccess() {
    const published = this.value("PublishServerOnPlexOnlineKey") === true;
    const checking = this.now() < this.checkUntil;
    const manual = this.value("ManualPortMappingMode") === true;
    return {
      MyPlex: {
        authToken: "",
        username: "ada@example.com",
        mappingState: published && !checking ? "mapped" : "unknown",
        mappingError: "",
        signInState: "ok",
        publicAddress: published ? "203.0.113.24" : "",
        publicPort: published ? (manual ? Number(this.value("ManualPortMappingPort")) : 32400) : 0,
        privateAddress: "192.168.1.20",
        privatePort: 32400,
        subscriptionActive: true,
        subscriptionState: "Active",
        reachabilityPending: published && checking,
      },
    };
  }

  routes(): Route[] {
    return [
      route("GET", /^\/:\/prefs$/, (ex) => sendJson(ex, 200, { MediaContainer: { size: this.settings.length, Setting: this.settings } })),
      route("PUT", /^\/:\/prefs$/, (ex) => {
        const refused = this.apply(ex.query);
        return refused ? sendText(ex, 400, refused) : sendEmpty(ex, 200);
      }),
      route("GET", /^\/myplex\/account$/, (ex) => sendJson(ex, 200, this.remoteAccess())),
      route("PUT", /^\/myplex\/refreshReachability$/, (ex) => {
        this.checkUntil = this.now() + 4000;
        sendEmpty(ex, 200);
      }),
    ];
  }
}
