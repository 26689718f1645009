import { useEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { installShellBindings } from "../keys/shellBindings";
import { useNavStore } from "../nav/navStore";
import { RouteOutlet } from "../nav/RouteOutlet";
import { startRoute } from "../nav/routes";
import { checkForUpdates } from "../settings/updaterStore";
import { settings } from "../stores/settingsStore";
import { startLibraryPoll } from "./libraryPoll";
import { TopBar } from "./TopBar";

export function AppShell() {
  const server = useAccountStore((state) => state.server);
  const [solid, setSolid] = useState(false);

  useEffect(() => {
    const startPage = settings().startPage;
    if (startPage !== "home") useNavStore.getState().reset(startRoute(startPage));
    return installShellBindings();
  }, []);

  // Downloads that a closed program left unfinished continue on every (re)connection to their
  // server, also when the user switches servers while the shell stays up.
  const machineId = server?.machineId;
  useEffect(() => {
    const downloads = useDownloadsStore.getState();
    downloads.init().then(() => downloads.resumeInterrupted(), () => {});
  }, [machineId]);

  useEffect(
    () => (server ? startLibraryPoll(server, undefined, () => useAccountStore.getState().connectionLost(server)) : undefined),
    [server],
  );

  useEffect(() => {
    const timer = setTimeout(() => void checkForUpdates(false), 8000);
    return () => clearTimeout(timer);
  }, []);

  return (
    <div className="app-shell">
      <TopBar solid={solid} />
      <RouteOutlet onScrolled={(offset) => setSolid(offset > 24)} />
    </div>
  );
}
