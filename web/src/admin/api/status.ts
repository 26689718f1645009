// What the server is doing: streams, history, accounts, devices, statistics and activities.
import { parseItem, type LibraryItem } from "../../plex/items";
import type { ServerClient } from "../../plex/serverClient";
import { asFlag, asList, asNumber, asObject, asText, type PlexObject } from "../../plex/values";

export interface SessionPlayer {
  title: string;
  product: string;
  platform: string;
  device: string;
  state: string;
  local: boolean;
  address: string;
  secure: boolean;
}

export interface TranscodeDecision {
  video: string;
  audio: string;
  container: string;
  transcodeHw: boolean;
  progress: number;
  speed: number;
  throttled: boolean;
  videoCodec: string;
  audioCodec: string;
  reason: string;
}

export interface ServerSession {
  sessionKey: string;
  sessionId: string;
  item: LibraryItem;
  user: { title: string; thumb: string };
  player: SessionPlayer;
  bandwidth: number;
  location: string;
  viewOffset: number;
  decision: TranscodeDecision | null;
}

function parseDecision(value: unknown): TranscodeDecision | null {
  if (!value || typeof value !== "object") return null;
  const raw = asObject(value);
  return {
    video: asText(raw.videoDecision),
    audio: asText(raw.audioDecision),
    container: asText(raw.container),
    transcodeHw: asFlag(raw.transcodeHwRequested) || asFlag(raw.transcodeHwFullPipeline),
    progress: asNumber(raw.progress),
    speed: asNumber(raw.speed),
    throttled: asFlag(raw.throttled),
    videoCodec: asText(raw.videoCodec),
    audioCodec: asText(raw.audioCodec),
    reason: asText(raw.transcodeReason),
  };
}

export function parseSession(raw: PlexObject): ServerSession {
  const session = asObject(raw.Session);
  const user = asObject(raw.User);
  const player = asObject(raw.Player);
  return {
    sessionKey: asText(raw.sessionKey),
    sessionId: asText(session.id),
    item: parseItem(raw),
    user: { title: asText(user.title), thumb: asText(user.thumb) },
    player: {
      title: asText(player.title),
      product: asText(player.product),
      platform: asText(player.platform),
      device: asText(player.device),
      state: asText(player.state),
      local: asFlag(player.local),
      address: asText(player.address),
      secure: asFlag(player.secure),
    },
    bandwidth: asNumber(session.bandwidth),
    location: asText(session.location),
    viewOffset: asNumber(raw.viewOffset),
    decision: parseDecision(raw.TranscodeSession),
  };
}

export async function fetchSessions(client: ServerClient): Promise<ServerSession[]> {
  const box = await client.container("/status/sessions");
  return asList(box.Metadata).map((entry) => parseSession(asObject(entry)));
}

export async function terminateSession(client: ServerClient, sessionId: string, reason: string): Promise<void> {
  await client.get("/status/sessions/terminate", { sessionId, reason });
}

export interface HistoryEntry {
  id: string;
  title: string;
  subtitle: string;
  thumb: string;
  viewedAt: number;
  accountId: number;
  deviceId: number;
  type: string;
}

export function parseHistoryEntry(raw: PlexObject): HistoryEntry {
  const type = asText(raw.type);
  return {
    id: asText(raw.historyKey) || asText(raw.ratingKey),
    title: asText(raw.grandparentTitle) || asText(raw.title),
    subtitle:
      type === "episode"
        ? `S${asNumber(raw.parentIndex)} · E${asNumber(raw.index)} ${asText(raw.title)}`
        : asText(raw.year),
    thumb: asText(raw.grandparentThumb) || asText(raw.thumb),
    viewedAt: asNumber(raw.viewedAt),
    accountId: asNumber(raw.accountID),
    deviceId: asNumber(raw.deviceID),
    type,
  };
}

export async function fetchWatchHistory(client: ServerClient, size = 30): Promise<HistoryEntry[]> {
  const box = await client.container("/status/sessions/history/all", {
    sort: "viewedAt:desc",
    "X-Plex-Container-Size": size,
    "X-Plex-Container-Start": 0,
  });
  return asList(box.Metadata).map((entry) => parseHistoryEntry(asObject(entry)));
}

