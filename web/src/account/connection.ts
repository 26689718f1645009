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

export async function probeConnection(uri: string, token: string, timeout: number) {
  const answer = await plexRequest(`${trimSlash(uri)}/identity`, token || null, { timeout });
  const machineId = asText(asObject(asObject(answer).MediaContainer).machineIdentifier);
  if (!machineId) throw new PlexError("Not a Plex Media Server");
  return { uri, machineId };
}

/** The first probe of a group to succeed; fails only when every probe of the group fails. */
function firstSuccess<T>(probes: Promise<T>[]): Promise<T> {
  return new Promise((resolve, reject) => {
    let failed = 0;
    for (const probe of probes) {
      probe.then(resolve, () => {
        if (++failed === probes.length) reject(new Error("every probe failed"));
      });
    }
  });
}

/** Tries the server's addresses by groups: the previous one alone, local, remote, then relays. */
export async function connectResource(resource: PlexResource, previousUri?: string | null): Promise<ConnectionResult> {
  const candidates = resource.connections.filter((c) => c.uri.startsWith("http"));
  const previous = previousUri ? candidates.filter((c) => c.uri === previousUri).slice(0, 1) : [];
  const groups: PlexConnection[][] = [
    previous,
    candidates.filter((c) => c.local && !c.relay),
    candidates.filter((c) => !c.local && !c.relay),
    candidates.filter((c) => c.relay),
  ];
  for (const group of groups) {
    if (group.length === 0) continue;
    try {
      return await firstSuccess(
        group.map(async (candidate) => {
          const probe = await probeConnection(candidate.uri, resource.accessToken, candidate.relay ? 12000 : 6000);
          return {
            uri: probe.uri,
            machineId: probe.machineId,
            name: resource.name,
            local: candidate.local,
            relay: candidate.relay,
          };
        }),
      );
    } catch {
      // The next group is tried.
    }
  }
  throw new PlexError(
    `Cannot reach ${resource.name}. Check that the server is online and reachable from this computer.`,
  );
}

export const notPlexMessage = "This address is not a Plex Media Server.";

/**
 * A Plex Media Server answers its root to any token it accepts, and its identity to anyone; an
 * address that answers "not found" or "not allowed" there is some other web server.
 */
function notPlexOnRefusal(error: unknown): never {
  if (error instanceof PlexError && [400, 404, 405].includes(error.status)) throw new PlexError(notPlexMessage, error.status);
  throw error;
}

/** Which server answers at an address, asked without a token. */
export async function identifyServer(address: string): Promise<string> {
  const answer = await plexRequest(`${trimSlash(address)}/identity`, null, { timeout: 8000 }).catch(notPlexOnRefusal);
  const machineId = asText(asObject(asObject(answer).MediaContainer).machineIdentifier);
  if (!machineId) throw new PlexError(notPlexMessage);
  return machineId;
}

export async function probeManualAddress(address: string, token: string): Promise<ConnectionResult> {
  const uri = trimSlash(address);
  const answer = await plexRequest(`${uri}/`, token || null, { timeout: 8000 }).catch(notPlexOnRefusal);
  const box = asObject(asObject(answer).MediaContainer);
  const machineId = asText(box.machineIdentifier);
  if (!machineId) throw new PlexError(notPlexMessage);
  return { uri, machineId, name: asText(box.friendlyName) || "Plex", local: isLocalAddress(address), relay: false };
}
