#!/usr/bin/env bash
# Drives the real window on a virtual X display the way a user would: File > Load Image,
# types the picture's path into the file requester, picks "Text" in the format list, presses
# "Convert!" and expects output.txt to hold exactly what glyphcast-cli writes for the same
# settings, with the program still running. Then closes the window. Exit code 77 means
# skipped.
#   window_convert.sh PROGRAM CONVERTER SCREENSHOT_FILE
#
# GLYPHCAST_NO_SHELL_OPEN=1 keeps the program from handing output.txt to a text viewer.
set -euo pipefail

program=$1
converter=$2
screenshot=$3
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${GLYPHCAST_CONVERT_INNER:-} != 1 ]]; then
    for tool in xvfb-run xdotool xwd python3; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    GLYPHCAST_CONVERT_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 240 x 150 24-bit bitmap with a diagonal gradient, written byte by byte.
python3 - <<'PY'
import struct
w, h = 240, 150
stride = (w * 3 + 3) & ~3
rows = bytearray()
for y in reversed(range(h)):
    row = bytearray()
    for x in range(w):
        row += bytes(((x + y) * 255 // 388, y * 255 // 149, x * 255 // 239))  # blue, green, red
    rows += row + bytes(stride - len(row))
header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0)
open("picture.bmp", "wb").write(header + info + rows)
PY
picture=$work/picture.bmp

unset QT_QPA_PLATFORM
GLYPHCAST_NO_SHELL_OPEN=1 "$program" &
pid=$!

fail() {
    echo "FAIL: $*"
    kill "$pid" 2>/dev/null || true
    exit 1
}

# Waits until a visible window's title matches the pattern and prints its id.
wait_for_window() {
    local pattern=$1 found=""
    for _ in $(seq 1 100); do
        found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        [[ -n $found ]] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$pattern'"
        sleep 0.1
    done
    [[ -n $found ]] || fail "no window titled '$pattern' appeared"
    echo "$found"
}

# Clicks at a point of the main window, in the window's own coordinates.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.3
}

window=$(wait_for_window '^Glyphcast v1\.07  |  ')
sleep 0.5

# Menu titles and items are found from the top left corner, which no font changes.
click 15 10                   # "File"
click 60 30                   # "Load Image", its first item
dialog=$(wait_for_window '^Glyphcast v1\.07  |  Load Image$')
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool type --delay 5 "$picture"
xdotool key Return
wait_for_window '^Glyphcast v1\.07 - picture\.bmp' >/dev/null
echo "loaded: $(xdotool getwindowname "$window")"
sleep 0.3

# Tab moves the focus along the controls from the first: "<-", "->", then the format list,
# where Home selects "Text", its first item. Text disables the options it does not use, so
# four more Tabs pass the size field and the two enabled check boxes and reach "Convert!",
# which Space presses.
xdotool key Tab Tab Tab Home
sleep 0.3
xdotool key Tab Tab Tab Tab space

for _ in $(seq 1 100); do
    [[ -s output.txt ]] && break
    sleep 0.1
done
[[ -s output.txt ]] || fail "no output.txt appeared"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the program ended during the conversion"

"$converter" "$picture" -o expected.txt -f text -s 30 || fail "the converter failed"
cmp output.txt expected.txt || fail "output.txt differs from the converter's output"
echo "output.txt: $(wc -c <output.txt) bytes, equal to the converter's"

xwd -silent -id "$window" -out "$screenshot" || fail "no screenshot"
echo "screenshot: $screenshot"

python3 "$here/send_close_request.py" "$window" || fail "could not send the close request"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running after the close request"
status=0
wait "$pid" || status=$?
[[ $status == 0 ]] || fail "exit code $status"
[[ ! -e output.txt ]] || fail "output.txt was not deleted at exit"
echo "closed with exit code 0, output.txt deleted"
