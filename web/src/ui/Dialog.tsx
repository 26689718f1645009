import { useEffect, useState, type ReactNode } from "react";
import { Button, IconButton } from "./controls";
import { useConfirmStore } from "./dialogs";

interface DialogProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  width?: number;
  className?: string;
  bare?: boolean;
}

export function Dialog({ title, subtitle, onClose, children, footer, width = 640, className, bare }: DialogProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div
      className="dialog-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className={["dialog", bare && "bare", className].filter(Boolean).join(" ")}
        role="dialog"
        aria-modal="true"
        style={{ width: `min(${width}px, calc(100vw - 32px))` }}
      >
        {!bare && (
          <header className="dialog-head">
            <div>
              <h2>{title}</h2>
              {subtitle && <p className="dialog-subtitle">{subtitle}</p>}
            </div>
            <IconButton icon="x" label="Close" size={18} onClick={onClose} />
          </header>
        )}
        <div className="dialog-body">{children}</div>
        {footer && <footer className="dialog-foot">{footer}</footer>}
      </div>
    </div>
  );
}

/** Draws the pending confirmation or prompt. */
export function ConfirmHost() {
  const request = useConfirmStore((state) => state.request);
  const answer = useConfirmStore((state) => state.answer);
  const [text, setText] = useState("");
  useEffect(() => setText(request?.input?.value ?? ""), [request]);
  if (!request) return null;
  const cancel = () => answer(request.input ? null : false);
  const accept = () => answer(request.input ? text : true);
  return (
    <Dialog
      title={request.title}
      onClose={cancel}
      width={460}
      footer={
        <div className="actions end">
          <Button variant="ghost" label="Cancel" onClick={cancel} />
          <Button variant={request.danger ? "danger" : "primary"} label={request.confirm} autoFocus={!request.input} onClick={accept} />
        </div>
      }
    >
      <p className="confirm-message">{request.message}</p>
      {request.input && (
        <label className="field">
          <span className="field-label">{request.input.label}</span>
          <input
            autoFocus
            type={request.input.type ?? "text"}
            placeholder={request.input.placeholder}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") accept();
            }}
          />
        </label>
      )}
    </Dialog>
  );
}
