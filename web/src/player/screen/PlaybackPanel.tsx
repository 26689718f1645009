// "Playback": a menu of pages for tracks, quality, upscaling, speed, version, chapters and the
// subtitle look, with the facts of what is playing.
import { useEffect, useState } from "react";
import { channelLabel, formatBitrate, formatClock, resolutionLabel } from "../../format/formatters";
import { isDesktopShell } from "../../platform/bridge";
import { upscalingTiers, useSettingsStore } from "../../stores/settingsStore";
import { Icon } from "../../ui/Icon";
import { usePlayerStore, type UpscalingTier } from "../playerStore";
import { failedTiers, tierAvailable, toggleEnhanceBypass, upscalingStats, type UpscalingStats } from "../upscaling";
import { DelayStepper, PanelFrame, PanelOption } from "./PanelParts";
import { qualityLabel, qualityLabels, qualityOrder, speedLabel, speeds, subtitleBoxes, subtitleSizes, upscalingStatus } from "./playbackLabels";

type Page = "main" | "audio" | "subtitles" | "quality" | "upscaling" | "speed" | "version" | "chapters" | "subSize" | "subBox";

const upper = (text: string) => text.toUpperCase();
const joined = (parts: (string | false | undefined)[], by = " · ") => parts.filter(Boolean).join(by);

function Row({ name, value, onOpen, disabled }: { name: string; value: string; onOpen: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="panel-row" disabled={disabled} onClick={onOpen}>
      <span>{name}</span>
      <b>{value}</b>
      <Icon name="next" size={14} />
    </button>
  );
}

