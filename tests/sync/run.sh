#!/usr/bin/env bash
# The show in step with its tune on real sound servers. For each driver it
# starts what it needs (a private PulseAudio, or a private PipeWire with its
# session bus, WirePlumber and pipewire-pulse, each with a 48 kHz null sink
# in a runtime folder of its own; an Xvfb), plays the show on SDL's
# pulseaudio, pipewire or disk driver, records what the sink plays, timed by
# the sink's clock, watches the window every 2 ms, and reports for each part
# change the delay from the first row of the order that ends the part being
# heard to the next part's first frame on screen.
#
#   tests/sync/run.sh [OPTIONS] BUILD-DIR [OUT-DIR]
#
# By default (the test ./test.sh runs, about 2 minutes): a short tune of
# the test's own that reaches the part changes within 11 s, played
# --rounds times (3) on each of the disk, pulseaudio and pipewire drivers
# and by the page in a browser (web, needs ./web.sh --build-only first),
# then once on the disk driver with a CPU-bound process on every core.
# Every change must lie within half a frame period and 10 ms of its order
# heard (under load within one period), the mean error of all changes
# within 6 ms (a 10 ms bias in the delay moves it past that), and under
# load the sound the show hands over must have no break.
#
#   --rounds N       shows per driver (3; each gives three changes; with
#                    --whole-show rounds of one show a driver, 1)
#   --drivers LIST   the drivers, e.g. "pulseaudio" (disk pulseaudio pipewire
#                    web; web: the page in Chromium on PulseAudio, web_show.sh)
#   --no-load        without the session under load
#   --load-driver D  the driver of the session under load (disk)
#   --offset MS      the shows run with KORVILTANE_AUDIO_OFFSET_MS=MS and
#                    each change is due MS later
#   --bias MS        the shows run with KORVILTANE_AUDIO_OFFSET_MS=MS, the
#                    changes still due on time: a build whose delay is MS
#                    off, which must fail
#   --whole-show     the bench: the show's own tune, whole, one show per
#                    driver a round; then each server killed at 6 s and
#                    restarted at 6 s (changes within one period), and the
#                    device delay of each driver measured with clicks
#
# Each show is ended with ESC once the fourth part is seen and must end
# with status 0. Everything started is stopped by its process id.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/tests/sync/web_show.sh" # the page's session: driver "web"
usage="usage: run.sh [--rounds N] [--drivers LIST] [--no-load] [--load-driver D] [--offset MS] [--bias MS] [--whole-show] BUILD-DIR [OUT-DIR]"
rounds= drivers="disk pulseaudio pipewire web" load=1 load_driver=disk offset=0 expect=0 whole=0
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=${2:?$usage}; shift 2 ;;
    --drivers) drivers=${2?$usage}; shift 2 ;;
    --no-load) load=0; shift ;;
    --load-driver) load_driver=${2:?$usage}; shift 2 ;;
    --offset) offset=${2:?$usage}; expect=$offset; shift 2 ;;
    --bias) offset=${2:?$usage}; expect=0; shift 2 ;;
    --whole-show) whole=1; shift ;;
    -*) echo "$usage" >&2; exit 64 ;;
    *) break ;;
    esac
done
build=$(cd "${1:?$usage}" && pwd)
# Three shows a driver on the short tune; one whole show a driver a round.
[ -n "$rounds" ] || rounds=$([ "$whole" = 1 ] && echo 1 || echo 3)
tool=$build/tests/sync/korviltane-sync
show=$build/korviltane
[ -x "$tool" ] || { echo "no $tool: the sync test needs libpulse-dev, libpipewire-0.3-dev, libx11-dev, libxext-dev" >&2; exit 1; }
[ -x "$show" ] || { echo "no $show" >&2; exit 1; }
out=${2:-$(mktemp -d /tmp/korviltane-sync.XXXXXX)}
mkdir -p "$out"
title="Korviltane - Zentu 1999"
sink=korvsync

# The tunes the shows play, each from a folder of its own, and how long a
# show may take to reach its fourth part. Show i of a session plays variant
# (i - 1) mod 5 of the short tune, so that its second and third changes fall
# at other places in their frame periods than the other shows'.
if [ "$whole" = 1 ]; then
    show_seconds=160
