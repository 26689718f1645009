import { isDesktopShell } from "../platform/bridge";
import { httpFetch } from "../platform/http";
import { plexHeaders } from "./clientInfo";
import { plexRequest, withParams, type Params, type RequestOptions } from "./request";

/**
 * The desktop program's scheme for the connected server's files: the native side asks the server
 * with the token in a header, so the web view's caches never hold the token.
 */
export const serverFileScheme = "plex-server:";

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

/** The page's handle on the connected Plex Media Server. Immutable. */
export class ServerClient {
  private readonly origin: string | null;

  constructor(
    readonly uri: string,
    readonly token: string,
    readonly machineId: string,
    readonly name: string,
    readonly owned: boolean,
    readonly local: boolean,
  ) {
    this.origin = originOf(uri);
  }

  url(path: string, params?: Params): string {
    const address = path.startsWith("http")
      ? path
      : `${this.uri.replace(/\/$/, "")}/${path.replace(/^\//, "")}`;
    return withParams(address, params);
  }

  /** The token goes only to addresses of this server's own origin, never to a host named by a path. */
  private tokenFor(address: string): string | null {
    return this.origin !== null && originOf(address) === this.origin ? this.token : null;
  }

  /** Built with one parse of the address for its origin and one for its query: a grid renders hundreds. */
  signed(path: string, params?: Params): string {
    const address = this.url(path);
    const token = this.tokenFor(address);
    return withParams(address, token ? { ...params, "X-Plex-Token": token } : params);
  }

  /**
   * The address under which the page shows one of this server's files (an image, a preview). In
   * the desktop program it holds no token; in a browser the signed address.
   */
  viewed(path: string, params?: Params): string {
    const address = this.url(path);
    if (!isDesktopShell || !this.tokenFor(address)) return this.signed(path, params);
    const { pathname, search } = new URL(address);
    return withParams(`${serverFileScheme}//${this.machineId}${pathname}${search}`, params);
  }

  /** One of this server's files in memory, asked for with the token in a header. */
  async file(path: string): Promise<Blob> {
    const address = this.url(path);
    const response = await httpFetch(address, { headers: plexHeaders(this.tokenFor(address)) });
    if (!response.ok) throw new Error(`${this.name} answered ${response.status} for ${path}.`);
    return response.blob();
  }

  get<T = unknown>(path: string, params?: Params, options: RequestOptions = {}): Promise<T> {
    const address = this.url(path);
    return plexRequest<T>(address, this.tokenFor(address), { ...options, params });
  }

  async container<T extends object = Record<string, unknown>>(
    path: string,
    params?: Params,
    options?: RequestOptions,
  ): Promise<T> {
    const answer = await this.get<unknown>(path, params, options);
    const box =
      answer && typeof answer === "object" ? (answer as { MediaContainer?: unknown }).MediaContainer : undefined;
    return (box && typeof box === "object" ? box : {}) as T;
  }

  send<T = unknown>(method: string, path: string, params?: Params, options: RequestOptions = {}): Promise<T> {
    const address = this.url(path);
    return plexRequest<T>(address, this.tokenFor(address), { ...options, method, params });
  }

  /** An image scaled by the server, for the page to show. */
  image(path: string, width: number, height: number, options: { format?: string } = {}): string {
    return path ? this.viewed("/photo/:/transcode", transcodeParams(path, width, height, options.format)) : "";
  }

  /** The same image's signed address, for the native side to fetch (downloads). */
  signedImage(path: string, width: number, height: number, options: { format?: string } = {}): string {
    return path ? this.signed("/photo/:/transcode", transcodeParams(path, width, height, options.format)) : "";
  }
}

function transcodeParams(path: string, width: number, height: number, format = "jpeg"): Params {
  const ratio = typeof window !== "undefined" ? window.devicePixelRatio || 1 : 1;
  const scale = Math.min(ratio, 2);
  return { url: path, width: Math.round(width * scale), height: Math.round(height * scale), minSize: 1, upscale: 1, format };
}
