#!/bin/sh
# SPDX-License-Identifier: MIT
# Regenerates every PNG in this folder from the SVG sources next to it.
# Needs rsvg-convert, from the Debian package librsvg2-bin (apt-get install librsvg2-bin).
set -eu
cd "$(dirname "$0")"

# Toolbar images, 16 x 16 each.
for src in tb[0-9][0-9].svg; do
    rsvg-convert --width 16 --height 16 --format png --output "${src%.svg}.png" "$src"
done

# Program icon: the two smallest sizes come from hand-tuned drawings,
# the larger ones from the scalable drawing.
rsvg-convert --width 16 --height 16 --format png --output penlark-16.png penlark-16.svg
rsvg-convert --width 32 --height 32 --format png --output penlark-32.png penlark-32.svg
for size in 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png --output "penlark-$size.png" penlark.svg
done
