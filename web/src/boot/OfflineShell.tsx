import { lazy, Suspense, useEffect } from "react";
import { useAccountStore } from "../account/accountStore";
import { useNavStore } from "../nav/navStore";
import { PageLoader } from "../ui/controls";

const DownloadsScreen = lazy(() => import("../screens/DownloadsScreen"));

export function OfflineShell() {
  const error = useAccountStore((state) => state.error);
  useEffect(() => useNavStore.getState().reset({ name: "downloads" }), []);
  return (
    <div className="app-shell offline">
      <div className="offline-banner" data-drag-region="" role="alert">
        <span>{error || "You’re offline."}</span>
        <button type="button" className="text-link" onClick={() => useAccountStore.getState().init()}>
          Try again
        </button>
      </div>
      <div className="main-scroll offline-scroll">
        <Suspense fallback={<PageLoader />}>
          <DownloadsScreen />
        </Suspense>
      </div>
    </div>
  );
}
