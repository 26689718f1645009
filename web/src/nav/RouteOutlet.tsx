import { lazy, Suspense, useLayoutEffect, useRef, type ComponentType } from "react";
import HomeScreen from "../screens/HomeScreen";
import ItemScreen from "../screens/ItemScreen";
import SectionScreen from "../screens/SectionScreen";
import { PageLoader } from "../ui/controls";
import { useNavStore } from "./navStore";
import type { Route } from "./routes";

const screens: Record<Route["name"], ComponentType<{ route: Route }>> = {
  home: HomeScreen,
  section: SectionScreen,
  item: ItemScreen,
  person: lazy(() => import("../screens/PersonScreen")),
  hub: lazy(() => import("../screens/HubScreen")),
  search: lazy(() => import("../screens/SearchScreen")),
  downloads: lazy(() => import("../screens/DownloadsScreen")),
  settings: lazy(() => import("../screens/SettingsScreen")),
};

/** The application shell's scrolling area: the current entry's screen, at its stored offset. */
export function RouteOutlet({ onScrolled }: { onScrolled: (offset: number) => void }) {
  const current = useNavStore((state) => state.current);
  const area = useRef<HTMLDivElement>(null);
  const report = useRef(onScrolled);
  report.current = onScrolled;

  // The offset the area was last seen at: writing the same offset again would only force a layout
  // of the screen just rendered.
  const offset = useRef(0);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    const wanted = current.scroll;
    if (offset.current !== wanted) {
      element.scrollTop = wanted;
      // The write laid the screen out, so reading back where it landed (clamped to a short screen) costs nothing.
      offset.current = element.scrollTop;
    }
    report.current(wanted);
    if (wanted === 0) return;
    // The screen's content arrives with its data; keep trying until the area is tall enough.
    let tries = 0;
    const timer = setInterval(() => {
      if (!area.current || ++tries > 31) return clearInterval(timer);
      area.current.scrollTop = wanted;
      if (Math.abs(area.current.scrollTop - wanted) <= 2) clearInterval(timer);
    }, 50);
    return () => clearInterval(timer);
  }, [current]);

  const Screen = screens[current.route.name];
  return (
    <div
      ref={area}
      className="main-scroll"
      data-route={current.route.name}
      onScroll={(event) => {
        offset.current = event.currentTarget.scrollTop;
        useNavStore.getState().saveScroll(offset.current);
        report.current(offset.current);
      }}
    >
      <main key={current.id} className="page-enter">
        <Suspense fallback={<PageLoader />}>{Screen && <Screen route={current.route} />}</Suspense>
      </main>
    </div>
  );
}
