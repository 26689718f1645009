import { useEffect, useState } from "react";
import { getAppInfo, isDesktopShell, revealInFolder, type AppInfo } from "../../platform";
import { clientIdentifier } from "../../plex/clientInfo";
import { useSettingsStore } from "../../stores/settingsStore";
import { Button } from "../../ui/controls";
import { confirm } from "../../ui/dialogs";
import { LogoMark } from "../../ui/LogoMark";
import { toastError } from "../../ui/toasts";
import { PrefRow, SettingsSection } from "../blocks";
import { checkForUpdates, installUpdate, useUpdaterStore } from "../updaterStore";

const platformNames: Record<string, string> = { windows: "Windows", macos: "macOS", linux: "Linux" };

function UpdateRow() {
  const { checking, installing, progress, checkedAt, error, available, notInstallable, installed } = useUpdaterStore();
  const label = available
    ? `Lumaret ${available.version} is available`
    : checking
      ? "Checking…"
      : installed
        ? `Lumaret ${installed} is installed`
        : notInstallable
          ? `Lumaret ${notInstallable} is available`
          : "You’re up to date";
  const description = error
    ? error
    : available?.notes
      ? available.notes
      : installed
        ? "Restart Lumaret to use it."
        : checkedAt
        ? `Last checked ${new Date(checkedAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}`
        : "";
  const control = available ? (
    <Button
      variant="primary"
      size="sm"
      icon="download"
      busy={installing}
      label={installing ? `Installing ${Math.round(progress * 100)}%` : "Install and restart"}
      onClick={() => void installUpdate()}
    />
  ) : (
    <Button variant="ghost" size="sm" icon="refresh" label="Check now" busy={checking} disabled={!isDesktopShell} onClick={() => void checkForUpdates(true)} />
  );
  return <PrefRow label={label} description={<span className={error ? "pref-error" : "selectable"}>{description}</span>} control={control} />;
}

export function AboutTab({ info }: { info: AppInfo | null }) {
  const reset = async () => {
    if (await confirm("Reset preferences?", "Playback, subtitle and interface settings return to their defaults.", "Reset")) {
      useSettingsStore.getState().reset();
    }
  };
  return (
    <>
      <div className="about-app">
        <LogoMark size={56} />
        <div>
          <h2>Lumaret</h2>
          <p className="muted">
            Version {info?.version ?? "—"} · {info ? (platformNames[info.platform] ?? info.platform) : "—"}
          </p>
        </div>
      </div>
      <SettingsSection title="Updates" description="Lumaret checks for new versions when it starts and installs them with your permission.">
        <UpdateRow />
      </SettingsSection>
      <SettingsSection title="Information">
        <PrefRow label="Plex client identifier" description={<span className="selectable">{clientIdentifier()}</span>} />
        {info?.dataDir && (
          <PrefRow
            label="App data"
            description={<span className="selectable">{info.dataDir}</span>}
            control={<Button variant="ghost" size="sm" label="Open" onClick={() => void revealInFolder(info.dataDir).catch(toastError)} />}
          />
        )}
        <PrefRow
          label="Reset preferences"
          description="Restores Lumaret’s settings. Your sign-in and downloads are kept."
          control={<Button variant="ghost" size="sm" label="Reset" onClick={() => void reset()} />}
        />
      </SettingsSection>
      <p className="legal">Lumaret is an independent project and is not affiliated with Plex. Video playback uses mpv (libmpv), licensed under the LGPL.</p>
    </>
  );
}

/** The application facts, asked when an app tab appears. */
export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    getAppInfo().then((value) => live && setInfo(value), () => {});
    return () => {
      live = false;
    };
  }, []);
  return info;
}
