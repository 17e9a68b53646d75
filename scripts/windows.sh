#!/bin/sh
# Cross-builds the Windows part of VEXA with MinGW-w64 (preset "windows",
# folder build-windows) and runs its tests under Wine. Wine keeps its prefix
# in the build folder and draws on its null display driver, so no display is
# needed; the one screenshot test brings its own Xvfb.
set -e
cd "$(dirname "$0")/.."
export WINEPREFIX="$PWD/build-windows/wine"
export WINEDEBUG=-all
# No prompts to install Mono or Gecko, which the tests do not need.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
unset WAYLAND_DISPLAY
jobs="${JOBS:-4}"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
status=0
ctest --preset windows -j"$jobs" || status=$?
# The prefix's server lingers a few seconds after the last program; leave none.
wineserver -w || true
exit $status
