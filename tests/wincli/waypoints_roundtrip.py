#!/usr/bin/env python3
"""vexa.exe waypoints with the simulated Garmin GPS 45 on COM1: a CSV file
sent, the receiver's list got back as CSV and as GPX with the same points,
and a GPX file refused with the reason (the Windows build reads no GPX).

usage: waypoints_roundtrip.py WINE VEXA_EXE
"""
import os
import shutil
import subprocess
import sys
import tempfile

SETTINGS = ("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
            "systime=1\ntimezone=0\noffset=0\n")
POINTS = "lat,lon,name\n42.5,-71.5,HOME\n42.501234567,-71.498765432,PARK\n-33.9,151.2,SYDNEY\n"


def main():
    wine, vexa = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="vexa-wine-wpt-")
    try:
        with open(os.path.join(folder, "vexa32.ini"), "w") as ini:
            ini.write(SETTINGS)
        env = dict(os.environ, VEXA_CONFIG_DIR=folder)

        def vexa_waypoints(*args):
            done = subprocess.run([wine, vexa, "waypoints"] + list(args), env=env, cwd=folder,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            print(f"waypoints {' '.join(args)}: status {done.returncode}\n{done.stdout}{done.stderr}")
            return done

        with open(os.path.join(folder, "points.csv"), "w") as f:
            f.write(POINTS)
        if vexa_waypoints("send", "--wait", "10", "points.csv").returncode != 0:
            return 1
        if vexa_waypoints("get", "--wait", "10", "-o", "back.csv").returncode != 0:
            return 1
        if vexa_waypoints("get", "--wait", "10", "-o", "back.gpx").returncode != 0:
            return 1
        with open(os.path.join(folder, "back.csv")) as f:
            rows = [line.split(",") for line in f.read().splitlines()[1:]]
        got = {r[2]: (float(r[0]), float(r[1])) for r in rows}
        print(got)
        wanted = {"HOME": (42.5, -71.5), "PARK": (42.501234567, -71.498765432), "SYDNEY": (-33.9, 151.2)}
        for name, (lat, lon) in wanted.items():
            # The receiver keeps positions to about a metre.
            if name not in got or abs(got[name][0] - lat) > 1e-5 or abs(got[name][1] - lon) > 1e-5:
                print(f"{name} did not come back as it went", file=sys.stderr)
                return 1
        with open(os.path.join(folder, "back.gpx")) as f:
            gpx = f.read()
        if gpx.count("<wpt ") != len(got) or 'lat="42.50123' not in gpx:
            print("the GPX file does not hold the points", file=sys.stderr)
            return 1
        refused = vexa_waypoints("send", "back.gpx")
        if refused.returncode == 0 or "GPX files cannot be read by this build" not in refused.stderr:
            return 1
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
