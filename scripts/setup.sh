#!/usr/bin/env bash
# Installs every Debian package the project needs (libmgba-dev only for the speed comparison of
# scripts/speed_compare.py; nothing links it; xfonts-base for the X core fonts SDL's own message
# box draws with). Safe to run again: apt skips what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libimgui-dev libstb-dev libgl-dev fonts-dejavu-core fonts-lato
  libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji
  tcc gcc-arm-none-eabi binutils-arm-none-eabi
  clang libclang-rt-14-dev
  xvfb xauth x11-apps libxtst6 xfonts-base
  libmgba-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
