#!/usr/bin/env bash
# Builds the Release configuration and runs the benchmarks. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
