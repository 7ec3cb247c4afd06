#!/usr/bin/env bash
# How much the converter's plain text looks like the picture, against jp2a and chafa measured
# in the same run. Every tool writes text of the same C x R grid; bench/likeness.cpp draws the
# text in DejaVu Sans Mono in 8 x 16 pixel cells, black on white, and compares it with the
# source after a blur of half a cell and of one cell in linear light, by mean SSIM.
#
# Pictures, by kind: photos (the real photos of ../shared/corpora when present, and a fractal
# plasma made here), text (a page of text made here and photographed: turned, unevenly lit,
# blurred and grainy; the corpora's fax scan and screen shot), line drawings (drawn here);
# then line art of bench/make_line_art.sh, a kind each: strokes of 1, 2 and 3 px in a large
# picture, a wireframe, a pencil sketch and a handwritten page; and other photos of the corpora,
# kept apart so that the photos' figures stay comparable with earlier runs.
#
# Usage: bench/compare_likeness.sh [BUILD_DIR]   (default build/bench-release)
# Prints a table per grid and kind and the targets, met or not; answers 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source tools/setup.sh
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" jp2a chafa imagemagick fonts-dejavu-core

build=${1:-build/bench-release}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHCAST_DESKTOP=OFF \
        >/dev/null
fi
cmake --build "$build" --target glyphcast-cli likeness >/dev/null
cli=$root/$build/cli/glyphcast-cli
likeness=$root/$build/bench/likeness

work=$root/build/bench-likeness
mkdir -p "$work/pictures" "$work/out"
pics=$work/pictures
corpora=${GLYPHCAST_CORPORA_DIR:-$root/../shared/corpora}

echo "== Pictures"
make_picture() {  # name, then ImageMagick arguments that write to the name
    local name=$1
    shift
    [[ -s $pics/$name ]] || convert "$@" "$pics/$name"
}
# Photo-like: a seeded fractal plasma, softened as a lens would.
make_picture photo-plasma.png -size 800x600 -seed 7 plasma:fractal -blur 0x3 -modulate 100,60
# A page of text, photographed: turned a little, lit unevenly, out of focus, grainy.
text="The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. \
How vexingly quick daft zebras jump! Sphinx of black quartz, judge my vow. \
Glyphcast turns pictures into characters; this page is here to be read back."
make_picture text-page.png -size 900x700 -background white -fill '#202020' \
    -font DejaVu-Serif -pointsize 30 caption:"$text" -rotate 3 -gravity center -crop 860x660+0+0 \
    +repage \( -size 860x660 radial-gradient:white-'#b0b0b0' \) -compose multiply -composite \
    -blur 0x1.2 -attenuate 0.4 +noise Gaussian
make_picture text-sign.png -size 800x500 -background '#f4f0e0' -fill black -font DejaVu-Sans-Bold \
    -pointsize 64 -gravity center caption:"OPEN 9 - 17\nNO PARKING" -blur 0x1.5 \
    \( -size 800x500 gradient:white-'#909090' \) -compose multiply -composite
# Line drawings: shapes in strokes of a few pixels.
make_picture line-shapes.png -size 800x600 xc:white -fill none -stroke black -strokewidth 4 \
    -draw "circle 400,300 400,80" -draw "line 40,40 760,560" -draw "rectangle 90,330 300,540" \
    -draw "line 60,560 380,60" -draw "polyline 480,520 560,400 640,520 720,400" \
    -draw "ellipse 620,150 120,60 0,360"
make_picture line-house.png -size 800x600 xc:white -fill none -stroke black -strokewidth 3 \
    -draw "polygon 200,300 400,120 600,300" -draw "rectangle 230,300 570,560" \
    -draw "rectangle 300,380 380,460" -draw "rectangle 440,400 520,560" \
    -draw "line 340,380 340,460" -draw "line 300,420 380,420" -draw "circle 680,110 680,60" \
    -draw "line 40,560 760,560" -draw "bezier 40,200 120,120 160,260 240,180"

# The line art, one kind per picture, named after its file.
art=()
while read -r picture; do art+=("$picture"); done < <(bench/make_line_art.sh "$pics")

photos=("$pics/photo-plasma.png")
others=()
texts=("$pics/text-page.png" "$pics/text-sign.png")
lines=("$pics/line-shapes.png" "$pics/line-house.png")
if [[ -d $corpora ]]; then
    for f in jpeg/pillow/junk_jpeg_header.jpg jpeg/pillow/iptc.jpg jpeg/pillow/jpeg_ff00_header.jpg \
        exif/pillow/exif_typeerror.jpg webp/pillow/flower.webp; do
        [[ -s $corpora/$f ]] && photos+=("$corpora/$f")
    done
    for f in tiff/libtiff/testfax4.tiff tiff/pillow/tiff_adobe_deflate.png; do
        [[ -s $corpora/$f ]] && texts+=("$corpora/$f")
    done
    for f in jpeg/pillow/app13-multiple.jpg webp/pillow/iss634.webp; do
        [[ -s $corpora/$f ]] && others+=("$corpora/$f")
    done
else
    echo "($corpora is absent: only the pictures made here are measured)"
fi
echo "photos: ${#photos[@]}, text: ${#texts[@]}, line drawings: ${#lines[@]}, line art:" \
    "${#art[@]}, other photos: ${#others[@]}"
