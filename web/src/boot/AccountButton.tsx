import { useAccountStore } from "../account/accountStore";
import { navigate } from "../nav/navStore";
import { Spinner } from "../ui/controls";
import { openMenu, type MenuItem } from "../ui/menus";
import { homeProfiles } from "./homeProfiles";

export function connectionHint(connection: { local: boolean; relay: boolean } | null): string | undefined {
  if (!connection) return undefined;
  return connection.relay ? "Relay" : connection.local ? "Local" : "Remote";
}

export function AccountButton() {
  const user = useAccountStore((state) => state.user);
  const server = useAccountStore((state) => state.server);
  const connection = useAccountStore((state) => state.connection);
  const signingOut = useAccountStore((state) => state.signingOut);
  const { users, switchTo } = homeProfiles();
  const letter = (user?.title || server?.name || "L").charAt(0).toUpperCase();

  const open = (button: HTMLElement) => {
    const items: MenuItem[] = [
      { heading: user?.title || "Lumaret" },
      {
        label: server?.name ?? "No server",
        hint: connectionHint(connection),
        icon: "server",
        onSelect: () => useAccountStore.getState().showServerPicker(),
      },
    ];
    if (users.length > 1) {
      items.push({
        label: "Switch profile",
        icon: "users",
        submenu: users.map((profile) => ({
          label: profile.title,
          checked: profile.uuid === user?.uuid,
          onSelect: () => void switchTo(profile),
        })),
      });
    }
    if (server?.owned) {
      items.push({ divider: true }, {
        label: "Server dashboard",
        icon: "activity",
        onSelect: () => navigate({ name: "settings", mode: "server", tab: "dashboard" }),
      });
    }
    items.push({ divider: true }, { label: "Sign out", icon: "logout", onSelect: () => void useAccountStore.getState().signOut() });
    openMenu(items, button, { align: "end", minWidth: 250 });
  };

  return (
    <button
      type="button"
      className="account-btn"
      aria-label="Account"
      title={signingOut ? "Signing out…" : "Account"}
      disabled={signingOut}
      onClick={(event) => open(event.currentTarget)}
    >
      {signingOut ? <Spinner size={16} /> : user?.thumb ? <img src={user.thumb} alt="" draggable={false} /> : <span>{letter}</span>}
    </button>
  );
}
