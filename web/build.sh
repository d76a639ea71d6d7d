#!/usr/bin/env bash
# Builds the page into web/dist: the show compiled to WebAssembly (in
# build-web/), the page's own files, the player files and the licences.
# --wasm-only stops after the WebAssembly build. Needs emscripten and
# web/node_modules (npm ci); ../web.sh sees to both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/web
build=${KORV_WEB_BUILD:-$root/build-web}
dist=$web/dist

# emcc's optimiser runs under node and needs Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# Configured once; cmake --build reconfigures by itself when a list changes.
if [ ! -f "$build/CMakeCache.txt" ]; then
    emcmake cmake -S "$web/wasm" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2
[ "${1:-}" = "--wasm-only" ] && exit 0

player=$web/node_modules/chiptune3
if [ ! -f "$player/libopenmpt.worklet.js" ]; then
    echo "web/node_modules is missing: run npm ci in web/" >&2
    exit 1
fi

rm -rf "$dist"
mkdir -p "$dist"
cp "$web"/page/* "$dist"/
cp "$build/show.js" "$build/show.wasm" "$dist"/
# libopenmpt, built for AudioWorklets, from the chiptune3 package (the page's
# own worklet, tune.worklet.js, drives it); its WebAssembly is inside
# libopenmpt.worklet.js, so nothing else is fetched.
cp "$player/libopenmpt.worklet.js" "$dist"/
cp "$player/LICENSE" "$dist/LICENSE-chiptune3.txt"
cp "$web/LICENSE-libopenmpt.txt" "$dist"/
if [ -f "$root/data/korvil.xm" ]; then
    cp "$root/data/korvil.xm" "$dist"/
else
    echo "note: data/korvil.xm is not there yet; the page asks for a tune to be dropped on it"
fi
echo "page built in $dist"
