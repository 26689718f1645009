// Names for the files and folders of a download.

/** Characters that no file name may hold become "_"; a name made only of dots cannot escape its folder. */
export function cleanFileName(name: string): string {
  const cleaned = name.replace(/[<>:"/\\|?*\u0000-\u001F]/g, "_").trim();
  if (cleaned === "") return "Untitled";
  return /^\.+$/.test(cleaned) ? cleaned.replace(/\./g, "_") : cleaned;
}

/** The metadata stored with a download: without the bulky lists, and with only the chosen version. */
export function trimRawMetadata(raw: Record<string, unknown> | null | undefined, versionIndex: number) {
  const { Extras: _extras, Related: _related, OnDeck: _onDeck, ...rest } = raw ?? {};
  const media = rest.Media;
  if (Array.isArray(media) && versionIndex >= 0 && versionIndex < media.length) rest.Media = [media[versionIndex]];
  return rest;
}
