#!/usr/bin/env bash
# The encoder's picture benchmark. Makes five 6-second 640x360 H.264 sources that look like footage with the
# ffmpeg CLI (noisy: slow gradients under sensor noise; subject: a still picture with a moving part; pan: a
# slow pan over a still picture; grain: a slow zoom under film grain; drift: a still picture whose colours
# turn slowly, as light and white balance change, under faint sensor noise) and encodes all 180 frames of each to
# 256x144 at 30 frames a second, brightness 100 %, QVF1:
#   display:    qvf encode (the default quantiser);
#   estimator:  qvf encode --quantizer estimator (the size estimator's steps: what the encoder did before);
#   GIF:        the ffmpeg CLI with a palette per frame (palettegen stats_mode=single, max 254 colours,
#               paletteuse new=1 with Bayer dither), the speed yardstick;
#   ffmpeg's quantiser: palettegen stats_mode=single and paletteuse new=1:dither=none on the wanted frames,
#               its colours rounded to the levels the console shows;
#   ceiling:    the wanted frames rounded to the nearest level, the best a movie can show;
#   display-on-wanted: the display quantiser alone on the wanted frames (bench/quantize_frames), which sets
#               it beside ffmpeg's quantiser on the very same pictures;
#   scaled:     the pictures before quantising, as the probe gives them to `qvf encode` (the clip's pixels
#               converted, then area-scaled), and made the way the encoder made them before (the whole picture
#               converted by libswscale, then area-scaled), with the processor time a frame of each
#               (bench/scale_source_frames, decoding included).
# The wanted frames are the source frames area-scaled by ffmpeg in RGB. Prints per source and encoder the
# frames a second (the encoders, median of RUNS runs taken alternately), PSNR, shimmer (the share of still
# pixels, every channel within 2 of the frame before in the wanted frames, whose shown colour changes by
# more than 6 in a channel) and video bytes a frame, then the goals' ratios.
#
#   bash bench/encode_quality_bench.sh [BUILD_DIR]     (default: build; RUNS=3 in the environment)
set -euo pipefail
source "$(dirname "$0")/../tools/script_options.sh"
script_options 'usage: bash bench/encode_quality_bench.sh [BUILD_DIR]   (default BUILD_DIR: build)
Encodes five generated footage-like sources with both quantisers of qvf encode and with the ffmpeg CLI in
the same run and compares PSNR, shimmer, size and speed with ffmpeg'"'"'s quantiser and the display ceiling.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
frames=180
qvf="$build/apps/qvf/qvf"
compare="$build/bench/picture_compare"

cmake --build "$build" --target qvf picture_compare quantize_frames scale_source_frames >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
x264=(-c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p)

echo "making the sources..."
ff -f lavfi -i "mandelbrot=size=1280x720:rate=30" -frames:v 1 "$work/big.png"
ff -f lavfi -i "gradients=size=640x360:rate=30:speed=0.02,noise=alls=12:allf=t" -t 6 "${x264[@]}" "$work/noisy.mp4"
ff -loop 1 -framerate 30 -i "$work/big.png" -f lavfi -i "testsrc2=size=120x90:rate=30" -filter_complex \
    "[0]scale=640:360[bg];[bg][1]overlay=x='60+t*70':y=140:shortest=1" -t 6 "${x264[@]}" "$work/subject.mp4"
ff -loop 1 -framerate 30 -i "$work/big.png" -vf "crop=640:360:x='200+t*15':y=180" -t 6 "${x264[@]}" "$work/pan.mp4"
ff -f lavfi -i "mandelbrot=size=640x360:rate=30:start_scale=1.5:end_scale=1.2:end_pts=180,noise=alls=16:allf=t+u" \
    -t 6 "${x264[@]}" "$work/grain.mp4"
ff -loop 1 -framerate 30 -i "$work/big.png" -vf "scale=640:360,hue=H='2*PI*t/24':b='t/3',noise=alls=4:allf=t" \
    -t 6 "${x264[@]}" "$work/drift.mp4"

gif_chain='scale=256:144:flags=area,split[a][b];[a]palettegen=stats_mode=single:max_colors=254[p];[b][p]paletteuse=new=1:dither=bayer'
level='min(248\,floor((val+4)/8)*8)'
raw_in=(-f rawvideo -pix_fmt bgr24 -s 256x144 -r 30)

measure() {  # elapsed seconds of one command
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        exit 1
    }
    cat "$work/time.txt"
}
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
frames_of_movie() {  # a movie's pictures as raw BGR frames
    rm -rf "$work/m" && mkdir "$work/m" && cp "$1" "$work/m/m.qvf"
    "$qvf" split "$work/m/m.qvf" >/dev/null
    ff -framerate 30 -i "$work/m/m_qvf_png/m_%06d.png" -pix_fmt bgr24 -f rawvideo "$2"
}
video_bytes() { "$qvf" info "$1" | sed -n 's/^VideoData=.*-> \([0-9,.]*\)byte/\1/p' | tr -d ',.'; }
row() {  # source, encoder (no blank), frames a second (or -), raw frames, video bytes a frame (or -)
    read -r psnr shimmer _ < <("$compare" "$work/ref.raw" "$4" 256 144)
    printf '%-8s %-22s %9s %7.2f %8.2f %12s\n' "$1" "$2" "$3" "$psnr" "$shimmer" "$5"
    echo "$1 $2 $3 $psnr $shimmer $5" >>"$work/rows.txt"
}

