#!/usr/bin/env bash
# Builds the Release configuration and runs the benchmarks. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps "${QUAR_PLAY_PACKAGES[@]}" "${QUAR_TEST_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUAR_BUILD_TESTS=ON -DQUAR_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
