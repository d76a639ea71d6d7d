#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build, then the Debian package's checks, and once under AddressSanitizer +
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing build-essential cmake pkg-config python3 googletest libgtest-dev libbenchmark-dev \
    libsdl2-dev libopenmpt-dev libfreetype-dev libpng-dev libdeflate-dev fonts-liberation \
    xvfb xauth xdotool ffmpeg sox
install_missing dpkg-dev file desktop-file-utils appstream lintian man-db groff-base # the package (tests/package/check.sh)
install_missing sway grim wtype jq # the show under Wayland (tests/wayland/check.sh)
install_missing emscripten chromium # the web page's build and tests (web/test.sh)
install_missing clang libclang-rt-dev # the fuzzers (tests/fuzz/run.sh): libFuzzer and the sanitizers' runtimes
install_missing pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon \
    libpulse-dev libpipewire-0.3-dev libx11-dev libxext-dev # the sync test on real sound servers (tests/sync/run.sh)

jobs=$(nproc)
run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DKORV_TESTS=ON -DKORV_TOOLS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== the show under Wayland =="
tests/wayland/check.sh build
echo "== sync on real sound servers =="
tests/sync/run.sh build
echo "== Debian package =="
tests/package/check.sh
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=0 run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON
echo "== fuzzing (each fuzzer ${KORV_FUZZ_SECONDS:-30} s) =="
tests/fuzz/run.sh build-fuzz

web/test.sh
