// The server's own software update: install a downloaded one, or ask the server to check.
import { useEffect, useRef } from "react";
import { useAccountStore } from "../account/accountStore";
import { formatRelative } from "../format/formatters";
import { PrefRow, SettingsSection } from "../settings/blocks";
import { Button } from "../ui/controls";
import { confirm } from "../ui/dialogs";
import { serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { applyServerUpdate, checkServerUpdate, fetchServerUpdate } from "./api/prefs";
import { useBusy } from "./useBusy";

export function ServerUpdates() {
  const server = useAccountStore((state) => state.server);
  const status = serverQuery(["serverUpdate"], fetchServerUpdate, { staleTime: 0 });
  const { busy, run } = useBusy();
  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(later.current), []);
  const update = status.data;
  const installable = Boolean(update?.version && update.canInstall);

  const act = (call: () => Promise<void>, success: string) =>
    run("update", async () => {
      try {
        await call();
        toast(success, "success");
        clearTimeout(later.current);
        later.current = setTimeout(() => void status.refetch(), 3000);
      } catch (error) {
        toastError(error);
      }
    });
  const install = async () => {
    const yes = await confirm(
      `Install Plex Media Server ${update?.version}?`,
      "The server restarts to install it; everyone watching is interrupted.",
      "Install now",
    );
    if (yes) await act(() => applyServerUpdate(server!), "Installing the update; the server will restart");
  };

  const label = !update?.version ? "No update pending" : `Version ${update.version} is ${update.state === "downloaded" ? "ready to install" : "available"}`;
  return (
    <SettingsSection title="Plex Media Server updates">
      <PrefRow
        label={label}
        description={update?.checkedAt ? `Checked ${formatRelative(update.checkedAt)}` : "Plex checks for updates automatically."}
        control={
          installable ? (
            <Button size="sm" variant="primary" label="Install now" busy={busy.has("update")} onClick={() => void install()} />
          ) : (
            <Button size="sm" icon="refresh" label="Check now" busy={busy.has("update")} onClick={() => void act(() => checkServerUpdate(server!), "Checking for server updates")} />
          )
        }
      />
      {update?.added && <pre className="release-notes">{update.added}</pre>}
    </SettingsSection>
  );
}
