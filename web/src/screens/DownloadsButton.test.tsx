import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { expiredMessage, useAccountStore } from "../account/accountStore";
import { useDownloadsStore, type DownloadRecord } from "../downloads/downloadsStore";
import { OfflineShell } from "../boot/OfflineShell";
import { ServerClient } from "../plex/serverClient";
import { queryClient } from "../ui/queryClient";
import { ServerChooser } from "./ServerChooser";
import { SignInScreen } from "./SignInScreen";

afterEach(cleanup);

const record = (status: DownloadRecord["status"]): DownloadRecord => ({
  id: "m1-1", filePath: "/videos/Arrival.mkv", total: 1, received: 1, status, error: null, createdAt: 1, speed: 0,
  meta: { raw: { type: "movie", title: "Arrival" } },
});
const unreachable = "Cannot reach Den. Check that the server is online and reachable from this computer.";
const den = new ServerClient("http://127.0.0.1:1", "tok", "m1", "Den", true, true);

describe("the way to the downloaded titles from a screen without a server", () => {
  it.each([
    ["the expired session's sign-in card", "signed-out", expiredMessage, null, "completed", true],
    ["the chooser of a server that cannot be reached", "choose-server", unreachable, null, "completed", true],
    ["the sign-in card with only an unfinished download", "signed-out", "", null, "paused", false],
    ["the chooser that keeps a connected server", "choose-server", "", den, "completed", false],
  ] as const)("%s", (_, status, error, server, downloadStatus, offered) => {
    useAccountStore.setState({ status, error, server, accountToken: null, resources: [] });
    useDownloadsStore.setState({ items: [record(downloadStatus)] });
    render(status === "signed-out" ? <SignInScreen /> : <ServerChooser />);
    // The screen's own sentence stays beside the offer.
    if (error) expect(screen.getByText(error)).toBeTruthy();
    const button = screen.queryByRole("button", { name: "Downloaded titles" });
    expect(button !== null).toBe(offered);
    if (!button) return;
    fireEvent.click(button);
    expect(useAccountStore.getState()).toMatchObject({ status: "offline", error });
  });
});

describe("the offline screen opened for the downloaded titles", () => {
  it.each([
    ["the sign-in card", "signed-out", "", "You’re not signed in. Downloaded titles play from this computer.", "Sign in"],
    ["the expired session's sign-in card", "signed-out", expiredMessage, expiredMessage, "Sign in"],
    ["the chooser", "choose-server", "", "No server is chosen. Downloaded titles play from this computer.", "Choose a server"],
    ["the chooser of a server that cannot be reached", "choose-server", unreachable, unreachable, "Choose a server"],
  ] as const)("from %s says so, and goes back there, as it was, with nothing tried", async (_, status, error, sentence, back) => {
    useAccountStore.setState({ status, error, server: null, accountToken: null, resources: [] });
    useDownloadsStore.setState({ items: [record("completed")] });
    render(status === "signed-out" ? <SignInScreen /> : <ServerChooser />);
    fireEvent.click(screen.getByRole("button", { name: "Downloaded titles" }));
    cleanup();
    render(
      <QueryClientProvider client={queryClient}>
        <OfflineShell />
      </QueryClientProvider>,
    );
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: back }));
    expect(useAccountStore.getState()).toMatchObject({ status, error });
  });
});