printf '%-8s %-22s %9s %7s %8s %12s\n' source encoder frames/s PSNR shimmer% bytes/frame
for kind in noisy subject pan grain drift; do
    src="$work/$kind.mp4"
    printf '%s\n' "[System]" "ID=qvfenc ExtendSetting format0" "VideoFilename=$kind.mp4" "[ExtendSetting]" \
        srcx=0 srcy=0 srcw=640 srch=360 dstw=256 dsth=144 Bright=100 StartTimeSec=0 EndTimeSec=6 FPS=30 >"$work/$kind.ini"
    ff -i "$src" -frames:v $frames -vf "scale=flags=accurate_rnd+full_chroma_int,format=bgr24,scale=256:144:flags=area" \
        -f rawvideo "$work/ref.raw"
    display=() estimator=() gif=()
    for ((i = 0; i < runs; i++)); do
        display+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/display.qvf")")
        estimator+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/estimator.qvf" --quantizer estimator)")
        gif+=("$(measure ffmpeg -nostdin -y -loglevel error -i "$src" -frames:v $frames -filter_complex "$gif_chain" \
            "$work/$kind.gif")")
    done
    fps() { printf '%s\n' "$@" | median | awk -v n=$frames '{ printf "%.1f", n / $1 }'; }
    frames_of_movie "$work/display.qvf" "$work/display.raw"
    frames_of_movie "$work/estimator.qvf" "$work/estimator.raw"
    ff -i "$work/$kind.gif" -vsync passthrough -pix_fmt bgr24 -f rawvideo "$work/gif.raw"
    ff "${raw_in[@]}" -i "$work/ref.raw" -lavfi \
        "split[a][b];[a]palettegen=stats_mode=single:max_colors=254[p];[b][p]paletteuse=new=1:dither=none,format=bgr24,lutrgb=r='$level':g='$level':b='$level'" \
        -pix_fmt bgr24 -f rawvideo "$work/ffq.raw"
    ff "${raw_in[@]}" -i "$work/ref.raw" -vf "lutrgb=r='$level':g='$level':b='$level'" -pix_fmt bgr24 -f rawvideo "$work/ceiling.raw"
    row $kind display "$(fps "${display[@]}")" "$work/display.raw" $(($(video_bytes "$work/display.qvf") / frames))
    row $kind estimator "$(fps "${estimator[@]}")" "$work/estimator.raw" $(($(video_bytes "$work/estimator.qvf") / frames))
    row $kind ffmpeg-GIF "$(fps "${gif[@]}")" "$work/gif.raw" $(($(stat -c %s "$work/$kind.gif") / frames))
    read -r wanted_bytes _ < <("$build/bench/quantize_frames" "$work/ref.raw" "$work/alone.raw" 256 144)
    row $kind display-on-wanted - "$work/alone.raw" "$wanted_bytes"
    row $kind ffmpeg-quantiser - "$work/ffq.raw" -
    row $kind ceiling - "$work/ceiling.raw" -
    read -r scaled_ms whole_ms < <("$build/bench/scale_source_frames" "$src" "$work/scaled.raw" "$work/whole.raw" 256 144 $frames)
    row $kind scaled-by-probe "${scaled_ms}ms" "$work/scaled.raw" -
    row $kind scaled-whole-before "${whole_ms}ms" "$work/whole.raw" -
done

echo
echo "goals: PSNR within 0.3 dB of the ceiling or 1 dB above ffmpeg's quantiser; shimmer <= 5 %;"
echo "       bytes a frame <= 0.8 x the estimator's steps; frames a second >= 4 x the GIF"
awk '{ fps[$1 "/" $2] = $3; psnr[$1 "/" $2] = $4; shimmer[$1 "/" $2] = $5; bytes[$1 "/" $2] = $6; kinds[$1] = 1 }
END {
    printf "%-8s %16s %16s %18s %9s %12s %11s\n", "source", "ceiling-display", "display-ffmpegq", "on wanted: -ffmpegq",
        "shimmer%", "bytes ratio", "speed ratio"
    for (k in kinds) {
        printf "%-8s %13.2f dB %13.2f dB %15.2f dB %9.2f %12.2f %11.2f\n", k, psnr[k "/ceiling"] - psnr[k "/display"],
            psnr[k "/display"] - psnr[k "/ffmpeg-quantiser"], psnr[k "/display-on-wanted"] - psnr[k "/ffmpeg-quantiser"], shimmer[k "/display"], bytes[k "/display"] / bytes[k "/estimator"],
            fps[k "/display"] / fps[k "/ffmpeg-GIF"]
    }
}' "$work/rows.txt"
