import { currentServer } from "../account/accountStore";
import { episodeLabel, formatBitrate, formatClock } from "../format/formatters";
import { Artwork, Button } from "../ui/controls";
import { Icon } from "../ui/Icon";
import type { ServerSession } from "./api/status";

export const playerName = (session: ServerSession) => session.player.title || session.player.product;

function deliveryPill(session: ServerSession) {
  const decision = session.decision;
  if (!decision) return { icon: "check", text: "Direct play", warn: false };
  const text = decision.video === "transcode" ? "Transcoding video" : decision.audio === "transcode" ? "Transcoding audio" : "Direct stream";
  return { icon: "cpu", text: text + (decision.transcodeHw ? " (hw)" : ""), warn: decision.video === "transcode" };
}

export function NowPlayingRow({ session, onStop }: { session: ServerSession; onStop: () => void }) {
  const { item, player, decision } = session;
  const episode = item.type === "episode";
  const poster = episode ? item.grandparentThumb : item.thumb;
  const duration = item.duration;
  const fill = duration > 0 ? (session.viewOffset / duration) * 100 : 0;
  const state = player.state === "paused" ? "Paused · " : player.state === "buffering" ? "Buffering · " : "";
  const pill = deliveryPill(session);
  return (
    <div className="admin-row now-playing-row">
      <div className="now-poster">
        <Artwork src={poster ? currentServer().image(poster, 90, 135) : ""} />
      </div>
      <div className="admin-row-body">
        <strong>{episode ? item.grandparentTitle : item.title}</strong>
        <span>{episode ? `${episodeLabel(item)} · ${item.title}` : item.year ? String(item.year) : ""}</span>
        <span className="dim">
          {session.user.title} · {playerName(session)} ({player.platform}) · {player.local ? "Local" : "Remote"} {player.address}
        </span>
        <div className="stream-progress">
          <div className="bar">
            <span style={{ width: `${Math.min(100, fill)}%` }} />
          </div>
          <span>
            {state}
            {formatClock(session.viewOffset / 1000)} / {formatClock(duration / 1000)}
          </span>
        </div>
        <div className="pills">
          <span className={pill.warn ? "pill warn" : "pill"}>
            <Icon name={pill.icon} size={13} />
            {pill.text}
          </span>
          {session.bandwidth > 0 && <span className="pill">{formatBitrate(session.bandwidth)}</span>}
          {decision && decision.speed > 0 && <span className="pill">{`${decision.speed.toFixed(1)}× ${decision.throttled ? "throttled" : ""}`}</span>}
        </div>
      </div>
      <Button size="sm" icon="x" label="Stop" onClick={onStop} />
    </div>
  );
}
