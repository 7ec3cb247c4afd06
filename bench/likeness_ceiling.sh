#!/usr/bin/env bash
# How high any choice of characters gets on the likeness measure: likeness_ceiling searches
# the half-cell measure itself, cell by cell, from our text (and for photos also from chafa's
# text and from a blank page), and the unchanged likeness tool measures what it wrote.
# Needs the pictures and texts of bench/compare_likeness.sh (run it first).
#
# Usage: bench/likeness_ceiling.sh [BUILD_DIR] [STEP...]
#   steps: ours80 (80 x 40 from our text, all 95 characters), ours160 (160 x 80 from our
#   text, the best CANDIDATES160 by the quick ranking, default 16), starts (photos at 80 x 40
#   from chafa's text and from a blank page, CANDIDATES_STARTS, default 16), table.
#   Default: all of them. SWEEPS (default 4) bounds the sweeps. A run already measured is
#   kept unless FORCE=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/bench-release}
shift || true
steps=${*:-ours80 ours160 starts table}
cmake --build "$build" --target likeness likeness_ceiling >/dev/null
ceiling=$root/$build/bench/likeness_ceiling
likeness=$root/$build/bench/likeness
work=$root/build/bench-likeness
mkdir -p "$work/ceiling"

# The pictures compare_likeness.sh measured, by kind.
if [[ ! -s $work/pictures.list ]]; then
    echo "$work/pictures.list is missing: run bench/compare_likeness.sh first" >&2
    exit 1
fi
mapfile -t pictures <"$work/pictures.list"

search() {  # kind grid start-name start-text candidates source
    local kind=$1 grid=$2 from=$3 start=$4 candidates=$5 source=$6
    local name columns=${grid%x*} rows=${grid#*x}
    name=$(basename "${source%.*}")-$grid
    local out=$work/ceiling/$name.from-$from
    if [[ -s $out.result && -z ${FORCE:-} ]]; then  # measured before; FORCE=1 measures again
        echo "-- $name from $from: $(cat "$out.result")"
        return
    fi
    echo "-- $name from $from, $candidates candidates"
    nice -n 10 "$ceiling" "$source" "$start" "$columns" "$rows" --out "$out.txt" \
        --sweeps "${SWEEPS:-4}" --candidates "$candidates" | tee "$out.log"
    local reported measured
    reported=$(awk '/^final:/ { print $2 }' "$out.log")
    measured=$("$likeness" "$source" "$out.txt" "$columns" "$rows" --png "$out.png")
    echo "measured by likeness: $measured (search reported $reported)"
    local peers="" tool
    for tool in glyphcast jp2a chafa chafa9; do
        peers+=" $("$likeness" "$source" "$work/out/$name.$tool.txt" "$columns" "$rows" |
            cut -d' ' -f1)"
    done
    echo "$kind $grid $name $from $candidates $measured $reported$peers" >"$out.result"
}

for step in $steps; do
    for entry in "${pictures[@]}"; do
        kind=${entry%% *} source=${entry#* }
        # The search is for the photos, text and line drawings its tables give; the line art
        # and other photos compare_likeness.sh also measures are left out.
        [[ $kind == photos || $kind == text || $kind == line ]] || continue
        case $step in
            ours80)
                search "$kind" 80x40 ours "$work/out/$(basename "${source%.*}")-80x40.glyphcast.txt" \
                    95 "$source" ;;
            ours160)
                search "$kind" 160x80 ours \
                    "$work/out/$(basename "${source%.*}")-160x80.glyphcast.txt" \
                    "${CANDIDATES160:-16}" "$source" ;;
            starts)
                [[ $kind == photos ]] || continue
                search "$kind" 80x40 chafa "$work/out/$(basename "${source%.*}")-80x40.chafa.txt" \
                    "${CANDIDATES_STARTS:-16}" "$source"
                search "$kind" 80x40 blank /dev/null "${CANDIDATES_STARTS:-16}" "$source" ;;
        esac
    done
done

# Each run's line: kind grid name start candidates half one reported ours jp2a chafa chafa9
[[ $steps == *table* ]] || exit 0
results=$work/ceiling/results.txt
cat "$work"/ceiling/*.result >"$results"
echo "== Per picture, half-cell: ours, the ceiling found, the best peer"
awk '{ best = $10 > $11 ? $10 : $11; best = best > $12 ? best : $12
       printf "%-7s %-26s %-6s ours %.4f ceiling %.4f (%+.4f) best peer %.4f; |ceiling - reported| %.4f\n",
           $2, $3, $4, $9, $6, $6 - $9, best, ($6 > $8 ? $6 - $8 : $8 - $6) }' "$results"
echo "== Mean half-cell by grid and kind, from our text"
awk '$4 == "ours" {
        key = $2 " " $1; n[key]++; ours[key] += $9; ceil[key] += $6
        jp2a[key] += $10; chafa5[key] += $11; chafa9[key] += $12
    }
    END {
        split("80x40 160x80", grids, " "); split("photos text line", kinds, " ")
        printf "%-7s %-7s %8s %8s %8s %8s  %s\n", "grid", "kind", "ours", "ceiling", "peer",
            "target", "ceiling reaches target"
        for (g = 1; g <= 2; g++) for (k = 1; k <= 3; k++) {
            key = grids[g] " " kinds[k]
            if (!n[key]) continue
            # chafa is the better of its two settings over the kind, as compare_likeness.sh has it
            j = jp2a[key] / n[key]; c = chafa5[key] > chafa9[key] ? chafa5[key] : chafa9[key]
            c /= n[key]; peer = j > c ? j : c
            target = peer + (kinds[k] == "line" ? 0.02 : 0.05)
            printf "%-7s %-7s %8.4f %8.4f %8.4f %8.4f  %s\n", grids[g], kinds[k],
                ours[key] / n[key], ceil[key] / n[key], peer, target,
                (ceil[key] / n[key] >= target ? "yes" : "NO")
        }
    }' "$results"
