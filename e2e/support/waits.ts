// Waits for a state rather than a moment: what animates, loads or paints is read once it has
// reached the state a test expects (or has come to rest), within a bound, and a wait that runs
// out says what did not happen and what was last seen.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import type { Locator, Page } from "playwright-core";

export type Box = { x: number; y: number; width: number; height: number };

/** Reads `read` until `ok` holds of its answer, which it returns; else fails naming `what` and the last answer. */
export async function pollUntil<T>(read: () => T | Promise<T>, ok: (value: T) => boolean, what: string, timeout = 10_000): Promise<T> {
  let value = await read();
  for (const end = Date.now() + timeout; !ok(value); value = await read()) {
    if (Date.now() > end) assert.fail(`${what} did not happen within ${timeout} ms; last seen: ${JSON.stringify(value)}`);
    await sleep(50);
  }
  return value;
}

/**
 * The element's box once it has come to rest: no finite animation or transition runs on it or
 * on an element around it, and two frames in a row draw it at the same place and size. `ok`,
 * when given, is the box the test waits for (an opened slider's width, say).
 */
export async function settledBox(locator: Locator, what: string, ok: (box: Box) => boolean = () => true, timeout = 10_000): Promise<Box> {
  const seen = await pollUntil(
    () =>
      // No named function inside: the TypeScript loader would wrap it in a helper the page lacks.
      locator.evaluate(async (element) => {
        let moving = 0;
        for (let at: Element | null = element; at; at = at.parentElement) {
          moving += at.getAnimations().filter((a) => a.playState === "running" && Number.isFinite(Number(a.effect?.getComputedTiming().endTime))).length;
        }
        const before = element.getBoundingClientRect();
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const r = element.getBoundingClientRect();
        const box = { x: r.x, y: r.y, width: r.width, height: r.height };
        const same = before.x === r.x && before.y === r.y && before.width === r.width && before.height === r.height;
        return { box, still: moving === 0 && same };
      }),
    (seen) => seen.still && ok(seen.box),
    `${what} (a box at rest)`,
    timeout,
  );
  return seen.box;
}

/**
 * Waits until no finite animation or transition runs in the element, inside it or around it, so
 * that a screenshot shows it at rest (a spinner's endless turn does not count).
 */
export async function atRest(locator: Locator, what: string, timeout = 10_000): Promise<void> {
  await pollUntil(
    () =>
      locator.evaluate((element) => {
        const around: Animation[] = [];
        for (let at = element.parentElement; at; at = at.parentElement) around.push(...at.getAnimations());
        return [...element.getAnimations({ subtree: true }), ...around]
          .filter((a) => a.playState === "running" && Number.isFinite(Number(a.effect?.getComputedTiming().endTime)))
          .map((a) => ((a.effect as KeyframeEffect | null)?.target as Element | null)?.getAttribute("class") ?? "?");
      }),
    (running) => running.length === 0,
    `${what} (still animating: the elements listed)`,
    timeout,
  );
}

/**
 * Lets `ms` pass in the page's own time, for a check that something does not happen: a timer the
 * page set before this call runs before it returns, however slowly the machine runs the page
 * (a wall-clock sleep on a busy machine can end before the page's timer has had its turn).
 */
export async function pageTime(page: Page, ms: number): Promise<void> {
  await page.evaluate((wait) => new Promise((resolve) => setTimeout(resolve, wait)), ms);
}

/**
 * Presses `control` (by default a click) and waits until the control pressed has gone, as a
 * "Try again" does while its list is asked for again: until then the focus is still on it, and
 * would pass for the one that comes back.
 */
export async function pressAway(control: Locator, press: () => Promise<unknown> = () => control.click()): Promise<void> {
  const pressed = (await control.elementHandle())!;
  await press();
  await pressed.waitForElementState("hidden");
}
