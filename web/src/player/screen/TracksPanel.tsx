// "Audio & Subtitles": both track lists side by side; choosing keeps the panel open.
import { usePlayerStore } from "../playerStore";
import { DelayStepper, PanelFrame, PanelOption } from "./PanelParts";

export function TracksPanel({ onClose }: { onClose: () => void }) {
  const p = usePlayerStore();
  return (
    <PanelFrame title="Audio & Subtitles" className="tracks" onClose={onClose}>
      <div className="panel-columns">
        <div>
          <h4>Audio</h4>
          {p.audioTracks.length === 0 && <p className="panel-empty">No audio tracks</p>}
          {p.audioTracks.map((t) => (
            <PanelOption key={t.key} selected={t.key === p.audioKey} label={t.label} detail={t.detail} onChoose={() => void p.selectAudio(t.key)} />
          ))}
        </div>
        <div>
          <h4>Subtitles</h4>
          <PanelOption selected={!p.subKey} label="Off" onChoose={() => void p.selectSubtitle("")} />
          {p.subTracks.map((t) => (
            <PanelOption key={t.key} selected={t.key === p.subKey} label={t.label} detail={t.detail} onChoose={() => void p.selectSubtitle(t.key)} />
          ))}
          {p.subKey && p.delivery?.mode !== "transcode" && <DelayStepper label="Timing" value={p.subDelay} onChange={p.setSubDelay} />}
        </div>
      </div>
    </PanelFrame>
  );
}
