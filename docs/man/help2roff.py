#!/usr/bin/env python3
"""Writes the manual pages and the bash completion of vexa from the built
program's own --help texts, so that neither can say other than the program.

    help2roff.py --vexa PATH --version X.Y --man-dir DIR --completion FILE

`vexa --help` gives the commands and their summaries; `vexa COMMAND --help`
gives each page: its usage lines become the synopsis, its paragraphs the
description, its indented lists of options (or of values) tagged paragraphs.
"""

import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
# "  --tick S        seconds between lines": a term, two spaces or more, its text.
ITEM = re.compile(r"^(\s+)(\S(?:.*?\S)?)(?:\s{2,}(\S.*))?$")
FILE_VALUES = {"FILE", "PATH", "DIR"}

# The one page whose text is not a command's help: what vexa is, and its files.
TOP_DESCRIPTION = """\
vexa drives the VEXA control from a terminal, as a host application does: it
tracks the GPS receiver of the saved settings, records and plays logs, moves
waypoints and routes, serves the receiver to gpsd's clients and simulates
receivers. Each command has a page of its own, vexa-COMMAND(1).
"""
TOP_FILES = """\
$VEXA_CONFIG_DIR/vexa32.ini, else $XDG_CONFIG_HOME/vexa/vexa32.ini, else
~/.config/vexa/vexa32.ini: the receiver settings (section [Init], chosen with
vexa init) and the device paths of the ports COM1 to COM4 (section [Ports]).
"""


