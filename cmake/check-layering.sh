#!/usr/bin/env bash
# Checks the include lines of every C++ file under ROOT against the house's layering:
#   - a quoted include names its folder from the root ("genetics/voice.h") and that file exists;
#   - a folder's own code (not its tests/, fuzz/ or screenshot/) includes only the folders below
#     it, as the table says;
#   - lockfree/ (the queue every folder may use), genetics/, fm/, sysex/ and breeding/ use nothing
#     but the standard library;
#   - archive/ uses the standard library and SQLite, and only archive/ speaks to SQLite;
#   - Qt only in voice_panel/, app/, population_window/ and mutara/;
#   - RtMidi, JACK and ALSA only in platform/ (mutara-instrument too reaches them through it).
# Tests, test support (testing/) and benchmarks may include any folder. Prints one line for each
# wrong include and fails when there is one.
# Usage: check-layering.sh ROOT
set -uo pipefail
root=${1:?usage: check-layering.sh ROOT}
cd "$root" || exit 2

# Folder -> the folders its own code may include, besides itself.
declare -A below=(
    [lockfree]=""
    [genetics]="lockfree"
    [fm]="lockfree"
    [sysex]="lockfree genetics"
    [breeding]="lockfree genetics fm"
    [archive]="lockfree genetics fm"
    [platform]="lockfree"
    [mtmidi]="lockfree platform"
    [midi]="lockfree genetics sysex platform mtmidi"
    [audio]="lockfree platform"
    [instrument]="lockfree genetics fm sysex platform audio"
    [voice_panel]="lockfree fm"
    [app]="lockfree genetics fm sysex breeding archive platform mtmidi midi audio instrument voice_panel"
    [population_window]="lockfree genetics fm sysex breeding archive platform mtmidi midi audio instrument voice_panel app match"
    [mutara]="lockfree genetics fm sysex breeding archive platform mtmidi midi audio instrument voice_panel app population_window"
    [render]="lockfree genetics fm sysex"
    [breed]="lockfree genetics fm sysex breeding render"
    [match]="lockfree genetics fm sysex breeding render breed"
)
standard_only=" lockfree genetics fm sysex breeding "
qt_folders=" voice_panel app population_window mutara "
midi_system_folders=" platform "
sqlite_folders=" archive "

# The C++ standard library's headers (and the SSE intrinsics, which the compiler provides).
standard_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv
cfloat charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring
ctime cuchar cwchar cwctype deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
vector version emmintrin.h immintrin.h "
standard_headers=$(echo $standard_headers)
standard_headers=" $standard_headers "

faults=0
fault() {
    echo "$1:$2: $3"
    faults=$((faults + 1))
}

while IFS= read -r file; do
    file=${file#./}
    folder=${file%%/*}
    own=1
    case "/$file" in
    */tests/* | */fuzz/* | */screenshot/* | /testing/* | /bench/* | /resources/* | /cmake/*) own=0 ;;
    esac
    [ "$folder" = "$file" ] && own=0  # a file at the root belongs to no folder
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            included=${BASH_REMATCH[1]}
            [[ $included == *.moc ]] && continue
            if [[ $included != */* ]]; then
                fault "$file" "$line" "\"$included\" does not name its folder"
                continue
            fi
            if [ ! -f "$included" ]; then
                fault "$file" "$line" "\"$included\" is no file under the root"
                continue
            fi
            target=${included%%/*}
            if [ $own = 1 ] && [ "$target" != "$folder" ] && [ -n "${below[$folder]+set}" ] &&
                [[ " ${below[$folder]} " != *" $target "* ]]; then
                fault "$file" "$line" "$folder/ may not include $target/ (\"$included\")"
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            [ $own = 1 ] || continue
            included=${BASH_REMATCH[1]}
            if [[ $standard_only == *" $folder "* ]] && [[ $standard_headers != *" $included "* ]]; then
                fault "$file" "$line" "$folder/ uses only the standard library, not <$included>"
            elif [[ $included =~ ^Q || $included =~ ^qt ]] && [[ $qt_folders != *" $folder "* ]]; then
                fault "$file" "$line" "Qt (<$included>) only in voice_panel/, app/, population_window/ and mutara/"
            elif [[ $included =~ ^(jack/|rtmidi/|RtMidi) ]] && [[ $midi_system_folders != *" $folder "* ]]; then
                fault "$file" "$line" "<$included>: only platform/ speaks to RtMidi or JACK"
            elif [[ $included =~ ^sqlite ]] && [[ $sqlite_folders != *" $folder "* ]]; then
                fault "$file" "$line" "<$included>: only archive/ speaks to SQLite"
            elif [ "$folder" = archive ] && [[ $standard_headers != *" $included "* ]] &&
                [[ ! $included =~ ^sqlite3\.h$ ]]; then
                fault "$file" "$line" "archive/ uses only the standard library and SQLite, not <$included>"
            elif [[ $included =~ ^alsa/ ]] && [ "$folder" != platform ]; then
                fault "$file" "$line" "<$included>: only platform/ speaks to ALSA"
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find . \( -name build -o -name '.git' -o -name 'build-*' \) -prune -o -type f \
             \( -name '*.cpp' -o -name '*.h' \) -print | sort)

if [ $faults -ne 0 ]; then
    echo "check-layering: $faults wrong include(s)" >&2
    exit 1
fi
echo "check-layering: every include is where it may be"
