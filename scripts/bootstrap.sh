#!/usr/bin/env bash
# Installs every Debian and npm package that the build, the program and its tests need.
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

DEBIAN_PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev brotli librsvg2-bin
  libsecret-1-dev libsodium-dev libarchive-dev libgtest-dev libgmock-dev
  libmpv-dev
  # run time
  libmpv2 libgl1-mesa-dri pci.ids
  gnome-keyring libsecret-tools dbus dbus-x11 xdg-user-dirs
  # tests and tools
  xvfb xauth x11-utils x11-apps x11-xserver-utils xdotool imagemagick mesa-utils
  webkit2gtk-driver openbox nginx tinyproxy ffmpeg mpv minisign gdb
  xcompmgr xfwm4 desktop-file-utils appstream
  chromium nodejs python3 curl procps openssl locales git
  bindfs fuse3 exfatprogs exfat-fuse
)

stamp=build/.bootstrap-debian
want=$(printf '%s\n' "${DEBIAN_PACKAGES[@]}" | sort | sha1sum | cut -c1-12)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${DEBIAN_PACKAGES[@]}" >/dev/null
  mkdir -p build && echo "$want" > "$stamp"
fi

# A locale that writes decimals with a comma: the player must start under it.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi

# npm packages: each package folder keeps its own lock file.
for dir in web tools/fake-plex e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
  fi
done
