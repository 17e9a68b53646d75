#!/bin/bash
# Makes the seeds of the fuzz targets, one folder each in OUT_DIR: for the
# parser targets, the cases of the parsers' own tests
# (tests/fuzz/make-parser-seeds.py); for the decoder (OUT_DIR/decode), the
# shared receiver captures cut into pieces, each with the target's three
# header bytes in front (receiver type, read sizes, set-up), once for every
# receiver type that could meet such input. The captures need VEXA_CORPUS_DIR.
#
#   scripts/fuzz-seeds.sh OUT_DIR
set -euo pipefail
top=${1:?usage: fuzz-seeds.sh OUT_DIR}
"$(dirname "$0")/../tests/fuzz/make-parser-seeds.py" "$top"
out=$top/decode
mkdir -p "$out"
if [ -z "${VEXA_CORPUS_DIR:-}" ]; then
  echo "fuzz-seeds: VEXA_CORPUS_DIR is not set; no capture seeds" >&2
  exit 0
fi
captures="$VEXA_CORPUS_DIR/gpsd"
[ -d "$captures" ] || { echo "fuzz-seeds: $captures is missing" >&2; exit 1; }

piece_bytes=2048
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count=0
for log in "$captures"/*.log; do
  name=$(basename "$log" .log)
  if LC_ALL=C grep -aq $'\x10\x03' "$log" && ! LC_ALL=C grep -aq '^\$GP' "$log"; then
    types="2 3"              # Garmin binary packets
    # Only the text header goes; the packets themselves may hold any byte.
    LC_ALL=C sed -n '/^[^#]/,$p' "$log" >"$tmp/data"
  else
    types="7 0 2 3 5 6"
    LC_ALL=C grep -av '^#' "$log" >"$tmp/data" || true
    if ! LC_ALL=C grep -aq $'\r' "$tmp/data"; then
      LC_ALL=C sed -i 's/$/\r/' "$tmp/data"
    fi
  fi
  split -b "$piece_bytes" -a 3 -d "$tmp/data" "$tmp/piece."
  for piece in "$tmp"/piece.*; do
    for t in $types; do
      reads=$(( (count * 37) % 256 ))
      printf "\\x$(printf %02x "$t")\\x$(printf %02x "$reads")\\x00" >"$out/$name-${piece##*.}-t$t"
      cat "$piece" >>"$out/$name-${piece##*.}-t$t"
      count=$((count + 1))
    done
  done
  rm -f "$tmp"/piece.*
done
echo "fuzz-seeds: $count seeds in $out" >&2
