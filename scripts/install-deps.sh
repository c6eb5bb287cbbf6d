#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Idempotent; quick when all is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost1.81-dev libspdlog-dev libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libx11-dev libxtst-dev libxfixes-dev libsystemd-dev zenity libglib2.0-bin
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev sway wev wl-clipboard
  mutter pipewire kwin-wayland plasma-wayland-protocols
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xdotool xclip x11-utils openbox
  python3 python3-websockets python3-pytest python3-pytest-timeout python3-pytest-xdist python3-zeroconf
  clang-14 libclang-rt-14-dev
  zbar-tools librsvg2-bin qrencode imagemagick chromium
  trayer icoutils python3-pefile
  iproute2 avahi-daemon avahi-utils dbus dbus-daemon python3-dbus python3-gi
  linux-perf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
