#!/bin/bash
# Builds the fuzz targets with the "fuzz" preset (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), makes their seeds and runs
# each for a bounded time: the decoder and every other reader of outside input
# (the README's "Fuzzing" lists them). Fails on any crash, leak, sanitizer
# report, failed check or time-out; the input that caused it is left in
# build-fuzz/fuzz-artifacts/TARGET/. Prints executions, coverage and findings
# per target at the end.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]   (default 60 s each, every target)
#
# TARGET is a name such as "decode" or "gpsd_request" (vexa_NAME_fuzzer).
# VEXA_CORPUS_DIR, when set, adds seeds cut from the shared receiver captures.
# VEXA_FUZZ_JOBS runs that many fuzzing processes of a target in parallel
# (default 1). VEXA_FUZZ_RUNS, when set, also ends a target once it has run
# that many inputs in all. VEXA_FUZZ_MAX_LEN bounds the inputs (default 4096).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${VEXA_FUZZ_JOBS:-1}
runs=${VEXA_FUZZ_RUNS:-}
max_len=${VEXA_FUZZ_MAX_LEN:-4096}
build=build-fuzz
root=$PWD

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VEXA_JOBS:-$(nproc)}" --target vexa_fuzzers

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do
    t=${t#vexa_}
    targets+=("${t%_fuzzer}")
  done
else
  while read -r t; do
    [ -n "$t" ] || continue
    t=${t#vexa_}
    targets+=("${t%_fuzzer}")
  done <"$build/tests/fuzz/fuzzers.txt"
fi
for t in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/vexa_${t}_fuzzer" ] || { echo "fuzz: no target '$t'" >&2; exit 2; }
done

rm -rf "$build/fuzz-seeds"
scripts/fuzz-seeds.sh "$build/fuzz-seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summary=()
failed=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t
  logs=$build/fuzz-logs/$t
  mkdir -p "$corpus" "$artifacts" "$build/fuzz-seeds/$t"
  rm -rf "$logs"
  mkdir -p "$logs"
  args=(
    -max_total_time="$seconds"
    -max_len="$max_len"
    -timeout=10
    -rss_limit_mb=2048
    -print_final_stats=1
    -artifact_prefix="$root/$artifacts/"
  )
  if [ -n "$runs" ]; then args+=(-runs=$(( (runs + jobs - 1) / jobs ))); fi
  if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); fi
  # New inputs go to the first folder; the seeds are only read. The decoder's
  # own seeds are in tests/fuzz/seeds, the inputs of mended faults in
  # tests/fuzz/regressions/TARGET.
  folders=("$root/$corpus" "$root/$build/fuzz-seeds/$t")
  if [ "$t" = decode ]; then folders+=("$root/tests/fuzz/seeds"); fi
  if [ -d "tests/fuzz/regressions/$t" ]; then folders+=("$root/tests/fuzz/regressions/$t"); fi
  echo "fuzz: $t for ${seconds} s"
  status=0
  # Parallel jobs write their logs (fuzz-N.log) into the working directory.
  (cd "$logs" && "$root/$build/tests/fuzz/vexa_${t}_fuzzer" "${args[@]}" "${folders[@]}" >fuzz.log 2>&1) || status=$?
  # With parallel jobs each has its log, which fuzz.log repeats when the job ends.
  if [ "$jobs" -gt 1 ]; then own=("$logs"/fuzz-*.log); else own=("$logs/fuzz.log"); fi
  executions=$(cat "${own[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  coverage=$(cat "${own[@]}" | sed -n 's/^#[0-9]*.*cov: \([0-9]*\).*/\1/p' | sort -n | tail -n 1)
  # A job that found a fault stops; with parallel jobs libFuzzer's own status
  # may still be 0, so the logs decide.
  if [ "$status" -ne 0 ] || grep -lqE '^==[0-9]+== ?ERROR|^SUMMARY: |check failed' "$logs"/*.log; then
    findings=$(ls "$artifacts" | wc -l)
    failed+=("$t")
    tail -n 40 "$logs"/*.log >&2
    summary+=("$(printf '%-20s %12s %6s  FAULT (%s inputs in %s)' "$t" "$executions" "${coverage:-?}" "$findings" "$artifacts")")
  else
    summary+=("$(printf '%-20s %12s %6s  none' "$t" "$executions" "${coverage:-?}")")
  fi
done

printf '\n%-20s %12s %6s  %s\n' target executions cov findings
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: fault found in ${failed[*]}; reproducers in $build/fuzz-artifacts/" >&2
  exit 1
fi
echo "fuzz: no fault found"
