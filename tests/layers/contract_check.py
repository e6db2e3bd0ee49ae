#!/usr/bin/env python3
"""Checks that every header of the library folders states its thread contract.

Usage: contract_check.py ROOT

A header of a library folder (those of layer_check.py's table) must say, in a comment, which
threads may use what it declares: "Main thread only.", "Safe from any thread.", "One thread at a
time.", "safe in a signal handler", or the queue its callbacks arrive on. The check reads the
comments for any of the words thread, queue or signal handler; it prints each header that has
none and exits 1 when there is any, 2 when ROOT is not a folder.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layer_check import component, source_files  # noqa: E402

CONTRACT_RE = re.compile(r"//.*\b(thread|queue|signal handler)", re.IGNORECASE)


def missing(root):
    faults = []
    for rel in source_files(root):
        if not rel.endswith(".h") or component(rel) is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            if not any(CONTRACT_RE.search(line) for line in f):
                faults.append(rel)
    return faults


def main(argv):
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print(__doc__, file=sys.stderr)
        return 2
    faults = missing(argv[0])
    for rel in faults:
        print(f"{rel}: says no thread contract (which threads may use what it declares)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
