import { afterEach, describe, expect, it, vi } from "vitest";
import { ServerClient } from "../plex/serverClient";
import { queryClient } from "../ui/queryClient";
import { startLibraryPoll } from "./libraryPoll";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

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

  it("reports the server lost when it cannot be reached, not when it refuses, fails or only answers late", async () => {
    vi.useFakeTimers();
    // One answer per check; the checks run at 0, 20, 40 and 60 s.
    const answers: (() => Promise<Response>)[] = [
      // A server busy scanning: it answers, but only after the request's 30 s.
      () => new Promise((resolve) => setTimeout(() => resolve(new Response("{}")), 35000)),
      async () => new Response("{}", { status: 503 }),
      async () => new Response("{}", { status: 401 }),
      async () => Promise.reject(new TypeError("fetch failed")),
    ];
    vi.stubGlobal("fetch", () => answers.shift()!());
    const lost = vi.fn();
    const stop = startLibraryPoll(new ServerClient("http://h:1", "t", "m", "n", true, true), undefined, lost);
    await vi.advanceTimersByTimeAsync(59000);
    expect(lost).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lost).toHaveBeenCalledTimes(1);
    stop();
  });
});
