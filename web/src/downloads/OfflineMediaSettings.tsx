import { useEffect, useState } from "react";
import { chooseFolder, getAppInfo, isDesktopShell, revealInFolder } from "../platform";
import { PrefRow, SettingsSection } from "../settings/blocks";
import { Button } from "../ui/controls";
import { toastError } from "../ui/toasts";
import { useDownloadsStore } from "./downloadsStore";

/** The "Offline media" section of the application settings' Downloads tab. */
export function OfflineMediaSettings() {
  const dir = useDownloadsStore((state) => state.dir);
  const [defaultDir, setDefaultDir] = useState("");
  useEffect(() => {
    getAppInfo().then((info) => setDefaultDir(info.defaultDownloadDir), () => {});
  }, []);

  const change = async () => {
    try {
      const chosen = await chooseFolder(dir);
      if (!chosen) return;
      await useDownloadsStore.getState().setDir(chosen);
    } catch (error) {
      // The folder stays as it was; the native sentence says why.
      toastError(error);
    }
  };

  return (
    <SettingsSection title="Offline media" description="Downloads keep the original file, so they play exactly as on your server.">
      <PrefRow
        label="Download folder"
        description={<span className="selectable">{dir || defaultDir || "Not set"}</span>}
        control={
          <>
            <Button variant="ghost" size="sm" icon="folder" label="Change" disabled={!isDesktopShell} onClick={() => void change()} />
            {dir && <Button variant="ghost" size="sm" label="Open" onClick={() => void revealInFolder(dir).catch(toastError)} />}
          </>
        }
      />
      <PrefRow
        label="Resume interrupted downloads"
        description="Downloads in progress when Lumaret closed continue automatically when it reconnects."
        control={<span className="muted">Always</span>}
      />
    </SettingsSection>
  );
}
