import { configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The user agent of the desktop program's web view, before any page module reads it.
Object.defineProperty(navigator, "userAgent", {
  configurable: true,
  value: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
});

// A screen awaited with findBy… or waitFor is awaited as a state: a loaded machine may take far
// longer than the library's one second to render it, and a state that never comes still fails.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  localStorage.clear();
});
