#!/usr/bin/env bash
# The voice panel as a real X server shows it: starts Xvfb on a free display and mutara there
# with the panel shown by its setting ([Window] VoicePanel=1) and a population whose voices'
# names mutara-breed reports. Tab pressed again and again walks the grid, and after each step
# the panel must show the voice of the cell the window moved to (the command trace's
# "voice panel: NAME" after the step's line), not take the key itself; Shift+Tab walks back.
# F9 hides the panel (no more lines of it) and shows it again. With --window-manager, openbox
# runs on the display first. Exits 77 (skipped) when Xvfb, xdotool or the window manager is
# missing or Xvfb cannot start.
#
# Usage: voice_panel_under_x.sh PATH/TO/mutara PATH/TO/mutara-breed [--window-manager]
set -uo pipefail

usage="usage: voice_panel_under_x.sh PATH/TO/mutara PATH/TO/mutara-breed [--window-manager]"
mutara=$(realpath "${1:?$usage}")
breed=$(realpath "${2:?$usage}")
window_manager=
[ "${3:-}" = --window-manager ] && window_manager=openbox
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"

# 32 voices, and the name of each by its place.
"$breed" random "$work/voices.mtr" --seed 7 --no-audible --report >"$work/report" ||
    fail "mutara-breed could not make the population"
declare -a names
while IFS=$'\t' read -r place name _; do
    [ "$place" = place ] || names[place]=$name
done <"$work/report"
[ "${#names[@]}" -eq 32 ] || fail "mutara-breed reported ${#names[@]} voices, not 32"

printf '[Midi]\nMidiIn=0\nMidiOut=0\n[Window]\nVoicePanel=1\n' >"$work/mutara.ini"
start_mutara "$work/voices.mtr"
main=$(find_window '^Mutara$' 20) || fail "the main window did not appear"
xdotool windowfocus --sync "$main"

# Waits for the trace line $1 from line $seen on; sets `next` to the line after it (empty when
# there is none), which the same write put there.
next=
line_after() {
    local line=$1 found
    for _ in $(seq 100); do
        found=$(tail -n "+$((seen + 1))" "$work/trace" | grep -nxF -m 1 -- "$line" | cut -d: -f1)
        if [ -n "$found" ]; then
            seen=$((seen + found))
            next=$(sed -n "$((seen + 1))p" "$work/trace")
            [ -n "$next" ] && [ "${next#voice panel: }" != "$next" ] && seen=$((seen + 1))
            return 0
        fi
        kill -0 "$program" 2>/dev/null || fail "mutara ended while waiting for '$line'"
        sleep 0.1
    done
    fail "no '$line' in the trace"
}

# $1 the key, $2 its command, $3 the cell expected after it: the panel shows that cell's voice.
step() {
    xdotool key "$1"
    line_after "command $2 done: cell $3, alive, generation 1"
    [ "$next" = "voice panel: ${names[$3]}" ] ||
        fail "$1 to cell $3: the panel shows '${next#voice panel: }', not '${names[$3]}'"
    echo "ok: $1 -> cell $3, the panel shows '${names[$3]}'"
}

for cell in $(seq 1 12); do
    step Tab 1005 "$cell"
done
step shift+Tab 1006 11
step shift+Tab 1006 10

# F9 hides the panel: the steps say nothing of it; F9 again, and it shows the current voice.
xdotool key F9
line_after "command 24366 done: cell 10, alive, generation 1"
[ -z "$next" ] || fail "F9: the panel is still shown ('$next')"
xdotool key Tab
line_after "command 1005 done: cell 11, alive, generation 1"
[ -z "$next" ] || fail "Tab with the panel hidden: '$next'"
echo "ok: F9 hides the panel"
step F9 24366 11
step Tab 1005 12

echo "the voice panel followed every step"
