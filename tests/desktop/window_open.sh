#!/usr/bin/env bash
# The real window on a virtual X display, opened the ways a desktop user opens pictures:
#  1. `glyphcast picture.bmp` shows the picture at once; Text is chosen with the keyboard
#     and the window closed, so the next start must come back with Text;
#  2. a second start with no picture: the picture is dropped on it from a small Qt drag
#     source, the Load Image requester is opened and cancelled, and "Convert!" then writes
#     output.txt (Text, as remembered) from the dropped picture, equal to the converter's.
# Exit code 77 means skipped.
#   window_open.sh PROGRAM CONVERTER DRAG_SOURCE SCREENSHOT_FILE
set -euo pipefail

program=$1
converter=$2
drag_source=$3
screenshot=$4
source "$(dirname "$0")/xvfb_session.sh"
xvfb_session_begin "xdotool xwd python3" "$@"
xvfb_enter_work_folder
write_gradient_bitmap picture.bmp
picture=$work/picture.bmp
unset QT_QPA_PLATFORM
export GLYPHCAST_NO_SHELL_OPEN=1

# 1. The picture named on the command line, relative to the working folder.
"$program" picture.bmp &
pid=$!
window=$(wait_for_window '^Glyphcast v1\.07 - picture\.bmp  [|]  ')
echo "command line: $(xdotool getwindowname "$window")"
sleep 0.5
xdotool windowactivate --sync "$window" 2>/dev/null || true
# Tab passes "<-" and "->" to the format list, where Home selects "Text".
xdotool key Tab Tab Tab Home
sleep 0.3
close_window_expecting_exit_0 "$window"
[[ -s $XDG_CONFIG_HOME/glyphcast/glyphcast.conf ]] || fail "no configuration was written"
echo "closed; options kept in the test's own configuration folder"

# 2. A start without a picture, then a drop.
"$program" &
pid=$!
window=$(wait_for_window '^Glyphcast v1\.07  [|]  ')
sleep 0.5
"$drag_source" "$picture" >drag.log 2>&1 &
drag_pid=$!
trap 'kill $drag_pid 2>/dev/null || true; rm -rf "$work"' EXIT
source_window=$(wait_for_window '^glyphcast drag source$')
sleep 0.5
xdotool mousemove --window "$source_window" 60 60 mousedown 1
sleep 0.3
for step in 1 2 3 4 5; do
    xdotool mousemove --window "$window" $((100 + step * 20)) 150
    sleep 0.1
done
xdotool mouseup 1
wait_for_window '^Glyphcast v1\.07 - picture\.bmp  [|]  ' >/dev/null
echo "dropped: $(xdotool getwindowname "$window"); drag source: $(cat drag.log)"
kill "$drag_pid" 2>/dev/null || true

# The requester opened and cancelled keeps the dropped picture.
click 15 10                   # "File"
click 60 30                   # "Load Image", its first item
dialog=$(wait_for_window '^Glyphcast v1\.07  [|]  Load Image$')
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool key Escape
for _ in $(seq 1 50); do
    [[ -z $(windows_titled '^Glyphcast v1\.07  [|]  Load Image$') ]] && break
    sleep 0.1
done
[[ -z $(windows_titled '^Glyphcast v1\.07  [|]  Load Image$') ]] || fail "the requester stayed open"
title=$(xdotool getwindowname "$window")
[[ $title == "Glyphcast v1.07 - picture.bmp  |  "* ]] || fail "after the cancel the title is '$title'"

# Text was remembered, so "Convert!" writes output.txt.
click 455 558                 # "Convert!"
wait_for_output_txt
sleep 0.3
"$converter" "$picture" -o expected.txt -f text -s 30 || fail "the converter failed"
cmp output.txt expected.txt || fail "output.txt differs from the converter's output"
echo "after the cancel, Convert! wrote output.txt from the dropped picture ($(wc -c <output.txt) bytes)"

xwd -silent -id "$window" -out "$screenshot" || fail "no screenshot"
close_window_expecting_exit_0 "$window"
[[ ! -e output.txt ]] || fail "output.txt, written by this run, was not deleted at exit"
echo "closed with exit code 0"
