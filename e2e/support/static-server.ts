// Serves the page's preview build (web/dist) the way a static host would: files by path, and
// the main document for any other path, so a reload on a deep address still loads the page.
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
  ".ico": "image/x-icon",
};

/** The page's test endpoints ("lumaret.dev.endpoints"): the fake's account and sign-in origins. */
export type PageEndpoints = { plexTv: string; plexApp: string };

// For the demo: a page on the preview's own origin that stores the endpoints in its local
// storage, then opens the page.
const launcher = (endpoints: PageEndpoints) =>
  `<!doctype html><meta charset="utf-8"><title>Lumaret preview</title><script>` +
  `localStorage.setItem("lumaret.dev.endpoints", ${JSON.stringify(JSON.stringify(endpoints)).replace(/</g, "\\u003c")});` +
  `location.replace("/");</script>`;

export class StaticServer {
  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {}

  /** With `endpoints`, "/__point-at-fake" points the page at them and opens it. */
  static async start(root: string, endpoints?: PageEndpoints, port = 0): Promise<StaticServer> {
    await stat(join(root, "index.html")).catch(() => {
      throw new Error(`no page build in ${root}: run \`npm --prefix web run build\``);
    });
    const server = createServer(async (req, res) => {
      const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
      if (endpoints && path === "/__point-at-fake") {
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
        return void res.end(launcher(endpoints));
      }
      const file = normalize(join(root, path));
      const inside = file.startsWith(root.endsWith(sep) ? root : root + sep);
      const found = inside && (await stat(file).catch(() => null))?.isFile();
      const served = found ? file : join(root, "index.html");
      res.writeHead(200, { "Content-Type": TYPES[extname(served)] ?? "application/octet-stream", "Cache-Control": "no-store" });
      createReadStream(served).pipe(res);
    });
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", resolve);
    });
    return new StaticServer(server, `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
