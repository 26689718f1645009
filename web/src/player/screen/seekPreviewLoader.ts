// The seek bar's thumbnails, fetched one at a time. The web view goes on loading an image whose
// address changed or whose element left the page, so a scrub across twenty thumbnails would ask
// the server for all twenty and show the last one only after the rest. Here at most one is on
// its way; an address wanted meanwhile waits and replaces whatever waited before it, so only the
// latest wanted thumbnail is asked next, and one no longer wanted (the preview hidden, the bar
// gone) is never asked at all.
import { useEffect, useState } from "react";

type Show = (image: HTMLImageElement | null) => void;

export class LatestImageLoader {
  private wanted = "";
  private loading = "";
  private shown: { address: string; image: HTMLImageElement } | null = null;
  private show: Show | null = null;

  /** Hands loaded images to `show` until the returned function lets go; letting go wants nothing. */
  attach(show: Show): () => void {
    this.show = show;
    return () => {
      if (this.show === show) this.show = null;
      this.want("");
    };
  }

  /** The address to show now ("" for none). A thumbnail already shown stays until the next arrives. */
  want(address: string): void {
    this.wanted = address;
    if (!address) return this.display(null);
    if (!this.loading && this.shown?.address !== address) this.load(address);
  }

  private load(address: string) {
    const image = new Image();
    image.alt = "";
    image.draggable = false;
    image.decoding = "async";
    const settle = (loaded: boolean) => {
      image.onload = image.onerror = null;
      this.loading = "";
      if (address === this.wanted) this.display(loaded ? { address, image } : null);
      else if (this.wanted && this.wanted !== this.shown?.address) this.load(this.wanted);
    };
    image.onload = () => settle(true);
    image.onerror = () => settle(false);
    this.loading = address;
    image.src = address;
  }

  private display(shown: { address: string; image: HTMLImageElement } | null) {
    this.shown = shown;
    this.show?.(shown?.image ?? null);
  }
}

const seekPreviews = new LatestImageLoader();

/** The loaded thumbnail for `address`, or the one before it while it loads; none for "". */
export function useSeekPreview(address: string): HTMLImageElement | null {
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  useEffect(() => seekPreviews.attach(setImage), []);
  useEffect(() => seekPreviews.want(address), [address]);
  return image;
}
