import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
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
}

function MenuPanel({ items, x, y, level, align, anchor, altX, minWidth }: PanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [sub, setSub] = useState<{ index: number; x: number; y: number; altX: number } | null>(null);
  const close = useMenuStore((state) => state.close);

  useLayoutEffect(() => {
    const element = panel.current!;
    const { width, height } = element.getBoundingClientRect();
    setPlace(placeMenu({ x, y, w: width, h: height, level, align, anchor, altX }, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y, level, align, anchor, altX, items]);

  const style: CSSProperties = {
    left: place?.left ?? x,
    top: place?.top ?? y,
    minWidth,
    maxHeight: window.innerHeight - 24,
    opacity: place ? 1 : 0,
  };

  return (
    <>
      <div ref={panel} className="menu-panel" role="menu" style={style} onContextMenu={(event) => event.preventDefault()}>
        {items.map((item, index) => {
          if (item.divider) return <div key={index} className="menu-sep" role="separator" />;
          if (item.heading) return <div key={index} className="menu-heading">{item.heading}</div>;
          const classes = ["menu-item", item.danger && "danger", sub?.index === index && "open"].filter(Boolean).join(" ");
          return (
            <button
              key={index}
              type="button"
              role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
              aria-checked={item.checked}
              className={classes}
              disabled={item.disabled}
              onMouseEnter={(event) => {
                if (!item.submenu) return setSub(null);
                const r = event.currentTarget.getBoundingClientRect();
                setSub({ index, x: r.right + 4, y: r.top - 6, altX: r.left - 4 });
              }}
              onClick={() => {
                if (item.submenu) return;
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
        <MenuPanel items={items[sub.index].submenu!} x={sub.x} y={sub.y} altX={sub.altX} level={level + 1} minWidth={180} />
      )}
    </>
  );
}

/** Draws the open menu above the page; any press outside, Escape, a resize or a wheel closes it. */
export function MenuLayer() {
  const menu = useMenuStore((state) => state.menu);
  const close = useMenuStore((state) => state.close);

  useEffect(() => {
    if (!menu) return;
    const onKey = (event: KeyboardEvent) => {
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
      <MenuPanel items={menu.items} x={menu.x} y={menu.y} level={0} align={menu.align} anchor={menu.anchor} minWidth={menu.minWidth ?? 220} />
    </div>
  );
}
