import { useEffect } from "react";
import { useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { Button } from "../ui/controls";

/**
 * The way from a screen without a server (sign-in, the chooser) to the downloaded titles on the
 * offline screen. It follows the downloads on disk, not how the screen was reached, so every
 * start and every "Try again" that ends there keeps the films on disk one step away.
 */
export function DownloadsButton() {
  const offered = useDownloadsStore((state) => state.items.some((record) => record.status === "completed"));
  useEffect(() => {
    // The records are not loaded yet at a start that ends here; a failure leaves the button out.
    useDownloadsStore.getState().init().catch(() => {});
  }, []);
  if (!offered) return null;
  return <Button icon="download" label="Downloaded titles" onClick={() => useAccountStore.getState().showDownloads()} />;
}
