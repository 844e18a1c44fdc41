#!/usr/bin/env bash
# Packages the build it is called from as a Debian package (cpack, output in
# a directory of its own), checks its control fields and contents, then, as
# root, installs it with dpkg -i, runs the installed kcfg, and removes it
# again with dpkg -r.
#
# Usage: deb_test.sh SOURCE_DIR VERSION BUILD_DIR
# CPACK in the environment names the calling build's cpack (ctest sets it);
# plain cpack else.
#
# Installs nothing but the package under test, and never leaves that package
# installed. Parts that cannot run here (not root, no dpkg-shlibdeps) are
# reported, and the script then exits 77, which ctest counts as skipped.
set -euo pipefail

src=${1:?source directory}
version=${2:?package version}
build=${3:?build directory}
cpack=${CPACK:-cpack}

work=$(mktemp -d "${TMPDIR:-/tmp}/kcfg-deb.XXXXXX")
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" = 1 ]; then
    echo "cleanup: removing the kcfg package installed by this test"
    dpkg --purge kcfg >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

failures=0
not_run=()
ok() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check WHAT COMMAND...: runs the command, and WHAT passes when it succeeds.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
skip() {
  echo "not run: $*"
  not_run+=("$*")
}

test_fails() { ! "$@" >/dev/null 2>&1; }

# Runs kcfg with no terminal (setsid drops the controlling one, so it reads
# its keys from standard input) and Q as the only key: the menu must come out
# and the program must end with 0.
check_runs() {
  local binary=$1 out status=0
  out=$(printf 'q' | setsid -w "$binary" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && grep -q 'configuration program' <<<"$out"; then
    ok "$binary draws the menu and quits with 0"
  else
    fail "$binary: exit $status, output: $out"
  fi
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
depends=$(field Depends)
if command -v dpkg-shlibdeps >/dev/null; then
  # Every shared library the binary needs comes from a package that Depends
  # names: the list was worked out from the binary, not written by hand.
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  needed=$(objdump -p "$unpacked/usr/bin/kcfg" | awk '/NEEDED/ {print $2}')
  rm -rf "$unpacked"
  check "the binary needs shared libraries (got '$needed')" test -n "$needed"
  for so in $needed; do
    path=$(ldconfig -p | awk -v so="$so" '$1 == so {print $NF; exit}' || true)
    owner=""
    for candidate in "$path" "$(readlink -f "$path")" "/usr$path"; do
      [ -n "$owner" ] || owner=$( (dpkg -S "$candidate" 2>/dev/null || true) | head -n1 | cut -d: -f1)
    done
    check "Depends names $owner, the package of $so (got '$depends')" \
      grep -Eq "(^|, )${owner//+/\\+}( |,|$)" <<<"$depends"
  done
else
  skip "Depends check: dpkg-shlibdeps (dpkg-dev) is not installed"
fi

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
check_runs "$work/tree/usr/bin/kcfg"

# 4. Install and remove, as root only, and only when that disturbs nothing
# already on the system.
if [ "$(id -u)" -ne 0 ]; then
  skip "dpkg -i / dpkg -r: not root"
elif dpkg-query -W -f='${Status}' kcfg 2>/dev/null | grep -q ' installed$'; then
  skip "dpkg -i / dpkg -r: a kcfg package is already installed here"
elif [ -e /usr/bin/kcfg ] || [ -e /usr/share/man/man1/kcfg.1.gz ]; then
  skip "dpkg -i / dpkg -r: /usr/bin/kcfg or its manual page exists outside dpkg"
else
  installed_by_us=1
  if dpkg -i "$deb"; then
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
  if dpkg -r kcfg; then
    installed_by_us=0
    ok "dpkg -r kcfg"
  else
    fail "dpkg -r kcfg"
  fi
  check "dpkg -s kcfg fails" test_fails dpkg -s kcfg
  check "/usr/bin/kcfg is gone" test ! -e /usr/bin/kcfg
  check "$installed_page is gone" test ! -e "$installed_page"
fi

if [ "$failures" -gt 0 ]; then
  echo "deb_test: $failures check(s) failed"
  exit 1
fi
if [ ${#not_run[@]} -gt 0 ]; then
  echo "deb_test: passed, but not run: ${not_run[*]}"
  exit 77
fi
echo "deb_test: every check passed"
