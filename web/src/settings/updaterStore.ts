// The update flow: checks through the shell's updater, the download and install, the restart.
import { create } from "zustand";
import { isDesktopShell } from "../platform";
import { checkUpdate, downloadAndInstallUpdate, NotInstallable, restartApp, type UpdateOffer } from "../platform/updater";
import { toast } from "../ui/toasts";

export interface UpdaterState {
  checking: boolean;
  installing: boolean;
  progress: number;
  checkedAt: number;
  error: string;
  available: { version: string; notes: string } | null;
  /** A newer version that the last check found but this copy cannot install. */
  notInstallable: string | null;
  /** The version installed in place of this one, which runs once Lumaret restarts. */
  installed: string | null;
}

export const useUpdaterStore = create<UpdaterState>()(() => ({
  checking: false,
  installing: false,
  progress: 0,
  checkedAt: 0,
  error: "",
  available: null,
  notInstallable: null,
  installed: null,
}));

export const checkTimeout = 15000;

// The offer that installUpdate installs: the native side's answer to its last check.
let kept: UpdateOffer | null = null;

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

const noAnswerMessage = "The update server did not answer in time.";
const noAnswerError = `Couldn’t check for updates: ${noAnswerMessage}`;

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(noAnswerMessage)), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/**
 * Asks the updater for its offer. The native side keeps only the offer of the check it answered
 * last, so every answer becomes the kept one as it arrives, also an answer that comes after the
 * page stopped waiting for it: the page then offers what the native side can install.
 */
function askForOffer(): Promise<UpdateOffer | null> {
  const asked = checkUpdate();
  asked.then(
    (offer) => {
      kept = offer;
      const late = useUpdaterStore.getState().error === noAnswerError;
      useUpdaterStore.setState({
        available: offer ? { version: offer.version, notes: offer.notes } : null,
        notInstallable: null,
        checkedAt: Date.now(),
        ...(late ? { error: "" } : {}),
      });
    },
    (error) => {
      // An answer too: the updater holds no offer after it.
      if (!(error instanceof NotInstallable)) return;
      kept = null;
      useUpdaterStore.setState({ available: null, notInstallable: error.version, checkedAt: Date.now() });
    },
  );
  return withTimeout(asked, checkTimeout);
}

export async function checkForUpdates(manual = false): Promise<void> {
  const store = useUpdaterStore;
  if (!isDesktopShell || store.getState().checking) return;
  store.setState({ checking: true, error: "" });
  try {
    const offer = await askForOffer();
    if (offer && !manual) toast(`Lumaret ${offer.version} is available`, "info", { label: "Install", run: () => void installUpdate() });
  } catch (error) {
    // A silent check keeps a failed check to itself, but not why a newer version is not offered.
    if (manual || error instanceof NotInstallable) store.setState({ error: `Couldn’t check for updates: ${messageOf(error)}` });
  } finally {
    store.setState({ checking: false });
  }
}

/**
 * After a failed install the page asks the updater again, so the row shows what it offers now:
 * the same install again, or "Check now" when the check fails (among others, when this copy can
 * no longer install it).
 */
async function renewOffer(): Promise<void> {
  const store = useUpdaterStore;
  if (store.getState().checking) return;
  store.setState({ checking: true });
  try {
    await askForOffer();
  } catch {
    kept = null;
    store.setState({ available: null });
  } finally {
    store.setState({ checking: false });
  }
}

export async function installUpdate(): Promise<void> {
  const offer = kept;
  const store = useUpdaterStore;
  if (!offer || store.getState().installing) return;
  store.setState({ installing: true, progress: 0, error: "" });
  let total = 0;
  let received = 0;
  try {
    await downloadAndInstallUpdate(offer, (event) => {
      if (event.event === "Started") {
        total = event.data.contentLength || 0;
      } else if (event.event === "Progress") {
        received += event.data.chunkLength;
        if (total > 0) store.setState({ progress: Math.min(1, received / total) });
      }
    });
  } catch (error) {
    store.setState({ installing: false, error: `The update couldn’t be installed: ${messageOf(error)}` });
    await renewOffer();
    return;
  }
  // Installed: a restart that fails leaves the new version in place, waiting for the next start.
  kept = null;
  try {
    await restartApp();
    throw new Error("Lumaret did not restart.");
  } catch (error) {
    store.setState({
      installing: false,
      available: null,
      installed: offer.version,
      error: `Lumaret ${offer.version} is installed; restart Lumaret to use it. ${messageOf(error)}`,
    });
  }
}
