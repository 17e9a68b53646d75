#!/usr/bin/env python3
"""vexa.exe decode under Wine against the native vexa decode, byte for byte.

Each case runs both programs on the same capture with the same arguments and
compares their standard output, standard error and exit status: the sample
capture in every output form, and every capture of the shared corpus when
VEXA_CORPUS_DIR names it. Exits 77 (skipped) when the native build is not
there to compare with.

usage: decode_same.py NATIVE_VEXA WINE WINDOWS_VEXA SAMPLE_CAPTURE
"""
import glob
import os
import subprocess
import sys

SKIPPED = 77


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return done.returncode, done.stdout, done.stderr


def main():
    native, wine, windows, sample = sys.argv[1:5]
    if not os.access(native, os.X_OK):
        print(f"no native vexa at {native}: build the default preset first", file=sys.stderr)
        return SKIPPED
    cases = [
        ["--device", "7", "--start", "42.5,-71.5", sample],
        ["--json", "--device", "7", "--start", "42.5,-71.5", sample],
        ["--raw", "--device", "7", "--start", "42.5,-71.5", sample],
        ["--device", "7", "--start", "42.5,-71.5", "--chunk", "77", sample],
    ]
    corpus = os.environ.get("VEXA_CORPUS_DIR")
    if corpus:
        for capture in sorted(glob.glob(os.path.join(corpus, "**", "*.log"), recursive=True)):
            # The corpus keeps bare LF line ends; device 2 takes any NMEA talker.
            cases.append(["--crlf", "--json", "--device", "2", "--start", "42.5,-71.5", capture])
    else:
        print("VEXA_CORPUS_DIR is not set: the sample capture only", file=sys.stderr)
    failures = 0
    for args in cases:
        expected = run([native, "decode"] + args)
        got = run([wine, windows, "decode"] + args)
        if got != expected:
            failures += 1
            print(f"differs: decode {' '.join(args)}", file=sys.stderr)
            for name, a, b in zip(("status", "stdout", "stderr"), expected, got):
                if a != b:
                    print(f"  {name}: native {a[:300]!r}\n  {name}: windows {b[:300]!r}", file=sys.stderr)
        elif not expected[1] and args[-1] == sample:
            failures += 1
            print(f"no output from decode {' '.join(args)}", file=sys.stderr)
    print(f"{len(cases) - failures} of {len(cases)} decodes the same byte for byte")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
