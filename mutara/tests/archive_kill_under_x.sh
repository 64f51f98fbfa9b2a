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
window_manager=
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
command -v sqlite3 >/dev/null || skip "sqlite3 is not installed (script/bootstrap installs it)"

printf '[Midi]\nMidiIn=0\nMidiOut=0\n' >"$work/mutara.ini"
database="$work/history.sqlite"
start_mutara --archive "$database"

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
