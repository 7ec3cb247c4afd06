#!/usr/bin/env bash
# Measures the converter's text and HTML output on a 6000 x 4000 photo-like JPEG against the
# bare decode of the same file (djpeg, the floor no converter can beat) and against two other
# character-art converters, all in one hyperfine run, then the peak memory of the text run.
# Prints every time as a ratio to the floor and checks it against the targets.
#
# Usage: bench/compare_text.sh [RUNS]   (default 10 timed runs per command)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh

runs=${1:-10}
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" \
    jp2a chafa hyperfine imagemagick libjpeg-turbo-progs time python3

work=build/bench-compare
mkdir -p "$work"
photo=$work/photo-6000x4000-q90.jpg
if [[ ! -s $photo ]]; then
    echo "== Making the test photo (seeded fractal plasma with a little noise)"
    # ImageMagick's default resource limits are too small for a picture of this size.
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

# Every command writes to standard output, which hyperfine sends to /dev/null. (Giving
# /dev/null as an output file would work too, but standard output is what all of them share.)
names=(floor glyphcast-text jp2a chafa glyphcast-html-mode2 jp2a-html-colour
    djpeg-quarter glyphcast-shape-w300 glyphcast-tone-w300)
commands=(
    "djpeg -outfile /dev/null $photo"
    "$cli $photo -s 5"
    "jp2a --width=300 $photo"
    "chafa --symbols ascii -c none --size 300x $photo"
    "$cli $photo -s 5 -f html -m 2"
    "jp2a --width=300 --colors --html $photo"
    "djpeg -scale 1/4 -outfile /dev/null $photo"
    "$cli $photo -f text -W 300"
    "$cli $photo -f text -W 300 --match tone"
)
args=()
for i in "${!commands[@]}"; do
    args+=(--command-name "${names[$i]}" "${commands[$i]}")
done

echo "== Timing (hyperfine, $runs runs each after a warm-up)"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/compare_text.json" "${args[@]}"

echo "== Peak memory (maximum resident set size)"
peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
glyphcast_kb=$(peak_kb "$cli" "$photo" -s 5)
jp2a_kb=$(peak_kb jp2a --width=300 "$photo")
chafa_kb=$(peak_kb chafa --symbols ascii -c none --size 300x "$photo")

python3 - "$work/compare_text.json" "$glyphcast_kb" "$jp2a_kb" "$chafa_kb" <<'EOF'
import json
import sys

results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
glyphcast_kb, jp2a_kb, chafa_kb = (int(v) for v in sys.argv[2:5])

# The median is the figure checked: on a shared machine a few runs are slowed by others' work,
# which moves the mean but hardly the median. The processor time (user + system) is shown as
# well; it is the least disturbed by other processes.
def median(name):
    return results[name]["median"]

def cpu(name):
    return results[name]["user"] + results[name]["system"]

floor = median("floor")

def ratio(name):
    return median(name) / floor

print()
print(f"floor (djpeg bare decode): median {floor * 1000:.1f} ms")
print(f"  {'command':22s} {'median':>9s} {'mean':>9s} {'sd':>7s} {'min':>9s}"
      f" {'x floor':>8s} {'cpu x floor':>12s}")
for name in results:
    r = results[name]
    print(f"  {name:22s} {r['median'] * 1000:7.1f}ms {r['mean'] * 1000:7.1f}ms"
          f" {r['stddev'] * 1000:5.1f}ms {r['min'] * 1000:7.1f}ms {ratio(name):8.2f}"
          f" {cpu(name) / cpu('floor'):12.2f}")

decoded_mb = 6000 * 4000 * 3 / 1e6
memory_limit_mb = decoded_mb * 1.3 + 20
glyphcast_mb = glyphcast_kb * 1024 / 1e6
checks = [
    ("text at 5 % <= 1.25 x floor", ratio("glyphcast-text") <= 1.25),
    ("text faster than jp2a", ratio("glyphcast-text") < ratio("jp2a")),
    ("text faster than chafa", ratio("glyphcast-text") < ratio("chafa")),
    ("HTML mode 2 at 5 % <= 1.35 x floor", ratio("glyphcast-html-mode2") <= 1.35),
    # Characters matched by shape at a width the converter sizes: against jp2a at the same
    # width and against libjpeg's decode at a quarter of the size.
    ("shape text at -W 300 <= 0.60 x jp2a --width=300",
     median("glyphcast-shape-w300") <= 0.60 * median("jp2a")),
    ("shape text at -W 300 <= 1.25 x djpeg -scale 1/4",
     median("glyphcast-shape-w300") <= 1.25 * median("djpeg-quarter")),
    (f"text peak memory {glyphcast_mb:.1f} MB <= {memory_limit_mb:.1f} MB "
     f"(decoded {decoded_mb:.0f} MB x 1.3 + 20 MB)", glyphcast_mb <= memory_limit_mb),
]
print()
print(f"shape text at -W 300: {median('glyphcast-shape-w300') / median('jp2a'):.2f} x jp2a, "
      f"{median('glyphcast-shape-w300') / median('djpeg-quarter'):.2f} x djpeg -scale 1/4; "
      f"tone: {median('glyphcast-tone-w300') / median('djpeg-quarter'):.2f} x djpeg -scale 1/4")
print(f"peak memory: glyphcast text {glyphcast_mb:.1f} MB, jp2a {jp2a_kb * 1024 / 1e6:.1f} MB, "
      f"chafa {chafa_kb * 1024 / 1e6:.1f} MB")
print()
missed = 0
for label, ok in checks:
    print(f"  [{'met' if ok else 'MISSED'}] {label}")
    missed += not ok
sys.exit(1 if missed else 0)
EOF