else
    for v in 0 1 2 3 4; do
        mkdir -p "$out/tune-$v"
        "$tool" tune "$v" "$out/tune-$v/korvil.xm"
    done
    show_seconds=40
fi
tune_folder() {
    if [ "$whole" = 1 ]; then echo "$src/data"; else echo "$out/tune-$((($1 - 1) % 5))"; fi
}

# --- one session, run in a subshell of its own ------------------------------

started=()          # this session's processes, in the order they started
stop_started() {
    local i pid
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        pid=${started[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started=()
}

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
    for _ in $(seq $(($2 * 10))); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

start_pulseaudio() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=no --disallow-exit \
        -L module-native-protocol-unix -L "module-null-sink sink_name=$sink rate=48000 channels=2" \
        >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids=($!)
    wait_for "pactl list short sinks | grep -q $sink" 20
}

start_pipewire() {
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
            >/dev/null 2>>"$dir/server.log" &
        started+=($!)
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
        wait_for "[ -S $XDG_RUNTIME_DIR/bus ]" 10
    fi
    pipewire >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids=($!)
    wait_for "[ -S $XDG_RUNTIME_DIR/pipewire-0 ]" 10
    wireplumber >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids+=($!)
    # Made beforehand: pactl, polling below, may make it between
    # pipewire-pulse's look for it and its own mkdir, which then fails.
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    pipewire-pulse >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids+=($!)
    wait_for "pactl info" 20
    pactl load-module module-null-sink sink_name=$sink rate=48000 channels=2 >/dev/null
    wait_for "pactl list short sinks | grep -q $sink" 20
    pactl set-default-sink $sink
}

# The server goes away (SIGKILL, no goodbye); `restart` brings a new one up.
lose_server() {
    local pid
    for pid in "${server_pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true # reaped here, so the shell does not report it killed
    done
    [ "$1" = restart ] || return 0
    case $driver in
    pulseaudio) start_pulseaudio ;;
    pipewire) start_pipewire ;;
    esac
}

# Starts what the shows of a session share: the sound server, the X server.
start_servers() {
    case $driver in
    pulseaudio) start_pulseaudio ;;
    web) web_servers ;;
    pipewire) start_pipewire ;;
    esac
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" 2>/dev/null &
    started+=($!)
    wait_for "[ -s $dir/display ]" 20
    export DISPLAY=:$(head -n1 "$dir/display")
}

# The recorder's arguments and the recording, in the folder $1.
recorder_for() {
    local at=$1
    case $driver in
    pulseaudio | web) record=(pulse "$sink.monitor" "$at/audio.f32" "$at/timing.log") audio=$at/audio.f32 ;;
    pipewire) record=(pipewire "$sink" "$at/audio.f32" "$at/timing.log") audio=$at/audio.f32 ;;
    disk) record=(disk "$at/disk.f32" "$at/timing.log") audio=$at/disk.f32
          show_env+=(SDL_DISKAUDIOFILE="$at/disk.f32") ;;
    esac
}

