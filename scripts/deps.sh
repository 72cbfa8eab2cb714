#!/usr/bin/env bash
# The Debian packages the tree needs, in two lists: what building and playing need, and what
# the tests and benchmarks need on top. Sourced by run.sh, test.sh and bench.sh.

QUAR_PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-mixer-dev libsdl2-image-dev libsdl2-ttf-dev libx11-dev
  libfontconfig-dev fonts-dejavu-core
  libgl-dev libgl1-mesa-dri libglx-mesa0
  libassimp-dev
)

QUAR_TEST_PACKAGES=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  libenet-dev
  xvfb
  locales
  valgrind
)

# quar_install_deps PACKAGE...: installs those of the packages that are missing.
quar_install_deps() {
  local missing=() pkg
  for pkg in "$@"; do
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
