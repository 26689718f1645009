// The player screen's controls in Chromium with the desktop bridge faked and the stand-in native
// player (support/fake-player.ts): the keyboard's focus under the auto-hide, the seek bar as a
// slider, the volume slider after a mouse press, where a panel opens, and Up Next's frame and
// scrim, and the frame's focus ring and hover cue at the end of a series. Screenshots of the focused controls and of Up Next go to e2e/artifacts/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { repoRoot } from "../support/paths.ts";
import { assertNoPageErrors, connectedStorage, shown } from "../support/screens.ts";
import { atRest, pageTime, settledBox } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "1", "--shows", "1", "--seasons", "1", "--episodes", "4", "--seed", "4"]);
const artifacts = join(repoRoot, "e2e", "artifacts");

async function metadata(path: string) {
  const { fake } = world();
  const headers = { "X-Plex-Token": fake.server("home").accessToken, Accept: "application/json" };
  return (await (await fetch(`${fake.uri("home.local")}${path}`, { headers })).json()).MediaContainer;
}

/** A desktop page connected to the fake, playing the given title. */
async function playing(id: string): Promise<{ session: Session; page: Page }> {
  const { fake } = world();
  const session = await open({ desktop: true, storage: await connectedStorage(fake), secrets: { "account-token": await fake.accountToken() } });
  const { page } = session;
  await shown(page.getByRole("navigation", { name: "Main navigation" }));
  await page.evaluate((id) => (window as any).__lumaretPlayback.play(id, { resume: false }), id);
  await shown(page.getByRole("button", { name: "Pause", exact: true }));
  return { session, page };
}

async function firstMovie(): Promise<string> {
  const sections = await metadata("/library/sections");
  const section = sections.Directory.find((d: { type: string }) => d.type === "movie").key;
  return (await metadata(`/library/sections/${section}/all`)).Metadata[0].ratingKey;
}

const idle = (page: Page) => page.locator(".player.idle");
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);
const seeks = (session: Session) => session.bridge!.player.callsOf("player_command").filter((a) => (a.args as string[])[0] === "seek").map((a) => Number((a.args as string[])[1]));

test("Tab brings the controls back and keeps them while focus is on them; the seek bar steps with the arrow keys", async () => {
  const { session, page } = await playing(await firstMovie());
  await idle(page).waitFor({ timeout: 10_000 });

  await page.keyboard.press("Tab");
  await idle(page).waitFor({ state: "detached", timeout: 2_000 });
  assert.equal(await focusedName(page), "Back to browsing", "the first stop is the player's, not the hidden shell's");
  for (let i = 0; i < 12 && (await focusedName(page)) !== "Seek"; i++) await page.keyboard.press("Tab");
  assert.equal(await focusedName(page), "Seek");
  // Past the 3 s hide delay in the page's own time: its timer, set before, has had its turn.
  await pageTime(page, 3_500);
  assert.equal(await idle(page).count(), 0, "the controls stayed past the hide delay");
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "player-seek-focus.png") });

  // The fake's clip runs 20 s and stands at 0: Up and Right step forward by 10 s, Down back.
  for (const key of ["ArrowUp", "ArrowDown", "ArrowRight"]) await page.keyboard.press(key);
  await shown(page.locator('.timeline[aria-valuenow="10"]'));
  assert.deepEqual(seeks(session), [10, 0, 10]);
  assert.equal(await page.locator('.volume input[type="range"]').inputValue(), "100", "Up stepped the title, not the volume");

  // Focus leaves the controls: they hide again.
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  await idle(page).waitFor({ timeout: 10_000 });
  assertNoPageErrors(session);
});

test("the volume slider stays open while it has focus from a mouse press, and a panel opens 84 px above the window's bottom", async () => {
  const { session, page } = await playing(await firstMovie());
  const slider = page.locator('.volume input[type="range"]');
  await page.mouse.move(400, 300);
  await page.locator(".volume").hover();
  // The slider opens over a transition: its centre is only its centre once it has opened.
  const box = await settledBox(slider, "the volume slider opened under the pointer", (b) => b.width === 90);
  await page.mouse.click(box.x + box.width * 0.5, box.y + box.height / 2);
  await page.mouse.move(400, 200);
  // A slider that closed would be seen at the end of its closing transition, not part-way: the
  // move's style has been drawn (two frames) before the box is read at rest.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const away = await settledBox(slider, "the volume slider came to rest with the pointer away");
  assert.equal(away.width, 90, "the slider is still open with the pointer away");
  const pressed = Number(await slider.inputValue());
  assert.ok(pressed > 20 && pressed < 80, `the press set the volume: ${pressed}`);
  await page.keyboard.press("ArrowDown");
  await shown(page.locator(`.volume input[type="range"][value="${pressed - 5}"]`));

  await page.getByRole("button", { name: "Playback settings" }).click();
  // Measured once its pop-in has ended.
  await page.locator(".player-panel").evaluate((panel) => Promise.all(panel.getAnimations().map((a) => a.finished)));
  const placed = await page.locator(".player-panel").evaluate((panel) => {
    const p = panel.getBoundingClientRect();
    const row = document.querySelector(".player-controls")!.getBoundingClientRect();
    return { fromBottom: Math.round(innerHeight - p.bottom), rightEdge: Math.round(p.right - row.right) || 0 };
  });
  assert.deepEqual(placed, { fromBottom: 84, rightEdge: 0 });
  assertNoPageErrors(session);
});

