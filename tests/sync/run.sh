#!/usr/bin/env bash
# The show in step with its tune, and its sound whole, on real sound
# servers. For each driver it starts what it needs (a private PulseAudio,
# or a private PipeWire with its session bus, WirePlumber and
# pipewire-pulse, each with two 48 kHz null sinks, the show's and a
# control's, in a runtime folder of its own; an Xvfb), plays the show on
# the pulseaudio, pipewire or disk driver, records what the sink plays,
# timed by the sink's clock, watches the window every 2 ms, and reports for
# each part change the delay from the first row of the order that ends the
# part being heard to the next part's first frame on screen, and every
# break in the sound against the tune rendered offline.
#
#   tests/sync/run.sh [OPTIONS] BUILD-DIR [OUT-DIR]
#
# By default (the test ./test.sh runs, about 4 minutes):
#   - a short tune of the test's own that reaches the part changes within
#     11 s, played --rounds times (3) on each of the disk, pulseaudio and
#     pipewire drivers and by the page in a browser (web: Chromium on
#     PulseAudio, web_show.sh; needs ./web.sh --build-only first);
#   - on each server, the show's own tune for 62 s while a plain client
#     (paplay, pw-play) plays the same render on the control sink: the
#     control (the two servers' sessions side by side: they judge only the
#     sound);
#   - one short show on each driver with a CPU-bound process on every core.
# Every change must lie within half a frame period and 10 ms of its order
# heard (under load within one period), the mean error of all changes
# within 6 ms (a 10 ms bias in the delay moves it past that; the page's
# mean on its own), and no show
# may have more breaks after its first 50 ms than its server's control
# (on the disk driver, which has no server: none).
#
#   --rounds N       shows per driver (3; each gives three changes; with
#                    --whole-show rounds of one show a driver, 3)
#   --drivers LIST   the drivers, e.g. "pulseaudio" (disk pulseaudio pipewire web)
#   --no-load        without the sessions under load
#   --offset MS      the shows run with KORVILTANE_AUDIO_OFFSET_MS=MS and
#                    each change is due MS later
#   --bias MS        the shows run with KORVILTANE_AUDIO_OFFSET_MS=MS, the
#                    changes still due on time: a build whose delay is MS
#                    off, which must fail
#   --whole-show     the bench: the show's own tune, whole, one show per
#                    driver a round (the control beside the first on each
#                    server), one under load per driver; then each server
#                    killed at 6 s and restarted at 6 s (changes within one
#                    period), and the device delay of each driver measured
#                    with clicks
#   --delays         only that: each driver's device delay, and its error
#                    against the delay the output reports
#
# Each show is ended with ESC once the fourth part is seen (the long
# session's after 62 s) and must end with status 0. Every step that fails
# fails its session, saying why. Everything started is stopped by its
# process id.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/tests/sync/web_show.sh" # the page's session: driver "web"
usage="usage: run.sh [--rounds N] [--drivers LIST] [--no-load] [--offset MS] [--bias MS] [--whole-show | --delays] BUILD-DIR [OUT-DIR]"
rounds= drivers= load=1 offset=0 expect=0 whole=0 delays_only=0
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=${2:?$usage}; shift 2 ;;
    --drivers) drivers=${2?$usage}; shift 2 ;;
    --no-load) load=0; shift ;;
    --offset) offset=${2:?$usage}; expect=$offset; shift 2 ;;
    --bias) offset=${2:?$usage}; expect=0; shift 2 ;;
    --whole-show) whole=1; shift ;;
    --delays) delays_only=1; whole=1; shift ;;
    -*) echo "$usage" >&2; exit 64 ;;
    *) break ;;
    esac
