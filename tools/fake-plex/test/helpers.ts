// Shared by the fake's own tests: a started fake and plain fetch helpers.
import { after, before } from "node:test";
import { startFakePlex, type FakeOptions, type FakePlex } from "../src/fake.ts";

export const CLIENT = { "X-Plex-Client-Identifier": "test-client", "X-Plex-Product": "Lumaret" };

/** Starts one fake for the file's tests and stops it afterwards. */
export function useFake(options: FakeOptions = {}): () => FakePlex {
  let fake: FakePlex | undefined;
  before(async () => {
    fake = await startFakePlex(options);
  });
  after(async () => {
    await fake?.close();
  });
  return () => fake!;
}

/** Fetches a JSON answer: Plex answers XML unless asked for JSON, so this asks. */
export async function json(url: string, init: RequestInit = {}): Promise<{ status: number; body: any }> {
  const res = await fetch(url, { ...init, headers: { Accept: "application/json", ...(init.headers as Record<string, string>) } });
  const text = await res.text();
  const isJson = res.headers.get("content-type")?.startsWith("application/json");
  return { status: res.status, body: isJson ? JSON.parse(text) : text };
}

export function control(fake: FakePlex, path: string, body?: unknown, method = body === undefined ? "GET" : "POST") {
  return json(`${fake.addresses.control}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
}

export function uri(fake: FakePlex, listener: string): string {
  const [server] = listener.split(".");
  return fake.addresses.servers.find((s) => s.key === server)!.connections.find((c) => c.id === listener)!.uri;
}

export function serverToken(fake: FakePlex, key: string): string {
  return fake.addresses.servers.find((s) => s.key === key)!.accessToken;
}
