// The Plex account service: PIN sign-in, the user, the user's servers and home profiles.
import { endpoints } from "../platform/endpoints";
import { clientIdentifier, clientInfo } from "../plex/clientInfo";
import { PlexError, plexRequest } from "../plex/request";
import { asFlag, asList, asNumber, asObject, asText, type PlexObject } from "../plex/values";

export interface Pin {
  id: number;
  code: string;
}

export interface PlexUser {
  id: number;
  uuid: string;
  username: string;
  title: string;
  email: string;
  thumb: string;
  home: boolean;
  homeAdmin: boolean;
  protected: boolean;
  subscription: boolean;
}

export interface PlexConnection {
  uri: string;
  local: boolean;
  relay: boolean;
  protocol: string;
  address: string;
  port: number;
  IPv6: boolean;
}

export interface PlexResource {
  id: string;
  name: string;
  owned: boolean;
  accessToken: string;
  productVersion: string;
  platform: string;
  presence: boolean;
  publicAddress: string;
  sourceTitle: string;
  httpsRequired: boolean;
  connections: PlexConnection[];
}

export interface HomeUser {
  id: number;
  uuid: string;
  title: string;
  username: string;
  thumb: string;
  admin: boolean;
  protected: boolean;
  restricted: boolean;
  guest: boolean;
}

const base = () => `${endpoints().plexTv}/api/v2`;

const present = (raw: PlexObject, ...keys: string[]) => {
  const key = keys.find((name) => raw[name] !== undefined && raw[name] !== null);
  return key === undefined ? "" : asText(raw[key]);
};

export function parseUser(raw: PlexObject): PlexUser {
  return {
    id: asNumber(raw.id),
    uuid: asText(raw.uuid),
    username: asText(raw.username),
    title: present(raw, "title", "friendlyName", "username"),
    email: asText(raw.email),
    thumb: asText(raw.thumb),
    home: asFlag(raw.home),
    homeAdmin: asFlag(raw.homeAdmin),
    protected: asFlag(raw.protected),
    subscription: asFlag(asObject(raw.subscription).active),
  };
}

/**
 * A server of the account. A server without its own access token is reached with the account
 * token only when the account owns it: the account token never goes to someone else's server.
 */
export function parseResource(raw: PlexObject, accountToken: string): PlexResource {
  const owned = asFlag(raw.owned);
  return {
    id: asText(raw.clientIdentifier),
    name: asText(raw.name),
    owned,
    accessToken: asText(raw.accessToken) || (owned ? accountToken : ""),
    productVersion: asText(raw.productVersion),
    platform: asText(raw.platform),
    presence: asFlag(raw.presence),
    publicAddress: asText(raw.publicAddress),
    sourceTitle: asText(raw.sourceTitle),
    httpsRequired: asFlag(raw.httpsRequired),
    connections: asList(raw.connections).map((entry) => {
      const c = asObject(entry);
      return {
        uri: asText(c.uri),
        local: asFlag(c.local),
        relay: asFlag(c.relay),
        protocol: asText(c.protocol),
        address: asText(c.address),
        port: asNumber(c.port),
        IPv6: asFlag(c.IPv6),
      };
    }),
  };
}

function parseHomeUser(raw: PlexObject): HomeUser {
  return {
    id: asNumber(raw.id),
    uuid: asText(raw.uuid),
    title: present(raw, "title", "username"),
    username: asText(raw.username),
    thumb: asText(raw.thumb),
    admin: asFlag(raw.admin),
    protected: asFlag(raw.protected),
    restricted: asFlag(raw.restricted),
    guest: asFlag(raw.guest),
  };
}

export async function createPin(strong: boolean): Promise<Pin> {
  const raw = asObject(await plexRequest(`${base()}/pins`, null, { method: "POST", params: { strong } }));
  return { id: asNumber(raw.id), code: asText(raw.code) };
}

/** The account token once the user has approved the PIN, else null. */
export async function checkPin(pin: Pin): Promise<string | null> {
  const token = asText(asObject(await plexRequest(`${base()}/pins/${pin.id}`, null)).authToken);
  return token && token !== "null" ? token : null;
}

export function signInUrl(pin: Pin): string {
  const query = new URLSearchParams({
    clientID: clientIdentifier(),
    code: pin.code,
    "context[device][product]": "Lumaret",
    "context[device][platform]": clientInfo.platform,
    "context[device][device]": clientInfo.device,
  });
  return `${endpoints().plexApp}/auth#?${query.toString()}`;
}

/** The Plex page where a short code is entered. */
export function linkPageUrl(): string {
  return `${endpoints().plexTv}/link`;
}

export async function fetchUser(token: string): Promise<PlexUser> {
  return parseUser(asObject(await plexRequest(`${base()}/user`, token)));
}

export async function signOutAccount(token: string): Promise<void> {
  await plexRequest(`${base()}/users/signout`, token, { method: "DELETE" }).catch(() => {});
}

export async function fetchResources(token: string): Promise<PlexResource[]> {
  const answer = await plexRequest(`${base()}/resources`, token, {
    params: { includeHttps: 1, includeRelay: 1, includeIPv6: 1 },
  });
  return asList(answer)
    .map(asObject)
    .filter((raw) => asText(raw.provides).split(",").map((word) => word.trim()).includes("server"))
    .map((raw) => parseResource(raw, token));
}

export async function fetchHomeUsers(token: string): Promise<HomeUser[]> {
  const answer = await plexRequest(`${base()}/home/users`, token);
  const box = asObject(answer);
  return asList(box.users !== undefined ? box.users : answer).map((raw) => parseHomeUser(asObject(raw)));
}

export const wrongPinMessage = "Plex did not accept this profile PIN.";

export async function switchHomeUser(token: string, uuid: string, pin?: string): Promise<string> {
  const answer = await plexRequest(`${base()}/home/users/${encodeURIComponent(uuid)}/switch`, token, {
    method: "POST",
    params: { pin: pin || null },
    readRefusal: true,
  }).catch((error: unknown) => {
    // A wrong PIN and a withdrawn session are both refused with 401; only the service's own
    // error tells them apart. Any other refusal keeps the request layer's sentence.
    if (error instanceof PlexError && refusesPin(error.answer)) throw new PlexError(wrongPinMessage, error.status);
    throw error;
  });
  const authToken = asText(asObject(answer).authToken);
  if (!authToken) throw new PlexError(wrongPinMessage, 401);
  return authToken;
}

/** The account service's error for an invalid PIN: code 1041, "Invalid PIN". */
function refusesPin(answer: unknown): boolean {
  return asList(asObject(answer).errors).some((entry) => {
    const error = asObject(entry);
    return asNumber(error.code) === 1041 || /\bPIN\b/i.test(asText(error.message));
  });
}
