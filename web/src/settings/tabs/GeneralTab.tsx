import { useAccountStore } from "../../account/accountStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { Button, Select } from "../../ui/controls";
import { confirm } from "../../ui/dialogs";
import { sectionsQuery } from "../../ui/queryClient";
import { PrefRow, SettingsSection } from "../blocks";

/** The server's address without its token. */
export function addressWithoutToken(uri: string): string {
  return uri.replace(/X-Plex-Token=[^&]*/, "");
}

function LibraryRow({ kind, label, description }: { kind: "movie" | "show"; label: string; description: string }) {
  const key = kind === "movie" ? "movieSection" : "showSection";
  const chosen = useSettingsStore((state) => state[key]);
  const sections = (sectionsQuery().data ?? []).filter((section) => section.type === kind);
  if (sections.length <= 1) return null;
  return (
    <PrefRow
      label={label}
      description={description}
      control={
        <Select
          label={label}
          value={sections.some((s) => s.id === chosen) ? chosen : sections[0].id}
          options={sections.map((section) => ({ value: section.id, label: section.title }))}
          onChange={(value) => useSettingsStore.getState().set(key, value)}
        />
      }
    />
  );
}

export function GeneralTab() {
  const user = useAccountStore((state) => state.user);
  const accountToken = useAccountStore((state) => state.accountToken);
  const server = useAccountStore((state) => state.server);
  const connection = useAccountStore((state) => state.connection);
  const startPage = useSettingsStore((state) => state.startPage);
  const watchedPercent = useSettingsStore((state) => state.watchedPercent);
  const set = useSettingsStore((state) => state.set);

  const signOut = async () => {
    if (await confirm("Sign out of Plex?", "Downloads stay on this computer. You can sign in again at any time.", "Sign out")) {
      await useAccountStore.getState().signOut();
    }
  };
  const where = connection?.relay ? "Plex Relay" : connection?.local ? "Local network" : "Remote";

  return (
    <>
      <SettingsSection title="Account" description="Your Plex account and the server Lumaret is browsing.">
        <PrefRow
          label={user?.title || "Signed in with a server token"}
          description={user?.email || "Manual connection"}
          control={<Button variant="ghost" size="sm" icon="logout" label="Sign out" onClick={() => void signOut()} />}
        />
        <PrefRow
          label="Server"
          description={server ? `${server.name} · ${where} · ${addressWithoutToken(server.uri)}` : ""}
          control={
            <Button
              variant="ghost"
              size="sm"
              icon="swap"
              label="Change"
              disabled={!accountToken}
              onClick={() => useAccountStore.getState().showServerPicker()}
            />
          }
        />
      </SettingsSection>
      <SettingsSection title="Browsing">
        <PrefRow
          label="Start on"
          description="The page Lumaret opens to."
          control={
            <Select
              label="Start on"
              value={startPage}
              options={[
                { value: "home", label: "Home" },
                { value: "movies", label: "Movies" },
                { value: "shows", label: "TV Shows" },
              ]}
              onChange={(value) => set("startPage", value)}
            />
          }
        />
        <LibraryRow kind="movie" label="Movies library" description="The library shown in Movies." />
        <LibraryRow kind="show" label="TV Shows library" description="The library shown in TV Shows." />
        <PrefRow
          label="Mark as watched at"
          description="How far into a title playback counts as watched. This belongs to Lumaret and doesn’t change your server."
          control={
            <Select
              label="Mark as watched at"
              value={watchedPercent}
              options={[70, 75, 80, 85, 90, 95].map((n) => ({ value: n, label: `${n}%` }))}
              onChange={(value) => set("watchedPercent", value)}
            />
          }
        />
      </SettingsSection>
    </>
  );
}
