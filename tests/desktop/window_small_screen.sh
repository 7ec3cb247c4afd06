#!/usr/bin/env bash
# The window at twice the scale on a 1280 x 800 screen (640 x 400 logical pixels, smaller than
# its fixed layout): it must fit the screen, title bar and all, instead of reaching past its
# bottom edge. Exit code 77 means skipped.
#   window_small_screen.sh PROGRAM SCREENSHOT_FILE
set -euo pipefail

program=$1
screenshot=$2
source "$(dirname "$0")/xvfb_session.sh"
if [[ ${GLYPHCAST_XVFB_INNER:-} != 1 ]]; then
    for tool in xvfb-run xdotool xwininfo xwd python3; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
    GLYPHCAST_XVFB_INNER=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
xvfb_enter_work_folder
unset QT_QPA_PLATFORM
QT_SCALE_FACTOR=2 GLYPHCAST_NO_SHELL_OPEN=1 "$program" &
pid=$!
window=$(wait_for_window '^Glyphcast v1\.07')
sleep 0.5
info=$(xwininfo -id "$window")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
echo "window: ${width}x${height} at y $top on 1280x800"
((width <= 1280)) || fail "the window is $width pixels wide"
((top + height <= 800)) || fail "the window reaches to y $((top + height)), past the screen"
xwd -silent -id "$window" -out "$screenshot" || fail "no screenshot"
close_window_expecting_exit_0 "$window"
