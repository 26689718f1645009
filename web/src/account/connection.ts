// Finding a working address of a server: the connection race and the manual connection.
import { PlexError, plexRequest } from "../plex/request";
import { asObject, asText } from "../plex/values";
import type { PlexConnection, PlexResource } from "./plexAccount";

export interface ConnectionResult {
  uri: string;
  machineId: string;
  name: string;
  local: boolean;
  relay: boolean;
}

/** Plex names a server's direct address as one label under this domain (1-2-3-4.<id>.plex.direct). */
const directDomain = ".plex.direct";

export function isLocalAddress(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase().replace(/^\[|\]$/g, "");
  } catch {
    return false;
  }
  const effective = host.endsWith(directDomain) ? host.split(".")[0].replace(/-/g, ".") : host;
  if (host === "localhost" || host.endsWith(".local") || (!host.includes(".") && !host.includes(":"))) return true;
  if (effective.startsWith("fd") || effective.startsWith("fe80")) return true;
  const parts = effective.split(".");
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return false;
  const [a, b] = parts.map(Number);
  return (
    a === 10 ||
    a === 127 ||
    (a === 192 && b === 168) ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 100 && b >= 64 && b <= 127)
  );
}

const trimSlash = (uri: string) => uri.replace(/\/$/, "");
const hostOf = (uri: string) => new URL(uri).host;

export const notPlexMessage = "This address is not a Plex Media Server.";

/** An address that answered, but not as a Plex Media Server. */
export class NotPlexError extends PlexError {
  constructor(readonly uri: string) {
    super(notPlexMessage);
  }
}

/** An address that answered as another Plex Media Server than the one asked for. */
export class OtherServerError extends PlexError {
  constructor(readonly uri: string) {
    super("Another Plex Media Server answers at this address.");
  }
}

/** The address saved for a server now answers as another one; no other address answered as it. */
export class ReplacedServerError extends PlexError {}

export function replacedServerMessage(uri: string, name: string): string {
  return `The server at ${hostOf(uri)} is no longer ${name}, so Lumaret did not send it ${name}’s access token.`;
}

export function notPlexServerMessage(uri: string, name: string): string {
  return `The address ${hostOf(uri)} does not answer as a Plex Media Server, so Lumaret did not send it ${name}’s access token.`;
}

/**
 * A Plex Media Server answers its root to any token it accepts, and its identity to anyone; an
 * address that answers "not found" or "not allowed" there is some other web server.
 */
function notPlexOnRefusal(error: unknown): never {
  if (error instanceof PlexError && [400, 404, 405].includes(error.status)) throw new PlexError(notPlexMessage, error.status);
  throw error;
}

/**
 * Which server answers at an address, asked without a token. A Plex Media Server tells its
 * identity to anyone, so an address that refuses the question (401 or 403: no token was sent,
 * so none was refused), does not know it, or answers it without a machine identifier is no
 * Plex Media Server.
 */
export async function identifyServer(address: string, timeout = 8000): Promise<string> {
  const answer = await plexRequest(`${trimSlash(address)}/identity`, null, { timeout }).catch((error: unknown) => {
    if (error instanceof PlexError && [400, 401, 403, 404, 405].includes(error.status)) throw new NotPlexError(address);
    throw error;
  });
  const machineId = asText(asObject(asObject(answer).MediaContainer).machineIdentifier);
  if (!machineId) throw new NotPlexError(address);
  return machineId;
}

/** The first probe of a group to succeed; fails with every probe's failure when all of them fail. */
function firstSuccess<T>(probes: Promise<T>[]): Promise<T> {
  return new Promise((resolve, reject) => {
    const failures: unknown[] = [];
    for (const probe of probes) {
      probe.then(resolve, (error: unknown) => {
        failures.push(error);
        if (failures.length === probes.length) reject(failures);
      });
    }
  });
}

/**
 * Tries the server's addresses by groups: the previous one alone, local, remote, then relays.
 * Each address is asked without a token which server it is, and wins only as this one: the
 * caller sends the token to the winner alone.
 */
export async function connectResource(resource: PlexResource, previousUri?: string | null): Promise<ConnectionResult> {
  const candidates = resource.connections.filter((c) => c.uri.startsWith("http"));
  const previous = previousUri ? candidates.filter((c) => c.uri === previousUri).slice(0, 1) : [];
  const groups: PlexConnection[][] = [
    previous,
    candidates.filter((c) => c.local && !c.relay),
    candidates.filter((c) => !c.local && !c.relay),
    candidates.filter((c) => c.relay),
  ];
  const failures: unknown[] = [];
  for (const group of groups) {
    if (group.length === 0) continue;
    try {
      return await firstSuccess(
        group.map(async (candidate) => {
          const machineId = await identifyServer(candidate.uri, candidate.relay ? 12000 : 6000);
          if (machineId !== resource.id) throw new OtherServerError(candidate.uri);
          return { uri: candidate.uri, machineId, name: resource.name, local: candidate.local, relay: candidate.relay };
        }),
      );
    } catch (groupFailures) {
      failures.push(...(groupFailures as unknown[]));
    }
  }
  throw raceFailure(resource.name, previous[0]?.uri, failures);
}

/** Why no address won, saying what answered when something did. */
function raceFailure(name: string, previousUri: string | undefined, failures: unknown[]): PlexError {
  const answered = failures.filter((f): f is NotPlexError | OtherServerError => f instanceof NotPlexError || f instanceof OtherServerError);
  if (answered.some((f) => f instanceof OtherServerError && f.uri === previousUri)) {
    return new ReplacedServerError(replacedServerMessage(previousUri!, name));
  }
  const unreachable = `Cannot reach ${name}.`;
  const [first] = answered;
  if (first instanceof OtherServerError) return new PlexError(`${unreachable} The address ${hostOf(first.uri)} answers as another Plex Media Server.`);
  if (first) return new PlexError(`${unreachable} The address ${hostOf(first.uri)} answers, but not as a Plex Media Server.`);
  return new PlexError(`${unreachable} Check that the server is online and reachable from this computer.`);
}

export async function probeManualAddress(address: string, token: string): Promise<ConnectionResult> {
  const uri = trimSlash(address);
  const answer = await plexRequest(`${uri}/`, token || null, { timeout: 8000 }).catch(notPlexOnRefusal);
  const box = asObject(asObject(answer).MediaContainer);
  const machineId = asText(box.machineIdentifier);
  if (!machineId) throw new PlexError(notPlexMessage);
  return { uri, machineId, name: asText(box.friendlyName) || "Plex", local: isLocalAddress(address), relay: false };
}
