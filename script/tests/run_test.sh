#!/usr/bin/env bash
# script/run started from another folder: it builds every program of its own checkout and runs
# mutara in the caller's folder (so that relative file names and "the current folder" are the
# caller's), with the caller's arguments.
#
# Usage: run_test.sh CHECKOUT
set -uo pipefail

checkout=$(realpath "${1:?usage: run_test.sh CHECKOUT}")
work=$(mktemp -d)
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    echo "--- script/run's output:"
    cat "$work/output"
    exit 1
}

mkdir "$work/caller"
cd "$work/caller"
printf '[Midi]\nMidiIn=0\nMidiOut=0\n' >here.ini
QT_QPA_PLATFORM=offscreen MUTARA_MIDI_API=test \
    "$checkout/script/run" --settings here.ini >"$work/output" 2>&1 &
program=$!

# script/run ends by replacing itself with mutara: wait for that, then look at where it runs.
exe=
for _ in $(seq 1200); do
    exe=$(readlink "/proc/$program/exe" 2>/dev/null) || fail "script/run ended"
    [ "$exe" = "$checkout/build/mutara/mutara" ] && break
    sleep 0.1
done
[ "$exe" = "$checkout/build/mutara/mutara" ] || fail "mutara did not start (running: $exe)"
cwd=$(readlink "/proc/$program/cwd")
[ "$cwd" = "$(pwd -P)" ] || fail "mutara runs in $cwd, not in the caller's folder $(pwd -P)"
tr '\0' ' ' <"/proc/$program/cmdline" | grep -qF -- "--settings here.ini" ||
    fail "mutara did not get the caller's arguments"
[ -x "$checkout/build/instrument/mutara-instrument" ] || fail "mutara-instrument was not built"
echo "ok: mutara runs in the caller's folder with the caller's arguments; every program is built"
