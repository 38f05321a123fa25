#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The split benchmark: takes apart a 3,000-frame 256x192 movie with 100 seconds of sound with `qvf split`
# (info text, WAV file, one .lzs and one .png file per frame), and has ffmpeg write the same 3,000 pictures
# as PNG files at compression level 1 in the same run. Prints frames per second of both, their ratio, and
# the peak memory of the split, also for a movie three times as long (memory must not grow with length), beside
# that of the program doing nothing. Also prints the sizes of both sets of PNG files and checks that every
# PNG file of ours decodes to its picture.
#
#   bash bench/split_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/../tools/script_options.sh"
script_options 'usage: bash bench/split_bench.sh [BUILD_DIR]   (default BUILD_DIR: build)
Takes a 3,000-frame movie apart with qvf split and has ffmpeg write the same pictures as PNG files in the
same run; prints frames per second of both, their ratio, file sizes and the peak memory of the split.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
runs=3

cmake --build "$build" --target qvf split_make_movie deflate_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the movies..."
"$build/bench/split_make_movie" "$work/movie.qvf" --frames 3000 --seconds 100 --raw "$work/frames.raw"
"$build/bench/split_make_movie" "$work/long.qvf" --frames 9000 --seconds 300

# Elapsed seconds, peak resident memory (KiB) and processor seconds (user + system) of one command.
measure() {
    /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        exit 1
    }
    awk '{ print $1, $2, $3 + $4 }' "$work/time.txt"
}

# The middle of the run times.
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

ours=()
theirs=()
ours_cpu=()
theirs_cpu=()
memory=0
for ((i = 0; i < runs; i++)); do
    rm -rf "$work/movie_qvf_png" "$work/ffmpeg" && mkdir "$work/ffmpeg"
    read -r seconds kib cpu < <(measure "$build/apps/qvf/qvf" split "$work/movie.qvf")
    ours+=("$seconds")
    ours_cpu+=("$cpu")
    memory=$kib
    read -r seconds _ cpu < <(measure ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt bgr24 -s 256x192 -r 30 \
        -i "$work/frames.raw" -compression_level 1 "$work/ffmpeg/%05d.png")
    theirs+=("$seconds")
    theirs_cpu+=("$cpu")
done
read -r _ long_kib _ < <(measure "$build/apps/qvf/qvf" split "$work/long.qvf")
# The program's own footprint (its libraries loaded, nothing split), to tell the split's memory from it.
read -r _ base_kib _ < <(measure "$build/apps/qvf/qvf" --help)

ours_s=$(printf '%s\n' "${ours[@]}" | median)
theirs_s=$(printf '%s\n' "${theirs[@]}" | median)
ours_c=$(printf '%s\n' "${ours_cpu[@]}" | median)
theirs_c=$(printf '%s\n' "${theirs_cpu[@]}" | median)
# Sizes of the PNG files alone (the split's folder also holds the .lzs files).
png_bytes() { find "$1" -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s }'; }
ours_bytes=$(png_bytes "$work/movie_qvf_png")
theirs_bytes=$(png_bytes "$work/ffmpeg")

# Every PNG file of ours must decode to the picture the movie holds: ffmpeg reads them back as raw BGR.
ffmpeg -nostdin -loglevel error -framerate 30 -start_number 0 -i "$work/movie_qvf_png/movie_%06d.png" \
    -f rawvideo -pix_fmt bgr24 "$work/decoded.raw"
if cmp -s "$work/decoded.raw" "$work/frames.raw"; then
    pixels="every one of the 3000 PNG files decodes to its picture"
else
    pixels="PIXELS DIFFER: our PNG files do not decode to the movie's pictures"
fi
awk -v o="$ours_s" -v t="$theirs_s" -v m="$memory" -v l="$long_kib" -v ob="$ours_bytes" -v tb="$theirs_bytes" \
    -v px="$pixels" -v b="$base_kib" -v oc="$ours_c" -v tc="$theirs_c" 'BEGIN {
    printf "qvf split, 3000 frames + 100 s of sound: %.2f s, %.0f frames/s (PNG + .lzs + WAV), PNG files %.1f MB\n", o, 3000 / o, ob / 1e6
    printf "ffmpeg, the same 3000 pictures as PNG (level 1): %.2f s, %.0f frames/s, PNG files %.1f MB\n", t, 3000 / t, tb / 1e6
    printf "ratio (ours / ffmpeg, frames per second): %.2f\n", t / o
    printf "processor time (user + system): ours %.2f s, ffmpeg %.2f s, ratio (ffmpeg / ours) %.2f\n", oc, tc, tc / oc
    printf "peak memory of qvf split: %.1f MB (3000 frames), %.1f MB (9000 frames, 300 s); qvf --help: %.1f MB\n", m / 1024, l / 1024, b / 1024
    printf "%s\n", px
}'
"$build/bench/deflate_bench" "$work/frames.raw"
