import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bandwidthSeries } from "./bandwidthSeries";
import { consoleLimit, levelName, logSocketAddress, readLogMessage } from "./ConsoleTab";
import { defaultAgent, defaultScanner } from "./LibraryDialog";
import { LineChart } from "./LineChart";
import { hourLabel } from "./PrefControl";
import { prefTabs } from "./prefTabs";
import { redactToken } from "../plex/redact";
import { serverScreenOf } from "./serverNav";
import { utcDate } from "./TroubleshootingTab";

afterEach(cleanup);

describe("bandwidth chart", () => {
  it("places points by their distance from the right edge and drops those outside two minutes", () => {
    const now = 10_000;
    const right = now - 2;
    const { local, remote } = bandwidthSeries([{ at: right - 120, lan: 1, wan: 1 }, { at: right - 119, lan: 125_000, wan: 0 }, { at: right, lan: 0, wan: 250_000 }], now);
    expect(local[0]).toBe(1);
    expect(remote[119]).toBe(2);
    expect(local.reduce((a, b) => a + b)).toBe(1);
  });

  it("follows a server clock that lags behind instead of drawing zeros", () => {
    const serverNow = 5_000;
    const { remote } = bandwidthSeries([{ at: serverNow - 3, lan: 0, wan: 125_000 }], serverNow);
    expect(remote[118]).toBe(1);
  });

  it("draws two flat lines with zero legends and a peak of one without points", () => {
    const { local, remote } = bandwidthSeries([], 100);
    const { container } = render(
      <LineChart
        series={[{ label: "Remote", color: "#6797f5", values: remote }, { label: "Local", color: "#e0ad5d", values: local }]}
        format={(v) => `${v.toFixed(1)} Mbps`}
      />,
    );
    expect(container.textContent).toContain("Remote 0.0 Mbps");
    expect(container.textContent).toContain("Local 0.0 Mbps");
    expect(container.textContent).toContain("Peak 1.0 Mbps");
    const line = container.querySelectorAll("path[fill='none']")[0].getAttribute("d")!;
    expect(line.startsWith("M0.0,144.0")).toBe(true);
    expect(line.endsWith("L920.0,144.0")).toBe(true);
  });

  it("keeps the resources peak at its maximum", () => {
    const { container } = render(<LineChart series={[{ label: "CPU", color: "#8fc7a8", values: [30, 31] }]} max={100} format={(v) => `${Math.round(v)}%`} />);
    expect(container.textContent).toContain("Peak 100%");
  });
});

describe("console", () => {
  it.each([
    ['{"NotificationContainer":{"LogSentNotification":[{"level":0,"message":"boom","time":"2026-01-02T03:04:05Z"}]}}', [{ level: 0, message: "boom", at: Date.parse("2026-01-02T03:04:05Z") }]],
    ['{"NotificationContainer":{"Log":[{"message":"no level","time":"later"}]}}', [{ level: 2, message: "no level", at: 42 }]],
    ['{"NotificationContainer":{"LogSentNotification":{"level":"7","message":"odd"}}}', [{ level: 7, message: "odd", at: 42 }]],
    ["not json", []],
    ['{"NotificationContainer":{}}', []],
  ])("reads %s", (text, lines) => {
    expect(readLogMessage(text, 42)).toEqual(lines);
  });

  it("names levels and builds the socket address", () => {
    expect([0, 1, 2, 3, 4, 7].map(levelName)).toEqual(["Error", "Warning", "Info", "Debug", "Verbose", "7"]);
    expect(logSocketAddress("https://a.plex.direct:32400/:/websockets/notifications?filters=log&X-Plex-Token=t")).toMatch(/^wss:\/\/a\.plex\.direct/);
    expect(logSocketAddress("http://10.0.0.2:32400/x")).toBe("ws://10.0.0.2:32400/x");
    expect(consoleLimit).toBe(1500);
  });
});

describe("forms", () => {
  it("leaves music, photo and remote preferences to their own places", () => {
    const library = prefTabs.find((t) => t.id === "library")!;
    const network = prefTabs.find((t) => t.id === "network")!;
    expect(["MusicAutoUpdateSection", "PhotoAutoTag", "CameraUploadFolder", "LoudnessMusicAnalysis"].map(library.leaveOut)).toEqual([true, true, true, false]);
    expect(["RemoteAccessRelayEnabled", "PublishServerOnPlexOnlineKey", "ManualPortMappingPort", "secureConnections"].map(network.leaveOut)).toEqual([true, true, true, false]);
  });

  it("labels every hour once, also on a day whose clock change skips an hour", () => {
    const zone = process.env.TZ;
    process.env.TZ = "America/New_York";
    vi.useFakeTimers({ now: new Date("2026-03-08T12:00:00Z") });
    try {
      expect(hourLabel(3)).toBe("3 AM");
      expect(hourLabel(15)).toBe("3 PM");
      expect(new Set(Array.from({ length: 24 }, (_, hour) => hourLabel(hour))).size).toBe(24);
    } finally {
      vi.useRealTimers();
      process.env.TZ = zone;
    }
  });

  it.each([
    [[{ identifier: "com.plexapp.agents.imdb", name: "A" }, { identifier: "tv.plex.agents.movie", name: "B" }], "tv.plex.agents.movie"],
    [[{ identifier: "x", name: "X" }], "x"],
    [[], ""],
  ])("picks the default agent of %j", (agents, chosen) => {
    expect(defaultAgent(agents)).toBe(chosen);
  });

  it("picks the default scanner", () => {
    expect([defaultScanner(["Other", "Plex Movie"]), defaultScanner(["Other"]), defaultScanner([])]).toEqual(["Plex Movie", "Other", ""]);
  });
});

describe("troubleshooting and navigation", () => {
  it("names files by the UTC date and hides tokens in shown texts", () => {
    // 23:30 on 31 December in New York is already 1 January in UTC.
    expect(utcDate(new Date("2026-12-31T23:30:00-05:00"))).toBe("2027-01-01");
    expect(redactToken("failed for url (http://h:32400/diagnostics/logs?X-Plex-Token=abc123&x=1)")).toBe("failed for url (http://h:32400/diagnostics/logs?X-Plex-Token=…&x=1)");
  });

  it.each([
    ["dashboard", "dashboard"],
    ["activity", "dashboard"],
    ["libraries", "libraries"],
    ["console", "manage"],
    ["remote", "prefs"],
    ["anything", "prefs"],
  ])("tab %s opens the %s screen", (tab, screen) => {
    expect(serverScreenOf(tab)).toBe(screen);
  });
});
