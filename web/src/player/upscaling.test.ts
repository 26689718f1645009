import { afterEach, describe, expect, it, vi } from "vitest";
import { installPlayerBridge } from "../test/playerBridge";
import { movie } from "./fixtures";
import { expectedPasses, failureConcernsPlan, isUpscalingFailure, rtxCapableFrom, stagesOf, upscalingPlan } from "./upscalingPlan";

const all = { enhanceDeband: true, enhanceSharpen: true, enhanceDenoise: true };

describe("upscalingPlan", () => {
  it.each([
    ["balanced", false, 2, ["nlmeans_light.glsl", "FSRCNNX_x2_16-0-4-1.glsl", "KrigBilateral.glsl", "CAS.glsl"], null],
    ["quality", true, 2, ["FSRCNNX_x2_16-0-4-1.glsl", "KrigBilateral.glsl"], null],
    ["quality", false, 1.0, ["nlmeans_light.glsl", "FSRCNNX_x2_16-0-4-1.glsl", "KrigBilateral.glsl", "CAS.glsl"], null],
    ["quality", false, 1.5, [], "d3d11vpp=scaling-mode=nvidia:scale=1.50"],
    ["quality", false, 6, [], "d3d11vpp=scaling-mode=nvidia:scale=4.00"],
    ["performance", false, 2, ["CAS-prescale.glsl"], null],
    ["performance", true, 2, [], null],
  ] as const)("%s (HDR %s) at %dx", (tier, hdr, scale, shaders, vsr) => {
    const plan = upscalingPlan(tier, hdr, scale, all, {});
    expect(plan.shaders).toEqual(shaders);
    expect(plan.vsr).toBe(vsr);
  });

  it("off gives mpv's own values back; deband follows its switch", () => {
    expect(upscalingPlan("off", false, 2, all, { scale: "bilinear", deband: false })).toEqual({ props: { scale: "bilinear", deband: false }, shaders: [], vsr: null });
    expect(upscalingPlan("performance", false, 2, { ...all, enhanceDeband: false }, {}).props.deband).toBe(false);
  });

  it("offers RTX only for an NVIDIA RTX card on Windows", () => {
    expect(rtxCapableFrom("windows", ["NVIDIA GeForce RTX 4070"])).toBe(true);
    expect(rtxCapableFrom("windows", ["GeForce RTX 4070"])).toBe(false);
    expect(rtxCapableFrom("windows", ["NVIDIA QUADRORTX 8000"])).toBe(false);
    expect(rtxCapableFrom("linux", ["NVIDIA GeForce RTX 4070"])).toBe(false);
  });

  it("expects the upscaler's passes only above the enlargement where they run", () => {
    const plan = upscalingPlan("balanced", false, 1.1, all, {});
    expect(expectedPasses(plan, 1.1).map(String)).toEqual(["/Non-local means/i"]);
    expect(expectedPasses(plan, 2).map(String)).toEqual(["/Non-local means/i", "/feature map/i"]);
  });

  it("names the stages that run and recognises failures", () => {
    const passes = ["debanding (luma)", "user shader: Non-local means denoise (luma)", "user shader: feature map 1", "user shader: FidelityFX CAS sharpening", "upscaling (spline36)"].map((desc) => ({ desc, avg: 1 }));
    expect(stagesOf(passes, false)).toEqual(["nlmeans denoising", "FSRCNNX 2×", "Debanding", "CAS sharpening", "spline36 upscaling"]);
    expect(isUpscalingFailure("error", "vo/gpu", "Failed to open shader file /x/CAS.glsl")).toBe(true);
    expect(isUpscalingFailure("warn", "vo/gpu", "shader compile failed")).toBe(false);
    expect(isUpscalingFailure("info", "ffmpeg", "RTX Super Resolution not supported")).toBe(true);
  });

  it.each([
    ["Cannot open file '/opt/lumaret/shaders/FSRCNNX_x2_16-0-4-1.glsl': No such file or directory", false],
    ["Failed to open C:\\Lumaret\\shaders\\CAS-prescale.glsl.", true],
    ["shader compile failed", true],
  ])("counts %j against Performance: %s", (text, counts) => {
    expect(failureConcernsPlan(text, upscalingPlan("performance", false, 2, all, {}))).toBe(counts);
  });
});

