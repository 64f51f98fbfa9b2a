#!/usr/bin/env bash
# The accelerator keys as a real X server delivers them: starts Xvfb on a free display, starts
# mutara there with a settings file of its own and the in-process test MIDI device, types every
# key of the accelerator table with xdotool and checks what each did, through the program's
# command trace (--trace-commands: the current cell, whether it lives, the generation) and the
# windows that open. With --window-manager, a simple window manager (openbox) runs on the display
# first, placing the windows and giving the focus as it does. Exits 77 (skipped) when Xvfb,
# xdotool or the window manager is missing or Xvfb cannot start.
#
# Usage: keys_under_x.sh PATH/TO/mutara [--window-manager]
set -uo pipefail

mutara=$(realpath "${1:?usage: keys_under_x.sh PATH/TO/mutara [--window-manager]}")
window_manager=
[ "${2:-}" = --window-manager ] && window_manager=openbox
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"

# New voices must sound (the default): E returns at once, and the trace's line of it comes once
# the new voices are heard and in their places.
printf '[Midi]\nMidiIn=0\nMidiOut=0\n' >"$work/mutara.ini"
start_mutara

# With no window manager the focus goes where xdotool puts it; with one, it agrees.
main=$(find_window '^Mutara$' 20) || fail "the main window did not appear"
focus_main() { xdotool windowfocus --sync "$main"; }
focus_main

# A key whose command changes the population window: $1 the key as xdotool names it, $2 the
# command id, $3 the state expected after it.
key() {
    xdotool key "$1"
    expect_line "command $2 done: $3"
    echo "ok: $1 -> $2 ($3)"
}

# A key whose command opens a modal window: $1 the key, $2 the command id, $3 a pattern for the
# window's name, $4 the key that closes it, $5 the state expected afterwards.
dialog_key() {
    local window
    xdotool key "$1"
    expect_line "command $2"
    window=$(find_window "$3" 20) || fail "$1: no window '$3'"
    xdotool windowfocus --sync "$window"
    xdotool key "$4"
    expect_line "command $2 done: $5" 20
    echo "ok: $1 -> $2 (window '$3' opened)"
}

# File -> New from the menu, by its keys; the state in the trace shows the new window.
xdotool key alt+f
sleep 0.3
xdotool key n
expect_line "command 24331 done: cell 0, dead, generation 0"
focus_main

# A new population has no voices yet: the first evolution gives every cell a random one.
key e 204 "cell 0, alive, generation 1"
key Right 1004 "cell 1, alive, generation 1"
key Down 1002 "cell 5, alive, generation 1"
key Left 1003 "cell 4, alive, generation 1"
key Up 1001 "cell 0, alive, generation 1"
key Tab 1005 "cell 1, alive, generation 1"
key shift+Tab 1006 "cell 0, alive, generation 1"
key shift+Tab 1006 "cell 31, alive, generation 1"
key Home 1000 "cell 0, alive, generation 1"
key Delete 202 "cell 0, dead, generation 1"
key shift+e 204 "cell 0, alive, generation 2"
key space 205 "cell 0, alive, generation 2"
key h 207 "cell 0, alive, generation 2"
key shift+h 207 "cell 0, alive, generation 2"
key f 208 "cell 0, alive, generation 2"
key shift+f 208 "cell 0, alive, generation 2"
# The zoom: + needs Shift on this layout, which xdotool presses for it. Zoom out and Actual size
# do something, and so trace, only once the zoom has grown; Actual size last, so that the
# windows are back at 100 %.
key ctrl+plus 24363 "cell 0, alive, generation 2"
key ctrl+equal 24363 "cell 0, alive, generation 2"
key ctrl+minus 24364 "cell 0, alive, generation 2"
key ctrl+0 24365 "cell 0, alive, generation 2"
grep -qx 'Zoom=100' "$work/mutara.ini" || fail "ctrl+0: the zoom stored is not 100"
# Undo and redo of a kill, by each of their keys.
key Delete 202 "cell 0, dead, generation 2"
key ctrl+z 24321 "cell 0, alive, generation 2"
key ctrl+shift+z 24320 "cell 0, dead, generation 2"
key ctrl+z 24321 "cell 0, alive, generation 2"
key ctrl+y 24320 "cell 0, dead, generation 2"
key ctrl+z 24321 "cell 0, alive, generation 2"

