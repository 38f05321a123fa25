#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The size dial: `qvf encode --size` at a share of the best movie (50 % unless SHARE says otherwise) on
# each source given, against the best movie `qvf encode` makes of it. For each source it prints the best
# movie, the encoder's own estimate of it (EncodeSize= of `qvf estimate`, and its error), where the target
# movie lands (percent of the target), its passes and what gave way (the target line of `qvf encode`:
# palette entries, denoise, tolerance, and the sound's rate when it was lowered), or "refused" with the
# smallest size named. Yardstick: the best movie itself (a share of it is the target).
#
#   bash bench/size_dial_bench.sh BUILD_DIR SOURCE...
# Sources: the size-planning benchmark's (bash bench/size_plan_bench.sh build DIR keeps them in DIR) and
# the picture benchmark's footage (SOURCES_ONLY=DIR bash bench/encode_quality_bench.sh makes them in DIR).
set -euo pipefail
build=${1:?usage: bash bench/size_dial_bench.sh BUILD_DIR SOURCE...}
shift
qvf="$build/apps/qvf/qvf"
share=${SHARE:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%-10s %12s %10s %8s %10s %7s  %s\n" source best estimate error "$share%: lands" passes "what gave way"
for src in "$@"; do
    k=$(basename "${src%.*}")
    "$qvf" encode "$src" --out "$work/$k.qvf" >/dev/null
    best=$(stat -c %s "$work/$k.qvf")
    est=$("$qvf" estimate "$src" | sed -n 's/^EncodeSize=\(.*\)MByte$/\1/p')
    error=$(echo "scale=1; 100 * ($est * 1048576 - $best) / $best" | bc -l)
    target=$((best * share / 100))
    if out=$("$qvf" encode "$src" --out "$work/$k.sized.qvf" --size "$target" 2>"$work/err"); then
        got=$(stat -c %s "$work/$k.sized.qvf")
        lands="$(echo "scale=1; 100 * $got / $target" | bc -l)%"
        passes=$(echo "$out" | sed -n 's/.* \([0-9]*\) pass.*/\1/p')
        levers=$(echo "$out" | sed -n 's/.*quality step [0-9]* of [0-9]* (\(.*\)),.*/\1/p')
        sound=$(echo "$out" | sed -n 's/.*lowered the sound to \([0-9]*\) Hz.*/, sound \1 Hz/p')
        rm -f "$work/$k.sized.qvf"
    else
        smallest=$(sed -n 's/.*is about \([0-9]*\) bytes.*/\1/p' "$work/err")
        lands="refused"; passes=0; levers="the smallest is $smallest bytes ($((100 * smallest / best)) % of the best)"; sound=""
    fi
    printf "%-10s %12d %8.3f MiB %+7.1f%% %10s %7s  %s%s\n" "$k" "$best" "$est" "$error" "$lands" "$passes" "$levers" "$sound"
    rm -f "$work/$k.qvf"
done
