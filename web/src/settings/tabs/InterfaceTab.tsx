import { useSettingsStore } from "../../stores/settingsStore";
import { Select, Switch } from "../../ui/controls";
import { PrefRow, SettingsSection } from "../blocks";

export function InterfaceTab() {
  const s = useSettingsStore();
  return (
    <SettingsSection title="Interface">
      <PrefRow
        label="Artwork colour wash"
        description="Tints pages with colors from the title’s artwork."
        control={<Switch label="Artwork colour wash" checked={s.colorWash} onChange={(v) => s.set("colorWash", v)} />}
      />
      <PrefRow
        label="Rotate featured titles"
        description="Cycles the featured title on Home and Discover every 8 seconds."
        control={<Switch label="Rotate featured titles" checked={s.heroRotation} onChange={(v) => s.set("heroRotation", v)} />}
      />
      <PrefRow
        label="Poster size"
        description="Card size in library grids."
        control={
          <Select
            label="Poster size"
            value={s.posterSize}
            options={[
              { value: "compact", label: "Compact" },
              { value: "comfortable", label: "Comfortable" },
              { value: "large", label: "Large" },
            ]}
            onChange={(v) => s.set("posterSize", v)}
          />
        }
      />
      <PrefRow
        label="Theme music"
        description="Plays a show or movie’s theme on its page."
        control={<Switch label="Theme music" checked={s.themeMusic} onChange={(v) => s.set("themeMusic", v)} />}
      />
      <PrefRow
        label="Theme music volume"
        control={
          <Select
            label="Theme music volume"
            value={s.themeVolume}
            disabled={!s.themeMusic}
            options={[15, 30, 50, 75, 100].map((n) => ({ value: n, label: `${n}%` }))}
            onChange={(v) => s.set("themeVolume", v)}
          />
        }
      />
      <PrefRow
        label="Reduce motion"
        description="Turns off transitions and animations."
        control={<Switch label="Reduce motion" checked={s.reducedMotion} onChange={(v) => s.set("reducedMotion", v)} />}
      />
    </SettingsSection>
  );
}
