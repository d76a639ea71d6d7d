#!/usr/bin/env bash
# The show in step with its tune on real sound servers. For each session it
# starts what it needs (a private PulseAudio, or a private PipeWire with its
# session bus, WirePlumber and pipewire-pulse, each with a 48 kHz null sink
# in a runtime folder of its own; an Xvfb), plays the show on SDL's
# pulseaudio, pipewire or disk driver, records what the sink plays, timed by
# the sink's clock, watches the window every 2 ms, and reports for each part
# change the delay from the first row of the order that ends the part being
# heard to the next part's first frame on screen.
#
#   tests/sync/run.sh BUILD-DIR [RUNS] [OUT-DIR]
#
# RUNS (default 1) rounds of the three drivers, then the server-loss
# sessions: each server killed at 6 s, and each restarted at 6 s, while the
# show goes on silently by the tune's clock; last, the device delay of each
# driver, measured with clicks. Each show is ended with ESC once the third
# change is seen and must end with status 0. Fails only on gross errors: a
# change early by more than 5 ms or late by more than three frame periods, a
# change not seen, a show that does not end cleanly. Everything started is stopped by
# its process id.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD-DIR [RUNS] [OUT-DIR]}" && pwd)
runs=${2:-1}
tool=$build/tests/sync/korviltane-sync
show=$build/korviltane
[ -x "$tool" ] || { echo "no $tool: the sync test needs libpulse-dev, libpipewire-0.3-dev, libx11-dev, libxext-dev" >&2; exit 1; }
[ -x "$show" ] || { echo "no $show" >&2; exit 1; }
out=${3:-$(mktemp -d /tmp/korviltane-sync.XXXXXX)}
mkdir -p "$out"
title="Korviltane - Zentu 1999"
sink=korvsync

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

session() {
    local name=$1 event=$2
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
    local record=() audio=$dir/audio.f32 env=(SDL_AUDIODRIVER=$driver)
    case $driver in
    pulseaudio)
        start_pulseaudio
        record=(pulse "$sink.monitor" "$audio" "$dir/timing.log") ;;
    pipewire)
        start_pipewire
        record=(pipewire "$sink" "$audio" "$dir/timing.log") ;;
    disk)
        audio=$dir/disk.f32
        env+=(SDL_DISKAUDIOFILE="$audio")
        record=(disk "$audio" "$dir/timing.log") ;;
    esac

    if [ "$event" = probe ]; then
        # The device delay: clicks on the same driver, no show.
        "$tool" record "${record[@]}" 2>>"$dir/tools.log" &
        started+=($!)
        local recorder=$!
        wait_for "grep -qx recording $dir/tools.log" 30
        env "${env[@]}" "$tool" probe 8 "$dir/handover.log" 2>>"$dir/tools.log"
        sleep 0.5
        kill -TERM "$recorder" 2>/dev/null || true
        wait "$recorder" 2>/dev/null || true
        "$tool" delays "${record[0]}" "$audio" "$dir/timing.log" "$dir/handover.log" "$name" >"$dir/delay" \
            2>>"$dir/tools.log" || true
        return 0
    fi

    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" 2>/dev/null &
    started+=($!)
    wait_for "[ -s $dir/display ]" 20
    export DISPLAY=:$(head -n1 "$dir/display")

    "$tool" record "${record[@]}" 2>>"$dir/tools.log" &
    started+=($!)
    local recorder=$!
    "$tool" watch 3 160 "$dir/watch.log" 2>>"$dir/tools.log" &
    started+=($!)
    local watcher=$!
    # The recorder connected and the watcher's palettes built before the show starts.
    wait_for "grep -qx recording $dir/tools.log && grep -qx watching $dir/tools.log" 30
    (cd "$src/data" && exec env "${env[@]}" "$show" >"$dir/show.out" 2>&1) &
    started+=($!)
    local program=$! t0=$SECONDS
    if [ "$driver" != disk ]; then
        # How the server's mixer names the show's stream.
        sleep 3
        pactl list sink-inputs >"$dir/sink-inputs.txt" 2>&1 || true
    fi
    if [ "$event" != none ]; then
        local left=$((6 - (SECONDS - t0)))
        [ "$left" -le 0 ] || sleep "$left"
        lose_server "$event"
        echo "server ${event}ed at $((SECONDS - t0)) s" >>"$dir/tools.log"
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
    kill -TERM "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true

    local verdict=0
    "$tool" analyse "${record[0]}" "$src/data/korvil.xm" "$audio" "$dir/timing.log" "$dir/watch.log" \
        "$name" >"$dir/result" 2>>"$dir/tools.log" || verdict=1
    echo "RESULT $name exit $status" >>"$dir/result"
    [ "$watched" -eq 0 ] || { echo "$name: the window watcher ended with $watched" >>"$dir/tools.log"; verdict=1; }
    [ "$status" = 0 ] || verdict=1
    return $verdict
}

