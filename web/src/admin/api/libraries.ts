// Library maintenance and the agents, scanners and server folders that creating a library needs.
import { PlexError } from "../../plex/request";
import type { LibrarySection } from "../../plex/sections";
import type { ServerClient } from "../../plex/serverClient";
import { asList, asNumber, asObject, asText } from "../../plex/values";

const sectionPath = (id: string) => `/library/sections/${encodeURIComponent(id)}`;

export async function refreshSection(client: ServerClient, id: string, force = false): Promise<void> {
  await client.get(`${sectionPath(id)}/refresh`, { force: force ? 1 : null });
}

export async function cancelSectionRefresh(client: ServerClient, id: string): Promise<void> {
  await client.send("DELETE", `${sectionPath(id)}/refresh`);
}

export async function emptySectionTrash(client: ServerClient, id: string): Promise<void> {
  await client.send("PUT", `${sectionPath(id)}/emptyTrash`);
}

export async function analyzeSection(client: ServerClient, id: string): Promise<void> {
  await client.send("PUT", `${sectionPath(id)}/analyze`);
}

export async function deleteSection(client: ServerClient, id: string): Promise<void> {
  await client.send("DELETE", sectionPath(id));
}

export async function cleanBundles(client: ServerClient): Promise<void> {
  await client.send("PUT", "/library/clean/bundles");
}

export async function optimizeDatabase(client: ServerClient): Promise<void> {
  await client.send("PUT", "/library/optimize", { async: 1 });
}

export async function refreshAllSections(client: ServerClient): Promise<void> {
  await client.get("/library/sections/all/refresh");
}

export async function fetchSectionSize(client: ServerClient, section: LibrarySection): Promise<number> {
  const type = section.type === "show" ? 2 : section.type === "artist" ? 8 : null;
  const box = await client.container(`${sectionPath(section.id)}/all`, { "X-Plex-Container-Size": 0, type });
  return box.totalSize !== undefined && box.totalSize !== null ? asNumber(box.totalSize) : asNumber(box.size);
}

export interface MetadataAgent {
  identifier: string;
  name: string;
}

export async function fetchAgents(client: ServerClient, mediaType: number): Promise<MetadataAgent[]> {
  const box = await client.container("/system/agents", { mediaType });
  return asList(box.Agent).map((entry) => {
    const raw = asObject(entry);
    return { identifier: asText(raw.identifier), name: asText(raw.name ?? raw.title) };
  });
}

export async function fetchScanners(client: ServerClient, mediaType: number): Promise<string[]> {
  const box = await client.container(`/system/scanners/${mediaType}`);
  return asList(box.Scanner).map((entry) => asText(asObject(entry).name));
}

export interface BrowseFolder {
  key: string;
  path: string;
  title: string;
}

export const foreignFolderMessage = "The server offered a folder outside itself.";

/** A folder key comes from the server; it is only ever followed as a path on that same server. */
export async function browseServerFolders(client: ServerClient, key?: string): Promise<BrowseFolder[]> {
  if (key !== undefined && !/^\/(?!\/)/.test(key)) throw new PlexError(foreignFolderMessage);
  const box = await client.container(key ?? "/services/browse", { includeFiles: 0 });
  return asList(box.Path).map((entry) => {
    const raw = asObject(entry);
    return { key: asText(raw.key), path: asText(raw.path), title: asText(raw.title) };
  });
}

export interface NewSection {
  name: string;
  type: "movie" | "show";
  agent: string;
  scanner: string;
  language: string;
  locations: string[];
}

export interface SectionEdit {
  name: string;
  locations: string[];
}

/** Library writes keep empty values and repeat `location`, so the address is built by hand. */
function libraryAddress(client: ServerClient, path: string, fields: [string, string][], locations: string[]): string {
  const address = new URL(client.url(path));
  for (const [key, value] of fields) address.searchParams.set(key, value);
  for (const location of locations) address.searchParams.append("location", location);
  return address.toString();
}

export async function createSection(client: ServerClient, section: NewSection): Promise<void> {
  const fields: [string, string][] = [
    ["name", section.name],
    ["type", section.type],
    ["agent", section.agent],
    ["scanner", section.scanner],
    ["language", section.language],
  ];
  await client.send("POST", libraryAddress(client, "/library/sections", fields, section.locations));
}

export async function editSection(client: ServerClient, section: LibrarySection, edit: SectionEdit): Promise<void> {
  const fields: [string, string][] = [
    ["name", edit.name],
    ["agent", section.agent],
    ["language", section.language],
  ];
  await client.send("PUT", libraryAddress(client, sectionPath(section.id), fields, edit.locations));
}
