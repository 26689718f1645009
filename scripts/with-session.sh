#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own home and XDG folders, an X server
# (Xvfb), a D-Bus session bus and an unlocked gnome-keyring. Nothing of the user's is touched.
set -euo pipefail
if [ -z "${LUMARET_SESSION:-}" ]; then
  root=$(mktemp -d -t lumaret-session.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/run" && chmod 700 "$root/run"
  export LUMARET_SESSION="$root" HOME="$root/home" XDG_RUNTIME_DIR="$root/run" \
    XDG_DATA_HOME="$root/home/.local/share" XDG_CONFIG_HOME="$root/home/.config" \
    XDG_CACHE_HOME="$root/home/.cache" XDG_STATE_HOME="$root/home/.local/state"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- "$0" "$@"
fi
printf 'lumaret-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
