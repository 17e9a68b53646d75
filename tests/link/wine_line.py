#!/usr/bin/env python3
"""Runs a Windows test program under Wine with its COM1 on a pseudo-terminal.

Wine's COM1 is the path the prefix's registry names (HKLM\\Software\\Wine\\Ports,
set when the prefix is made); that path is made a link to the slave of a fresh
pseudo-terminal whose master echoes every byte back, so that the program sees
a receiver that answers each write with the same bytes.

usage: wine_line.py LINK WINE PROGRAM [ARGS...]
"""
import os
import pty
import selectors
import subprocess
import sys
import tty


def main():
    link, command = sys.argv[1], sys.argv[2:]
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    os.set_blocking(master, False)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    program = subprocess.Popen(command)
    # The slave stays open here too, so that the line does not hang up
    # between the program's opens.
    echo = selectors.DefaultSelector()
    echo.register(master, selectors.EVENT_READ)
    pending = b""
    while program.poll() is None:
        for _ in echo.select(timeout=0.05):
            try:
                pending += os.read(master, 4096)
            except (BlockingIOError, OSError):
                pass
        if pending:
            try:
                pending = pending[os.write(master, pending):]
            except BlockingIOError:
                pass
    os.remove(link)
    return program.returncode


if __name__ == "__main__":
    sys.exit(main())
