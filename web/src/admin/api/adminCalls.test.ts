import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakePlex, type FakePlex } from "fake-plex";
import { ServerClient } from "../../plex/serverClient";
import type { LibrarySection } from "../../plex/sections";
import { browseServerFolders, createSection, editSection, fetchSectionSize, foreignFolderMessage, refreshSection } from "./libraries";
import { butlerTitle, enumValues, fetchButlerTasks, fetchRemoteAccess, fetchServerPrefs, fetchServerUpdate, saveServerPrefs } from "./prefs";
import { fetchAccounts, fetchBandwidth, fetchSessions, groupBandwidth, parseHistoryEntry, terminateSession } from "./status";

let fake: FakePlex;
let client: ServerClient;

beforeAll(async () => {
  fake = await startFakePlex({ library: { seed: 4, movies: 10, shows: 2 } });
  const home = fake.addresses.servers[0];
  client = new ServerClient(home.connections[0].uri, home.accessToken, home.machineIdentifier, home.name, true, true);
});
afterAll(() => fake.close());
beforeEach(() => fake.reset());

/** The query pairs of the requests to a path, as the fake received them. */
const sent = (path: string, method?: string) => fake.log.list({ path, method }).map((entry) => entry.query);

describe("reading answers", () => {
  it.each([
    ["a:b:c", [{ value: "a", label: "b:c" }]],
    ["x|1:One", [{ value: "x", label: "x" }, { value: "1", label: "One" }]],
    ["", null],
  ])("enumValues(%j)", (text, options) => {
    expect(enumValues(text)).toEqual(options);
  });

  it("groups bandwidth by second, local apart from remote, oldest first", () => {
    expect(
      groupBandwidth([
        { at: 20, lan: true, bytes: 5 },
        { at: 10, lan: true, bytes: 1000 },
        { at: 10, lan: false, bytes: 500 },
        { at: 20, lan: "1", bytes: 7 },
      ]),
    ).toEqual([
      { at: 10, lan: 1000, wan: 500 },
      { at: 20, lan: 12, wan: 0 },
    ]);
  });

  it("titles tasks and history entries", () => {
    expect(butlerTitle("ButlerTaskCleanOldBundles")).toBe("Clean Old Bundles");
    expect(parseHistoryEntry({ type: "episode", parentIndex: 1, index: 2, title: "Pilot", grandparentTitle: "Show" }).subtitle).toBe("S1 · E2 Pilot");
    expect(parseHistoryEntry({ type: "movie", title: "Film" }).subtitle).toBe("");
  });

  it("reads the fake server's administration answers", async () => {
    const prefs = await fetchServerPrefs(client);
    expect(prefs.find((p) => p.id === "secureConnections")?.options?.[1]).toEqual({ value: "1", label: "Preferred" });
    const tasks = await fetchButlerTasks(client);
    expect(tasks.find((t) => t.name === "CleanOldBundles")?.title).toBe("Clean Old Bundles");
    expect(tasks.find((t) => t.name === "RefreshLibraries")?.title).toBe("Refresh Libraries");
    expect((await fetchAccounts(client)).get(3)).toBe("Owner");
    expect((await fetchRemoteAccess(client)).mappingState).toBe("mapped");
    const update = await fetchServerUpdate(client);
    expect([update.version !== "", update.state, update.canInstall]).toEqual([true, "available", false]);
    const sessions = await fetchSessions(client);
    expect(sessions[0].sessionId).not.toBe("");
    expect(sessions[0].item.title).not.toBe("");
    const bandwidth = await fetchBandwidth(client);
    expect(bandwidth.points.length).toBeGreaterThan(100);
    expect(bandwidth.devices.get(11)).toBe("Living Room TV");
    const movies = { id: "1", type: "movie" } as LibrarySection;
    const shows = { id: "2", type: "show" } as LibrarySection;
    expect([await fetchSectionSize(client, movies), await fetchSectionSize(client, shows)]).toEqual([10, 2]);
    expect(sent("/library/sections/2/all").at(-1)).toEqual([["X-Plex-Container-Size", "0"], ["type", "2"]]);
  });
});

describe("what reaches the server", () => {
  it("sends every preference change, a false flag as false and a cleared one as empty", async () => {
    const changes = new Map<string, boolean | number | string>([["logDebug", false], ["TranscoderThrottleBuffer", 90], ["customConnections", ""]]);
    await saveServerPrefs(client, changes);
    expect(sent("/:/prefs", "PUT")[0]).toEqual([["logDebug", "false"], ["TranscoderThrottleBuffer", "90"], ["customConnections", ""]]);
  });

  it("leaves out an empty reason and an unforced scan's force", async () => {
    const [session] = await fetchSessions(client);
    await terminateSession(client, session.sessionId, "");
    await refreshSection(client, "1");
    await refreshSection(client, "2", true);
    expect(sent("/status/sessions/terminate")).toEqual([[["sessionId", session.sessionId]]]);
    expect(sent("/library/sections/*").filter((q) => q.length)).toEqual([[["force", "1"]]]);
  });

  it("creates and edits libraries with every field in order and one location per folder", async () => {
    await createSection(client, {
      name: "My Movies", type: "movie", agent: "tv.plex.agents.movie", scanner: "Plex Movie", language: "en-US",
      locations: ["/media/disk1/Films", "/data/movies"],
    });
    const [created] = sent("/library/sections", "POST");
    expect(created).toEqual([
      ["name", "My Movies"], ["type", "movie"], ["agent", "tv.plex.agents.movie"], ["scanner", "Plex Movie"], ["language", "en-US"],
      ["location", "/media/disk1/Films"], ["location", "/data/movies"],
    ]);
    const section = { id: "1", agent: "tv.plex.agents.movie", language: "" } as LibrarySection;
    await editSection(client, section, { name: "Films", locations: ["/data/movies"] });
    expect(sent("/library/sections/1", "PUT")[0]).toEqual([["name", "Films"], ["agent", "tv.plex.agents.movie"], ["language", ""], ["location", "/data/movies"]]);
  });

  it("follows folder keys only as paths on the connected server", async () => {
    const root = await browseServerFolders(client);
    const media = root.find((folder) => folder.path === "/media")!;
    expect((await browseServerFolders(client, media.key)).map((folder) => folder.title)).toEqual(["disk1", "disk2"]);
    for (const key of ["http://127.0.0.1:9/services/browse", "//evil.example/x", "services/browse"]) {
      await expect(browseServerFolders(client, key)).rejects.toThrow(foreignFolderMessage);
    }
    expect(fake.log.list({ path: "/services/browse*" })).toHaveLength(2);
  });
});
