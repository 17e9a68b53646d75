#!/usr/bin/python3
"""CPU and memory of 'vexa serve' and of gpsd on the same simulated receiver.

    tests/serve/measure.py BUILD_DIR [--clients N] [--seconds S]

Starts vexa-sim (generic NMEA) on a pseudo-terminal, then each server in turn
with N watching clients that read every report, and prints the server's CPU
time over S seconds, its resident and peak memory, and the reports each
client received. Needs gpsd for the comparison row.
"""

import argparse
import os
import re
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def watch(port, clients, seconds, pid):
    sel = selectors.DefaultSelector()
    counts = {}
    for _ in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b'?WATCH={"enable":true,"json":true};\n')
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        counts[s] = 0
    end_warmup = time.monotonic() + 5
    start_cpu = None
    end = end_warmup + seconds
    while time.monotonic() < end:
        if start_cpu is None and time.monotonic() >= end_warmup:
            start_cpu = cpu_seconds(pid)
            for s in counts:
                counts[s] = 0
        for key, _ in sel.select(0.2):
            try:
                data = key.fileobj.recv(65536)
            except ConnectionError:
                data = b""
            if not data:  # the server dropped or refused it
                sel.unregister(key.fileobj)
                continue
            counts[key.fileobj] += data.count(b'"class":"TPV"')
    cpu = cpu_seconds(pid) - start_cpu
    rss, hwm = status_kb(pid, "VmRSS"), status_kb(pid, "VmHWM")
    for s in counts:
        s.close()
    return cpu, rss, hwm, min(counts.values()), max(counts.values())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=30)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vexa-serve-measure-")
    link = os.path.join(work, "gps")
    sim = subprocess.Popen([os.path.join(args.build, "apps/sim/vexa-sim"), "--device", "7", "--link", link],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(link):
            time.sleep(0.05)
        with open(os.path.join(work, "vexa32.ini"), "w") as f:
            f.write(f"[Init]\ndevice=7\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n[Ports]\nCOM1={link}\n")
        env = dict(os.environ, VEXA_CONFIG_DIR=work, QT_QPA_PLATFORM="offscreen")
        serve = subprocess.Popen([os.path.join(args.build, "apps/vexa"), "serve", "--listen", "127.0.0.1:0"],
                                 stdout=subprocess.PIPE, text=True, env=env)
        port = int(re.search(r"127\.0\.0\.1:(\d+)", serve.stdout.readline()).group(1))
        rows = [("vexa serve",) + watch(port, args.clients, args.seconds, serve.pid)]
        serve.terminate()
        serve.wait()
        if shutil.which("gpsd"):
            port = free_port()
            gpsd = subprocess.Popen(["gpsd", "-N", "-n", "-b", "-S", str(port), "-F", os.path.join(work, "sock"),
                                     link], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
            rows.append(("gpsd",) + watch(port, args.clients, args.seconds, gpsd.pid))
            gpsd.terminate()
            gpsd.wait()
        print(f"{args.clients} watching clients, {args.seconds} s")
        print(f"{'server':12} {'CPU s':>7} {'CPU %':>6} {'RSS KB':>8} {'peak KB':>8} {'TPV/client':>11}")
        for name, cpu, rss, hwm, low, high in rows:
            print(f"{name:12} {cpu:7.2f} {100 * cpu / args.seconds:6.2f} {rss:8} {hwm:8} {low:5}-{high:<5}")
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
