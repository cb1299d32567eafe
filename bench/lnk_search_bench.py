"""Times the linker's library search at 1,000, 4,000 and 16,000 of two
dimensions, so that the growth over each factor of four shows:

- search directories: `lnk -o out start.o -Ld0 ... -LdN-1 -lz`, with the
  directories empty but the last, which holds libz.a;
- libraries: `lnk -o out start.o -Llibs -ll0 ... -llN-1`, every library a
  small archive in the one directory.

start.o calls f, which libz.a and libl0.a define.

Usage: lnk_search_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the anvil, bale and lnk to measure.  When OTHER_BIN is given (a
build of lnk to compare with, such as an older commit), both are run in
turn on the same inputs, their outputs are checked to be byte-identical, and
the time of BIN is given as a fraction of OTHER_BIN's.  Prints, per count
and dimension, the best CPU time of five runs (which take turns between the
builds) and its growth over the previous count."""

import collections
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
from benchutil import bins_and_counts, cpu_time, growth

COUNTS = (1000, 4000, 16000)
START = "\t.text\n\t.globl _start\n_start:\tbl f\n\tblr\n"
F = "\t.text\n\t.globl f\nf:\tblr\n"


def make(bin_dir, d, count):
    """The inputs of both dimensions in d; the argument lists of each."""
    def tool(name, *args):
        subprocess.run([os.path.join(bin_dir, name), *args], cwd=d, check=True)

    for name, text in (("start", START), ("f", F)):
        with open(os.path.join(d, name + ".s"), "w") as f:
            f.write(text)
        tool("anvil", "-o", name + ".o", name + ".s")
    tool("bale", "rc", "libf.a", "f.o")
    for i in range(count):
        os.mkdir(os.path.join(d, "d%d" % i))
    shutil.copy(os.path.join(d, "libf.a"), os.path.join(d, "d%d" % (count - 1), "libz.a"))
    os.mkdir(os.path.join(d, "libs"))
    for i in range(count):
        shutil.copy(os.path.join(d, "libf.a"), os.path.join(d, "libs", "libl%d.a" % i))
    return {"search directories": ["start.o"] + ["-Ld%d" % i for i in range(count)] + ["-lz"],
            "libraries": ["start.o", "-Llibs"] + ["-ll%d" % i for i in range(count)]}


def main():
    bins, counts = bins_and_counts(sys.argv[1:], COUNTS)
    lnks = [os.path.join(b, "lnk") for b in bins]
    previous = {}
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="lnk-search-bench-") as d:
            dims = make(bins[0], d, count)
            print("%d of each:" % count)
            times = collections.defaultdict(list)
            for _ in range(5):
                for k, (dim, argv) in enumerate(dims.items()):
                    for n, lnk in enumerate(lnks):
                        times[dim, n].append(cpu_time([lnk, "-o", "out%d-%d" % (k, n), *argv], d))
            for k, dim in enumerate(dims):
                print("  %s:" % dim)
                for n, lnk in enumerate(lnks):
                    cpu = min(times[dim, n])
                    print("    %-40s %6.3f s CPU%s" % (lnk, cpu, growth(previous, (dim, n), cpu)))
                if len(lnks) > 1:
                    same = filecmp.cmp(os.path.join(d, "out%d-0" % k), os.path.join(d, "out%d-1" % k), shallow=False)
                    print("    time %.2fx the other's; outputs %s" %
                          (min(times[dim, 0]) / min(times[dim, 1]), "identical" if same else "DIFFER"))
                    if not same:
                        sys.exit(1)


main()
