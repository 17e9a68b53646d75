#!/bin/bash
# Installs VEXA into a fresh prefix and builds the two example hosts against
# the installed package: the Qt window through find_package(Vexa), the C
# program through pkg-config. Then registers the installed module for a
# private data directory and has the C host create the control by its ProgID
# and track a simulated receiver.
#
#   scripts/examples.sh [BUILD_DIR]     default: build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'kill "${sim_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libvexa32.so.1 -print -quit)")
test -f "$prefix/include/vexa/VEXACtrl.h"
# The public headers and nothing else: the control's, the C interface's and the Fix it hands out.
for header in "$prefix"/include/vexa/*; do
  case "${header##*/}" in
    VEXACtrl.h|DispatchTable.h|Dispatch.h|ControlCore.h|EventLoop.h|VEXAWidget.h|vexa32.h|Fix.h) ;;
    *) echo "internal header ${header##*/} was installed" >&2; exit 1 ;;
  esac
done
for page in 0 131273 131276 60001 60002; do test -f "$prefix/share/vexa/help/$page.html"; done
test "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion vexa32)" = 1.0.0.1
# The installed designer plugin loads from where it was put, beside nothing of the build.
plugin=$(find "$prefix" -name libvexa_designer.so -print -quit)
if [ -n "$plugin" ] && [ -x "$build/tests/module/module_designer_tests" ]; then
  VEXA_DESIGNER_PLUGIN="$plugin" QT_QPA_PLATFORM=offscreen \
    "$build/tests/module/module_designer_tests" >/dev/null
  echo "the installed designer plugin loads and paints"
fi

cmake -S examples/qt-host -B "$work/qt-host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/qt-host" >/dev/null
echo "built the Qt example host against $prefix"

PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C examples/c-host \
  vexa-c-host CC="${CC:-cc}" >/dev/null
mv examples/c-host/vexa-c-host "$work/vexa-c-host"
echo "built the C example host through pkg-config"

# A C++ host without Qt: the installed control without Qt on a loop of its own.
cat > "$work/core-host.cpp" <<'EOF'
#include <vexa/ControlCore.h>
#include <cstdio>
struct Events : vexa::IControlEvents {
    vexa::ControlCore* control = nullptr;
    int ticks = 0;
    void Tick() override { std::printf("tick status %d\n", control->Status()); ++ticks; }
};
int main() {
    vexa::PollLoop loop;
    Events events;
    vexa::ControlCore control(loop, events);
    events.control = &control;
    if (!control.Start(-1)) return 1;
    while (events.ticks < 3) loop.ProcessFor(100);
    control.Stop();
    return control.Status() >= 1 ? 0 : 1;
}
EOF
"${CXX:-c++}" -std=c++20 -I"$prefix/include" "$work/core-host.cpp" -o "$work/core-host" \
  -L"$libdir" -lvexa32 -Wl,-rpath,"$libdir"
echo "built a C++ host of the control without Qt against $prefix"

# A fresh user: their own data and settings folders, a simulated receiver.
export XDG_DATA_HOME="$work/data" VEXA_CONFIG_DIR="$work/config"
mkdir -p "$VEXA_CONFIG_DIR"
"$build/apps/sim/vexa-sim" --device 7 > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^/dev/' "$work/sim.out" && break; sleep 0.1; done
pty=$(grep -m1 '^/dev/' "$work/sim.out")
printf '[Ports]\nCOM1=%s\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n' \
  "$pty" > "$VEXA_CONFIG_DIR/vexa32.ini"

"$work/core-host" | tee "$work/core-host.out"
grep -q '^tick status [1-3]' "$work/core-host.out"
echo "the C++ host without Qt tracked the simulator"
"$prefix/bin/vexa" register
"$work/vexa-c-host" --seconds 4 | tee "$work/host.out"
grep -q '^tick status [1-3] ' "$work/host.out"
"$prefix/bin/vexa" unregister
if "$work/vexa-c-host" --seconds 1 >/dev/null 2>&1; then
  echo "the control was still created after unregistering" >&2; exit 1
fi
# The Qt host tracks too: alive after three seconds, offscreen.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/qt-host/vexa-qt-host" >/dev/null 2>&1 || status=$?
test "$status" = 124 || { echo "the Qt example host exited with $status" >&2; exit 1; }
echo "the Qt example host tracks the simulator"
echo "the C host created the control by its ProgID and tracked the simulator"
