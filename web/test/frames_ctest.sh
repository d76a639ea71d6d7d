#!/usr/bin/env bash
# CTest entry: builds the show to WebAssembly and compares its frames with
# the native dump given as $1 and with the capture tool given as $2.
# Skips (77) only when emscripten is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v emcc >/dev/null; then
    echo "SKIP: emcc (Debian package emscripten) is not installed; ./test.sh installs it"
    exit 77
fi
"$root/web/build.sh" --wasm-only >/dev/null
build=${KORV_WEB_BUILD:-$root/build-web}
node --no-experimental-fetch "$root/web/test/compare_frames.mjs" "$1" "$build/show.js" "$2"
