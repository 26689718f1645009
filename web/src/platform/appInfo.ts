import { invokeCommand } from "./commands";
import { isDesktopShell } from "./bridge";

export interface AppInfo {
  version: string;
  dataDir: string;
  defaultDownloadDir: string;
  platform: string;
  osVersion: string;
  deviceName: string;
  gpus: string[];
}

export const previewAppInfo: AppInfo = {
  version: "0.1.0-dev",
  dataDir: "",
  defaultDownloadDir: "",
  platform: "browser",
  osVersion: "",
  deviceName: "Browser preview",
  gpus: [],
};

let kept: AppInfo | null = null;

/** The application facts, asked once per page life; a failure is not kept. */
export async function getAppInfo(): Promise<AppInfo> {
  if (kept) return kept;
  if (!isDesktopShell) return (kept = previewAppInfo);
  const info = await invokeCommand<AppInfo>("app_info");
  kept = info;
  return info;
}
