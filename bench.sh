#!/usr/bin/env bash
# Builds the Release configuration and runs the benchmarks, then the whole program under Xvfb
# (bench/program/run_program.sh), beside gunroar for comparison. Not part of CI.
# QUAR_BENCH_COMPARE: more quarvennix binaries (paths, space-separated) measured the same way.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps "${QUAR_PLAY_PACKAGES[@]}" "${QUAR_TEST_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUAR_BUILD_TESTS=ON -DQUAR_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

# The game's benchmark opens a window: an X server of its own, Mesa's software renderer, and
# sound to SDL's dummy driver.
fd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fd"' EXIT
for ((wait = 0; wait < 100; wait++)); do [ -s "$fd" ] && break; sleep 0.1; done
[ -s "$fd" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$fd")"
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1

for b in "$build"/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
echo "== callgrind of the peak tick"
bench/game/callgrind_tick.sh "$build/bench/bench_game"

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
