#!/usr/bin/env bash
# Measures how much the converter's colour terminal output looks like the picture, against
# chafa (its default symbols and --symbols ascii, both -c full) and jp2a (--colors --fill), at
# the same grids, in one run: every output is drawn as a terminal draws it by
# build/.../bench/colour_likeness on a dark and a light theme and compared with the picture
# after a half-cell and a one-cell blur (SSIM in CIELAB, mean delta E). Also times each tool
# and takes its peak memory on a 6000 x 4000 photo. Prints the tables, then the targets and
# whether they are met; exits with 1 when one is not.
#
# Usage: bench/compare_colour.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" jp2a chafa imagemagick time

work=build/bench-colour
mkdir -p "$work/pictures" "$work/out"
build=${GLYPHCAST_BENCH_BUILD:-build/bench-release}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLYPHCAST_DESKTOP=OFF >/dev/null
fi
cmake --build "$build" --target glyphcast-cli colour_likeness >/dev/null
cli=$build/cli/glyphcast-cli
measure=$build/bench/colour_likeness

# Pictures: photos of the shared corpora, a seeded fractal plasma, and a colourful drawing.
pictures=()
corpora=../shared/corpora/jpeg
for photo in libjpeg-turbo/testorig.jpg pillow/pil_sample_rgb.jpg pillow/hopper.jpg; do
    if [[ -f $corpora/$photo ]]; then pictures+=("$corpora/$photo"); fi
done
plasma=$work/pictures/plasma.png
[[ -s $plasma ]] || convert -size 640x480 -seed 3 plasma:fractal -blur 0x2 "$plasma"
pictures+=("$plasma")
drawing=$work/pictures/drawing.png
if [[ ! -s $drawing ]]; then
    convert -size 640x480 xc:'#fdf6e3' \
        -fill '#268bd2' -draw 'circle 160,160 160,60' \
        -fill '#dc322f' -draw 'rectangle 330,60 600,220' \
        -fill '#859900' -draw 'polygon 80,440 250,260 420,440' \
        -stroke '#073642' -strokewidth 6 -draw 'line 20,240 620,240' \
        -fill '#b58900' -stroke none -draw 'roundrectangle 440,280 620,460 30,30' \
        -fill '#6c71c4' -draw 'ellipse 330,360 60,90 0,360' "$drawing"
fi
big=$work/pictures/photo-6000x4000.jpg
[[ -s $big ]] || convert -limit memory 1GiB -size 6000x4000 -seed 1 plasma:fractal \
    -attenuate 0.3 +noise Gaussian -quality 90 "$big"

blocks=' ▀▄█▌▐▖▗▘▝▚▞▙▛▜▟'
run_tool() {  # tool picture columns rows -> ANSI on stdout
    local tool=$1 picture=$2 columns=$3 rows=$4
    case $tool in
        ours) COLORTERM=truecolor "$cli" "$picture" -f ansi -W "$columns" -H "$rows" --color truecolor ;;
        ours-blocks) "$cli" "$picture" -f ansi -W "$columns" -H "$rows" --color truecolor --chars "$blocks" ;;
        ours-fg) "$cli" "$picture" -f ansi -W "$columns" -H "$rows" --color truecolor --cells fg --paper "$theme" ;;
        chafa) chafa -f symbols -c full --stretch --size "${columns}x$rows" "$picture" ;;
        chafa-ascii) chafa -f symbols -c full --symbols ascii --stretch --size "${columns}x$rows" "$picture" ;;
        jp2a) jp2a --colors --color-depth=24 --fill --width="$columns" --height="$rows" "$picture" ;;
    esac
}

tools=(ours ours-blocks ours-fg chafa chafa-ascii jp2a)
declare -A sum
for grid in 80x40 160x80; do
    columns=${grid%x*} rows=${grid#*x}
    for theme in dark light; do
        for tool in "${tools[@]}"; do
            for picture in "${pictures[@]}"; do
                out=$work/out/$tool-$grid-$(basename "$picture").ans
                run_tool "$tool" "$picture" "$columns" "$rows" >"$out" 2>/dev/null || true
                read -r half one dhalf done_ < <("$measure" "$picture" "$out" "$columns" "$rows" "$theme")
                key=$tool/$grid/$theme
                sum[$key/half]=$(awk -v a="${sum[$key/half]:-0}" -v b="$half" 'BEGIN{print a+b}')
                sum[$key/one]=$(awk -v a="${sum[$key/one]:-0}" -v b="$one" 'BEGIN{print a+b}')
                sum[$key/de]=$(awk -v a="${sum[$key/de]:-0}" -v b="$dhalf" 'BEGIN{print a+b}')
            done
        done
    done
done

n=${#pictures[@]}
mean() { awk -v s="${sum[$1]}" -v n="$n" 'BEGIN{printf "%.3f", s/n}'; }
echo "Mean over ${n} pictures: SSIM half-cell / one-cell blur (CIELAB), delta E at half-cell"
printf '%-12s' tool
for grid in 80x40 160x80; do for theme in dark light; do printf ' | %-22s' "$grid $theme"; done; done
echo
for tool in "${tools[@]}"; do
    printf '%-12s' "$tool"
    for grid in 80x40 160x80; do
        for theme in dark light; do
            key=$tool/$grid/$theme
            printf ' | %.3f / %.3f  dE %5.2f' "$(mean "$key/half")" "$(mean "$key/one")" "$(mean "$key/de")"
        done
    done
    echo
done

# Time (median of 5) and peak memory at 160 x 80 on the large photo.
timed() {  # label command...
    local label=$1
    shift
    local times=() memory=0
    for _ in 1 2 3 4 5; do
        # time's report goes to a file of its own: the command's output and errors are dropped.
        /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1
        read -r seconds kilobytes < <(tail -1 "$work/time.txt")
        times+=("$seconds")
        ((kilobytes > memory)) && memory=$kilobytes
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
    echo "$label $median $memory"
}
read -r _ our_time our_memory < <(timed ours "$cli" "$big" -f ansi -W 160 -H 80 --color truecolor)
read -r _ chafa_time chafa_memory < <(timed chafa chafa -f symbols -c full --stretch --size 160x80 "$big")
echo
echo "6000 x 4000 JPEG at 160 x 80: ours $our_time s, $our_memory kB; chafa $chafa_time s, $chafa_memory kB"

status=0
check() {  # description condition
    if awk "BEGIN{exit !($2)}"; then echo "met:     $1"; else echo "NOT MET: $1"; status=1; fi
}
echo
echo "Targets:"
for grid in 80x40 160x80; do
    want=$([[ $grid == 80x40 ]] && echo 0.97 || echo 0.98)
    for theme in dark light; do
        check "ours $grid $theme half-cell >= $want" "$(mean "ours/$grid/$theme/half") >= $want"
        check "ours $grid $theme one-cell >= chafa ascii's" \
            "$(mean "ours/$grid/$theme/one") >= $(mean "chafa-ascii/$grid/$theme/one")"
        check "ours with blocks $grid $theme half-cell >= chafa's default" \
            "$(mean "ours-blocks/$grid/$theme/half") >= $(mean "chafa/$grid/$theme/half")"
    done
done
check "time <= 0.5 x chafa's" "$our_time <= 0.5 * $chafa_time"
check "memory <= chafa's" "$our_memory <= $chafa_memory"
exit $status
