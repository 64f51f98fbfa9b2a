#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop sees there: the
# programs start from the prefix alone, the desktop entry and the AppStream file validate, the
# MIME database knows .mtr (by name and by its magic bytes) and .syx and gives both to Mutara,
# the icons have their sizes, every program has its man page.
#
#   check-install.sh BUILD_DIR VERSION "PROGRAM..." PRIVATE_LIBDIR
set -euo pipefail
build=$1 version=$2 programs=$3 libdir=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# Nothing of the build tree on any path: a clean environment, the system's PATH.
clean=(env -i HOME="$work" PATH=/usr/bin:/bin)
for program in $programs; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
    if readelf -d "$prefix/bin/$program" | grep -q "$build"; then
        fail "$program still refers to the build tree"
    fi
done
[ -f "$prefix/$libdir/libmtmidi.so" ] || fail "$libdir/libmtmidi.so missing"
found=$(realpath -m "$("${clean[@]}" ldd "$prefix/bin/mutara" | awk '/libmtmidi/ {print $3}')")
[ "$found" = "$prefix/$libdir/libmtmidi.so" ] || fail "mutara loads libmtmidi.so from '$found'"
out=$("${clean[@]}" "$prefix/bin/mutara" --version 2>&1) || fail "mutara --version: $out"
[ "$out" = "Mutara $version" ] || fail "mutara --version says '$out'"
out=$("${clean[@]}" "$prefix/bin/mutara-instrument" --help 2>&1) ||
    fail "mutara-instrument --help failed: $out"
grep -q '^Usage: mutara-instrument' <<<"$out" || fail "mutara-instrument --help says '$out'"

share=$prefix/share
desktop-file-validate "$share/applications/mutara.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=mutara %F' "$share/applications/mutara.desktop" || fail "Exec is not 'mutara %F'"
appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml || fail "appstreamcli validate"

for size in 16 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/mutara.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$icon")"
done
for program in $programs; do
    page=$share/man/man1/$program.1.gz
    zcat "$page" 2>/dev/null | grep -q "^\.SH NAME" || fail "man page of $program"
done

# The file types, through the database in the prefix only (a desktop without its own tools,
# so xdg-mime asks the shared MIME database).
mkdir -p "$work/files"
printf 'MTRA\0\3\320\0' >"$work/files/voices.mtr"
printf 'MTRA\0\3\320\0' >"$work/files/no-extension"
printf '\360\103\0\0\1\33\367' >"$work/files/voice.syx"
mime=(env -i HOME="$work" PATH=/usr/bin:/bin XDG_DATA_HOME="$share" XDG_DATA_DIRS=/nonexistent)
check_type() {
    local got
    got=$("${mime[@]}" xdg-mime query filetype "$1" 2>&1)
    [ "$got" = "$2" ] || fail "xdg-mime query filetype $(basename "$1") gives '$got', not $2"
}
check_type "$work/files/voices.mtr" application/x-mutara-population
check_type "$work/files/no-extension" application/x-mutara-population
check_type "$work/files/voice.syx" application/x-sysex
got=$("${mime[@]}" xdg-mime query default application/x-mutara-population 2>&1)
[ "$got" = mutara.desktop ] || fail "a double-click on .mtr starts '$got', not mutara.desktop"
got=$("${mime[@]}" xdg-mime query default application/x-sysex 2>&1)
[ "$got" = mutara.desktop ] || fail "a double-click on .syx starts '$got', not mutara.desktop"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) of the installed tree failed"
    exit 1
fi
echo "installed tree under a temporary prefix: all checks passed"
