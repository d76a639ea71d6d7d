#!/usr/bin/env bash
# The page's tests: builds it (../web.sh --build-only) and runs the unit and
# headless-Chromium tests with node's test runner (TAP; ends "# pass N",
# "# fail N"). The frame comparison with the native build is a CTest test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/deps.sh
install_missing chromium emscripten
echo "== web page =="
./web.sh --build-only
# The synthetic tunes the browser tests play come from the project's XM writer.
cmake -S . -B build -DKORV_TESTS=ON -DKORV_TOOLS=ON >/dev/null
cmake --build build --target korviltane-webtune -j 2 >/dev/null
node --test --test-reporter=tap web/test/*.test.mjs > build-web/node-tests.tap 2>&1 && status=0 || status=$?
grep -vE '^\s+(duration_ms|type):|^\s+(---|\.\.\.)$' build-web/node-tests.tap
exit $status
