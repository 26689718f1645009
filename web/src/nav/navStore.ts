// The page's own navigation history, in memory.
import { create } from "zustand";
import { sameRoute, type Route } from "./routes";

export interface HistoryEntry {
  id: number;
  route: Route;
  scroll: number;
  state: Record<string, unknown>;
}

const cap = 60;
let nextId = 1;
const entry = (route: Route, id = nextId++): HistoryEntry => ({ id, route, scroll: 0, state: {} });

interface NavState {
  entries: HistoryEntry[];
  index: number;
  current: HistoryEntry;
  navigate(route: Route, options?: { replace?: boolean }): void;
  back(): void;
  forward(): void;
  canBack(): boolean;
  saveScroll(offset: number): void;
  setState(values: Record<string, unknown>): void;
  reset(route: Route): void;
}

const first = entry({ name: "home" });

export const useNavStore = create<NavState>()((set, get) => ({
  entries: [first],
  index: 0,
  current: first,
  navigate(route, options = {}) {
    const { entries, index, current } = get();
    if (sameRoute(current.route, route)) return;
    const kept = entries.slice(0, options.replace ? index : index + 1);
    // Replacing a screen by another view of itself (a tab) keeps its id, which keys the mounted
    // screen: only the part that changed is drawn again, not the whole screen.
    kept.push(options.replace && current.route.name === route.name ? entry(route, current.id) : entry(route));
    const trimmed = kept.slice(Math.max(0, kept.length - cap));
    set({ entries: trimmed, index: trimmed.length - 1, current: trimmed[trimmed.length - 1] });
  },
  back() {
    const { entries, index } = get();
    if (index > 0) set({ index: index - 1, current: entries[index - 1] });
  },
  forward() {
    const { entries, index } = get();
    if (index < entries.length - 1) set({ index: index + 1, current: entries[index + 1] });
  },
  canBack: () => get().index > 0,
  // Scroll offsets and screen state change the entry in place and notify nobody.
  saveScroll(offset) {
    get().current.scroll = offset;
  },
  setState(values) {
    Object.assign(get().current.state, values);
  },
  reset(route) {
    const fresh = entry(route);
    set({ entries: [fresh], index: 0, current: fresh });
  },
}));

export const navigate = (route: Route, options?: { replace?: boolean }) => useNavStore.getState().navigate(route, options);
export const back = () => useNavStore.getState().back();
