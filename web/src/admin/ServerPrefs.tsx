import { prefTabs } from "./prefTabs";
import { PrefsPanel } from "./PrefsPanel";
import { RemoteAccessTab } from "./RemoteAccessTab";
import { ScheduledTab } from "./ScheduledTab";
import { ServerUpdates } from "./ServerUpdates";
import "../styles/admin.css";

/** The server settings tabs: general, remote, library, network, transcoder, extras, scheduled, dlna. */
export function ServerPrefs({ tab }: { tab: string }) {
  if (tab === "remote") return <RemoteAccessTab />;
  if (tab === "scheduled") return <ScheduledTab />;
  if (!prefTabs.some((t) => t.id === tab)) return null;
  return (
    <div className="admin-screen prefs-tab">
      <PrefsPanel key={tab} tab={tab} />
      {tab === "general" && <ServerUpdates />}
    </div>
  );
}
