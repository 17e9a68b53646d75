#!/usr/bin/env python3
"""Writes track-nmea.log: one minute of a receiver driving north-east of
42.5 N, 71.5 W, one $GPRMC, $GPGGA, $GPGSA and $PGRMZ a second, CR LF line
ends. The first three seconds have no fix yet."""

import math
import sys


def sentence(body):
    checksum = 0
    for ch in body.encode("ascii"):
        checksum ^= ch
    return "$%s*%02X\r\n" % (body, checksum)


def ddmm(value, degree_digits):
    value = abs(value)
    degrees = int(value)
    minutes = (value - degrees) * 60.0
    text = "%0*d%07.4f" % (degree_digits, degrees, minutes)
    if text[degree_digits:].startswith("60"):  # minutes rounded up to 60
        text = "%0*d%07.4f" % (degree_digits, degrees + 1, 0.0)
    return text


def main(path):
    lat, lon = 42.5, -71.5
    altitude = 118.0        # metres
    lines = []
    for second in range(60):
        knots = 0.0 if second < 3 else 12.0 + second * 0.2
        course = 30.0 + second * 1.0
        hhmmss = "1400%02d" % second
        fix = second >= 3
        lat_text, lon_text = ddmm(lat, 2), ddmm(lon, 3)
        ns = "N" if lat >= 0 else "S"
        ew = "E" if lon >= 0 else "W"
        lines.append(sentence("GPRMC,%s,%s,%s,%s,%s,%s,%05.1f,%05.1f,150626,014.9,W"
                              % (hhmmss, "A" if fix else "V", lat_text, ns, lon_text, ew,
                                 knots, course)))
        lines.append(sentence("GPGGA,%s,%s,%s,%s,%s,%d,%02d,1.2,%.1f,M,-33.0,M,,"
                              % (hhmmss, lat_text, ns, lon_text, ew, 1 if fix else 0,
                                 7 if fix else 0, altitude)))
        lines.append(sentence("GPGSA,A,%d,02,05,07,13,19,24,30,,,,,,2.1,1.2,1.7"
                              % (3 if fix else 1)))
        lines.append(sentence("PGRMZ,%d,f,%d" % (round(altitude * 3.28083989502), 3 if fix else 1)))
        # Move on for the next second.
        distance = knots / 3600.0 / 60.0          # degrees of latitude
        lat += distance * math.cos(math.radians(course))
        lon += distance * math.sin(math.radians(course)) / math.cos(math.radians(lat))
        altitude += 0.5
    with open(path, "w", newline="") as out:
        out.write("# Sample capture made by make-track-nmea.py: a simulated receiver, 60 s\n")
        out.writelines(lines)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "track-nmea.log")
