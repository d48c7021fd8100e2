#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-networkauth-dev libsodium-dev libxdo-dev libxres-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgmime-3.0-dev libxml2-dev libssl-dev
  dovecot-pop3d openssl xvfb openbox x11-utils imagemagick faketime
  libqt6svg6 trayer xdotool desktop-file-utils
  dpkg-dev lintian appstream
  mutter sway weston kwin-wayland xwayland dbus-daemon x11-xserver-utils qt6-wayland
  wine gcc-mingw-w64-x86-64 kwin-x11
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
