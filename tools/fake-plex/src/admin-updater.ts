// The server's own software update: one release that can be found, downloaded and installed.
import { route, sendEmpty, sendJson, sendText, type Route } from "./http.ts";

const RELEASE = {
  key: "https://plex.tv/updater/releases/9400",
  version: "1.41.4.9400-f3c5a2b71",
  added: "Faster library scans on network shares.\nA new <b>dashboard</b> chart for remote streams.",
  fixed: "Transcoder sessions could stall after a seek.",
  downloadURL: "https://plex.tv/updater/releases/9400/download",
};

export class ServerUpdater {
  state: "none" | "available" | "downloaded" = "available";
  checkedAt = 0;
  /** The version installed by an applied update, shown by the server from then on. */
  installed: string | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  reset(): void {
    this.state = "available";
    this.checkedAt = 0;
    this.installed = null;
  }

  routes(): Route[] {
    return [
      route("GET", /^\/updater\/status$/, (ex) => {
        const release = this.state === "none" ? [] : [{ ...RELEASE, state: this.state }];
        sendJson(ex, 200, {
          MediaContainer: { size: release.length, canInstall: this.state === "downloaded", checkedAt: this.checkedAt, downloadURL: RELEASE.downloadURL, status: 0, Release: release },
        });
      }),
      route("PUT", /^\/updater\/check$/, (ex) => {
        this.checkedAt = Math.floor(this.now() / 1000);
        if (this.state !== "none" && ex.query.get("download") === "1") this.state = "downloaded";
        sendEmpty(ex, 200);
      }),
      route("PUT", /^\/updater\/apply$/, (ex) => {
        if (this.state !== "downloaded") return sendText(ex, 400, "No update downloaded");
        this.installed = RELEASE.version;
        this.state = "none";
        sendEmpty(ex, 200);
      }),
    ];
  }
}
