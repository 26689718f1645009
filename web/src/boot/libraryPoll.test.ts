import { afterEach, describe, expect, it, vi } from "vitest";
import { ServerClient } from "../plex/serverClient";
import { queryClient } from "../ui/queryClient";
import { startLibraryPoll } from "./libraryPoll";

afterEach(() => vi.useRealTimers());

const stale = (key: unknown[]) => queryClient.getQueryState(key)?.isInvalidated ?? false;

describe("library-change poll", () => {
  it("marks library data stale only when a known signature changes", async () => {
    vi.useFakeTimers();
    queryClient.setQueryData(["m", "item", "1"], {});
    queryClient.setQueryData(["m", "sections"], []);
    queryClient.setQueryData(["account", "homeUsers", "u"], []);
    const signatures = ["", "1:5:5:5", "1:5:5:5", "1:6:5:5"];
    const signature = vi.fn(async () => signatures.shift() ?? "1:6:5:5");
    const stop = startLibraryPoll(new ServerClient("http://h:1", "t", "m", "n", true, true), signature);

    await vi.advanceTimersByTimeAsync(40000);
    expect(signature).toHaveBeenCalledTimes(3);
    expect(stale(["m", "item", "1"])).toBe(false);

    await vi.advanceTimersByTimeAsync(20000);
    expect(stale(["m", "item", "1"])).toBe(true);
    expect(stale(["m", "sections"])).toBe(false);
    expect(stale(["account", "homeUsers", "u"])).toBe(false);

    stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(signature).toHaveBeenCalledTimes(4);
  });
});
