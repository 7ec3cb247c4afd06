#!/usr/bin/env bash
# Bounded loading: the memory and time a conversion costs when the picture is rescaled while it
# is decoded, measured in one run against references measured alongside, and what the tiny
# hostile files of tests/data/bad cost. Prints every figure with its target and exits with 1
# when one is missed.
#
# - a 6000 x 4000 photo-like JPEG to text at 5 %: peak memory, and time against djpeg's bare
#   decode of the same file (hyperfine, medians);
# - a 12288 x 4000 PNG to text at 1 %: peak memory;
# - a 6028 x 3391 PNG to text at 3 %: time against jp2a at the same width;
# - every file of tests/data/bad, and the full-size hostile files of tools/make_hostile_files.py
#   (a 16384 x 16384 JPEG of 5000 empty scans, a GIF whose 60000 x 60000 interlaced frame of
#   1.8 billion pixels of LZW codes lies outside its 1 x 1 screen, a 41-byte GIF with a
#   16384 x 16384 screen), to text and to HTML in mode 2 at the converter's own size (no -s,
#   as a file an attacker sends is converted by default), to 80 columns (-W 80) and to a PNG
#   picture: processor time, peak memory, the file named in the message when it is refused and
#   the size of what was written; files of 1000 MiB that are a signature and zeros (sparse:
#   .gif, .webp and .bin), and a GIF signature followed by 1000 MiB of zeros through a pipe,
#   likewise; and to HTML in
#   mode 2 at 0 % (-s 0: the picture's own size, asked for explicitly), whose written size and
#   the time of writing it are what the user asked for, judged by peak memory alone;
# - a keystroke in the window's size field with the 6000 x 4000 JPEG loaded (size_label_bench);
# - 16384 x 16384 pictures in every format (TIFF in strips and in tiles, BMP, Targa plain and
#   run-length encoded), interlaced where the
#   format can be and turned by EXIF or the TIFF orientation tag where it can
#   (bench/huge_pictures.cpp; 16383 for lossy WebP), and the one-colour lossless WebP of
#   tools/make_hostile_files.py, to 80 columns (-W 80): peak memory, processor time, and the
#   file named when it is refused;
# - --max-memory holding: the files that decode within the memory limit but need most of it (a
#   progressive JPEG of 11000 x 11000, a TIFF whose strip is a progressive JPEG, lossless WebP
#   of 8000 x 8000, lossy WebP with a losslessly compressed alpha plane) at --max-memory 40 and
#   at the default 256, at -W 80 and at the converter's own size: peak memory within the limit
#   plus 64 MB, converted or refused with the reason.
#
# Usage: bench/bounded_load.sh [RUNS]   (default 10 timed runs per command)
# GLYPHCAST_BENCH_BUILD names an existing build folder to take the programs from instead of
# making a Release build of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh

runs=${1:-10}
glyphcast_ensure_packages "${glyphcast_build_packages[@]}" \
    libbenchmark-dev jp2a hyperfine libjpeg-turbo-progs time python3

work=build/bench-bounded
mkdir -p "$work/pictures" "$work/out"
echo "== Building glyphcast-cli, the picture writer and the size label benchmark (Release)"
build=${GLYPHCAST_BENCH_BUILD:-$work/release}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The keystroke benchmark needs the window; a build folder without it (GLYPHCAST_DESKTOP=OFF)
# still measures everything else.
targets=(glyphcast-cli bench_pictures huge_pictures)
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^size_label_bench:'; then
    targets+=(size_label_bench)
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null
cli=$build/cli/glyphcast-cli
pictures=$work/pictures
if [[ ! -s $pictures/photo-6028x3391.png ]]; then
    echo "== Making the pictures"
    "$build/bench/bench_pictures" "$pictures"
fi
photo=$pictures/photo-6000x4000.jpg
wide=$pictures/wide-12288x4000.png
png=$pictures/photo-6028x3391.png

