// Library sections and the signature by which the shell notices library changes.
import type { ServerClient } from "./serverClient";
import { asFlag, asList, asNumber, asObject, asText, type PlexObject } from "./values";

export interface LibrarySection {
  id: string;
  key: string;
  title: string;
  type: string;
  agent: string;
  scanner: string;
  language: string;
  thumb: string;
  art: string;
  locations: { id: string; path: string }[];
  scannedAt: number;
  updatedAt: number;
  contentChangedAt: number;
  refreshing: boolean;
  hidden: boolean;
}

export function parseSection(raw: PlexObject): LibrarySection {
  return {
    id: asText(raw.key),
    key: asText(raw.key),
    title: asText(raw.title),
    type: asText(raw.type),
    agent: asText(raw.agent),
    scanner: asText(raw.scanner),
    language: asText(raw.language),
    thumb: asText(raw.thumb),
    art: asText(raw.art),
    locations: asList(raw.Location).map((entry) => {
      const location = asObject(entry);
      return { id: asText(location.id), path: asText(location.path) };
    }),
    scannedAt: asNumber(raw.scannedAt),
    updatedAt: asNumber(raw.updatedAt),
    contentChangedAt: asNumber(raw.contentChangedAt),
    refreshing: asFlag(raw.refreshing),
    hidden: asNumber(raw.hidden) > 0,
  };
}

export async function sections(client: ServerClient): Promise<LibrarySection[]> {
  const box = await client.container("/library/sections");
  return asList(box.Directory).map((entry) => parseSection(asObject(entry)));
}

export async function librarySignature(client: ServerClient): Promise<string> {
  const box = await client.container("/library/sections");
  return asList(box.Directory)
    .map((entry) => {
      const raw = asObject(entry);
      return [raw.key, raw.contentChangedAt, raw.scannedAt, raw.updatedAt].map(asText).join(":");
    })
    .join("|");
}
