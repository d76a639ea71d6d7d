#!/usr/bin/env bash
# The show alone (tests, tools and capture off) needs neither libpng nor
# libdeflate: configures it in a scratch folder with pkg-config seeing every
# package installed except those two, and fails if the configure does.
#   tests/layers/lean_configure.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/korviltane-lean-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/pc"
IFS=: read -r -a dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${dirs[@]}"; do
    for pc in "$dir"/*.pc; do
        [ -e "$pc" ] || continue
        case $(basename "$pc") in
            libpng*.pc | libdeflate.pc) ;;
            *) [ -e "$scratch/pc/$(basename "$pc")" ] || ln -s "$pc" "$scratch/pc/" ;;
        esac
    done
done
if PKG_CONFIG_LIBDIR=$scratch/pc pkg-config --exists libpng || PKG_CONFIG_LIBDIR=$scratch/pc pkg-config --exists libdeflate; then
    echo "lean configure: could not hide libpng and libdeflate from pkg-config" >&2
    exit 1
fi

if ! log=$(PKG_CONFIG_LIBDIR=$scratch/pc cmake -S "$src" -B "$scratch/build" \
        -DKORV_TESTS=OFF -DKORV_TOOLS=OFF -DKORV_CAPTURE=OFF 2>&1); then
    echo "$log" >&2
    echo "lean configure: the show alone asked for libpng or libdeflate" >&2
    exit 1
fi
echo "lean configure: the show alone configures without libpng and libdeflate"
