// The server's log, live over its notifications WebSocket.
import { useEffect, useRef, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { asList, asObject } from "../plex/values";
import { AdminCard } from "../settings/blocks";
import { Button, Switch } from "../ui/controls";
import "../styles/admin.css";

export interface ConsoleLine {
  level: number;
  message: string;
  at: number;
}

export const consoleLimit = 1500;
const levelNames = ["Error", "Warning", "Info", "Debug", "Verbose"];
export const levelName = (level: number) => levelNames[level] ?? String(level);

/** The log lines of one message; anything unreadable gives none. */
export function readLogMessage(data: unknown, arrival = Date.now()): ConsoleLine[] {
  if (typeof data !== "string") return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return [];
  }
  const box = asObject(asObject(parsed).NotificationContainer);
  return asList(box.LogSentNotification ?? box.Log).map((entry) => {
    const raw = asObject(entry);
    const level = raw.level === undefined || raw.level === null || raw.level === "" ? 2 : Number(raw.level);
    const time = typeof raw.time === "string" || typeof raw.time === "number" ? new Date(raw.time).getTime() : NaN;
    return {
      level: Number.isFinite(level) ? level : 2,
      message: raw.message === undefined || raw.message === null ? "" : String(raw.message),
      at: Number.isFinite(time) ? time : arrival,
    };
  });
}

/** The log socket's address: the signed address with its scheme made ws or wss. */
export const logSocketAddress = (signed: string) => signed.replace(/^http/i, "ws");

type State = "connecting" | "live" | "closed";
const stateText: Record<State, string> = { connecting: "Connecting", live: "Live", closed: "Disconnected" };

export function ConsoleTab() {
  const server = useAccountStore((state) => state.server);
  const [lines, setLines] = useState<ConsoleLine[]>([]);
  const [state, setState] = useState<State>("connecting");
  const [paused, setPaused] = useState(false);
  const [debug, setDebug] = useState(false);
  const pausedNow = useRef(paused);
  pausedNow.current = paused;
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!server) return;
    setState("connecting");
    const socket = new WebSocket(logSocketAddress(server.signed("/:/websockets/notifications", { filters: "log" })));
    socket.onopen = () => setState("live");
    socket.onclose = () => setState("closed");
    socket.onerror = () => setState("closed");
    socket.onmessage = (event) => {
      if (pausedNow.current) return;
      const arrived = readLogMessage(event.data);
      if (arrived.length) setLines((current) => [...current, ...arrived].slice(-consoleLimit));
    };
    return () => {
      socket.onclose = socket.onerror = socket.onmessage = socket.onopen = null;
      socket.close();
    };
  }, [server]);

  useEffect(() => {
    if (!paused && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines, paused]);

  const shown = debug ? lines : lines.filter((line) => line.level <= 2);
  return (
    <div className="admin-screen console-tab">
      <AdminCard
        title="Server console"
        actions={
          <>
            <span className={state === "live" ? "status-tag" : "status-tag idle"}>{stateText[state]}</span>
            <span className="muted">Debug</span>
            <Switch label="Debug" checked={debug} onChange={setDebug} />
            <Button size="sm" icon={paused ? "play" : "pause"} label={paused ? "Resume" : "Pause"} onClick={() => setPaused(!paused)} />
            <Button size="sm" label="Clear" onClick={() => setLines([])} />
          </>
        }
      >
        <div ref={box} className="console" role="log" aria-live="off">
          {shown.length === 0 ? (
            <span className="console-empty">Waiting for server log messages…</span>
          ) : (
            shown.map((line, index) => (
              <div key={index} className="console-line">
                <span className="time">{new Date(line.at).toLocaleTimeString()}</span>
                <span className={line.level >= 0 && line.level <= 4 && line.level !== 2 ? `console-level-${line.level}` : "console-level-other"}>{levelName(line.level)}</span>
                <span className="message">{line.message}</span>
              </div>
            ))
          )}
        </div>
        <p className="admin-note">Shows messages as the server writes them.</p>
      </AdminCard>
    </div>
  );
}
