# Shared by the scripts that drive the real window on a virtual X display. Sourced, not run.
# The sourcing script sets `program` (and `pid` once it has started it) before calling the
# functions that need them.

# xvfb_session_begin "TOOL ..." ARGS...: exits with 77 (skipped) when xvfb-run or one of the
# tools is missing; otherwise runs the calling script again, once, under xvfb-run with ARGS,
# and returns only in that inner run.
xvfb_session_begin() {
    local tools=$1 tool
    shift
    [[ ${GLYPHCAST_XVFB_INNER:-} == 1 ]] && return 0
    for tool in xvfb-run $tools; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    GLYPHCAST_XVFB_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
}

# Makes a scratch folder, removed at exit, and works in it; the program keeps its
# configuration in a folder inside it, never in the user's.
xvfb_enter_work_folder() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    export XDG_CONFIG_HOME=$work/config
}

# A 240 x 150 24-bit bitmap with a diagonal gradient, written byte by byte.
write_gradient_bitmap() {
    python3 - "$1" <<'PY'
import struct, sys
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
open(sys.argv[1], "wb").write(header + info + rows)
PY
}

fail() {
    echo "FAIL: $*" >&2
    kill "${pid:-}" 2>/dev/null || true
    exit 1
}

# The ids of the visible windows whose title matches the pattern.
windows_titled() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

# Waits until a visible window whose title matches the pattern, and whose id is not the
# excluded one, appears; prints its id.
wait_for_window() {
    local pattern=$1 excluded=${2:-} found="" id
    for _ in $(seq 1 100); do
        for id in $(windows_titled "$pattern"); do
            if [[ $id != "$excluded" ]]; then
                found=$id
                break
            fi
        done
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

# Waits until output.txt appears in the working folder with some content.
wait_for_output_txt() {
    for _ in $(seq 1 100); do
        [[ -s output.txt ]] && break
        sleep 0.1
    done
    [[ -s output.txt ]] || fail "no output.txt appeared"
}

# Asks the window to close the way its close box does and expects the program to end with
# exit code 0.
close_window_expecting_exit_0() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/send_close_request.py" "$1" ||
        fail "could not send the close request"
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program is still running after the close request"
    local status=0
    wait "$pid" || status=$?
    [[ $status == 0 ]] || fail "exit code $status"
}
