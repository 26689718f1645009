// The control of one server preference, chosen by its type, choices and id.
import { asFlag } from "../plex/values";
import { Select, Switch } from "../ui/controls";
import type { PrefValue, ServerPref } from "./api/prefs";

/** An hour as the user's locale writes it ("3 AM"), on a fixed day so no clock change shifts it. */
export function hourLabel(hour: number): string {
  return new Date(Date.UTC(2000, 0, 1, hour)).toLocaleTimeString(undefined, { hour: "numeric", timeZone: "UTC" });
}

const hours = Array.from({ length: 24 }, (_, hour) => ({ value: hour, label: hourLabel(hour) }));

export const isSecret = (pref: ServerPref) => pref.id.toLowerCase().includes("password");

export function PrefControl({ pref, value, onChange }: { pref: ServerPref; value: unknown; onChange: (value: PrefValue) => void }) {
  if (pref.type === "bool") return <Switch label={pref.label} checked={asFlag(value)} onChange={onChange} />;
  if (pref.options) {
    return (
      <Select
        label={pref.label}
        value={value === undefined || value === null ? "" : String(value)}
        options={pref.options}
        minWidth={200}
        onChange={(choice) => onChange(pref.type === "int" ? Number(choice) : choice)}
      />
    );
  }
  if (pref.id.includes("StartHour") || pref.id.includes("EndHour")) {
    return <Select label={pref.label} value={Number(value)} options={hours} onChange={onChange} />;
  }
  const numeric = pref.type === "int" || pref.type === "double";
  const placeholder = pref.default === undefined || pref.default === null ? "" : String(pref.default);
  return (
    <input
      aria-label={pref.label}
      type={numeric ? "number" : isSecret(pref) ? "password" : "text"}
      value={value === undefined || value === null ? "" : String(value)}
      placeholder={isSecret(pref) ? "" : placeholder}
      autoComplete={isSecret(pref) ? "new-password" : undefined}
      onChange={(event) => {
        const text = event.currentTarget.value;
        onChange(numeric ? (text === "" ? "" : Number(text)) : text);
      }}
    />
  );
}
