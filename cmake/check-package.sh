#!/usr/bin/env bash
# Packs the build with script/package, unpacks the .deb with dpkg-deb -x and checks its file
# list, its dependencies (found by dpkg-shlibdeps) and that the unpacked programs start.
#
#   check-package.sh SOURCE_DIR BUILD_DIR VERSION "PROGRAM..."
set -euo pipefail
source=$1 build=$2 version=$3 programs=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$source/script/package" --from "$build" --output "$work/out" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; echo "FAIL: script/package"; exit 1; }
deb=$work/out/mutara_${version}_amd64.deb
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sed 's|^\./|/|' | sort)
expected=(
    /usr/share/applications/mutara.desktop
    /usr/share/mime/packages/mutara.xml
    /usr/share/metainfo/io.github.mutara.mutara.metainfo.xml
    /usr/share/doc/mutara/copyright
)
for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/mutara.png")
done
for program in $programs; do
    expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
done
for path in "${expected[@]}"; do
    grep -qx "$path" <<<"$files" || fail "the package lacks $path"
done
grep -qE '^/usr/lib/(.*/)?mutara/libmtmidi\.so$' <<<"$files" || fail "the package lacks libmtmidi.so"
# Nothing that the system's triggers make (MIME and desktop caches) and nothing outside /usr.
if grep -vE '^/usr/' <<<"$files"; then fail "files outside /usr"; fi
if grep -E '/mime/mime\.cache|/mimeinfo\.cache|icon-theme\.cache' <<<"$files"; then
    fail "caches in the package"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libc6 librtmidi6; do
    grep -q "$library" <<<"$depends" || fail "Depends has no $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = mutara ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"

out=$(env -i HOME="$work" PATH=/usr/bin:/bin "$work/root/usr/bin/mutara" --version 2>&1) ||
    fail "unpacked mutara --version: $out"
[ "$out" = "Mutara $version" ] || fail "unpacked mutara --version says '$out'"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) of the package failed"
    exit 1
fi
echo "$(basename "$deb"): all checks passed"
