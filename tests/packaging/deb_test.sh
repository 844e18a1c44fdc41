#!/usr/bin/env bash
# Packages the build it is called from as a Debian package (cpack, output in
# a directory of its own), checks its control fields and contents, then, as
# root, installs it with dpkg -i, runs the installed kcfg, and removes it
# again with dpkg -r.
#
# Usage: deb_test.sh SOURCE_DIR VERSION BUILD_DIR ARCHITECTURE
# ARCHITECTURE is the package's, in Debian's names (amd64, i386, arm64,
# armhf). CPACK in the environment names the calling build's cpack (ctest
# sets it); plain cpack else.
#
# Installs nothing but the package under test, and never leaves that package
# installed. While another package manager holds dpkg's locks, each dpkg
# call waits for them, as apt does with DPkg::Lock::Timeout (150 s in all).
# Parts that cannot run here (not root, an architecture dpkg does not take)
# are reported, and the script then exits 77, which ctest counts as
# skipped.
set -euo pipefail

src=${1:?source directory}
version=${2:?package version}
build=${3:?build directory}
architecture=${4:?package architecture}
cpack=${CPACK:-cpack}

work=$(mktemp -d "${TMPDIR:-/tmp}/kcfg-deb.XXXXXX")
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" = 1 ]; then
    echo "cleanup: removing the kcfg package installed by this test"
    dpkg_unlocked --purge kcfg >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

source "$(dirname "$0")/checks.sh"

# dpkg with its locks to itself: the frontend's (/var/lib/dpkg/lock-frontend)
# and the database's (/var/lib/dpkg/lock), both fcntl locks, which apt or
# another dpkg may hold. dpkg does not wait for them: it ends at once with 2,
# having changed nothing, and is run again a second later until the locks
# are free or the deadline has passed.
lock_deadline=$((SECONDS + 150))
dpkg_unlocked() {
  local out status said=""
  while :; do
    status=0
    out=$(LC_ALL=C dpkg "$@" 2>&1) || status=$?
    if [ "$status" -eq 2 ] && grep -q 'lock was locked by another process' <<<"$out" &&
      [ "$SECONDS" -lt "$lock_deadline" ]; then
      [ -n "$said" ] || echo "dpkg $1: waiting: $(grep -m1 'lock was locked' <<<"$out")"
      said=1
      sleep 1
      continue
    fi
    [ -z "$out" ] || printf '%s\n' "$out"
    return "$status"
  done
}

# 1. Package the build.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB"
  exit 1
fi
cat "$work/cpack.log"
shopt -s nullglob
debs=("$work"/package/kcfg_*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  fail "expected one kcfg_*.deb, found ${#debs[@]}"
  exit 1
fi
deb=${debs[0]}
ok "cpack made $(basename "$deb")"

# 2. Control fields.
field() { dpkg-deb -f "$deb" "$1" || true; }
check "Package is kcfg (got '$(field Package)')" test "$(field Package)" = kcfg
check "Version is $version (got '$(field Version)')" test "$(field Version)" = "$version"
for name in Maintainer Section Description; do
  check "$name is set (got '$(field "$name" | head -n1)')" test -n "$(field "$name")"
done
check "Architecture is $architecture (got '$(field Architecture)')" \
  test "$(field Architecture)" = "$architecture"
# A static binary: nothing for Depends to name.
check "Depends is empty (got '$(field Depends)')" test -z "$(field Depends)"

# 3. Contents: the binary and the manual page under /usr, nothing elsewhere.
listing=$(dpkg-deb -c "$deb")
echo "$listing"
check "contains ./usr/bin/kcfg, mode 755" grep -Eq '^-rwxr-xr-x .* \./usr/bin/kcfg$' <<<"$listing"
man_entry=$(grep -Eo '\./usr/share/man/man1/kcfg\.1(\.gz)?$' <<<"$listing" || true)
check "contains ./usr/share/man/man1/kcfg.1[.gz] (got '$man_entry')" test -n "$man_entry"
man_entry=${man_entry:-./usr/share/man/man1/kcfg.1.gz}
installed_page=/usr/${man_entry#./usr/}
outside=$(awk '{print $NF}' <<<"$listing" | grep -Ev '^\./(usr/.*)?$' || true)
check "everything is under ./usr (outside: '$outside')" test -z "$outside"

dpkg-deb -x "$deb" "$work/tree"
shipped="$work/tree/${man_entry#./}"
if [ -f "$shipped" ]; then
  if { [[ $shipped == *.gz ]] && zcat "$shipped" || cat "$shipped"; } | cmp -s - "$src/docs/kcfg.1"; then
    ok "the shipped manual page is docs/kcfg.1"
  else
    fail "the shipped manual page differs from docs/kcfg.1"
  fi
fi
check_static "$work/tree/usr/bin/kcfg"
check_runs "$work/tree/usr/bin/kcfg"

# 4. Install and remove, as root only, and only when that disturbs nothing
# already on the system.
if [ "$(id -u)" -ne 0 ]; then
  skip "dpkg -i / dpkg -r: not root"
elif dpkg-query -W -f='${Status}' kcfg 2>/dev/null | grep -q ' installed$'; then
  skip "dpkg -i / dpkg -r: a kcfg package is already installed here"
elif [ -e /usr/bin/kcfg ] || [ -e /usr/share/man/man1/kcfg.1.gz ]; then
  skip "dpkg -i / dpkg -r: /usr/bin/kcfg or its manual page exists outside dpkg"
elif ! grep -qx "$architecture" <<<"$(dpkg --print-architecture && dpkg --print-foreign-architectures)"; then
  skip "dpkg -i / dpkg -r: dpkg here does not take $architecture packages"
else
  installed_by_us=1
  if dpkg_unlocked -i "$deb"; then
    ok "dpkg -i"
    status=$(dpkg-query -W -f='${Status}' kcfg || true)
    check "dpkg status is 'install ok installed' (got '$status')" test "$status" = "install ok installed"
    found=$(command -v kcfg || true)
    check "command -v kcfg = /usr/bin/kcfg (got '$found')" test "$found" = /usr/bin/kcfg
    check_runs /usr/bin/kcfg
    if command -v man >/dev/null; then
      page=$(man -w kcfg 2>/dev/null || true)
      check "man -w kcfg = $installed_page (got '$page')" test "$page" = "$installed_page"
    else
      check "$installed_page is installed" test -f "$installed_page"
    fi
  else
    fail "dpkg -i"
  fi
  if dpkg_unlocked -r kcfg; then
    installed_by_us=0
    ok "dpkg -r kcfg"
  else
    fail "dpkg -r kcfg"
  fi
  check "dpkg -s kcfg fails" test_fails dpkg -s kcfg
  check "/usr/bin/kcfg is gone" test ! -e /usr/bin/kcfg
  check "$installed_page is gone" test ! -e "$installed_page"
fi

finish deb_test
