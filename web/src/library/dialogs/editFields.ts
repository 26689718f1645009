// What "Edit metadata" shows for each kind of title, and which changes a save sends.
import type { LibraryItem } from "../../plex/items";
import type { TagChange } from "../../plex/library";
import { asText } from "../../plex/values";

export interface EditableField {
  key: string;
  label: string;
  types: string[];
  input: "line" | "date" | "text";
  wide?: boolean;
}

export const editableFields: EditableField[] = [
  { key: "title", label: "Title", types: ["movie", "show", "season", "episode", "collection"], input: "line", wide: true },
  { key: "titleSort", label: "Sort title", types: ["movie", "show", "collection"], input: "line" },
  { key: "originalTitle", label: "Original title", types: ["movie", "show"], input: "line" },
  { key: "originallyAvailableAt", label: "Release date", types: ["movie", "show", "episode"], input: "date" },
  { key: "contentRating", label: "Content rating", types: ["movie", "show", "collection"], input: "line" },
  { key: "studio", label: "Studio", types: ["movie", "show"], input: "line" },
  { key: "tagline", label: "Tagline", types: ["movie", "show"], input: "line", wide: true },
  { key: "summary", label: "Summary", types: ["movie", "show", "season", "episode", "collection"], input: "text", wide: true },
];

export interface TagField {
  key: string;
  label: string;
  list: "genres" | "collections" | "labels" | "directors" | "writers" | "countries";
  types: string[];
}

export const tagFields: TagField[] = [
  { key: "genre", label: "Genres", list: "genres", types: ["movie", "show"] },
  { key: "collection", label: "Collections", list: "collections", types: ["movie", "show"] },
  { key: "label", label: "Labels", list: "labels", types: ["movie", "show", "episode", "season", "collection"] },
  { key: "director", label: "Directors", list: "directors", types: ["movie", "episode"] },
  { key: "writer", label: "Writers", list: "writers", types: ["movie", "episode"] },
  { key: "country", label: "Countries", list: "countries", types: ["movie", "show"] },
];

export const fieldsFor = (type: string) => editableFields.filter((f) => f.types.includes(type));
export const tagFieldsFor = (type: string) => tagFields.filter((f) => f.types.includes(type));

/** The locks the server stores, from the item's `Field` list; unnamed fields are unlocked. */
export function storedLocks(item: LibraryItem): Record<string, boolean> {
  const locks: Record<string, boolean> = {};
  const list = item.raw.Field;
  for (const entry of Array.isArray(list) ? list : list ? [list] : []) {
    const name = asText((entry as Record<string, unknown>).name);
    const locked = (entry as Record<string, unknown>).locked;
    if (name) locks[name] = locked === true || locked === 1 || locked === "1";
  }
  return locks;
}

export const storedValue = (item: LibraryItem, key: string) => asText(item.raw[key]);
export const storedTags = (item: LibraryItem, field: TagField) => item[field.list].map((tag) => tag.tag);

export interface Edit {
  fields: Record<string, string>;
  tags: Record<string, TagChange>;
  locks: Record<string, boolean>;
}

/** The changes a save sends, or null when nothing changed. An edited field locks itself unless
 *  its lock was turned off in this dialog. */
export function editOf(item: LibraryItem, values: Record<string, string>, tags: Record<string, string[]>, locks: Record<string, boolean>): Edit | null {
  const stored = storedLocks(item);
  const fields: Record<string, string> = {};
  for (const field of fieldsFor(item.type)) {
    if ((values[field.key] ?? "") !== storedValue(item, field.key)) fields[field.key] = values[field.key] ?? "";
  }
  const tagChanges: Record<string, TagChange> = {};
  for (const field of tagFieldsFor(item.type)) {
    const before = storedTags(item, field);
    const after = tags[field.key] ?? [];
    if (before.join("\n") !== after.join("\n")) tagChanges[field.key] = { add: after, remove: before.filter((tag) => !after.includes(tag)) };
  }
  const lockChanges: Record<string, boolean> = {};
  for (const [name, locked] of Object.entries(locks)) if (locked !== (stored[name] ?? false)) lockChanges[name] = locked;
  for (const name of [...Object.keys(fields), ...Object.keys(tagChanges)]) if (!(name in lockChanges)) lockChanges[name] = true;
  if (!Object.keys(fields).length && !Object.keys(tagChanges).length && !Object.keys(lockChanges).length) return null;
  return { fields, tags: tagChanges, locks: lockChanges };
}

/** Adds a typed tag: blanks trimmed, nothing empty, nothing the list already holds. */
export const addTag = (list: string[], text: string) => {
  const tag = text.trim();
  return tag && !list.includes(tag) ? [...list, tag] : list;
};

/** The year field keeps digits only, at most four. */
export const yearInput = (text: string) => text.replace(/\D/g, "").slice(0, 4);

/** An image address the user may hand the server: http or https only. */
export function webImageAddress(text: string): string | null {
  try {
    const url = new URL(text.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.toString() : null;
  } catch {
    return null;
  }
}
