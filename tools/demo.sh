#!/usr/bin/env bash
# Builds everything, makes the demo movie with our own writer and shows its info report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
./build/tools/make_demo_movie build/demo.qvf
