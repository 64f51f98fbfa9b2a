#!/usr/bin/env bash
# The voice archive of the real program, killed: starts Xvfb on a free display and mutara there
# with a database file of its own (--archive), breeds a population and walks its cells with Tab
# (xdotool), noting from the command trace when each cell's voice had been sent, then kills the
# program with SIGKILL in the middle of a quick run of the walk. The file must be whole
# (integrity_check) and hold at least every voice heard more than a second before the kill,
# and no more rows than voices heard. Exits 77 (skipped) when Xvfb, xdotool or the sqlite3
# shell is missing or Xvfb cannot start.
#
# Usage: archive_kill_under_x.sh PATH/TO/mutara
set -uo pipefail

mutara=$(realpath "${1:?usage: archive_kill_under_x.sh PATH/TO/mutara}")
Skip=77

skip() {
    echo "SKIPPED: $*"
    exit "$Skip"
}
fail() {
    echo "FAILED: $*"
    echo "--- command trace:"
    cat "$work/trace" 2>/dev/null
    echo "--- mutara's standard error:"
    cat "$work/stderr" 2>/dev/null
    exit 1
}

command -v Xvfb >/dev/null || skip "Xvfb is not installed (script/bootstrap installs xvfb)"
command -v xdotool >/dev/null || skip "xdotool is not installed (script/bootstrap installs it)"
command -v sqlite3 >/dev/null || skip "sqlite3 is not installed (script/bootstrap installs it)"

work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display of its own, not the lowest free one (see keys_under_x.sh).
display=
start_xvfb() {
    local attempt
    for attempt in 1 2 3 4 5; do
        display=$((100 + (RANDOM % 800)))
        Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>"$work/xvfb.log" &
        xvfb=$!
        for _ in $(seq 100); do
            kill -0 "$xvfb" 2>/dev/null || break
            DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
        xvfb=
    done
    return 1
}
start_xvfb || skip "Xvfb could not start"

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export MUTARA_MIDI_API=test
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
printf '[Midi]\nMidiIn=0\nMidiOut=0\n' >"$work/mutara.ini"
database="$work/history.sqlite"

(cd "$work" && exec "$mutara" --settings "$work/mutara.ini" --archive "$database" \
    --trace-commands >"$work/trace" 2>"$work/stderr") &
program=$!

seen=0
expect_line() {
    local line=$1 seconds=${2:-10}
    for _ in $(seq $((seconds * 20))); do
        if tail -n "+$((seen + 1))" "$work/trace" | grep -qxF -- "$line"; then
            seen=$(wc -l <"$work/trace")
            return 0
        fi
        kill -0 "$program" 2>/dev/null || fail "mutara ended while waiting for '$line'"
        sleep 0.05
    done
    fail "no '$line' in the trace"
}

main=
for _ in $(seq 200); do
    main=$(xdotool search --onlyvisible --name '^Mutara$' 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
xdotool windowfocus --sync "$main"
xdotool key ctrl+n
expect_line "command 24331 done: cell 0, dead, generation 0"
xdotool key e
expect_line "command 204 done: cell 0, alive, generation 1" 30
heard="$work/heard"  # a line "SECONDS CELL" for each voice sent, cell 0 first
echo "$(date +%s.%N) 0" >"$heard"

# Cells 1-19 at a walking pace, a pause of two seconds, then cells 20-31 as fast as the keys
# go, and the kill right after the last.
walk() {
    local cell
    for cell in $(seq "$1" "$2"); do
        xdotool key Tab
        expect_line "command 1005 done: cell $cell, alive, generation 1"
        echo "$(date +%s.%N) $cell" >>"$heard"
        sleep "$3"
    done
}
walk 1 19 0.1
sleep 2
walk 20 31 0
killed=$(date +%s.%N)
kill -9 "$program"
wait "$program" 2>/dev/null
program=

before=$(awk -v killed="$killed" '$1 < killed - 1.0 { n++ } END { print n + 0 }' "$heard")
all=$(wc -l <"$heard")
check=$(sqlite3 "$database" 'PRAGMA integrity_check;') || fail "sqlite3 cannot read the archive"
rows=$(sqlite3 "$database" 'SELECT COUNT(*) FROM voices;')
echo "heard $all voices, $before more than 1 s before the kill; the archive holds $rows;" \
     "integrity $check"
[ "$check" = ok ] || fail "the archive is damaged"
[ "$before" -ge 20 ] || fail "the walk was too slow to test anything"
[ "$rows" -ge "$before" ] || fail "voices heard more than a second before the kill were lost"
[ "$rows" -le "$all" ] || fail "the archive holds voices that were never heard"
echo "the killed program's archive holds every voice heard up to a second before the kill"
