import { WindowControls } from "../boot/WindowControls";
import { isDesktopShell } from "../platform/bridge";

/** A strip along the top by which the frameless window can be moved. */
export function WindowDragStrip() {
  if (!isDesktopShell) return null;
  return (
    <div className="window-drag-strip" data-drag-region="">
      <WindowControls />
    </div>
  );
}
