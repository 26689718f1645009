import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { waitFor } from "../test/waitFor";

afterEach(() => {
  cleanup();
  delete window.__LUMARET__;
  vi.doUnmock("../nav/RouteOutlet");
  vi.doUnmock("./TopBar");
});

it("resumes the interrupted downloads of each server the shell connects to, mounted or switched", async () => {
  vi.resetModules();
  vi.doMock("../nav/RouteOutlet", () => ({ RouteOutlet: () => null }));
  vi.doMock("./TopBar", () => ({ TopBar: () => null }));
  const resumed: unknown[] = [];
  const interrupted = (id: string, serverId: string) => ({
    id, filePath: `/v/${id}`, total: 10, received: 4, status: "paused", error: "interrupted", meta: { serverId, partKey: "/p" }, createdAt: 1, speed: 0,
  });
  window.__LUMARET__ = {
    label: "main",
    invoke: async (name: string, args?: unknown) => {
      if (name === "app_info") return { defaultDownloadDir: "/v" };
      if (name === "download_list") return [interrupted("a-1", "a"), interrupted("b-1", "b")];
      if (name === "download_resume") resumed.push((args as { id: string }).id);
      return null;
    },
    listen: () => () => {},
  };
  const { useAccountStore } = await import("../account/accountStore");
  const { ServerClient } = await import("../plex/serverClient");
  const { AppShell } = await import("./AppShell");
  const connect = (id: string) => useAccountStore.setState({ server: new ServerClient("http://127.0.0.1:1", "t", id, id, true, true) });
  connect("a");
  render(<AppShell />);
  await waitFor(() => expect(resumed).toEqual(["a-1"]));
  act(() => connect("b"));
  await waitFor(() => expect(resumed).toEqual(["a-1", "b-1"]));
});
