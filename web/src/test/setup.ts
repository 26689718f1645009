import { afterEach } from "vitest";

// The user agent of the desktop program's web view, before any page module reads it.
Object.defineProperty(navigator, "userAgent", {
  configurable: true,
  value: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
});

afterEach(() => {
  localStorage.clear();
});
