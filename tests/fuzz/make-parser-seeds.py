#!/usr/bin/env python3
"""Writes seeds for the parser fuzz targets from the tests' own cases: every
string literal of the tests of a parser (adjacent literals joined, escapes
decoded) becomes a seed of its target, behind the target's header bytes where
it has some. Log files are built from records like those of the playback
tests. Writes OUT_DIR/TARGET/ for each target.

    make-parser-seeds.py OUT_DIR"""

import hashlib
import math
import os
import re
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

LITERAL = re.compile(
    r'(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\((?P<raw>.*?)\)(?P=delim)"'
    r'|(?:u8|u|U|L)?"(?P<text>(?:[^"\\\n]|\\.)*)"'
    r"|(?P<gap>\s+|//[^\n]*|/\*.*?\*/)"
    r"|(?P<other>'(?:[^'\\\n]|\\.)*'|.)",
    re.S,
)
ESCAPE = re.compile(r'\\(x[0-9a-fA-F]+|[0-7]{1,3}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)', re.S)
SIMPLE = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "a": b"\a", "b": b"\b", "0": b"\0"}


def unescape(text):
    out = bytearray()
    at = 0
    for m in ESCAPE.finditer(text):
        out += text[at:m.start()].encode("utf-8")
        e = m.group(1)
        if e[0] == "x":
            out.append(int(e[1:], 16) & 0xFF)
        elif e[0] in "uU":
            out += chr(int(e[1:], 16)).encode("utf-8")
        elif e[0] in "01234567":
            out.append(int(e, 8) & 0xFF)
        else:
            out += SIMPLE.get(e, e.encode("utf-8"))
        at = m.end()
    out += text[at:].encode("utf-8")
    return bytes(out)


def literals(*paths):
    """The string literals of the sources, adjacent ones joined."""
    found = []
    for path in paths:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            source = f.read()
        current = None
        for m in LITERAL.finditer(source):
            if m.group("gap") is not None:
                continue
            if m.group("raw") is not None or m.group("text") is not None:
                piece = m.group("raw").encode("utf-8") if m.group("raw") is not None else unescape(m.group("text"))
                current = piece if current is None else current + piece
                continue
            if current is not None:
                found.append(current)
            current = None
        if current is not None:
            found.append(current)
    seen, unique = set(), []
    for text in found:
        if text not in seen and not text.startswith(b"#include"):
            seen.add(text)
            unique.append(text)
    return unique


def write(out, target, seeds):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)
    return len(seeds)


def log_record(status, lat, stamp):
    return struct.pack("<iiddddd", status, 0, lat, -lat, 100 + lat, 10 + lat, 20 + lat) + struct.pack("<ii", stamp, 0)


def logs():
    t0 = 1110204309  # 7 March 2005 14:05:09 UTC, as the playback tests use
    lo, hi = -(2**31), 2**31 - 1
    files = [
        log_record(3, 42.5, t0),
        b"".join(log_record(3, i + 1, t0 + d) for i, d in enumerate([0, 10, 20, 80])),
        b"".join(log_record(3, i, t0 + i) for i in range(8)) + b"\x01" * 55,
        log_record(3, 1, lo) + log_record(3, 2, hi) + log_record(2, 3, lo),
        log_record(3, 1, t0) + log_record(3, 2, t0 - 100) + log_record(3, 3, t0 + 86401),
        log_record(7, math.nan, t0) + log_record(-1, math.inf, t0 + 1) + log_record(3, 1e308, t0 + 2),
        log_record(0, 0, 0) * 6,
        log_record(3, 1, 2**31 - 1000) + log_record(3, 2, 2**31 - 1),
    ]
    headers = [bytes([0, 1, 10, 1]), bytes([1, 2, 40, 5]), bytes([0xFF, 60, 200, 210]), bytes([5, 0, 3, 199])]
    return [h + f for f in files for h in headers]


def main(out):
    counts = {}
    counts["decimal"] = write(out, "decimal", literals("tests/foundation/DecimalTest.cpp"))
    counts["comm_settings"] = write(out, "comm_settings", literals("tests/link/CommSettingsTest.cpp"))
    counts["gpsd_request"] = write(out, "gpsd_request", literals("tests/serve/GpsdJsonTest.cpp"))
    counts["listen"] = write(out, "listen", [t for t in literals("tests/serve/GpsdClientsTest.cpp")
                                             if b":" in t and len(t) < 64] +
                             [b"127.0.0.1:2947", b"[::1]:2947", b"localhost:0", b"0.0.0.0:65535"])
    ini = [t for t in literals("tests/foundation/PrivateProfileTest.cpp", "tests/ui/InitSettingsTest.cpp",
                               "tests/ui/InitOpeningTest.cpp", "tests/ui/EntryCheckTest.cpp")
           if b"=" in t or b"[" in t]
    counts["settings_file"] = write(out, "settings_file", [bytes([h]) + t for t in ini for h in (0x00, 0x39)])
    counts["registry"] = write(out, "registry", [t for t in literals("tests/module/RegistryTest.cpp")
                                                 if b"[" in t or b"=" in t])
    points = literals("tests/hosts/PointFileTest.cpp", "tests/hosts/WaypointsCommandTest.cpp")
    counts["waypoint_file"] = write(out, "waypoint_file",
                                    [b"\x00\x00" + t for t in points if b"<" in t] +
                                    [b"\x02\x02" + t for t in points if b"<rte" in t] +
                                    [b"\x01\x00" + t for t in points if b"," in t and b"<" not in t])
    wire = literals("tests/sim/SimWireTest.cpp", "tests/sim/SimulatorTest.cpp")
    counts["sim_wire"] = write(out, "sim_wire", [bytes([s]) + t for t in wire for s in range(7)])
    counts["sim_waypoint_file"] = write(out, "sim_waypoint_file",
                                        [t for t in literals("tests/sim/SimulatorTest.cpp", "tests/sim/SimCommandTest.cpp")
                                         if re.search(rb"(^|\n)\s*[WRP],", t)])
    feeds = []
    with open(os.path.join(ROOT, "tests/qtpositioning/PositionPluginTest.cpp"), encoding="utf-8") as f:
        for line in f:
            pairs = re.findall(r'\{"(vexa\.\w+)",\s*("(?:[^"\\]|\\.)*"|-?\d+|[^{}]+?)\}', line)
            seed = []
            for key, value in pairs:
                if value.startswith('"'):
                    seed.append(key.encode() + b"=" + unescape(value[1:-1]))
                elif re.fullmatch(r"-?\d+", value):
                    seed.append(key.encode() + b"#" + value.encode())
                else:
                    seed.append(key.encode() + b"=/tmp/drive.log")
            if seed:
                feeds.append(b"\n".join(seed))
    counts["feed_options"] = write(out, "feed_options", feeds)
    counts["log_playback"] = write(out, "log_playback", logs())
    for target, n in counts.items():
        print("fuzz-seeds: %d seeds for %s" % (n, target), file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
