#!/usr/bin/env bash
# The Debian package, as a user gets it: built by package.sh, its contents
# and metadata checked (dpkg-deb, desktop-file-validate, appstreamcli,
# lintian, man), unpacked into a scratch root (dpkg -x) and its show program
# run from there under an X server of its own, the way the menu entry starts
# it (in the entry's folder), as its "Play full screen" action starts it,
# and the way a user types it (in an empty folder). Each run must show the
# first part and end with status 0 on ESC.
#
# The scratch root is not /usr, but the program finds its tune folder
# relative to where it is installed, so the unpacked program falls back to
# the unpacked tune folder with no help from this script.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
title='Korviltane - Zentu 1999'
app_id=example.korviltane.Korviltane

fail() { echo "package check: $*" >&2; exit 1; }

scratch=$(mktemp -d /tmp/korviltane-package-XXXXXX)
xvfb=
show=
cleanup() {
    set +e # a show that already ended must not stop the clean-up
    if [ -n "$show" ]; then kill -9 "$show"; wait "$show"; fi 2>/dev/null
    if [ -n "$xvfb" ]; then kill "$xvfb"; wait "$xvfb"; fi 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== package: build"
deb=$("$src/package.sh" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "korviltane_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected file name $(basename "$deb")"

echo "== package: contents and metadata"
contents=$(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }')
expected=(/usr/bin/korviltane /usr/bin/korviltane-capture
    /usr/share/korviltane/korvil.xm /usr/share/korviltane/screenshot.png
    /usr/share/applications/korviltane.desktop /usr/share/metainfo/$app_id.metainfo.xml
    /usr/share/man/man6/korviltane.6.gz /usr/share/man/man1/korviltane-capture.1.gz
    /usr/share/doc/korviltane/copyright /usr/share/doc/korviltane/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x$size/apps/korviltane.png")
done
for f in "${expected[@]}"; do
    grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libopenmpt0 libdeflate0; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q "\blibdecor-0-plugin-1-cairo\b" <<<"$recommends" ||
    fail "Recommends lacks libdecor-0-plugin-1-cairo (GNOME's window decorations): $recommends"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 4 ] || fail "no long description"

root=$scratch/root
dpkg -x "$deb" "$root"
for size in 16 22 24 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x$size/apps/korviltane.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon is not a $size-pixel PNG"
done
desktop=$root/usr/share/applications/korviltane.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "AppStream metadata"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>/dev/null || fail "lintian reports errors"
for page in man6/korviltane.6.gz man1/korviltane-capture.1.gz; do
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
    MANWIDTH=80 man -l "$root/usr/share/man/$page" 2>/dev/null | grep -q "^EXIT STATUS" ||
        fail "man $page renders no EXIT STATUS section"
done

echo "== package: the unpacked program under Xvfb"
# -noreset: an xdotool look-up ending while the program connects must not
# reset the server under it.
coproc XVFB { exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x1024x24 2>/dev/null; }
xvfb=$XVFB_PID
read -r -t 20 -u "${XVFB[0]}" number || fail "Xvfb did not start"
display=:$number

# The colours of the first part: its palette, through the unpacked capture
# tool.
"$src/tests/part_colours.sh" "$root/usr/bin/korviltane-capture" 1 >"$scratch/part1.colours"

# Runs `command` (words, as a desktop entry's Exec without quoting) in
# `dir`, the unpacked programs first on the PATH; checks that the show plays
# in `tune_dir` with `variable` (NAME=value) in its environment if one is
# given, that its window shows the first part, and that ESC ends it with
# status 0.
run_show() {
    local what=$1 dir=$2 tune_dir=$3 command=$4 variable=${5:-}
    local words
    read -ra words <<<"$command"
    echo "-- $what"
    (cd "$dir" && exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u KORVILTANE_FULLSCREEN -u KORVILTANE_REDUCE_FLASHING \
        PATH="$root/usr/bin:$PATH" DISPLAY="$display" SDL_AUDIODRIVER=dummy "${words[@]}" >"$scratch/out" 2>"$scratch/err") &
    show=$!
    local id= tries=0
    while [ -z "$id" ] && [ $((tries++)) -lt 900 ] && kill -0 "$show" 2>/dev/null; do
        id=$(DISPLAY=$display xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] || sleep 0.1
    done
    [ -n "$id" ] || fail "$what: no window titled '$title'; $(cat "$scratch/out" "$scratch/err")"
    [ "$(readlink "/proc/$show/cwd")" = "$tune_dir" ] ||
        fail "$what: plays in $(readlink "/proc/$show/cwd"), not $tune_dir"
    if [ -n "$variable" ]; then
        tr '\0' '\n' <"/proc/$show/environ" | grep -qxF "$variable" || fail "$what: the show runs without $variable"
    fi

    sleep 1 # a few frames in
    # SDL may replace the window it first mapped (it does, opening full
    # screen): the one shown now is looked up again.
    id=$(DISPLAY=$display xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -n 1) || true
    [ -n "$id" ] || fail "$what: the window went; $(cat "$scratch/out" "$scratch/err")"
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$id")"
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "${WIDTH}x$HEIGHT" -i "$display+$X,$Y" \
        -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$scratch/window.rgb"
    od -An -v -tx1 -w3 "$scratch/window.rgb" | sort -u >"$scratch/window.colours"
    local shown foreign
    shown=$(wc -l <"$scratch/window.colours")
    foreign=$(comm -23 "$scratch/window.colours" "$scratch/part1.colours" | wc -l)
    [ "$shown" -ge 8 ] && [ "$foreign" -eq 0 ] ||
        fail "$what: the window does not show the first part ($shown colours, $foreign not of its palette)"

    local status=
    for ((tries = 0; tries < 6; ++tries)); do
        DISPLAY=$display xdotool windowfocus --sync "$id" key Escape 2>/dev/null || true
        for ((t = 0; t < 40; ++t)); do
            kill -0 "$show" 2>/dev/null || break 2
            sleep 0.1
        done
    done
    kill -0 "$show" 2>/dev/null && fail "$what: ESC did not end the show"
    wait "$show" && status=0 || status=$?
    show=
    [ "$status" -eq 0 ] || fail "$what: status $status after ESC; $(cat "$scratch/out" "$scratch/err")"
    echo "   shown: the first part ($shown colours); ended with status 0 on ESC"
}

# A key of the entry's own group, or of one of its actions' groups.
entry_key() { sed -n "/^\[$1\]\$/,/^\[/ s/^$2=//p" "$desktop"; }
entry_dir=$(entry_key 'Desktop Entry' Path)
entry_exec=$(entry_key 'Desktop Entry' Exec)
action_exec=$(entry_key 'Desktop Action reduce-flashing' Exec)
[ "$entry_dir" = /usr/share/korviltane ] || fail "the desktop entry's Path is $entry_dir"
[ "$action_exec" = "env KORVILTANE_REDUCE_FLASHING=1 korviltane" ] ||
    fail "the desktop entry's reduced-flashing action runs '$action_exec'"
run_show "from the desktop entry's folder" "$root$entry_dir" "$root$entry_dir" "$entry_exec"
[[ ";$(entry_key 'Desktop Entry' Actions)" == *";fullscreen;"* ]] || fail "the desktop entry has no fullscreen action"
[ "$(entry_key 'Desktop Action fullscreen' Name)" = "Play full screen" ] || fail "the full-screen action's name"
run_show "the desktop entry's Play full screen" "$root$entry_dir" "$root$entry_dir" \
    "$(entry_key 'Desktop Action fullscreen' Exec)" KORVILTANE_FULLSCREEN=1
[[ ";$(entry_key 'Desktop Entry' Actions)" == *";reduce-flashing;"* ]] || fail "the desktop entry has no reduce-flashing action"
run_show "the desktop entry's Play with reduced flashing" "$root$entry_dir" "$root$entry_dir" "$action_exec" \
    KORVILTANE_REDUCE_FLASHING=1
mkdir "$scratch/empty"
run_show "from an empty folder" "$scratch/empty" "$root/usr/share/korviltane" korviltane
echo "== package: all checks passed"