export async function fetchAccounts(client: ServerClient): Promise<Map<number, string>> {
  const box = await client.container("/accounts");
  const names = new Map<number, string>();
  for (const entry of asList(box.Account)) {
    const raw = asObject(entry);
    names.set(asNumber(raw.id), asText(raw.name) || "Owner");
  }
  return names;
}

export interface ServerDevice {
  id: number;
  name: string;
  platform: string;
  clientIdentifier: string;
  createdAt: number;
}

export async function fetchDevices(client: ServerClient): Promise<ServerDevice[]> {
  const box = await client.container("/devices");
  return asList(box.Device).map((entry) => {
    const raw = asObject(entry);
    return {
      id: asNumber(raw.id),
      name: asText(raw.name),
      platform: asText(raw.platform),
      clientIdentifier: asText(raw.clientIdentifier),
      createdAt: asNumber(raw.createdAt),
    };
  });
}

export async function removeDevice(client: ServerClient, id: number): Promise<void> {
  await client.send("DELETE", `/devices/${id}`);
}

export interface BandwidthPoint {
  at: number;
  lan: number;
  wan: number;
}

export interface BandwidthStats {
  points: BandwidthPoint[];
  devices: Map<number, string>;
}

/** Entries of one second add up, local ones into `lan`, the rest into `wan`; oldest first. */
export function groupBandwidth(entries: unknown[]): BandwidthPoint[] {
  const groups = new Map<number, BandwidthPoint>();
  for (const entry of entries) {
    const raw = asObject(entry);
    const at = asNumber(raw.at);
    const point = groups.get(at) ?? { at, lan: 0, wan: 0 };
    if (asFlag(raw.lan)) point.lan += asNumber(raw.bytes);
    else point.wan += asNumber(raw.bytes);
    groups.set(at, point);
  }
  return [...groups.values()].sort((a, b) => a.at - b.at);
}

export async function fetchBandwidth(client: ServerClient, timespan = 6): Promise<BandwidthStats> {
  const box = await client.container("/statistics/bandwidth", { timespan });
  const devices = new Map<number, string>();
  for (const entry of asList(box.Device)) {
    const raw = asObject(entry);
    devices.set(asNumber(raw.id), asText(raw.name));
  }
  return { points: groupBandwidth(asList(box.StatisticsBandwidth)), devices };
}

export interface ResourceSample {
  at: number;
  hostCpu: number;
  processCpu: number;
  hostMemory: number;
  processMemory: number;
}

export async function fetchResourceStats(client: ServerClient, timespan = 6): Promise<ResourceSample[]> {
  const box = await client.container("/statistics/resources", { timespan });
  return asList(box.StatisticsResources)
    .map((entry) => {
      const raw = asObject(entry);
      return {
        at: asNumber(raw.at),
        hostCpu: asNumber(raw.hostCpuUtilization),
        processCpu: asNumber(raw.processCpuUtilization),
        hostMemory: asNumber(raw.hostMemoryUtilization),
        processMemory: asNumber(raw.processMemoryUtilization),
      };
    })
    .sort((a, b) => a.at - b.at);
}

export interface ServerActivity {
  uuid: string;
  type: string;
  title: string;
  subtitle: string;
  progress: number;
  cancellable: boolean;
}

export async function fetchActivities(client: ServerClient): Promise<ServerActivity[]> {
  const box = await client.container("/activities");
  return asList(box.Activity).map((entry) => {
    const raw = asObject(entry);
    return {
      uuid: asText(raw.uuid),
      type: asText(raw.type),
      title: asText(raw.title),
      subtitle: asText(raw.subtitle),
      progress: asNumber(raw.progress),
      cancellable: asFlag(raw.cancellable),
    };
  });
}

export async function cancelActivity(client: ServerClient, uuid: string): Promise<void> {
  await client.send("DELETE", `/activities/${encodeURIComponent(uuid)}`);
}
