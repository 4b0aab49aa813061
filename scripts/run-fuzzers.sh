#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a libFuzzer build (make fuzz) side by side for a
# bounded time, each over its seeds (written anew from the unit tests'
# frames, or kept in tests/fuzz/seeds/TARGET), its regression inputs and the
# corpus it grew before, with its dictionary (tests/fuzz/dictionaries/TARGET.dict)
# where it has one. Fails on any finding: a crash, a broken invariant, a leak, a time-out or running out of
# memory; the input that caused it is kept in BUILD/findings/.
# Usage: scripts/run-fuzzers.sh BUILD SECONDS [TARGET...]
# FUZZ_FORK=N runs N fuzzing processes for each target (libFuzzer's -fork).
set -euo pipefail
build=${1:?build directory} seconds=${2:?seconds per target}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/tests/fuzz/*_fuzzer; do targets+=("$(basename "$f" _fuzzer)"); done
fi

seeds=$build/fuzz-seeds
"$build/tests/fuzz/dervo_fuzz_seeds" "$seeds" >/dev/null
mkdir -p "$build/findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
start=$(date +%s)
pids=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  inputs=("$corpus")
  [ -d "$seeds/$t" ] && inputs+=("$seeds/$t")
  [ -d "$root/tests/fuzz/seeds/$t" ] && inputs+=("$root/tests/fuzz/seeds/$t")
  [ -d "$root/tests/fuzz/regressions/$t" ] && inputs+=("$root/tests/fuzz/regressions/$t")
  options=()
  [ "${FUZZ_FORK:-0}" -gt 0 ] && options=(-fork="$FUZZ_FORK")
  [ -f "$root/tests/fuzz/dictionaries/$t.dict" ] && options+=(-dict="$root/tests/fuzz/dictionaries/$t.dict")
  "$build/tests/fuzz/${t}_fuzzer" "${options[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" "${inputs[@]}" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
done

fail=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=clean; else status=FINDING; fail=1; fi
  log=$build/findings/$t.log
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+: cov' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || echo "cov: ?")
  echo "fuzz $t: $status, $execs executions in $(($(date +%s) - start))s, $cov, corpus $(ls "$build/corpus/$t" | wc -l) inputs"
  if [ "$status" != clean ]; then
    grep -E -A30 'ERROR|invariant broken|SUMMARY|timeout|out-of-memory' "$build/findings/$t.log" | head -60
  fi
done
exit $fail
