#!/usr/bin/env bash
# Builds the Release configuration and runs the benchmarks. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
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
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
echo "== callgrind of the peak tick"
bench/game/callgrind_tick.sh "$build/bench/bench_game"
