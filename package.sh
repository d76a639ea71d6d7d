#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the programs
# for the /usr prefix in build-package/, and makes
# build-package/korviltane_VERSION_ARCH.deb with CPack. Prints its path.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev libdeflate-dev dpkg-dev file

build=build-package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORV_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/korviltane_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
    echo "$log" >&2
    exit 1
fi
ls "$PWD/$build"/korviltane_*.deb
