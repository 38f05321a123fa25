#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Remakes the pictures of the README (docs/images/): the settings window with a clip drawn on a video and
# the player paused part way through the movie made of it. The programs run on a virtual screen (Xvfb)
# under openbox; xdotool draws the clip and presses the keys, ImageMagick's import grabs each window.
# The video is the demo's, made with the ffmpeg CLI.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
source "$(dirname "$0")/demo_video.sh"
script_options 'usage: bash tools/screenshots.sh [BUILD_DIR]
Remakes docs/images/settings-window.png and docs/images/player.png from the programs in BUILD_DIR
(default: build), on a virtual screen. Needs Xvfb, openbox, xdotool and ImageMagick.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
images=docs/images
mkdir -p "$images"
work=$(mktemp -d)
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$work/config

# The first visible window of a program, once it is there.
window_of() { xdotool search --sync --onlyvisible --class "$1" | head -1; }

make_demo_video "$work/source.mp4" 12

# The settings window, a clip dragged on the source picture (which starts 8 pixels right of the window's
# edge and 259 below its top, shown at its own size).
"$build/apps/qvfenc_extset/qvfenc_extset" "$work/source.mp4" >"$work/settings.log" 2>&1 &
pids+=($!)
settings=$(window_of qvfenc_extset)
sleep 2
xdotool mousemove --window "$settings" 128 300 mousedown 1 sleep 0.2 \
  mousemove --window "$settings" 300 420 sleep 0.2 mousemove --window "$settings" 528 590 sleep 0.2 \
  mouseup 1 sleep 0.5 mousemove --window "$settings" 680 620 sleep 1
import -window "$settings" "$images/settings-window.png"

# The player, paused two seconds into the movie of the same clip.
"$build/apps/qvf/qvf" extset "$work/source.mp4" --clip 120,40,400,290 --bright 120 >/dev/null
"$build/apps/qvf/qvf" encode "$work/source.mp4.ini" >/dev/null
"$build/apps/qvfshow/qvfshow" "$work/source.qvf" >"$work/player.log" 2>&1 &
pids+=($!)
player=$(xdotool search --sync --onlyvisible --name '^qvfshow for' | head -1)
sleep 2
xdotool windowactivate --sync "$player" key space sleep 1
import -window "$player" "$images/player.png"
echo "screenshots: $images/settings-window.png $images/player.png"
