// Applying the upscaling tier through mpv, checking that its passes really run, and falling back.
import { getAppInfo } from "../platform/appInfo";
import { isDesktopShell } from "../platform/bridge";
import { resourceFilePath } from "../platform/files";
import { appWindow } from "../platform/window";
import { settings, useSettingsStore } from "../stores/settingsStore";
import { toast } from "../ui/toasts";
import { drawsInSoftware, nativePlayer } from "./nativePlayer";
import { player, setPlayer, usePlayerStore, type UpscalingTier } from "./playerState";
import { redactToken } from "../plex/redact";
import {
  defaultPropNames,
  effectiveTierOf,
  expectedPasses,
  failureConcernsPlan,
  isUpscalingFailure,
  passesOf,
  rtxCapableFrom,
  stagesOf,
  tierLabels,
  upscalingPlan,
  vsrLabel,
  type PlanProps,
  type UpscalingPlan,
  type VoPass,
} from "./upscalingPlan";

export const missingShadersMessage = "The upscaling shaders are missing from this installation.";
export const warmShadersKey = "lumaret.warmShaders";
const logLimit = 20;

let rtxCapable = false;
void getAppInfo()
  .then((info) => (rtxCapable = rtxCapableFrom(info.platform, info.gpus ?? [])))
  .catch(() => {});

export const failedTiers = new Set<UpscalingTier>();
export const tierAvailable = (tier: UpscalingTier) => tier !== "quality" || rtxCapable;
export const effectiveTier = (tier: UpscalingTier) => effectiveTierOf(tier, (t) => tierAvailable(t) && !failedTiers.has(t));

/** Failures seen in mpv's log, newest last; never more than twenty. */
export const upscalingLog: { at: number; text: string }[] = [];

let defaults: PlanProps | null = null;
let mpvVersion = "";
let shaderFolder: Promise<string> | null = null;
let generation = 0;
let chain: Promise<void> = Promise.resolve();
let lastPlan = "";
let lastAppliedAt = 0;
let missingShown = false;

export function noteUpscalingLog(level: string, prefix: string, text: string): void {
  if (!isUpscalingFailure(level, prefix, text)) return;
  upscalingLog.push({ at: Date.now(), text: redactToken(text.trim()) });
  if (upscalingLog.length > logLimit) upscalingLog.splice(0, upscalingLog.length - logLimit);
}

function warmSet(): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(warmShadersKey) ?? "[]");
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
  } catch {
    return [];
  }
}

function addWarm(key: string): void {
  const all = warmSet();
  if (all.includes(key)) return;
  try {
    localStorage.setItem(warmShadersKey, JSON.stringify([...all, key]));
  } catch {
    // Only costs one more "preparing" message.
  }
}

const warmShaderKey = (shaders: string[]) => mpvVersion + shaders.map((name) => `|${name}`).join("");

function videoIsHdr(): boolean {
  const state = player();
  if (state.videoGamma) return state.videoGamma === "pq" || state.videoGamma === "hlg";
  return state.delivery?.mode !== "transcode" && Boolean(state.item?.media[state.mediaIndex]?.dynamicRange);
}

async function outputScale(): Promise<number> {
  const { video, mini } = player();
  if (!video?.width) return 1;
  if (!mini) {
    const ratio = window.devicePixelRatio || 1;
    return Math.min((window.innerWidth * ratio) / video.width, (window.innerHeight * ratio) / (video.height || 1));
  }
  try {
    const d = await nativePlayer.get<{ w: number; h: number; ml: number; mr: number; mt: number; mb: number }>("osd-dimensions");
    return Math.min((d.w - d.ml - d.mr) / video.width, (d.h - d.mt - d.mb) / (video.height || 1));
  } catch {
    return 1;
  }
}

async function readDefaults(): Promise<void> {
  if (defaults) return;
  const read: PlanProps = {};
  for (const name of defaultPropNames) {
    try {
      read[name] = await nativePlayer.get(name);
    } catch {
      // A value mpv will not give stays as it is.
    }
  }
  mpvVersion = await nativePlayer.get<string>("mpv-version").then(String).catch(() => "");
  defaults = read;
}

const setEnhance = (partial: Partial<ReturnType<typeof player>["enhance"]>) =>
  setPlayer({ enhance: { ...player().enhance, ...partial } });

/** Queues one application of the current setting behind the previous one; only the newest acts. */
export function scheduleUpscaling(): Promise<void> {
  const mine = ++generation;
  chain = chain.then(() => applyUpscaling(mine, settings().upscaling as UpscalingTier)).catch(() => {});
  return chain;
}

