#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds everything and shows the suite's main job on a short source video it makes with the ffmpeg CLI
# (a moving test picture with a tune, nothing downloaded): writes the job's settings with a clip and a
# brightness (qvf extset), estimates the movie's size (qvf estimate), encodes it (qvf encode), prints its
# info report (qvf info) and plays it in qvfshow, which ends by itself with the movie (about 6 seconds).
# With a display the player opens its window and plays the sound on the default device; without one it
# runs on Qt's offscreen platform with SDL's silent dummy sound driver.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
source "$(dirname "$0")/demo_video.sh"
script_options 'usage: bash tools/demo.sh
Builds everything, makes a short video with ffmpeg, turns it into a QVF movie with qvf extset, estimate
and encode, prints its report and plays it in qvfshow.' "$@"
cd "$(dirname "$0")/.."

bash tools/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

qvf=./build/apps/qvf/qvf
demo=build/demo
mkdir -p "$demo"
rm -f "$demo"/source.*

step() { printf '\ndemo: %s\n' "$*"; }

step "making a 6-second source video with the ffmpeg CLI: $demo/source.mp4 (640x360, 30 frames a second, a tune)"
make_demo_video "$demo/source.mp4" 6

step "qvf extset: the middle of the picture, 20 % brighter"
"$qvf" extset "$demo/source.mp4" --clip 80,0,480,360 --bright 120

step "qvf estimate"
"$qvf" estimate "$demo/source.mp4.ini"

step "qvf encode"
"$qvf" encode "$demo/source.mp4.ini"

step "qvf info"
"$qvf" info "$demo/source.qvf"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  step "playing $demo/source.qvf in qvfshow"
  ./build/apps/qvfshow/qvfshow "$demo/source.qvf"
else
  step "no display; playing $demo/source.qvf in qvfshow on the offscreen platform, without sound"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ./build/apps/qvfshow/qvfshow "$demo/source.qvf"
fi
echo "demo: qvfshow played the movie to its end"
