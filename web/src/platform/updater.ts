// The shell's updater and process plugins (docs/updates.md, docs/bridge.md).
import { invokeCommand, listenEvent } from "./commands";

export interface UpdateOffer {
  id: number;
  version: string;
  notes: string;
}

export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The check found a newer version that this copy cannot install; the message says why. */
export class NotInstallable extends Error {
  constructor(
    readonly version: string,
    message: string,
  ) {
    super(message);
  }
}

// The updater's sentence for that refusal (docs/bridge.md).
const notInstallable = /^Lumaret (\S+) is available, but this copy cannot install it: /;

/** The newer version that the update manifest offers, or null. */
export async function checkUpdate(): Promise<UpdateOffer | null> {
  let answer: { id: number; version: string; body?: string | null } | null;
  try {
    answer = await invokeCommand("plugin:updater|check");
  } catch (error) {
    const refusal = typeof error === "string" ? notInstallable.exec(error) : null;
    throw refusal ? new NotInstallable(refusal[1], error as string) : error;
  }
  if (!answer) return null;
  return { id: answer.id, version: answer.version, notes: answer.body ?? "" };
}

/** Downloads, verifies and installs the offer, reporting the download as it goes. */
export async function downloadAndInstallUpdate(offer: UpdateOffer, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const stop = listenEvent<UpdateDownloadEvent>("updater-download", onEvent);
  try {
    await invokeCommand("plugin:updater|download_and_install", { id: offer.id });
  } finally {
    stop();
  }
}

/** Starts the program anew; answers only when that failed. */
export function restartApp(): Promise<unknown> {
  return invokeCommand("plugin:process|restart");
}
