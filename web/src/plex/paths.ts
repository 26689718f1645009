// How ids and server-supplied paths become request paths on the connected server.
import { PlexError } from "./request";

/** One path segment: an id can never add a segment, a query or a fragment, or climb a level. */
export function segment(id: string | number): string {
  const text = String(id);
  if (/^\.*$/.test(text)) throw new PlexError("This title is unavailable.");
  return encodeURIComponent(text);
}

export const foreignPathMessage = "The server named an address that is not on this server.";

/**
 * A path that the server handed us (a hub's key, a filter's key): taken only as a path on the
 * connected server, so the server token can never be sent to a host that a key names.
 */
export function serverPath(path: string): string {
  if (!path.startsWith("/") || path.startsWith("//") || path.startsWith("/\\")) throw new PlexError(foreignPathMessage);
  return path;
}