function Facts({ lines }: { lines: [string, React.ReactNode, string?][] }) {
  return (
    <dl className="panel-stats">
      {lines.map(([name, value, cls]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd className={cls}>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function useUpscalingStats(polling: boolean): UpscalingStats | null {
  const [stats, setStats] = useState<UpscalingStats | null>(null);
  useEffect(() => {
    if (!polling || !isDesktopShell) return;
    let gone = false;
    const fetch = () => upscalingStats().then((s) => !gone && setStats(s), () => {});
    fetch();
    const timer = setInterval(fetch, 1000);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, [polling]);
  return stats;
}

export function PlaybackPanel({ onClose }: { onClose: () => void }) {
  const p = usePlayerStore();
  const settings = useSettingsStore();
  const [page, setPage] = useState<Page>("main");
  const stats = useUpscalingStats(page === "main" || page === "upscaling");
  const back = () => setPage("main");
  const media = p.item?.media[p.mediaIndex];
  const mode = p.delivery?.mode;
  const audio = p.audioTracks.find((t) => t.key === p.audioKey);
  const subtitle = p.subTracks.find((t) => t.key === p.subKey);

  if (page === "main") {
    const facts: [string, React.ReactNode, string?][] = [];
    facts.push(["Playback", mode === "direct" ? "Direct play" : mode === "transcode" ? `Converting to ${qualityLabels[p.quality] ?? p.quality}` : mode === "local" ? "Downloaded file" : ""]);
    if (p.video && p.video.width > 0)
      facts.push(["Video", joined([`${p.video.width}×${p.video.height}`, upper(p.video.codec), media?.dynamicRange, p.video.hwdec && p.video.hwdec !== "no" ? "Hardware decoding" : "Software decoding"])]);
    if (audio) facts.push(["Audio", joined([audio.label, audio.detail])]);
    if (stats && p.enhance.active !== "off" && !p.enhance.bypass) facts.push(["Upscaling", joined([...stats.stages, `${stats.gpuMs.toFixed(1)} ms`])]);
    if (media?.bitrate && mode !== "local") facts.push(["Bitrate", `${formatBitrate(media.bitrate)}${mode === "transcode" ? " source" : ""}`]);
    if (media?.container) facts.push(["Container", upper(media.container)]);
    const versions = p.item?.media.length ?? 0;
    return (
      <PanelFrame title="Playback" onClose={onClose}>
        <Row name="Audio" value={audio?.label ?? (p.audioTracks.length ? "Choose" : "None")} disabled={!p.audioTracks.length} onOpen={() => setPage("audio")} />
        <Row name="Subtitles" value={subtitle?.label ?? "Off"} onOpen={() => setPage("subtitles")} />
        {mode !== "local" && <Row name="Quality" value={qualityLabel(p.quality, media)} onOpen={() => setPage("quality")} />}
        <Row name="Upscaling" value={upscalingStatus(p.enhance, settings.upscaling)} onOpen={() => setPage("upscaling")} />
        <Row name="Speed" value={speedLabel(p.speed)} onOpen={() => setPage("speed")} />
        {versions > 1 && mode !== "local" && <Row name="Version" value={`${p.mediaIndex + 1} of ${versions}`} onOpen={() => setPage("version")} />}
        {p.chapters.length > 1 && <Row name="Chapters" value={String(p.chapters.length)} onOpen={() => setPage("chapters")} />}
        <Row name="Subtitle size" value={subtitleSizes.find(([v]) => v === settings.subtitleScale)?.[1] ?? "Custom"} onOpen={() => setPage("subSize")} />
        <Row name="Subtitle background" value={subtitleBoxes.find(([v]) => v === settings.subtitleBox)?.[1] ?? ""} onOpen={() => setPage("subBox")} />
        <Facts lines={facts} />
      </PanelFrame>
    );
  }

  const frame = (title: string, body: React.ReactNode, className?: string) => (
    <PanelFrame title={title} onClose={onClose} onBack={back} className={className}>
      {body}
    </PanelFrame>
  );
  switch (page) {
    case "audio":
      return frame(
        "Audio",
        <>
          {p.audioTracks.length === 0 && <p className="panel-empty">No audio tracks</p>}
          {p.audioTracks.map((t) => (
            <PanelOption key={t.key} selected={t.key === p.audioKey} label={t.label} detail={t.detail} onChoose={() => (void p.selectAudio(t.key), back())} />
          ))}
          {mode !== "transcode" && <DelayStepper label="Audio sync" value={p.audioDelay} onChange={p.setAudioDelay} />}
        </>,
      );
    case "subtitles":
      return frame(
        "Subtitles",
        <>
          <PanelOption selected={!subtitle} label="Off" onChoose={() => (void p.selectSubtitle(""), back())} />
          {p.subTracks.map((t) => (
            <PanelOption key={t.key} selected={t.key === p.subKey} label={t.label} detail={t.detail} onChoose={() => (void p.selectSubtitle(t.key), back())} />
          ))}
          {subtitle && mode !== "transcode" && <DelayStepper label="Subtitle timing" value={p.subDelay} onChange={p.setSubDelay} />}
        </>,
      );
    case "quality":
      return frame(
        "Quality",
        qualityOrder.map((q) => (
          <PanelOption
            key={q}
            selected={q === p.quality}
            label={qualityLabel(q, media)}
            detail={q === "original" ? joined([resolutionLabel(media), media && upper(media.videoCodec), "Direct play of the source file"]) : "Converted by your Plex server"}
            onChoose={() => (void p.setQuality(q), onClose())}
          />
        )),
      );
    case "upscaling":
      return frame(
        "Upscaling",
        <>
          {upscalingTiers.map((tier) => {
            const usable = tierAvailable(tier.value as UpscalingTier);
            return (
              <PanelOption
                key={tier.value}
                selected={settings.upscaling === tier.value}
                label={tier.label}
                disabled={!usable}
                detail={!usable ? "Needs an NVIDIA RTX graphics card on Windows" : failedTiers.has(tier.value as UpscalingTier) ? "Couldn’t start on this computer" : tier.description}
                onChoose={() => settings.set("upscaling", tier.value)}
              />
            );
          })}
          <h4>Stages</h4>
          <PanelOption selected={settings.enhanceDeband} label="Debanding" detail="Smooths banding in gradients" onChoose={() => settings.set("enhanceDeband", !settings.enhanceDeband)} />
          <PanelOption selected={settings.enhanceSharpen} label="Sharpening" detail="AMD CAS · SDR only" onChoose={() => settings.set("enhanceSharpen", !settings.enhanceSharpen)} />
          <PanelOption selected={settings.enhanceDenoise} label="Denoising" detail="Non-local means, at any size · Balanced tier, SDR only" onChoose={() => settings.set("enhanceDenoise", !settings.enhanceDenoise)} />
          <button type="button" className={p.enhance.bypass ? "panel-compare on" : "panel-compare"} onClick={toggleEnhanceBypass}>
            {p.enhance.bypass ? "Turn enhancement back on" : "Compare with enhancement off"}
            <kbd>B</kbd>
          </button>
          {stats && (
            <Facts
              lines={[
                ["Running", stats.stages.length ? stats.stages.join(" · ") : "Standard scaling"],
                ...(stats.input ? [["Size", `${stats.input} → ${stats.output}`] as [string, string]] : []),
                [
                  "GPU time",
                  <>
                    {stats.gpuMs.toFixed(1)} ms per frame <small>of {stats.budgetMs.toFixed(0)} ms</small>
                  </>,
                  stats.gpuMs > 0.8 * stats.budgetMs ? "warn" : undefined,
                ],
                ["Dropped", `${stats.dropped} frames`],
              ]}
            />
          )}
        </>,
        "upscaling",
      );
    case "speed":
      return frame(
        "Playback speed",
        speeds.map((s) => <PanelOption key={s} selected={Math.abs(p.speed - s) < 0.01} label={speedLabel(s)} onChoose={() => (p.setSpeed(s), back())} />),
      );
    case "version":
      return frame(
        "Version",
        (p.item?.media ?? []).map((m, i) => (
          <PanelOption
            key={m.id || i}
            selected={i === p.mediaIndex}
            label={m.title || joined([resolutionLabel(m), upper(m.videoCodec)], " ")}
            detail={joined([upper(m.container), formatBitrate(m.bitrate), joined([upper(m.audioCodec), channelLabel(m.audioChannels)], " ")])}
            onChoose={() => (void p.selectVersion(i), onClose())}
          />
        )),
      );
    case "chapters":
      return frame(
        "Chapters",
        p.chapters.map((c, i) => {
          const next = p.chapters[i + 1];
          return (
            <PanelOption
              key={`${c.time}`}
              selected={p.position >= c.time && (!next || p.position < next.time)}
              label={c.title}
              detail={formatClock(c.time)}
              onChoose={() => (p.seek(c.time), onClose())}
            />
          );
        }),
        "chapters",
      );
    case "subSize":
      return frame(
        "Subtitle size",
        subtitleSizes.map(([value, label]) => <PanelOption key={value} selected={settings.subtitleScale === value} label={label} onChoose={() => (settings.set("subtitleScale", value), back())} />),
      );
    case "subBox":
      return frame(
        "Subtitle background",
        subtitleBoxes.map(([value, label]) => <PanelOption key={value} selected={settings.subtitleBox === value} label={label} onChoose={() => (settings.set("subtitleBox", value), back())} />),
      );
  }
}
