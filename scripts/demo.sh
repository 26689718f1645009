#!/usr/bin/env bash
# `make demo`: the fake Plex services on loopback, the program beside them, and the page's
# preview in Chromium pointed at them. Stops everything it started on Ctrl-C.
#
# Both the preview and the program use the fake's account service and sign-in page: "Sign in
# with Plex" opens the fake's sign-in page in a browser, whose "Approve sign-in" button signs you
# in as Ada, the owner of "Lumaret Home". The program is the development build, the only one that
# takes these addresses (LUMARET_DEV_ENDPOINTS); it keeps its folders and keyring in the demo's
# own, so signing in to the fake leaves the user's own sign-in alone.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d -t lumaret-demo.XXXXXX)
pids=()
# Stops the last started first, the fake last.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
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
  browser_args=(--user-data-dir="$work/chromium" --no-first-run --disable-sync --new-window)
  # Chromium refuses to start as root with its sandbox on.
  [ "$(id -u)" -ne 0 ] || browser_args+=(--no-sandbox)
  chromium "${browser_args[@]}" "$preview/__point-at-fake" >"$work/chromium.log" 2>&1 &
  pids+=($!)
  if [ -x build-dev/lumaret ]; then
    endpoints=$(node -e 'const a = JSON.parse(process.argv[1]); console.log(JSON.stringify({ plexTv: a.account, plexApp: a.signIn }))' "$addresses")
    mkdir -p "$work/keyring" "$work/config" "$work/data/applications" && chmod 700 "$work/keyring"
    # Web pages that the program opens (the fake's sign-in page) go to the demo's Chromium.
    printf '[Desktop Entry]\nType=Application\nName=Demo browser\nExec=chromium %s %%U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
      "${browser_args[*]}" >"$work/data/applications/lumaret-demo-browser.desktop"
    printf '[Default Applications]\nx-scheme-handler/http=lumaret-demo-browser.desktop\nx-scheme-handler/https=lumaret-demo-browser.desktop\n' \
      >"$work/config/mimeapps.list"
    # A bus of its own with an unlocked keyring (whose sockets go in a folder of the demo's). The
    # program runs under the shell's process id, written down so that Ctrl-C stops it; the bus
    # then ends by itself, taking the keyring with it (stopped first, it would leave them behind).
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
      XDG_STATE_HOME="$work/state" LUMARET_DEV_ENDPOINTS="$endpoints" \
      dbus-run-session -- sh -c 'echo $$ >"$1/program.pid"
        printf demo | XDG_RUNTIME_DIR="$1/keyring" gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec build-dev/lumaret' demo "$work" &
    program=$(first_line "$work/program.pid" "the program")
    pids+=("$program")
  fi
else
  echo "No display: open the preview address above in a browser."
fi
echo "Ctrl-C stops the demo."
wait "${pids[0]}"
