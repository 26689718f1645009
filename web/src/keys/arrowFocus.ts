// Arrow keys move the focus between cards; "/" jumps to a filter or search field.
export const cardSelector = ".card, .person-card:not(:disabled), .episode-row, .shelf-title-link";
export type Direction = "left" | "right" | "up" | "down";

const overlayOpen = () => document.querySelector(".menu-layer, .dialog-layer") !== null;

export function findSpatialTarget(from: Element, direction: Direction): HTMLElement | null {
  const r = from.getBoundingClientRect();
  const rx = r.left + r.width / 2;
  const ry = r.top + r.height / 2;
  const scope = from.closest(".main-scroll") ?? document;
  let best: HTMLElement | null = null;
  let bestScore = Infinity;
  for (const card of scope.querySelectorAll<HTMLElement>(cardSelector)) {
    if (card === from || card.offsetParent === null) continue;
    const q = card.getBoundingClientRect();
    const dx = q.left + q.width / 2 - rx;
    const dy = q.top + q.height / 2 - ry;
    let primary: number;
    let secondary: number;
    if (direction === "right" || direction === "left") {
      if (direction === "right" ? q.left < r.right - 4 : q.right > r.left + 4) continue;
      if (Math.abs(dy) > 0.6 * r.height) continue;
      primary = direction === "right" ? dx : -dx;
      secondary = Math.abs(dy) * 2;
    } else {
      if (direction === "down" ? q.top < r.bottom - 4 : q.bottom > r.top + 4) continue;
      primary = direction === "down" ? dy : -dy;
      secondary = Math.abs(dx) * 0.35;
    }
    const score = primary + secondary;
    if (score < bestScore) {
      bestScore = score;
      best = card;
    }
  }
  return best;
}

const arrows: Record<string, Direction> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };

export function onArrowKey(event: KeyboardEvent) {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (document.documentElement.classList.contains("player-open") || overlayOpen()) return;
  const target = event.target as Element | null;
  if (event.key === "/") {
    if (target?.closest("input, textarea")) return;
    event.preventDefault();
    const field = document.querySelector<HTMLInputElement>(".library-filter input, input.library-filter, .search-field input, input.search-field");
    field?.focus();
    field?.select();
    return;
  }
  const focused = document.activeElement;
  if (!focused || !focused.matches(cardSelector)) return;
  if ((event.key === "ContextMenu" || (event.shiftKey && event.key === "F10")) && !focused.matches(".shelf-title-link")) {
    event.preventDefault();
    const r = focused.getBoundingClientRect();
    focused.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 24, clientY: r.top + 24 }));
    return;
  }
  const direction = arrows[event.key];
  if (!direction) return;
  const next = findSpatialTarget(focused, direction);
  if (!next) return;
  event.preventDefault();
  next.focus({ preventScroll: true });
  next.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "smooth" });
}
