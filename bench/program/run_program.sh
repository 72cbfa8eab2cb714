#!/usr/bin/env bash
# The whole program on a 640 × 480 Xvfb screen with Mesa's software renderer, counted by
# libquar_count.so: presents per second, CPU per frame (all threads), OpenGL calls and
# allocations per frame on the attract screen, the same with the window unmapped, and the time
# from exec to the first presented frame (the median of several starts). Where gunroar is
# installed it runs the same way, for the ratio.
#
# Usage: run_program.sh BUILD_DIR [OTHER_QUARVENNIX...]  (others are run the same way, beside).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
count="$build/bench/libquar_count.so"
[ -f "$count" ] || { echo "no $count: build the Release configuration first" >&2; exit 1; }

seconds=${QUAR_BENCH_SECONDS:-6}
starts=${QUAR_BENCH_STARTS:-7}
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

# The game reads its media from, and writes its files to, its working folder.
play="$work/play"
mkdir -p "$play" "$work/home"
for m in X bitmaps sounds UI; do
  [ -d "$source_dir/media/$m" ] && ln -sfn "$source_dir/media/$m" "$play/$m"
done

# run NAME WARMUP SECONDS [unmap] -- COMMAND...: one counted run; prints its report line. A
# run that ends without a report (gunroar now and then fails to start under Xvfb) is tried
# again, three times in all.
run() {
  local try line
  for try in 1 2 3; do
    line=$(run_once "$@")
    [ "$line" != "no report" ] && break
  done
  echo "$line"
}

run_once() {
  local name=$1 warmup=$2 window=$3 unmap=$4
  shift 5
  local out="$work/$name.out"
  rm -f "$out"
  (cd "$play" && HOME="$work/home" QUAR_COUNT_OUT="$out" QUAR_COUNT_WARMUP="$warmup" \
    QUAR_COUNT_SECONDS="$window" LD_PRELOAD="$count" QUAR_COUNT_T0="$EPOCHREALTIME" \
    exec "$@" >/dev/null 2>&1) &
  local pid=$!
  if [ "$unmap" = unmap ] && command -v xdotool >/dev/null; then
    # Unmapped half-way through the warm-up, so the whole window is measured unmapped.
    sleep "$(echo "$warmup / 2" | bc -l)"
    local id
    for id in $(xdotool search --pid "$pid" 2>/dev/null); do xdotool windowunmap "$id" || true; done
  fi
  wait "$pid" || true
  cat "$out" 2>/dev/null || echo "no report"
}

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

declare -A attract unmapped first command
programs=()
measure() {
  local label=$1
  shift
  programs+=("$label")
  command[$label]="$*"
  attract[$label]=$(run attract 3 "$seconds" no -- "$@")
  unmapped[$label]=$(run unmapped 3 "$seconds" unmap -- "$@")
}

measure quarvennix "$build/game/quarvennix"
for other in "$@"; do measure "$(basename "$(dirname "$other")")/$(basename "$other")" "$other"; done
gunroar=$(command -v gunroar || echo /usr/games/gunroar)
[ -x "$gunroar" ] && measure gunroar "$gunroar" -res 640 480

# Starts take turns between the programs, so that a change in the machine's load falls on all.
declare -A starts_of
for ((i = 0; i < starts; i++)); do
  for p in "${programs[@]}"; do
    # shellcheck disable=SC2086
    line=$(run start 0 0 no -- ${command[$p]})
    starts_of[$p]+="$(field first_frame_s "$line") "
  done
done
for p in "${programs[@]}"; do first[$p]=$(tr ' ' '\n' <<<"${starts_of[$p]}" | grep . | median); done

printf '\n%-28s %10s %9s %7s %10s %10s %10s %9s %9s %9s\n' program presents/s cpu_ms/f cores \
  gl_calls/f allocs/f render_a/f unmapped/s unm_cores exec→1st
for p in "${programs[@]}"; do
  a=${attract[$p]}
  u=${unmapped[$p]}
  printf '%-28s %10s %9s %7s %10s %10s %10s %9s %9s %7.0fms\n' "$p" \
    "$(field presents_per_s "$a")" "$(field cpu_ms_per_frame "$a")" "$(field cores "$a")" \
    "$(field gl_calls_per_frame "$a")" "$(field allocs_per_frame "$a")" \
    "$(field render_thread_allocs_per_frame "$a")" "$(field presents_per_s "$u")" \
    "$(field cores "$u")" \
    "$(echo "${first[$p]:-0} * 1000" | bc -l)"
done
ratio() { echo "scale=3; $1 / $2" | bc -l 2>/dev/null || echo "?"; }
for p in "${programs[@]:1}"; do
  b=${programs[0]}
  echo
  echo "quarvennix / $p:"
  echo "  CPU per frame        $(ratio "$(field cpu_ms_per_frame "${attract[$b]}")" "$(field cpu_ms_per_frame "${attract[$p]}")")×"
  echo "  cores on the screen  $(ratio "$(field cores "${attract[$b]}")" "$(field cores "${attract[$p]}")")×"
  echo "  GL calls per frame   $(ratio "$(field gl_calls_per_frame "${attract[$b]}")" "$(field gl_calls_per_frame "${attract[$p]}")")×"
  echo "  exec to first frame  $(ratio "${first[$b]}" "${first[$p]}")×"
done
