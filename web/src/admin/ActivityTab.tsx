// Running activities with Cancel, and the watch history.
import { useAccountStore } from "../account/accountStore";
import { formatRelative } from "../format/formatters";
import { AdminCard } from "../settings/blocks";
import { Artwork, Button, EmptyState, PageLoader } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { serverQuery } from "../ui/queryClient";
import { toastError } from "../ui/toasts";
import { cancelActivity, fetchAccounts, fetchActivities, fetchDevices, fetchWatchHistory, type ServerActivity } from "./api/status";
import "../styles/admin.css";

const activityIcon = (activity: ServerActivity) => (activity.type.includes("library") ? "refresh" : activity.type.includes("media") ? "film" : "activity");

export function ActivityTab() {
  const server = useAccountStore((state) => state.server);
  const activities = serverQuery(["activities"], fetchActivities, { refetchInterval: 3000, staleTime: 0 });
  const history = serverQuery(["history"], (client) => fetchWatchHistory(client, 40), { staleTime: 15000 });
  const accounts = serverQuery(["accounts"], fetchAccounts, { staleTime: 600000 });
  const devices = serverQuery(["devices"], fetchDevices, { staleTime: 600000 });
  const deviceNames = new Map((devices.data ?? []).map((device) => [device.id, device.name]));

  const cancel = async (uuid: string) => {
    try {
      await cancelActivity(server!, uuid);
      void activities.refetch();
    } catch (error) {
      toastError(error);
    }
  };

  return (
    <div className="admin-screen activity-tab">
      <AdminCard title="Running now" actions={<span className="admin-note">Scans, analysis and maintenance</span>}>
        {activities.data && activities.data.length === 0 && <p className="muted">The server is idle.</p>}
        <div className="admin-rows">
          {(activities.data ?? []).map((activity) => (
            <div key={activity.uuid} className="admin-row">
              <span className="icon-tile">
                <Icon name={activityIcon(activity)} size={18} />
              </span>
              <div className="admin-row-body">
                <strong>{activity.title}</strong>
                <span className="dim">{activity.subtitle}</span>
                {activity.progress > 0 && (
                  <div className="bar" role="progressbar" aria-valuenow={activity.progress}>
                    <span style={{ width: `${Math.min(100, activity.progress)}%` }} />
                  </div>
                )}
              </div>
              {activity.cancellable && <Button size="sm" label="Cancel" onClick={() => void cancel(activity.uuid)} />}
            </div>
          ))}
        </div>
      </AdminCard>
      <AdminCard title="Watch history">
        {history.isLoading ? (
          <PageLoader />
        ) : history.data && history.data.length === 0 ? (
          <EmptyState icon="clock" title="No history yet" />
        ) : (
          (history.data ?? []).map((entry) => (
            <div key={`${entry.id}:${entry.viewedAt}`} className="history-row">
              <div className="poster">
                <Artwork src={entry.thumb ? server?.image(entry.thumb, 60, 90) : ""} />
              </div>
              <div className="admin-row-body">
                <strong>{entry.title}</strong>
                <span className="dim">{entry.subtitle}</span>
              </div>
              <span>{accounts.data?.get(entry.accountId) ?? "Owner"}</span>
              <span className="device dim">{deviceNames.get(entry.deviceId) ?? ""}</span>
              <span className="dim">{formatRelative(entry.viewedAt)}</span>
            </div>
          ))
        )}
      </AdminCard>
    </div>
  );
}
