#!/usr/bin/env bash
# Desktop end-to-end tests: the real program (the development build, build-dev/lumaret) under
# the session's X server, driven by WebKitWebDriver through its automation switch; one test
# checks the program that `make run` starts. A window manager runs for the suite, so maximizing
# and moving windows behave as on a desktop. scripts/test.sh runs this inside
# scripts/with-session.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build-dev/lumaret ] || { echo "build-dev/lumaret is missing: build first" >&2; exit 1; }
# The last command of `make run` is the program it starts.
run_command=$(make --no-print-directory -n run | tail -n 1)
export LUMARET_RUN_BIN="$PWD/${run_command%% *}"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# The window manager must be in charge before the first window maps.
wm_ready() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; }
for _ in $(seq 300); do wm_ready && break; sleep 0.1; done
wm_ready || { echo "openbox did not take charge of the display" >&2; exit 1; }

cd e2e
node --import tsx --test --test-concurrency=1 --test-reporter=spec ${DESKTOP_TESTS:-desktop/*.test.ts}
