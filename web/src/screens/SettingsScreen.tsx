import { lazy, Suspense } from "react";
import { useAccountStore } from "../account/accountStore";
import { serverNav } from "../admin/serverNav";
import { navigate } from "../nav/navStore";
import type { Route } from "../nav/routes";
import { PageLoader } from "../ui/controls";
import { Icon } from "../ui/Icon";
import "../styles/admin.css";

const ServerScreen = lazy(() => import("../admin/ServerScreen"));

/** The settings screen: the server-mode tabs with their screens; the app tabs come with the settings work. */
export default function SettingsScreen({ route }: { route: Route }) {
  const server = useAccountStore((state) => state.server);
  if (route.name !== "settings" || route.mode !== "server") return <section className="screen settings-screen" />;
  const current = serverNav.find((tab) => tab.id === route.tab);
  const groups = [...new Set(serverNav.map((tab) => tab.group))];
  return (
    <section className="screen settings-screen">
      <nav className="settings-nav">
        <h1>Settings</h1>
        {groups.map((group) => (
          <div key={group}>
            <div className="settings-group">{group}</div>
            {serverNav
              .filter((tab) => tab.group === group)
              .map((tab) => (
                <button
                  key={tab.id}
                  type="button"
                  className={tab.id === route.tab ? "settings-link selected" : "settings-link"}
                  onClick={() => navigate({ name: "settings", mode: "server", tab: tab.id }, { replace: true })}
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
          <small>Plex server / {server?.name}</small>
          <h1 className="page-title">{current?.label ?? "Settings"}</h1>
        </header>
        <Suspense fallback={<PageLoader />}>
          <ServerScreen tab={route.tab} />
        </Suspense>
      </div>
    </section>
  );
}