async function applyUpscaling(mine: number, requested: UpscalingTier): Promise<void> {
  if (!isDesktopShell || mine !== generation) return;
  await readDefaults();
  const bypass = player().enhance.bypass;
  let tier = effectiveTier(requested);
  const scale = await outputScale();
  const now = settings();
  let plan = upscalingPlan(bypass ? "off" : tier, videoIsHdr(), scale, now, defaults ?? {});
  shaderFolder ??= resourceFilePath("shaders").catch(() => "");
  const folder = await shaderFolder;
  if (plan.shaders.length > 0 && folder === "") {
    if (!missingShown) toast(missingShadersMessage, "error");
    missingShown = true;
    tier = "performance";
    plan = { ...upscalingPlan("performance", videoIsHdr(), scale, now, defaults ?? {}), shaders: [] };
  }
  if (mine !== generation) return;
  const key = warmShaderKey(plan.shaders);
  const preparing = !bypass && plan.shaders.length > 0 && !warmSet().includes(key);
  setEnhance({ active: tierInEffect(tier, plan), preparing });
  if (preparing && player().firstFrame) {
    setTimeout(() => {
      if (mine === generation && player().enhance.preparing) {
        toast(`Preparing ${tierLabels[tier]} upscaling for the first time. The picture may pause for a moment.`);
      }
    }, 3000);
  }
  const text = JSON.stringify(plan);
  if (text !== lastPlan) {
    lastPlan = text;
    lastAppliedAt = Date.now();
    for (const [name, value] of Object.entries(plan.props)) {
      if (value !== undefined && value !== null) await nativePlayer.set(name, value).catch(() => {});
    }
    // Each path goes on its own, so no separator inside a path can split it.
    await nativePlayer.command("change-list", "glsl-shaders", "clr", "").catch(() => {});
    for (const name of plan.shaders) {
      await nativePlayer
        .command("change-list", "glsl-shaders", "append", `${folder}/${name}`)
        .catch((error) => noteFailure(String(error)));
    }
    await nativePlayer.command("vf", "remove", vsrLabel).catch(() => {});
    if (plan.vsr) await nativePlayer.command("vf", "add", `${vsrLabel}:${plan.vsr}`).catch((error) => noteFailure(String(error)));
  }
  if (!bypass && (plan.shaders.length > 0 || plan.vsr)) void verifyUpscaling(mine, tier, lastAppliedAt, key, plan);
}

/**
 * libmpv's software renderer takes none of a tier's scalers or debanding, and refuses its
 * shaders (the self-check then falls back): a plan without shaders runs nothing there.
 */
const tierInEffect = (tier: UpscalingTier, plan: UpscalingPlan): UpscalingTier =>
  drawsInSoftware() && plan.shaders.length === 0 && !plan.vsr ? "off" : tier;

