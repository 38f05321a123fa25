#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds everything and runs every test through ctest: the core, the split and its PNG writer under
# AddressSanitizer and UndefinedBehaviorSanitizer, the code that runs on several threads (the encoder's and
# the estimate's included) under ThreadSanitizer, every fuzz target for a short fixed time (a finding fails the run and is kept in
# tests/crashers/), then the whole suite, and the Debian package where dpkg-deb is present.
#   QVF_FUZZ_SECONDS=0 skips the fuzzing; the default is 60 seconds a target.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/run-tests.sh
Builds everything and runs every test: the sanitizer builds, the fuzzers (QVF_FUZZ_SECONDS a target,
default 60; 0 skips them) and the whole suite.' "$@"
cd "$(dirname "$0")/.."

bash tools/setup-debian.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVF_CORE_ONLY=ON -DQVF_SANITIZE=ON -DQVF_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The core's code that runs on several threads (plane encoding, the player's seeker walk, the split's PNG
# pipeline), under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVF_CORE_ONLY=ON -DQVF_SANITIZE_THREAD=ON \
  -DQVF_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target core_tests split_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R 'PlaneBatch|BoundedQueue|Writer|FrameSeeker|PngPipeline|RunSplit'

# The encoder's threads (the caller's, which reads the source; the workers that make the output pictures;
# the output thread, which finishes them in frame order; the writer's thread) and the estimate's helper
# under ThreadSanitizer too. The core-only build leaves out the encode tests' folder, whose command tests
# need FFmpeg, so this build is a full one.
cmake -S . -B build-tsan-encode -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVF_SANITIZE_THREAD=ON \
  -DQVF_BUILD_BENCH=OFF
cmake --build build-tsan-encode -j"$jobs" --target encode_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan-encode --output-on-failure -j"$jobs" -R 'EncodeRun|EncodeJob|OrderedWorker|EncodeEstimate\.(TwoThreads|AFrameTheHelper|Stopping)'

fuzz_seconds=${QVF_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash tools/fuzz.sh "$fuzz_seconds"
fi

ctest --test-dir build --output-on-failure -j"$jobs"

# The Debian package, where the tools to build one are present.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  bash tools/build-package.sh build
fi
