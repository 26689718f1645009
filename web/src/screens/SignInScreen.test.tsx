import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAccountStore } from "../account/accountStore";
import { SignInScreen } from "./SignInScreen";

// PINs are numbered from 5 in the order they are asked for; each check answers its PIN's token
// from `approved`, after `heldChecks` when that is set.
let pinChecks = 0;
let checkedPins: number[] = [];
let pinsMade = 0;
let approved: Record<number, string> = {};
let heldChecks: Promise<void> | null = null;
let browserPinDelay = 0;

beforeEach(() => {
  pinChecks = 0;
  checkedPins = [];
  pinsMade = 0;
  approved = {};
  heldChecks = null;
  browserPinDelay = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const { pathname: path, searchParams } = new URL(input);
    if (init.method === "POST" && path === "/api/v2/pins") {
      const id = 5 + pinsMade++;
      if (searchParams.get("strong") === "1" && browserPinDelay) await new Promise((resolve) => setTimeout(resolve, browserPinDelay));
      return new Response(JSON.stringify({ id, code: "WXYZ" }));
    }
    const pin = /^\/api\/v2\/pins\/(\d+)$/.exec(path);
    if (pin) {
      const id = Number(pin[1]);
      pinChecks++;
      checkedPins.push(id);
      if (heldChecks) await heldChecks;
      return new Response(JSON.stringify({ id, authToken: approved[id] ?? null }));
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

  it("keeps one poll: a code asked for while the browser's PIN is still being made replaces that sign-in", async () => {
    browserPinDelay = 1000;
    render(<SignInScreen />);
    fireEvent.click(screen.getByText("Sign in with Plex"));
    await act(async () => fireEvent.click(screen.getByText(/Have a code\?/)));
    await advance(1000);
    expect(screen.getByText("WXYZ")).toBeTruthy();
    expect(window.open).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Back"));
    const checked = pinChecks;
    await advance(900000 + 1500);
    expect(pinChecks).toBe(checked);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Sign in with Plex")).toBeTruthy();
  });

  it("drops a sign-in still waiting for its PIN when the user leaves for the manual form", async () => {
    browserPinDelay = 1000;
    render(<SignInScreen />);
    fireEvent.click(screen.getByText("Sign in with Plex"));
    fireEvent.click(screen.getByText("Connect to a server manually"));
    await advance(1000 + 900000 + 1500);
    expect(window.open).not.toHaveBeenCalled();
    expect(pinChecks).toBe(0);
    expect(screen.getByLabelText("Server address")).toBeTruthy();
    fireEvent.click(screen.getByText("Back"));
    expect(screen.getByRole("button", { name: "Sign in with Plex" }).hasAttribute("disabled")).toBe(false);
  });

  it("returns to the start with a sentence when the browser cannot be opened, and polls nothing", async () => {
    vi.mocked(window.open).mockImplementation(() => {
      throw new Error("No handler for https");
    });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(screen.getByText("Sign in with Plex")));
    expect(screen.getByRole("alert").textContent).toBe("Lumaret could not open your browser. The system said: “No handler for https” Link with a code instead.");
    expect(screen.getByText("Sign in with Plex")).toBeTruthy();
    await advance(6000);
    expect(pinChecks).toBe(0);
  });

  it("lets a check on its way when Cancel replaced its sign-in sign nobody in, and keeps the new sign-in's poll", async () => {
    let release = () => {};
    heldChecks = new Promise<void>((resolve) => (release = resolve));
    approved[5] = "acct-cancelled";
    useAccountStore.setState({ status: "signed-out" });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(screen.getByText("Sign in with Plex")));
    await advance(1500);
    expect(checkedPins).toEqual([5]);
    fireEvent.click(screen.getByText("Cancel"));
    heldChecks = null;
    await act(async () => fireEvent.click(screen.getByText(/Have a code\?/)));
    await act(async () => release());
    await advance(3000);
    expect(checkedPins).toEqual([5, 6, 6]);
    expect(screen.getByText("Link Lumaret")).toBeTruthy();
    expect(localStorage.getItem("lumaret.dev.secret.account-token")).toBeNull();
    expect(useAccountStore.getState().status).toBe("signed-out");
  });

  it("says so on the first step when the approved sign-in cannot be kept", async () => {
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key.endsWith("account-token")) throw new Error("The keyring is locked");
      setItem.call(this, key, value);
    });
    approved[5] = "acct-1";
    useAccountStore.setState({ status: "signed-out" });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(screen.getByText(/Have a code\?/)));
    await advance(1500);
    expect(screen.getByRole("alert").textContent).toBe(
      "Lumaret could not keep your sign-in in the system’s password store. The system said: “The keyring is locked”",
    );
    expect(screen.getByText("Sign in with Plex")).toBeTruthy();
  });
});

describe("errors", () => {
  it("belong to their step, and a repeated failure is a new alert", async () => {
    render(<SignInScreen />);
    fireEvent.click(screen.getByText("Connect to a server manually"));
    fireEvent.change(screen.getByLabelText("Server address"), { target: { value: "127.0.0.1:9" } });
    fireEvent.change(screen.getByLabelText("Access token"), { target: { value: "t" } });
    await act(async () => fireEvent.submit(screen.getByLabelText("Server address").closest("form")!));
    const first = screen.getByRole("alert");
    expect(first.textContent).toBe("This address is not a Plex Media Server.");
    await act(async () => fireEvent.submit(screen.getByLabelText("Server address").closest("form")!));
    expect(screen.getByRole("alert")).not.toBe(first);
    fireEvent.click(screen.getByText("Back"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