function noteFailure(text: string): void {
  upscalingLog.push({ at: Date.now(), text: redactToken(text) });
  if (upscalingLog.length > logLimit) upscalingLog.splice(0, upscalingLog.length - logLimit);
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function voPasses(): Promise<VoPass[]> {
  return passesOf(await nativePlayer.get("vo-passes").catch(() => null));
}

async function vsrEnlarged(): Promise<boolean> {
  const width = player().video?.width;
  if (!width) return false;
  const out = await nativePlayer.get<{ w?: number }>("video-out-params").catch(() => null);
  return typeof out?.w === "number" && out.w > 1.05 * width;
}

async function verifyUpscaling(mine: number, tier: UpscalingTier, since: number, key: string, plan: UpscalingPlan): Promise<void> {
  const live = () => mine === generation && player().open;
  for (let i = 0; i < 80 && !player().firstFrame && live(); i += 1) await pause(250);
  await pause(1500);
  if (!live()) return;
  const expected = expectedPasses(plan, await outputScale());
  const failureSince = () => upscalingLog.find((entry) => entry.at >= since && failureConcernsPlan(entry.text, plan));
  let failure = failureSince();
  let undecided = false;
  if (plan.vsr && !failure) {
    undecided = true;
    for (let i = 0; i < 8 && live(); i += 1) {
      failure = failureSince();
      if (failure) break;
      if (await vsrEnlarged()) {
        undecided = false;
        break;
      }
      await pause(1000);
    }
  }
  if (!failure && !undecided && expected.length > 0) {
    undecided = true;
    const tries = player().enhance.preparing ? 240 : 8;
    for (let i = 0; i < tries && live(); i += 1) {
      failure = failureSince();
      if (failure) break;
      const passes = await voPasses();
      if (expected.every((pattern) => passes.some((pass) => pattern.test(pass.desc)))) {
        undecided = false;
        break;
      }
      await pause(1000);
    }
  }
  if (!live()) return;
  if (!failure && !undecided) {
    if (expected.length > 0) addWarm(key);
    setEnhance({ preparing: false });
    return;
  }
  setEnhance({ preparing: false });
  failedTiers.add(tier);
  const next = effectiveTier(tier);
  const nextPlan = upscalingPlan(next, videoIsHdr(), await outputScale(), settings(), defaults ?? {});
  const reason = failure?.text ?? (plan.vsr ? "RTX Video output not enlarged" : "network passes not running");
  console.warn("[upscaling]", tier, "failed:", reason);
  toast(`${tierLabels[tier]} upscaling couldn’t start. Using ${tierLabels[tierInEffect(next, nextPlan)]}.`, "error");
  void scheduleUpscaling();
}

export function toggleEnhanceBypass(): void {
  const bypass = !player().enhance.bypass;
  setEnhance({ bypass });
  toast(bypass ? "Enhancement off for comparison · press B to turn it back on" : `Enhancement on · ${tierLabels[settings().upscaling as UpscalingTier] ?? "Off"}`);
  void scheduleUpscaling();
}

export interface UpscalingStats {
  stages: string[];
  gpuMs: number;
  budgetMs: number;
  dropped: number;
  input: string;
  output: string;
}

export async function upscalingStats(): Promise<UpscalingStats> {
  const number = (name: string) => nativePlayer.get<number>(name).then((v) => (typeof v === "number" && v > 0 ? v : 0)).catch(() => 0);
  const passes = await voPasses();
  const fps = (await number("estimated-vf-fps")) || (await number("container-fps")) || 24;
  const video = player().video;
  const d = await nativePlayer.get<{ w: number; h: number; ml: number; mr: number; mt: number; mb: number }>("osd-dimensions").catch(() => null);
  return {
    stages: stagesOf(passes, await vsrEnlarged()),
    gpuMs: passes.reduce((sum, pass) => sum + pass.avg, 0) / 1e6,
    budgetMs: 1000 / fps,
    dropped: (await number("frame-drop-count")) + (await number("decoder-frame-drop-count")),
    input: video?.width ? `${video.width}×${video.height}` : "",
    output: d ? `${d.w - d.ml - d.mr}×${d.h - d.mt - d.mb}` : "",
  };
}

let dropWatch: ReturnType<typeof setInterval> | null = null;

export function frameDropWatch(on: boolean): void {
  if (dropWatch !== null) clearInterval(dropWatch);
  dropWatch = null;
  if (!on || !isDesktopShell) return;
  let last: number | null = null;
  let warned = false;
  dropWatch = setInterval(() => {
    const state = player();
    // The tier in effect, which a fallback or the renderer may have made lighter than the setting.
    const tier = state.enhance.active;
    if (!state.open || state.paused || state.enhance.bypass || (tier !== "quality" && tier !== "balanced")) {
      last = null;
      return;
    }
    void nativePlayer
      .get<number>("frame-drop-count")
      .catch(() => 0)
      .then((count) => {
        const now = typeof count === "number" ? count : 0;
        if (last !== null && now - last >= 10 && !warned) {
          warned = true;
          toast(`${tierLabels[tier]} is dropping frames on this video. Try a lighter upscaling tier.`);
        }
        last = now;
      });
  }, 5000);
}

let watchersInstalled = false;

/** Re-applies the tier when its settings change, and for "quality" when the picture's size changes. */
export function installUpscalingWatchers(): void {
  if (watchersInstalled) return;
  watchersInstalled = true;
  const active = () => isDesktopShell && player().open;
  useSettingsStore.subscribe((now, before) => {
    const keys = ["upscaling", "enhanceDeband", "enhanceSharpen", "enhanceDenoise"] as const;
    if (active() && keys.some((key) => now[key] !== before[key])) void scheduleUpscaling();
  });
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = (ms: number) => {
    if (!active() || effectiveTier(settings().upscaling as UpscalingTier) !== "quality") return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void scheduleUpscaling(), ms);
  };
  usePlayerStore.subscribe((now, before) => {
    if (now.video?.width !== before.video?.width || now.video?.height !== before.video?.height) later(0);
    else if (now.mini !== before.mini) later(600);
  });
  appWindow.onResized(() => later(400));
}

/** For tests: the page-life state, as after a reload. */
export function resetUpscalingForTests(): void {
  failedTiers.clear();
  upscalingLog.length = 0;
  defaults = null;
  shaderFolder = null;
  lastPlan = "";
  missingShown = false;
  generation = 0;
  chain = Promise.resolve();
}
