import { useEffect, useState } from "react";
import { chooseFolder, getAppInfo, isDesktopShell, revealInFolder } from "../platform";
import { Button } from "../ui/controls";
import { toastError } from "../ui/toasts";
import { useDownloadsStore } from "./downloadsStore";
import "./downloads.css";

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
    <section className="settings-section offline-media">
      <h2>Offline media</h2>
      <p className="settings-description">Downloads keep the original file, so they play exactly as on your server.</p>
      <div className="settings-row">
        <div className="settings-row-text">
          <strong>Download folder</strong>
          <span className="selectable">{dir || defaultDir || "Not set"}</span>
        </div>
        <div className="settings-row-actions">
          <Button variant="ghost" size="sm" icon="folder" label="Change" disabled={!isDesktopShell} onClick={() => void change()} />
          {dir && <Button variant="ghost" size="sm" label="Open" onClick={() => void revealInFolder(dir).catch(toastError)} />}
        </div>
      </div>
      <div className="settings-row">
        <div className="settings-row-text">
          <strong>Resume interrupted downloads</strong>
          <span>Downloads in progress when Lumaret closed continue automatically when it reconnects.</span>
        </div>
        <span className="dim">Always</span>
      </div>
    </section>
  );
}
