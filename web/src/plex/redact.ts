// Signed addresses carry the server token; no text that is shown or logged may hold it.
export function redactToken(text: string): string {
  return text.replace(/(X-Plex-Token[=:]\s*)[^&\s"',;)]+/gi, "$1…");
}
