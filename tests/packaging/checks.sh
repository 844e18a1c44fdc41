# The checks of the package tests, sourced by them: each check prints ok or
# FAIL and is counted; `finish NAME` ends the script with 1 when one failed,
# 77 (skipped, for ctest) when a part could not run here, 0 else.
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
# and the program must end with 0. A command after the binary runs it (an
# emulator and its arguments).
check_runs() {
  local binary=$1 out status=0
  shift
  out=$(printf 'q' | setsid -w "$@" "$binary" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && grep -q 'configuration program' <<<"$out"; then
    ok "$binary draws the menu and quits with 0"
  else
    fail "$binary: exit $status, output: $out"
  fi
}

# The binary is linked statically: no program interpreter, no dynamic
# section, so no shared library for a package to depend on. readelf reads
# the headers of every architecture's binaries.
check_static() {
  local binary=$1 headers
  headers=$(readelf -lW "$binary" 2>&1 || true)
  check "$binary has program headers" grep -q 'Program Headers' <<<"$headers"
  check "$binary has no program interpreter" test_fails grep -Eq '^ *INTERP ' <<<"$headers"
  check "$binary has no dynamic section" test_fails grep -Eq '^ *DYNAMIC ' <<<"$headers"
}

finish() {
  local name=$1
  if [ "$failures" -gt 0 ]; then
    echo "$name: $failures check(s) failed"
    exit 1
  fi
  if [ ${#not_run[@]} -gt 0 ]; then
    echo "$name: passed, but not run: ${not_run[*]}"
    exit 77
  fi
  echo "$name: every check passed"
}
