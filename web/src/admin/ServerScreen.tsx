// The server screen of a server-mode tab, for the connected server's owner only.
import { useAccountStore } from "../account/accountStore";
import { EmptyState } from "../ui/controls";
import { ServerDashboard } from "./ServerDashboard";
import { ServerLibraries } from "./ServerLibraries";
import { ServerManage } from "./ServerManage";
import { ServerPrefs } from "./ServerPrefs";
import { serverScreenOf } from "./serverNav";

export default function ServerScreen({ tab }: { tab: string }) {
  const server = useAccountStore((state) => state.server);
  if (!server?.owned) {
    return (
      <EmptyState
        icon="lock"
        title="Server management needs the owner"
        text={`${server?.name || "This server"} is shared with you. Only its owner can view the dashboard and change server settings.`}
      />
    );
  }
  const screen = serverScreenOf(tab);
  // Each tab mounts its screen afresh.
  if (screen === "dashboard") return <ServerDashboard key={tab} tab={tab} />;
  if (screen === "libraries") return <ServerLibraries />;
  if (screen === "manage") return <ServerManage key={tab} tab={tab} />;
  return <ServerPrefs key={tab} tab={tab} />;
}
