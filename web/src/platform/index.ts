export { isDesktopShell, isAutomation } from "./bridge";
export { hostPlatform, isMacPlatform, fullscreenShortcutLabel, shortcutLabel } from "./host";
export type { HostPlatform } from "./host";
export { invokeCommand, listenEvent } from "./commands";
export { httpFetch } from "./http";
export { secretStore } from "./secrets";
export { getAppInfo } from "./appInfo";
export type { AppInfo } from "./appInfo";
export { appWindow } from "./window";
export {
  openExternalUrl,
  revealInFolder,
  chooseFolder,
  chooseSaveFile,
  localFileUrl,
  resourceFilePath,
  keepAwake,
} from "./files";
export { endpoints } from "./endpoints";
