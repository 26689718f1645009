// The user's preferences, kept in local storage under "lumaret.settings" ({state, version: 2}).
import { create } from "zustand";
import { persist, type PersistStorage, type StorageValue } from "zustand/middleware";

export const settingsDefaults = {
  quality: "original",
  remoteQuality: "1080",
  hwdec: true,
  hdrPassthrough: true,
  autoplayNext: true,
  countdownSeconds: 8,
  skipIntro: "button",
  skipCredits: "button",
  autoSkipDelay: 5,
  watchedPercent: 90,
  audioLanguage: "",
  subtitleMode: "auto",
  subtitleLanguage: "",
  subtitleScale: 1,
  subtitleColor: "#FFFFFF",
  subtitleEdge: "outline",
  subtitleBox: "none",
  subtitleBold: false,
  subtitlePosition: "normal",
  volume: 100,
  seekStep: 10,
  upscaling: "off",
  enhanceDeband: true,
  enhanceSharpen: true,
  enhanceDenoise: true,
  startPage: "home",
  colorWash: true,
  reducedMotion: false,
  posterSize: "comfortable",
  heroRotation: true,
  themeMusic: false,
  themeVolume: 30,
  movieSection: "",
  showSection: "",
  downloadDir: "",
  libraryViews: {} as Record<string, { sort?: string; sortTitle?: string; filters?: Record<string, string> }>,
};

export type Settings = typeof settingsDefaults;
export type SettingKey = keyof Settings;

interface SettingsActions {
  set<K extends SettingKey>(key: K, value: Settings[K]): void;
  reset(): void;
}

export type SettingsState = Settings & SettingsActions;

export const settingsKey = "lumaret.settings";
/** Where text that could not be read is kept before the next change overwrites the entry. */
export const unreadableSettingsKey = "lumaret.settings.unreadable";
const version = 2;

/** Set when the stored preferences could not be read, so the page can say so once. */
export const settingsLoad = { unreadable: false };

export function migrateSettings(stored: unknown, fromVersion: number): Record<string, unknown> {
  const state = { ...(stored && typeof stored === "object" ? (stored as Record<string, unknown>) : {}) };
  if (fromVersion < 2 && "subtitleBackground" in state) {
    const value = state.subtitleBackground;
    state.subtitleBox = value === false || value === 0 || value === null || value === "" ? "none" : "translucent";
    delete state.subtitleBackground;
  }
  return state;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const settingsStorage: PersistStorage<Record<string, unknown>> = {
  getItem(name) {
    const store = storage();
    const text = store?.getItem(name);
    if (text == null) return null;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      settingsLoad.unreadable = true;
      try {
        store!.setItem(unreadableSettingsKey, text);
      } catch {
        // The text stays in its own entry until the first change.
      }
      return null;
    }
    const record = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
    const storedVersion = typeof record.version === "number" ? record.version : version;
    return { state: record.state as Record<string, unknown>, version: storedVersion };
  },
  setItem(name, value: StorageValue<Record<string, unknown>>) {
    try {
      storage()?.setItem(name, JSON.stringify({ state: value.state, version }));
    } catch {
      // Without storage the settings live in memory for this page.
    }
  },
  removeItem(name) {
    storage()?.removeItem(name);
  },
};

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      ...settingsDefaults,
      set: (key, value) => set({ [key]: value } as Partial<SettingsState>),
      reset: () => set({ ...settingsDefaults }),
    }),
    {
      name: settingsKey,
      version,
      storage: settingsStorage as unknown as PersistStorage<SettingsState>,
      migrate: (state, fromVersion) => migrateSettings(state, fromVersion) as unknown as SettingsState,
    },
  ),
);

/** The current record, for code outside the views. */
export const settings = (): Settings => useSettingsStore.getState();

export const qualityOptions = [
  { value: "480", label: "480p (1.5 Mbps)" },
  { value: "720", label: "720p (4 Mbps)" },
  { value: "1080", label: "1080p (20 Mbps)" },
  { value: "2160", label: "4K (40 Mbps)" },
  { value: "original", label: "Original quality" },
];

export const transcodeTiers: Record<string, { bitrate: number; width: number; height: number }> = {
  "2160": { bitrate: 40000, width: 3840, height: 2160 },
  "1080": { bitrate: 20000, width: 1920, height: 1080 },
  "720": { bitrate: 4000, width: 1280, height: 720 },
  "480": { bitrate: 1500, width: 854, height: 480 },
};

export const subtitleColors = [
  { value: "#FFFFFF", label: "White" },
  { value: "#FFE14D", label: "Yellow" },
  { value: "#7FE3F0", label: "Cyan" },
  { value: "#9BE58A", label: "Green" },
  { value: "#F4A6D7", label: "Pink" },
  { value: "#BFC5CA", label: "Grey" },
];

export const subtitlePositions: Record<string, number> = { low: 14, normal: 34, high: 80 };

export const upscalingTiers = [
  { value: "off", label: "Off", description: "mpv’s standard scaling" },
  { value: "performance", label: "Performance", description: "Sharp scaling, debanding and light sharpening" },
  {
    value: "balanced",
    label: "Balanced",
    description: "Light denoising, neural upscaling (FSRCNNX 16), colour reconstruction, debanding and sharpening",
  },
  {
    value: "quality",
    label: "Quality",
    description: "NVIDIA RTX Video Super Resolution: AI upscaling that also cleans up compression. SDR video; HDR uses Balanced",
  },
];
