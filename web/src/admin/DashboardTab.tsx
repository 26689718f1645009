// The live dashboard: streams, bandwidth and resource charts, and the server's facts.
import { useAccountStore } from "../account/accountStore";
import { formatBitrate } from "../format/formatters";
import { serverRoot } from "../plex/library";
import { asFlag, asText } from "../plex/values";
import { AdminCard, StatTile } from "../settings/blocks";
import { prompt } from "../ui/dialogs";
import { PageLoader } from "../ui/controls";
import { sectionsQuery, serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { fetchRemoteAccess } from "./api/prefs";
import { fetchBandwidth, fetchResourceStats, fetchSessions, terminateSession, type ServerSession } from "./api/status";
import { bandwidthSeries } from "./bandwidthSeries";
import { LineChart } from "./LineChart";
import { NowPlayingRow, playerName } from "./NowPlayingRow";
import "../styles/admin.css";

const mbps = (value: number) => `${value.toFixed(1)} Mbps`;
const percent = (value: number) => `${Math.round(value)}%`;

export function DashboardTab() {
  const server = useAccountStore((state) => state.server);
  const sessions = serverQuery(["sessions"], fetchSessions, { refetchInterval: 5000, staleTime: 0 });
  const bandwidth = serverQuery(["bandwidth"], (client) => fetchBandwidth(client, 6), { refetchInterval: 1000, staleTime: 0 });
  const resources = serverQuery(["resources"], (client) => fetchResourceStats(client, 6), { refetchInterval: 6000, staleTime: 0 });
  const info = serverQuery(["serverInfo"], serverRoot, { staleTime: 60000 });
  const sections = sectionsQuery();
  const remote = serverQuery(["remoteAccess"], fetchRemoteAccess, { staleTime: 60000 });

  const list = sessions.data ?? [];
  const transcoding = list.filter((s) => s.decision?.video === "transcode").length;
  const total = list.reduce((sum, s) => sum + s.bandwidth, 0);
  const window = (resources.data ?? []).slice(-40);
  const newest = window[window.length - 1];
  // The chart's right edge follows the server's clock, read from its newest resource sample, so
  // a server whose clock differs from this computer's still shows its recent traffic.
  const serverNow = newest && resources.dataUpdatedAt ? newest.at + (Date.now() - resources.dataUpdatedAt) / 1000 : Date.now() / 1000;
  const series = bandwidthSeries(bandwidth.data?.points ?? [], serverNow);
  const mapped = remote.data?.mappingState === "mapped";
  const facts = info.data ?? {};
  const version = asText(facts.version);

  const stop = async (session: ServerSession) => {
    const message = await prompt("Stop this stream?", `${session.user.title} will see this message on ${playerName(session)}.`, "Stop stream", true, {
      label: "Message",
      value: "The server owner has ended this stream.",
    });
    if (message === null) return;
    try {
      await terminateSession(server!, session.sessionId, message);
      toast("Stream stopped", "success");
      void sessions.refetch();
    } catch (error) {
      toastError(error);
    }
  };

  const grid: [string, string][] = [
    ["Name", asText(facts.friendlyName)],
    ["Version", version.includes("-") ? version.slice(0, version.indexOf("-")) : version],
    ["Platform", [asText(facts.platform), asText(facts.platformVersion)].filter(Boolean).join(" ")],
    ["Libraries", (sections.data ?? []).map((s) => s.title).join(", ")],
    ["Plex Pass", asFlag(facts.myPlexSubscription) ? "Active" : "Not active"],
    ["Signed in as", asText(facts.myPlexUsername)],
    ["Transcoder", asFlag(facts.transcoderVideo) ? "Video, audio" : "Available"],
    ["Connection", (server?.uri ?? "").replace(/^[a-z][a-z0-9+.-]*:\/\//i, "")],
  ];

  return (
    <div className="admin-screen dashboard-tab">
      <div className="stat-grid">
        <StatTile label="Active streams" value={list.length} detail={list.length ? `${list.length - transcoding} direct · ${transcoding} transcoding` : "Nothing playing"} />
        <StatTile label="Streaming bandwidth" value={total ? formatBitrate(total) : "0 Mbps"} detail={`${list.filter((s) => !s.player.local).length} remote`} />
        <StatTile
          label="Server CPU"
          value={newest ? `${Math.round(newest.hostCpu)}%` : "—"}
          detail={newest ? `Plex ${newest.processCpu.toFixed(1)}%` : ""}
          tone={newest && newest.hostCpu > 85 ? "warn" : undefined}
        />
        <StatTile label="Remote access" value={mapped ? "Online" : "Limited"} detail={remote.data?.publicAddress ?? ""} tone={mapped ? "good" : "warn"} />
      </div>
      <AdminCard title="Now playing" actions={<span className="status-tag">{`${list.length} active`}</span>}>
        {sessions.isLoading ? (
          <PageLoader />
        ) : sessions.data && list.length === 0 ? (
          <p className="muted">No one is watching right now.</p>
        ) : (
          <div className="admin-rows">
            {list.map((session) => (
              <NowPlayingRow key={session.sessionKey} session={session} onStop={() => void stop(session)} />
            ))}
          </div>
        )}
      </AdminCard>
      <div className="chart-pair">
        <AdminCard title="Bandwidth" actions={<span className="admin-note">Last 2 minutes · live</span>}>
          <LineChart
            series={[
              { label: "Remote", color: "#6797f5", values: series.remote },
              { label: "Local", color: "#e0ad5d", values: series.local },
            ]}
            format={mbps}
          />
        </AdminCard>
        <AdminCard title="Resources" actions={<span className="admin-note">Host CPU and memory</span>}>
          <LineChart
            series={[
              { label: "CPU", color: "#8fc7a8", values: window.map((s) => s.hostCpu) },
              { label: "Memory", color: "#b49ae8", values: window.map((s) => s.hostMemory) },
            ]}
            max={100}
            format={percent}
          />
        </AdminCard>
      </div>
      <AdminCard title="Server">
        <dl className="fact-grid">
          {grid.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value || "—"}</dd>
            </div>
          ))}
        </dl>
      </AdminCard>
    </div>
  );
}
