// The upscaling tiers as mpv settings, user shaders and a video filter (no side effects here).
import type { Settings } from "../stores/settingsStore";
import type { UpscalingTier } from "./playerState";

export const tierOrder: UpscalingTier[] = ["off", "performance", "balanced", "quality"];
export const tierLabels: Record<UpscalingTier, string> = {
  off: "Off",
  performance: "Performance",
  balanced: "Balanced",
  quality: "Quality",
};

export const shaderFiles = [
  "CAS-prescale.glsl",
  "CAS.glsl",
  "nlmeans_light.glsl",
  "FSRCNNX_x2_16-0-4-1.glsl",
  "KrigBilateral.glsl",
] as const;

/** Our 2x luma upscaler's passes run only above this enlargement (its WHEN condition). */
export const featureMapMinScale = 1.2;
export const vsrLabel = "@lumaret-vsr";
export const maxVsrScale = 4;

export const defaultPropNames = ["scale", "cscale", "dscale", "sigmoid-upscaling", "deband", "deband-iterations", "deband-grain"] as const;
export type PlanProps = Partial<Record<(typeof defaultPropNames)[number], unknown>>;

export interface UpscalingPlan {
  props: PlanProps;
  shaders: string[];
  vsr: string | null;
}

type EnhanceSettings = Pick<Settings, "enhanceDeband" | "enhanceSharpen" | "enhanceDenoise">;

export function upscalingPlan(
  requested: UpscalingTier,
  hdr: boolean,
  scale: number,
  enhance: EnhanceSettings,
  defaults: PlanProps,
): UpscalingPlan {
  const tier = requested === "quality" && (hdr || scale <= 1.05) ? "balanced" : requested;
  const sharpen = enhance.enhanceSharpen && !hdr;
  const deband = enhance.enhanceDeband;
  switch (tier) {
    case "performance":
      return {
        props: { scale: "spline36", cscale: "spline36", dscale: "mitchell", "sigmoid-upscaling": true, deband, "deband-iterations": 1, "deband-grain": 24 },
        shaders: sharpen ? ["CAS-prescale.glsl"] : [],
        vsr: null,
      };
    case "balanced":
      return {
        props: { scale: "ewa_lanczossharp", cscale: "ewa_lanczossharp", dscale: "mitchell", "sigmoid-upscaling": true, deband, "deband-iterations": 2, "deband-grain": 12 },
        shaders: [
          ...(enhance.enhanceDenoise && !hdr ? ["nlmeans_light.glsl"] : []),
          "FSRCNNX_x2_16-0-4-1.glsl",
          "KrigBilateral.glsl",
          ...(sharpen ? ["CAS.glsl"] : []),
        ],
        vsr: null,
      };
    case "quality":
      return {
        props: { scale: "ewa_lanczossharp", cscale: "ewa_lanczossharp", dscale: "mitchell", "sigmoid-upscaling": true, deband, "deband-iterations": 1, "deband-grain": 8 },
        shaders: [],
        vsr: `d3d11vpp=scaling-mode=nvidia:scale=${Math.min(scale, maxVsrScale).toFixed(2)}`,
      };
    default:
      return { props: { ...defaults }, shaders: [], vsr: null };
  }
}

/** True when a graphics adapter's name says NVIDIA and, as a whole word, RTX; Windows only. */
export function rtxCapableFrom(platform: string, gpus: string[]): boolean {
  return platform === "windows" && gpus.some((name) => /nvidia/i.test(name) && /\brtx\b/i.test(name));
}

export function effectiveTierOf(tier: UpscalingTier, usable: (tier: UpscalingTier) => boolean): UpscalingTier {
  let index = Math.max(0, tierOrder.indexOf(tier));
  while (index > 0 && !usable(tierOrder[index])) index -= 1;
  return tierOrder[index];
}

/** The passes the self-check expects to see running for a plan at an output scale. */
export function expectedPasses(plan: UpscalingPlan, scale: number): RegExp[] {
  const passes: RegExp[] = [];
  if (plan.shaders.includes("nlmeans_light.glsl")) passes.push(/Non-local means/i);
  if (plan.shaders.includes("FSRCNNX_x2_16-0-4-1.glsl") && scale > featureMapMinScale) passes.push(/feature map/i);
  return passes;
}

export interface VoPass {
  desc: string;
  avg: number;
}

/** mpv's "vo-passes": the fresh list when it has entries, else the redraw list; the median sample per pass. */
export function passesOf(value: unknown): VoPass[] {
  const all = (value ?? {}) as { fresh?: unknown; redraw?: unknown };
  const list = Array.isArray(all.fresh) && all.fresh.length > 0 ? all.fresh : Array.isArray(all.redraw) ? all.redraw : [];
  return list.map((entry) => {
    const pass = (entry ?? {}) as { desc?: unknown; samples?: unknown; avg?: unknown };
    const samples = Array.isArray(pass.samples) ? (pass.samples.filter((s) => typeof s === "number") as number[]).sort((a, b) => a - b) : [];
    const avg = samples.length > 0 ? samples[Math.floor(samples.length / 2)] : typeof pass.avg === "number" ? pass.avg : 0;
    return { desc: typeof pass.desc === "string" ? pass.desc : "", avg };
  });
}

const stagePatterns: [RegExp, string][] = [
  [/Non-local means/i, "nlmeans denoising"],
  [/feature map|FSRCNN/i, "FSRCNNX 2×"],
  [/KrigBilateral/i, "KrigBilateral colour"],
  [/^debanding/i, "Debanding"],
  [/FidelityFX/i, "CAS sharpening"],
];

export function stagesOf(passes: VoPass[], vsrEnlarged: boolean): string[] {
  const stages = vsrEnlarged ? ["RTX Video Super Resolution"] : [];
  for (const [pattern, name] of stagePatterns) if (passes.some((pass) => pattern.test(pass.desc))) stages.push(name);
  for (const pass of passes) {
    const scaler = /(upscaling|downscaling) \(([^)]+)\)/.exec(pass.desc);
    if (scaler) {
      stages.push(`${scaler[2]} ${scaler[1]}`);
      break;
    }
  }
  return stages;
}

/** Whether an mpv log line tells of an upscaling failure. */
/**
 * Whether a failure entry can belong to the plan: one that names shader files must name one of
 * the plan's. mpv may still log about the previous list's files after a new list was applied.
 */
export function failureConcernsPlan(text: string, plan: UpscalingPlan): boolean {
  const named = text.match(/[^\s'"/\\]+\.glsl\b/gi) ?? [];
  return named.length === 0 || named.some((file) => plan.shaders.some((shader) => shader.toLowerCase() === file.toLowerCase()));
}

export function isUpscalingFailure(level: string, prefix: string, text: string): boolean {
  if (/RTX Super Resolution/i.test(text) && /fail|not supported/i.test(text)) return true;
  if (level !== "error" && level !== "fatal") return false;
  return /\.glsl/i.test(text) || (/^vo/.test(prefix) && /shader|glsl|hook|compil|spirv|parse/i.test(text));
}
