import { afterEach, describe, expect, it, vi } from "vitest";
import { PlexError } from "../plex/request";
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

  it("reports the server lost when a check gets no answer, not when the server refuses or fails", async () => {
    vi.useFakeTimers();
    const failures = [new PlexError("The Plex server reported an error (503).", 503), new PlexError("Plex declined this request.", 401), new PlexError("Could not reach the server.")];
    const signature = vi.fn(async () => Promise.reject(failures.shift()));
    const lost = vi.fn();
    const stop = startLibraryPoll(new ServerClient("http://h:1", "t", "m", "n", true, true), signature, lost);
    await vi.advanceTimersByTimeAsync(20000);
    expect(lost).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(20000);
    expect(lost).toHaveBeenCalledTimes(1);
    stop();
  });
});