# --- the sessions, in rounds ----------------------------------------------

failed=0
sessions=()
# Stopped from outside, each running session stops what it started.
trap 'for pid in "${sessions[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done; wait; exit 143' TERM INT
round() {
    local pids=() names=() spec i
    for spec in "$@"; do
        read -r name event driver <<<"$spec"
        (session "$name" "$event" "$driver") &
        pids+=($!)
        sessions=("${pids[@]}")
        names+=("$name")
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[i]}"; then
            failed=1
            echo "FAILED: ${names[i]} (see $out/${names[i]})" >&2
            cat "$out/${names[i]}/tools.log" >&2 2>/dev/null || true
        fi
    done
}

echo "sync test: load $(cut -d' ' -f1-3 /proc/loadavg); results in $out"
# Each show busy-waits out its frame period on a core, as the show does, so
# the shows run one at a time: the X server, the sound server and the
# recorder need the other core. Two shows side by side measure the machine
# instead (their changes came up to 7 ms early on two cores).
for run in $(seq "$runs"); do
    round "disk-$run none disk"
    round "pulseaudio-$run none pulseaudio"
    round "pipewire-$run none pipewire"
done
for server in pulseaudio pipewire; do
    round "$server-killed kill $server"
    round "$server-restarted restart $server"
done
round "delay-disk probe disk" "delay-pulseaudio probe pulseaudio" "delay-pipewire probe pipewire"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: delays in ms, each known to ± half the gap between the two
# looks at the window around it, with the frame period of the part that ended.
printf '%-22s %-26s %-26s %-26s %s\n' session "change 1 (period)" "change 2 (period)" "change 3 (period)" exit
for result in "$out"/*/result; do
    [ -e "$result" ] || continue
    awk '
        $1 == "RESULT" && $3 ~ /^[0-9]$/ {
            cell[$3] = ($4 == "not-seen") ? "not seen" : sprintf("%s ±%.0f (%s)%s%s", $4, $6 / 2, $5, ($7 == "by-tune-clock" || $8 == "by-tune-clock") ? " t" : "", ($NF == "GROSS") ? " GROSS" : "")
            name = $2
        }
        $1 == "RESULT" && $3 == "exit" { status = $4; name = $2 }
        $1 == "RESULT" && $3 == "no-recording" { cell[1] = "no recording"; name = $2 }
        END { printf "%-22s %-26s %-26s %-26s %s\n", name, cell[1], cell[2], cell[3], status }
    ' "$result"
done
echo "(t: heard after the server went away, by the tune's clock)"
echo "device delay, from a buffer's hand-over to its first frame heard (ms): median (least-most, clicks)"
for delay in "$out"/*/delay; do
    awk '$1 == "DELAY" && NF == 6 { printf "  %-20s %s (%s-%s, %s)\n", $2, $3, $4, $5, $6 }
         $1 == "DELAY" && NF != 6 { printf "  %-20s not measured\n", $2 }' "$delay"
done
exit $failed
