#!/bin/bash
# Builds the decoder's fuzz target with the "fuzz" preset (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), makes its seeds and runs it
# for a bounded time. Fails on any crash, leak, sanitizer report or time-out;
# the input that caused it is left in build-fuzz/fuzz-artifacts/.
#
#   scripts/fuzz.sh [SECONDS]     (default 60)
#
# VEXA_CORPUS_DIR, when set, adds seeds cut from the shared receiver captures.
# VEXA_FUZZ_JOBS runs that many fuzzing processes in parallel (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${VEXA_FUZZ_JOBS:-1}
build=build-fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target vexa_decode_fuzzer

rm -rf "$build/fuzz-seeds"
scripts/fuzz-seeds.sh "$build/fuzz-seeds"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

root=$PWD
args=(
  -max_total_time="$seconds"
  -max_len=4096
  -timeout=10
  -rss_limit_mb=2048
  -print_final_stats=1
  -artifact_prefix="$root/$build/fuzz-artifacts/"
)
if [ "$jobs" -gt 1 ]; then
  args+=(-jobs="$jobs" -workers="$jobs")
fi
# Parallel jobs write their logs (fuzz-N.log) into the working directory.
cd "$build"
# New inputs go to the first folder; the seeds are only read.
if ! tests/fuzz/vexa_decode_fuzzer "${args[@]}" fuzz-corpus fuzz-seeds "$root/tests/fuzz/seeds"; then
  if [ "$jobs" -gt 1 ]; then tail -n 40 fuzz-*.log; fi
  echo "fuzz: fault found; reproducer in $build/fuzz-artifacts/" >&2
  exit 1
fi
echo "fuzz: no fault found in ${seconds} s"
