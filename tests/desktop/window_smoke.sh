#!/usr/bin/env bash
# Starts the desktop program on a virtual X display, checks its window's title and size,
# takes a screenshot, asks the window to close the way a close box does and expects the
# process to end with exit code 0 after deleting the fixed-name outputs of its working
# directory. Exit code 77 means skipped.
#   window_smoke.sh PROGRAM SCREENSHOT_FILE
set -euo pipefail

program=$1
screenshot=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${GLYPHCAST_SMOKE_INNER:-} != 1 ]]; then
    for tool in xvfb-run xdotool xwininfo xwd python3; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    GLYPHCAST_SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "left by an earlier run" >output.txt

unset QT_QPA_PLATFORM
"$program" &
pid=$!

fail() {
    echo "FAIL: $*"
    kill "$pid" 2>/dev/null || true
    exit 1
}

window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Glyphcast v1\.07' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
done
[[ -n $window ]] || fail "no window titled 'Glyphcast v1.07...' appeared"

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
echo "closed with exit code 0"