# One show, recorded and watched, analysed into $at/result. $event: none,
# kill or restart (the server at 6 s), or load (a CPU-bound process on
# every core, started before the show).
one_show() {
    [ "$driver" != web ] || { web_show "$@"; return; }
    local at=$1 event=$2 tolerance=$3 gaps=$4 tunes
    tunes=$(tune_folder "${at##*show-}")
    mkdir -p "$at"
    local show_env=(SDL_AUDIODRIVER=$driver KORVILTANE_AUDIO_OFFSET_MS=$offset) record=() audio=
    recorder_for "$at"
    "$tool" record "${record[@]}" 2>>"$at/tools.log" &
    started+=($!)
    local recorder=$!
    "$tool" watch 3 "$show_seconds" "$at/watch.log" 2>>"$at/tools.log" &
    started+=($!)
    local watcher=$!
    # The recorder connected and the watcher's palettes built before the show starts.
    wait_for "grep -qx recording $at/tools.log && grep -qx watching $at/tools.log" 30
    local hogs=()
    if [ "$event" = load ]; then
        for _ in $(seq "$(nproc)"); do
            (exec sh -c 'while :; do :; done') &
            hogs+=($!)
            started+=($!)
        done
    fi
    (cd "$tunes" && exec env "${show_env[@]}" "$show" >"$at/show.out" 2>&1) &
    started+=($!)
    local program=$! t0=$SECONDS
    if [ "$event" = kill ] || [ "$event" = restart ]; then
        local left=$((6 - (SECONDS - t0)))
        [ "$left" -le 0 ] || sleep "$left"
        lose_server "$event"
        echo "server ${event}ed at $((SECONDS - t0)) s" >>"$at/tools.log"
    fi

    local watched=0
    wait "$watcher" || watched=$?
    local id
    id=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && xdotool key --window "$id" Escape 2>/dev/null || true
    local status=running
    for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    if ! kill -0 "$program" 2>/dev/null; then
        status=0
        wait "$program" || status=$?
    fi
    local pid
    for pid in "${hogs[@]}"; do kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    kill -TERM "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true

    local verdict=0 name=${at#"$out"/}
    "$tool" analyse "${record[0]}" "$tunes/korvil.xm" "$audio" "$at/timing.log" "$at/watch.log" \
        "$name" "$expect" "$tolerance" $gaps >"$at/result" 2>>"$at/tools.log" || verdict=1
    echo "RESULT $name exit $status" >>"$at/result"
    [ "$watched" -eq 0 ] || { echo "$name: the window watcher ended with $watched" >>"$at/tools.log"; verdict=1; }
    [ "$status" = 0 ] || verdict=1
    [ "$verdict" = 0 ] || cat "$at/tools.log" >>"$dir/failures.log"
    return $verdict
}

# A session: its servers, then $shows shows one after another.
session() {
    local name=$1 event=$2 shows=$4 tolerance=$5 gaps=${6:-}
    driver=$3
    dir=$out/$name
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    trap stop_started EXIT
    trap 'exit 143' TERM INT
    export XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config \
        XDG_STATE_HOME=$dir/home/.state XDG_DATA_HOME=$dir/home/.data
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PIPEWIRE_REMOTE DISPLAY
    server_pids=()

    if [ "$event" = probe ]; then
        probe_delay
        return 0
    fi
    start_servers
    local failed=0 i
    for i in $(seq "$shows"); do
        one_show "$dir/show-$i" "$event" "$tolerance" "$gaps" || failed=1
    done
    return $failed
}

# The device delay: clicks on the same driver, no show.
probe_delay() {
    case $driver in
    pulseaudio) start_pulseaudio ;;
    pipewire) start_pipewire ;;
    esac
    local show_env=(SDL_AUDIODRIVER=$driver) record=() audio=
    recorder_for "$dir"
    "$tool" record "${record[@]}" 2>>"$dir/tools.log" &
    started+=($!)
    local recorder=$!
    wait_for "grep -qx recording $dir/tools.log" 30
    env "${show_env[@]}" "$tool" probe 8 "$dir/handover.log" 2>>"$dir/tools.log" || true
    sleep 0.5
    kill -TERM "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    "$tool" delays "${record[0]}" "$audio" "$dir/timing.log" "$dir/handover.log" "$name" >"$dir/delay" \
        2>>"$dir/tools.log" || true
}

# --- the sessions, in rounds ----------------------------------------------

failed=0
sessions=()
# Stopped from outside, each running session stops what it started.
trap 'for pid in "${sessions[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done; wait; exit 143' TERM INT
round() {
    local pids=() names=() spec i
    for spec in "$@"; do
        read -r name event driver shows tolerance gaps <<<"$spec"
        (session "$name" "$event" "$driver" "$shows" "$tolerance" "$gaps") &
        pids+=($!)
        sessions=("${pids[@]}")
        names+=("$name")
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[i]}"; then
            failed=1
            echo "FAILED: ${names[i]} (see $out/${names[i]})" >&2
            cat "$out/${names[i]}/failures.log" >&2 2>/dev/null || true
        fi
    done
}

