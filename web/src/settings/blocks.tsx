// The building blocks of the settings screen and the server screens.
import type { ReactNode } from "react";

export function SettingsSection({ title, description, actions, children }: { title: ReactNode; description?: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  return (
    <section className="settings-section">
      <div className="settings-section-head">
        <div>
          <h2>{title}</h2>
          {description && <p>{description}</p>}
        </div>
        {actions && <div className="settings-section-actions">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

export function PrefRow({ label, description, control, wide }: { label: ReactNode; description?: ReactNode; control?: ReactNode; wide?: boolean }) {
  return (
    <div className={wide ? "pref wide" : "pref"}>
      <div className="pref-text">
        <strong>{label}</strong>
        {description && <span>{description}</span>}
      </div>
      {control !== undefined && control !== null && <div className="pref-control">{control}</div>}
    </div>
  );
}

export function StatTile({ label, value, detail, tone }: { label: ReactNode; value: ReactNode; detail?: ReactNode; tone?: string }) {
  return (
    <div className={["stat-tile", tone].filter(Boolean).join(" ")}>
      <span className="stat-label">{label}</span>
      <strong className="stat-value">{value}</strong>
      <span className="stat-detail">{detail}</span>
    </div>
  );
}

export function AdminCard({ title, actions, className, children }: { title?: ReactNode; actions?: ReactNode; className?: string; children?: ReactNode }) {
  return (
    <section className={["admin-card", className].filter(Boolean).join(" ")}>
      {(title || actions) && (
        <div className="admin-card-head">
          {title && <h3>{title}</h3>}
          {actions && <div className="admin-card-actions">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}
