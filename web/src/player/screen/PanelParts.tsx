// The pieces both player panels are made of.
import { useEffect, type ReactNode } from "react";
import { Icon } from "../../ui/Icon";

export function PanelFrame({ title, onClose, onBack, className, children }: { title: string; onClose: () => void; onBack?: () => void; className?: string; children: ReactNode }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      (onBack ?? onClose)();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onBack, onClose]);
  return (
    <div className={["player-panel", className].filter(Boolean).join(" ")} onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
      <div className="player-panel-title">
        {onBack && (
          <button type="button" className="panel-back" aria-label="Back" onClick={onBack}>
            <Icon name="back" size={15} />
          </button>
        )}
        <span>{title}</span>
      </div>
      {children}
    </div>
  );
}

export function PanelOption({ selected, label, detail, disabled, onChoose }: { selected: boolean; label: string; detail?: string; disabled?: boolean; onChoose: () => void }) {
  return (
    <button type="button" className={selected ? "panel-option selected" : "panel-option"} disabled={disabled} aria-pressed={selected} onClick={onChoose}>
      <span className="panel-check">{selected && <Icon name="check" size={16} />}</span>
      <span className="panel-label">
        {label}
        {detail && <small>{detail}</small>}
      </span>
    </button>
  );
}

/** Steps in tenths of a second, rounding halves upwards so repeated steps never drift. */
export const stepDelay = (value: number, step: number) => Math.round((value + step) * 10) / 10;

export const formatDelay = (value: number) => `${value > 0 ? "+" : ""}${value.toFixed(1)}s`;

export function DelayStepper({ label, value, onChange }: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <div className="panel-delay">
      <span>{label}</span>
      <button type="button" aria-label={`${label} earlier`} onClick={() => onChange(stepDelay(value, -0.1))}>
        −
      </button>
      <span className="panel-delay-value">{formatDelay(value)}</span>
      <button type="button" aria-label={`${label} later`} onClick={() => onChange(stepDelay(value, 0.1))}>
        +
      </button>
    </div>
  );
}
