// Remote access: the reachability status, publishing, the manual port and upload limits.
import { useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { AdminCard, PrefRow, SettingsSection } from "../settings/blocks";
import { Button, PageLoader, Switch } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { invalidateKey, serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { fetchRemoteAccess, refreshRemoteAccess, saveServerPrefs, type PrefValue } from "./api/prefs";
import { PrefControl } from "./PrefControl";
import { prefsQuery } from "./PrefsPanel";
import { useBusy } from "./useBusy";

const shown = (address: string, port: number) => `${address || "—"}:${port || "—"}`;

export function RemoteAccessTab() {
  const server = useAccountStore((state) => state.server);
  const status = serverQuery(["remoteAccess"], fetchRemoteAccess, { staleTime: 0, refetchInterval: 10000 });
  const prefs = prefsQuery();
  const { busy, run, any } = useBusy();
  const [port, setPort] = useState("");
  const [totalRate, setTotalRate] = useState<string | null>(null);
  if (!status.data || !prefs.data) return <PageLoader />;

  const pref = (id: string) => prefs.data.find((p) => p.id === id);
  const published = pref("PublishServerOnPlexOnlineKey")?.value === true;
  const manualValue = pref("ManualPortMappingMode")?.value;
  const manual = manualValue === true || manualValue === 1;
  const mapped = status.data.mappingState === "mapped";
  const perStream = pref("WanPerStreamMaxUploadRate");
  const total = pref("WanTotalMaxUploadRate");
  const s = status.data;

  const act = (key: string, call: () => Promise<void>, success?: string) =>
    run(key, async () => {
      try {
        await call();
        if (success) toast(success, "success");
        void invalidateKey("serverPrefs");
        void invalidateKey("remoteAccess");
      } catch (error) {
        toastError(error);
      }
    });
  const save = (key: string, id: string, value: PrefValue, success?: string) => act(key, () => saveServerPrefs(server!, new Map([[id, value]])), success);

  const heading = !published
    ? "Remote access is off"
    : mapped
      ? "Fully accessible outside your network"
      : s.reachabilityPending
        ? "Checking reachability…"
        : "Not reachable outside your network";
  const line =
    (published
      ? `Public ${shown(s.publicAddress, s.publicPort)} → private ${shown(s.privateAddress, s.privatePort)}`
      : "Turn on remote access to stream away from home without Plex Relay limits.") + (s.mappingError ? ` · ${s.mappingError}` : "");
  const totalText = totalRate ?? (total?.value === undefined || total?.value === null ? "" : String(total.value));

  return (
    <div className="admin-screen remote-tab">
      <AdminCard className={published && mapped ? "remote-status good" : "remote-status"}>
        <span className="icon-tile">
          <Icon name={published && mapped ? "globe" : "alert"} size={22} />
        </span>
        <div className="admin-row-body">
          <h3>{heading}</h3>
          <span className="muted">{line}</span>
        </div>
        <Button size="sm" icon="refresh" label="Retry" disabled={!published} busy={any} onClick={() => void act("retry", () => refreshRemoteAccess(server!), "Retrying remote access")} />
      </AdminCard>
      <SettingsSection title="Remote access">
        <PrefRow
          label="Enable remote access"
          description="Publish this server through your Plex account so your devices reach it from anywhere."
          control={
            <Switch
              label="Enable remote access"
              checked={published}
              disabled={any}
              onChange={(on) => void save("publish", "PublishServerOnPlexOnlineKey", on, on ? "Remote access enabled" : "Remote access disabled")}
            />
          }
        />
        <PrefRow
          label="Manually specify public port"
          description="Use when your router doesn’t support UPnP/NAT-PMP; forward this port to the server."
          control={<Switch label="Manually specify public port" checked={manual} disabled={any || !published} onChange={(on) => void save("manual", "ManualPortMappingMode", on)} />}
        />
        {manual && (
          <PrefRow
            label="Public port"
            control={
              <>
                <input
                  aria-label="Public port"
                  type="number"
                  min={1}
                  max={65535}
                  value={port || String(pref("ManualPortMappingPort")?.value ?? "")}
                  onChange={(event) => setPort(event.currentTarget.value)}
                />
                <Button size="sm" label="Apply" disabled={port === ""} busy={busy.has("port")} onClick={() => void save("port", "ManualPortMappingPort", Number(port), "Port saved")} />
              </>
            }
          />
        )}
        {perStream && (
          <PrefRow
            label={perStream.label}
            description={perStream.summary}
            control={<PrefControl pref={perStream} value={perStream.value} onChange={(value) => void save("perStream", perStream.id, value, "Saved")} />}
          />
        )}
        {total && (
          <PrefRow
            label={total.label}
            description={total.summary}
            control={
              <input
                aria-label={total.label}
                type="number"
                min={0}
                value={totalText}
                onChange={(event) => setTotalRate(event.currentTarget.value)}
                onBlur={() => void save("totalRate", total.id, totalText === "" ? 0 : Number(totalText), "Saved")}
              />
            }
          />
        )}
      </SettingsSection>
    </div>
  );
}
