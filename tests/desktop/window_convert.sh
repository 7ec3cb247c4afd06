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
source "$(dirname "$0")/xvfb_session.sh"
xvfb_session_begin "xdotool xwd python3" "$@"
xvfb_enter_work_folder
write_gradient_bitmap picture.bmp
picture=$work/picture.bmp

unset QT_QPA_PLATFORM
GLYPHCAST_NO_SHELL_OPEN=1 "$program" &
pid=$!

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

wait_for_output_txt
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the program ended during the conversion"

"$converter" "$picture" -o expected.txt -f text -s 30 || fail "the converter failed"
cmp output.txt expected.txt || fail "output.txt differs from the converter's output"
echo "output.txt: $(wc -c <output.txt) bytes, equal to the converter's"

xwd -silent -id "$window" -out "$screenshot" || fail "no screenshot"
echo "screenshot: $screenshot"

close_window_expecting_exit_0 "$window"
[[ ! -e output.txt ]] || fail "output.txt was not deleted at exit"
echo "closed with exit code 0, output.txt deleted"