def help_text(vexa, args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([vexa, *args, "--help"], capture_output=True, text=True, env=env, timeout=60)
    if run.returncode != 0 or not run.stdout.strip():
        sys.exit(f"help2roff: '{' '.join(['vexa', *args, '--help'])}' failed ({run.returncode}): {run.stderr}")
    return run.stdout


def blocks(text):
    out, current = [], []
    for line in text.rstrip("\n").split("\n"):
        line = line.rstrip()
        if line:
            current.append(line)
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


def indent(line):
    return len(line) - len(line.lstrip(" "))


def usage_and_rest(text):
    """The usage lines ("usage: ..." and the indented ones after it) and the blocks after them."""
    bs = blocks(text)
    first = bs[0] if bs else []
    usage = []
    while first and (not usage and first[0].startswith("usage:") or usage and indent(first[0]) > 0):
        usage.append(first.pop(0).replace("usage:", "", 1).strip())
    rest = ([first] if first else []) + bs[1:]
    return usage, rest


def esc(text):
    text = text.replace("\\", "\\e")
    return OPTION.sub(lambda m: m.group(1).replace("-", "\\-"), text)


def line_out(text):
    text = esc(text)
    return "\\&" + text if text.startswith((".", "'")) else text


def term_out(term):
    # Options bold, their values italic: "--record FILE" -> \fB\-\-record\fR \fIFILE\fR.
    words = []
    for i, word in enumerate(term.split(" ")):
        if OPTION.fullmatch(word.rstrip(",")) or (i == 0 and re.fullmatch(r"[a-z][\w-]*", word)):
            words.append("\\fB" + esc(word) + "\\fR")
        else:
            words.append("\\fI" + esc(word) + "\\fR" if word.isupper() else esc(word))
    return " ".join(words)


def items(lines):
    """An indented list: (term, [text lines], [verbatim lines]) for each entry."""
    base = min(indent(l) for l in lines)
    out = []
    for line in lines:
        m = ITEM.match(line)
        if indent(line) == base or not out:
            column = line.find(m.group(3)) if m and m.group(3) else None
            out.append({"term": m.group(2) if m else line.strip(), "text": [m.group(3)] if m and m.group(3) else [],
                        "column": column, "verbatim": []})
        else:
            entry = out[-1]
            if entry["column"] is None:
                entry["column"] = indent(line)
            if indent(line) > entry["column"] or entry["verbatim"]:
                entry["verbatim"].append(line[entry["column"]:])
            else:
                entry["text"].append(line.strip())
    return out


def body(rest):
    roff = []
    for block in rest:
        prose = []
        i = 0
        while i < len(block) and indent(block[i]) == 0:
            prose.append(block[i])
            i += 1
        if prose:
            roff += [".PP"] + [line_out(l) for l in prose]
        if i < len(block):
            for entry in items(block[i:]):
                roff += [".TP", term_out(entry["term"])] + [line_out(l) for l in entry["text"]]
                if entry["verbatim"]:
                    roff += [".nf"] + [line_out(l) for l in entry["verbatim"]] + [".fi"]
    return roff


def page(name, summary, version, usage, rest, see_also, sections=()):
    roff = [f'.TH {name.upper()} 1 "" "vexa {version}" "User Commands"', ".SH NAME",
            f"{esc(name)} \\- {esc(summary)}", ".SH SYNOPSIS", ".nf"]
    for u in usage:
        prog, _, args = u.partition(" ")
        if prog == "vexa" and args and re.match(r"[a-z]", args):
            sub, _, args = args.partition(" ")
            prog = f"vexa {sub}"
        roff.append(f"\\fB{esc(prog)}\\fR {esc(args)}".rstrip())
    roff += [".fi", ".SH DESCRIPTION"] + body(rest)
    for heading, text in sections:
        roff += [f".SH {heading}"] + body(blocks(text))
    roff += [".SH SEE ALSO", ",\n".join(f"\\fB{esc(p)}\\fR(1)" for p in see_also)]
    return "\n".join(roff) + "\n"


def command_list(text):
    commands = []
    for block in blocks(text):
        if block[0] == "commands:":
            for line in block[1:]:
                m = re.match(r"^\s+([a-z][\w-]*)\s+(\S.*)$", line)
                if m:
                    commands.append((m.group(1), m.group(2)))
    return commands


def options_of(text):
    """Every option the help names, and those that take a value (with its name)."""
    names, values = [], {}
    for m in re.finditer(r"(?<![\w-])(--?[A-Za-z][\w-]*)(?:[ =]\[?([A-Z][A-Z0-9_:,.@\[\]x]*))?", text):
        if m.group(1) not in names:
            names.append(m.group(1))
        if m.group(2) and re.match(r"^[A-Z]{1,}", m.group(2)):
            values.setdefault(m.group(1), m.group(2))
    return names, values


def completion(commands, helps, top_help):
    top_options = " ".join(o for o in ("--help", "--version") if o in top_help)
    cases = []
    for name, _ in commands:
        text = helps[name]
        usage, _ = usage_and_rest(text)
        subs = []
        for u in usage:
            m = re.match(rf"^vexa {name} ([a-z][\w-]*)\b", u)
            if m and m.group(1) not in subs:
                subs.append(m.group(1))
        names, values = options_of(text)
        if "--help" not in names:
            names.append("--help")
        files = [o for o, v in values.items() if re.sub(r"[^A-Z]", "", v) in FILE_VALUES]
        cases.append(f"    {name}) opts='{' '.join(names)}' subs='{' '.join(subs)}'"
                     f" values='{' '.join(values)}' files='{' '.join(files)}' ;;")
    return f"""# bash completion for vexa, generated from its --help texts.
_vexa() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
    local opts='' subs='' values='' files=''
    if (( COMP_CWORD == 1 )); then
        COMPREPLY=($(compgen -W '{' '.join(n for n, _ in commands)} {top_options}' -- "$cur"))
        return
    fi
    case ${{COMP_WORDS[1]}} in
{chr(10).join(cases)}
    *) return ;;
    esac
    # The word after an option that takes a value is that value.
    if [[ " $values " == *" $prev "* ]]; then
        [[ " $files " == *" $prev "* ]] && COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if [[ -n $subs ]] && (( COMP_CWORD == 2 )) && [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}}
complete -o filenames -F _vexa vexa
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vexa", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--man-dir", required=True)
    ap.add_argument("--completion", required=True)
    a = ap.parse_args()

    top = help_text(a.vexa, [])
    commands = command_list(top)
    if not commands:
        sys.exit("help2roff: 'vexa --help' lists no commands")
    helps = {name: help_text(a.vexa, [name]) for name, _ in commands}

    os.makedirs(a.man_dir, exist_ok=True)
    for old in os.listdir(a.man_dir):
        if old.endswith(".1"):
            os.remove(os.path.join(a.man_dir, old))
    pages = {}
    for name, summary in commands:
        usage, rest = usage_and_rest(helps[name])
        pages[f"vexa-{name}"] = page(f"vexa-{name}", summary, a.version, usage, rest, ["vexa"])
    # The command list's names may fill their column, leaving one space.
    usage, rest = usage_and_rest(top)
    rest = [[f"  {n}  {t}" for n, t in commands] if b[0] == "commands:" else b for b in rest]
    rest = [["Commands:"] + b if b[0].startswith("  ") else b for b in rest]
    rest = blocks(TOP_DESCRIPTION) + rest
    pages["vexa"] = page("vexa", "connect programs to a GPS receiver on a serial port", a.version, usage, rest,
                         [f"vexa-{n}" for n, _ in commands], [("FILES", TOP_FILES)])
    if "vexa-simulate" in pages:  # the simulator is also a program of its own
        pages["vexa-sim"] = ".so man1/vexa-simulate.1\n"
    for name, text in pages.items():
        with open(os.path.join(a.man_dir, name + ".1"), "w", encoding="utf-8") as f:
            f.write(text)

    os.makedirs(os.path.dirname(os.path.abspath(a.completion)), exist_ok=True)
    with open(a.completion, "w", encoding="utf-8") as f:
        f.write(completion(commands, helps, top))


if __name__ == "__main__":
    main()
