#!/bin/sh
# Draws the Initialize GPS dialog offscreen into a PNG for the README:
#
#   scripts/dialog-picture.sh [FILE]      (default docs/initialize-gps.png)
#
# The dialog opens on a sample settings file in a temporary folder, so the
# user's own settings are neither shown nor touched. VEXA_BUILD_DIR names a
# build that already holds apps/vexa; otherwise the default preset is built.
set -eu
cd "$(dirname "$0")/.."
out=${1:-docs/initialize-gps.png}

if [ -n "${VEXA_BUILD_DIR:-}" ] && [ -x "$VEXA_BUILD_DIR/apps/vexa" ]; then
  vexa=$VEXA_BUILD_DIR/apps/vexa
else
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target vexa
  vexa=build/apps/vexa
fi

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
cat >"$config/vexa32.ini" <<'INI'
[Init]
device=3
port=0
settings=4800,8,N,1
state=0
lat=42 30
lon=-71 30
systime=1
timezone=1
INI

# An Eastern computer, so that the zone list shows a mapped zone.
VEXA_CONFIG_DIR=$config TZ=America/New_York QT_QPA_PLATFORM=offscreen \
  "$vexa" init --screenshot "$out"
echo "wrote $out"
