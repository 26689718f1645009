import { Icon } from "../../ui/Icon";

export function LockToggle({ locked, onClick }: { locked: boolean; onClick: () => void }) {
  const tip = locked ? "Locked: refreshes keep this value" : "Unlocked: refreshes may replace this value";
  return (
    <button type="button" className={locked ? "lock-toggle on" : "lock-toggle"} title={tip} aria-label={tip} aria-pressed={locked} onClick={onClick}>
      <Icon name={locked ? "lock" : "unlock"} size={12} />
    </button>
  );
}
