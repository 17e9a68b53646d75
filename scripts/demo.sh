#!/bin/bash
# The main job on the built-in simulated receiver: installs what the build
# needs, builds vexa, and runs 'vexa demo', which plays a simulated receiver on
# a pseudo-terminal and tracks it through the control. With a display the
# Monitor GPS Connection dialog shows the live values; without one they are
# printed once a second.
#
#   scripts/demo.sh [--device N] [--seconds N] [--json]
#       receiver type 0-7 (default 3, Garmin GPS 45); until Ctrl-C, or the
#       dialog's Stop button, unless --seconds is given
#
# The demo keeps its settings in a temporary folder of its own, so the user's
# vexa32.ini is untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target vexa >/dev/null
exec build/apps/vexa demo "$@"
