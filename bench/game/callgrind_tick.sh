#!/usr/bin/env bash
# Instructions per peak tick: bench_game's peak run under callgrind, collecting inside
# Game::Tick only, divided by the ticks measured. Needs a display, as bench_game does.
# Usage: bench/game/callgrind_tick.sh [path to bench_game]
set -euo pipefail
bench=${1:-build/release/bench/bench_game}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/out" \
  "$bench" --benchmark_filter=BM_GameTick_Peak --benchmark_format=json >"$work/json" 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
ticks=$(grep -m1 '"iterations"' "$work/json" | tr -dc 0-9)
total=$(grep -m1 -E '^(summary|totals):' "$work/out" | awk '{print $2}')
echo "Game::Tick at peak: $((total / ticks)) instructions per tick ($total over $ticks ticks)"
