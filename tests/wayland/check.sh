#!/usr/bin/env bash
# Usage: tests/wayland/check.sh [BUILD_DIR [SHOTS_DIR]]
# The show on a Wayland desktop, with no X server: a headless sway of its
# own (software rendering, one 1920x1080 output, no input devices, our own
# configuration and a private runtime folder), the show told to use SDL's
# Wayland driver and sound going to SDL's silent driver, on a synthetic
# tune that keeps it in its first part for minutes. Checks that
# - the show opens a native xdg-shell window whose app id is korviltane;
# - at output scales 1, 1.5 and 2, a screenshot of the middle of the fire
#   holds only colours of the fire's palette: pixels scaled sharp, since
#   any blending on the way to the screen makes colours of its own;
# - F11 makes the window cover the output, and F11 again brings it back;
# - ESC ends the show with status 0, and so does closing the window;
# - KORVILTANE_FULLSCREEN=1 opens the window covering the output, the
#   picture 4:3 in the middle with black bars beside it;
# - while the show runs its window inhibits idling, and sway, which goes
#   idle after a second without input otherwise, stays awake; once the
#   show has ended it goes idle again (as swayidle hears it).
# SHOTS_DIR, if given, keeps the screenshots.
#
# sway refuses to run as root. Run as root (as CI runs it), the script runs
# sway, the show and the programs that talk to sway as nobody, from copies
# in a folder that any user may reach: the clone may lie below a folder
# only root may enter. Everything it starts it stops by process id.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
shots_out=${2:-}
output=HEADLESS-1
gap=60 # sway's outer gap: a tiled window smaller than the output

fail() { echo "wayland check: $*" >&2; exit 1; }
for tool in sway swaymsg swayidle grim wtype jq ffmpeg setpriv; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$build/tests/korviltane-slow-tune" ] || fail "$build holds no tests/korviltane-slow-tune (configure with -DKORV_TESTS=ON)"
started=$SECONDS