# The pictures by kind, one "kind path" a line, in the order the table gives the kinds (also
# for bench/likeness_ceiling.sh).
{
    printf 'photos %s\n' "${photos[@]}"
    printf 'text %s\n' "${texts[@]}"
    printf 'line %s\n' "${lines[@]}"
    for picture in "${art[@]}"; do
        name=$(basename "${picture%.*}")
        echo "$name $picture"
    done
    [[ ${#others[@]} -eq 0 ]] || printf 'other-photos %s\n' "${others[@]}"
} >"$work/pictures.list"

# One line per measurement: kind grid tool half one.
results=$work/results.txt
: >"$results"
measure() {  # kind grid tool source text
    local kind=$1 grid=$2 tool=$3 source=$4 text=$5
    local columns=${grid%x*} rows=${grid#*x}
    local figures
    figures=$("$likeness" "$source" "$text" "$columns" "$rows" --png "${text%.txt}.png")
    echo "$kind $grid $tool $figures" >>"$results"
}

echo "== Converting and measuring"
for grid in 80x40 160x80; do
    columns=${grid%x*} rows=${grid#*x}
    while read -r kind source <&3; do
        name=$(basename "${source%.*}")-$grid
        out=$work/out/$name
        # jp2a reads JPEG; others get a JPEG of quality 95 made for it.
        jpeg=$work/out/$(basename "${source%.*}").jpg
        [[ -s $jpeg ]] || convert "$source[0]" -quality 95 "$jpeg"
        "$cli" "$source" -f text -W "$columns" -H "$rows" -o "$out.glyphcast.txt"
        "$cli" "$source" -f text -W "$columns" -H "$rows" --match ramp -o "$out.ramp.txt"
        jp2a --background=light --width="$columns" --height="$rows" "$jpeg" >"$out.jp2a.txt"
        chafa -f symbols -c none --symbols ascii --invert --stretch --size "$grid" \
            "$source" >"$out.chafa.txt"
        chafa -f symbols -c none --symbols ascii --invert --stretch --work 9 \
            --size "$grid" "$source" >"$out.chafa9.txt"
        for tool in glyphcast ramp jp2a chafa chafa9; do
            measure "$kind" "$grid" "$tool" "$source" "$out.$tool.txt"
        done
    done 3<"$work/pictures.list"
done

echo "== Mean SSIM (half-cell blur / one-cell blur); glyphcast is -W C -H R, ramp the same"
echo "   with --match ramp (the window's brightness ramp), chafa the better of --work 5 and 9"
# Targets: at half a cell, every kind at least 0.02 above the best of jp2a and chafa, photos and
# text by no less than the margins of the run before the line art was added (16 December 2026:
# photos 0.0398 / 0.0387, text 0.0337 / 0.0469 at 80 x 40 / 160 x 80); at one cell, every kind
# at least the window's ramp.
awk '
    NR == FNR { if (!($1 in seen)) { seen[$1] = 1; kinds[++kind_count] = $1 } next }
    { key = $1 " " $2 " " $3; half[key] += $4; one[key] += $5; n[key]++ }
    END {
        fail = 0
        split("80x40 160x80", grids, " ")
        margin_before["photos 80x40"] = 0.0398; margin_before["photos 160x80"] = 0.0387
        margin_before["text 80x40"] = 0.0337; margin_before["text 160x80"] = 0.0469
        printf "%-7s %-13s %15s %15s %15s %15s\n", "grid", "kind", "glyphcast", "ramp", "jp2a", "chafa"
        split("glyphcast ramp jp2a chafa chafa9", tools, " ")
        for (g = 1; g <= 2; g++) for (k = 1; k <= kind_count; k++) {
            base = kinds[k] " " grids[g]
            for (i = 1; i <= 5; i++) {
                key = base " " tools[i]
                h[tools[i]] = n[key] ? half[key] / n[key] : 0
                o[tools[i]] = n[key] ? one[key] / n[key] : 0
            }
            if (h["chafa9"] > h["chafa"]) { h["chafa"] = h["chafa9"]; o["chafa"] = o["chafa9"] }
            printf "%-7s %-13s %7.4f / %5.4f %7.4f / %5.4f %7.4f / %5.4f %7.4f / %5.4f\n",
                grids[g], kinds[k], h["glyphcast"], o["glyphcast"], h["ramp"], o["ramp"],
                h["jp2a"], o["jp2a"], h["chafa"], o["chafa"]
            best = h["jp2a"] > h["chafa"] ? h["jp2a"] : h["chafa"]
            margin = 0.02
            if ((kinds[k] " " grids[g]) in margin_before && margin_before[kinds[k] " " grids[g]] > margin)
                margin = margin_before[kinds[k] " " grids[g]]
            # Figures are means of four-place values: equal to four places counts as equal.
            met = h["glyphcast"] >= best + margin - 0.00005
            target[++t_count] = sprintf("half-cell %-13s %-7s %.4f vs best peer %.4f + %.4f: %s",
                kinds[k], grids[g], h["glyphcast"], best, margin, met ? "met" : "NOT met")
            fail += !met
            met = o["glyphcast"] >= o["ramp"] - 0.00005
            target[++t_count] = sprintf("one-cell  %-13s %-7s %.4f vs the ramp %.4f: %s",
                kinds[k], grids[g], o["glyphcast"], o["ramp"], met ? "met" : "NOT met")
            fail += !met
        }
        print "== Targets"
        for (i = 1; i <= t_count; i++) print "  " target[i]
        exit fail > 0
    }' "$work/pictures.list" "$results"
