#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. Window tests share one Xvfb server
# with Mesa's software renderer; sound goes to SDL's dummy driver.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUAR_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

# A locale with a decimal comma, made in the build folder, so the tests can show that numbers
# in text never follow the process's locale.
mkdir -p "$build/locales"
[ -d "$build/locales/de_DE.UTF-8" ] ||
  localedef -i de_DE -f UTF-8 "$build/locales/de_DE.UTF-8" || true
export LOCPATH="$PWD/$build/locales"

export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
