"""Times the assembler on sources of many `.include` lines, so that the
growth of time and memory over each factor of four shows: 5,000, 20,000 and
80,000 includes of one small file, and 1,000, 4,000 and 16,000 distinct
included files with a dependency file (`--MD`), which lists each once.

Usage: anvil_include_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the anvil to measure.  When OTHER_BIN is given (a build to
compare with, such as an older commit), both are run in turn on the same
source, their objects and dependency files are checked to be byte-identical,
and the time and memory of BIN are given as fractions of OTHER_BIN's.
Prints, per count, the best CPU time of five runs (which take turns between
the builds), its growth over the previous count, and the peak resident
memory.  COUNTs replace the counts of both workloads."""

import collections
import filecmp
import os
import sys
import tempfile
from benchutil import bins_and_counts, growth, measured


def one_file(d, count):
    with open(os.path.join(d, "one.inc"), "w") as f:
        f.write("\t.long 1\n")
    with open(os.path.join(d, "inc.s"), "w") as f:
        f.write("\t.data\n" + '\t.include "one.inc"\n' * count)
    return []


def distinct_files(d, count):
    for i in range(count):
        with open(os.path.join(d, "i%d.inc" % i), "w") as f:
            f.write("\t.long %d\n" % i)
    with open(os.path.join(d, "inc.s"), "w") as f:
        f.write("\t.data\n" + "".join('\t.include "i%d.inc"\n' % i for i in range(count)))
    return ["--MD", "out%d.d"]


# (title, default counts, the function that writes the source and gives the
# extra options, where %d stands for the build's number)
WORKLOADS = (
    ("includes of one file", (5000, 20000, 80000), one_file),
    ("distinct included files with --MD", (1000, 4000, 16000), distinct_files),
)


def same_output(a, b):
    """Whether two builds' outputs agree; a dependency file's rule names the
    build's own object, so only what follows its colon is compared."""
    if not a.endswith(".d"):
        return filecmp.cmp(a, b, shallow=False)
    with open(a) as fa, open(b) as fb:
        return fa.read().split(": ", 1)[1:] == fb.read().split(": ", 1)[1:]


def main():
    for title, default_counts, make_source in WORKLOADS:
        bins, counts = bins_and_counts(sys.argv[1:], default_counts)
        anvils = [os.path.join(b, "anvil") for b in bins]
        previous = {}
        for count in counts:
            with tempfile.TemporaryDirectory(prefix="anvil-include-bench-") as d:
                extra = make_source(d, count)
                outputs = ["out%d.o"] + [a for a in extra if "%d" in a]
                print("%d %s:" % (count, title))
                results = collections.defaultdict(list)
                for _ in range(5):
                    for n, anvil in enumerate(anvils):
                        args = [a.replace("%d", str(n)) for a in extra + ["-o", "out%d.o", "inc.s"]]
                        results[n].append(measured([anvil] + args, d)[1:])
                for n, anvil in enumerate(anvils):
                    cpu = min(r[0] for r in results[n])
                    rss = max(r[1] for r in results[n])
                    print("  %-40s %6.3f s CPU%s; peak memory %5.1f MB" %
                          (anvil, cpu, growth(previous, n, cpu), rss / 1e6))
                if len(anvils) > 1:
                    same = all(same_output(os.path.join(d, o % 0), os.path.join(d, o % 1)) for o in outputs)
                    print("  time %.2fx the other's, memory %.2fx; outputs %s" %
                          (min(r[0] for r in results[0]) / min(r[0] for r in results[1]),
                           max(r[1] for r in results[0]) / max(r[1] for r in results[1]),
                           "identical" if same else "DIFFER"))
                    if not same:
                        sys.exit(1)


main()
