#!/usr/bin/env bash
# Installs what building and playing need, builds the game and the high-score server in the
# Release configuration and plays the game.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps "${QUAR_PLAY_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUAR_BUILD_TESTS=OFF -DQUAR_BUILD_BENCH=OFF
cmake --build "$build" --target quarvennix hiscore_server -j "$(nproc)"

# The game reads its media from, and writes settings.dat, hiscore.dat and net.log to,
# its working folder: play from a folder of the player's own with the media beside it.
game="$PWD/$build/game/quarvennix"
play="${QUAR_PLAY_DIR:-$HOME/.local/share/quarvennix}"
mkdir -p "$play"
ln -sfn "$PWD/media/X" "$play/X"
ln -sfn "$PWD/media/bitmaps" "$play/bitmaps"
ln -sfn "$PWD/media/sounds" "$play/sounds"
cd "$play"
exec "$game" "$@"
