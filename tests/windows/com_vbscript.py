#!/usr/bin/env python3
"""Runs ComHost.vbs under Wine's cscript against the receiver simulator on
COM1 (tests/wine_sim.py starts it) and checks what it says and what it left
in the settings file.

What Wine's script host cannot do is reported and not failed: it connects no
handlers (WScript.ConnectObject, Err 445) and WScript.Sleep is a stub (Err
445), so a script cannot serve the thread's messages and the control's
timers: no Tick, no record written, no playback past its first record. The C++
host (windows_com_tests, windows_com_live_tests) shows those.

usage: com_vbscript.py WINE OCX SCRIPT SETTINGS_DIR
"""
import os
import re
import struct
import subprocess
import sys

NOT_IMPLEMENTED = "445"  # "Object doesn't support this action": E_NOTIMPL


def windows(path):
    return "Z:" + path.replace("/", "\\")


def main():
    wine, ocx, script, folder = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "vexa32.ini")
    with open(settings, "w") as f:
        f.write("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
                "systime=1\ntimezone=0\noffset=0\n")
    played = os.path.join(folder, "played.log")
    recorded = os.path.join(folder, "recorded.log")
    with open(played, "wb") as f:
        for i in range(5):
            # status, latitude, longitude, elevation, heading, speed, stamp
            f.write(struct.pack("<i4x5di4x", 3, 41.25 + i, -70.5, 100.0, 45.0, 10.0, 1700000000 + i))
    if os.path.exists(recorded):
        os.remove(recorded)

    env = dict(os.environ, VEXA_CONFIG_DIR=windows(folder))
    subprocess.run([wine, "regsvr32", "/s", windows(ocx)], check=True)
    try:
        done = subprocess.run([wine, "cscript", "//nologo", windows(script), windows(played), windows(recorded)],
                              env=env, capture_output=True, text=True, errors="replace", timeout=240)
    finally:
        subprocess.run([wine, "regsvr32", "/u", "/s", windows(ocx)])
    print(done.stdout, end="")
    print(done.stderr, end="", file=sys.stderr)
    said = {}
    for line in done.stdout.splitlines():
        name, _, value = line.strip().partition("=")
        said.setdefault(name, []).append(value)

    def one(name):
        return said.get(name, [None])[-1]

    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    check(one("done") == "1", "the script did not run to its end")
    check(one("play") == "True", f"PlayLog: {one('play')}")
    # In the simulator's quadrant, as the next start's position must be.
    check(one("playlat") == "41.25" and one("playlon") == "-70.5", "the played position")
    check(one("start") == "True", f"Start: {one('start')}")
    check(one("status") in ("2", "3"), f"no fix from the simulator: status {one('status')}")
    check(abs(float(one("latitude") or 0) - 42.5) < 0.5, f"latitude {one('latitude')}")
    check(abs(float(one("longitude") or 0) + 71.5) < 0.5, f"longitude {one('longitude')}")
    check(re.fullmatch(r"\d\d/\d\d/\d\d", one("date") or "") is not None, f"date {one('date')!r}")
    check(re.fullmatch(r"\d\d:\d\d:\d\d", one("time") or "") is not None, f"time {one('time')!r}")
    check(one("garmin45") == "True", "IsGarmin45")
    check(one("record") == "True", f"RecordLog: {one('record')}")
    check(os.path.exists(recorded), "no log file recorded")
    check(one("send") == "True", f"SendToDevice: {one('send')}")
    check(one("get") == "True", f"GetFromDevice: {one('get')}")
    points = [tuple(float(x) for x in p.split(",")) for p in said.get("waypoint", [])]
    check(one("read") == str(len(points)) and one("count") == str(len(points)), "waypoints read")
    # The simulator holds what was sent, and hands it back (in semicircles:
    # within a millionth of a degree).
    for sent in ((42.25, -71.75), (42.75, -71.25)):
        check(any(abs(p[0] - sent[0]) < 1e-6 and abs(p[1] - sent[1]) < 1e-6 for p in points),
              f"{sent} not downloaded: {points}")
    check(int(one("bytes") or 0) > 0, "no bytes read")

    # The last Stop, the live run's, saved its position.
    saved = dict(re.findall(r"(?m)^(lat|lon)=(.*)$", open(settings).read()))
    check(abs(float(saved.get("lat", 0)) - 42.5) < 0.5 and abs(float(saved.get("lon", 0)) + 71.5) < 0.5,
          f"saved position {saved}")
    check(re.fullmatch(r"-?\d+\.\d{6}", saved.get("lat", "")) is not None, f"lat saved as {saved.get('lat')!r}")

    # What the host could not do, said rather than failed.
    connect = one("connect")
    if connect == NOT_IMPLEMENTED:
        print("not shown here: WScript.ConnectObject is not implemented by this script host (Err 445); no Tick")
    else:
        check(connect == "0" and "tick" in said, f"ConnectObject: Err {connect}, ticks {said.get('tick')}")
    sleeps = said.get("sleep", [])
    if sleeps:
        check(all(s == NOT_IMPLEMENTED for s in sleeps), f"WScript.Sleep: {sleeps}")
        print("not shown here: WScript.Sleep is not implemented by this script host (Err 445): "
              "the control's timers are not served, so nothing is recorded and playback stays at its first record")
    else:
        check(one("atend") == "True", "playback did not reach the end")
        check(os.path.getsize(recorded) >= 56, "nothing recorded")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
