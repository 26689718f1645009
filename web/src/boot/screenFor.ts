import type { AccountStatus } from "../account/accountStore";

export type Screen = "none" | "sign-in" | "chooser" | "offline" | "shell";

/** Which screen the account state shows. */
export function screenFor(status: AccountStatus, hasServer: boolean, signInConnecting: boolean): Screen {
  if (status === "loading") return "none";
  // A manual connection started on the sign-in screen keeps that screen up until it settles.
  if (status === "signed-out" || (status === "connecting" && signInConnecting)) return "sign-in";
  if (status === "choose-server" || (status === "connecting" && !hasServer)) return "chooser";
  if (status === "offline") return "offline";
  return "shell";
}
