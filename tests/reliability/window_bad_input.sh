#!/usr/bin/env bash
# Drives the real window on a virtual X display with bad pictures: File > Load Image picks a
# damaged file, a message box titled like the requester must come up, is dismissed with the
# keyboard, and the window must be unchanged; after two such files it loads a good picture,
# converts it to text and must write exactly what glyphcast-cli writes. Exit code 77 means
# skipped.
#   window_bad_input.sh PROGRAM CONVERTER
#
# GLYPHCAST_NO_SHELL_OPEN=1 keeps the program from handing output.txt to a text viewer.
set -euo pipefail

program=$1
converter=$2
source "$(dirname "$0")/../desktop/xvfb_session.sh"
xvfb_session_begin "xdotool python3" "$@"
xvfb_enter_work_folder

# The good picture has a diagonal gradient. The damaged ones: "BM" followed by garbage, and a
# PNG cut off inside its header.
write_gradient_bitmap picture.bmp
python3 - <<'PY'
import random
random.seed(6)
open("damaged.bmp", "wb").write(b"BM" + bytes(random.randrange(256) for _ in range(300)))
open("cut.png", "wb").write(b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00")
PY

unset QT_QPA_PLATFORM
GLYPHCAST_NO_SHELL_OPEN=1 "$program" &
pid=$!

# Waits until the window is no longer visible.
wait_gone() {
    for _ in $(seq 1 100); do
        windows_titled "$2" | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "the window '$2' did not go away"
}

load_title='^Glyphcast v1\.07  \|  Load Image$'

# File > Load Image, the path typed into the requester; prints the requester's id once it
# has closed.
pick() {
    click 15 10  # "File"
    click 60 30  # "Load Image"
    local dialog
    dialog=$(wait_for_window "$load_title")
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    sleep 0.3
    xdotool type --delay 5 "$1"
    xdotool key Return
    wait_gone "$dialog" "$load_title"
    echo "$dialog"
}

window=$(wait_for_window '^Glyphcast v1\.07  |  ')
sleep 0.5
title=$(xdotool getwindowname "$window")

for damaged in damaged.bmp cut.png; do
    dialog=$(pick "$work/$damaged")
    # The message box has the requester's title; it is a new window.
    box=$(wait_for_window "$load_title" "$dialog")
    echo "$damaged: message box '$(xdotool getwindowname "$box")' shown"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.2
    xdotool key Return
    wait_gone "$box" "$load_title"
    kill -0 "$pid" 2>/dev/null || fail "the program ended after $damaged"
    [[ $(xdotool getwindowname "$window") == "$title" ]] ||
        fail "the title changed after $damaged: $(xdotool getwindowname "$window")"
done

pick "$work/picture.bmp" >/dev/null
wait_for_window '^Glyphcast v1\.07 - picture\.bmp' >/dev/null
[[ -z $(windows_titled "$load_title") ]] || fail "a message box came up for the good picture"
echo "loaded: $(xdotool getwindowname "$window")"

# The menu bar is 18 pixels high here; the controls sit below it at their table positions.
# OutputFormatBox at (160, 342), 274 wide: open its list and go up to "Text", the first item.
menu_bar=18
click $((160 + 137)) $((342 + 10 + menu_bar))
xdotool key Up Up Up Up Return
sleep 0.3
# "Convert!" at (416, 528), 80 x 22.
click $((416 + 40)) $((528 + 11 + menu_bar))
wait_for_output_txt
sleep 0.3
"$converter" picture.bmp -o expected.txt -f text -s 30 || fail "the converter failed"
cmp output.txt expected.txt || fail "output.txt differs from the converter's output"
echo "output.txt: $(wc -c <output.txt) bytes, equal to the converter's"

close_window_expecting_exit_0 "$window"
echo "closed with exit code 0"
