#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own home and XDG folders, an X server
# (Xvfb), a D-Bus session bus and an unlocked gnome-keyring. Nothing of the user's is touched,
# and nothing of the session is left once the command ends.
set -euo pipefail
if [ -z "${LUMARET_SESSION:-}" ]; then
  root=$(mktemp -d -t lumaret-session.XXXXXX)
  # The session's keyring and homes go with it, however the command ends; the shell stays to
  # see to that rather than handing itself over to the session.
  trap 'rm -rf "$root"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$root/home" "$root/run" && chmod 700 "$root/run"
  export LUMARET_SESSION="$root" HOME="$root/home" XDG_RUNTIME_DIR="$root/run" \
    XDG_DATA_HOME="$root/home/.local/share" XDG_CONFIG_HOME="$root/home/.config" \
    XDG_CACHE_HOME="$root/home/.cache" XDG_STATE_HOME="$root/home/.local/state"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  # -noreset: by default the X server starts over whenever its last client leaves, and drops a
  # client that connected in that moment ("cannot open display"); tests come and go all the time.
  status=0
  xvfb-run -a -e "$root/xvfb.log" -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
    dbus-run-session -- "$0" "$@" || status=$?
  if [ "$status" -ne 0 ] && [ -s "$root/xvfb.log" ]; then
    echo "The session's X server said:" >&2
    tail -n 20 "$root/xvfb.log" >&2
  fi
  exit "$status"
fi
printf 'lumaret-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
