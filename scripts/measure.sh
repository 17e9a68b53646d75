#!/bin/bash
# The figures of the README's "Speed" section, measured side by side with the
# peers on this machine, in one run. Not a test: the test command never runs
# it; run it by hand (a quiet machine gives steadier figures).
#
#   scripts/measure.sh [BUILD]          BUILD: the build folder (default build)
#
# Measures, and prints as one table at the end:
#   - `vexa decode` against gpsdecode as whole processes, medians of runs that
#     take turns: on a 10-line capture (start-up) and on a 64 MB capture;
#   - the maximum resident memory (GNU time's %M) of `vexa decode`, `vexa link`,
#     `vexa track` and `vexa serve` without a display, and of the C example
#     host, each against a simulated receiver (vexa-sim on a pseudo-terminal),
#     beside gpsd (-N -n) reading the same simulated receiver;
#   - for each of those commands: the shared libraries `ldd` lists, the shared
#     objects it maps while it runs (/proc/PID/maps), and whether Qt is among
#     them;
#   - and, when they are built, the measurement programs of tests/e2e/measure:
#     fix latency through `vexa serve`, the 1024-waypoint upload with --quick
#     beside gpsbabel, and stopping 32 controls.
#
# The captures come from VEXA_CORPUS_DIR/gpsd (the project's sample capture
# when it is unset). Peers that are not installed (gpsdecode, gpsd: gpsd and
# gpsd-clients; gpsbabel) leave their cells empty. Takes about five minutes,
# most of it gpsdecode on 64 MB and the two 1024-waypoint uploads.
# Environment: VEXA_MEASURE_ROUNDS (rounds of the 64 MB decode, default 3),
# VEXA_MEASURE_SECONDS (how long each receiver is tracked, default 6),
# VEXA_MEASURE_WAYPOINTS (the upload's size, default 1024).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vexa="$build/apps/vexa"
sim="$build/apps/sim/vexa-sim"
measure_dir="$build/tests/e2e/measure"
rounds=${VEXA_MEASURE_ROUNDS:-3}
seconds=${VEXA_MEASURE_SECONDS:-6}
waypoints=${VEXA_MEASURE_WAYPOINTS:-1024}
for tool in "$vexa" "$sim"; do
  [ -x "$tool" ] || { echo "measure.sh: $tool is not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "measure.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d)
