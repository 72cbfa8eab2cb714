#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and plays the game.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quar_install_deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

game="$build/game/quarvennix"
if [ ! -x "$game" ]; then
  echo "Built. The game itself is not there yet: nothing to play."
  exit 0
fi
# The game reads its media from, and writes settings.dat, hiscore.dat and net.log to,
# its working folder: play from a folder of the player's own with the media beside it.
play="${QUAR_PLAY_DIR:-$HOME/.local/share/quarvennix}"
mkdir -p "$play"
ln -sfn "$PWD/media/X" "$play/X"
ln -sfn "$PWD/media/bitmaps" "$play/bitmaps"
ln -sfn "$PWD/media/sounds" "$play/sounds"
[ -d media/UI ] && ln -sfn "$PWD/media/UI" "$play/UI"
cd "$play"
exec "$OLDPWD/$game" "$@"
