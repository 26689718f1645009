// The fake Plex services (tools/fake-plex), started in process by tests that want a real
// server's answers and its request log. Vitest maps the name to the fake's sources; the page's
// type check sees only this outline of them.
declare module "fake-plex" {
  export interface FakeRequest {
    method: string;
    path: string;
    query: [string, string][];
  }

  export interface FakePlex {
    addresses: {
      control: string;
      servers: { key: string; name: string; machineIdentifier: string; accessToken: string; connections: { uri: string }[] }[];
    };
    log: { list(filter?: { path?: string; method?: string; server?: string }): FakeRequest[] };
    reset(): void;
    close(): Promise<void>;
  }

  export function startFakePlex(options?: { library?: { seed?: number; movies?: number; shows?: number } }): Promise<FakePlex>;
}
