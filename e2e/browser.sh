#!/usr/bin/env bash
# Browser end-to-end tests: the page's preview build (web/dist) in Debian's headless Chromium,
# driven by playwright-core, against the fake Plex services (tools/fake-plex). scripts/test.sh
# runs it inside scripts/with-session.sh; it needs no display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

# The CMake build builds the page too; build it here when it is missing or older than a source.
stale() {
  [ ! -f web/dist/index.html ] ||
    [ -n "$(find web/src web/index.html web/mini.html web/vite.config.ts web/package.json -newer web/dist/index.html -print -quit)" ]
}
if stale; then
  npm --prefix web run --silent build
fi
exec npm --prefix e2e test --silent
