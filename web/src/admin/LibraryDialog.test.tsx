import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { startFakePlex, type FakePlex } from "fake-plex";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { useAccountStore } from "../account/accountStore";
import { ServerClient } from "../plex/serverClient";
import { MenuLayer } from "../ui/MenuLayer";
import { queryClient } from "../ui/queryClient";
import { LibraryDialog } from "./LibraryDialog";

let fake: FakePlex;

beforeAll(async () => {
  fake = await startFakePlex({ library: { seed: 2, movies: 3, shows: 1 } });
  const home = fake.addresses.servers[0];
  useAccountStore.setState({ server: new ServerClient(home.connections[0].uri, home.accessToken, home.machineIdentifier, home.name, true, true) });
});
afterAll(() => fake.close());
afterEach(() => {
  cleanup();
  queryClient.clear();
});

it("a new library's kind resets its name and choices; without a folder or a name it cannot be added", async () => {
  render(
    <QueryClientProvider client={queryClient}>
      <LibraryDialog onClose={() => {}} />
      <MenuLayer />
    </QueryClientProvider>,
  );
  const name = screen.getByRole("textbox") as HTMLInputElement;
  const add = () => screen.getByRole("button", { name: "Add library" }) as HTMLButtonElement;
  expect(name.value).toBe("Movies");
  await waitFor(() => {
    expect(screen.getByRole("button", { name: "Metadata agent" }).textContent).toContain("Plex Movie");
    expect(screen.getByRole("button", { name: "Scanner" }).textContent).toContain("Plex Movie");
  }, { timeout: 10000 });

  // A chosen agent is forgotten with the kind, and the typed name gives way to the kind's.
  fireEvent.click(screen.getByRole("button", { name: "Metadata agent" }));
  fireEvent.click(await screen.findByText("Personal Media"));
  expect(screen.getByRole("button", { name: "Metadata agent" }).textContent).toContain("Personal Media");
  fireEvent.change(name, { target: { value: "Cartoons" } });
  fireEvent.click(screen.getByRole("tab", { name: "TV Shows" }));
  expect(name.value).toBe("TV Shows");
  await waitFor(() => expect(screen.getByRole("button", { name: "Metadata agent" }).textContent).toContain("Plex TV Series"), { timeout: 10000 });

  expect(add().disabled).toBe(true);
  fireEvent.change(name, { target: { value: "   " } });
  expect(add().disabled).toBe(true);
  await act(async () => {});
});
