#!/usr/bin/env bash
# Desktop end-to-end tests: the real program (build/lumaret) under the session's X server,
# driven by WebKitWebDriver through its automation switch. A window manager runs for the
# suite, so maximizing and moving windows behave as on a desktop. scripts/test.sh runs this
# inside scripts/with-session.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/lumaret ] || { echo "build/lumaret is missing: build first" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT

cd e2e
node --import tsx --test --test-concurrency=1 --test-reporter=spec ${DESKTOP_TESTS:-desktop/*.test.ts}
