#!/usr/bin/env bash
# Packages the Windows build it is called from as its ZIP (cpack -G ZIP,
# output in a directory of its own) and checks it: one folder named after
# the ZIP holding kcfg.exe, README.txt and kcfg.txt and nothing else; the
# exe a console program for the build's machine (PE32+ x86-64, PE32 i386)
# that imports only DLLs of Windows itself and holds the long-path-aware
# manifest; the texts plain, with CR LF line
# ends: README.txt is docs/README-windows.txt, kcfg.txt the rendered manual
# page with each of its sections; and the kcfg.exe in it runs under wine.
#
# Usage: zip_test.sh SOURCE_DIR VERSION BUILD_DIR PROCESSOR
# PROCESSOR is the build's (x86_64, i686). CPACK and OBJDUMP in the
# environment name the calling build's cpack and objdump, WINE_RUN its
# tools/wine-run (ctest sets them); the exe runs in the wine prefix that
# the build's tests run in (KCFG_WINE_PREFIX in its cache: the build's own,
# or the one the test command shares between both Windows builds, so that
# this test makes no prefix of 1.3 GB beside it).
set -euo pipefail

src=${1:?source directory}
version=${2:?package version}
build=${3:?build directory}
processor=${4:?processor}
cpack=${CPACK:-cpack}
objdump=${OBJDUMP:?the build\'s objdump}
wine_run=${WINE_RUN:?tools/wine-run}

work=$(mktemp -d "${TMPDIR:-/tmp}/kcfg-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

source "$(dirname "$0")/checks.sh"

# What the PE headers say of each machine: objdump's file format, and the
# optional header's magic.
case $processor in
  x86_64) format=pei-x86-64 magic=020b kind=PE32+ ;;
  i686) format=pei-i386 magic=010b kind=PE32 ;;
  *)
    fail "no Windows processor: $processor"
    exit 1
    ;;
esac
# The DLLs that every Windows has: its kernel, C runtime and the Win32 API.
# A DLL of the compiler's (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll) or of any other package is none of them.
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll user32.dll shell32.dll ntdll.dll "

name=kcfg-$version-windows-$processor
if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G ZIP"
  exit 1
fi
zip=$work/package/$name.zip
check "cpack made $name.zip" test -f "$zip"
[ -f "$zip" ] || finish zip_test

listing=$(cmake -E tar tvf "$zip")
echo "$listing"
entries=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
want="$name/README.txt $name/kcfg.exe $name/kcfg.txt "
check "holds $want(got '$entries')" test "$entries" = "$want"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
exe=$work/unpacked/$name/kcfg.exe

headers=$("$objdump" -p "$exe" 2>&1 || true)
check "kcfg.exe is $format" grep -q "file format $format\$" <<<"$headers"
check "kcfg.exe is $kind (magic $magic)" grep -Eq "^Magic[[:space:]]+$magic[[:space:]]" <<<"$headers"
check "kcfg.exe is a console program" grep -q "^Subsystem.*(Windows CUI)" <<<"$headers"
dlls=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | tr '\n' ' ')
check "kcfg.exe imports DLLs (got '$dlls')" test -n "$dlls"
for dll in $dlls; do
  check "$dll is a DLL of Windows itself" grep -qiF " $dll " <<<"$system_dlls"
done

# The manifest that windres embedded: paths past MAX_PATH without "\\?\" too.
check "kcfg.exe declares itself aware of long paths" \
  grep -aqF '<ws2:longPathAware>true</ws2:longPathAware>' "$exe"

# Every line ends with CR LF, the last one too, and no CR stands elsewhere.
crlf_only() {
  local file=$1 lines
  lines=$(tr -cd '\n' <"$file" | wc -c)
  [ "$lines" -gt 0 ] && [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$lines" ] &&
    [ "$(grep -c $'\r$' "$file")" -eq "$lines" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ]
}
# Printable ASCII and line ends only: no overstriking, no escape sequence.
plain_text() { ! LC_ALL=C grep -q $'[^\r -~]' "$1"; }

readme=$work/unpacked/$name/README.txt
manual=$work/unpacked/$name/kcfg.txt
for text in "$readme" "$manual"; do
  check "$(basename "$text") has CR LF line ends only" crlf_only "$text"
  check "$(basename "$text") is plain ASCII" plain_text "$text"
done
sed "s/@PROJECT_VERSION@/$version/g; s/\$/\r/" "$src/docs/README-windows.txt" >"$work/README.want"
check "README.txt is docs/README-windows.txt for $version" cmp -s "$readme" "$work/README.want"
check "README.txt names this package" grep -qF "$name.zip" "$readme"
check "kcfg.txt begins with the page's title" grep -q '^KCFG(1) ' "$manual"
while read -r section; do
  check "kcfg.txt has the section $section" grep -qx "$section"$'\r' "$manual"
done < <(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$src/docs/kcfg.1")
prefix=$(sed -n 's/^KCFG_WINE_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
check "the build's cache names its wine prefix" test -n "$prefix"
[ -z "$prefix" ] || check_runs "$exe" "$wine_run" "$prefix"

finish zip_test
