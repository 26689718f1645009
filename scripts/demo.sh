#!/usr/bin/env bash
# `make demo`: the fake Plex services on loopback, the program beside them, and the page's
# preview in Chromium pointed at them. Stops everything it started on Ctrl-C.
#
# Both the preview and the program use the fake's account service and sign-in page: "Sign in
# with Plex" opens the fake's sign-in page in a browser, whose "Approve sign-in" button signs you
# in as Ada, the owner of "Lumaret Home". The program is the development build, the only one that
# takes these addresses (LUMARET_DEV_ENDPOINTS). Everything the demo starts keeps its files in the
# demo's own folder and talks on a session bus of its own, with a keyring of its own on it: the
# user's own folders, bus and keyring are left alone, so signing in to the fake leaves the user's
# own sign-in alone and the demo's Chromium stores nothing in the user's keyring.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d -t lumaret-demo.XXXXXX)
pids=()
# Stops the last started first, the bus last.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Chromium's helper processes outlive it for a moment, still writing in its folder.
  for _ in $(seq 20); do rm -rf "$work" 2>/dev/null && break; sleep 0.25; done
  [ ! -e "$work" ] || echo "demo: could not remove its folder $work" >&2
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# The demo's folders and bus. The folders are set before the bus starts: the services it starts
# on demand (settings, accessibility) take its environment. The X server's cookie is found
# through HOME unless its file is named.
export XAUTHORITY="${XAUTHORITY:-${HOME:-}/.Xauthority}"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}"
pids+=("${bus##*$'\n'}")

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
fake=$!
pids+=("$fake")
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
# A token of Ada's account: on the servers she owns, a manual connection with it is the owner's.
owner_token=$(node -e 'fetch(process.argv[1] + "/tokens", { method: "POST", body: "{}" }).then((r) => r.json()).then((j) => console.log(j.token))' "$(node -e 'console.log(JSON.parse(process.argv[1]).control)' "$addresses")")
echo "  Owner's token (Ada, who owns Lumaret Home): $owner_token"
echo "Preview pointed at the fake: $preview/__point-at-fake"
echo
echo "In the program (and the preview), \"Sign in with Plex\" opens the fake's sign-in page in your"
echo "browser, where \"Approve sign-in\" signs you in as Ada. Or use \"Connect to a server manually\""
echo "with an address above and the owner's token: Lumaret Home is then yours, with its dashboard"
echo "and settings (account menu, \"Server dashboard\") and title editing. A server's own token"
echo "connects as a user it is shared with."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Chromium would keep its own key in the demo's keyring; its plain store keeps it in its folder.
  browser_args=(--user-data-dir="$work/chromium" --password-store=basic --no-first-run --disable-sync --new-window)
  # Chromium refuses to start as root with its sandbox on.
  [ "$(id -u)" -ne 0 ] || browser_args+=(--no-sandbox)
  chromium "${browser_args[@]}" "$preview/__point-at-fake" >"$work/chromium.log" 2>&1 &
  pids+=($!)
  if [ -x build-dev/lumaret ]; then
    endpoints=$(node -e 'const a = JSON.parse(process.argv[1]); console.log(JSON.stringify({ plexTv: a.account, plexApp: a.signIn }))' "$addresses")
    mkdir -p "$work/keyring" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" && chmod 700 "$work/keyring"
    # Web pages that the program opens (the fake's sign-in page) go to the demo's Chromium.
    printf '[Desktop Entry]\nType=Application\nName=Demo browser\nExec=chromium %s %%U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
      "${browser_args[*]}" >"$XDG_DATA_HOME/applications/lumaret-demo-browser.desktop"
    printf '[Default Applications]\nx-scheme-handler/http=lumaret-demo-browser.desktop\nx-scheme-handler/https=lumaret-demo-browser.desktop\n' \
      >"$XDG_CONFIG_HOME/mimeapps.list"
    # An unlocked keyring on the demo's bus, its control socket in a folder of the demo's (it
    # would find the user's running keyring through theirs). It leaves with the bus.
    printf demo | XDG_RUNTIME_DIR="$work/keyring" gnome-keyring-daemon --unlock --components=secrets >/dev/null
    LUMARET_DEV_ENDPOINTS="$endpoints" build-dev/lumaret &
    pids+=($!)
  fi
else
  echo "No display: open the preview address above in a browser."
fi
echo "Ctrl-C stops the demo."
wait "$fake"
