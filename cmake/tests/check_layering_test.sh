#!/usr/bin/env bash
# The layering check on small trees: a tree that keeps the rules passes, and each wrong include
# fails the check with its own message.
# Usage: check_layering_test.sh CHECK_SCRIPT
set -uo pipefail
check=${1:?usage: check_layering_test.sh CHECK_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that keeps every rule, into folder $1.
good_tree() {
    mkdir -p "$1/lockfree" "$1/genetics" "$1/sysex" "$1/platform/os" "$1/platform/jack" "$1/app" \
        "$1/app/tests" "$1/instrument" "$1/archive"
    printf '#include <atomic>\n' >"$1/lockfree/spsc_queue.h"
    printf '#include "lockfree/spsc_queue.h"\n#include <vector>\n' >"$1/genetics/voice.h"
    printf '#include "genetics/voice.h"\n#include <cstdint>\n' >"$1/sysex/syx_file.h"
    printf '#include "platform/os/ticks.h"\n#include "lockfree/spsc_queue.h"\n' \
        >"$1/platform/midi_devices.h"
    printf '#include <thread>\n' >"$1/platform/os/ticks.h"
    printf '#include "platform/midi_devices.h"\n#include <jack/jack.h>\n' \
        >"$1/platform/jack/jack_client.cpp"
    printf '#include "platform/midi_devices.h"\n#include <cstdio>\n' >"$1/instrument/main.cpp"
    printf '#include "sysex/syx_file.h"\n#include <QWidget>\n' >"$1/app/client.h"
    printf '#include "genetics/voice.h"\n#include <sqlite3.h>\n#include <mutex>\n' \
        >"$1/archive/archive.cpp"
    # Tests may include what their folder's own code may not, and their moc file.
    printf '#include "app/client.h"\n#include "instrument/main.cpp"\n#include "x.moc"\n' \
        >"$1/app/tests/client_test.cpp"
}

failures=0
good_tree "$work/good"
if ! out=$("$check" "$work/good" 2>&1); then
    echo "FAIL: a tree that keeps the rules was refused:"
    echo "$out"
    failures=$((failures + 1))
fi

# file | its text | what the check must say
cases=(
    'genetics/chromosome.h|#include "voice.h"|"voice.h" does not name its folder'
    'sysex/packed.cpp|#include "sysex/missing.h"|"sysex/missing.h" is no file under the root'
    'genetics/gene.cpp|#include "sysex/syx_file.h"|genetics/ may not include sysex/'
    'platform/port.cpp|#include "app/client.h"|platform/ may not include app/'
    'genetics/gene.cpp|#include <jack/jack.h>|genetics/ uses only the standard library'
    'lockfree/ring.h|#include "genetics/voice.h"|lockfree/ may not include genetics/'
    'lockfree/ring.h|#include <pthread.h>|lockfree/ uses only the standard library'
    'sysex/syx.cpp|#include <QString>|sysex/ uses only the standard library'
    'platform/watch.cpp|#include <QObject>|Qt (<QObject>) only in voice_panel/, app/'
    'voice_panel/panel.cpp|#include "app/client.h"|voice_panel/ may not include app/'
    'app/midi.cpp|#include <jack/midiport.h>|only platform/ speaks to RtMidi or JACK'
    'app/midi.cpp|#include <rtmidi/RtMidi.h>|only platform/ speaks to RtMidi or JACK'
    'instrument/tool/link.cpp|#include <rtmidi/RtMidi.h>|only platform/ speaks to RtMidi or JACK'
    'instrument/tool/link.cpp|#include <jack/jack.h>|only platform/ speaks to RtMidi or JACK'
    'instrument/seq.cpp|#include <alsa/asoundlib.h>|only platform/ speaks to ALSA'
    'app/history.cpp|#include <sqlite3.h>|only archive/ speaks to SQLite'
    'archive/archive.cpp|#include <zlib.h>|archive/ uses only the standard library and SQLite'
    'archive/archive.cpp|#include "sysex/syx_file.h"|archive/ may not include sysex/'
)
n=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<<"$entry"
    n=$((n + 1))
    tree="$work/case-$n"
    good_tree "$tree"
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$text" >>"$tree/$file"
    if out=$("$check" "$tree" 2>&1); then
        echo "FAIL: $file with '$text' passed the check"
        failures=$((failures + 1))
    elif [[ $out != *"$file:"*"$expected"* ]]; then
        echo "FAIL: $file with '$text' did not say '$expected' at its line:"
        echo "$out"
        failures=$((failures + 1))
    fi
done

[ $failures -eq 0 ] && echo "check-layering: the good tree passed, each of the ${#cases[@]} wrong includes failed"
exit $((failures != 0))
