#!/usr/bin/env bash
# The split benchmark: takes apart a 3,000-frame 256x192 movie with 100 seconds of sound with `qvf split`
# (info text, WAV file, one .lzs and one .png file per frame), and has ffmpeg write the same 3,000 pictures
# as PNG files at compression level 1 in the same run. Prints frames per second of both, their ratio, and
# the peak memory of the split, also for a movie three times as long (memory must not grow with length).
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

cmake --build "$build" --target qvf split_make_movie >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the movies..."
"$build/bench/split_make_movie" "$work/movie.qvf" --frames 3000 --seconds 100 --raw "$work/frames.raw"
"$build/bench/split_make_movie" "$work/long.qvf" --frames 9000 --seconds 300

# Elapsed seconds and peak resident memory (KiB) of one command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        exit 1
    }
    cat "$work/time.txt"
}

# The middle of the run times.
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

ours=()
theirs=()
memory=0
for ((i = 0; i < runs; i++)); do
    rm -rf "$work/movie_qvf_png" "$work/ffmpeg" && mkdir "$work/ffmpeg"
    read -r seconds kib < <(measure "$build/apps/qvf/qvf" split "$work/movie.qvf")
    ours+=("$seconds")
    memory=$kib
    read -r seconds _ < <(measure ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt bgr24 -s 256x192 -r 30 \
        -i "$work/frames.raw" -compression_level 1 "$work/ffmpeg/%05d.png")
    theirs+=("$seconds")
done
read -r _ long_kib < <(measure "$build/apps/qvf/qvf" split "$work/long.qvf")

ours_s=$(printf '%s\n' "${ours[@]}" | median)
theirs_s=$(printf '%s\n' "${theirs[@]}" | median)
ours_bytes=$(du -sb "$work/movie_qvf_png" | cut -f1)
theirs_bytes=$(du -sb "$work/ffmpeg" | cut -f1)
awk -v o="$ours_s" -v t="$theirs_s" -v m="$memory" -v l="$long_kib" -v ob="$ours_bytes" -v tb="$theirs_bytes" 'BEGIN {
    printf "qvf split, 3000 frames + 100 s of sound: %.2f s, %.0f frames/s (PNG + .lzs + WAV), folder %.1f MB\n", o, 3000 / o, ob / 1e6
    printf "ffmpeg, the same 3000 pictures as PNG (level 1): %.2f s, %.0f frames/s, folder %.1f MB\n", t, 3000 / t, tb / 1e6
    printf "ratio (ours / ffmpeg, frames per second): %.2f\n", t / o
    printf "peak memory of qvf split: %.1f MB (3000 frames), %.1f MB (9000 frames, 300 s)\n", m / 1024, l / 1024
}'
