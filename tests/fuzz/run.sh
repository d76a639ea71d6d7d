#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time, starting
# from its seeds and every input that ever found a fault (regressions/NAME/).
# Prints how many inputs each one executed. A fault stops the stage: the
# input is left in BUILD/findings/ (copy it into regressions/NAME/ once fixed,
# where the normal test build runs it too).
#   tests/fuzz/run.sh [BUILD_DIR] [SECONDS_EACH]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${2:-${KORV_FUZZ_SECONDS:-30}}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORV_FUZZ=ON -DKORV_TESTS=OFF -DKORV_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target korv-fuzzers

rm -rf "$build/seeds" "$build/findings"
mkdir -p "$build/findings"
"$build/tests/fuzz/korv-fuzz-seeds" "$build/seeds"
for name in pcx xmstructure load options; do
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    cp "$build/seeds/$name"/* "$corpus/"
    if compgen -G "tests/fuzz/regressions/$name/*" >/dev/null; then
        cp "tests/fuzz/regressions/$name"/* "$corpus/"
    fi
    log="$build/fuzz-$name.log"
    # -timeout: one input taking longer is a hang; -rss_limit_mb: one taking
    # more memory is a fault too. Both sanitizers stop at the first finding.
    if ! "$build/tests/fuzz/korv-fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$corpus" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz $name: FAULT found; the input is in $build/findings/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} inputs executed in ${seconds} s, corpus of $(ls "$corpus" | wc -l) inputs"
done
