#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Peak memory of `qvf encode` against the movie's length and for a 4K source. Makes 1280x720 H.264 sources
# with sound of 1, 3 and 9 minutes (5 frames a second, so that the long one stays quick to make) and a
# 3-second 3840x2160 one at 30 frames a second, encodes each whole to 256x144 at its own rate, and reads
# the peak resident memory (GNU time's %M). The yardstick, in the same run: the ffmpeg CLI decoding the
# same source to nothing. Memory that grows with the length shows as a rising first column.
#
#   bash bench/encode_memory_bench.sh [BUILD_DIR]     (default: build; bench/encode_bench.sh runs it too)
set -euo pipefail
source "$(dirname "$0")/../tools/script_options.sh"
script_options 'usage: bash bench/encode_memory_bench.sh [BUILD_DIR]   (default BUILD_DIR: build)
Peak memory of qvf encode for 720p sources of 1, 3 and 9 minutes and a 4K source, beside the ffmpeg CLI decoding them.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
qvf="$build/apps/qvf/qvf"

cmake --build "$build" --target qvf >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
peak_mb() {  # peak resident memory of one command, MB
    /usr/bin/time -f "%M" -o "$work/mem.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        exit 1
    }
    awk '{ printf "%.1f", $1 / 1024 }' "$work/mem.txt"
}
job() {  # an extended-settings file for the whole of a source
    local name=$1 w=$2 h=$3 seconds=$4 fps=$5
    cat >"$work/$name.ini" <<INI
[System]
ID=qvfenc ExtendSetting format0
VideoFilename=$name.mp4
[ExtendSetting]
srcx=0
srcy=0
srcw=$w
srch=$h
dstw=256
dsth=144
Bright=100
StartTimeSec=0
EndTimeSec=$seconds
FPS=$fps
INI
}

printf '%-22s %8s %12s %14s %7s\n' source frames "qvf encode" "ffmpeg decode" ratio
for minutes in 1 3 9; do
    name="hd${minutes}min"
    seconds=$((minutes * 60))
    ff -f lavfi -i "testsrc2=size=1280x720:rate=5" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t $seconds \
        -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac "$work/$name.mp4"
    job "$name" 1280 720 $seconds 5
    ours=$(peak_mb "$qvf" encode "$work/$name.ini" --out "$work/$name.qvf")
    theirs=$(peak_mb ffmpeg -nostdin -loglevel error -i "$work/$name.mp4" -f null -)
    awk -v n="1280x720, $minutes min" -v f=$((seconds * 5)) -v o="$ours" -v t="$theirs" \
        'BEGIN { printf "%-22s %8d %9.1f MB %11.1f MB %7.2f\n", n, f, o, t, o / t }'
done
ff -f lavfi -i "testsrc2=size=3840x2160:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 3 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac "$work/uhd.mp4"
job uhd 3840 2160 3 30
ours=$(peak_mb "$qvf" encode "$work/uhd.ini" --out "$work/uhd.qvf")
theirs=$(peak_mb ffmpeg -nostdin -loglevel error -i "$work/uhd.mp4" -f null -)
awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "%-22s %8d %9.1f MB %11.1f MB %7.2f\n", "3840x2160, 3 s", 90, o, t, o / t }'
