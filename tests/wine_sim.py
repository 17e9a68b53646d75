#!/usr/bin/env python3
"""Runs a Windows program under Wine with the receiver simulator on its COM1.

The simulator is the native build's (Wine runs the Windows build on this
machine, and the simulator needs pseudo-terminals, which only the native build
has); it links LINK, the path the prefix's registry names as COM1, to its
pseudo-terminal. Exits 77, for ctest to count the test as skipped, when the
native simulator has not been built.

usage: wine_sim.py SIMULATOR LINK [SIMULATOR OPTIONS...] -- COMMAND [ARGS...]
"""
import os
import signal
import subprocess
import sys

SKIPPED = 77


def main():
    simulator, link = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    split = rest.index("--")
    options, command = rest[:split], rest[split + 1:]
    if not os.access(simulator, os.X_OK):
        print(f"no native simulator at {simulator}: build the default preset first", file=sys.stderr)
        return SKIPPED
    if os.path.lexists(link):
        os.remove(link)
    sim = subprocess.Popen([simulator, "--link", link] + options, stdout=subprocess.PIPE, text=True)
    try:
        # Its first line names the pseudo-terminal once the link is there.
        if not sim.stdout.readline():
            print("the simulator did not start", file=sys.stderr)
            return 1
        return subprocess.call(command)
    finally:
        sim.send_signal(signal.SIGINT)
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
        if os.path.lexists(link):
            os.remove(link)


if __name__ == "__main__":
    sys.exit(main())
