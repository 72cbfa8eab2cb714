#!/usr/bin/env bash
# Installs every Debian package that building, playing and testing need, and nothing
# that is already there. Sourced by run.sh, test.sh and bench.sh.

QUAR_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libsdl2-image-dev libsdl2-ttf-dev libx11-dev
  libfontconfig-dev fonts-dejavu-core
  libgl-dev libgl1-mesa-dri libglx-mesa0
  libassimp-dev
  libenet-dev
  xvfb xauth
  locales
  valgrind
)

quar_install_deps() {
  local missing=() pkg
  for pkg in "${QUAR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}
