import { lazy, Suspense, type ReactNode } from "react";
import { useAccountStore } from "../account/accountStore";
import { serverNav } from "../admin/serverNav";
import { OfflineMediaSettings } from "../downloads/OfflineMediaSettings";
import { navigate } from "../nav/navStore";
import type { Route } from "../nav/routes";
import { APP_NAV, appTabLabel } from "../settings/appNav";
import { AboutTab, useAppInfo } from "../settings/tabs/AboutTab";
import { GeneralTab } from "../settings/tabs/GeneralTab";
import { InterfaceTab } from "../settings/tabs/InterfaceTab";
import { PlaybackTab } from "../settings/tabs/PlaybackTab";
import { ShortcutsTab } from "../settings/tabs/ShortcutsTab";
import { SubtitlesTab } from "../settings/tabs/SubtitlesTab";
import { PageLoader } from "../ui/controls";
import { Icon } from "../ui/Icon";
import "../styles/admin.css";
import "../styles/settings.css";

const ServerScreen = lazy(() => import("../admin/ServerScreen"));

type Mode = "app" | "server";

const serverGroups = [...new Set(serverNav.map((tab) => tab.group))].map((group) => ({
  group,
  tabs: serverNav.filter((tab) => tab.group === group),
}));

function AppTab({ tab }: { tab: string }) {
  const info = useAppInfo();
  const tabs: Record<string, () => ReactNode> = {
    general: () => <GeneralTab />,
    playback: () => <PlaybackTab />,
    subtitles: () => <SubtitlesTab />,
    interface: () => <InterfaceTab />,
    downloads: () => <OfflineMediaSettings />,
    shortcuts: () => <ShortcutsTab />,
    about: () => <AboutTab info={info} />,
  };
  return <>{tabs[tab]?.() ?? null}</>;
}

/** The settings: the application's own tabs, or the connected server's administration. */
export default function SettingsScreen({ route }: { route: Route }) {
  const server = useAccountStore((state) => state.server);
  if (route.name !== "settings") return null;
  const mode: Mode = route.mode === "server" ? "server" : "app";
  const groups = mode === "app" ? APP_NAV : serverGroups;
  const go = (next: Mode, tab: string) => navigate({ name: "settings", mode: next, tab }, { replace: true });
  const title = mode === "app" ? appTabLabel(route.tab) : (serverNav.find((tab) => tab.id === route.tab)?.label ?? "Settings");

  return (
    <section className="screen settings-screen">
      <nav className="settings-nav" aria-label="Settings">
        <h1>Settings</h1>
        <div className="seg settings-mode" role="tablist">
          <button type="button" role="tab" aria-selected={mode === "app"} className={mode === "app" ? "selected" : undefined} onClick={() => go("app", "general")}>
            Lumaret
          </button>
          <button type="button" role="tab" aria-selected={mode === "server"} className={mode === "server" ? "selected" : undefined} onClick={() => go("server", "dashboard")}>
            Plex server
          </button>
        </div>
        {groups.map(({ group, tabs }) => (
          <div key={group}>
            <div className="settings-group">{group}</div>
            {tabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                aria-current={tab.id === route.tab ? "page" : undefined}
                className={tab.id === route.tab ? "settings-link selected" : "settings-link"}
                onClick={() => go(mode, tab.id)}
              >
                <Icon name={tab.icon} size={16} />
                {tab.label}
              </button>
            ))}
          </div>
        ))}
      </nav>
      <div className="settings-main">
        <header className="settings-header">
          <small>{mode === "app" ? "Lumaret / This computer" : `Plex server / ${server?.name ?? ""}`}</small>
          <h1 className="page-title">{title}</h1>
          {mode === "server" && server && <span className="status-tag">{server.name}</span>}
        </header>
        {mode === "app" ? (
          <AppTab key={route.tab} tab={route.tab} />
        ) : (
          <Suspense fallback={<PageLoader />}>
            <ServerScreen tab={route.tab} />
          </Suspense>
        )}
      </div>
    </section>
  );
}
