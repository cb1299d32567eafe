"""Times the assembler on a source of 5,000, 20,000 and 80,000 `.include`
lines of one small file, so that the growth of time and memory over each
factor of four shows.

Usage: anvil_include_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the anvil to measure.  When OTHER_BIN is given (a build to
compare with, such as an older commit), both are run in turn on the same
source, their objects are checked to be byte-identical, and the time and
memory of BIN are given as fractions of OTHER_BIN's.  Prints, per count,
the best CPU time of five runs (which take turns between the builds), its
growth over the previous count, and the peak resident memory."""

import collections
import filecmp
import os
import sys
import tempfile
from benchutil import bins_and_counts, growth, measured

COUNTS = (5000, 20000, 80000)


def main():
    bins, counts = bins_and_counts(sys.argv[1:], COUNTS)
    anvils = [os.path.join(b, "anvil") for b in bins]
    previous = {}
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="anvil-include-bench-") as d:
            with open(os.path.join(d, "one.inc"), "w") as f:
                f.write("\t.long 1\n")
            with open(os.path.join(d, "inc.s"), "w") as f:
                f.write("\t.data\n" + '\t.include "one.inc"\n' * count)
            print("%d includes:" % count)
            results = collections.defaultdict(list)
            for _ in range(5):
                for n, anvil in enumerate(anvils):
                    results[n].append(measured([anvil, "-o", "out%d.o" % n, "inc.s"], d)[1:])
            for n, anvil in enumerate(anvils):
                cpu = min(r[0] for r in results[n])
                rss = max(r[1] for r in results[n])
                print("  %-40s %6.3f s CPU%s; peak memory %5.1f MB" % (anvil, cpu, growth(previous, n, cpu), rss / 1e6))
            if len(anvils) > 1:
                same = filecmp.cmp(os.path.join(d, "out0.o"), os.path.join(d, "out1.o"), shallow=False)
                print("  time %.2fx the other's, memory %.2fx; objects %s" %
                      (min(r[0] for r in results[0]) / min(r[0] for r in results[1]),
                       max(r[1] for r in results[0]) / max(r[1] for r in results[1]),
                       "identical" if same else "DIFFER"))
                if not same:
                    sys.exit(1)


main()