# After each dialog the grid has the keyboard again by itself: no focus is given back here
# (with no window manager, X would leave it on the root window).
dialog_key n 203 '^Rename$' Escape "cell 0, alive, generation 2"
dialog_key shift+n 203 '^Rename$' Escape "cell 0, alive, generation 2"
dialog_key g 302 '^Genetics Setup$' Escape "cell 0, alive, generation 2"
dialog_key shift+g 302 '^Genetics Setup$' Escape "cell 0, alive, generation 2"
dialog_key l 206 '^Locks$' Escape "cell 0, alive, generation 2"
dialog_key shift+l 206 '^Locks$' Escape "cell 0, alive, generation 2"
# Receive returns at once and runs on while the window answers keys; Escape cancels it, and
# no error box comes.
key Insert 201 "cell 0, alive, generation 2"
xdotool key Escape
sleep $((11 / clock_speed + 1))  # past the receive's time-out on the program's clock
find_window '^Error$' 1 >/dev/null && fail "Insert, Escape: the cancelled receive reported an error"
echo "ok: Insert, Escape -> 201 cancelled"
focus_main
# Nothing answers the dump request: after the byte time-out the error box says so.
key Insert 201 "cell 0, alive, generation 2"
window=$(find_window '^Error$' 20) || fail "Insert: no window 'Error'"
xdotool windowfocus --sync "$window"
xdotool key Return
sleep 0.5
find_window '^Error$' 1 >/dev/null && fail "Insert: the error box did not close"
echo "ok: Insert -> 201 (window 'Error' opened after the time-out)"
key Right 1004 "cell 1, alive, generation 2"  # the box gone, the grid has the keyboard
key Left 1003 "cell 0, alive, generation 2"

# The keys of every desktop program. Save (the population has no file yet), Save as and Open
# ask for a file name; Escape gives each up.
dialog_key ctrl+s 24333 '^Save As$' Escape "cell 0, alive, generation 2"
focus_main
dialog_key ctrl+shift+s 24334 '^Save As$' Escape "cell 0, alive, generation 2"
focus_main
key ctrl+n 24331 "cell 0, dead, generation 0"
dialog_key ctrl+o 24332 '^Open$' Escape "cell 0, dead, generation 0"
focus_main
# Ctrl+W closes the new, unchanged window without a question: the bred one is active again.
xdotool key ctrl+w
expect_line "command 24335"
key Home 1000 "cell 0, alive, generation 2"
echo "ok: ctrl+w -> 24335 (the new window closed)"

xdotool key F1
expect_line "command 24341 done: cell 0, alive, generation 2"
find_window '^Mutara Help' >/dev/null || fail "F1: no help window"
echo "ok: F1 -> 24341 (help window opened)"
focus_main
xdotool key ctrl+h
expect_line "command 24367 done: cell 0, alive, generation 2"
find_window '^History$' >/dev/null || fail "ctrl+h: no History window"
echo "ok: ctrl+h -> 24367 (History window opened)"

# Last, Ctrl+Q: the changed population asks to be saved first. Escape (Cancel) keeps the program
# running; No lets it end.
focus_main
dialog_key ctrl+q 24310 '^Population has changed' Escape "cell 0, alive, generation 2"
focus_main
xdotool key ctrl+q
expect_line "command 24310"
window=$(find_window '^Population has changed' 20) || fail "ctrl+q: no question"
xdotool windowfocus --sync "$window"
xdotool key n
for _ in $(seq 100); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "ctrl+q, No: mutara did not end"
wait "$program"
status=$?
program=
[ "$status" -eq 0 ] || fail "ctrl+q, No: mutara ended with status $status"
echo "ok: ctrl+q -> 24310 (asked, then ended)"

echo "every key of the accelerator table did its command"
