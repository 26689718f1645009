#!/usr/bin/env bash
# `make demo`: the fake Plex services on loopback, the program beside them, and the page's
# preview in Chromium pointed at them. Stops everything it started on Ctrl-C.
#
# The preview's account service and sign-in page are the fake's: "Sign in with Plex" opens the
# fake's sign-in page, whose "Approve sign-in" button signs you in as Ada. The program keeps the
# public Plex addresses, so in the program use "Connect to a server manually" with an address
# and token printed below.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d -t lumaret-demo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# Waits for the first line of a file that a background process writes.
first_line() {
  for _ in $(seq 100); do
    [ -s "$1" ] && { head -n 1 "$1"; return; }
    sleep 0.1
  done
  echo "demo: $2 did not start" >&2
  exit 1
}

node tools/fake-plex/bin/fake-plex.mjs --movies "${DEMO_MOVIES:-120}" --shows "${DEMO_SHOWS:-24}" >"$work/fake.json" &
pids+=($!)
addresses=$(first_line "$work/fake.json" "the fake Plex services")
account=$(node -e 'console.log(JSON.parse(process.argv[1]).account)' "$addresses")

node e2e/preview.mjs "$account" "${DEMO_PREVIEW_PORT:-0}" >"$work/preview.txt" &
pids+=($!)
preview=$(first_line "$work/preview.txt" "the preview server")

echo "Fake Plex account service: $account   (control API: $account/__control)"
node -e '
for (const s of JSON.parse(process.argv[1]).servers)
  for (const c of s.connections)
    console.log(`  ${s.name.padEnd(14)} ${c.kind.padEnd(7)} ${c.uri.replace("http://", "").padEnd(16)} token ${s.accessToken}${c.down ? "  (does not answer)" : ""}`);
' "$addresses"
echo "Preview pointed at the fake: $preview/__point-at-fake"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  browser_args=(--user-data-dir="$work/chromium" --no-first-run --disable-sync --new-window)
  # Chromium refuses to start as root with its sandbox on.
  [ "$(id -u)" -ne 0 ] || browser_args+=(--no-sandbox)
  chromium "${browser_args[@]}" "$preview/__point-at-fake" >"$work/chromium.log" 2>&1 &
  pids+=($!)
  if [ -x build/lumaret ]; then
    build/lumaret &
    pids+=($!)
  fi
else
  echo "No display: open the preview address above in a browser."
fi
echo "Ctrl-C stops the demo."
wait "${pids[0]}"
