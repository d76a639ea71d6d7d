#!/usr/bin/env bash
# Usage: tests/part_colours.sh CAPTURE PART
# Prints the colours of one part's palette, one "rr gg bb" line each (hex,
# as `od -An -tx1 -w3` prints pixels), sorted and without repeats. The
# palette is read from the PNG that the capture tool CAPTURE writes of the
# part's first frame run alone: the frame is palettised, so its PLTE chunk
# holds the part's palette. The tests that look at screenshots of the show
# check them against this list.
set -euo pipefail
capture=$1
part=$2

dir=$(mktemp -d /tmp/korviltane-palette-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$capture" --part "$part" --count 1 --frames "$dir" >/dev/null
png=$dir/part$part-00000.png

# A chunk is its length (4 bytes, big-endian), its type, its data, its CRC.
# Read with offsets rather than cut short by head: under pipefail a writer
# that head leaves behind fails with SIGPIPE, now and then.
at=$(grep -m 1 -obUaP 'PLTE' "$png" | cut -d: -f1)
[ -n "$at" ] || { echo "part_colours: no palette in $png" >&2; exit 1; }
read -r b0 b1 b2 b3 < <(od -An -tu1 -j $((at - 4)) -N 4 "$png")
length=$(((b0 << 24) | (b1 << 16) | (b2 << 8) | b3))
od -An -v -tx1 -w3 -j $((at + 4)) -N "$length" "$png" | sort -u
