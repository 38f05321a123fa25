#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The encoder's picture benchmark. Makes eight 6-second 640x360 H.264 sources that look like footage with the
# ffmpeg CLI (noisy: slow gradients under sensor noise; subject: a still picture with a moving part; pan: a
# slow pan over a still picture; grain: a slow zoom under film grain; drift: a still picture whose colours
# turn slowly, as light and white balance change, under faint sensor noise; handheld: a near-white wall with
# a picture frame, shaken a few pixels as by a hand, under sensor noise; film: a skin-toned face moving
# slowly before dark gradients, under film grain; street: a still street camera, small movers over a still
# background under sensor noise) and encodes all 180 frames of each to 256x144 at 30 frames a second,
# brightness 100 %, QVF1:
#   display:    qvf encode (the default quantiser);
#   display-today: the same from TODAY_BUILD_DIR, when given (the build to compare with), and its quantiser
#               alone on the wanted frames (display-today-on-wanted);
#   dither-fixed: qvf encode --dither fixed;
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
# The wanted frames are the source frames area-scaled by ffmpeg with its accurate conversion
# (scale=256:144:flags=area+accurate_rnd+full_chroma_int). Prints per source and encoder the frames a second
# (the encoders, median of RUNS runs taken alternately), PSNR, SSIM of the luma (FFmpeg's ssim filter),
# butteraugli (butteraugli_main's 3-norm, the mean over 6 frames spread over the clip; "-" when
# butteraugli_main, Debian's libjxl-devtools, is not installed), shimmer (the share of still pixels, every
# channel within 2 of the frame before in the wanted frames, whose shown colour changes by more than 6 in a
# channel) and video bytes a frame, then the goals' ratios.
#
#   bash bench/encode_quality_bench.sh [BUILD_DIR [TODAY_BUILD_DIR]]
#   (default: build; RUNS=3 and KINDS="noisy subject pan grain drift handheld film street" in the environment;
#   SOURCES_ONLY=DIR only makes the sources, into DIR)
set -euo pipefail
source "$(dirname "$0")/../tools/script_options.sh"
script_options 'usage: bash bench/encode_quality_bench.sh [BUILD_DIR [TODAY_BUILD_DIR]]   (default BUILD_DIR: build)
Encodes eight generated footage-like sources with both quantisers of qvf encode (and the build of
TODAY_BUILD_DIR) and with the ffmpeg CLI in the same run and compares PSNR, SSIM, butteraugli, shimmer,
size and speed with ffmpeg'"'"'s quantiser and the display ceiling.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}
today=${2:-}
runs=${RUNS:-3}
frames=180
qvf="$build/apps/qvf/qvf"
compare="$build/bench/picture_compare"

