import { useEffect, useState } from "react";
import { isDesktopShell } from "../platform/bridge";
import { isMacPlatform } from "../platform/host";
import { appWindow } from "../platform/window";
import { IconButton } from "../ui/controls";

/** Minimize, maximize or restore, and close: inside the desktop program, not on macOS. */
export function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => {
    if (!isDesktopShell || isMacPlatform) return;
    let gone = false;
    const read = () => {
      appWindow.isMaximized().then((value) => !gone && setMaximized(value), () => {});
      appWindow.isFullscreen().then((value) => !gone && setFullscreen(value), () => {});
    };
    read();
    const stop = appWindow.onResized(read);
    return () => {
      gone = true;
      stop();
    };
  }, []);
  if (!isDesktopShell || isMacPlatform) return null;
  return (
    <div className="window-controls">
      <IconButton icon="minimize" label="Minimize" onClick={() => appWindow.minimize()} />
      {fullscreen ? (
        <IconButton icon="collapse" label="Exit full screen" title="Exit full screen (Esc)" onClick={() => appWindow.setFullscreen(false)} />
      ) : (
        <IconButton icon={maximized ? "restore" : "maximize"} label={maximized ? "Restore" : "Maximize"} onClick={() => appWindow.toggleMaximize()} />
      )}
      <IconButton icon="x" label="Close" className="close" onClick={() => appWindow.close()} />
    </div>
  );
}
