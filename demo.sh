#!/usr/bin/env bash
# Plays the show: installs what is missing, builds the program, and runs it
# in a directory holding the tune korvil.xm.
#
#   ./demo.sh             the tune in data/
#   ./demo.sh DIR         the korvil.xm in DIR
#   ./demo.sh FILE.xm     any XM file, played as korvil.xm
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

source scripts/deps.sh
install_missing build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev libdeflate-dev

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DKORV_TESTS=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target korviltane

where=${1:-data}
if [ -f "$where" ]; then
    # The program reads korvil.xm from its current directory.
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    ln -s "$(cd "$(dirname "$where")" && pwd)/$(basename "$where")" "$tmp/korvil.xm"
    where=$tmp
elif [ ! -f "$where/korvil.xm" ]; then
    echo "demo.sh: no korvil.xm in $where" >&2
    exit 1
fi

cd "$where"
"$root/build-demo/korviltane"
