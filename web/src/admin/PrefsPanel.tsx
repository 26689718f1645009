// One group of server preferences with its unsaved changes and the save bar.
import { useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { PrefRow, SettingsSection } from "../settings/blocks";
import { Button, ErrorState, PageLoader } from "../ui/controls";
import { serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { fetchServerPrefs, saveServerPrefs, type PrefValue, type ServerPref } from "./api/prefs";
import { isSecret, PrefControl } from "./PrefControl";
import { prefTabs } from "./prefTabs";

export function prefsQuery() {
  return serverQuery(["serverPrefs"], fetchServerPrefs, { staleTime: 0 });
}

/** A secret's stored value is never shown; its field starts empty and is sent only when typed. */
const shownValue = (pref: ServerPref) => (isSecret(pref) ? "" : pref.value);

export function PrefsPanel({ tab }: { tab: string }) {
  const server = useAccountStore((state) => state.server);
  const query = prefsQuery();
  const [changes, setChanges] = useState(() => new Map<string, PrefValue>());
  const [saving, setSaving] = useState(false);
  const definition = prefTabs.find((t) => t.id === tab);
  if (!definition) return null;
  if (query.isLoading) return <PageLoader />;
  if (query.isError && !query.data) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;

  const shown = (query.data ?? []).filter((pref) => definition.groups.includes(pref.group) && !pref.hidden && !definition.leaveOut(pref.id));
  const change = (pref: ServerPref, value: PrefValue) => {
    const next = new Map(changes);
    if (value === shownValue(pref)) next.delete(pref.id);
    else next.set(pref.id, value);
    setChanges(next);
  };
  const save = async () => {
    setSaving(true);
    try {
      await saveServerPrefs(server!, changes);
      toast("Server settings saved", "success");
      setChanges(new Map());
      void query.refetch();
    } catch (error) {
      toastError(error);
    } finally {
      setSaving(false);
    }
  };
  const count = changes.size;

  return (
    <SettingsSection title={definition.title} description={definition.description}>
      {shown.length === 0 && <p className="muted">No settings in this group.</p>}
      {shown.map((pref) => (
        <PrefRow
          key={pref.id}
          label={pref.label}
          description={pref.summary}
          control={<PrefControl pref={pref} value={changes.has(pref.id) ? changes.get(pref.id) : shownValue(pref)} onChange={(value) => change(pref, value)} />}
        />
      ))}
      <div className={count ? "save-bar" : "save-bar hidden"} aria-hidden={count === 0}>
        <span className="count">{`${count} unsaved change${count === 1 ? "" : "s"}`}</span>
        <Button size="sm" label="Discard" disabled={!count} onClick={() => setChanges(new Map())} />
        <Button size="sm" variant="primary" icon="check" label="Save changes" busy={saving} disabled={!count} onClick={() => void save()} />
      </div>
    </SettingsSection>
  );
}
