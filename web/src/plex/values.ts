// Lenient readers of Plex answers: a missing or odd field never fails a screen.
export function asList<T = unknown>(value: unknown): T[] {
  if (Array.isArray(value)) return value as T[];
  if (value === undefined || value === null || value === false || value === 0 || value === "") return [];
  return [value as T];
}

export function asText(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

export function asNumber(value: unknown): number {
  if (value === undefined || value === null || value === "") return 0;
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export function asFlag(value: unknown): boolean {
  return value === true || value === 1 || value === "1" || value === "true";
}

export type PlexObject = Record<string, unknown>;

export function asObject(value: unknown): PlexObject {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as PlexObject) : {};
}
