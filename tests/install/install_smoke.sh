#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs each installed program once: the
# converter on a small picture (its text must equal the built converter's), the window
# started on the offscreen platform and ended again. Checks that the desktop entry names an
# installed program. A missing install rule fails here.
#   install_smoke.sh CMAKE BUILD_DIR PROGRAM...
set -euo pipefail

cmake=$1
build=$2
shift 2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
cd "$scratch"

# A 4 x 2 24-bit bitmap: black, white, grey and red over blue, green, dark and light grey.
write_small_bitmap() {
    local header='\x42\x4d\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
    local info='\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00'
    info+='\x00\x00\x00\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    info+='\x00\x00\x00\x00\x00\x00\x00\x00'
    local bottom='\xff\x00\x00\x00\xff\x00\x40\x40\x40\xc0\xc0\xc0'
    local top='\x00\x00\x00\xff\xff\xff\x80\x80\x80\x00\x00\xff'
    printf "$header$info$bottom$top" >"$1"
}

check_converter() {
    local installed=$prefix/bin/glyphcast-cli
    write_small_bitmap small.bmp
    "$installed" small.bmp -o installed.txt -s 100 || fail "the installed converter failed"
    "$build/cli/glyphcast-cli" small.bmp -o built.txt -s 100 || fail "the built converter failed"
    [[ -s installed.txt ]] || fail "the installed converter wrote nothing"
    cmp -s installed.txt built.txt || fail "the installed converter wrote other bytes"
    echo "glyphcast-cli: converted a 4 x 2 picture to $(wc -c <installed.txt) bytes of text"
}

# The window has no close box on the offscreen platform; it must still be running after a
# while (a missing library or platform plugin ends it at once) and end on SIGTERM.
check_window() {
    local installed=$prefix/bin/glyphcast
    local desktop=$prefix/share/applications/org.glyphcast.Glyphcast.desktop
    [[ -f $desktop ]] || fail "no desktop entry installed"
    [[ -f $prefix/share/metainfo/org.glyphcast.Glyphcast.metainfo.xml ]] ||
        fail "no metainfo installed"
    local exec
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ -x $prefix/bin/$exec ]] || fail "the desktop entry runs '$exec', which is not installed"

    mkdir window && cd window
    QT_QPA_PLATFORM=offscreen GLYPHCAST_NO_SHELL_OPEN=1 XDG_CONFIG_HOME=$PWD/config \
        "$installed" >log 2>&1 &
    local pid=$!
    sleep 2
    if ! kill -0 "$pid" 2>/dev/null; then
        local status=0
        wait "$pid" || status=$?
        cat log >&2
        fail "the installed window ended by itself with status $status"
    fi
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    [[ $status == 143 ]] || fail "the installed window ended with status $status on SIGTERM"
    cd ..
    echo "glyphcast: started on the offscreen platform and ended on SIGTERM"
}

for program in "$@"; do
    [[ -x $prefix/bin/$program ]] || fail "$program is not installed in $prefix/bin"
    case $program in
        glyphcast-cli) check_converter ;;
        glyphcast) check_window ;;
        *) fail "no check for $program" ;;
    esac
done
