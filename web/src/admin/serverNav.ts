// The server-mode tabs of the settings screen, in order, with the screen each opens.
export type ServerScreenName = "dashboard" | "prefs" | "libraries" | "manage";

export interface ServerTab {
  group: string;
  id: string;
  label: string;
  icon: string;
  screen: ServerScreenName;
}

export const serverNav: ServerTab[] = [
  { group: "Status", id: "dashboard", label: "Dashboard", icon: "activity", screen: "dashboard" },
  { group: "Status", id: "activity", label: "Activity & history", icon: "clock", screen: "dashboard" },
  { group: "Settings", id: "general", label: "General", icon: "settings", screen: "prefs" },
  { group: "Settings", id: "remote", label: "Remote access", icon: "globe", screen: "prefs" },
  { group: "Settings", id: "library", label: "Library", icon: "film", screen: "prefs" },
  { group: "Settings", id: "network", label: "Network", icon: "network", screen: "prefs" },
  { group: "Settings", id: "transcoder", label: "Transcoder", icon: "cpu", screen: "prefs" },
  { group: "Settings", id: "extras", label: "Extras", icon: "sparkle", screen: "prefs" },
  { group: "Settings", id: "scheduled", label: "Scheduled tasks", icon: "calendar", screen: "prefs" },
  { group: "Settings", id: "dlna", label: "DLNA", icon: "tv", screen: "prefs" },
  { group: "Manage", id: "libraries", label: "Libraries", icon: "folder", screen: "libraries" },
  { group: "Manage", id: "devices", label: "Devices", icon: "monitor", screen: "manage" },
  { group: "Manage", id: "troubleshooting", label: "Troubleshooting", icon: "tool", screen: "manage" },
  { group: "Manage", id: "console", label: "Console", icon: "terminal", screen: "manage" },
];

/** Any tab not named for another screen opens the server settings. */
export const serverScreenOf = (tab: string): ServerScreenName => serverNav.find((t) => t.id === tab)?.screen ?? "prefs";
