/** Hides the token of every address in a text that is shown or logged. */
export const redactToken = (text: string) => text.replace(/(X-Plex-Token=)[^&\s"')]+/gi, "$1…");
