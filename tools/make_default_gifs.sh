#!/bin/sh
# Draws the default screen animation shipped for each LCD model (data/gif/<model folder>/0.gif):
# a wave of bars sweeping across the 240 × 135 screen under the product's name, 12 frames of
# 80 ms. Needs ImageMagick. Run from anywhere; rewrites the GIFs in place.
set -eu
here=$(cd "$(dirname "$0")/../data/gif" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw_model() { # <model folder> <caption>
    folder=$1 caption=$2
    frames=""
    i=0
    while [ $i -lt 12 ]; do
        args=""
        b=0
        while [ $b -lt 12 ]; do
            # Bar b's height follows a wave that moves one bar per frame.
            phase=$(( (b + i) % 12 ))
            h=$(( 12 + (phase < 6 ? phase : 12 - phase) * 9 ))
            x=$(( 12 + b * 18 ))
            hue=$(( (b * 30 + i * 10) % 360 ))
            args="$args -fill \"hsl($hue,80%,55%)\" -draw \"roundrectangle $x,$((125 - h)),$((x + 12)),125,3,3\""
            b=$((b + 1))
        done
        out="$work/$(printf %02d $i).png"
        eval convert -size 240x135 gradient:'#101828-#1d2b4f' $args \
            -fill white -font DejaVu-Sans-Bold -pointsize 22 -gravity north \
            -annotate +0+8 "\"$caption\"" "$out"
        frames="$frames $out"
        i=$((i + 1))
    done
    mkdir -p "$here/$folder"
    # shellcheck disable=SC2086
    convert -delay 8 -loop 0 $frames -layers Optimize "$here/$folder/0.gif"
}

draw_model k68s "KIVO K68"
