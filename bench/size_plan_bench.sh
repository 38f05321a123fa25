#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The size-planning benchmark: the encoder's own estimate (qvf estimate's EncodeSize=) and encoding to a
# target size (qvf encode --size) on three generated 20-second 640x360 H.264 sources with sound, made with
# the ffmpeg CLI to look like camera footage:
#   still: a still street-like picture under sensor noise (a still camera),
#   slow:  a slow pan over a large picture with sensor noise,
#   busy:  a picture turning and changing hue, every pixel moving, with sensor noise;
#   phone: the busy footage with a keyframe every second, as phones and cameras write it (the others have
#          the x264 default of 250 frames, over 8 seconds, between keyframes);
#   scenes: a two-minute movie of six scenes cut together (still, slow, busy, slow, still, busy), encoded
#          again with x264's defaults, so that its keyframes fall at the cuts and every 250 frames.
# Each has a sine tone under pink noise as its sound. For each source it prints the encoder's own estimate
# (EncodeSize= of `qvf estimate`) against the real movie of `qvf encode` (error), the estimate's time against
# the encode's, and for targets of 80 % and 50 % of the real movie where --size lands (percent of the target)
# and its passes. The estimate is timed apart from the settings tool's 25 whole-picture samples, which
# `qvf estimate` runs first (size_plan_estimate_time: each from a fresh open of the source; the samples' time
# is shown beside), as the median of three, on two threads as `qvf estimate` measures (est_s) and on one
# (est1_s). The error is that of EncodeSize=, the size to plan with; mean_err that of the runs' mean alone.
# Yardstick in the same run: the ffmpeg CLI decoding the source to nothing.
#
# A target that even the lowest quality cannot reach shows as "refused" with the smallest reachable size.
#
#   bench/size_plan_bench.sh [BUILD_DIR [SOURCE_DIR]]    # SOURCE_DIR: keep the sources there for later runs
set -euo pipefail
build=${1:-build}
qvf="$build/apps/qvf/qvf"
timer="$build/bench/size_plan_estimate_time"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=${2:-$work}
mkdir -p "$sources"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
sound=(-f lavfi -i "sine=frequency=330:sample_rate=44100" -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=44100")
mix=(-filter_complex "[1][2]amix=inputs=2[a]" -map 0:v -map "[a]" -c:a aac -b:a 128k)
video=(-t 20 -c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p)
[ -s "$sources/still.mp4" ] || ff -f lavfi -i "mandelbrot=size=640x360:rate=30,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/30/TB,noise=alls=10:allf=t" \
   "${sound[@]}" "${mix[@]}" "${video[@]}" "$sources/still.mp4"
[ -s "$sources/slow.mp4" ] || ff -f lavfi -i "mandelbrot=size=1600x360:rate=30,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/30/TB,crop=640:360:t*40:0,noise=alls=8:allf=t" \
   "${sound[@]}" "${mix[@]}" "${video[@]}" "$sources/slow.mp4"
busy=(-f lavfi -i "mandelbrot=size=640x360:rate=30,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/30/TB,rotate=a=0.5*t,hue=h=40*t,noise=alls=8:allf=t")
[ -s "$sources/busy.mp4" ] || ff "${busy[@]}" "${sound[@]}" "${mix[@]}" "${video[@]}" "$sources/busy.mp4"
[ -s "$sources/phone.mp4" ] || ff "${busy[@]}" "${sound[@]}" "${mix[@]}" "${video[@]}" -g 30 "$sources/phone.mp4"
[ -s "$sources/scenes.mp4" ] || ff -i "$sources/still.mp4" -i "$sources/slow.mp4" -i "$sources/busy.mp4" \
   -filter_complex "[0:v][0:a][1:v][1:a][2:v][2:a][1:v][1:a][0:v][0:a][2:v][2:a]concat=n=6:v=1:a=1[v][a]" \
   -map "[v]" -map "[a]" -c:a aac -b:a 128k -c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p "$sources/scenes.mp4"

now() { date +%s.%N; }
median3() { printf "%s\n" "$@" | sort -g | sed -n 2p; }
printf "%-6s %10s %10s %8s %8s %8s %8s %8s %7s %7s %12s %12s %10s\n" footage estimate movie error mean_err est_s est1_s enc_s ratio ratio1 \
    "80%: land/p" "50%: land/p" samples_s
for k in still slow busy phone scenes; do
    src="$sources/$k.mp4"
    t0=$(now); ff -i "$src" -f null -; t1=$(now)
    decode=$(echo "$t1 - $t0" | bc -l)
    times=$("$timer" "$src")
    est=$(echo "$times" | sed -n 's/.*encode_mib=\([0-9.]*\).*/\1/p')
    mean=$(echo "$times" | sed -n 's/.*mean_mib=\([0-9.]*\).*/\1/p')
    runs_s() { "$timer" --runs-only "$@" "$src" | sed -n 's/.*runs_s=\([0-9.]*\).*/\1/p'; }
    est_s=$(median3 "$(runs_s)" "$(runs_s)" "$(runs_s)")
    est1_s=$(median3 "$(runs_s --one-thread)" "$(runs_s --one-thread)" "$(runs_s --one-thread)")
    samples_s=$(echo "$times" | sed -n 's/.*samples_s=\([0-9.]*\).*/\1/p')
    [ "$est" = "$("$qvf" estimate "$src" | sed -n 's/^EncodeSize=\(.*\)MByte$/\1/p')" ] ||
        echo "$k: qvf estimate's EncodeSize= differs from the timed estimate's" >&2
    t0=$(now); "$qvf" encode "$src" --out "$work/$k.qvf" >/dev/null; t1=$(now)
    enc_s=$(echo "$t1 - $t0" | bc -l)
    real=$(stat -c %s "$work/$k.qvf")
    lands=()
    for p in 80 50; do
        target=$((real * p / 100))
        if out=$("$qvf" encode "$src" --out "$work/$k.$p.qvf" --size "$target" 2>"$work/err"); then
            got=$(stat -c %s "$work/$k.$p.qvf")
            passes=$(echo "$out" | sed -n 's/.* \([0-9]*\) pass.*/\1/p')
            lands+=("$(echo "scale=1; 100 * $got / $target" | bc -l)%/$passes")
        else
            lands+=("refused:$(sed -n 's/.*is about \([0-9]*\) bytes.*/\1/p' "$work/err")")
        fi
    done
    awk -v k="$k" -v e="$est" -v a0="$mean" -v r="$real" -v es="$est_s" -v es1="$est1_s" -v ens="$enc_s" -v a="${lands[0]}" \
        -v b="${lands[1]}" -v d="$decode" -v ss="$samples_s" 'BEGIN {
        m = r / 1048576
        printf "%-6s %7.3f MiB %6.3f MiB %+7.1f%% %+7.1f%% %7.2fs %7.2fs %7.2fs %7.3f %7.3f %12s %12s %9.2fs   (ffmpeg decode %.2fs)\n",
               k, e, m, 100 * (e - m) / m, 100 * (a0 - m) / m, es, es1, ens, es / ens, es1 / ens, a, b, ss, d }'
done
