"""Times `lnk --relax` on COUNT calls to COUNT distinct functions 64 MB
away, at 1,000, 4,000, 16,000 and 64,000 calls, so that the growth
over each factor of four shows: each call gets a trampoline, whose
relocation becomes an address pair when the section is relocated.  Three
links of the same objects: a program, the same with --emit-relocs (-q),
which writes the relocations out, and a relocatable link (-r) of the
calling object alone, whose calls to the undefined functions all get
trampolines as well.

Usage: lnk_relax_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the anvil and lnk to measure.  When OTHER_BIN is given (a build
of lnk to compare with, such as an older commit), both are run in turn on
the same objects, their outputs are checked to be byte-identical, and the
time and memory of BIN are given as multiples of OTHER_BIN's.  Prints, per
count and link, the best CPU time of five runs (which take turns between
the builds), its growth over the previous count, and the peak resident
memory."""

import collections
import filecmp
import os
import subprocess
import sys
import tempfile
from benchutil import bins_and_counts, growth, measured

COUNTS = (1000, 4000, 16000, 64000)
SCRIPT = ("SECTIONS { . = 0x10000000; .text : { a.o(.text) } . = 0x14000000; .far : { *(.text.far) }"
          " .data : { *(.data) } }\n")


def make(anvil, d, count):
    with open(os.path.join(d, "a.s"), "w") as f:
        f.write("\t.text\n\t.globl _start\n_start:\n" + "".join("\tbl far%d\n" % i for i in range(count)) + "\tblr\n")
    with open(os.path.join(d, "b.s"), "w") as f:
        f.write('\t.section .text.far,"ax",@progbits\n' +
                "".join("\t.globl far%d\nfar%d:\tblr\n" % (i, i) for i in range(count)))
    with open(os.path.join(d, "s.ld"), "w") as f:
        f.write(SCRIPT)
    for name in ("a", "b"):
        subprocess.run([anvil, "-o", name + ".o", name + ".s"], cwd=d, check=True)


LINKS = (("program", ["-T", "s.ld", "a.o", "b.o"]),
         ("program, --emit-relocs", ["-q", "-T", "s.ld", "a.o", "b.o"]),
         ("relocatable", ["-r", "a.o"]))


def main():
    bins, counts = bins_and_counts(sys.argv[1:], COUNTS)
    lnks = [os.path.join(b, "lnk") for b in bins]
    previous = {}
    differ = False
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="lnk-relax-bench-") as d:
            make(os.path.join(bins[0], "anvil"), d, count)
            print("%d far calls:" % count)
            results = collections.defaultdict(list)
            for _ in range(5):
                for k, (_, args) in enumerate(LINKS):
                    for n, lnk in enumerate(lnks):
                        out = "out%d-%d" % (k, n)
                        results[k, n].append(measured([lnk, "--relax", "-o", out, *args], d)[1:])
            for k, (link, _) in enumerate(LINKS):
                print("  %s:" % link)
                for n, lnk in enumerate(lnks):
                    cpu = min(r[0] for r in results[k, n])
                    rss = max(r[1] for r in results[k, n])
                    print("    %-40s %6.3f s CPU%s; peak memory %5.1f MB" %
                          (lnk, cpu, growth(previous, (k, n), cpu), rss / 1e6))
                if len(lnks) > 1:
                    same = filecmp.cmp(os.path.join(d, "out%d-0" % k), os.path.join(d, "out%d-1" % k), shallow=False)
                    print("    time %.2fx the other's, memory %.2fx; outputs %s" %
                          (min(r[0] for r in results[k, 0]) / min(r[0] for r in results[k, 1]),
                           max(r[1] for r in results[k, 0]) / max(r[1] for r in results[k, 1]),
                           "identical" if same else "DIFFER"))
                    differ = differ or not same
    if differ:
        sys.exit(1)


main()
