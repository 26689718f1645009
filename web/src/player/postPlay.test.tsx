import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installPlayerBridge } from "../test/playerBridge";
import { json, startServer } from "../test/server";
import { movie } from "./fixtures";

let plex: Awaited<ReturnType<typeof startServer>>;

beforeAll(async () => {
  plex = await startServer({
    "/library/metadata/show-1/allLeaves": (_req, res) => json(res, 500, {}),
    "/:/timeline": (_req, res) => json(res, 200, { MediaContainer: {} }),
  });
});
afterAll(() => plex.close());

// jsdom lays nothing out, so nothing ever resizes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

afterEach(() => {
  plex.log.length = 0;
  cleanup();
  delete window.__LUMARET__;
});

const episode = () =>
  movie({ ratingKey: "202", type: "episode", title: "Pilot", index: 1, parentIndex: 1, grandparentRatingKey: "show-1", grandparentTitle: "Northern Line", duration: 1320000 });
const record = { id: "d1", filePath: "/videos/Northern Line - Pilot.mkv", status: "completed", meta: { serverId: "machine-1", raw: {} } };

describe("post-play after an episode whose neighbours could not be looked up", () => {
  it.each([
    ["a downloaded episode played offline", false, { localFile: record.filePath }],
    ["an episode whose show's episode list failed", true, {}],
  ])("%s offers no next episode and does not say the series ended", async (_, connected, options) => {
    vi.resetModules();
    const bridge = installPlayerBridge({ download_list: () => [record] });
    const { useAccountStore } = await import("../account/accountStore");
    const { ServerClient } = await import("../plex/serverClient");
    const { playerStore } = await import("./playerStore");
    const { UpNextScreen } = await import("./screen/UpNextScreen");
    const { queryClient } = await import("../ui/queryClient");
    useAccountStore.setState({
      server: connected ? new ServerClient(plex.url, "srv-token", "machine-1", "Home", true, true) : null,
      connection: connected ? { local: true, relay: false } : null,
    });
    const mpv = (event: Record<string, unknown>) => bridge.emit("mpv", event);

    await playerStore.getState().play(episode(), options);
    mpv({ type: "start-file" });
    mpv({ type: "playback-restart" });
    mpv({ type: "property", name: "eof-reached", value: true });
    expect(playerStore.getState().postPlay).toBe(true);
    const view = render(
      <QueryClientProvider client={queryClient}>
        <UpNextScreen />
      </QueryClientProvider>,
    );
    // "Up next" heads the screen until the lookup has ended.
    expect(await screen.findByText("More to watch")).toBeTruthy();
    expect(screen.queryByText("You’ve reached the end of this series.")).toBeNull();
    expect(screen.queryByRole("button", { name: /Play next episode/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Return to Pilot" })).toBeTruthy();
    expect(playerStore.getState().countdown).toBeNull();
    expect(plex.log.some((entry) => entry.path === "/library/metadata/show-1/allLeaves")).toBe(connected);
    view.unmount();
    await playerStore.getState().close();
  });
});
