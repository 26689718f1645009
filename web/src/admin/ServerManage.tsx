import { ConsoleTab } from "./ConsoleTab";
import { DevicesTab } from "./DevicesTab";
import { TroubleshootingTab } from "./TroubleshootingTab";

/** The "devices", "troubleshooting" and "console" tabs of the server settings. */
export function ServerManage({ tab }: { tab: string }) {
  if (tab === "devices") return <DevicesTab />;
  if (tab === "troubleshooting") return <TroubleshootingTab />;
  return <ConsoleTab />;
}
