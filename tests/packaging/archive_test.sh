#!/usr/bin/env bash
# Packages the build it is called from as the archive for any Linux (cpack
# -G TGZ, output in a directory of its own) and checks it: one folder named
# after the archive, holding the static kcfg (mode 755), its manual page and
# the README, and the kcfg in it runs.
#
# Usage: archive_test.sh SOURCE_DIR VERSION BUILD_DIR ARCHITECTURE
# CPACK in the environment names the calling build's cpack (ctest sets it).
set -euo pipefail

src=${1:?source directory}
version=${2:?package version}
build=${3:?build directory}
architecture=${4:?package architecture}
cpack=${CPACK:-cpack}

work=$(mktemp -d "${TMPDIR:-/tmp}/kcfg-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

source "$(dirname "$0")/checks.sh"

name=kcfg-$version-linux-$architecture
if ! "$cpack" -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G TGZ"
  exit 1
fi
archive=$work/package/$name.tar.gz
check "cpack made $name.tar.gz" test -f "$archive"
[ -f "$archive" ] || finish archive_test

listing=$(tar -tvzf "$archive")
echo "$listing"
entries=$(awk '{print $NF}' <<<"$listing" | sort | tr '\n' ' ')
want="$name/README.md $name/kcfg $name/kcfg.1 "
check "holds $want(got '$entries')" test "$entries" = "$want"
check "$name/kcfg has mode 755" grep -Eq "^-rwxr-xr-x .* $name/kcfg\$" <<<"$listing"

tar -xzf "$archive" -C "$work"
check "kcfg.1 is docs/kcfg.1" cmp -s "$work/$name/kcfg.1" "$src/docs/kcfg.1"
check "README.md is the README" cmp -s "$work/$name/README.md" "$src/README.md"
check_static "$work/$name/kcfg"
check_runs "$work/$name/kcfg"

finish archive_test
