import { hostPlatform } from "../../platform";
import { qualityOptions, useSettingsStore } from "../../stores/settingsStore";
import { Select, Switch } from "../../ui/controls";
import { PrefRow, SettingsSection } from "../blocks";

const skipChoices = [
  { value: "button", label: "Show a button" },
  { value: "auto", label: "Skip automatically" },
  { value: "off", label: "Off" },
];

export function PlaybackTab() {
  const s = useSettingsStore();
  const autoSkip = s.skipIntro === "auto" || s.skipCredits === "auto";
  const chooseAutoplay = (n: number) => {
    s.set("autoplayNext", n > 0);
    if (n > 0) s.set("countdownSeconds", n);
  };
  return (
    <>
      <SettingsSection
        title="Quality"
        description="Original quality plays the source file directly; Lumaret decodes nearly every format, so Plex rarely needs to convert."
      >
        <PrefRow
          label="On your local network"
          control={<Select label="On your local network" value={s.quality} options={qualityOptions} onChange={(v) => s.set("quality", v)} />}
        />
        <PrefRow
          label="Away from home"
          description="Used when the server is reached remotely or through Plex Relay."
          control={<Select label="Away from home" value={s.remoteQuality} options={qualityOptions} onChange={(v) => s.set("remoteQuality", v)} />}
        />
        <PrefRow
          label="Hardware decoding"
          description="Uses your graphics card to decode video. Turn off only if you see artifacts. Applies after restarting Lumaret."
          control={<Switch label="Hardware decoding" checked={s.hwdec} onChange={(v) => s.set("hwdec", v)} />}
        />
        <PrefRow
          label="HDR passthrough"
          description={`Sends HDR video to HDR-capable displays${hostPlatform === "windows" ? " when Windows HDR is on" : ""}. Applies after restarting Lumaret.`}
          control={<Switch label="HDR passthrough" checked={s.hdrPassthrough} onChange={(v) => s.set("hdrPassthrough", v)} />}
        />
      </SettingsSection>
      <SettingsSection title="Episodes and markers" description="Intro and credits markers come from your Plex server’s analysis.">
        <PrefRow label="Skip intros" control={<Select label="Skip intros" value={s.skipIntro} options={skipChoices} onChange={(v) => s.set("skipIntro", v)} />} />
        <PrefRow
          label="Skip movie credits"
          description="Episodes open Up Next when their credits begin."
          control={<Select label="Skip movie credits" value={s.skipCredits} options={skipChoices} onChange={(v) => s.set("skipCredits", v)} />}
        />
        <PrefRow
          label="Automatic skip delay"
          description="How long the button counts down before skipping automatically. Pause, seek or press any key to keep watching instead."
          control={
            <Select
              label="Automatic skip delay"
              value={s.autoSkipDelay}
              disabled={!autoSkip}
              options={[{ value: 0, label: "Skip straight away" }, ...[3, 5, 10].map((n) => ({ value: n, label: `${n} seconds` }))]}
              onChange={(v) => s.set("autoSkipDelay", v)}
            />
          }
        />
        <PrefRow
          label="Autoplay next episode"
          control={
            <Select
              label="Autoplay next episode"
              value={s.autoplayNext ? s.countdownSeconds : 0}
              options={[{ value: 0, label: "Off" }, ...[5, 8, 10, 15, 20, 30].map((n) => ({ value: n, label: `After ${n} seconds` }))]}
              onChange={chooseAutoplay}
            />
          }
        />
        <PrefRow
          label="Arrow-key seek"
          control={
            <Select label="Arrow-key seek" value={s.seekStep} options={[5, 10, 15, 30].map((n) => ({ value: n, label: `${n} seconds` }))} onChange={(v) => s.set("seekStep", v)} />
          }
        />
      </SettingsSection>
    </>
  );
}
