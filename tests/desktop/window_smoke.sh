#!/usr/bin/env bash
# Starts the desktop program on a virtual X display, checks its window's title and size,
# takes a screenshot, asks the window to close the way a close box does and expects the
# process to end with exit code 0, leaving alone a fixed-name output in its working folder
# that it did not write itself. Exit code 77 means skipped.
#   window_smoke.sh PROGRAM SCREENSHOT_FILE
set -euo pipefail

program=$1
screenshot=$2
source "$(dirname "$0")/xvfb_session.sh"
xvfb_session_begin "xdotool xwininfo xwd python3" "$@"
xvfb_enter_work_folder
echo "left by an earlier run" >output.txt

unset QT_QPA_PLATFORM
"$program" &
pid=$!

window=$(wait_for_window '^Glyphcast v1\.07')

title=$(xdotool getwindowname "$window")
[[ $title == "Glyphcast v1.07  |  "?* ]] || fail "unexpected title '$title'"
echo "title: $title"

info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[[ $width == 500 && $height == 600 ]] || fail "window is ${width}x${height}, not 500x600"
echo "size: ${width}x${height}"

sleep 0.5  # let the first paint reach the screen
xwd -silent -id "$window" -out "$screenshot" || fail "no screenshot"
[[ -s $screenshot ]] || fail "empty screenshot"
echo "screenshot: $screenshot"

close_window_expecting_exit_0 "$window"
[[ $(cat output.txt) == "left by an earlier run" ]] ||
    fail "output.txt, which this run never wrote, was deleted or changed at exit"
echo "closed with exit code 0"
