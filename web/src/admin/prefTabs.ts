// The server settings tabs: which preference groups each shows and which ids other controls own.
export interface PrefTab {
  id: string;
  groups: string[];
  title: string;
  description: string;
  leaveOut: (id: string) => boolean;
}

const none = () => false;

export const prefTabs: PrefTab[] = [
  { id: "general", groups: ["general"], title: "Server identity", description: "How this server identifies itself and reports problems.", leaveOut: none },
  { id: "remote", groups: [], title: "Remote access", description: "", leaveOut: none },
  {
    id: "library", groups: ["library"], title: "Library", description: "How Plex watches folders, scans media and generates previews and markers.",
    leaveOut: (id) => id.startsWith("Music") || id.includes("Photo") || id.includes("Camera"),
  },
  {
    id: "network", groups: ["network"], title: "Network", description: "Connections, security and the networks treated as local.",
    leaveOut: (id) => id.includes("RemoteAccess") || id.includes("PublishServer") || id.includes("ManualPortMapping"),
  },
  { id: "transcoder", groups: ["transcoder"], title: "Transcoder", description: "How the server converts video for devices that can’t play it directly.", leaveOut: none },
  { id: "extras", groups: ["extras"], title: "Extras", description: "Trailers and extras before movies, for clients that support cinema trailers.", leaveOut: none },
  { id: "scheduled", groups: ["butler"], title: "Maintenance window", description: "Plex runs background maintenance during these hours.", leaveOut: none },
  { id: "dlna", groups: ["dlna"], title: "DLNA", description: "Lets DLNA devices on your network browse and play this server’s media.", leaveOut: none },
];