echo "== Timing (hyperfine, $runs runs each after a warm-up)"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
    --command-name floor "djpeg -outfile /dev/null $photo" \
    --command-name jpeg-text-5 "$cli $photo -s 5 -o /dev/null" \
    --command-name png-text-3 "$cli $png -s 3 -o /dev/null" \
    --command-name jp2a-png "jp2a --width=180 $png" >/dev/null

echo "== Peak memory and the hostile files"
# Prints "cpu_seconds peak_kb exit_status" of a command, its standard error kept in $1.
measure() {
    local err=$1
    shift
    local status=0
    /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" 2>"$err" >/dev/null || status=$?
    echo "$(tail -n 1 "$work/time.txt" | awk '{ printf "%.2f %s", $1 + $2, $3 }') $status"
}
# The same for a command writing to standard output, whose bytes are counted into $2 instead
# of stored: a picture's own size in HTML can be gigabytes.
measure_counted() {
    local err=$1 count=$2
    shift 2
    # The command runs in the pipeline's own shell: its status comes back through a file.
    {
        if /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" 2>"$err"; then
            echo 0 >"$work/status.txt"
        else
            echo $? >"$work/status.txt"
        fi
    } | wc -c >"$count"
    echo "$(tail -n 1 "$work/time.txt" | awk '{ printf "%.2f %s", $1 + $2, $3 }') $(cat "$work/status.txt")"
}
jpeg_peak=$(measure "$work/err.txt" "$cli" "$photo" -s 5 -o /dev/null)
wide_peak=$(measure "$work/err.txt" "$cli" "$wide" -s 1 -o /dev/null)
jp2a_peak=$(measure "$work/err.txt" jp2a --width=300 "$photo")
python3 tools/make_hostile_files.py "$work/hostile" --large >/dev/null
# Files of 1000 MiB that hold a signature and nothing else: sparse, a few KB on disk.
for kind in gif webp bin; do
    rm -f "$work/hostile/sparse-1000MiB.$kind"
    truncate -s 1000M "$work/hostile/sparse-1000MiB.$kind"
