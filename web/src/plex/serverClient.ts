import { plexRequest, withParams, type Params, type RequestOptions } from "./request";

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

  image(path: string, width: number, height: number, options: { format?: string } = {}): string {
    if (!path) return "";
    const ratio = typeof window !== "undefined" ? window.devicePixelRatio || 1 : 1;
    const scale = Math.min(ratio, 2);
    return this.signed("/photo/:/transcode", {
      url: path,
      width: Math.round(width * scale),
      height: Math.round(height * scale),
      minSize: 1,
      upscale: 1,
      format: options.format ?? "jpeg",
    });
  }
}
