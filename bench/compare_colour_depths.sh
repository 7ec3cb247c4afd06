#!/usr/bin/env bash
# Measures the converter's colour cells at 16, 256 and truecolor against chafa's ASCII mode
# at the same depth (-c 16, -c 256, -c full, --symbols ascii), on three photos of the shared
# corpora at 80 x 40 on a dark theme, in one run: SSIM quarter-cell / half-cell / one-cell blur
# (CIELAB) per photo from build/.../bench/colour_likeness, and the median brightness gap between the two
# colours of a cell (a cell written as a blank counts 0). Prints the table.
#
# Usage: bench/compare_colour_depths.sh   (GLYPHCAST_BENCH_BUILD picks the build tree)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" chafa

build=${GLYPHCAST_BENCH_BUILD:-build/bench-release}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLYPHCAST_DESKTOP=OFF >/dev/null
fi
cmake --build "$build" --target glyphcast-cli colour_likeness >/dev/null
cli=$build/cli/glyphcast-cli
measure=$build/bench/colour_likeness
work=build/bench-colour-depths
mkdir -p "$work"

corpora=../shared/corpora/jpeg
pictures=()
for photo in libjpeg-turbo/testorig.jpg pillow/pil_sample_rgb.jpg pillow/hopper.jpg; do
    if [[ -f $corpora/$photo ]]; then pictures+=("$corpora/$photo"); fi
done

# Median |luma(fg) - luma(bg)| over the cells of a truecolour ANSI file.
median_gap() {
    python3 - "$1" <<'PY'
import re, statistics, sys
gaps = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    fg = bg = None
    for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b\n])", line):
        if m.group(1) is not None:
            p = m.group(1).split(";")
            i = 0
            while i < len(p):
                if p[i] in ("38", "48") and i + 4 < len(p) and p[i + 1] == "2":
                    rgb = tuple(map(int, p[i + 2:i + 5]))
                    fg, bg = (rgb, bg) if p[i] == "38" else (fg, rgb)
                    i += 5
                else:
                    if p[i] in ("0", ""):
                        fg = bg = None
                    i += 1
        else:
            luma = lambda c: 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
            visible = m.group(2) != " " and fg is not None and bg is not None
            gaps.append(abs(luma(fg) - luma(bg)) if visible else 0)
print("%.1f" % statistics.median(gaps))
PY
}

printf '%-12s %-9s' tool depth
for picture in "${pictures[@]}"; do printf ' | %-26s' "$(basename "$picture")"; done
echo
for depth in 16 256 truecolor; do
    chafa_depth=$([[ $depth == truecolor ]] && echo full || echo "$depth")
    for tool in ours chafa-ascii; do
        printf '%-12s %-9s' "$tool" "$depth"
        for picture in "${pictures[@]}"; do
            out=$work/$tool-$depth-$(basename "$picture").ans
            if [[ $tool == ours ]]; then
                "$cli" "$picture" -f ansi -W 80 -H 40 --color "$depth" >"$out"
            else
                chafa -f symbols -c "$chafa_depth" --symbols ascii --stretch --size 80x40 \
                    "$picture" >"$out"
            fi
            read -r half one _ _ quarter < <("$measure" "$picture" "$out" 80 40 dark)
            printf ' | %.4f / %.4f / %.4f' "$quarter" "$half" "$one"
        done
        echo
    done
done
echo
echo "Median brightness gap of a cell's two colours (truecolor, 80 x 40):"
for picture in "${pictures[@]}"; do
    printf '%-20s ours %s, chafa %s\n' "$(basename "$picture")" \
        "$(median_gap "$work/ours-truecolor-$(basename "$picture").ans")" \
        "$(median_gap "$work/chafa-ascii-truecolor-$(basename "$picture").ans")"
done