done
printf 'GIF89a' | dd of="$work/hostile/sparse-1000MiB.gif" conv=notrunc status=none
printf 'RIFF\xf0\xff\xff\x3eWEBP' | dd of="$work/hostile/sparse-1000MiB.webp" conv=notrunc status=none
bombs=()
for file in tests/data/bad/* "$work"/hostile/*; do
    for kind in text html w80 png html-s0; do
        out=$work/out/$(basename "$file").$kind
        rm -f "$out"
        if [[ $kind == text ]]; then
            figures=$(measure "$work/err.txt" "$cli" "$file" -o "$out")
            written=$(stat -c %s "$out" 2>/dev/null || echo 0)
        elif [[ $kind == w80 ]]; then
            figures=$(measure "$work/err.txt" "$cli" "$file" -W 80 -o "$out")
            written=$(stat -c %s "$out" 2>/dev/null || echo 0)
        elif [[ $kind == png ]]; then
            figures=$(measure "$work/err.txt" "$cli" "$file" -f png -o "$out")
            written=$(stat -c %s "$out" 2>/dev/null || echo 0)
        elif [[ $kind == html ]]; then
            figures=$(measure "$work/err.txt" "$cli" "$file" -f html -m 2 -o "$out")
            written=$(stat -c %s "$out" 2>/dev/null || echo 0)
        else
            figures=$(measure_counted "$work/err.txt" "$work/count.txt" \
                "$cli" "$file" -f html -m 2 -s 0 -o -)
            written=$(cat "$work/count.txt")
        fi
        named=$(grep -c -F "$file" "$work/err.txt" || true)
        # tests/data/bad and the full-size hostile files share names: the folder tells them apart.
        bombs+=("$(basename "$(dirname "$file")")/$(basename "$file") $kind $figures $written $named")
        rm -f "$out"
    done
done
# A GIF signature and 1000 MiB of zeros through a pipe: refused from its header, before any
# of it is copied.
piped() { (printf GIF89a; head -c 1000M /dev/zero) | "$cli" - -W 80 -f text; }
export -f piped
export cli
figures=$(measure "$work/err.txt" bash -c piped)
named=$(grep -c -F "standard input" "$work/err.txt" || true)
bombs+=("pipe/GIF89a-then-1000MiB-of-zeros w80 $figures 0 $named")
printf '%s\n' "${bombs[@]}" >"$work/bombs.txt"

echo "== 16384 x 16384 pictures to 80 columns"
huge=$work/huge
mkdir -p "$huge"
"$build/bench/huge_pictures" "$huge"  # writes only the pictures not there yet
huge_rows=()
for file in "$huge"/* "$work/hostile/webp-lossless-16384-one-colour.webp"; do
    figures=$(measure "$work/err.txt" "$cli" "$file" -W 80 -o "$work/out/huge.txt")
    named=$(grep -c -F "$file" "$work/err.txt" || true)
    huge_rows+=("$(basename "$file") $figures $named")
    rm -f "$work/out/huge.txt"
done
printf '%s\n' "${huge_rows[@]}" >"$work/huge.txt"

echo "== --max-memory holding"
held_rows=()
for file in "$work/hostile/jpeg-progressive-11000-grey.jpg" \
    "$work/hostile/tiff-jpeg-progressive-6000-grey.tif" \
    "$work/hostile/webp-lossless-8000-one-colour.webp" "$huge/webp-11300-lossless-alpha.webp"; do
    for limit in 40 256; do
        for size in w80 own; do
            args=(--max-memory "$limit")
            [[ $size == w80 ]] && args+=(-W 80)
            figures=$(measure "$work/err.txt" "$cli" "$file" "${args[@]}" -o "$work/out/held.txt")
            named=$(grep -c -F "$file" "$work/err.txt" || true)
            held_rows+=("$(basename "$file") $limit $size $figures $named")
            rm -f "$work/out/held.txt"
        done
    done
done
printf '%s\n' "${held_rows[@]}" >"$work/held.txt"

echo "== A keystroke in the window's size field"
if [[ -x $build/bench/size_label_bench ]]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/size_label_bench" 40 | tee "$work/keystroke.txt" || true
else
    echo "not built: $build has no window" | tee "$work/keystroke.txt"
fi

python3 - "$work/times.json" "$jpeg_peak" "$wide_peak" "$jp2a_peak" "$work/bombs.txt" \
    "$work/keystroke.txt" "$work/huge.txt" "$work/held.txt" <<'PY'
import json
import re
import sys

results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
jpeg_peak, wide_peak, jp2a_peak = (sys.argv[i].split() for i in (2, 3, 4))
MiB = 1024 * 1024

def median(name):
    return results[name]["median"]

print()
print(f"  {'command':14s} {'median':>9s} {'min':>9s}")
for name, r in results.items():
    print(f"  {name:14s} {r['median'] * 1000:7.1f}ms {r['min'] * 1000:7.1f}ms")
jpeg_ratio = median("jpeg-text-5") / median("floor")
png_ratio = median("png-text-3") / median("jp2a-png")
jpeg_mib = int(jpeg_peak[1]) * 1024 / MiB
wide_mib = int(wide_peak[1]) * 1024 / MiB
print()
print(f"JPEG 6000 x 4000 to text at 5 %: {jpeg_ratio:.3f} x djpeg's bare decode "
      f"(fastest runs: {results['jpeg-text-5']['min'] / results['floor']['min']:.3f} x), "
      f"peak {jpeg_mib:.1f} MiB (jp2a at 300 columns: {int(jp2a_peak[1]) / 1024:.1f} MiB)")
print(f"PNG 12288 x 4000 to text at 1 %: peak {wide_mib:.1f} MiB")
print(f"PNG 6028 x 3391 to text at 3 %: {png_ratio:.3f} x jp2a's time at 180 columns")

checks = [
    (f"JPEG at 5 %: {jpeg_mib:.1f} MiB <= 16 MiB", jpeg_mib <= 16),
    (f"JPEG at 5 %: {jpeg_ratio:.3f} x <= 1.00 x djpeg", jpeg_ratio <= 1.00),
    (f"PNG 12288 x 4000 at 1 %: {wide_mib:.1f} MiB <= 64 MiB", wide_mib <= 64),
    (f"PNG 6028 x 3391 at 3 %: {png_ratio:.3f} x jp2a < 1", png_ratio < 1),
]
print()
print("  (text and html: the converter's own size; html-s0: -s 0, the picture's own size asked")
print("  for explicitly, whose written bytes and the time of writing them the user asked for)")
print("  (bad/: the files of tests/data/bad; hostile/: the full-size ones made alongside)")
print(f"  {'hostile file':52s} {'output':7s} {'cpu s':>6s} {'MB':>7s} {'exit':>4s} "
      f"{'written':>11s} named")
for line in open(sys.argv[5]):
    name, kind, seconds, peak_kb, status, written, named = line.split()
    mb = int(peak_kb) * 1024 / 1e6
    # A refused file must be named with the reason; a converted one ends with status 0.
    told = int(named) > 0 or status == "0"
    print(f"  {name:52s} {kind:7s} {float(seconds):6.2f} {mb:7.1f} {status:>4s} "
          f"{int(written):11d} {'yes' if int(named) else '-' if status == '0' else 'NO'}")
    if kind == "html-s0":
        checks.append((f"{name} to HTML at -s 0: {mb:.1f} MB <= 300 MB, converted or named "
                       f"(asked for: {int(written)} bytes written in {float(seconds):.2f} s "
                       f"of processor time)", mb <= 300 and told))
    else:
        checks.append((f"{name} to {kind}: {float(seconds):.2f} s of processor time <= 5 s, "
                       f"{mb:.1f} MB <= 300 MB, {int(written)} bytes written <= 200 MB, "
                       f"converted or named", float(seconds) <= 5 and mb <= 300 and
                       int(written) <= 200e6 and told))
print()
print(f"  {'16384 x 16384 picture, -W 80':44s} {'cpu s':>6s} {'MB':>7s} {'exit':>4s} named")
for line in open(sys.argv[7]):
    name, seconds, peak_kb, status, named = line.split()
    mb = int(peak_kb) * 1024 / 1e6
    told = int(named) > 0 or status == "0"
    print(f"  {name:44s} {float(seconds):6.2f} {mb:7.1f} {status:>4s} "
          f"{'yes' if int(named) else '-' if status == '0' else 'NO'}")
    checks.append((f"{name} to 80 columns: {mb:.1f} MB <= 300 MB, converted or named",
                   mb <= 300 and told))
print()
print(f"  {'--max-memory N':44s} {'N':>4s} {'size':>4s} {'cpu s':>6s} {'MB':>7s} {'exit':>4s} named")
for line in open(sys.argv[8]):
    name, limit, size, seconds, peak_kb, status, named = line.split()
    mb = int(peak_kb) * 1024 / 1e6
    told = int(named) > 0 or status == "0"
    print(f"  {name:44s} {limit:>4s} {size:>4s} {float(seconds):6.2f} {mb:7.1f} {status:>4s} "
          f"{'yes' if int(named) else '-' if status == '0' else 'NO'}")
    checks.append((f"{name} at {size} under --max-memory {limit}: {mb:.1f} MB <= {limit} + 64 MB, "
                   f"converted or named", mb <= int(limit) + 64 and told))
keystroke = open(sys.argv[6]).read()
match = re.search(r"keystroke: median ([0-9.]+) ms", keystroke)
if keystroke.startswith("not built"):
    print(f"keystroke in the size field: {keystroke.strip()}")
elif match:
    checks.append((f"keystroke in the size field: {match.group(1)} ms <= 10 ms",
                   float(match.group(1)) <= 10))
else:
    checks.append(("keystroke in the size field measured", False))
print()
missed = 0
for label, ok in checks:
    print(f"  [{'met' if ok else 'MISSED'}] {label}")
    missed += not ok
sys.exit(1 if missed else 0)
PY
