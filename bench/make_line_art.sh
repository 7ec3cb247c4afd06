#!/usr/bin/env bash
# Line art of several kinds for the likeness benchmark, drawn with ImageMagick's primitives so
# that nothing large is kept in the repository. Dark on light paper; the strokes and the
# wireframe are drawn at 1600 x 1200, as a large scan or export would be, so that a stroke is a
# twentieth of a cell wide at 80 columns; the others are 800 x 600:
#   strokes-1px, strokes-2px, strokes-3px  one drawing (upright, level and slanting lines,
#                                          corners, crossings, circles) at three stroke weights
#   wireframe                              a box, a ground grid in perspective and a globe, in
#                                          1 px lines
#   sketch                                 a pencil-like drawing: grey strokes of uneven weight,
#                                          gone over twice, on grainy paper
#   handwriting                            a handwritten-looking page: slanted serif words in
#                                          blue-black ink, wavy, on ruled paper, scanned grainy
#
# Usage: bench/make_line_art.sh FOLDER   (writes the pictures missing there; prints their paths)
set -euo pipefail
out=${1:?usage: make_line_art.sh FOLDER}
mkdir -p "$out"

made() {  # name, then ImageMagick arguments that write to the name
    local name=$1
    shift
    [[ -s $out/$name ]] || convert "$@" -depth 8 "$out/$name"
    echo "$out/$name"
}

# One drawing at several weights, dense enough that most cells hold a stroke (a sparse drawing
# is mostly paper, which every tool draws alike): a family of upright lines, one of level lines,
# two of slants crossing as hatching, rings around a centre, and a few long lines across them
# all. Drawn on an 800 x 600 plan scaled by 2, the stroke's width halved.
strokes() {  # width in pixels of the 1600 x 1200 picture
    local draw=()
    for x in $(seq 20 13 380); do draw+=(-draw "line $x.5,20 $x.5,280"); done
    for y in $(seq 20 11 280); do draw+=(-draw "line 420,$y.5 780,$y.5"); done
    for i in $(seq 0 16 360); do
        draw+=(-draw "line $((20 + i)),320 $((i > 260 ? 380 : 20 + i + 100)),$((i > 260 ? 320 + 380 - 20 - i : 420))")
        draw+=(-draw "line $((20 + i)),580 $((i > 260 ? 380 : 20 + i + 100)),$((i > 260 ? 580 - 380 + 20 + i : 480))")
    done
    for r in $(seq 12 14 130); do draw+=(-draw "circle 600,450 600,$((450 - r))"); done
    made "strokes-$1px.png" -size 1600x1200 xc:white -fill none -stroke black \
        -strokewidth "$(awk -v w="$1" 'BEGIN { print w / 2 }')" -affine 2,0,0,2,0,0 "${draw[@]}" \
        -draw "line 10,300 790,300" -draw "line 400,10 400,590" -draw "line 10,590 790,10"
}
strokes 1
strokes 2
strokes 3

# A wire box and ground grid in perspective, and a globe of meridians and parallels: thin
# lines that meet and cross at every angle.
grid=""
for i in $(seq 0 10); do
    x=$((100 + i * 60))
    grid+=" -draw \"line $((400 + (x - 400) / 3)),330 $x,590\""
done
for y in 330 350 380 420 480 560; do
    half=$(((y - 330) * 300 / 260 + 100))
    grid+=" -draw \"line $((400 - half)),$y $((400 + half)),$y\""
done
globe=""
for r in 20 45 65 78; do globe+=" -draw \"ellipse 620,170 $r,80 0,360\""; done
for d in -55 -30 0 30 55; do
    rx=$(awk -v d="$d" 'BEGIN { printf "%d", sqrt(80 * 80 - d * d) }')
    globe+=" -draw \"ellipse 620,$((170 + d)) $rx,8 0,360\""
done
eval made wireframe.png -size 1600x1200 xc:white -fill none -stroke black -strokewidth 0.5 \
    -affine 2,0,0,2,0,0 \
    -draw "\"polygon 120,120 300,80 360,160 180,200\"" \
    -draw "\"polygon 120,280 300,240 360,320 180,360\"" \
    -draw "\"line 120,120 120,280\"" -draw "\"line 300,80 300,240\"" \
    -draw "\"line 360,160 360,320\"" -draw "\"line 180,200 180,360\"" \
    -draw "\"line 120,120 360,320\"" -draw "\"line 300,80 180,360\"" \
    -draw "\"circle 620,170 620,90\"" "$globe" "$grid"

# A pencil sketch: a vase and a leafy stem, each stroke drawn twice a little apart in greys
# of pencil, a faint hatching for the shadow, on paper with a grain.
made sketch.png -size 800x600 xc:'#f6f4ee' -fill none \
    -stroke '#6a6a6a' -strokewidth 1.5 \
    -draw "bezier 330,540 250,470 260,330 340,250" -draw "bezier 470,540 550,470 540,330 460,250" \
    -draw "bezier 340,250 360,200 350,170 320,150" -draw "bezier 460,250 440,200 450,170 480,150" \
    -draw "ellipse 400,150 80,16 0,360" -draw "line 330,540 470,540" \
    -stroke '#8c8c8c' -strokewidth 1 \
    -draw "bezier 333,543 254,468 264,333 343,252" -draw "bezier 467,537 546,472 537,328 458,253" \
    -draw "ellipse 401,152 78,15 0,360" -draw "line 320,548 490,546" \
    -stroke '#7a7a7a' -strokewidth 1.2 \
    -draw "bezier 400,150 380,90 430,60 410,20" -draw "bezier 410,80 470,50 520,70 560,40" \
    -draw "bezier 405,110 350,90 300,100 260,70" -draw "bezier 410,80 470,110 520,90 560,40" \
    -draw "bezier 405,110 350,120 300,90 260,70" \
    -stroke '#a8a8a8' -strokewidth 1 \
    -draw "line 480,300 520,330" -draw "line 484,330 525,360" -draw "line 488,360 528,390" \
    -draw "line 488,390 530,420" -draw "line 484,420 528,450" -draw "line 478,450 520,480" \
    -draw "line 470,480 508,508" -draw "bezier 120,560 300,575 500,570 700,555" \
    -attenuate 0.15 +noise Gaussian -blur 0x0.4

# A handwritten page: slanted serif words, thin, made wavy as a hand's line is, on ruled
# paper with a margin, then scanned: a little turned, grainy.
words="Dear Anna, the garden is full of light this morning and the roses by the wall have \
opened at last. I walked down to the river after breakfast; the water was low and clear, and \
I counted eleven herons. Write soon and tell me about the new house. With love, Tom"
made handwriting.png -size 800x600 xc:'#fbfaf4' -stroke '#9fc3e6' -strokewidth 1 \
    -draw "line 0,90 800,90" -draw "line 0,140 800,140" -draw "line 0,190 800,190" \
    -draw "line 0,240 800,240" -draw "line 0,290 800,290" -draw "line 0,340 800,340" \
    -draw "line 0,390 800,390" -draw "line 0,440 800,440" -draw "line 0,490 800,490" \
    -draw "line 0,540 800,540" -stroke '#e6a0a0' -draw "line 70,0 70,600" \
    \( -size 690x520 -background none -stroke none -fill '#1c2340' -font DejaVu-Serif-Italic -pointsize 30 \
    -interline-spacing 16 caption:"$words" -wave 2x90 \) -geometry +88+56 -composite \
    -rotate 1.2 -gravity center -crop 800x600+0+0 +repage -attenuate 0.2 +noise Gaussian \
    -blur 0x0.5
