#!/usr/bin/env python3
"""Checks how deep the includes of the session folder nest.

Usage: include_chain_check.py ROOT [LIMIT]

Follows every quoted include of a file in session/ that names another file in session/ and
measures the longest chain of files so reached (a file that includes nothing of the folder is a
chain of 1). It prints the longest chain and exits 1 when it holds more files than LIMIT
(default 10), 2 on bad arguments or an include cycle. A deep chain means a change low in the
folder rebuilds nearly all of it, and that the lap math has grown a path to the loading code.
"""

import functools
import os
import re
import sys

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"(session/[^"]+)"')
FOLDER = "session"


def includes_of(root):
    folder = os.path.join(root, FOLDER)
    graph = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".h", ".cpp")):
            continue
        rel = f"{FOLDER}/{name}"
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            found = [m.group(1) for m in map(INCLUDE_RE.match, f) if m]
        graph[rel] = [inc for inc in found if inc != rel]
    return graph


def longest_chain(graph):
    visiting = set()

    @functools.lru_cache(maxsize=None)
    def chain(rel):
        if rel in visiting:
            raise ValueError(f"include cycle through {rel}")
        visiting.add(rel)
        best = []
        for inc in graph.get(rel, []):
            if inc in graph:
                below = chain(inc)
                if len(below) > len(best):
                    best = below
        visiting.discard(rel)
        return (rel,) + tuple(best)

    return max((chain(rel) for rel in graph), key=len, default=())


def main(argv):
    if len(argv) not in (1, 2) or not os.path.isdir(os.path.join(argv[0], FOLDER)):
        print(__doc__, file=sys.stderr)
        return 2
    limit = int(argv[1]) if len(argv) == 2 else 10
    try:
        longest = longest_chain(includes_of(argv[0]))
    except ValueError as error:
        print(error)
        return 2
    print(f"longest include chain in {FOLDER}/: {len(longest)} files (limit {limit})")
    print("  " + "\n  -> ".join(longest))
    return 1 if len(longest) > limit else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
