# Sourced by run.sh: the page's session, driver "web". The page (web/dist,
# or KORV_WEB_DIST) is served from a folder of its own whose korvil.xm is
# the show's tune, so the page plays the stage's tune as it would its own,
# with nothing in its address. Debian's Chromium shows it, not headless, in
# an app window titled as the program's window on the session's Xvfb, and
# plays it through the session's PulseAudio; the recorder, the watcher and
# the analysis are the program's.

web_dist=${KORV_WEB_DIST:-$src/web/dist}

# The page takes a frame to be on screen at the next animation frame, when
# a display shows what the browser drew at its next refresh. Xvfb has no
# refresh: it shows Chromium's frame as soon as it is drawn, 11 ms before
# that (measured with the page's own account of each change: 11.1 ms on
# average, 9.1 to 13.1, over 45 changes). So on this X server the page's
# changes are due 11 ms early.
xvfb_page_lead_ms=11

# The session's PulseAudio, its default rate that of its sink: Chromium runs
# its AudioContext at the server's default rate (44.1 kHz unless told), and
# the server would then resample the page's sound on its way to the sink,
# where the analysis looks for the tune sample for sample.
web_servers() {
    mkdir -p "$XDG_CONFIG_HOME/pulse"
    echo "default-sample-rate = 48000" >"$XDG_CONFIG_HOME/pulse/daemon.conf"
    start_pulseaudio
}

# One show of the page, as one_show plays the program: the same arguments.
web_show() {
    local at=$1 event=$2 tolerance=$3 tunes
    tunes=$(tune_folder "${at##*show-}" "$event")
    mkdir -p "$at/site"
    [ -f "$web_dist/show.wasm" ] || { failed_step "no page in $web_dist: run ./web.sh --build-only"; return 1; }
    local f
    for f in "$web_dist"/*; do [ "${f##*/}" = korvil.xm ] || ln -sf "$f" "$at/site/"; done
    ln -sf "$tunes/korvil.xm" "$at/site/korvil.xm"
    python3 -m http.server --bind 127.0.0.1 0 -d "$at/site" >"$at/server.out" 2>&1 &
    started+=($!)
    wait_for "grep -q 'port [0-9]' $at/server.out" 10 || { failed_step "the page's server did not start"; return 1; }
    local port
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$at/server.out" | head -n1)
    local record=() audio= recorder= watcher=
    recorder_for "$at"
    start_looking "$at" || return 1
    local status=0
    node "$src/web/test/sync_show.mjs" "http://127.0.0.1:$port/?offset=$offset" "$at/profile" "$at/page.json" \
        >"$at/show.out" 2>&1 || status=$?
    local watched=0
    wait "$watcher" || watched=$?
    kill -TERM "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    local verdict=0 name=${at#"$out"/}
    judge_changes "$at" "$tunes/korvil.xm" "$((expect - xvfb_page_lead_ms))" "$tolerance" || verdict=1
    echo "RESULT $name exit $status" >>"$at/result"
    [ "$watched" -eq 0 ] || { failed_step "the window watcher ended with $watched"; verdict=1; }
    [ "$status" = 0 ] || { failed_step "the page's show ended with $status"; verdict=1; }
    # The browser's sound, reported beside the program's: the page renders
    # the tune with libopenmpt's WebAssembly build.
    "$tool" breaks "$tunes/korvil.xm" "$audio" "$name" >"$at/breaks" 2>>"$at/tools.log" || true
    [ "$verdict" = 0 ] || cat "$at/tools.log" "$at/show.out" >>"$dir/failures.log"
    return $verdict
}