done
build=$(cd "${1:?$usage}" && pwd)
# Three shows a driver on the short tune, or three rounds of whole shows
# (without the page's, unless asked for).
[ -n "$rounds" ] || rounds=3
[ -n "$drivers" ] || drivers=$([ "$whole" = 1 ] && echo "disk pulseaudio pipewire" || echo "disk pulseaudio pipewire web")
tool=$build/tests/sync/korviltane-sync
show=$build/korviltane
[ -x "$tool" ] || { echo "no $tool: the sync test needs libpulse-dev, libpipewire-0.3-dev, libx11-dev, libxext-dev" >&2; exit 1; }
[ -x "$show" ] || { echo "no $show" >&2; exit 1; }
out=${2:-$(mktemp -d /tmp/korviltane-sync.XXXXXX)}
mkdir -p "$out"
title="Korviltane - Zentu 1999"
sink=korvsync control_sink=korvcontrol
# How long the long session plays the show's own tune, and its control.
long_seconds=62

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
# The control's render: the show's own tune, as long as the show plays it.
"$tool" render "$src/data/korvil.xm" "$([ "$whole" = 1 ] && echo 160 || echo "$long_seconds")" "$out/control.wav"
tune_folder() {
    if [ "$whole" = 1 ] || [ "$2" = long ]; then echo "$src/data"; else echo "$out/tune-$((($1 - 1) % 5))"; fi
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
        -L "module-null-sink sink_name=$control_sink rate=48000 channels=2" \
        >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids=($!)
    wait_for "pactl list short sinks | grep -q $control_sink" 20 || { failed_step "PulseAudio did not start"; return 1; }
    pactl set-default-sink $sink
}

start_pipewire() {
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
            >/dev/null 2>>"$dir/server.log" &
        started+=($!)
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
        wait_for "[ -S $XDG_RUNTIME_DIR/bus ]" 10 || { failed_step "the session bus did not start"; return 1; }
    fi
    pipewire >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids=($!)
    wait_for "[ -S $XDG_RUNTIME_DIR/pipewire-0 ]" 10 || { failed_step "PipeWire did not start"; return 1; }
    wireplumber >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids+=($!)
    # Made beforehand: pactl, polling below, may make it between
    # pipewire-pulse's look for it and its own mkdir, which then fails.
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    pipewire-pulse >>"$dir/server.log" 2>&1 &
    started+=($!)
    server_pids+=($!)
    wait_for "pactl info" 20 || { failed_step "pipewire-pulse did not start"; return 1; }
    pactl load-module module-null-sink sink_name=$sink rate=48000 channels=2 >/dev/null &&
        pactl load-module module-null-sink sink_name=$control_sink rate=48000 channels=2 >/dev/null ||
        { failed_step "the null sinks could not be made"; return 1; }
    wait_for "pactl list short sinks | grep -q $control_sink" 20 || { failed_step "the null sinks did not come"; return 1; }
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

# A step that failed fails its session: the reason goes to the session's
# failures (printed at the end) and the caller returns 1.
failed_step() {
    echo "$(basename "$dir")${at:+/$(basename "$at")}: $1" >>"$dir/failures.log"
}

# Starts what the shows of a session share: the sound server, the X server.
start_servers() {
    case $driver in
    pulseaudio) start_pulseaudio || return 1 ;;
    web) web_servers || return 1 ;;
    pipewire) start_pipewire || return 1 ;;
    esac
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" 2>/dev/null &
    started+=($!)
    wait_for "[ -s $dir/display ]" 20 || { failed_step "Xvfb did not start"; return 1; }
    export DISPLAY=:$(head -n1 "$dir/display")
}

# The recorder's arguments and the recording, in the folder $1, of the
# show's sink (or with $2 = control, of the control's).
recorder_for() {
    local at=$1 target=$sink name=audio timing=timing.log
    [ "${2:-show}" = show ] || { target=$control_sink name=control timing=control-timing.log; }
    case $driver in
    pulseaudio | web) record=(pulse "$target.monitor" "$at/$name.f32" "$at/$timing") audio=$at/$name.f32 ;;
    pipewire) record=(pipewire "$target" "$at/$name.f32" "$at/$timing") audio=$at/$name.f32 ;;
    disk) record=(disk "$at/disk.f32" "$at/$timing") audio=$at/disk.f32
          show_env+=(SDL_DISKAUDIOFILE="$at/disk.f32") ;;
    esac
}

