#!/usr/bin/env python3
"""Writes the fuzz target's own seeds into the folder given (default: the
folder of this script's seeds/). Each seed starts with the target's three
header bytes: receiver type, read sizes, set-up."""

import os
import re
import struct
import sys


def announce_word(number):
    """The announcement word as the decoder defines it, CR LF included."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "protocols", "Announcement.h")
    with open(header, encoding="ascii") as f:
        letters = re.search(r'kAnnounceLetters%d = "([A-Z]{6})"' % number, f.read()).group(1)
    return letters.encode("ascii") + b"\r\n"


def sentence(body, lower=False):
    checksum = 0
    for ch in body.encode("ascii"):
        checksum ^= ch
    digits = ("%02x" if lower else "%02X") % checksum
    return ("$%s*%s\r\n" % (body, digits)).encode("ascii")


def garmin(packet_id, data):
    body = bytes([packet_id, len(data)]) + bytes(data)
    body += bytes([(-sum(body)) & 0xFF])
    wire = bytearray(b"\x10")
    for b in body:
        wire.append(b)
        if b == 0x10:
            wire.append(0x10)
    return bytes(wire + b"\x10\x03")


def semicircles(degrees):
    return struct.pack("<i", int(degrees * 11930464.711111112))


def waypoint(lat, lon):
    return (b"WPT001" + semicircles(lat) + semicircles(lon)).ljust(58, b" ")


def rockwell(message_id, words):
    count = len(words)
    head = [0x81FF, message_id, count, 0]
    head.append((-sum(head)) & 0xFFFF)
    out = struct.pack("<5H", *head)
    if count:
        out += struct.pack("<%dH" % count, *words)
        out += struct.pack("<H", (-sum(words)) & 0xFFFF)
    return out


def real6(value):
    if value == 0:
        return bytes(6)
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    exponent = (bits >> 52) & 0x7FF
    fraction = (bits & ((1 << 52) - 1)) >> 13
    sign = bits >> 63
    return bytes([(exponent - 1023 + 129) & 0xFF]) + (fraction | (sign << 39)).to_bytes(5, "little")


def real4(value):
    if value == 0:
        return bytes(4)
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    exponent = (bits >> 23) & 0xFF
    fraction = bits & 0x7FFFFF
    sign = bits >> 31
    return bytes([(exponent + 2) & 0xFF]) + (fraction | (sign << 23)).to_bytes(3, "little")


def message103(valid=True, mode=4):
    m = bytearray(rockwell(103, [0] * 58))
    m[20:26] = real6(45296.0)
    m[26:32] = struct.pack("<3H", 4, 7, 1998)
    m[54:58] = real4(3.0)
    m[58:62] = real4(-4.0)
    m[66:72] = real6(0.7417649320975901)
    m[72:78] = real6(-1.2479104151759457)
    m[78:82] = real4(120.5)
    m[124:126] = struct.pack("<H", (0x08 if valid else 0) | (mode << 4))
    data = struct.unpack("<58H", bytes(m[10:126]))
    return rockwell(103, list(data))


def message1000(no_fix=False, two_d=False):
    words = [0] * 31                      # data words 6 to 36
    def put(word, value):
        words[word - 6] = value & 0xFFFF
    put(10, 0x0004 if no_fix else 0)
    put(11, 0x0002 if two_d else 0)
    for word, value in zip(range(19, 25), (4, 7, 1998, 12, 30, 5)):
        put(word, value)
    for word, value in ((27, 74176493), (29, -124791041), (31, 12050), (34, 500)):
        value &= 0xFFFFFFFF
        put(word, value & 0xFFFF)
        put(word + 1, value >> 16)
    put(36, 1571)
    return rockwell(1000, words)


def message1002():
    words = [0] * 45                      # data words 6 to 50
    for k in range(12):
        words[15 + 3 * k - 6] = k % 8
    return rockwell(1002, words)


NMEA_FIX = (sentence("GPRMC,123519,A,4230.1234,N,07130.5678,W,022.4,084.4,230394,003.1,W")
            + sentence("GPGGA,123519,4230.1234,N,07130.5678,W,1,08,0.9,545.4,M,46.9,M,,")
            + sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")
            + sentence("PGRMZ,1494,f,3"))


def seeds():
    yield "nmea-fix", 7, 0, 0, NMEA_FIX
    yield "nmea-split-reads", 2, 200, 0, NMEA_FIX + sentence("PGRMZ,455,m,3") + sentence("GPGSA,A,1,,,,,,,,,,,,,,,")
    yield "nmea-lower-case-checksum", 6, 0, 0, sentence("GPRMC,123519.00,A,4230.1,N,07130.5,W,1.0,2.0,230394,,", True) + NMEA_FIX
    yield "nmea-rockwell-channels", 0, 0, 0, sentence("PRWIZCH,01,7,02,F,03,A,00,F,05,1,06,2,07,4,08,x,09,,10,9,11,C,12,3")
    yield "ombrix-handshake", 0, 0, 0, announce_word(1) + NMEA_FIX + NMEA_FIX
    yield "trimble-upload", 5, 0, 3, sentence("PTNLA,WPI") * 5
    yield "garmin-download-waypoints", 3, 0, 0, (garmin(27, [2, 0]) + garmin(35, waypoint(42.5, -71.5))
                                              + garmin(35, waypoint(1e-5, 1.3e-6)) + garmin(12, [7, 0]))
    yield "garmin-download-route", 3, 0, 8, (garmin(27, [3, 0]) + garmin(29, b"\xc8ROUTE 200".ljust(21, b" "))
                                          + garmin(30, waypoint(42.5, -71.5)) + garmin(29, b"\x01")
                                          + garmin(30, waypoint(42.6, -71.4)) + garmin(12, [4, 0]))
    yield "garmin-upload", 2, 0, 3, garmin(6, [27, 0]) + garmin(6, [35, 0]) * 3 + garmin(6, [12, 0])
    yield "garmin-stuffed", 3, 5, 0, garmin(16, [16] * 16) + garmin(35, waypoint(0.0000107, 0.0000013)) + garmin(99, [])
    yield "garmin-and-nmea", 3, 0, 0, garmin(35, waypoint(42.5, -71.5)) + NMEA_FIX
    yield "rockwell-103", 4, 0, 0, message103() + message103(valid=False) + message103(mode=3) + message103(mode=2)
    yield "rockwell-103-text-between", 4, 7, 0, b"$GPGGA,junk\r\n" + message103() + b"\xff\x00" + message103()
    yield "ketavo-handshake", 1, 0, 0, (announce_word(1) + message1000() + message1002() + message1000(two_d=True)
                                      + message1000(no_fix=True) + message1002() + message1000())
    yield "ketavo-word2", 1, 150, 0, announce_word(2) + message1002() * 6 + rockwell(77, [])
    yield "out-of-table", 8, 0, 0, NMEA_FIX + garmin(27, [1, 0]) + message103()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, device, reads, setup, body in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([device, reads, setup]) + body)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds"))
