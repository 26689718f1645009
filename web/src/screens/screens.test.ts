import { describe, expect, it } from "vitest";
import type { PlexResource } from "../account/plexAccount";
import { completeAddress } from "./manualAddress";
import { serverDetails } from "./ServerChooser";

describe("manual server address", () => {
  it.each([
    ["  nas  ", "http://nas:32400"],
    ["https://plex.example.com/", "https://plex.example.com:32400"],
    ["10.0.0.2:8080", "http://10.0.0.2:8080"],
    ["HTTP://nas", "http://nas:32400"],
    ["Https://nas:8443/", "https://nas:8443/"],
    ["[::1]", "http://[::1]:32400"],
    ["http://[fd00::5]/", "http://[fd00::5]:32400"],
    ["[fd00::5]:8080", "http://[fd00::5]:8080"],
    ["host/pms:1x", "http://host/pms:1x"],
  ])("%j becomes %j", (typed, address) => {
    expect(completeAddress(typed)).toBe(address);
  });
});

describe("server rows", () => {
  const resource = (extra: Partial<PlexResource>) => ({ owned: false, sourceTitle: "", platform: "", productVersion: "", ...extra }) as PlexResource;
  it("names the owner, the platform and the version without its build suffix", () => {
    expect(serverDetails(resource({ owned: true, platform: "Linux", productVersion: "1.41.3.9314-a0bfb8370" }))).toBe(
      "Your server · Linux · 1.41.3.9314",
    );
    expect(serverDetails(resource({}))).toBe("Shared by a friend · Plex Media Server");
    expect(serverDetails(resource({ sourceTitle: "Bo" }))).toBe("Shared by Bo · Plex Media Server");
  });
});
