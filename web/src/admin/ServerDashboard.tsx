import { ActivityTab } from "./ActivityTab";
import { DashboardTab } from "./DashboardTab";

/** The "dashboard" and "activity" tabs of the server settings. */
export function ServerDashboard({ tab }: { tab: string }) {
  return tab === "dashboard" ? <DashboardTab /> : <ActivityTab />;
}
