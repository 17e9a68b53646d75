#!/bin/bash
# Builds VEXA and runs every test: the plain build, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the whole suite under
# ThreadSanitizer, the example hosts built against an installed copy, the
# Debian package installed and purged (scripts/package.sh), the Windows build
# (vexa32.ocx, vexa.exe and the layers below) tested under Wine
# (scripts/windows.sh), and each fuzz
# target (the decoder and every other parser of outside input) briefly. The
# sanitizers' options and suppressions (scripts/*.supp) come with the test
# presets, so `ctest --preset asan` or `--preset tsan` by hand runs the same.
#
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the plain build and its tests only
#
# Tests that read the shared receiver captures run when VEXA_CORPUS_DIR names
# their folder; they skip otherwise. VEXA_JOBS bounds the parallel builds and
# tests (default: one per core); VEXA_FUZZ_SECONDS the time of each fuzz
# target (default 10, about two minutes in all).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=${VEXA_JOBS:-$(nproc)}
fuzz_seconds=${VEXA_FUZZ_SECONDS:-10}

scripts/install-deps.sh

# Each stage's heading, and the time the one before it took.
stage=""
step() {
  if [ -n "$stage" ]; then printf '=== %s: %d s ===\n' "$stage" $((SECONDS - stage_started)); fi
  stage="$*"
  stage_started=$SECONDS
  printf '\n=== %s ===\n' "$*"
}

step "build and test"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if [ "$quick" = 1 ]; then step "plain tests passed"; exit 0; fi

step "install, and build and run the example hosts against the installed package"
scripts/examples.sh build

step "build the Debian package, install it into a private root and (as root or with sudo) the system, and purge it"
scripts/package.sh

step "build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "build and test under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

step "cross-build the Windows control, vexa.exe and the layers below with MinGW-w64 and run their tests under Wine"
scripts/windows.sh

if [ -x scripts/fuzz.sh ]; then
  step "fuzz every parser of outside input for ${fuzz_seconds} s each"
  scripts/fuzz.sh "$fuzz_seconds"
fi

step "all tests passed"
