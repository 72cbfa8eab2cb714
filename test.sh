#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and the Release configuration, both with warnings as errors,
# and runs every test in the first. Window tests run in parallel, each on an Xvfb server of
# its own with Mesa's software renderer; sound goes to SDL's dummy driver.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps "${QUAR_PLAY_PACKAGES[@]}" "${QUAR_TEST_PACKAGES[@]}"

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUAR_SANITIZE=ON -DQUAR_WERROR=ON
cmake --build "$build" -j "$(nproc)"

# The optimiser finds warnings the Debug build does not; the Release build is only compiled,
# in a folder of its own so that run.sh's build keeps its flags.
release=build/release-werror
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAR_WERROR=ON
cmake --build "$release" -j "$(nproc)"

# A locale with a decimal comma, made in the build folder, so the tests can show that numbers
# in text never follow the process's locale. localedef may end non-zero over mere warnings,
# so what counts is that the locale is there afterwards.
mkdir -p "$build/locales"
[ -d "$build/locales/de_DE.UTF-8" ] ||
  localedef -i de_DE -f UTF-8 "$build/locales/de_DE.UTF-8" || [ -d "$build/locales/de_DE.UTF-8" ]
export LOCPATH="$PWD/$build/locales"

export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A pool of X servers, one per job, offered to CTest as the resource "displays"; each server
# picks a free display number and writes it once it is ready.
jobs=$(nproc)
pool=$(mktemp -d)
servers=()
trap 'kill "${servers[@]}" 2>/dev/null || true; rm -rf "$pool"' EXIT
for ((i = 0; i < jobs; i++)); do
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$pool/$i" 2>/dev/null &
  servers+=($!)
done
displays=()
for ((i = 0; i < jobs; i++)); do
  for ((wait = 0; wait < 100; wait++)); do [ -s "$pool/$i" ] && break; sleep 0.1; done
  [ -s "$pool/$i" ] || { echo "Xvfb did not start" >&2; exit 1; }
  displays+=("{\"id\": \"$(tr -dc 0-9 <"$pool/$i")\", \"slots\": 1}")
done
displays_file="$PWD/$build/displays.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' \
  "$(IFS=,; echo "${displays[*]}")" >"$displays_file"

DISPLAY=":$(tr -dc 0-9 <"$pool/0")" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --resource-spec-file "$displays_file"
