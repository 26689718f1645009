import { fullscreenShortcutLabel, isMacPlatform, shortcutLabel } from "../../platform";
import { PrefRow, SettingsSection } from "../blocks";

const browsing = (): [string, string][] => [
  [shortcutLabel("K"), "Search"],
  [isMacPlatform ? "⌘[ / Mouse back" : "Alt + ← / Mouse back", "Go back"],
  [isMacPlatform ? "⌘] / Mouse forward" : "Alt + → / Mouse forward", "Go forward"],
  ["Esc", "Go back or close a dialog"],
  [fullscreenShortcutLabel, "Full screen"],
  [shortcutLabel(","), "Settings"],
  ["Right-click a title", "Title actions"],
];

const player: [string, string][] = [
  ["Space or K", "Play / pause"],
  ["← / →", "Seek back / forward"],
  ["Shift + ← / →", "Seek one minute"],
  ["J / L", "Seek 10 seconds"],
  ["↑ / ↓ or scroll", "Volume"],
  ["M", "Mute"],
  ["F or double-click", "Full screen"],
  ["C", "Next subtitle track"],
  ["U", "Cycle upscaling"],
  ["B", "Compare with enhancement off"],
  ["Shift + P / N", "Previous / next episode"],
  ["0–9", "Jump to 0–90%"],
  ["Esc or Backspace", "Exit full screen, then keep playing in the corner"],
];

function Rows({ rows }: { rows: [string, string][] }) {
  return rows.map(([keys, action]) => <PrefRow key={action + keys} label={action} control={<kbd className="kbd">{keys}</kbd>} />);
}

export function ShortcutsTab() {
  return (
    <div className="shortcut-columns">
      <SettingsSection title="Browsing">
        <Rows rows={browsing()} />
      </SettingsSection>
      <SettingsSection title="Player">
        <Rows rows={player} />
      </SettingsSection>
    </div>
  );
}
