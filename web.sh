#!/usr/bin/env bash
# The show in a web browser: installs what is missing, builds the page into
# web/dist and serves it on 127.0.0.1 (PORT, default 8080).
#   ./web.sh               build and serve
#   ./web.sh --build-only  build only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing emscripten cmake python3
command -v npm >/dev/null || install_missing nodejs npm

# The player and the test driver, at the versions web/package-lock.json pins.
if ! (cd web && npm ls --depth=0 >/dev/null 2>&1); then
    (cd web && npm ci --no-audit --no-fund)
fi

web/build.sh
[ "${1:-}" = "--build-only" ] && exit 0

port=${PORT:-8080}
echo "The show: http://127.0.0.1:$port/  (Ctrl-C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 "$port" -d web/dist
