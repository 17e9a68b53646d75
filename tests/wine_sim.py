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

# Makes the simulator's pseudo-terminal the controlling terminal of a session
# of its own, and holds it until standard input closes. Otherwise the Wine
# server, a session leader that opens COM1 without O_NOCTTY, takes it for its
# own, and the simulator's end hangs it up with a SIGHUP, upon which the server
# prints its objects onto a test's standard error.
HOLDER = """
import os, signal, sys
signal.signal(signal.SIGHUP, signal.SIG_IGN)
fd = os.open(sys.argv[1], os.O_RDWR)
print("held", flush=True)
sys.stdin.read()
"""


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
    holder = None
    try:
        # Its first line names the pseudo-terminal once the link is there.
        slave = sim.stdout.readline().strip()
        if not slave:
            print("the simulator did not start", file=sys.stderr)
            return 1
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, slave], start_new_session=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if holder.stdout.readline().strip() != "held":
            print(f"cannot hold {slave}", file=sys.stderr)
            return 1
        return subprocess.call(command)
    finally:
        sim.send_signal(signal.SIGINT)
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
        if holder:
            holder.stdin.close()
            holder.wait()
        if os.path.lexists(link):
            os.remove(link)


if __name__ == "__main__":
    sys.exit(main())
