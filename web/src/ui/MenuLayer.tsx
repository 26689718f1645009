import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { Icon } from "./Icon";
import { placeMenu, useMenuStore, type MenuItem, type Rect } from "./menus";

interface PanelProps {
  items: MenuItem[];
  x: number;
  y: number;
  level: number;
  align?: "start" | "end";
  anchor?: Rect;
  altX?: number;
  minWidth: number;
  /** Focus the first entry when the panel appears: a menu, or a submenu opened from the keyboard. */
  focusFirst: boolean;
  /** A submenu's way back to the entry that opened it. */
  onBack?: () => void;
}

const entriesOf = (panel: HTMLElement) => [...panel.querySelectorAll<HTMLButtonElement>(":scope > .menu-item:not(:disabled)")];

function MenuPanel({ items, x, y, level, align, anchor, altX, minWidth, focusFirst, onBack }: PanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [sub, setSub] = useState<{ index: number; x: number; y: number; altX: number; byKey: boolean } | null>(null);
  const close = useMenuStore((state) => state.close);

  useLayoutEffect(() => {
    const element = panel.current!;
    const { width, height } = element.getBoundingClientRect();
    setPlace(placeMenu({ x, y, w: width, h: height, level, align, anchor, altX }, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y, level, align, anchor, altX, items]);

  useEffect(() => {
    if (focusFirst) entriesOf(panel.current!)[0]?.focus();
  }, [focusFirst]);

  const openSub = (index: number, entry: HTMLElement, byKey: boolean) => {
    const r = entry.getBoundingClientRect();
    setSub({ index, x: r.right + 4, y: r.top - 6, altX: r.left - 4, byKey });
  };

  // Up and down move through the entries, Home and End to the ends; right (or Enter) opens a
  // submenu, left goes back from one.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target instanceof HTMLElement && event.target.closest(".menu-panel") !== panel.current) return;
    const entries = entriesOf(panel.current!);
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const move = (to: number) => {
      event.preventDefault();
      entries[(to + entries.length) % entries.length]?.focus();
    };
    if (event.key === "ArrowDown") move(at + 1);
    else if (event.key === "ArrowUp") move(at < 0 ? -1 : at - 1);
    else if (event.key === "Home") move(0);
    else if (event.key === "End") move(-1);
    else if (event.key === "ArrowRight" && at >= 0) {
      const index = Number(entries[at].dataset.index);
      if (!items[index]?.submenu) return;
      event.preventDefault();
      openSub(index, entries[at], true);
    } else if (event.key === "ArrowLeft" && onBack) {
      event.preventDefault();
      onBack();
    }
  };

  const style: CSSProperties = {
    left: place?.left ?? x,
    top: place?.top ?? y,
    minWidth,
    maxHeight: window.innerHeight - 24,
    opacity: place ? 1 : 0,
  };

  return (
    <>
      <div ref={panel} className="menu-panel" role="menu" style={style} onKeyDown={onKeyDown} onContextMenu={(event) => event.preventDefault()}>
        {items.map((item, index) => {
          if (item.divider) return <div key={index} className="menu-sep" role="separator" />;
          if (item.heading) return <div key={index} className="menu-heading">{item.heading}</div>;
          const classes = ["menu-item", item.danger && "danger", sub?.index === index && "open"].filter(Boolean).join(" ");
          return (
            <button
              key={index}
              type="button"
              data-index={index}
              role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
              aria-checked={item.checked}
              aria-haspopup={item.submenu ? "menu" : undefined}
              aria-expanded={item.submenu ? sub?.index === index : undefined}
              className={classes}
              disabled={item.disabled}
              onMouseEnter={(event) => {
                if (!item.submenu) return setSub(null);
                openSub(index, event.currentTarget, false);
              }}
              onClick={(event) => {
                // A click on a submenu's entry comes from the mouse (already open) or Enter and Space.
                if (item.submenu) return openSub(index, event.currentTarget, event.detail === 0);
                close();
                item.onSelect?.();
              }}
            >
              <span className="menu-icon">
                {item.checked === true ? <Icon name="check" size={16} /> : item.checked === false ? null : item.icon && <Icon name={item.icon} size={16} />}
              </span>
              <span className="menu-label">{item.label}</span>
              {item.hint && <span className="menu-hint">{item.hint}</span>}
              {item.submenu && <Icon name="next" size={14} />}
            </button>
          );
        })}
      </div>
      {sub && items[sub.index]?.submenu && (
        <MenuPanel
          items={items[sub.index].submenu!}
          x={sub.x}
          y={sub.y}
          altX={sub.altX}
          level={level + 1}
          minWidth={180}
          focusFirst={sub.byKey}
          onBack={() => {
            const opener = panel.current?.querySelector<HTMLElement>(`[data-index="${sub.index}"]`);
            setSub(null);
            opener?.focus();
          }}
        />
      )}
    </>
  );
}

/** Draws the open menu above the page; any press outside, Escape, a resize or a wheel closes it. */
export function MenuLayer() {
  const menu = useMenuStore((state) => state.menu);
  const close = useMenuStore((state) => state.close);

  // The focus goes back where it was when the menu closes, so the keyboard user keeps their place.
  // A layout effect: it reads the focus before the panel moves it to its first entry.
  useLayoutEffect(() => {
    if (!menu) return;
    const opener = document.activeElement;
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected && !opener.closest(".menu-layer")) opener.focus();
    };
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
    };
  }, [menu, close]);

  if (!menu) return null;
  return (
    <div
      className="menu-layer"
      onMouseDown={(event) => {
        if (!(event.target as Element).closest(".menu-panel")) close();
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        close();
      }}
      onWheel={close}
    >
      <MenuPanel items={menu.items} x={menu.x} y={menu.y} level={0} align={menu.align} anchor={menu.anchor} minWidth={menu.minWidth ?? 220} focusFirst />
    </div>
  );
}
