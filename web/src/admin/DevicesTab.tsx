// The apps and devices that have connected to the server, with Remove.
import { useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { formatDate } from "../format/formatters";
import { AdminCard } from "../settings/blocks";
import { Button, PageLoader } from "../ui/controls";
import { confirm } from "../ui/dialogs";
import { Icon } from "../ui/Icon";
import { serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { fetchDevices, removeDevice, type ServerDevice } from "./api/status";
import "../styles/admin.css";

export function DevicesTab() {
  const server = useAccountStore((state) => state.server);
  const devices = serverQuery(["devices"], fetchDevices, { staleTime: 0 });
  const [filter, setFilter] = useState("");
  if (!devices.data) return <PageLoader />;
  const wanted = filter.toLowerCase();
  const shown = devices.data
    .filter((device) => `${device.name} ${device.platform}`.toLowerCase().includes(wanted))
    .sort((a, b) => b.createdAt - a.createdAt);

  const remove = async (device: ServerDevice) => {
    const yes = await confirm(`Remove ${device.name || "this device"}?`, "It will need to sign in again to use this server.", "Remove", true);
    if (!yes) return;
    try {
      await removeDevice(server!, device.id);
      toast("Device removed", "success");
      void devices.refetch();
    } catch (error) {
      toastError(error);
    }
  };

  return (
    <div className="admin-screen devices-tab">
      <AdminCard
        title={`Devices · ${devices.data.length}`}
        actions={<input className="filter-input" type="search" placeholder="Filter devices" aria-label="Filter devices" value={filter} onChange={(event) => setFilter(event.currentTarget.value)} />}
      >
        <p className="muted">Apps and devices that have connected to this server. Removing one signs it out of this server.</p>
        <div className="admin-rows">
          {shown.map((device) => (
            <div key={device.id} className="admin-row device-row">
              <span className="icon-tile">
                <Icon name="monitor" size={18} />
              </span>
              <div className="admin-row-body">
                <strong>{device.name || "Unnamed device"}</strong>
                <span className="dim">
                  {device.platform || "Unknown platform"}
                  {" · First seen "}
                  {formatDate(device.createdAt || undefined)}
                </span>
              </div>
              <Button size="sm" label="Remove" onClick={() => void remove(device)} />
            </div>
          ))}
        </div>
      </AdminCard>
    </div>
  );
}