# The control: a plain client plays the render on the control sink, beside
# the show, recorded as the show is. Sets $control (the client's pid) and
# $control_recorder.
start_control() {
    local at=$1 record=() audio=
    recorder_for "$at" control
    "$tool" record "${record[@]}" 2>>"$at/control-tools.log" &
    started+=($!)
    control_recorder=$!
    wait_for "grep -qx recording $at/control-tools.log" 30 || { failed_step "the control's recorder did not start"; return 1; }
    case $driver in
    pulseaudio) paplay --device=$control_sink "$out/control.wav" 2>>"$at/control-tools.log" & ;;
    pipewire) pw-play --target $control_sink --latency=1024 "$out/control.wav" 2>>"$at/control-tools.log" & ;;
    esac
    started+=($!)
    control=$!
}

# Waits for the control's client to finish its render, then its breaks.
finish_control() {
    local at=$1
    wait "$control" || { failed_step "the control's client failed"; return 1; }
    sleep 0.5
    kill -TERM "$control_recorder" 2>/dev/null || true
    wait "$control_recorder" 2>/dev/null || true
    "$tool" breaks "$src/data/korvil.xm" "$at/control.f32" "$driver-control" >"$dir/control.breaks" \
        2>>"$at/control-tools.log" || { failed_step "the control was not heard"; return 1; }
}

# One show, recorded and watched, analysed into $at/result, its breaks
# into $at/breaks. $event: none; control (the control beside it); long (the
# show's own tune for $long_seconds, not watched, the control beside it);
# kill or restart (the server at 6 s); or load (a CPU-bound process on
# every core, started before the show).
# Starts the recorder (recorder_for's) and, unless $2 is "no-watch", the
# window watcher for the show in the folder $1, and waits until both look.
# Sets the caller's recorder and watcher (their process ids; watcher empty
# without one).
start_looking() {
    local at=$1
    "$tool" record "${record[@]}" 2>>"$at/tools.log" &
    started+=($!)
    recorder=$! watcher=
    if [ "${2:-watch}" = watch ]; then
        "$tool" watch 3 "$show_seconds" "$at/watch.log" 2>>"$at/tools.log" &
        started+=($!)
        watcher=$!
    fi
    # The recorder connected and the watcher's palettes built before the show starts.
    wait_for "grep -qx recording $at/tools.log" 30 || { failed_step "the recorder did not start"; return 1; }
    [ -z "$watcher" ] || wait_for "grep -qx watching $at/tools.log" 30 ||
        { failed_step "the watcher did not start"; return 1; }
}

# The changes seen in the folder $1 against the tune $2 as recorded, each
# due $3 ms after its order and within the tolerance $4: RESULT lines in
# $1/result, and a failed step for one that strayed or was not seen.
judge_changes() {
    local at=$1
    "$tool" analyse "${record[0]}" "$2" "$audio" "$at/timing.log" "$at/watch.log" "${at#"$out"/}" "$3" "$4" \
        >"$at/result" 2>>"$at/tools.log" ||
        { failed_step "a change strayed or was not seen: $(grep -h -e OUTSIDE -e not-seen -e no-recording "$at/result" | tr '\n' ' ')"; return 1; }
}

