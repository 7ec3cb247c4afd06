#!/usr/bin/env bash
# Drives the real window on a virtual X display through the Fixed Character field's trouble
# spot: mode 3 is chosen, then the Text format, which must disable the field; Tab then
# passes the field by, so the character typed next lands elsewhere. Back in HTML, where
# mode 3 enables the field again, Convert must write the page with the field's own "W",
# exactly as glyphcast-cli writes it. Only the keyboard is used, so no click depends on font
# metrics. Exit code 77 means skipped.
#   window_fixed_char.sh PROGRAM CONVERTER
#
# GLYPHCAST_NO_SHELL_OPEN=1 keeps the program from handing output.html to a browser.
set -euo pipefail

program=$1
converter=$2
source "$(dirname "$0")/xvfb_session.sh"
xvfb_session_begin "xdotool python3" "$@"
xvfb_enter_work_folder
write_gradient_bitmap picture.bmp
picture=$work/picture.bmp

unset QT_QPA_PLATFORM
GLYPHCAST_NO_SHELL_OPEN=1 "$program" &
pid=$!

window=$(wait_for_window '^Glyphcast v1\.07  |  ')
sleep 0.5
click 15 10 # "File"
click 60 30 # "Load Image", its first item
dialog=$(wait_for_window '^Glyphcast v1\.07  |  Load Image$')
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 0.3
xdotool type --delay 5 "$picture"
xdotool key Return
wait_for_window '^Glyphcast v1\.07 - picture\.bmp' >/dev/null
sleep 0.3

step() {
    xdotool key "$@"
    sleep 0.3
}

# Tab order from the start: "<-", "->", the format list, the quality list, the size field,
# the mode list, where End picks mode 3.
step Tab Tab Tab Tab Tab Tab End
# Back to the format list; Home picks Text, which disables everything but the size field.
step shift+Tab shift+Tab shift+Tab Home
# Two Tabs: the size field, then the first control still enabled after it. A disabled
# Fixed Character field is passed by, and the check box there takes no letters.
step Tab Tab BackSpace Q
# Back to the format list; Down picks HTML, where mode 3 enables the field again.
step shift+Tab shift+Tab Down
# Size, mode, font size, fixed character, two check boxes, then "Convert!".
step Tab Tab Tab Tab Tab Tab Tab space

for _ in $(seq 1 100); do
    [[ -s output.html ]] && break
    sleep 0.1
done
[[ -s output.html ]] || fail "no output.html appeared"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the program ended during the conversion"

"$converter" "$picture" -o expected.html -f html -s 30 -m 3 -c W ||
    fail "the converter failed"
cmp -s output.html expected.html ||
    fail "output.html differs from the converter's page with the character W"
echo "output.html: $(wc -c <output.html) bytes, drawn with W as the converter draws it"

close_window_expecting_exit_0 "$window"
echo "closed with exit code 0"
