// Signed media addresses carry the server token; no log or console line may show it.
export function redactToken(text: string): string {
  return text.replace(/(X-Plex-Token[=:]\s*)[^&\s"',;]+/gi, "$1REDACTED");
}