one_show() {
    [ "$driver" != web ] || { web_show "$@"; return; }
    local at=$1 event=$2 tolerance=$3 tunes
    tunes=$(tune_folder "${at##*show-}" "$event")
    mkdir -p "$at"
    local show_env=(SDL_AUDIODRIVER=$driver KORVILTANE_AUDIO_OFFSET_MS=$offset) record=() audio=
    recorder_for "$at"
    local recorder= watcher=
    start_looking "$at" "$([ "$event" = long ] && echo no-watch || echo watch)" || return 1
    local control= control_recorder=
    if [ "$event" = long ] || [ "$event" = control ]; then
        start_control "$at" || return 1
    fi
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
    if [ -n "$watcher" ]; then
        wait "$watcher" || watched=$?
    else
        sleep "$long_seconds"
    fi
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
    : >"$at/result"
    if [ -n "$watcher" ]; then
        judge_changes "$at" "$tunes/korvil.xm" "$expect" "$tolerance" || verdict=1
        [ "$watched" -eq 0 ] || { failed_step "the window watcher ended with $watched"; verdict=1; }
    fi
    echo "RESULT $name exit $status" >>"$at/result"
    [ "$status" = 0 ] || { failed_step "the show ended with $status"; verdict=1; }
    "$tool" breaks "$tunes/korvil.xm" "$audio" "$name" >"$at/breaks" 2>>"$at/tools.log" ||
        { failed_step "the show's sound was not found in the recording"; verdict=1; }
    if [ -n "$control" ]; then
        finish_control "$at" || verdict=1
    fi
    [ "$verdict" = 0 ] || cat "$at/tools.log" >>"$dir/failures.log"
    return $verdict
}

# A session: its servers, then $shows shows one after another.
session() {
    local name=$1 event=$2 shows=$4 tolerance=$5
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
    start_servers || return 1
    local failed=0 i
    for i in $(seq "$shows"); do
        one_show "$dir/show-$i" "$event" "$tolerance" || failed=1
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
        read -r name event driver shows tolerance <<<"$spec"
        (session "$name" "$event" "$driver" "$shows" "$tolerance") &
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
# The sound servers the program plays on (the page's sound is the browser's).
servers=$(for d in $drivers; do case $d in pulseaudio | pipewire) echo "$d" ;; esac; done)
programs=$(for d in $drivers; do [ "$d" = web ] || echo "$d"; done)
probes=$(for d in $programs; do echo "delay-$d probe $d"; done)
if [ "$delays_only" = 1 ]; then
    mapfile -t specs <<<"$probes"
    round "${specs[@]}"
elif [ "$whole" = 1 ]; then
    for run in $(seq "$rounds"); do
        for d in $drivers; do
            event=none
            case $d in pulseaudio | pipewire) [ "$run" = 1 ] && event=control ;; esac
            round "$d-$run $event $d 1 nearest"
        done
    done
    [ "$load" = 0 ] || for d in $programs; do round "$d-loaded load $d 1 frame"; done
    for server in $servers; do
        round "$server-killed kill $server 1 frame"
        round "$server-restarted restart $server 1 frame"
    done
    mapfile -t specs <<<"$probes"
    round "${specs[@]}"
else
    for d in $drivers; do round "$d none $d $rounds nearest"; done
    # The long sessions judge only the sound: both servers' side by side.
    mapfile -t specs < <(for server in $servers; do echo "$server-long long $server 1 none"; done)
    [ -z "$servers" ] || round "${specs[@]}"
    [ "$load" = 0 ] || for d in $programs; do round "$d-loaded load $d 1 frame"; done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: each change's delay in ms, known to ± half the gap between the
# two looks at the window around it, its error against the moment due, and
# the frame period of the part that ended; the show's exit status and its
# breaks after start-up (and in its first 50 ms).
printf '%-28s %-24s %-24s %-24s %s\n' show "change 1 (error/period)" "change 2" "change 3" "exit, breaks (start-up)"
find "$out" -name result | sort -V | while read -r result; do
    awk -v breaks="$(dirname "$result")/breaks" '
        BEGIN { gaps = "not measured"; if ((getline line < breaks) > 0) { split(line, b, " "); gaps = b[3] " (" b[4] ")" } }
        $1 == "RESULT" && $3 ~ /^[0-9]$/ {
            mark = ""
            for (i = 8; i <= NF; i++) {
                if ($i == "by-tune-clock") mark = mark " t"
                if ($i == "OUTSIDE") mark = mark " OUT"
            }
            cell[$3] = ($4 == "not-seen") ? "not seen" : sprintf("%s ±%.0f (%s/%s)%s", $4, $6 / 2, $7, $5, mark)
        }
        $1 == "RESULT" && $3 == "exit" { status = $4; name = $2 }
        $1 == "RESULT" && $3 == "no-recording" { cell[1] = "no recording" }
        END { printf "%-28s %-24s %-24s %-24s %s, %s\n", name, cell[1], cell[2], cell[3], status, gaps }
    ' "$result"
