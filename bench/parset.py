#!/usr/bin/env python3
"""par a paragraph at a time, for the typesetting bench.

    python3 bench/parset.py WIDTH [--justify] < text > lines

With --justify each paragraph is set by `par WIDTHj`; one par cannot
justify (a line would hold a single word) is set by `par WIDTH` instead,
ragged, for the measure to widen. Writes how many fell back so to stderr.
"""
import os
import subprocess
import sys

width = sys.argv[1]
justify = "--justify" in sys.argv[2:]
env = dict(os.environ, PARINIT="")


def par(body, options):
    return subprocess.run(["par", options], input=body, capture_output=True, text=True, env=env)


out, fallen, current = [], 0, []


def flush():
    global fallen
    if not current:
        return
    body = "\n".join(current) + "\n"
    result = par(body, width + "j") if justify else par(body, width)
    if justify and (result.returncode != 0 or "par error" in result.stdout):
        fallen += 1
        result = par(body, width)
    out.extend(result.stdout.rstrip("\n").split("\n"))
    current.clear()


for line in sys.stdin.read().split("\n"):
    if line.strip():
        current.append(line)
    else:
        flush()
        out.append("")
flush()
while out and out[-1] == "":
    out.pop()
sys.stdout.write("\n".join(out) + "\n")
sys.stderr.write(f"{fallen}\n")
