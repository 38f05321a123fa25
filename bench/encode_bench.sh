#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The encoder benchmark. Makes three 12-second 640x360 H.264 sources with the ffmpeg CLI (still: one picture
# held; slow: test bars with a small moving part; busy: a zoom that changes every pixel in every frame) and
# for each encodes the range 1 s to 11 s (300 frames) to 256x144 at 30 frames per second:
#   ours:  qvf encode of an extended-settings file (brightness 100 %), QVF1, 32768 Hz;
#   GIF:   the ffmpeg CLI with a palette per frame (palettegen stats_mode=single, max 254 colours, paletteuse
#          new=1 with Bayer dither), in the same run, alternately, three times each (median shown).
# Both are compared with the source frames area-scaled by ffmpeg in RGB. Prints frames per second, PSNR
# and bytes per frame of both, the speed ratio, what --tolerance 1 and 2 change, and how far
# `qvf estimate` lies from the real size; then the peak memory of bench/encode_memory_bench.sh.
#
#   bash bench/encode_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/../tools/script_options.sh"
script_options 'usage: bash bench/encode_bench.sh [BUILD_DIR]   (default BUILD_DIR: build)
Encodes three generated sources with qvf encode and with the ffmpeg CLI (GIF) in the same run and
compares speed, quality and size.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
runs=3
frames=300
qvf="$build/apps/qvf/qvf"

cmake --build "$build" --target qvf >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

echo "making the sources..."
ff -f lavfi -i "mandelbrot=size=640x360:rate=30" -frames:v 1 "$work/still.png"
ff -loop 1 -framerate 30 -i "$work/still.png" -t 12 -c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p "$work/still.mp4"
ff -f lavfi -i "testsrc2=size=640x360:rate=30" -t 12 -c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p "$work/slow.mp4"
ff -f lavfi -i "mandelbrot=size=640x360:rate=30:start_scale=3:end_scale=0.001" -t 12 -c:v libx264 -crf 18 -g 250 \
    -pix_fmt yuv420p "$work/busy.mp4"

gif_chain='scale=256:144:flags=area,split[a][b];[a]palettegen=stats_mode=single:max_colors=254[p];[b][p]paletteuse=new=1:dither=bayer'

measure() {  # elapsed seconds and CPU seconds (user + system) of one command
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        exit 1
    }
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }  # of the first column; the line goes with it
psnr() {  # PSNR of raw BGR frames $1 against $2
    ffmpeg -nostdin -loglevel info -f rawvideo -pix_fmt bgr24 -s 256x144 -r 30 -i "$1" \
        -f rawvideo -pix_fmt bgr24 -s 256x144 -r 30 -i "$2" -lavfi "[0][1]psnr" -f null - 2>&1 |
        sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
frames_of_movie() {  # a movie's pictures as raw BGR frames
    rm -rf "$work/m" && mkdir "$work/m" && cp "$1" "$work/m/m.qvf"
    "$qvf" split "$work/m/m.qvf" >/dev/null
    ff -framerate 30 -i "$work/m/m_qvf_png/m_%06d.png" -pix_fmt bgr24 -f rawvideo "$2"
}
video_bytes() { "$qvf" info "$1" | sed -n 's/^VideoData=.*-> \([0-9,.]*\)byte/\1/p' | tr -d ',.'; }

printf '%-6s %-28s %9s %13s %7s %12s\n' kind encoder frames/s "CPU ms/frame" PSNR bytes/frame
for kind in still slow busy; do
    src="$work/$kind.mp4"
    cat >"$work/$kind.ini" <<INI
[System]
ID=qvfenc ExtendSetting format0
VideoFilename=$kind.mp4
[ExtendSetting]
srcx=0
srcy=0
srcw=640
srch=360
dstw=256
dsth=144
Bright=100
StartTimeSec=1
EndTimeSec=11
FPS=30
INI
    ff -ss 1 -i "$src" -frames:v $frames -vf "scale=flags=accurate_rnd+full_chroma_int,format=bgr24,scale=256:144:flags=area" \
        -f rawvideo "$work/ref.raw"
    ours=() theirs=()
    for ((i = 0; i < runs; i++)); do
        ours+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/$kind.qvf")")
        theirs+=("$(measure ffmpeg -nostdin -y -loglevel error -ss 1 -t 10 -i "$src" -filter_complex "$gif_chain" \
            "$work/$kind.gif")")
    done
    read -r ours_s ours_cpu < <(printf '%s\n' "${ours[@]}" | median)
    read -r theirs_s theirs_cpu < <(printf '%s\n' "${theirs[@]}" | median)
    frames_of_movie "$work/$kind.qvf" "$work/ours.raw"
    ff -i "$work/$kind.gif" -vsync passthrough -pix_fmt bgr24 -f rawvideo "$work/gif.raw"
    gif_frames=$(($(stat -c %s "$work/gif.raw") / (256 * 144 * 3)))
    ours_psnr=$(psnr "$work/ours.raw" "$work/ref.raw")
    gif_psnr=$(psnr "$work/gif.raw" "$work/ref.raw")
    ours_video=$(video_bytes "$work/$kind.qvf")
    ours_file=$(stat -c %s "$work/$kind.qvf")
    gif_bytes=$(stat -c %s "$work/$kind.gif")
    awk -v k="$kind" -v o="$ours_s" -v t="$theirs_s" -v oc="$ours_cpu" -v tc="$theirs_cpu" -v op="$ours_psnr" \
        -v tp="$gif_psnr" -v ov="$ours_video" -v of="$ours_file" -v gb="$gif_bytes" -v n=$frames -v gn="$gif_frames" 'BEGIN {
        printf "%-6s %-28s %9.1f %13.1f %7.2f %12.0f  (file with sound %.0f)\n", k, "qvf encode", n / o, 1000 * oc / n, op, ov / n, of / n
        printf "%-6s %-28s %9.1f %13.1f %7.2f %12.0f  (%d frames)\n", k, "ffmpeg GIF", n / t, 1000 * tc / n, tp, gb / gn, gn
        printf "%-6s %-28s %9.1f %13.1f\n", k, "ratio (ours / GIF)", t / o, tc / oc
    }'
    for tolerance in 1 2; do
        "$qvf" encode "$work/$kind.ini" --out "$work/tol.qvf" --tolerance $tolerance >/dev/null
        frames_of_movie "$work/tol.qvf" "$work/tol.raw"
        awk -v k="$kind" -v t=$tolerance -v p="$(psnr "$work/tol.raw" "$work/ref.raw")" -v b="$(video_bytes "$work/tol.qvf")" \
            -v n=$frames 'BEGIN { printf "%-6s %-28s %9s %13s %7.2f %12.0f\n", k, "qvf encode --tolerance " t, "", "", p, b / n }'
    done
    if "$qvf" estimate --help >/dev/null 2>&1; then
        estimate=$("$qvf" estimate "$work/$kind.ini" --samples 100 2>/dev/null | sed -n 's/^TotalSize=\([0-9.]*\)MByte/\1/p')
        awk -v k="$kind" -v e="$estimate" -v r="$ours_file" 'BEGIN {
            printf "%-6s qvf estimate %.3f MiB, real %.3f MiB: %+.0f %%\n", k, e, r / 1048576, (e * 1048576 / r - 1) * 100 }'
    fi
done

echo
echo "peak memory:"
bash bench/encode_memory_bench.sh "$build"
