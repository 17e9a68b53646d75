#!/usr/bin/env python3
"""Runs a command with a settings folder of its own and checks what it prints.

The folder (VEXA_CONFIG_DIR) holds a vexa32.ini whose [Init] section names the
simulator's receiver on COM1; the command must end with status 0 and print at
least MIN lines of values (tab-separated as vexa track prints them, or as
vexa link does: "[3 s] status 3 ..., position 42.500078 -71.499893, ...") that show a fix (status 2 or 3) near the simulator's track at 42.5,-71.5.

usage: expect_lines.py MIN COMMAND [ARGS...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SETTINGS = ("[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
            "systime=1\ntimezone=0\noffset=0\n")


LINK_LINE = re.compile(r"^\[\d+ s\] status (\d+)[^,]*, position (\S+) (\S+),")


def fix(line):
    """(status, latitude, longitude) of a line of values, or None."""
    if m := LINK_LINE.match(line):
        return int(m[1]), float(m[2]), float(m[3])
    fields = line.split("\t")
    try:
        return int(fields[0]), float(fields[1]), float(fields[2])
    except (IndexError, ValueError):
        return None


def main():
    wanted, command = int(sys.argv[1]), sys.argv[2:]
    folder = tempfile.mkdtemp(prefix="vexa-wine-")
    try:
        with open(os.path.join(folder, "vexa32.ini"), "w", newline="\r\n") as ini:
            ini.write(SETTINGS)
        env = dict(os.environ, VEXA_CONFIG_DIR=folder)
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, text=True, timeout=120)
        sys.stdout.write(done.stdout)
        fixes = [f for f in map(fix, done.stdout.splitlines()) if f]
        good = [f for f in fixes if f[0] in (2, 3) and abs(f[1] - 42.5) < 0.5 and abs(f[2] + 71.5) < 0.5]
        print(f"status {done.returncode}; {len(good)} of {len(fixes)} lines show a fix on the track")
        if done.returncode != 0 or len(good) < wanted:
            return 1
        with open(os.path.join(folder, "vexa32.ini"), newline="") as ini:
            saved = ini.read()
        print(saved)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
