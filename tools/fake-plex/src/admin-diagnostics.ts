// The server's diagnostics: log and database downloads as zip files, and the live log over the
// notifications WebSocket (server to page only).
import { createHash } from "node:crypto";
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { crc32 } from "node:zlib";
import { route, type Exchange, type Route } from "./http.ts";

/** A zip archive of stored (uncompressed) files. */
export function zipOf(files: { name: string; data: Buffer }[]): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const { name, data } of files) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const centralSize = centrals.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

const LOG_LINES: [number, string][] = [
  [2, "Request: [127.0.0.1:51234 (Loopback)] GET /library/sections (12 live) Signed-in Token (ada)"],
  [3, "Completed: [127.0.0.1:51234] 200 GET /library/sections (12 live) 4ms 1832 bytes"],
  [2, "Scanner: processing directory /data/movies"],
  [4, "[Transcoder] segment 142 written in 38 ms"],
  [1, "Held transcode session for 12 s: client stopped reading"],
  [2, 'Scanner: skipping file "<b>Bonus</b> <img src=x onerror=alert(1)>.mkv"'],
  [0, "Database: could not open the blobs database; retrying"],
  [2, "Butler: starting task BackupDatabase"],
];

type Socket = Duplex;

export class LogStream {
  private sockets = new Set<Socket>();
  private timer: NodeJS.Timeout | null = null;
  private counter = 0;
  /** How often a line is written while anyone listens. */
  intervalMs = 250;

  get listeners(): number {
    return this.sockets.size;
  }

  /** Completes the WebSocket handshake of an upgrade request and starts sending lines. */
  accept(req: IncomingMessage, socket: Socket): void {
    const key = req.headers["sec-websocket-key"];
    if (typeof key !== "string") return void socket.end("HTTP/1.1 400 Bad Request\r\n\r\n");
    const accept = createHash("sha1").update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    this.sockets.add(socket);
    const drop = () => {
      this.sockets.delete(socket);
      if (!this.sockets.size && this.timer) {
        clearInterval(this.timer);
        this.timer = null;
      }
    };
    socket.on("close", drop);
    socket.on("error", drop);
    // The page sends nothing but a close; answer it and hang up.
    socket.on("data", (data: Buffer) => {
      if ((data[0] & 0x0f) === 0x8) {
        socket.end(Buffer.from([0x88, 0x00]));
        drop();
      }
    });
    if (!this.timer) this.timer = setInterval(() => this.tick(), this.intervalMs);
  }

  /** Sends one log entry to every listener now. */
  write(level: number | string | undefined, message: string): void {
    const entry: Record<string, unknown> = { message, time: new Date().toISOString() };
    if (level !== undefined) entry.level = level;
    this.send(JSON.stringify({ NotificationContainer: { type: "log", size: 1, LogSentNotification: [entry] } }));
  }

  /** Sends a raw text frame (tests send unreadable ones). */
  send(text: string): void {
    const frame = textFrame(text);
    for (const s of this.sockets) s.write(frame);
  }

  /** Closes every log socket, as a restarting server would. */
  closeAll(): void {
    for (const s of this.sockets) s.end(Buffer.from([0x88, 0x02, 0x03, 0xe9]));
    this.sockets.clear();
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private tick(): void {
    const [level, message] = LOG_LINES[this.counter++ % LOG_LINES.length];
    this.write(level, `${message} #${this.counter}`);
  }
}

function textFrame(text: string): Buffer {
  const payload = Buffer.from(text);
  const n = payload.length;
  const head = n < 126 ? Buffer.from([0x81, n]) : n < 65536 ? Buffer.from([0x81, 126, n >> 8, n & 255]) : Buffer.alloc(10);
  if (n >= 65536) {
    head[0] = 0x81;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  return Buffer.concat([head, payload]);
}

function sendZip(ex: Exchange, name: string, zip: Buffer): void {
  ex.res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": zip.length, "Content-Disposition": `attachment; filename="${name}"` });
  ex.res.end(ex.method === "HEAD" ? undefined : zip);
}

export function diagnosticsRoutes(serverName: string): Route[] {
  return [
    route("GET", /^\/diagnostics\/logs$/, (ex) =>
      sendZip(ex, "Plex Media Server Logs.zip", zipOf([
        { name: "Plex Media Server.log", data: Buffer.from(LOG_LINES.map(([, m]) => `${new Date(0).toISOString()} INFO - ${m}`).join("\n") + "\n") },
        { name: "Plex Media Scanner.log", data: Buffer.from(`Scanner log of ${serverName}\n`) },
      ])),
    ),
    route("GET", /^\/diagnostics\/databases$/, (ex) =>
      sendZip(ex, "Plex Media Server Databases.zip", zipOf([
        { name: "com.plexapp.plugins.library.db", data: Buffer.concat([Buffer.from("SQLite format 3\0"), Buffer.alloc(4096 - 16, 7)]) },
      ])),
    ),
  ];
}

export const LOG_SOCKET_PATH = "/:/websockets/notifications";
