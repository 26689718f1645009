import { DownloadsBadge } from "../downloads/DownloadsBadge";
import { useNavStore } from "../nav/navStore";
import { tabOf, type Route, type TabId } from "../nav/routes";
import { shortcutLabel } from "../platform/host";
import { Icon } from "../ui/Icon";
import { LogoMark } from "../ui/LogoMark";
import { AccountButton } from "./AccountButton";
import { WindowControls } from "./WindowControls";

export const navTabs: { id: TabId; label: string; route: Route }[] = [
  { id: "home", label: "Home", route: { name: "home" } },
  { id: "movies", label: "Movies", route: { name: "section", kind: "movie", tab: "discover" } },
  { id: "shows", label: "TV Shows", route: { name: "section", kind: "show", tab: "discover" } },
  { id: "downloads", label: "Downloads", route: { name: "downloads" } },
];

export function TopBar({ solid }: { solid: boolean }) {
  const route = useNavStore((state) => state.current.route);
  const canBack = useNavStore((state) => state.index > 0);
  const { navigate, back } = useNavStore.getState();
  const lit = tabOf(route);
  const showBack = canBack && lit === "";
  return (
    <header className={solid ? "top-bar solid" : "top-bar"} data-drag-region="">
      <div className="top-left" data-drag-region="">
        <button
          type="button"
          className={showBack ? "back-btn" : "back-btn collapsed"}
          aria-label="Back"
          tabIndex={showBack ? 0 : -1}
          aria-hidden={!showBack}
          onClick={back}
        >
          <Icon name="arrowLeft" size={19} />
        </button>
        <button type="button" className="brand" aria-label="Lumaret home" onClick={() => navigate({ name: "home" })}>
          <LogoMark size={24} />
          <span className="brand-word">LUMARET</span>
        </button>
        <nav className="tabs" aria-label="Main navigation" data-drag-region="">
          {navTabs.map((tab) => (
            <button key={tab.id} type="button" className={lit === tab.id ? "tab active" : "tab"} onClick={() => navigate(tab.route)}>
              {tab.label}
              {tab.id === "downloads" && <DownloadsBadge />}
            </button>
          ))}
        </nav>
      </div>
      <div className="top-right" data-drag-region="">
        <button
          type="button"
          className={lit === "search" ? "icon-btn lit" : "icon-btn"}
          aria-label="Search"
          title={`Search (${shortcutLabel("K")})`}
          onClick={() => navigate({ name: "search" })}
        >
          <Icon name="search" size={19} />
        </button>
        <button
          type="button"
          className={lit === "settings" ? "icon-btn lit" : "icon-btn"}
          aria-label="Settings"
          title="Settings"
          onClick={() => navigate({ name: "settings", mode: "app", tab: "general" })}
        >
          <Icon name="settings" size={19} />
        </button>
        <AccountButton />
        <WindowControls />
      </div>
    </header>
  );
}
