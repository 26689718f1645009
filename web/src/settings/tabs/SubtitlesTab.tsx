import { subtitleColors, useSettingsStore } from "../../stores/settingsStore";
import { Segmented, Select, Switch } from "../../ui/controls";
import { languageOptions } from "../appNav";
import { PrefRow, SettingsSection } from "../blocks";
import { SubtitlePreview } from "../SubtitlePreview";

export function SubtitlesTab() {
  const s = useSettingsStore();
  return (
    <>
      <SettingsSection title="Audio">
        <PrefRow
          label="Preferred audio language"
          description="Automatic follows the track Plex selects for each title."
          control={<Select label="Preferred audio language" value={s.audioLanguage} options={languageOptions} onChange={(v) => s.set("audioLanguage", v)} />}
        />
      </SettingsSection>
      <SettingsSection title="Subtitles">
        <PrefRow
          label="Show subtitles"
          control={
            <Select
              label="Show subtitles"
              value={s.subtitleMode}
              options={[
                { value: "auto", label: "As chosen in Plex" },
                { value: "forced", label: "Forced subtitles only" },
                { value: "always", label: "Always" },
                { value: "off", label: "Never" },
              ]}
              onChange={(v) => s.set("subtitleMode", v)}
            />
          }
        />
        <PrefRow
          label="Subtitle language"
          description="Automatic uses the language of the audio track."
          control={<Select label="Subtitle language" value={s.subtitleLanguage} options={languageOptions} onChange={(v) => s.set("subtitleLanguage", v)} />}
        />
      </SettingsSection>
      <SettingsSection
        title="Subtitle style"
        description="How text subtitles look. Image subtitles (Blu-ray, DVD) and styled ASS subtitles keep their own look. Changes apply to a playing video straight away."
      >
        <SubtitlePreview settings={s} />
        <PrefRow
          label="Size"
          control={
            <Select
              label="Size"
              value={s.subtitleScale}
              options={[
                { value: 0.8, label: "Small" },
                { value: 1, label: "Normal" },
                { value: 1.25, label: "Large" },
                { value: 1.5, label: "Extra large" },
              ]}
              onChange={(v) => s.set("subtitleScale", v)}
            />
          }
        />
        <PrefRow
          label="Text colour"
          control={
            <div className="swatches" role="radiogroup" aria-label="Text colour">
              {subtitleColors.map((color) => (
                <button
                  key={color.value}
                  type="button"
                  role="radio"
                  aria-checked={s.subtitleColor === color.value}
                  aria-label={color.label}
                  title={color.label}
                  className={s.subtitleColor === color.value ? "swatch selected" : "swatch"}
                  style={{ background: color.value }}
                  onClick={() => s.set("subtitleColor", color.value)}
                />
              ))}
            </div>
          }
        />
        <PrefRow
          label="Edge"
          control={
            <Segmented
              value={s.subtitleEdge}
              options={[
                { value: "outline", label: "Outline" },
                { value: "shadow", label: "Shadow" },
                { value: "raised", label: "Both" },
                { value: "none", label: "None" },
              ]}
              onChange={(v) => s.set("subtitleEdge", v)}
            />
          }
        />
        <PrefRow
          label="Background"
          control={
            <Segmented
              value={s.subtitleBox}
              options={[
                { value: "none", label: "None" },
                { value: "translucent", label: "Translucent" },
                { value: "solid", label: "Solid" },
              ]}
              onChange={(v) => s.set("subtitleBox", v)}
            />
          }
        />
        <PrefRow label="Bold" control={<Switch label="Bold" checked={s.subtitleBold} onChange={(v) => s.set("subtitleBold", v)} />} />
        <PrefRow
          label="Position"
          control={
            <Segmented
              value={s.subtitlePosition}
              options={[
                { value: "low", label: "Low" },
                { value: "normal", label: "Normal" },
                { value: "high", label: "Raised" },
              ]}
              onChange={(v) => s.set("subtitlePosition", v)}
            />
          }
        />
      </SettingsSection>
    </>
  );
}
