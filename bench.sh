#!/usr/bin/env bash
# Builds the Release configuration and runs the benchmarks, then the whole program under Xvfb
# (bench/program/run_program.sh), beside gunroar for comparison. Not part of CI.
# QUAR_BENCH_COMPARE: more quarvennix binaries (paths, space-separated) measured the same way.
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

# The comparison game and the window tool are for this measurement only, never for the build.
for pkg in gunroar xdotool; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && continue
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "$pkg" || echo "$pkg could not be installed: measured without it"
done
echo "== program"
# shellcheck disable=SC2086
bench/program/run_program.sh "$build" ${QUAR_BENCH_COMPARE:-}
