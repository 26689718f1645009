import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import type { ServerResponse } from "node:http";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { useAccountStore } from "../../account/accountStore";
import { parseItem } from "../../plex/items";
import { ServerClient } from "../../plex/serverClient";
import { json, startServer } from "../../test/server";
import { queryClient } from "../../ui/queryClient";
import { FixMatchDialog } from "./FixMatchDialog";

// The server holds back the library list and the search made without an agent until the test
// lets them answer; the candidates it names depend on the agent, as a real server's do.
const held = new Map<string, () => Promise<void>>();
const holdUntilReleased = (name: string, res: ServerResponse, answer: () => void) =>
  held.set(name, () => {
    const sent = new Promise<void>((resolve) => res.on("finish", resolve));
    answer();
    return sent;
  });
const candidate = (name: string) => ({ guid: `plex://movie/${name}`, name, year: 2001, score: 90, thumb: "", summary: "" });

let plex: Awaited<ReturnType<typeof startServer>>;
beforeAll(async () => {
  const sections = { MediaContainer: { Directory: [{ key: "1", type: "movie", title: "Movies", agent: "tv.plex.agents.movie", language: "en-US" }] } };
  const answer = (res: ServerResponse, name: string) => json(res, 200, { MediaContainer: { SearchResult: [candidate(name)] } });
  plex = await startServer({
    "/library/sections": (_req, res) => holdUntilReleased("sections", res, () => json(res, 200, sections)),
    "/library/metadata/9/matches": (_req, res, url) => {
      if (url.searchParams.get("agent")) answer(res, "Harbour (by the library's agent)");
      else holdUntilReleased("search without agent", res, () => answer(res, "Harbour (without an agent)"));
    },
  });
  useAccountStore.setState({ server: new ServerClient(plex.url, "token", "m1", "Den", true, true) });
});
afterAll(() => plex.close());
afterEach(() => {
  cleanup();
  queryClient.clear();
});

const release = (name: string) => act(async () => held.get(name)!());
const shownNames = () => [...document.querySelectorAll(".match-row b")].map((b) => b.textContent);

it("the search made when the library's agent arrives keeps its answer when the one made at opening comes back later", async () => {
  const item = parseItem({ ratingKey: "9", type: "movie", title: "Harbour", librarySectionID: 1 });
  render(
    <QueryClientProvider client={queryClient}>
      <FixMatchDialog item={item} close={() => {}} />
    </QueryClientProvider>,
  );
  // Opened before the library list came: the first search goes without an agent.
  await waitFor(() => expect([...held.keys()].sort()).toEqual(["search without agent", "sections"]));
  await release("sections");
  await waitFor(() => expect(shownNames()).toEqual(["Harbour (by the library's agent)"]));

  // The late answer is sent; the page has long taken it in when 200 ms have passed.
  await release("search without agent");
  await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
  expect(shownNames()).toEqual(["Harbour (by the library's agent)"]);
  expect(screen.getByRole("button", { name: "Search" }).hasAttribute("disabled")).toBe(false);
});
