import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SignInScreen } from "./SignInScreen";

let pinChecks = 0;

beforeEach(() => {
  pinChecks = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname;
    if (init.method === "POST" && path === "/api/v2/pins") return new Response(JSON.stringify({ id: 5, code: "WXYZ" }));
    if (path === "/api/v2/pins/5") {
      pinChecks++;
      return new Response(JSON.stringify({ id: 5, authToken: null }));
    }
    return new Response("{}", { status: 404 });
  });
  vi.spyOn(window, "open").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("PIN sign-in", () => {
  it("opens the sign-in page, polls every 1.5 s, and stops polling on Cancel", async () => {
    render(<SignInScreen />);
    await act(async () => fireEvent.click(screen.getByText("Sign in with Plex")));
    expect(screen.getByText("Continue in your browser")).toBeTruthy();
    const opened = String(vi.mocked(window.open).mock.calls[0][0]);
    expect(opened).toMatch(/^https:\/\/app\.plex\.tv\/auth#\?clientID=[0-9a-f-]{36}&code=WXYZ&context%5Bdevice%5D%5Bproduct%5D=Lumaret/);
    await advance(3000);
    expect(pinChecks).toBe(2);
    fireEvent.click(screen.getByText("Cancel"));
    await advance(6000);
    expect(pinChecks).toBe(2);
    expect(screen.getByText("Your Plex library, front and center.")).toBeTruthy();
  });

  it("gives up after 15 minutes and says so on the first step", async () => {
    render(<SignInScreen />);
    await act(async () => fireEvent.click(screen.getByText(/Have a code\?/)));
    expect(screen.getByText("Link Lumaret")).toBeTruthy();
    expect(screen.getByText("WXYZ")).toBeTruthy();
    await advance(900000 + 1500);
    expect(screen.getByRole("alert").textContent).toBe("The sign-in request expired. Try again.");
    expect(screen.getByText("Sign in with Plex")).toBeTruthy();
  });
});
