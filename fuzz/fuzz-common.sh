# shellcheck shell=bash
# Shared by run-short and run-long: target list, work directory, runs and the
# summary. Sourced, not run.

# The caller sets $here, the fuzz directory.
# shellcheck disable=SC2154
root=$(cd "$here/.." && pwd)
build=${KCFG_FUZZ_BUILD:-$root/build-fuzz}
all_targets=(text_reader list_edits key_input)

# Inputs above these sizes teach the targets nothing more: text_reader pads
# its own inputs past the read block, list_edits needs lines past 255 and
# some 30 lines, key_input short bursts of keys.
max_len_of() {
  case $1 in
    text_reader) echo 4096 ;;
    list_edits) echo 8192 ;;
    key_input) echo 1024 ;;
  esac
}

select_targets() {
  if [ $# -eq 0 ]; then
    run_targets=("${all_targets[@]}")
    return
  fi
  run_targets=()
  for t in "$@"; do
    case " ${all_targets[*]} " in
      *" $t "*) run_targets+=("$t") ;;
      *) echo "unknown target: $t (targets: ${all_targets[*]})" >&2; exit 2 ;;
    esac
  done
}

# A work directory for corpora, logs, artifacts and the targets' scratch
# files, on a memory file system when there is one; removed at the end,
# artifacts saved first.
make_work_dir() {
  local base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
  work=$(mktemp -d "$base/kcfg-fuzz-run.XXXXXX")
  mkdir -p "$work/scratch" "$work/tmp" "$work/logs"
  corpus_root=${corpus_root:-$work/corpus}
  export KCFG_FUZZ_SCRATCH="$work/scratch"
  export TMPDIR="$work/tmp"
  trap 'save_artifacts; rm -rf "$work"' EXIT
}

# The corpus a run works on: a copy of the seeds, under $corpus_root (the
# work directory unless the caller set another). Seeds already there are kept.
copy_corpus() {
  mkdir -p "$corpus_root/$1" "$work/artifacts/$1"
  cp -R -n "$here/corpus/$1/." "$corpus_root/$1/"
}

# Every saved regression input must pass.
replay_regressions() {
  local t inputs failed=0
  for t in "${run_targets[@]}"; do
    [ -d "$here/regressions/$t" ] || continue
    inputs=("$here/regressions/$t"/*)
    [ -e "${inputs[0]}" ] || continue
    if ! "$build/$t" -runs=1 "${inputs[@]}" >"$work/logs/$t.regressions.log" 2>&1; then
      echo "FAIL $t: a saved regression input fails again:" >&2
      tail -30 "$work/logs/$t.regressions.log" >&2
      failed=1
    else
      echo "ok   $t: ${#inputs[@]} regression input(s) pass"
    fi
  done
  return $failed
}

run_target() {  # target, libFuzzer arguments
  local t=$1
  shift
  echo "fuzzing $t ..."
  set +e
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/$t" "$@" >"$work/logs/$t.log" 2>&1
  echo $? >"$work/logs/$t.status"
  set -e
}

stat_of() {  # log, name
  sed -n "s/^stat::$2: *//p" "$1" 2>/dev/null | tail -1
}

# One line per target (executions, rate, coverage counters reached, corpus
# size afterwards); the log's end for any that failed. Fails when any did.
report() {
  local t status failed=0 log execs rate cov units seconds
  echo
  printf '%-12s %12s %8s %6s %7s %s\n' target executions exec/s cov corpus result
  for t in "${run_targets[@]}"; do
    log="$work/logs/$t.log"
    status=$(cat "$work/logs/$t.status" 2>/dev/null || echo 99)
    execs=$(stat_of "$log" number_of_executed_units)
    rate=$(stat_of "$log" average_exec_per_sec)
    if [ -z "$execs" ]; then  # fork mode: the last progress line, "#N: ... time: Ss"
      execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
      seconds=$(grep -o 'time: [0-9]*s' "$log" | tail -1 | grep -o '[0-9]*' || true)
      [ -n "$execs" ] && [ "${seconds:-0}" -gt 0 ] && rate=$((execs / seconds))
    fi
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    units=$(find "$corpus_root/$t" -type f | wc -l)
    result=ok
    if [ "$status" != 0 ]; then
      result="FAILED ($status)"
      failed=1
    fi
    printf '%-12s %12s %8s %6s %7s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$units" "$result"
  done
  for t in "${run_targets[@]}"; do
    status=$(cat "$work/logs/$t.status" 2>/dev/null || echo 99)
    [ "$status" = 0 ] && continue
    echo
    echo "== $t: end of the log"
    grep -v -E '^#[0-9]+:? +(NEW|REDUCE|pulse)' "$work/logs/$t.log" | tail -40 || true
  done
  return $failed
}

# Crashing inputs go to the build directory, where they outlive the run.
save_artifacts() {
  local t f dest
  for t in "${run_targets[@]}"; do
    for f in "$work/artifacts/$t"/*; do
      [ -e "$f" ] || continue
      dest="$build/artifacts/$t"
      mkdir -p "$dest"
      cp "$f" "$dest/"
      echo "saved: $dest/$(basename "$f")  (replay: $build/$t $dest/$(basename "$f"))" >&2
    done
  done
}
