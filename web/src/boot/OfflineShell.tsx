import { lazy, Suspense, useEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { useNavStore } from "../nav/navStore";
import { Button, PageLoader } from "../ui/controls";

const DownloadsScreen = lazy(() => import("../screens/DownloadsScreen"));

export function OfflineShell() {
  const error = useAccountStore((state) => state.error);
  const [retrying, setRetrying] = useState(false);
  useEffect(() => {
    useDownloadsStore.getState().init().catch(() => {});
    useNavStore.getState().reset({ name: "downloads" });
  }, []);
  const retry = async () => {
    setRetrying(true);
    await useAccountStore.getState().init();
    setRetrying(false);
  };
  return (
    <div className="app-shell offline">
      <div className="offline-banner" data-drag-region="" role="alert">
        <span>{error || "You’re offline."}</span>
        <Button variant="text" label="Try again" busy={retrying} onClick={retry} />
      </div>
      <div className="main-scroll offline-scroll">
        <Suspense fallback={<PageLoader />}>
          <DownloadsScreen offline />
        </Suspense>
      </div>
    </div>
  );
}
