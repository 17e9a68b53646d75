#!/bin/bash
# The decoder's and vexa decode's speed, as the README's "Speed" section gives
# them. Not a test: run it by hand on a quiet machine.
#
#   scripts/measure-decode.sh [BUILD] [OTHER_BUILD]
#
# BUILD (default build/) holds vexa_decode_bench and vexa; OTHER_BUILD, when
# given, is another build of the same (an older commit) measured beside it.
# Needs VEXA_CORPUS_DIR; valgrind for the instruction counts; gpsdecode
# (gpsd-clients) and hyperfine for the whole-process figures.
set -euo pipefail
build=${1:-build}
other=${2:-}
corpus=${VEXA_CORPUS_DIR:?set VEXA_CORPUS_DIR to the captures folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases="BM_DecodeMixed/256 BM_DecodeMixed/32 BM_DecodeRmcGgaGsa BM_DecodeGarmin BM_DecodeMultiGnss BM_DecodeRockwell/4 BM_DecodeRockwell/1"

# Instructions inside DecodeInput for one pass over a case's stream: the
# difference of 11 passes and 1, so that first-call costs drop out.
instructions() {
    local bench=$1 filter=$2 reps=$3 out="$work/cg"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='vexa::DecodeInput*' \
        "$bench" --benchmark_filter="^$filter\$" --benchmark_min_time=0 --benchmark_repetitions="$reps" \
        >/dev/null 2>&1
    awk '/^summary:/ {print $2; exit}' "$out"
}

if command -v valgrind >/dev/null; then
    echo "instructions per pass (callgrind):"
    for c in $cases; do
        line="  $c"
        for b in "$build" $other; do
            bench="$b/tests/bench/vexa_decode_bench"
            one=$(instructions "$bench" "$c" 1)
            eleven=$(instructions "$bench" "$c" 11)
            line+="  $b: $(((eleven - one) / 10))"
        done
        echo "$line"
    done
fi

# Whole processes on a 10-line capture (start-up) and on 64 MB of the real
# captures, in rounds that take turns.
if command -v hyperfine >/dev/null && command -v gpsdecode >/dev/null; then
    grep -av '^#' "$corpus/gpsd/garmin25lp.log" | head -n 10 >"$work/ten.log"
    while [ "$(stat -c %s "$work/big.log" 2>/dev/null || echo 0)" -lt $((64 << 20)) ]; do
        cat "$corpus"/gpsd/*.log >>"$work/big.log"
    done
    decode() { echo "$1/apps/vexa decode --device 7 --start 42.5,13.3 --crlf $2"; }
    for input in ten big; do
        runs=30
        [ $input = big ] && runs=1
        commands=("gpsdecode < $work/$input.log")
        for b in "$build" $other; do commands+=("$(decode "$b" "$work/$input.log") > /dev/null"); done
        for round in 1 2 3; do
            hyperfine -w 1 -r $runs --export-json "$work/$input.$round.json" "${commands[@]}" >/dev/null 2>&1
        done
        python3 - "$input" "$work"/$input.*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[2:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
print(f"{sys.argv[1]}: median of all rounds")
for command, t in times.items():
    print(f"  {statistics.median(t) * 1000:9.1f} ms  {command.split(' > ')[0]}")
PY
    done
fi