echo "sync test: load $(cut -d' ' -f1-3 /proc/loadavg); offset $offset ms, changes due at +$expect ms; results in $out"
# Each show busy-waits out its frame period on a core, as the show does, so
# the shows run one at a time: the X server, the sound server and the
# recorder need the other core. Two shows side by side measure the machine
# instead (their changes came up to 7 ms early on two cores).
if [ "$whole" = 1 ]; then
    for run in $(seq "$rounds"); do
        for d in $drivers; do round "$d-$run none $d 1 nearest"; done
    done
    for server in pulseaudio pipewire; do
        round "$server-killed kill $server 1 frame"
        round "$server-restarted restart $server 1 frame"
    done
    round "delay-disk probe disk" "delay-pulseaudio probe pulseaudio" "delay-pipewire probe pipewire"
else
    for d in $drivers; do round "$d none $d $rounds nearest"; done
    [ "$load" = 0 ] || round "$load_driver-loaded load $load_driver 1 frame gaps"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: each change's delay in ms, known to ± half the gap between the
# two looks at the window around it, its error against the moment due, and
# the frame period of the part that ended.
printf '%-28s %-24s %-24s %-24s %s\n' show "change 1 (error/period)" "change 2" "change 3" "exit, gaps"
find "$out" -name result | sort -V | while read -r result; do
    awk '
        $1 == "RESULT" && $3 ~ /^[0-9]$/ {
            mark = ""
            for (i = 8; i <= NF; i++) {
                if ($i == "by-tune-clock") mark = mark " t"
                if ($i == "OUTSIDE") mark = mark " OUT"
            }
            cell[$3] = ($4 == "not-seen") ? "not seen" : sprintf("%s ±%.0f (%s/%s)%s", $4, $6 / 2, $7, $5, mark)
            name = $2
        }
        $1 == "RESULT" && $3 == "exit" { status = $4; name = $2 }
        $1 == "RESULT" && $3 == "gaps" { gaps = $4; for (i = 5; i <= NF; i++) gaps = gaps " " $i }
        $1 == "RESULT" && $3 == "no-recording" { cell[1] = "no recording"; name = $2 }
        END { printf "%-28s %-24s %-24s %-24s %s, %s\n", name, cell[1], cell[2], cell[3], status, gaps }
    ' "$result"
done
echo "(t: heard after the server went away, by the tune's clock; OUT: outside the tolerance)"
# Over every change of the sessions judged by the nearest frame: the spread
# by frame period, how many lie within the goal (half a period and 5 ms),
# and the mean error, which a steady bias moves and the spread of single
# changes hides: it must stay within 6 ms.
results=$(find "$out" -name result | grep -v -e '-loaded/' -e '-killed/' -e '-restarted/' || true)
awk -v bound=6 '
    $1 == "RESULT" && $3 ~ /^[0-9]$/ && $4 != "not-seen" {
        p = $5; e = $7; n[p]++; sum[p] += e; all++; total += e
        if (!(p in lo) || e < lo[p]) lo[p] = e
        if (!(p in hi) || e > hi[p]) hi[p] = e
        if ((e < 0 ? -e : e) - $6 / 2 <= p / 2 + 5) goal++
    }
    END {
        if (all == 0) { print "no change measured"; exit 1 }
        for (p in n) printf "period %s ms: %d changes, error %+.1f to %+.1f ms, mean %+.1f\n", p, n[p], lo[p], hi[p], sum[p] / n[p]
        mean = total / all
        printf "all: %d changes, %d within half a period and 5 ms, mean error %+.1f ms (bound ±%d)\n", all, goal, mean, bound
        exit (mean > bound || mean < -bound) ? 1 : 0
    }' $results /dev/null || failed=1
if [ "$whole" = 1 ]; then
    echo "device delay, from a buffer's hand-over to its first frame heard (ms): median (least-most, clicks)"
    for delay in "$out"/*/delay; do
        awk '$1 == "DELAY" && NF == 6 { printf "  %-20s %s (%s-%s, %s)\n", $2, $3, $4, $5, $6 }
             $1 == "DELAY" && NF != 6 { printf "  %-20s not measured\n", $2 }' "$delay"
    done
fi
[ "$failed" = 0 ] && echo "sync: passed" || echo "sync: FAILED"
exit $failed
