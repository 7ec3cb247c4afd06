#!/usr/bin/env bash
# The real window on a virtual X display, driven by the keyboard alone (mnemonics, shortcuts,
# Enter on a focused button), through what must never destroy a file:
#  1. a picture named output.png, opened from the command line: Convert! into PNG is refused
#     with a message box and the picture keeps its bytes;
#  2. File > Save Ascii as an Image onto the loaded picture: the requester's replace question
#     answered yes, then the refusal, and the picture keeps its bytes;
#  3. Save Ascii as a Text onto an existing notes file: the question answered no keeps it,
#     answered yes replaces it with the converter's text;
#  4. "->" pressed with Enter, then Convert!: the text is the converter's for a copy turned by
#     ImageMagick;
#  5. Escape during a long conversion: the earlier output stays and no partial file is left.
# Exit code 77 means skipped.
#   window_safety.sh PROGRAM CONVERTER
set -euo pipefail

program=$1
converter=$2
source "$(dirname "$0")/xvfb_session.sh"
xvfb_session_begin "xdotool python3 convert" "$@"
xvfb_enter_work_folder
unset QT_QPA_PLATFORM
export GLYPHCAST_NO_SHELL_OPEN=1
write_gradient_bitmap picture.bmp
convert picture.bmp PNG24:output.png
cp output.png original.png

main_title='^Glyphcast v1\.07 - output\.png  [|]  '

# Without a window manager a window becomes Qt's active window (which its shortcuts need)
# only when it is given the input focus.
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    sleep 0.3
}

step() {
    xdotool key --delay 60 "$@"
    sleep 0.4
}

# Waits for a window titled exactly "Glyphcast v1.07  |  SUFFIX" other than the excluded one,
# activates it and prints its id.
box_titled() {
    local id
    id=$(wait_for_window "^Glyphcast v1\.07  [|]  $1\$" "${2:-}")
    focus "$id"
    echo "$id"
}

# Waits until no window is titled "Glyphcast v1.07  |  SUFFIX".
gone() {
    for _ in $(seq 1 50); do
        [[ -z $(windows_titled "^Glyphcast v1\.07  [|]  $1\$") ]] && return 0
        sleep 0.1
    done
    fail "the window '$1' stayed open"
}

"$program" output.png &
pid=$!
window=$(wait_for_window "$main_title")
sleep 0.5
focus "$window"

# 1. Tab passes "<-" and "->" to the format list, where End picks PNG; Ctrl+Return converts.
step Tab Tab Tab End
step ctrl+Return
box_titled 'Convert to an Ascii!' >/dev/null
step Return
gone 'Convert to an Ascii!'
cmp -s output.png original.png || fail "Convert! changed the picture named output.png"
echo "1: Convert! into the picture's own name refused, picture unchanged"

# 2. Alt+F opens File, I chooses Save Ascii as an Image; the name typed is the picture's.
focus "$window"
step alt+f i
dialog=$(box_titled 'Save Ascii as an Image')
xdotool type --delay 5 "$work/output.png"
step Return
question=$(box_titled 'Save Ascii as an Image' "$dialog")
step alt+y
refusal=$(box_titled 'Save Ascii as an Image' "$question")
step Return
gone 'Save Ascii as an Image'
cmp -s output.png original.png || fail "Save Ascii as an Image replaced the loaded picture"
echo "2: saving onto the loaded picture refused after the replace question, picture unchanged"

# 3. Ctrl+Shift+S: Save Ascii as a Text onto mynotes (.txt is added), no and then yes.
echo "my own notes" >mynotes.txt
focus "$window"
step ctrl+shift+s
dialog=$(box_titled 'Save Ascii as a Text')
xdotool type --delay 5 "$work/mynotes"
step Return
box_titled 'Save Ascii as a Text' "$dialog" >/dev/null
step alt+n
step Escape
gone 'Save Ascii as a Text'
[[ $(cat mynotes.txt) == "my own notes" ]] || fail "answering no still replaced mynotes.txt"
focus "$window"
step ctrl+shift+s
dialog=$(box_titled 'Save Ascii as a Text')
xdotool type --delay 5 "$work/mynotes"
step Return
box_titled 'Save Ascii as a Text' "$dialog" >/dev/null
step alt+y
gone 'Save Ascii as a Text'
for _ in $(seq 1 50); do
    [[ $(cat mynotes.txt) != "my own notes" ]] && break
    sleep 0.1
done
"$converter" output.png -o expected.txt -f text -s 30 || fail "the converter failed"
cmp -s mynotes.txt expected.txt || fail "mynotes.txt is not the converter's text after yes"
echo "3: the replace question answered no kept mynotes.txt, yes replaced it with the art"

# 4. The focus is back on the format list, where step 1 left it: Shift+Tab reaches "->",
# which Enter presses; Tab comes back to the list, where Home picks Text.
focus "$window"
step shift+Tab Return
step Tab Home
step ctrl+Return
wait_for_output_txt
sleep 0.5
convert output.png -rotate 90 PNG24:turned.png
"$converter" turned.png -o turned.txt -f text -s 30 || fail "the converter failed"
cmp -s output.txt turned.txt || fail "the turned window's text differs from the turned copy's"
echo "4: the turned preview wrote the converter's text of a copy turned by ImageMagick"

# 5. A long conversion stopped with Escape: the earlier output.txt stays as it was.
close_window_expecting_exit_0 "$window"
convert -size 5000x4000 gradient:red-blue BMP3:big.bmp
echo "earlier" >output.txt
"$program" big.bmp &
pid=$!
window=$(wait_for_window '^Glyphcast v1\.07 - big\.bmp  [|]  ')
sleep 0.5
focus "$window"
# Text at 100 %: Tab passes "<-" and "->" to the format list (Home), the quality list to the
# size field.
step Tab Tab Tab Home Tab
step ctrl+a 1 0 0
xdotool key ctrl+Return
sleep 0.3
xdotool key Escape
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended during the conversion"
    ls .output.txt.tmp-* >/dev/null 2>&1 || break
    sleep 0.1
done
sleep 1
[[ $(cat output.txt) == "earlier" ]] || fail "Escape did not keep the earlier output.txt"
ls .output.txt.tmp-* >/dev/null 2>&1 && fail "a partial output was left behind"
echo "5: Escape stopped the conversion; the earlier output.txt stayed"

close_window_expecting_exit_0 "$window"
[[ $(cat output.txt) == "earlier" ]] || fail "the exit step deleted an output.txt it did not write"
echo "closed with exit code 0"
