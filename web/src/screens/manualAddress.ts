/** Completes a typed server address: http by default, and Plex's port when none is given. */
export function completeAddress(typed: string): string {
  let address = typed.trim();
  if (!/^https?:\/\//.test(address)) address = `http://${address}`;
  const rest = address.replace(/^https?:\/\//, "");
  if (!/:\d/.test(rest)) address = `${address.replace(/\/$/, "")}:32400`;
  return address;
}
