#!/bin/bash
# The main job on the built-in simulated receiver: builds VEXA, plays a
# simulated receiver on a pseudo-terminal, and tracks it with the worker thread,
# printing what the receiver record holds once a second.
#
#   scripts/demo.sh [DEVICE [SECONDS]]     receiver type 0-7 (default 3, Garmin GPS 45), 15 s
#
# Settings go to a temporary folder, so the user's own vexa32.ini is untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
device=${1:-3}
seconds=${2:-15}

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target vexa

vexa=build/apps/vexa
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$vexa" simulate --device "$device" --start 42.5,-71.5 --link "$work/gps" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/gps" ] && break; sleep 0.1; done
[ -e "$work/gps" ] || { cat "$work/sim.log"; echo "demo: the simulator did not start" >&2; exit 1; }

export VEXA_CONFIG_DIR="$work"
printf '[Ports]\nCOM1=%s\n' "$work/gps" >"$work/vexa32.ini"
echo "Simulated receiver type $device on $(readlink "$work/gps"); tracking it on COM1 for $seconds s."
"$vexa" link --port COM1 --device "$device" --start 42.4,-71.6 --seconds "$seconds"