test("Up Next cuts a frame with rounded corners out of its scene and keeps its own scrim under the colour wash", async () => {
  const sections = await metadata("/library/sections");
  const tv = sections.Directory.find((d: { type: string }) => d.type === "show").key;
  const show = (await metadata(`/library/sections/${tv}/all`)).Metadata[0];
  const first = (await metadata(`/library/metadata/${show.ratingKey}/allLeaves`)).Metadata[0];
  const { session, page } = await playing(first.ratingKey);
  await page.evaluate(() => (window as any).__lumaretPlayback.store.getState().showPostPlay());
  await shown(page.getByRole("button", { name: "Play next episode" }));
  // The screen stays without its countdown, which would start the next episode meanwhile.
  await page.evaluate(() => (window as any).__lumaretPlayback.store.getState().cancelCountdown());
  await shown(page.locator(".up-next.placed"));
  await shown(page.locator(".up-next-backdrop .backdrop-layer.ready"));
  await atRest(page.locator(".up-next"), "Up Next's scene settled");
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "up-next-browser.png") });

  // The scrim darkens from the left and into the background at the bottom, as without the wash.
  const scrim = await page.locator(".up-next-backdrop.washed .backdrop-scrim").evaluate((el) => getComputedStyle(el).backgroundImage);
  assert.match(scrim, /^linear-gradient\(to top, .*linear-gradient\(to right, /);

  // Beneath the page there is no video here, so the frame's cut-out shows the white behind the
  // page: at its very corner the scene still paints, a few pixels inwards along the diagonal
  // the cut-out begins, and along the edges it is cut right to the frame.
  const frame = await settledBox(page.locator(".up-next-video"), "Up Next's frame in place");
  const r = frame.width * 0.015;
  const points: [number, number][] = [[0.5, 0.5], [frame.width - 0.5, frame.height - 0.5], [r, r], [frame.width / 2, 0.5]];
  await awaitPixels(page, frame, points, "the corners are the scene's, inside the rounding the cut-out shows", ([corner, far, inside, edge]) => corner < 80 && far < 80 && inside > 200 && edge > 200);
  assertNoPageErrors(session);
});

/**
 * The darkest channel of each point, counted from an origin in the page, read from a screenshot
 * of the whole view decoded in the page.
 */
async function darkest(page: Page, origin: { x: number; y: number }, points: [number, number][]): Promise<number[]> {
  const shot = await page.screenshot();
  return page.evaluate(
    async ({ png, scale, points }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0);
      return points.map(([x, y]) => Math.min(...context.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3)));
    },
    { png: shot.toString("base64"), scale: await page.evaluate(() => devicePixelRatio), points: points.map(([x, y]): [number, number] => [origin.x + x, origin.y + y]) },
  );
}

/** Waits for the points to meet `ok`, as the screen settles over a few frames; else fails with their last values. */
async function awaitPixels(page: Page, origin: { x: number; y: number }, points: [number, number][], what: string, ok: (pixels: number[]) => boolean): Promise<void> {
  let pixels: number[] = [];
  for (const end = Date.now() + 5_000; Date.now() < end; await page.waitForTimeout(100)) {
    pixels = await darkest(page, origin, points);
    if (ok(pixels)) return;
  }
  assert.fail(`${what}: ${JSON.stringify(pixels)}`);
}

test("at the end of a series Tab reaches the video frame, which shows the focus ring, and the pointer over it shows a cue", async () => {
  const sections = await metadata("/library/sections");
  const tv = sections.Directory.find((d: { type: string }) => d.type === "show").key;
  const show = (await metadata(`/library/sections/${tv}/all`)).Metadata[0];
  const last = (await metadata(`/library/metadata/${show.ratingKey}/allLeaves`)).Metadata.at(-1);
  const { session, page } = await playing(last.ratingKey);
  await page.evaluate(() => (window as any).__lumaretPlayback.store.getState().showPostPlay());
  await shown(page.getByText("You’ve reached the end of this series."));
  await shown(page.locator(".up-next.placed"));
  const frame = page.getByRole("button", { name: `Return to ${last.title}` });
  await page.mouse.move(900, 800);
  await frame.evaluate((button) => (button as HTMLElement).blur());
  // Beside the frame's centre, where its cue sits, and 4 px left of its edge, where the page's
  // focus ring runs. Beneath the page there is no video here, so the frame shows white until its
  // cue darkens it. The screen settles over a few frames, so each state is awaited.
  const box = await settledBox(frame, "the video frame in place");
  const origin = { x: box.x - 8, y: box.y };
  const points: [number, number][] = [[box.width / 2 + 8 + 20, box.height / 2], [4, box.height / 2]];
  await awaitPixels(page, origin, points, "at rest the frame is clear and has no ring: centre, beside", ([centre, beside]) => centre > 200 && beside < 80);

  for (let i = 0; i < 8 && !(await frame.evaluate((button) => button === document.activeElement)); i++) await page.keyboard.press("Tab");
  assert.equal(await focusedName(page), `Return to ${last.title}`, "Tab reaches the frame");
  await awaitPixels(page, origin, points, "focused, the ring stands around the frame and its cue shows: centre, beside", ([centre, beside]) => centre < 150 && beside > 120);

  await frame.evaluate((button) => (button as HTMLElement).blur());
  await awaitPixels(page, origin, points, "once it loses focus the frame is clear again: centre, beside", ([centre, beside]) => centre > 200 && beside < 80);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await awaitPixels(page, origin, points, "under the pointer the frame shows its cue: centre, beside", ([centre]) => centre < 150);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await shown(page.getByRole("button", { name: "Pause", exact: true }));
  assertNoPageErrors(session);
});
