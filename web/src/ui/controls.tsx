// The basic controls every screen composes.
import { useLayoutEffect, useRef, useState, type ButtonHTMLAttributes, type CSSProperties, type ReactNode } from "react";
import { errorMessage } from "../plex/request";
import { Icon } from "./Icon";
import { openMenu } from "./menus";

export function Spinner({ size = 22 }: { size?: number }) {
  return <span className="spinner" role="status" aria-label="Loading" style={{ width: size, height: size }} />;
}

type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: "primary" | "muted" | "ghost" | "outline" | "danger" | "text";
  size?: "sm" | "lg";
  icon?: string;
  iconRight?: string;
  busy?: boolean;
  label?: ReactNode;
};

export function Button({ variant = "muted", size, icon, iconRight, busy, label, className, disabled, children, ...rest }: ButtonProps) {
  const classes = ["btn", variant, size, className].filter(Boolean).join(" ");
  return (
    <button type="button" {...rest} className={classes} disabled={disabled || busy}>
      {busy ? <Spinner size={16} /> : icon && <Icon name={icon} size={size === "sm" ? 15 : 17} />}
      {label ?? children}
      {iconRight && <Icon name={iconRight} size={15} />}
    </button>
  );
}

type IconButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & { icon: string; label: string; size?: number; round?: boolean };

export function IconButton({ icon, label, size = 19, round, className, ...rest }: IconButtonProps) {
  return (
    <button type="button" aria-label={label} title={label} {...rest} className={[round ? "circle-btn" : "icon-btn", className].filter(Boolean).join(" ")}>
      <Icon name={icon} size={size} />
    </button>
  );
}

interface ArtworkProps {
  src?: string;
  alt?: string;
  className?: string;
  style?: CSSProperties;
  fit?: CSSProperties["objectFit"];
  eager?: boolean;
  onLoad?: () => void;
  fallback?: ReactNode;
}

export function Artwork({ src, alt = "", className, style, fit = "cover", eager, onLoad, fallback }: ArtworkProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const image = useRef<HTMLImageElement>(null);
  const classes = ["artwork", className].filter(Boolean).join(" ");
  // "ready" (which starts the fade-in) is put on the element by its load rather than by a render,
  // so the fade starts with the load and not after whatever the page renders next. React leaves
  // the class alone until the class list it renders changes; then it is put back here.
  useLayoutEffect(() => {
    const element = image.current;
    element?.classList.toggle("ready", element.complete && element.naturalWidth > 0);
  }, [src, classes]);
  if (!src || failed === src) {
    return <div className={`${classes} empty`} style={style}>{fallback}</div>;
  }
  return (
    <img
      ref={image}
      src={src}
      alt={alt}
      className={classes}
      style={{ objectFit: fit, ...style }}
      loading={eager ? "eager" : "lazy"}
      decoding="async"
      draggable={false}
      onLoad={(event) => {
        event.currentTarget.classList.add("ready");
        onLoad?.();
      }}
      onError={() => setFailed(src)}
    />
  );
}

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange: (value: boolean) => void; label?: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={checked ? "switch on" : "switch"}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" />
    </button>
  );
}

export interface SelectOption<T extends string | number> {
  value: T;
  label: string;
  hint?: string;
}

interface SelectProps<T extends string | number> {
  value: T;
  options: SelectOption<T>[];
  onChange: (value: T) => void;
  label?: string;
  prefix?: ReactNode;
  className?: string;
  minWidth?: number;
  disabled?: boolean;
  placeholder?: string;
}

export function Select<T extends string | number>({ value, options, onChange, label, prefix, className, minWidth = 0, disabled, placeholder }: SelectProps<T>) {
  const chosen = options.find((option) => option.value === value);
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      className={["select", className].filter(Boolean).join(" ")}
      onClick={(event) => {
        const button = event.currentTarget;
        openMenu(
          options.map((option) => ({
            label: option.label,
            hint: option.hint,
            checked: option.value === value,
            onSelect: () => onChange(option.value),
          })),
          button,
          { minWidth: Math.max(button.getBoundingClientRect().width, minWidth) },
        );
      }}
    >
      {prefix}
      <span className="select-value">{chosen?.label ?? placeholder ?? "Choose"}</span>
      <Icon name="chevronDown" size={15} />
    </button>
  );
}

export function Segmented<T extends string>({ value, options, onChange }: { value: T; options: { value: T; label: string }[]; onChange: (value: T) => void }) {
  return (
    <div className="seg" role="tablist">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          className={option.value === value ? "selected" : undefined}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function EmptyState({ icon = "info", title, text, action }: { icon?: string; title: ReactNode; text?: ReactNode; action?: ReactNode }) {
  return (
    <div className="empty-state">
      <Icon name={icon} size={26} />
      <h3>{title}</h3>
      {text && <p>{text}</p>}
      {action}
    </div>
  );
}

export function ErrorState({ error, onRetry }: { error: unknown; onRetry?: () => void }) {
  const message = error ? errorMessage(error) : "";
  return (
    <EmptyState
      icon="alert"
      title="Couldn’t load this"
      text={message || "Something went wrong."}
      action={onRetry && <Button icon="refresh" label="Try again" onClick={onRetry} />}
    />
  );
}

export function PageLoader() {
  return (
    <div className="page-loader">
      <Spinner size={28} />
    </div>
  );
}
