#!/usr/bin/env python3
"""Registers vexa32.ocx with Wine's regsvr32, checks every key and value it
wrote with Wine's reg, unregisters it and checks that exactly those are gone:
a key another program added under the control's class id stays.

With VEXA_EXE, vexa.exe's register and unregister do what regsvr32 did, on
the vexa32.ocx beside it.

usage: com_registration.py WINE OCX [VEXA_EXE]
"""
import os
import subprocess
import sys
import tempfile

CONTROL = r"CLSID\{1BBF7856-A8EF-45D2-9444-442A8814A49C}"
PAGE = r"CLSID\{B5856005-E438-4CBD-A7AF-881AD2FF8E94}"
LIBRARY = r"TypeLib\{22C61001-5478-45CF-92F9-956B41BC55F4}\1.0"
# Another program's key under the control's class id.
FOREIGN = CONTROL + r"\Implemented Categories\{40FC6ED4-2438-11CF-A3DB-080036F12502}"


def expected(ocx):
    """(key, value name or None for the default, data) of what registering writes."""
    return [
        (CONTROL, None, "VEXA Control"),
        (CONTROL + r"\InprocServer32", None, ocx),
        (CONTROL + r"\InprocServer32", "ThreadingModel", "Apartment"),
        (CONTROL + r"\ProgID", None, "VEXA32.VEXACtrl.1"),
        (CONTROL + r"\Control", None, None),
        (CONTROL + r"\MiscStatus", None, "0"),
        (CONTROL + r"\MiscStatus\1", None, str(0x20591)),
        (CONTROL + r"\ToolboxBitmap32", None, ocx + ", 1"),
        (CONTROL + r"\TypeLib", None, "{22C61001-5478-45CF-92F9-956B41BC55F4}"),
        (CONTROL + r"\Version", None, "1.0"),
        ("VEXA32.VEXACtrl.1", None, "VEXA Control"),
        (r"VEXA32.VEXACtrl.1\CLSID", None, "{1BBF7856-A8EF-45D2-9444-442A8814A49C}"),
        (PAGE, None, "VEXA Property Page"),
        (PAGE + r"\InprocServer32", None, ocx),
        (PAGE + r"\InprocServer32", "ThreadingModel", "Apartment"),
        (PAGE + r"\ProgID", None, "VEXA.VEXAPropPage.1"),
        ("VEXA.VEXAPropPage.1", None, "VEXA Property Page"),
        (r"VEXA.VEXAPropPage.1\CLSID", None, "{B5856005-E438-4CBD-A7AF-881AD2FF8E94}"),
        # Written by RegisterTypeLib from the module's own type library.
        (LIBRARY, None, "VEXA Control module"),
        (LIBRARY + r"\0\win64", None, ocx),
        (r"Interface\{30AECC98-F6A9-440D-B003-A4E186177DD6}", None, "_DVEXA"),
        (r"Interface\{932A8856-5369-449D-96ED-1EBF10473DCD}", None, "_DVEXAEvents"),
    ]


def run(wine, *args):
    return subprocess.run([wine, *args], capture_output=True, text=True, errors="replace")


def snapshot(wine, keys):
    """{key: {value name or None: data}}, None for a key that is not there.

    Each start of Wine costs seconds, so every query goes to one command
    interpreter, each after a line that marks it."""
    keys = sorted(set(keys))
    with tempfile.NamedTemporaryFile("w", suffix=".bat", delete=False) as script:
        script.write("@echo off\r\n")
        for i, key in enumerate(keys):
            script.write(f'echo =={i}\r\nreg query "HKCR\\{key}" 2>&1\r\nif errorlevel 1 echo ==missing\r\n')
    try:
        done = run(wine, "cmd", "/c", "Z:" + script.name.replace("/", "\\"))
    finally:
        os.remove(script.name)
    found, current = {}, None
    for line in done.stdout.splitlines():
        line = line.rstrip("\r")
        if line.startswith("==") and line[2:].isdigit():
            current = keys[int(line[2:])]
            found[current] = {}
        elif current is None:
            continue
        elif line == "==missing":
            found[current] = None
        elif line.startswith("    "):
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                data = parts[2] if len(parts) == 3 else ""
                if parts[0] != "(Default)":
                    found[current][parts[0]] = data
                elif data != "(value not set)":
                    found[current][None] = data
    return found


def main():
    wine, ocx = sys.argv[1], sys.argv[2]
    # regsvr32 takes a leading slash for a switch: the file by its drive Z: name.
    ocx = "Z:" + ocx.replace("/", "\\") if ocx.startswith("/") else ocx
    if len(sys.argv) > 3:
        register, unregister = [sys.argv[3], "register"], [sys.argv[3], "unregister"]
    else:
        register, unregister = ["regsvr32", "/s", ocx], ["regsvr32", "/u", "/s", ocx]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    ours = expected(ocx)
    keys = [key for key, _, _ in ours] + [FOREIGN]
    done = run(wine, *register)
    check(done.returncode == 0, f"{register}: status {done.returncode} {done.stdout} {done.stderr}")
    registered = snapshot(wine, keys)
    for key, name, data in ours:
        values = registered.get(key)
        if values is None:
            check(False, f"{key} missing")
        elif data is not None:
            got = values.get(name)
            check(got is not None and got.lower() == data.lower(), f"{key} [{name or '@'}]: {got!r}, not {data!r}")

    check(run(wine, "reg", "add", "HKCR\\" + FOREIGN, "/f").returncode == 0, "cannot add the foreign key")
    done = run(wine, *unregister)
    check(done.returncode == 0, f"{unregister}: status {done.returncode} {done.stdout} {done.stderr}")
    left = snapshot(wine, keys)
    for key in sorted(set(k for k, _, _ in ours)):
        if key == CONTROL:
            # Kept for the key below it, without our value.
            check(left.get(key) == {}, f"{key} after /u: {left.get(key)!r}")
        else:
            check(left.get(key) is None, f"{key} still there after /u: {left.get(key)!r}")
    check(left.get(FOREIGN) is not None, "the foreign key went with ours")
    done = run(wine, *unregister)
    check(done.returncode == 0, f"a second {unregister}: status {done.returncode}")

    run(wine, "reg", "delete", "HKCR\\" + CONTROL, "/f")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
