#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang and runs each for a while from seeds our writer makes.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# A finding (crash, hang, sanitizer report) is copied to tests/crashers/<target>/ and fails the run; the
# ordinary test run replays that folder from then on.
set -uo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default: 60 seconds, every target)
Builds the libFuzzer targets with clang and runs each for a while; a finding is kept in tests/crashers/.' "$@"
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(header_fuzzer lz77_decode_fuzzer word_lz_decode_fuzzer audio_decode_fuzzer
                                     movie_walk_fuzzer round_trip_fuzzer pixel_deflate_fuzzer)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVF_FUZZ=ON -DQVF_CORE_ONLY=ON -DQVF_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" make_fuzz_seeds || exit 1
rm -rf build-fuzz/seeds && ./build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds || exit 1

failed=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ./build-fuzz/fuzz/"$t" "$corpus" build-fuzz/seeds/"$t" tests/crashers/"$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
      -artifact_prefix="$findings/" -print_final_stats=1 2>build-fuzz/"$t".log
  status=$?
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' build-fuzz/"$t".log | tr '\n' ' '; echo
  if [ $status -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "FINDING in $t (log: build-fuzz/$t.log)"; tail -40 build-fuzz/"$t".log
    mkdir -p tests/crashers/"$t"; cp "$findings"/* tests/crashers/"$t"/ 2>/dev/null
    failed=1
  fi
done
exit $failed
