// Log and database downloads to this computer, and database maintenance.
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { invokeCommand } from "../platform/commands";
import { chooseSaveFile } from "../platform/files";
import { errorMessage } from "../plex/request";
import { sections } from "../plex/sections";
import { PrefRow, SettingsSection } from "../settings/blocks";
import { Button } from "../ui/controls";
import { confirm } from "../ui/dialogs";
import { toast } from "../ui/toasts";
import { cleanBundles, emptySectionTrash, optimizeDatabase } from "./api/libraries";
import { redactToken } from "../plex/redact";
import { useBusy } from "./useBusy";
import "../styles/admin.css";

/** Today's date in UTC as YYYY-MM-DD, for the suggested file names. */
export const utcDate = (now = new Date()) => now.toISOString().slice(0, 10);

const baseName = (path: string) => path.split(/[\\/]/).pop() || path;

export function TroubleshootingTab() {
  const server = useAccountStore((state) => state.server)!;
  const { busy, run } = useBusy();
  const date = utcDate();

  /** Runs an action under its own busy mark; a failure's sentence is shown with any token hidden. */
  const action = (key: string, call: () => Promise<string>) =>
    run(key, async () => {
      try {
        toast(await call(), "success");
      } catch (error) {
        toast(redactToken(errorMessage(error)), "error");
      }
    });

  const download = async (key: "logs" | "db", path: string, suggested: string) => {
    if (!isDesktopShell) {
      toast("Saving files needs the desktop app.", "error");
      return;
    }
    let chosen: string | null;
    try {
      chosen = await chooseSaveFile(suggested);
    } catch (error) {
      toast(`Couldn’t open the save dialog: ${errorMessage(error)}`, "error");
      return;
    }
    if (!chosen) return;
    await action(key, async () => {
      await invokeCommand("save_url", { url: server.signed(path), path: chosen });
      // The name the file was written under, which the user may have changed in the dialog.
      return `Saved ${baseName(chosen)}`;
    });
  };

  const emptyAllTrash = async () => {
    const yes = await confirm("Empty trash in every library?", "Items whose files are gone are removed from every library.", "Empty trash", true);
    if (!yes) return;
    await action("trash", async () => {
      const all = await sections(server);
      // All at once; the first failure is the one shown, and the other calls go on.
      await Promise.all(all.map((section) => emptySectionTrash(server, section.id)));
      return "Emptied trash";
    });
  };

  const optimize = async () => {
    if (!(await confirm("Optimize the database?", "Browsing may be slow until it finishes.", "Optimize"))) return;
    await action("optimize", async () => {
      await optimizeDatabase(server);
      return "Optimizing the database";
    });
  };

  return (
    <div className="admin-screen troubleshooting-tab">
      <SettingsSection title="Diagnostics" description="Share these with Plex support or keep them for your records.">
        <PrefRow
          label="Download logs"
          description="A zip of the server’s recent log files."
          control={<Button size="sm" icon="download" label="Download" busy={busy.has("logs")} onClick={() => void download("logs", "/diagnostics/logs", `Plex Media Server Logs ${date}.zip`)} />}
        />
        <PrefRow
          label="Download database"
          description="A copy of the library database (it can be large)."
          control={<Button size="sm" icon="download" label="Download" busy={busy.has("db")} onClick={() => void download("db", "/diagnostics/databases", `Plex Media Server Databases ${date}.zip`)} />}
        />
      </SettingsSection>
      <SettingsSection title="Maintenance">
        <PrefRow
          label="Clean bundles"
          description="Removes leftover metadata for media that no longer exists."
          control={<Button size="sm" label="Run" busy={busy.has("bundles")} onClick={() => void action("bundles", async () => (await cleanBundles(server), "Cleaning bundles"))} />}
        />
        <PrefRow
          label="Optimize database"
          description="Compacts the database. Plex may be slow while this runs."
          control={<Button size="sm" label="Run" busy={busy.has("optimize")} onClick={() => void optimize()} />}
        />
        <PrefRow
          label="Empty trash in every library"
          description="Removes items whose files are gone."
          control={<Button size="sm" label="Run" busy={busy.has("trash")} onClick={() => void emptyAllTrash()} />}
        />
      </SettingsSection>
    </div>
  );
}