describe("applying a tier", () => {
  afterEach(() => {
    vi.useRealTimers();
    delete window.__LUMARET__;
  });

  async function load(answers: Parameters<typeof installPlayerBridge>[0] = {}) {
    vi.resetModules();
    const bridge = installPlayerBridge(answers);
    const store = await import("./playerStore");
    const upscaling = await import("./upscaling");
    const { useSettingsStore } = await import("../stores/settingsStore");
    const { useToastStore } = await import("../ui/toasts");
    const shown: string[] = [];
    useToastStore.subscribe((state, before) => {
      for (const t of state.toasts) if (!before.toasts.includes(t)) shown.push(t.message);
    });
    store.playerStore.setState({ open: true, item: movie(), firstFrame: true, video: { width: 640, height: 360, hwdec: "", codec: "" } });
    return { bridge, store, upscaling, settings: useSettingsStore.getState(), toasts: () => shown };
  }

  it("passes shader paths one by one; an unchanged plan sends nothing again", async () => {
    const { bridge, upscaling, settings } = await load();
    settings.set("upscaling", "balanced");
    await upscaling.scheduleUpscaling();
    const appended = bridge.commands().filter((a) => a[0] === "change-list" && a[2] === "append").map((a) => a[3]);
    expect(appended).toEqual(["/opt/lumaret/shaders/nlmeans_light.glsl", "/opt/lumaret/shaders/FSRCNNX_x2_16-0-4-1.glsl", "/opt/lumaret/shaders/KrigBilateral.glsl", "/opt/lumaret/shaders/CAS.glsl"]);
    const sent = bridge.calls.length;
    await upscaling.scheduleUpscaling();
    expect(bridge.calls.slice(sent).filter((c) => c.name === "player_set" || c.name === "player_command")).toEqual([]);
  });

  it("without a shader folder uses Performance and says so once", async () => {
    const { bridge, upscaling, settings, store, toasts } = await load({ "plugin:path|resolve_directory": () => { throw "no"; } });
    settings.set("upscaling", "balanced");
    await upscaling.scheduleUpscaling();
    await upscaling.scheduleUpscaling();
    expect(store.playerStore.getState().enhance.active).toBe("performance");
    expect(toasts()).toEqual(["The upscaling shaders are missing from this installation."]);
    expect(bridge.commands().some((a) => a[2] === "append")).toBe(false);
  });

  it("falls one tier down when the passes never show (first compile: 240 s), and not when the player closed meanwhile", async () => {
    vi.useFakeTimers();
    const { bridge, upscaling, settings, store, toasts } = await load();
    bridge.properties.set("vo-passes", { fresh: [{ desc: "debanding (luma)", samples: [1, 2, 3] }] });
    settings.set("upscaling", "balanced");
    await upscaling.scheduleUpscaling();
    await vi.advanceTimersByTimeAsync(250000);
    expect(upscaling.failedTiers.has("balanced")).toBe(true);
    expect(toasts()).toContain("Balanced upscaling couldn’t start. Using Performance.");
    await vi.advanceTimersByTimeAsync(100);
    expect(store.playerStore.getState().enhance.active).toBe("performance");

    const again = await load();
    again.bridge.properties.set("vo-passes", { fresh: [] });
    again.settings.set("upscaling", "balanced");
    await again.upscaling.scheduleUpscaling();
    again.store.playerStore.setState({ open: false });
    await vi.advanceTimersByTimeAsync(250000);
    expect(again.upscaling.failedTiers.size).toBe(0);
  });

  it("does not blame the lower tier for mpv's late lines about the failed tier's file", async () => {
    vi.useFakeTimers();
    const { bridge, upscaling, settings, store, toasts } = await load();
    bridge.properties.set("vo-passes", { fresh: [{ desc: "debanding (luma)", samples: [1] }] });
    settings.set("upscaling", "balanced");
    await upscaling.scheduleUpscaling();
    const missing = "Cannot open file '/opt/lumaret/shaders/FSRCNNX_x2_16-0-4-1.glsl': No such file or directory";
    upscaling.noteUpscalingLog("error", "file", missing);
    await vi.advanceTimersByTimeAsync(2000);
    expect(toasts()).toContain("Balanced upscaling couldn’t start. Using Performance.");
    // mpv renders with the old list until it takes the new one.
    upscaling.noteUpscalingLog("error", "file", missing);
    await vi.advanceTimersByTimeAsync(20000);
    expect(store.playerStore.getState().enhance.active).toBe("performance");
    expect(upscaling.failedTiers.has("performance")).toBe(false);
    expect(toasts()).not.toContain("Performance upscaling couldn’t start. Using Off.");
  });

  it("names the tier in effect: nothing runs for Performance without sharpening on the software renderer, which it cannot run", async () => {
    for (const [software, status] of [[true, "Off (Performance needs GPU rendering)"], [false, "Performance"]] as const) {
      const { upscaling, settings, store } = await load({ player_init: () => ({ software }) });
      const { nativePlayer } = await import("./nativePlayer");
      const { upscalingStatus } = await import("./screen/playbackLabels");
      await nativePlayer.init({ hwdec: true, hdrPassthrough: false });
      settings.set("enhanceSharpen", false);
      settings.set("upscaling", "performance");
      await upscaling.scheduleUpscaling();
      expect(store.playerStore.getState().enhance.active).toBe(software ? "off" : "performance");
      // As the playback panel and the "u" key say it.
      expect(upscalingStatus(store.playerStore.getState().enhance, "performance")).toBe(status);
    }
  });

  it("the frame-drop watch speaks of the tier in effect, not of the one chosen", async () => {
    vi.useFakeTimers();
    const dropping = async (answers: Parameters<typeof installPlayerBridge>[0]) => {
      const { bridge, upscaling, settings, toasts } = await load(answers);
      settings.set("upscaling", "balanced");
      await upscaling.scheduleUpscaling();
      upscaling.frameDropWatch(true);
      for (const count of [0, 40, 80]) {
        bridge.properties.set("frame-drop-count", count);
        await vi.advanceTimersByTimeAsync(5000);
      }
      upscaling.frameDropWatch(false);
      return toasts().filter((text) => text.includes("dropping frames"));
    };
    expect(await dropping({})).toEqual(["Balanced is dropping frames on this video. Try a lighter upscaling tier."]);
    // Without shaders Balanced cannot run: Performance does, and it is light.
    expect(await dropping({ "plugin:path|resolve_directory": () => { throw "no"; } })).toEqual([]);
  });

  it("keeps the failure log to twenty entries", async () => {
    const { upscaling } = await load();
    for (let i = 0; i < 25; i += 1) upscaling.noteUpscalingLog("info", "vf", `RTX Super Resolution failed ${i}`);
    expect(upscaling.upscalingLog).toHaveLength(20);
    expect(upscaling.upscalingLog[0].text).toBe("RTX Super Resolution failed 5");
  });
});
