// Mute button and a slider that opens on hover. Volumes above 100 (keys, wheel) show full.
import { Icon } from "../../ui/Icon";
import { usePlayerStore } from "../playerStore";

export function VolumeControl() {
  const volume = usePlayerStore((s) => s.volume);
  const muted = usePlayerStore((s) => s.muted);
  const icon = muted || volume === 0 ? "mute" : volume < 50 ? "volumeLow" : "volume";
  const shown = muted ? 0 : Math.min(100, volume);
  return (
    <div className="volume">
      <button type="button" className="player-icon" aria-label={muted ? "Unmute" : "Mute"} title={muted ? "Unmute" : "Mute"} onClick={() => usePlayerStore.getState().toggleMute()}>
        <Icon name={icon} size={22} />
      </button>
      <input
        type="range"
        min={0}
        max={100}
        value={shown}
        aria-label="Volume"
        style={{ "--fill": `${shown}%` } as React.CSSProperties}
        onChange={(event) => usePlayerStore.getState().setVolume(Number(event.target.value))}
      />
    </div>
  );
}
