#!/usr/bin/env python3
"""Chooses fixed seeds for the conservation check's tour.

Plays each candidate seed on each part of the tour alone (through
MORVATEL_CONSERVATION_FIXED="<seed>@<part>"), reads from its report which rows
it reached with effect and whether it kept every item, and picks for each part
the fewest seeds that reach every row dealt to that part at least twice.

  scripts/conservation_seeds.py build/tests/app/test_app <first seed> <last seed> [jobs]

Prints the choice as the MORVATEL_CONSERVATION_FIXED value to try, and the
rows no candidate could reach twice.
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PARTS = 3
EVERYDAY = {"break", "place"}


def play(binary, seed, part):
    env = dict(os.environ, MORVATEL_CONSERVATION_FIXED=f"{seed}@{part}")
    out = subprocess.run([binary, "--gtest_filter=Conservation.ServerAndSignedInGamesKeepEveryItem"],
                         env=env, capture_output=True, text=True).stdout
    # A failure other than the reach itself: the seed lost or made an item.
    kept = "shortened script" not in out
    order, rows = [], {}
    table = out.split("rows with effect:\n", 1)[-1].split(" rows reached", 1)[0]
    for line in table.splitlines():
        m = re.match(r"\s+(\d+) (.+?)( \(still being mended: off\))?$", line)
        if m:
            order.append(m.group(2))
            rows[m.group(2)] = int(m.group(1))
    return seed, part, kept, order, rows


def main():
    binary, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    with ThreadPoolExecutor(jobs) as pool:
        runs = list(pool.map(lambda sp: play(binary, *sp), [(s, p) for s in range(first, last + 1) for p in range(PARTS)]))
    order = next(r[3] for r in runs if r[3])
    dealt = [name for name in order if name not in EVERYDAY]
    for seed, part, kept, _, _ in runs:
        if not kept:
            print(f"seed {seed}@{part} lost or made an item: look at it")
    chosen = []
    for part in range(PARTS):
        mine = [name for i, name in enumerate(dealt) if i % PARTS == part]
        ok = [(s, rows) for s, p, kept, _, rows in runs if p == part and kept]
        need = {name: 2 for name in mine}
        picked = []
        while any(need.values()):
            gain = lambda x: sum(min(need[n], x[1].get(n, 0)) for n in need)
            left = [x for x in ok if x[0] not in picked]
            if not left or gain(max(left, key=gain)) == 0:
                break
            best = max(left, key=gain)
            picked.append(best[0])
            for n in need:
                need[n] = max(0, need[n] - best[1].get(n, 0))
        short = [n for n, v in need.items() if v > 0]
        print(f"part {part}: seeds {picked}; reached fewer than twice: {', '.join(short) or 'none'}")
        chosen += [f"{s}@{part}" for s in picked]
    print("MORVATEL_CONSERVATION_FIXED=" + ",".join(chosen))


if __name__ == "__main__":
    main()
