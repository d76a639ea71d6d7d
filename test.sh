#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, stage by stage:
#
#   ./test.sh            every stage
#   ./test.sh STAGE ...  only those (and the normal build, when they need it)
#
# Stages: unit (the normal build and its tests), wayland, sync, package,
# asan (AddressSanitizer + UndefinedBehaviorSanitizer build and tests), tsan
# (ThreadSanitizer build of the sound system and its tests), fuzz, web.
# Each stage's output goes to build-logs/STAGE.log; a stage that fails
# prints the end of its log. The run ends with a table of the stages, their
# results and times.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

all_stages=(unit wayland sync package asan tsan fuzz web)
# The packages each stage needs beyond the build's own.
declare -A stage_packages=(
    [unit]="xvfb xauth xdotool evilwm ffmpeg sox fonts-liberation"
    [wayland]="sway swayidle grim wtype jq"
    [sync]="xvfb xdotool pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
        emscripten chromium"
    [package]="dpkg-dev file desktop-file-utils appstream lintian man-db groff-base xvfb xdotool"
    [asan]="xvfb xauth xdotool evilwm ffmpeg sox fonts-liberation"
    [tsan]=""
    [fuzz]="clang libclang-rt-dev"
    [web]="emscripten chromium"
)
build_packages="build-essential cmake pkg-config python3 googletest libgtest-dev libbenchmark-dev
    libsdl2-dev libopenmpt-dev libfreetype-dev libpng-dev libdeflate-dev
    libpulse-dev libpipewire-0.3-dev libx11-dev libxext-dev libxfixes-dev libxss-dev"

if [ $# -gt 0 ]; then
    stages=("$@")
    for s in "${stages[@]}"; do
        [ -n "${stage_packages[$s]+set}" ] || { echo "test.sh: no stage '$s' (stages: ${all_stages[*]})" >&2; exit 64; }
    done
else
    stages=("${all_stages[@]}")
fi

jobs=$(nproc)
logs=$PWD/build-logs
mkdir -p "$logs"
names=() results=() times=()
total_start=$SECONDS

# Runs one stage in a subshell: its command's output to its log, its
# status and time to build-logs/NAME.result.
run_stage() {
    local name=$1; shift
    local start=$SECONDS status=0
    ("$@") >"$logs/$name.log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$logs/$name.result"
}

# A finished stage into the table: its own verdict lines (ctest's summary,
# the sync figures, the fuzzers' counts), or the end of its log if it failed.
report() {
    local name=$1 status took
    read -r status took <"$logs/$name.result"
    names+=("$name")
    times+=("$(printf '%d:%02d' $((took / 60)) $((took % 60)))")
    echo "== $name (log: build-logs/$name.log) =="
    if [ "$status" = 0 ]; then
        results+=(passed)
        grep -E '^[0-9]+% tests passed|^sync: |^all: |^  [a-z-]+/show-[0-9]+ |^  [a-z]+-control |^fuzz |^# (pass|fail) |^package check: ' "$logs/$name.log" || true
    else
        results+=("FAILED ($status)")
        echo "-- $name failed; the end of build-logs/$name.log:"
        tail -n 60 "$logs/$name.log"
    fi
}

stage() {
    run_stage "$@"
    report "$1"
}

skip() {
    names+=("$1"); results+=("skipped: $2"); times+=("-")
}

normal_build() {
    cmake -S . -B build -DKORV_TESTS=ON -DKORV_TOOLS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        cmake --build build -j "$jobs"
}

# Only what the tests run, at -O1: every sanitizer check stays, and the
# tests take half the time they take unoptimised.
asan_suite() {
    export ASAN_OPTIONS=detect_leaks=0
    cmake -S . -B build-asan -DKORV_TESTS=ON -DKORV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" &&
        cmake --build build-asan -j "$jobs" --target korviltane-tests korviltane-sound-tests &&
        (cd build-asan && ctest --output-on-failure -j "$jobs")
}

tsan_suite() {
    cmake -S . -B build-tsan -DKORV_TESTS=ON -DKORV_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        cmake --build build-tsan -j "$jobs" --target korviltane-sound-tests &&
        (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L sound)
}

# --- packages: the build's first; the rest install while it compiles ------

wanted=()
for s in "${stages[@]}"; do wanted+=(${stage_packages[$s]}); done
start=$SECONDS
echo "== packages (log: build-logs/packages.log) =="
if install_missing $build_packages >"$logs/packages.log" 2>&1; then
    install_missing "${wanted[@]}" >>"$logs/packages.log" 2>&1 &
    rest=$!
else
    tail -n 30 "$logs/packages.log"
    echo "test.sh: the build's packages could not be installed" >&2
    exit 1
fi

needs_build=0
for s in "${stages[@]}"; do
    case $s in unit | wayland | sync) needs_build=1 ;; esac
