// Server preferences, remote access, scheduled tasks and the server's own software updates.
import type { ServerClient } from "../../plex/serverClient";
import { asFlag, asList, asNumber, asObject, asText, type PlexObject } from "../../plex/values";

export interface PrefOption {
  value: string;
  label: string;
}

export type PrefValue = boolean | number | string;

export interface ServerPref {
  id: string;
  label: string;
  summary: string;
  type: string;
  default: unknown;
  value: unknown;
  hidden: boolean;
  advanced: boolean;
  group: string;
  options: PrefOption[] | null;
}

/** "v:label|v2:label2": each choice splits at its first colon; a choice without one is its own label. */
export function enumValues(text: string): PrefOption[] | null {
  if (!text) return null;
  return text.split("|").map((choice) => {
    const at = choice.indexOf(":");
    return at < 0 ? { value: choice, label: choice } : { value: choice.slice(0, at), label: choice.slice(at + 1) };
  });
}

export function parsePref(raw: PlexObject): ServerPref {
  const id = asText(raw.id);
  return {
    id,
    label: asText(raw.label) || id,
    summary: asText(raw.summary),
    type: asText(raw.type),
    default: raw.default,
    value: raw.value,
    hidden: asFlag(raw.hidden),
    advanced: asFlag(raw.advanced),
    group: asText(raw.group),
    options: enumValues(asText(raw.enumValues)),
  };
}

export async function fetchServerPrefs(client: ServerClient): Promise<ServerPref[]> {
  const box = await client.container("/:/prefs");
  return asList(box.Setting).map((entry) => parsePref(asObject(entry)));
}

export const prefText = (value: PrefValue) => (typeof value === "boolean" ? (value ? "true" : "false") : String(value));

/**
 * Every change is sent, a cleared one as an empty parameter: dropping it would report a save
 * that never reached the server.
 */
export async function saveServerPrefs(client: ServerClient, changes: Map<string, PrefValue>): Promise<void> {
  const address = new URL(client.url("/:/prefs"));
  for (const [id, value] of changes) address.searchParams.set(id, prefText(value));
  await client.send("PUT", address.toString());
}

export interface RemoteAccessStatus {
  mappingState: string;
  mappingError: string;
  signInState: string;
  publicAddress: string;
  publicPort: number;
  privateAddress: string;
  privatePort: number;
  reachabilityPending: boolean;
}

export async function fetchRemoteAccess(client: ServerClient): Promise<RemoteAccessStatus> {
  const answer = asObject(await client.get("/myplex/account"));
  const raw = asObject(answer.MyPlex);
  return {
    mappingState: asText(raw.mappingState),
    mappingError: asText(raw.mappingError),
    signInState: asText(raw.signInState),
    publicAddress: asText(raw.publicAddress),
    publicPort: asNumber(raw.publicPort),
    privateAddress: asText(raw.privateAddress),
    privatePort: asNumber(raw.privatePort),
    reachabilityPending: asFlag(raw.reachabilityPending),
  };
}

export async function refreshRemoteAccess(client: ServerClient): Promise<void> {
  await client.send("PUT", "/myplex/refreshReachability");
}

export interface ButlerTask {
  name: string;
  title: string;
  description: string;
  interval: number;
  enabled: boolean;
}

/** "ButlerTaskCleanOldBundles" reads "Clean Old Bundles". */
export const butlerTitle = (name: string) => name.replace(/^ButlerTask/, "").replace(/([a-z])([A-Z])/g, "$1 $2");

export async function fetchButlerTasks(client: ServerClient): Promise<ButlerTask[]> {
  const answer = asObject(await client.get("/butler"));
  return asList(asObject(answer.ButlerTasks).ButlerTask).map((entry) => {
    const raw = asObject(entry);
    const name = asText(raw.name);
    return {
      name,
      title: asText(raw.title) || butlerTitle(name),
      description: asText(raw.description),
      interval: asNumber(raw.interval),
      enabled: asFlag(raw.enabled),
    };
  });
}

export async function runButlerTask(client: ServerClient, name: string): Promise<void> {
  await client.send("POST", `/butler/${encodeURIComponent(name)}`);
}

export async function stopButlerTasks(client: ServerClient): Promise<void> {
  await client.send("DELETE", "/butler");
}

export interface ServerUpdateStatus {
  canInstall: boolean;
  checkedAt: number;
  status: number;
  version: string;
  added: string;
  fixed: string;
  state: string;
}

export async function fetchServerUpdate(client: ServerClient): Promise<ServerUpdateStatus> {
  const box = await client.container("/updater/status");
  const release = asObject(asList(box.Release)[0]);
  return {
    canInstall: asFlag(box.canInstall),
    checkedAt: asNumber(box.checkedAt),
    status: asNumber(box.status),
    version: asText(release.version),
    added: asText(release.added),
    fixed: asText(release.fixed),
    state: asText(release.state),
  };
}

export async function checkServerUpdate(client: ServerClient): Promise<void> {
  await client.send("PUT", "/updater/check", { download: 1 });
}

export async function applyServerUpdate(client: ServerClient): Promise<void> {
  await client.send("PUT", "/updater/apply");
}
