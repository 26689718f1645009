// The featured hero of home and of a section: one title at a time over its backdrop, rotating.
import { useEffect, useRef, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { artworkPick } from "../format/formatters";
import { useSettingsStore } from "../stores/settingsStore";
import { Button, IconButton } from "../ui/controls";
import { openMenu } from "../ui/menus";
import { Backdrop } from "./Backdrop";
import { FactsLine, TitleArt } from "./cards/badges";
import type { Feature } from "./features";
import { openItem, playWithVersionChoice } from "./itemActions";
import { itemMenu } from "./itemMenu";

export const heroRotationMs = 8000;

/** The hero rotates only when all of these hold. */
export const shouldRotate = (s: { heroRotation: boolean; reducedMotion: boolean; count: number; hovered: boolean; visible: boolean }) =>
  s.heroRotation && !s.reducedMotion && s.count >= 2 && !s.hovered && s.visible;

export function FeaturedHero({ features, variant = "home" }: { features: Feature[]; variant?: "home" | "section" }) {
  const heroRotation = useSettingsStore((state) => state.heroRotation);
  const reducedMotion = useSettingsStore((state) => state.reducedMotion);
  const server = useAccountStore((state) => state.server);
  const [index, setIndex] = useState(0);
  const [turn, setTurn] = useState(0);
  const [hovered, setHovered] = useState(false);
  const [visible, setVisible] = useState(true);
  const hero = useRef<HTMLElement>(null);

  const current = features.length === 0 ? -1 : Math.min(index, features.length - 1);
  const rotating = shouldRotate({ heroRotation, reducedMotion, count: features.length, hovered, visible });
  const show = (next: number) => {
    setIndex(next);
    setTurn((n) => n + 1);
  };

  useEffect(() => {
    const element = hero.current;
    if (!element) return;
    const observer = new IntersectionObserver(([entry]) => setVisible(entry.intersectionRatio > 0.4), { threshold: [0, 0.4, 1] });
    observer.observe(element);
    return () => observer.disconnect();
  }, [features.length > 0]);

  useEffect(() => {
    if (!rotating) return;
    const timer = setTimeout(() => show((current + 1) % features.length), heroRotationMs);
    return () => clearTimeout(timer);
  }, [rotating, turn, current, features.length]);

  // The next title's backdrop is loaded and decoded before the rotation needs it.
  const next = features.length >= 2 ? features[(current + 1) % features.length].item : null;
  const nextArt = next ? artworkPick(next, "backdrop") : "";
  useEffect(() => {
    if (!nextArt || !server) return;
    const image = new Image();
    image.src = server.image(nextArt, 1600, 900);
    image.decode().catch(() => {});
  }, [nextArt, server]);

  if (current < 0) return <section className={`hero ${variant} empty`} />;
  const { item } = features[current];
  const logoBox = variant === "home" ? { maxWidth: 420, maxHeight: 128 } : { maxWidth: 380, maxHeight: 108 };
  return (
    <section ref={hero} className={`hero ${variant}`} onPointerEnter={() => setHovered(true)} onPointerLeave={() => setHovered(false)}>
      <Backdrop item={item} className="hero-backdrop" />
      <div className="hero-content" key={`${turn}-${item.id}`}>
        <TitleArt item={item} {...logoBox} />
        <FactsLine item={item} />
        <p className="hero-summary">{item.summary}</p>
        <div className="hero-actions">
          <Button variant="primary" size="lg" icon="play" label={item.viewOffset > 0 ? "Resume" : "Play"} onClick={() => playWithVersionChoice(item)} />
          <Button size="lg" icon="info" label="More info" onClick={() => openItem(item)} />
          <IconButton round icon="dots" label="More actions" onClick={(event) => openMenu(itemMenu(item), event.currentTarget)} />
        </div>
      </div>
      {features.length >= 2 && (
        <div className="hero-dots" role="tablist" aria-label="Featured titles">
          {features.map((feature, i) => (
            <button
              key={feature.item.id}
              type="button"
              role="tab"
              aria-label={feature.item.title}
              aria-selected={i === current}
              className={i === current ? (rotating ? "hero-dot current rotating" : "hero-dot current") : "hero-dot"}
              onClick={() => show(i)}
            >
              {i === current && <span key={turn} className="hero-dot-fill" />}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
