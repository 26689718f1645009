// What a card does with clicks, keys and its context menu: open, play, or show the actions menu.
import type { KeyboardEvent, MouseEvent } from "react";
import type { LibraryItem } from "../../plex/items";
import { openMenu } from "../../ui/menus";
import { openItem, playWithVersionChoice } from "../itemActions";
import { itemMenu, type MenuContext } from "../itemMenu";

export function cardHandlers(item: LibraryItem, context: MenuContext = {}) {
  return {
    onClick: () => openItem(item),
    onContextMenu(event: MouseEvent) {
      event.preventDefault();
      openMenu(itemMenu(item, context), { x: event.clientX, y: event.clientY });
    },
    onKeyDown(event: KeyboardEvent) {
      if (event.target !== event.currentTarget) return;
      if (event.key === "Enter") {
        event.preventDefault();
        openItem(item);
      } else if (event.key === " ") {
        event.preventDefault();
        playWithVersionChoice(item);
      }
    },
  };
}

/** The More button of a card or row: the actions menu below it. */
export function openMenuAt(item: LibraryItem, button: Element, context: MenuContext = {}) {
  openMenu(itemMenu(item, context), button);
}
