import type { AccountStatus } from "../account/accountStore";

export type Screen = "none" | "sign-in" | "chooser" | "offline" | "shell";

/** Which screen the account state shows. */
export function screenFor(status: AccountStatus, hasServer: boolean, connectingFrom: "sign-in" | "chooser" | null): Screen {
  if (status === "loading") return "none";
  // A connection started on the sign-in screen or the chooser keeps that screen up until it settles.
  if (status === "signed-out" || (status === "connecting" && connectingFrom === "sign-in")) return "sign-in";
  if (status === "choose-server" || (status === "connecting" && (!hasServer || connectingFrom === "chooser"))) return "chooser";
  if (status === "offline") return "offline";
  return "shell";
}
