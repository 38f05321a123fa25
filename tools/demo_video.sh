# SPDX-License-Identifier: GPL-2.0-or-later
# The demo's source video, made with the ffmpeg CLI and nothing downloaded: a moving test picture whose
# colours turn once round the wheel, with a tune, 640x360 at 30 frames a second. Sourced by the scripts
# that need it.
#   make_demo_video FILE SECONDS
make_demo_video() {
  local file=$1 seconds=$2
  ffmpeg -v error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$seconds,hue=H=2*PI*t/$seconds" \
    -f lavfi -i "aevalsrc=0.3*sin(2*PI*(330+110*floor(4*t))*t)|0.3*sin(2*PI*(440+55*floor(2*t))*t):s=44100:d=$seconds" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$file"
}
