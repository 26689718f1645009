import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAccountStore } from "../../account/accountStore";
import { parseItem } from "../../plex/items";
import { ServerClient } from "../../plex/serverClient";
import { TitleArt } from "./badges";

const movie = (logo: string) => parseItem({ ratingKey: "7", type: "movie", title: "Night Harbor", Image: logo ? [{ type: "clearLogo", url: logo }] : [] });

/** A logo already in the browser's memory: its load arrives as soon as the image is in the page. */
function LoadsAtOnce() {
  useLayoutEffect(() => {
    document.querySelector(".title-art img")?.dispatchEvent(new Event("load"));
  });
  return null;
}

/** What the heading shows: the logo once it has loaded (it is invisible before), else its text. */
function shown(): string {
  const heading = screen.getByRole("heading");
  const image = heading.querySelector("img");
  if (!image) return `text ${heading.textContent}`;
  return image.classList.contains("ready") ? `logo ${image.alt}` : "nothing";
}

describe("the title logo", () => {
  beforeEach(() => useAccountStore.setState({ server: new ServerClient("http://127.0.0.1:1", "t", "m1", "Den", true, true) }));
  afterEach(() => {
    cleanup();
    useAccountStore.setState({ server: null });
  });

  it("shows the logo however soon it loads, across titles and after the hero is built again", () => {
    const view = render(<><TitleArt item={movie("/logo/1")} /><LoadsAtOnce /></>);
    expect(shown()).toBe("logo Night Harbor");
    view.rerender(<><TitleArt item={movie("/logo/2")} /><LoadsAtOnce /></>);
    expect(shown()).toBe("logo Night Harbor");
    view.unmount();
    render(<><TitleArt item={movie("/logo/2")} /><LoadsAtOnce /></>);
    expect(shown()).toBe("logo Night Harbor");
  });

  it("shows the title text without a logo, when the logo fails, and until the next logo has its own answer", () => {
    const view = render(<TitleArt item={movie("")} />);
    expect(shown()).toBe("text Night Harbor");
    view.rerender(<TitleArt item={movie("/logo/3")} />);
    fireEvent.error(screen.getByRole("img"));
    expect(shown()).toBe("text Night Harbor");
    view.rerender(<TitleArt item={movie("/logo/4")} />);
    fireEvent.load(screen.getByRole("img"));
    expect(shown()).toBe("logo Night Harbor");
  });
});
