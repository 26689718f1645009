import { lazy, Suspense, useEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { useNavStore } from "../nav/navStore";
import { Button, PageLoader } from "../ui/controls";
import { AccountButton } from "./AccountButton";
import { WindowControls } from "./WindowControls";

const DownloadsScreen = lazy(() => import("../screens/DownloadsScreen"));

/** What the offline screen says when the user opened it for the downloads, with nothing tried. */
export const notSignedInMessage = "You’re not signed in. Downloaded titles play from this computer.";
export const noServerChosenMessage = "No server is chosen. Downloaded titles play from this computer.";

export function OfflineShell() {
  const error = useAccountStore((state) => state.error);
  const from = useAccountStore((state) => state.offlineFrom);
  const [retrying, setRetrying] = useState(false);
  // Downloads while offline; back at home (or the start page the shell applies) once a server answers again.
  useEffect(() => {
    useDownloadsStore.getState().init().catch(() => {});
    useNavStore.getState().reset({ name: "downloads" });
    return () => useNavStore.getState().reset({ name: "home" });
  }, []);
  const retry = async () => {
    setRetrying(true);
    await useAccountStore.getState().init();
    setRetrying(false);
  };
  return (
    <div className="app-shell offline">
      <div className="offline-banner" data-drag-region="">
        {/* Opened from the sign-in card or the chooser, nothing was tried: the way back is that screen. */}
        {from ? (
          <>
            <span role="alert">{error || (from === "sign-in" ? notSignedInMessage : noServerChosenMessage)}</span>
            <Button
              variant="text"
              label={from === "sign-in" ? "Sign in" : "Choose a server"}
              onClick={() => useAccountStore.getState().leaveDownloads()}
            />
          </>
        ) : (
          <>
            <span role="alert">{error || "You’re offline."}</span>
            <Button variant="text" label="Try again" busy={retrying} onClick={retry} />
          </>
        )}
        {/* Offline too, the user can switch server, sign out and move or close the window. */}
        <div className="offline-end">
          <AccountButton />
          <WindowControls />
        </div>
      </div>
      <div className="main-scroll offline-scroll">
        <Suspense fallback={<PageLoader />}>
          <DownloadsScreen offline />
        </Suspense>
      </div>
    </div>
  );
}
