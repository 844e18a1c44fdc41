#!/usr/bin/env bash
# Checks tools/install-missing where it cannot install: run as a user that
# is not root (as root, the child runs as user nobody) with a PATH that has
# no sudo, it ends with 2 and names on one line, on standard error, what to
# run as root: the architectures to add first, then apt-get; with every
# package already installed it ends with 0, silently, and asks for nothing.
#
# Usage: install_missing_test.sh SOURCE_DIR
set -euo pipefail

src=${1:?source directory}

work=$(mktemp -d "${TMPDIR:-/tmp}/kcfg-install-missing.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

source "$(dirname "$0")/checks.sh"

# The script and a PATH of the programs it calls and nothing else (no sudo),
# where user nobody can read them.
chmod 755 "$work"
cp "$src/tools/install-missing" "$work/install-missing"
mkdir "$work/bin"
for program in bash dpkg dpkg-query grep id; do
  ln -s "$(command -v "$program")" "$work/bin/$program"
done
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A name that no package has, so never installed; and an architecture dpkg
# has not been given.
absent=kcfg-install-missing-test-absent
native=$(dpkg --print-architecture)
known=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ') "
new_arch=""
for arch in s390x ppc64el riscv64 mips64el; do
  if [[ $known != *" $arch "* ]]; then
    new_arch=$arch
    break
  fi
done
for p in dpkg bash; do
  check "$p is installed (the case of nothing missing needs it)" \
    grep -q "install ok installed" <<<"$(dpkg-query -W -f='${Status}' "$p" 2>&1)"
done
check "$absent is not installed" test_fails dpkg-query -W "$absent"

apt_line="apt-get update && apt-get install -y --no-install-recommends"
said="not root, and no sudo. Run as root:"
# name | packages | exit code | standard error, whole ("" for none)
cases=(
  "nothing missing|dpkg bash|0|"
  "one missing|$absent|2|install-missing: missing $absent; $said $apt_line $absent"
  "only the missing named|dpkg $absent bash|2|install-missing: missing $absent; $said $apt_line $absent"
  "of an architecture dpkg has|$absent:$native|2|install-missing: missing $absent:$native; $said $apt_line $absent:$native"
)
if [ -n "$new_arch" ]; then
  cases+=("of an architecture to add, twice|$absent:$new_arch dpkg $absent-too:$new_arch|2|install-missing: missing $absent:$new_arch $absent-too:$new_arch; $said dpkg --add-architecture $new_arch && $apt_line $absent:$new_arch $absent-too:$new_arch")
else
  skip "a package of an architecture to add: dpkg here takes s390x, ppc64el, riscv64 and mips64el"
fi

for case in "${cases[@]}"; do
  IFS='|' read -r name packages want_status want_err <<<"$case"
  read -r -a package_list <<<"$packages"
  status=0
  "${as_user[@]}" env -i "PATH=$work/bin" LC_ALL=C bash "$work/install-missing" "${package_list[@]}" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
  check "$name: exit $want_status (got $status)" test "$status" = "$want_status"
  check "$name: nothing on standard output (got '$(cat "$work/out")')" test ! -s "$work/out"
  check "$name: standard error is '$want_err' (got '$(cat "$work/err")')" \
    test "$(cat "$work/err")" = "$want_err"
done

finish install_missing_test
