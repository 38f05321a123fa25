#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs every system package the suite needs on Debian 12. Skips what is already there.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/setup-debian.sh
Installs every Debian 12 package the suite needs; skips what is already there.' "$@"

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev qt6-tools-dev qt6-l10n-tools
  libsdl2-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev ffmpeg libjxl-devtools
  libpng-dev zlib1g-dev libdeflate-dev
  libcli11-dev
  qt6-translations-l10n
  clang libclang-rt-14-dev
  fonts-ipafont-gothic
  xvfb xauth openbox xdotool imagemagick
  dpkg-dev file desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl bash-completion man-db lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