done
echo "(t: heard after the server went away, by the tune's clock; OUT: outside the tolerance)"

if [ "$delays_only" = 0 ]; then
# The verdict on the changes, over every show judged by the nearest frame:
# none outside, none missing, the mean error within 6 ms (a steady bias
# moves it; the spread of single changes hides it).
judged=$(find "$out" -name result | grep -v -e '-loaded/' -e '-killed/' -e '-restarted/' -e '-long/' -e "^$out/web" | sort -V || true)
# shellcheck disable=SC2086 # one word a result file
"$tool" verdict 6 $judged || failed=1
# The page's, to the same bounds, its mean on its own: another clock and
# another way to the screen.
pages=$(find "$out" -path "$out/web*" -name result | sort -V || true)
if [ -n "$pages" ]; then
    echo "the page:"
    # shellcheck disable=SC2086
    "$tool" verdict 6 $pages || failed=1
fi

# The breaks, each server's shows against its control (which plays beside
# the long show, or the first whole show); with no server, none. A show
# whose server was taken away is not judged.
echo "breaks after the first 50 ms (and in them), total and longest ms, where in the tune:"
for d in $programs; do
    control=$out/no-server.breaks
    if [ "$d" = disk ]; then
        echo "BREAKS no-server 0 0 0.0 0.0" >"$control"
    else
        control=$(find "$out" -path "$out/$d*" -name control.breaks | sort | head -n1)
    fi
    shows=$(find "$out" -path "$out/$d*/show-*" -name breaks | grep -v -e '-killed/' -e '-restarted/' | sort -V || true)
    cat $shows $([ "$d" = disk ] || echo "$control") 2>/dev/null |
        awk '{ printf "  %-28s %s (%s), %s ms, longest %s ms", $2, $3, $4, $5, $6; for (i = 7; i <= NF && i < 13; i++) printf " %s", $i; if (NF >= 13) printf " ..."; printf "\n" }'
    if [ -z "$control" ] || [ -z "$shows" ]; then
        echo "FAILED: $d: $([ -z "$control" ] && echo "no control ran" || echo "no show's breaks measured")"
        failed=1
    else
        # shellcheck disable=SC2086
        "$tool" within-control "$control" $shows || failed=1
    fi
done
# The page's: its sound is the browser's, reported and not judged here.
web_breaks=$(find "$out" -path "$out/web*/show-*" -name breaks | sort -V || true)
# shellcheck disable=SC2086
[ -z "$web_breaks" ] || cat $web_breaks | awk '{ printf "  %-28s %s (%s), %s ms, longest %s ms (the browser'"'"'s, not judged)\n", $2, $3, $4, $5, $6 }'
fi
if [ "$whole" = 1 ]; then
    echo "device delay, from a buffer's hand-over to its first frame heard (ms): median (least-most, clicks);"
    echo "  its error against the delay the output reported: median (least-most)"
    for delay in "$out"/*/delay; do
        awk '$1 == "DELAY" && NF == 9 { printf "  %-20s %s (%s-%s, %s); error %s (%s to %s)\n", $2, $3, $4, $5, $6, $7, $8, $9 }
             $1 == "DELAY" && NF != 9 { printf "  %-20s not measured\n", $2 }' "$delay"
    done
fi
[ "$failed" = 0 ] && echo "sync: passed" || echo "sync: FAILED"
exit $failed