started=()  # every process this script starts in the background
cleanup() {
  # GNU time and timeout stand in front of what they run: those are stopped
  # through their child, and end once it has (after a tracker saved its
  # position), so that nothing writes into the folder once it is removed.
  for pid in "${started[@]}"; do
    if pgrep -P "$pid" >/dev/null; then pkill -TERM -P "$pid"; else kill "$pid" 2>/dev/null; fi
  done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# No display: the commands are measured as they run on a headless machine.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export VEXA_CONFIG_DIR="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$VEXA_CONFIG_DIR" "$XDG_DATA_HOME"
results="$work/results"
: >"$results"
row() { printf '%s\n' "$*" >>"$results"; }  # a table row, cells separated by '|'
note() { echo "measure.sh: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

# --- The captures ------------------------------------------------------------
corpus=${VEXA_CORPUS_DIR:+$VEXA_CORPUS_DIR/gpsd}
if [ -n "$corpus" ] && ls "$corpus"/*.log >/dev/null 2>&1; then
  sources=("$corpus"/*.log)
  grep -av '^#' "$corpus/garmin25lp.log" 2>/dev/null | head -n 10 >"$work/ten.log"
else
  sources=(samples/track-nmea.log)
fi
[ -s "$work/ten.log" ] || grep -av '^#' "${sources[0]}" | head -n 10 >"$work/ten.log"
while [ "$(stat -c %s "$work/big.log" 2>/dev/null || echo 0)" -lt $((64 << 20)) ]; do
  cat "${sources[@]}" >>"$work/big.log"
done
decode=("$vexa" decode --device 7 --start 42.5,13.3 --crlf)

# --- Whole processes, taking turns -------------------------------------------
# interleave ROUNDS NAME=COMMAND...: each round runs every command once, input
# and output redirected in the command; prints "NAME median_seconds" lines.
interleave() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
rounds = int(sys.argv[1])
commands = [a.split("=", 1) for a in sys.argv[2:]]
times = {name: [] for name, _ in commands}
for _ in range(rounds):
    for name, command in commands:
        start = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
for name, t in times.items():
    print(name, statistics.median(t))
PY
}

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
secs() { awk -v s="$1" 'BEGIN { printf "%.2f s", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else printf "" }'; }

note "vexa decode against gpsdecode (10 lines, 64 MB)"
printf -v vexa_ten '%q ' "${decode[@]}" "$work/ten.log"
printf -v vexa_big '%q ' "${decode[@]}" "$work/big.log"
if have gpsdecode; then
  peers=("gpsdecode=gpsdecode < $work/ten.log")
  big_peers=("gpsdecode=gpsdecode < $work/big.log")
else
  note "gpsdecode is not installed (gpsd-clients): vexa decode alone"
  peers=()
  big_peers=()
fi
declare -A median
while read -r name value; do median[ten.$name]=$value; done < <(interleave 30 "vexa=$vexa_ten" "${peers[@]}")
while read -r name value; do median[big.$name]=$value; done < <(interleave "$rounds" "vexa=$vexa_big" "${big_peers[@]}")
row "\`vexa decode\` of a 10-line capture, whole process (median of 30, taking turns)|$(ms "${median[ten.vexa]}")|gpsdecode $( [ -n "${median[ten.gpsdecode]:-}" ] && ms "${median[ten.gpsdecode]}")|$(ratio "${median[ten.vexa]}" "${median[ten.gpsdecode]:-0}") × gpsdecode's time|at most 1.5 ×"
row "\`vexa decode\` of a 64 MB capture, whole process (median of $rounds)|$(secs "${median[big.vexa]}")|gpsdecode $( [ -n "${median[big.gpsdecode]:-}" ] && secs "${median[big.gpsdecode]}")|$(ratio "${median[big.gpsdecode]:-0}" "${median[big.vexa]}") × as fast|at least 20 ×"

# --- A simulated receiver for each run ----------------------------------------
# start_sim NAME: a fresh generic NMEA receiver at $work/NAME, the settings
# file pointing COM1 at it; its process id in $sim_pid.
start_sim() {
  local link="$work/$1"
  "$sim" --device 7 --link "$link" >"$work/$1.out" 2>&1 &
  sim_pid=$!
  started+=("$sim_pid")
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  printf '[Ports]\nCOM1=%s\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n' \
    "$link" >"$VEXA_CONFIG_DIR/vexa32.ini"
  sim_link=$link
}
stop_sim() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }

# The shared objects a running process maps, one path a line.
mapped() { awk '$6 ~ /\.so/ { print $6 }' "/proc/$1/maps" 2>/dev/null | sort -u; }

# run_measured NAME COMMAND...: runs the command under GNU time for about
# $seconds seconds (the command itself ends then, or is sent SIGINT), looks
# at its maps half-way, and records its peak memory, ldd and maps.
run_measured() {
  local name=$1
  shift
  /usr/bin/time -f %M -o "$work/$name.rss" "$@" >"$work/$name.out" 2>&1 &
  local time_pid=$!
  started+=("$time_pid")
  sleep $((seconds / 2))
  local pid
  pid=$(pgrep -P "$time_pid" | head -n 1)
  # `timeout` stands between time and the command it runs.
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = timeout ] && pid=$(pgrep -P "$pid" | head -n 1)
  [ -n "$pid" ] && mapped "$pid" >"$work/$name.maps"
  wait "$time_pid" 2>/dev/null
}

kb() { [ -s "$1" ] && awk '/^[0-9]+$/ { v = $1 } END { if (v) printf "%.1f MB", v / 1024 }' "$1"; }
kb_value() { [ -s "$1" ] && awk '/^[0-9]+$/ { v = $1 } END { print v + 0 }' "$1" || echo 0; }

note "peak memory, libraries and maps of the commands on a simulated receiver"
# vexa decode reads a pipe that stays open until its maps were read.
mkfifo "$work/decode.fifo"
run_decode() {
  /usr/bin/time -f %M -o "$work/decode.rss" "${decode[@]}" "$work/decode.fifo" >/dev/null 2>&1 &
  local time_pid=$!
  started+=("$time_pid")
  # Opened for reading too, so that the open does not wait for the reader.
  exec 3<>"$work/decode.fifo"
  sleep 0.5
  local pid
  pid=$(pgrep -P "$time_pid" | head -n 1)
  [ -n "$pid" ] && mapped "$pid" >"$work/decode.maps"
  timeout 120 cat "$work/big.log" >&3
  exec 3>&-
  wait "$time_pid" 2>/dev/null
}
run_decode

start_sim link-sim
run_measured link "$vexa" link --port COM1 --seconds "$seconds"
stop_sim
start_sim track-sim
run_measured track "$vexa" track --seconds "$seconds"
stop_sim
start_sim serve-sim
run_measured serve timeout -s INT "$seconds" "$vexa" serve --listen 127.0.0.1:0
stop_sim

# The C example host, built against the package installed in a scratch
# prefix and finding the module by its ProgID, as scripts/examples.sh does.
c_host=""
if cmake --install "$build" --prefix "$work/prefix" >/dev/null 2>&1; then
  pc=$(dirname "$(find "$work/prefix" -name vexa32.pc -print -quit)")
  if cc -O2 $(PKG_CONFIG_PATH="$pc" pkg-config --cflags vexa32) -o "$work/vexa-c-host" \
       examples/c-host/vexa-c-host.c -ldl 2>"$work/c-host.build" &&
     "$work/prefix/bin/vexa" register >/dev/null 2>&1; then
    c_host="$work/vexa-c-host"
    start_sim c-host-sim
    run_measured c-host "$c_host" --seconds "$seconds"
    stop_sim
  fi
fi
[ -n "$c_host" ] || note "the C example host could not be built or registered"

if have gpsd; then
  start_sim gpsd-sim
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  run_measured gpsd timeout -s TERM "$seconds" gpsd -N -n -b -S "$port" -F "$work/gpsd.sock" "$sim_link"
  stop_sim
else
  note "gpsd is not installed: no peer for the memory figures"
fi
gpsd_kb=$(kb_value "$work/gpsd.rss")
for name in decode link track serve c-host; do
  case $name in
    decode) what="\`vexa decode\` of the 64 MB capture" ;;
    c-host) what="the C example host (module by ProgID)" ;;
    serve) what="\`vexa serve\`, no client" ;;
    *) what="\`vexa $name\`" ;;
  esac
  peak=$(kb_value "$work/$name.rss")
  row "peak memory of $what|$(kb "$work/$name.rss")|gpsd $(kb "$work/gpsd.rss")|$(ratio "$peak" "$gpsd_kb") × gpsd's|at most 1.5 ×"
done

# What each command loads: ldd of its program, the objects its process maps.
for name in decode link track serve c-host; do
  program=$vexa
  [ $name = c-host ] && program=$c_host
  [ -n "$program" ] || continue
  listed=$(ldd "$program" 2>/dev/null | grep -c '=>')
  qt_listed=$(ldd "$program" 2>/dev/null | grep -c 'libQt')
  maps=0 qt_maps=0 qt_names=""
  if [ -s "$work/$name.maps" ]; then
    maps=$(wc -l <"$work/$name.maps")
    qt_maps=$(grep -c 'libQt' "$work/$name.maps")
    qt_names=$(grep -o 'libQt[^/]*\.so' "$work/$name.maps" | sed 's/\.so$//' | sort -u | paste -sd, -)
  fi
  label="\`vexa $name\`"
  [ $name = c-host ] && label="the C example host"
  qt="no Qt"
  [ "$qt_maps" -gt 0 ] && qt="Qt mapped: $qt_names"
  row "shared objects of $label|ldd $listed ($qt_listed Qt), maps $maps ($qt_maps Qt)||$qt|no Qt for decode and link; no Qt Widgets or Gui elsewhere"
done
if [ -s "$work/gpsd.maps" ]; then
  row "shared objects of gpsd|ldd $(ldd "$(command -v gpsd)" | grep -c '=>'), maps $(wc -l <"$work/gpsd.maps")|||"
fi

# --- The measurement programs -------------------------------------------------
extra="$work/extra"
: >"$extra"
if [ -x "$measure_dir/e2e_measure" ]; then
  note "fix latency through vexa serve (e2e_measure serve-latency 20)"
  { echo "e2e_measure serve-latency 20:"; "$measure_dir/e2e_measure" serve-latency 20 2>&1 | sed 's/^/    /'; } >>"$extra"
  if have gpsbabel; then
    note "the $waypoints-waypoint upload with --quick beside gpsbabel (e2e_measure upload-peers $waypoints 1)"
    { echo "e2e_measure upload-peers $waypoints 1:"
      "$measure_dir/e2e_measure" upload-peers "$waypoints" 1 2>&1 | sed 's/^/    /'; } >>"$extra"
  else
    echo "e2e_measure upload-peers: gpsbabel is not installed" >>"$extra"
  fi
else
  echo "e2e_measure is not built ($measure_dir)" >>"$extra"
fi
if [ -x "$measure_dir/control_measure" ]; then
  note "stopping 32 controls (control_measure stop-many 32)"
  { echo "control_measure stop-many 32:"
    QT_QPA_PLATFORM=offscreen "$measure_dir/control_measure" stop-many 32 2>&1 | sed 's/^/    /'; } >>"$extra"
else
  echo "control_measure is not built ($measure_dir)" >>"$extra"
fi

# --- The table ----------------------------------------------------------------
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), build $build"
echo
echo "| What | vexa | Peer | Against the peer | Target |"
echo "|---|---|---|---|---|"
while IFS='|' read -r what ours peer against target; do
  echo "| $what | $ours | $peer | $against | $target |"
done <"$results"
echo
cat "$extra"