done
build_ok=1
if [ "$needs_build" = 1 ]; then
    stage build normal_build
    [ "${results[-1]}" = passed ] || build_ok=0
fi
rest_status=0
wait "$rest" || rest_status=$?
took=$((SECONDS - start))
names=(packages "${names[@]}")
results=("$([ "$rest_status" = 0 ] && echo passed || echo "FAILED ($rest_status)")" "${results[@]}")
times=("$(printf '%d:%02d' $((took / 60)) $((took % 60)))$([ "$needs_build" = 1 ] && echo ' (with the build)')" "${times[@]}")
[ "$rest_status" = 0 ] || tail -n 30 "$logs/packages.log"

# --- the stages -------------------------------------------------------------

start_stage() {
    case $1 in
    unit) run_stage unit bash -c "cd build && ctest --output-on-failure -j $jobs" ;;
    wayland) run_stage wayland tests/wayland/check.sh build ;;
    # The page is built first for the sync test's web session.
    sync) run_stage sync bash -c "./web.sh --build-only && tests/sync/run.sh build" ;;
    package) run_stage package tests/package/check.sh ;;
    asan) run_stage asan asan_suite ;;
    tsan) run_stage tsan tsan_suite ;;
    # 10 s a fuzzer here (30 when run alone): the whole run stays within 15 minutes.
    fuzz) run_stage fuzz tests/fuzz/run.sh build-fuzz "${KORV_FUZZ_SECONDS:-10}" ;;
    web) run_stage web web/test.sh ;;
    esac
}

wanted_stage() {
    local s
    for s in "${stages[@]}"; do [ "$s" = "$1" ] && return 0; done
    return 1
}

# Runs the wanted ones of the stages named, one after another.
run_in_turn() {
    local s
    for s in "$@"; do
        wanted_stage "$s" || continue
        case $s in
        unit | wayland | sync)
            if [ "$build_ok" = 0 ]; then
                echo "$s" >>"$logs/skipped"
                continue
            fi ;;
        esac
        start_stage "$s"
    done
}

# The stages that time the show against its sound or the screen run first,
# each alone on the otherwise idle machine. Then the sanitizer build and
# its tests, the longest stage, run beside all the others in turn, which
# leave a core idle much of the time (tests, fuzzers running one at a time,
# a browser).
rm -f "$logs/skipped" "$logs"/*.result
run_in_turn sync wayland
run_in_turn asan &
run_in_turn unit package web tsan fuzz &
wait
for s in "${all_stages[@]}"; do
    if grep -qx "$s" "$logs/skipped" 2>/dev/null; then
        skip "$s" "the build failed"
    elif [ -e "$logs/$s.result" ]; then
        report "$s"
    elif wanted_stage "$s"; then
        # Asked for, yet it left no result: it never ran, which is no pass.
        names+=("$s"); results+=("FAILED (not run)"); times+=("-")
    fi
done

# --- the table --------------------------------------------------------------

total=$((SECONDS - total_start))
echo
printf '%-10s %-30s %s\n' stage result time
failed=0 passed=0
for i in "${!names[@]}"; do
    printf '%-10s %-30s %s\n' "${names[i]}" "${results[i]}" "${times[i]}"
    case ${results[i]} in
    passed) passed=$((passed + 1)) ;;
    skipped*) ;;
    *) failed=$((failed + 1)) ;;
    esac
done
printf '%-10s %-30s %d:%02d\n' total "" $((total / 60)) $((total % 60))
echo "stages: $passed passed, $failed failed"
[ "$failed" = 0 ]
