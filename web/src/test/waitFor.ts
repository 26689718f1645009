import { vi } from "vitest";

/**
 * Awaits a state, as `vi.waitFor` does, with the same ten seconds that findBy… and Testing
 * Library's waitFor are given: vitest's own one second is a moment on a loaded machine.
 */
export const waitFor = <T>(check: () => T | Promise<T>) => vi.waitFor(check, { timeout: 10000 });
