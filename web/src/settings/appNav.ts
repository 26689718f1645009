// The application-mode tabs of the settings screen, in order, and the language choices.
export interface SettingsTab {
  id: string;
  label: string;
  icon: string;
}
export interface SettingsGroup {
  group: string;
  tabs: SettingsTab[];
}

export const APP_NAV: SettingsGroup[] = [
  {
    group: "Preferences",
    tabs: [
      { id: "general", label: "General", icon: "settings" },
      { id: "playback", label: "Playback", icon: "playCircle" },
      { id: "subtitles", label: "Audio & subtitles", icon: "captions" },
      { id: "interface", label: "Interface", icon: "palette" },
      { id: "downloads", label: "Downloads", icon: "download" },
    ],
  },
  {
    group: "Help",
    tabs: [
      { id: "shortcuts", label: "Keyboard shortcuts", icon: "keyboard" },
      { id: "about", label: "About & updates", icon: "info" },
    ],
  },
];

/** The label of an app tab, or "Settings" for an unknown one. */
export function appTabLabel(tab: string): string {
  for (const group of APP_NAV) {
    const found = group.tabs.find((t) => t.id === tab);
    if (found) return found.label;
  }
  return "Settings";
}

export const languageOptions = [
  { value: "", label: "Automatic" },
  { value: "eng", label: "English" },
  { value: "spa", label: "Spanish" },
  { value: "fre", label: "French" },
  { value: "ger", label: "German" },
  { value: "ita", label: "Italian" },
  { value: "por", label: "Portuguese" },
  { value: "jpn", label: "Japanese" },
  { value: "kor", label: "Korean" },
  { value: "chi", label: "Chinese" },
  { value: "rus", label: "Russian" },
  { value: "hin", label: "Hindi" },
  { value: "ara", label: "Arabic" },
  { value: "dut", label: "Dutch" },
  { value: "swe", label: "Swedish" },
  { value: "nor", label: "Norwegian" },
  { value: "dan", label: "Danish" },
  { value: "fin", label: "Finnish" },
  { value: "pol", label: "Polish" },
  { value: "tur", label: "Turkish" },
];