cmake --build "$build" --target qvf picture_compare quantize_frames scale_source_frames >/dev/null
[[ -n $today ]] && cmake --build "$today" --target qvf quantize_frames >/dev/null
butteraugli=$(command -v butteraugli_main || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
x264=(-c:v libx264 -crf 18 -g 250 -pix_fmt yuv420p)

kinds=${KINDS:-noisy subject pan grain drift handheld film street}
wants() { [[ " $kinds " == *" $1 "* ]]; }
echo "making the sources..."
{ wants subject || wants pan || wants drift; } && ff -f lavfi -i "mandelbrot=size=1280x720:rate=30" -frames:v 1 "$work/big.png"
wants noisy && ff -f lavfi -i "gradients=size=640x360:rate=30:speed=0.02,noise=alls=12:allf=t" -t 6 "${x264[@]}" "$work/noisy.mp4"
wants subject && ff -loop 1 -framerate 30 -i "$work/big.png" -f lavfi -i "testsrc2=size=120x90:rate=30" -filter_complex \
    "[0]scale=640:360[bg];[bg][1]overlay=x='60+t*70':y=140:shortest=1" -t 6 "${x264[@]}" "$work/subject.mp4"
wants pan && ff -loop 1 -framerate 30 -i "$work/big.png" -vf "crop=640:360:x='200+t*15':y=180" -t 6 "${x264[@]}" "$work/pan.mp4"
wants grain && ff -f lavfi -i "mandelbrot=size=640x360:rate=30:start_scale=1.5:end_scale=1.2:end_pts=180,noise=alls=16:allf=t+u" \
    -t 6 "${x264[@]}" "$work/grain.mp4"
wants drift && ff -loop 1 -framerate 30 -i "$work/big.png" -vf "scale=640:360,hue=H='2*PI*t/24':b='t/3',noise=alls=4:allf=t" \
    -t 6 "${x264[@]}" "$work/drift.mp4"
wants handheld && ff -f lavfi -i "color=c=0xE6E2DA:s=760x440,format=rgb24,geq=r='236-0.018*X-0.012*Y+2*sin(Y/37)':g='232-0.018*X-0.014*Y':b='224-0.024*X-0.016*Y',noise=alls=4,drawbox=x=420:y=150:w=110:h=80:color=0x5a4a3a@1:t=fill,drawbox=x=430:y=160:w=90:h=60:color=0xb8c4cc@1:t=fill" \
    -frames:v 1 "$work/wall.png"
wants handheld && ff -loop 1 -framerate 30 -i "$work/wall.png" -vf \
    "crop=640:360:x='60+14*sin(2*PI*t*0.6)+4*sin(2*PI*t*2.3)':y='40+9*sin(2*PI*t*0.45+1)+3*sin(2*PI*t*3.1)',noise=alls=6:allf=t" \
    -t 6 "${x264[@]}" "$work/handheld.mp4"
face='pow((X-320-40*sin(T*0.8))/95\,2)+pow((Y-175)/125\,2)'
wants film && ff -f lavfi -i "nullsrc=s=640x360:r=30,format=rgb24,geq=r='if(lt($face\,1)\,205-70*($face)-0.15*(X-280)\,14+34*Y/H+10*X/W)':g='if(lt($face\,1)\,150-60*($face)-0.12*(X-280)\,10+26*Y/H+6*X/W)':b='if(lt($face\,1)\,122-55*($face)-0.1*(X-280)\,20+18*Y/H+22*(1-X/W))',noise=alls=7:allf=t" \
    -t 6 "${x264[@]}" "$work/film.mp4"
wants street && ff -f lavfi -i "mandelbrot=size=640x360:rate=30:start_scale=0.9:end_scale=0.9" -frames:v 1 \
    -vf "boxblur=3,eq=brightness=-0.08:saturation=0.5" "$work/street.png"
wants street && ff -loop 1 -framerate 30 -i "$work/street.png" -vf "drawbox=x='mod(40+t*70\,700)-40':y=250:w=34:h=18:color=0xa02020@1:t=fill,drawbox=x='560-t*25':y=200:w=8:h=22:color=0x303848@1:t=fill,drawbox=x='100+t*18':y=215:w=7:h=20:color=0xd0b090@1:t=fill,noise=alls=7:allf=t" \
    -t 6 "${x264[@]}" "$work/street.mp4"

# SOURCES_ONLY=DIR: keep the sources in DIR for other benchmarks (bench/size_dial_bench.sh) and stop.
if [[ -n ${SOURCES_ONLY:-} ]]; then
    mkdir -p "$SOURCES_ONLY" && cp "$work"/*.mp4 "$SOURCES_ONLY"/
    exit 0
fi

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
ssim() {  # the luma SSIM of raw frames against the wanted ones
    ffmpeg -nostdin -loglevel info "${raw_in[@]}" -i "$work/ref.raw" "${raw_in[@]}" -i "$1" \
        -lavfi "[0]format=gray[a];[1]format=gray[b];[a][b]ssim" -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}
sampled='select=eq(n\,15)+eq(n\,45)+eq(n\,75)+eq(n\,105)+eq(n\,135)+eq(n\,165)'
butteraugli() {  # the mean 3-norm of 6 sampled frames against the wanted ones, or - without the tool
    [[ -z $butteraugli ]] && { echo -; return; }
    ff "${raw_in[@]}" -i "$1" -vf "$sampled" -vsync passthrough "$work/b/s%d.png"
    for i in 1 2 3 4 5 6; do
        "$butteraugli" "$work/b/r$i.png" "$work/b/s$i.png" 2>/dev/null | sed -n 's/^3-norm: //p' || true
    done | awk '{ sum += $1 } END { if (NR) printf "%.3f", sum / NR; else printf "-" }'
}
row() {  # source, encoder (no blank), frames a second (or -), raw frames, video bytes a frame (or -)
    read -r psnr shimmer _ < <("$compare" "$work/ref.raw" "$4" 256 144)
    local s b
    s=$(ssim "$4")
    b=$(rm -f "$work"/b/s*.png; butteraugli "$4")
    printf '%-8s %-26s %9s %7.2f %8s %7s %8.2f %12s\n' "$1" "$2" "$3" "$psnr" "$s" "$b" "$shimmer" "$5"
    echo "$1 $2 $3 $psnr $shimmer $5 $s $b" >>"$work/rows.txt"
}

printf '%-8s %-26s %9s %7s %8s %7s %8s %12s\n' source encoder frames/s PSNR SSIM-Y butter. shimmer% bytes/frame
for kind in $kinds; do
    src="$work/$kind.mp4"
    printf '%s\n' "[System]" "ID=qvfenc ExtendSetting format0" "VideoFilename=$kind.mp4" "[ExtendSetting]" \
        srcx=0 srcy=0 srcw=640 srch=360 dstw=256 dsth=144 Bright=100 StartTimeSec=0 EndTimeSec=6 FPS=30 >"$work/$kind.ini"
    ff -i "$src" -frames:v $frames -vf "scale=256:144:flags=area+accurate_rnd+full_chroma_int,format=bgr24" \
        -f rawvideo "$work/ref.raw"
    rm -rf "$work/b" && mkdir "$work/b"
    [[ -n $butteraugli ]] && ff "${raw_in[@]}" -i "$work/ref.raw" -vf "$sampled" -vsync passthrough "$work/b/r%d.png"
    display=() estimator=() gif=() todays=() dither=()
    for ((i = 0; i < runs; i++)); do
        display+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/display.qvf")")
        [[ -n $today ]] && todays+=("$(measure "$today/apps/qvf/qvf" encode "$work/$kind.ini" --out "$work/today.qvf")")
        dither+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/dither.qvf" --dither fixed)")
        estimator+=("$(measure "$qvf" encode "$work/$kind.ini" --out "$work/estimator.qvf" --quantizer estimator)")
        gif+=("$(measure ffmpeg -nostdin -y -loglevel error -i "$src" -frames:v $frames -filter_complex "$gif_chain" \
            "$work/$kind.gif")")
    done
    fps() { printf '%s\n' "$@" | median | awk -v n=$frames '{ printf "%.1f", n / $1 }'; }
    frames_of_movie "$work/display.qvf" "$work/display.raw"
    frames_of_movie "$work/dither.qvf" "$work/dither.raw"
    [[ -n $today ]] && frames_of_movie "$work/today.qvf" "$work/today.raw"
    frames_of_movie "$work/estimator.qvf" "$work/estimator.raw"
    ff -i "$work/$kind.gif" -vsync passthrough -pix_fmt bgr24 -f rawvideo "$work/gif.raw"
    ff "${raw_in[@]}" -i "$work/ref.raw" -lavfi \
        "split[a][b];[a]palettegen=stats_mode=single:max_colors=254[p];[b][p]paletteuse=new=1:dither=none,format=bgr24,lutrgb=r='$level':g='$level':b='$level'" \
        -pix_fmt bgr24 -f rawvideo "$work/ffq.raw"
    ff "${raw_in[@]}" -i "$work/ref.raw" -vf "lutrgb=r='$level':g='$level':b='$level'" -pix_fmt bgr24 -f rawvideo "$work/ceiling.raw"
    row $kind display "$(fps "${display[@]}")" "$work/display.raw" $(($(video_bytes "$work/display.qvf") / frames))
    [[ -n $today ]] && row $kind display-today "$(fps "${todays[@]}")" "$work/today.raw" $(($(video_bytes "$work/today.qvf") / frames))
    row $kind dither-fixed "$(fps "${dither[@]}")" "$work/dither.raw" $(($(video_bytes "$work/dither.qvf") / frames))
    row $kind estimator "$(fps "${estimator[@]}")" "$work/estimator.raw" $(($(video_bytes "$work/estimator.qvf") / frames))
    row $kind ffmpeg-GIF "$(fps "${gif[@]}")" "$work/gif.raw" $(($(stat -c %s "$work/$kind.gif") / frames))
    read -r wanted_bytes _ < <("$build/bench/quantize_frames" "$work/ref.raw" "$work/alone.raw" 256 144)
    row $kind display-on-wanted - "$work/alone.raw" "$wanted_bytes"
    if [[ -n $today ]]; then
        read -r wanted_bytes _ < <("$today/bench/quantize_frames" "$work/ref.raw" "$work/alone.raw" 256 144)
        row $kind display-today-on-wanted - "$work/alone.raw" "$wanted_bytes"
    fi
    row $kind ffmpeg-quantiser - "$work/ffq.raw" -
    row $kind ceiling - "$work/ceiling.raw" -
    read -r scaled_ms whole_ms < <("$build/bench/scale_source_frames" "$src" "$work/scaled.raw" "$work/whole.raw" 256 144 $frames)
    row $kind scaled-by-probe "${scaled_ms}ms" "$work/scaled.raw" -
    row $kind scaled-whole-before "${whole_ms}ms" "$work/whole.raw" -
done

echo
echo "goals: PSNR >= min(ffmpeg's quantiser + 1.5 dB, ceiling - 0.5 dB); SSIM >= today's + 0.003;"
echo "       butteraugli <= today's; shimmer <= 8 %; bytes a frame <= 1.2 x today's; frames a second >= 4 x the GIF"
awk '{ k = $1 "/" $2; fps[k] = $3; psnr[k] = $4; shimmer[k] = $5; bytes[k] = $6; ssim[k] = $7; ba[k] = $8; kinds[$1] = 1 }
function goal(k, a, b) { return (a - b >= k) ? "ok" : "NO" }
END {
    printf "%-8s %17s %17s %14s %14s %9s %12s %11s\n", "source", "PSNR-goal (dB)", "on wanted (dB)", "SSIM-today",
        "butter.-today", "shimmer%", "bytes/today", "speed/GIF"
    for (k in kinds) {
        target = psnr[k "/ffmpeg-quantiser"] + 1.5
        if (psnr[k "/ceiling"] - 0.5 < target) target = psnr[k "/ceiling"] - 0.5
        t = (k "/display-today" in bytes)
        printf "%-8s %+14.2f %s %+14.2f %s %+11.4f %s %+11.3f %s %6.2f %s %9.2f %s %8.2f %s\n", k,
            psnr[k "/display"] - target, goal(0, psnr[k "/display"], target),
            psnr[k "/display-on-wanted"] - target, goal(0, psnr[k "/display-on-wanted"], target),
            t ? ssim[k "/display"] - ssim[k "/display-today"] : 0, t ? goal(0.003, ssim[k "/display"], ssim[k "/display-today"]) : "-",
            (t && ba[k "/display"] != "-") ? ba[k "/display"] - ba[k "/display-today"] : 0,
            (t && ba[k "/display"] != "-") ? goal(0, ba[k "/display-today"], ba[k "/display"]) : "-",
            shimmer[k "/display"], goal(0, 8, shimmer[k "/display"]),
            t ? bytes[k "/display"] / bytes[k "/display-today"] : 0, t ? goal(0, 1.2, bytes[k "/display"] / bytes[k "/display-today"]) : "-",
            fps[k "/display"] / fps[k "/ffmpeg-GIF"], goal(0, fps[k "/display"] / fps[k "/ffmpeg-GIF"], 4)
    }
}' "$work/rows.txt"
