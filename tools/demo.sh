#!/usr/bin/env bash
# Builds everything, makes the demo movie with our own writer (printing its info report) and plays it in
# qvfshow, which ends by itself when the movie ends (about 6 seconds). With a display the player opens its
# window and plays the sound on the default device; without one it runs on Qt's offscreen platform with
# SDL's silent dummy sound driver.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/demo.sh
Builds everything, makes the demo movie and plays it in qvfshow.' "$@"
cd "$(dirname "$0")/.."

bash tools/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
./build/tools/make_demo_movie build/demo.qvf

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: playing build/demo.qvf in qvfshow"
  ./build/apps/qvfshow/qvfshow build/demo.qvf
else
  echo "demo: no display; playing build/demo.qvf in qvfshow on the offscreen platform, without sound"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ./build/apps/qvfshow/qvfshow build/demo.qvf
fi
echo "demo: qvfshow played the movie to its end"
