/** Completes a typed server address: http by default, and Plex's port when none is given. */
export function completeAddress(typed: string): string {
  const trimmed = typed.trim();
  // The scheme is matched in any case and written in lower case.
  const scheme = /^https?:\/\//i.exec(trimmed)?.[0].toLowerCase() ?? "http://";
  const rest = trimmed.replace(/^https?:\/\//i, "");
  // The colons of a bracketed IPv6 literal are no port.
  if (/:\d/.test(rest.replace(/^\[[^\]]*\]/, ""))) return scheme + rest;
  return `${scheme}${rest.replace(/\/$/, "")}:32400`;
}
