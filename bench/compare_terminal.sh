#!/usr/bin/env bash
# Measures the converter's terminal output on a 6000 x 4000 photo-like JPEG against two other
# character-art converters at the same size, in one hyperfine run:
#   - truecolour ANSI fitted to a 200 x 60 terminal (--fit, which gives 177 x 59 characters for
#     a 3:2 photo) against `chafa -c full` at exactly that size;
#   - plain text 300 characters wide (-W 300) against `jp2a --width=300`.
# The bare decode (djpeg) is timed as well, as the floor no converter can beat. Prints the
# ratios of the medians and exits with 1 when the converter is not the faster of a pair.
#
# Usage: bench/compare_terminal.sh [RUNS]   (default 10 timed runs per command)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh

runs=${1:-10}
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" \
    jp2a chafa hyperfine imagemagick libjpeg-turbo-progs python3

work=build/bench-compare
mkdir -p "$work"
photo=$work/photo-6000x4000-q90.jpg
if [[ ! -s $photo ]]; then
    echo "== Making the test photo (seeded fractal plasma with a little noise)"
    convert -limit memory 1GiB -limit disk 4GiB -size 6000x4000 -seed 1 plasma:fractal \
        -attenuate 0.3 +noise Gaussian -quality 90 "$photo"
fi

echo "== Building glyphcast-cli (Release)"
build=build/bench-release
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLYPHCAST_DESKTOP=OFF \
        -DGLYPHCAST_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target glyphcast-cli >/dev/null
cli=$build/cli/glyphcast-cli

# The terminal is given by COLUMNS and LINES (hyperfine's standard output is no terminal).
# The fitted grid is read back from the converter's own output, so chafa gets exactly it.
export COLUMNS=200 LINES=60
fitted=$("$cli" "$photo" -f ansi --fit --color none)
rows=$(printf '%s\n' "$fitted" | wc -l)
columns=$(printf '%s\n' "$fitted" | head -n 1 | tr -d '\n' | wc -c)
echo "== --fit in a 200 x 60 terminal gives $columns x $rows characters"

# chafa: symbols only (no graphics protocol), every colour, exactly the converter's grid.
names=(floor glyphcast-ansi-fit chafa-full glyphcast-text-W300 jp2a-W300)
commands=(
    "djpeg -outfile /dev/null $photo"
    "$cli $photo -f ansi --fit --color truecolor"
    "chafa -f symbols -c full --stretch --size ${columns}x${rows} $photo"
    "$cli $photo -W 300"
    "jp2a --width=300 $photo"
)
args=()
for i in "${!commands[@]}"; do
    args+=(--command-name "${names[$i]}" "${commands[$i]}")
done

echo "== Timing (hyperfine, $runs runs each after a warm-up)"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/compare_terminal.json" "${args[@]}"

python3 - "$work/compare_terminal.json" <<'PY'
import json
import sys

results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}

# Medians: other work on a shared machine moves a few runs, and so the mean, hardly the median.
def median(name):
    return results[name]["median"]

def cpu(name):
    return results[name]["user"] + results[name]["system"]

print()
print(f"  {'command':22s} {'median':>9s} {'min':>9s} {'x floor':>8s}")
for name, r in results.items():
    print(f"  {name:22s} {r['median'] * 1000:7.1f}ms {r['min'] * 1000:7.1f}ms"
          f" {median(name) / median('floor'):8.2f}")
print()
pairs = [
    ("glyphcast-ansi-fit", "chafa-full", "fitted truecolour ANSI vs chafa -c full"),
    ("glyphcast-text-W300", "jp2a-W300", "text at -W 300 vs jp2a --width=300"),
]
missed = 0
for ours, theirs, label in pairs:
    wall = median(ours) / median(theirs)
    processor = cpu(ours) / cpu(theirs)
    ok = wall < 1.0
    missed += not ok
    print(f"  [{'met' if ok else 'MISSED'}] {label}: wall {wall:.2f} x, processor time "
          f"{processor:.2f} x (below 1 is faster)")
sys.exit(1 if missed else 0)
PY