scratch=$(mktemp -d /tmp/korviltane-wayland-XXXXXX)
sway=
show=
idle=
cleanup() {
    set +e # a process that already ended must not stop the clean-up
    if [ -n "$show" ]; then kill -9 "$show"; wait "$show"; fi 2>/dev/null
    if [ -n "$idle" ]; then kill "$idle"; wait "$idle"; fi 2>/dev/null
    if [ -n "$sway" ]; then kill "$sway"; wait "$sway"; fi 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    drop_root=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
else
    user=$(id -un)
    drop_root=()
fi
chmod 755 "$scratch"
mkdir "$scratch/show"
cp "$build/korviltane" "$scratch/show/"
"$build/tests/korviltane-slow-tune" "$scratch/show/korvil.xm" # minutes of fire
chmod -R a+rX "$scratch/show"
for dir in home runtime shots; do
    install -d -m 700 -o "$user" "$scratch/$dir"
done

# Only this session's variables: no DISPLAY, so nothing can go through X.
session=(PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime")
as_user() { "${drop_root[@]}" env -i "${session[@]}" "$@"; }

echo "== wayland: the fire's palette"
"$src/tests/part_colours.sh" "$build/korviltane-capture" 1 >"$scratch/fire.colours"

echo "== wayland: sway, headless"
# 1920x1080 has whole logical sizes at every scale checked (1280x720 at
# 1.5). On an output whose logical width is not whole (1280 pixels wide at
# 1.5 is 853.33), sway itself stretches every window by a fraction of a
# pixel, which blends any client's pixels.
cat >"$scratch/sway.conf" <<EOF
xwayland disable
output $output resolution 1920x1080 scale 1
default_border none
gaps outer $gap
EOF
"${drop_root[@]}" env -i "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    sway -c "$scratch/sway.conf" >"$scratch/sway.log" 2>&1 &
sway=$!
socket='' ipc=''
for ((t = 0; t < 200; ++t)); do
    socket=$(find "$scratch/runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' -quit)
    ipc=$(find "$scratch/runtime" -maxdepth 1 -type s -name 'sway-ipc.*.sock' -print -quit)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    kill -0 "$sway" 2>/dev/null || fail "sway ended at start-up: $(cat "$scratch/sway.log")"
    sleep 0.1
done
[ -n "$socket" ] && [ -n "$ipc" ] || fail "sway opened no sockets: $(cat "$scratch/sway.log")"
session+=(WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc")

# The show's window as sway's tree has it, one line of JSON; empty while
# there is none.
view() { as_user swaymsg -t get_tree -r | jq -c 'first(.. | objects | select(.app_id? == "korviltane")) // empty'; }
rect() { jq -r '.rect | "\(.x),\(.y) \(.width)x\(.height)"'; }
output_rect() { as_user swaymsg -t get_outputs -r | jq -c ".[] | select(.name == \"$output\")" | rect; }

# Polls `condition` (a command) for up to `seconds`.
wait_until() {
    local seconds=$1 t
    shift
    for ((t = 0; t < seconds * 10; ++t)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# wtype makes a keyboard for each call. A key sent as soon as the keyboard
# enters the window comes inside sway's enter event, which SDL does not read
# as a key press; after a pause it comes as a key of its own.
press() { as_user wtype -s 300 -k "$1" -s 100; }

# Presses `key` until `condition` holds, at most three times.
press_until() {
    local key=$1 attempt
    shift
    for ((attempt = 0; attempt < 3; ++attempt)); do
        press "$key"
        wait_until 5 "$@" && return 0
    done
    return 1
}

# Starts the show; arguments are more VARIABLE=value for its environment.
start_show() {
    (cd "$scratch/show" && exec "${drop_root[@]}" env -i "${session[@]}" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy \
        "$@" ./korviltane >"$scratch/show.out" 2>"$scratch/show.err") &
    show=$!
    wait_until 60 window_or_end
    [ -n "$(view)" ] || fail "no window with app id korviltane; $(show_said)"
}
show_said() { echo "the show wrote: $(cat "$scratch/show.out" "$scratch/show.err")"; }
show_ended() { ! kill -0 "$show" 2>/dev/null; }
window_or_end() { [ -n "$(view)" ] || show_ended; }

# Waits for the show to end after `what`; it must end with status 0.
show_ends() {
    local what=$1 status=0
    wait_until 20 show_ended || fail "$what did not end the show"
    wait "$show" || status=$?
    show=
    [ "$status" -eq 0 ] || fail "status $status after $what; $(show_said)"
}

# The distinct colours in the middle of the fire in a screenshot of the
# window, one "rr gg bb" line each. The picture is the largest 4:3
# rectangle in the window, centred, as the show places it; the fire burns
# in rows 160-199 of the 320x200 frame, across its width.
fire_colours() {
    local png=$1 w h pw ph px py
    read -r w h < <(od -An -tu4 --endian=big -j 16 -N 8 "$png") # the PNG's IHDR
    if ((w * 3 <= h * 4)); then
        pw=$w ph=$((w * 3 / 4))
    else
        ph=$h pw=$((h * 4 / 3))
    fi
    px=$(((w - pw) / 2)) py=$(((h - ph) / 2))
    local crop="$((pw / 2)):$((ph * 32 / 200)):$((px + pw / 4)):$((py + ph * 164 / 200))"
    ffmpeg -loglevel error -i "$png" -vf "crop=$crop" -f rawvideo -pix_fmt rgb24 - | od -An -v -tx1 -w3 | sort -u
}

# A screenshot of the window at `scale` must show the fire with only its
# palette's colours, and at least 8 of them: a fire, not a blank window
# (it shows 26 to 28). A frame drawn before the window took its new size may
# still be on screen: the screenshot is taken again, at most three times.
check_scale() {
    local scale=$1 out
    as_user swaymsg output "$output" scale "$scale" >/dev/null
    out=$(output_rect)
    local ow=${out#* } && ow=${ow%x*}
    local oh=${out#*x}
    local tiled="$gap,$gap $((ow - 2 * gap))x$((oh - 2 * gap))"
    tiled_at_scale() { [ "$(view | rect)" = "$tiled" ]; }
    wait_until 10 tiled_at_scale || fail "at scale $scale the window is $(view | rect), not $tiled"
    local png=$scratch/shots/scale-$scale.png count foreign attempt
    for ((attempt = 0; attempt < 3; ++attempt)); do
        sleep 1
        as_user grim -g "$tiled" "$png"
        fire_colours "$png" >"$scratch/shot.colours"
        count=$(wc -l <"$scratch/shot.colours")
        foreign=$(comm -23 "$scratch/shot.colours" "$scratch/fire.colours" | wc -l)
        [ "$count" -ge 8 ] && [ "$foreign" -eq 0 ] && break
    done
    show_ended && fail "the show ended at scale $scale; $(show_said)"
    [ "$count" -ge 8 ] && [ "$foreign" -eq 0 ] ||
        fail "at scale $scale the middle of the fire holds $count colours, $foreign not of the fire's palette"
    local size
    size=$(od -An -tu4 --endian=big -j 16 -N 8 "$png" | awk '{ print $1 "x" $2 }')
    echo "   scale $scale: window $tiled, screenshot ${size} pixels;" \
        "the middle of the fire holds $count colours, all of the fire's palette ($((SECONDS - started)) s)"
}

echo "== wayland: the show's window"
start_show
window=$(view)
[ "$(jq -r .shell <<<"$window")" = xdg_shell ] || fail "the window is not an xdg-shell one: $window"
[ "$(jq -r .pid <<<"$window")" = "$show" ] || fail "the window is not the show's: $window"
echo "   a native xdg-shell window, app id korviltane"

echo "== wayland: sharp pixels at every scale"
for scale in 1 1.5 2; do
    check_scale "$scale"
done
if [ -n "$shots_out" ]; then
    mkdir -p "$shots_out"
    cp "$scratch"/shots/*.png "$shots_out/"
fi

echo "== wayland: F11 to full screen and back"
full=$(output_rect)
windowed=$(view | rect)
covers_output() { [ "$(view | jq -r .fullscreen_mode)" = 1 ] && [ "$(view | rect)" = "$(output_rect)" ]; }
press_until F11 covers_output || fail "F11 did not make the window cover the output: $(view)"
back_in_place() { [ "$(view | jq -r .fullscreen_mode)" = 0 ] && [ "$(view | rect)" = "$windowed" ]; }
press_until F11 back_in_place || fail "F11 again did not bring the window back to $windowed: $(view)"
echo "   $windowed -> $full -> $windowed"

echo "== wayland: ESC ends the show"
press_until Escape show_ended || fail "ESC did not end the show"
show_ends ESC
echo "   status 0"

echo "== wayland: closing the window ends the show"
start_show
id=$(view | jq -r .id)
as_user swaymsg "[con_id=$id] kill" >/dev/null
show_ends "closing the window"
echo "   status 0"
echo "== wayland: full screen from the start, the screen kept on"
as_user swaymsg output "$output" scale 1 >/dev/null
# swayidle writes "idle" when sway has counted a second without input, once
# per timer: a timer that went idle says so again only after input, which
# sway does not count while a window inhibits idling. Each look starts a
# swayidle of its own.
idle_log=$scratch/home/idle.log
watch_idle() {
    if [ -n "$idle" ]; then kill "$idle"; wait "$idle" 2>/dev/null || true; fi
    as_user sh -c ': >"$1"' - "$idle_log"
    as_user swayidle timeout 1 "echo idle >>'$idle_log'" 2>>"$scratch/swayidle.log" &
    idle=$!
}
gone_idle() { grep -q '^idle$' "$idle_log"; }
watch_idle
wait_until 10 gone_idle || fail "sway never went idle with no show running ($(cat "$scratch/swayidle.log"))"
start_show KORVILTANE_FULLSCREEN=1
wait_until 10 covers_output || fail "started with KORVILTANE_FULLSCREEN=1, the window does not cover the output: $(view)"
inhibits() { [ "$(view | jq -r .inhibit_idle)" = true ]; }
wait_until 10 inhibits || fail "the show's window does not inhibit idling: $(view)"
echo "   the window covers the output, $(view | rect), and inhibits idling"
watch_idle
sleep 3
gone_idle && fail "sway went idle during the show"
inhibits || fail "the show's window stopped inhibiting idling: $(view)"
echo "   3 s without input during the show: sway stayed awake"
# The picture fills the output's height at 4:3 in the middle, with black
# bars left and right; the middle of the fire holds only the fire's colours.
png=$scratch/shots/fullscreen.png
as_user grim -o "$output" "$png"
fire_colours "$png" >"$scratch/shot.colours"
count=$(wc -l <"$scratch/shot.colours")
foreign=$(comm -23 "$scratch/shot.colours" "$scratch/fire.colours" | wc -l)
[ "$count" -ge 8 ] && [ "$foreign" -eq 0 ] ||
    fail "full screen, the middle of the fire holds $count colours, $foreign not of the fire's palette"
read -r ow oh < <(od -An -tu4 --endian=big -j 16 -N 8 "$png")
bar=$(((ow - oh * 4 / 3) / 2))
bars=$(ffmpeg -loglevel error -i "$png" -filter_complex \
    "[0]split[l][r];[l]crop=$bar:$oh:0:0[lb];[r]crop=$bar:$oh:$((ow - bar)):0[rb];[lb][rb]hstack" \
    -f rawvideo -pix_fmt rgb24 - | od -An -v -tx1 -w3 | sort -u)
[ "$bars" = " 00 00 00" ] || fail "full screen, the bars beside the picture are not black: $(echo "$bars" | head -5)"
if [ -n "$shots_out" ]; then cp "$png" "$shots_out/"; fi
echo "   screenshot ${ow}x${oh}: the picture $((oh * 4 / 3))x$oh in the middle, the fire in its palette" \
    "($count colours), black bars of $bar pixels"
press_until Escape show_ended || fail "ESC did not end the show"
show_ends ESC
wait_until 10 gone_idle || fail "sway did not go idle after the show"
echo "   after the show sway goes idle again"
echo "== wayland: all checks passed in $((SECONDS - started)) s"
