"""Times the programs on inputs of 1,000, 4,000 and 16,000 pieces, so that
the growth over each factor of four shows: work four times as large should
take at most about four times as long.  The dimensions:

  members     bale qc, rc and rcs of an archive of COUNT member files (with
              D, so that archives made in different seconds compare equal)
  inputs      lnk of COUNT objects under a limit of 1,024 descriptors (the
              open-file cache closes and reopens inputs past it)
  sections    lnk --gc-sections of one object of 4 x COUNT sections
  units       inspex -S and inspex -d -l of a program of COUNT units, each
              with a source file of its own
  reverse     lnk main.o liba.a, where member i calls member i-1 and main
              calls the last, so that each pass over the index loads one
  symbols     symtell and symtell -l of that program (COUNT functions)
  unneeded    strip --strip-unneeded of a relocatable link of COUNT objects

Each object is assembled with the project's anvil.

Usage: scale_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the programs to measure.  When OTHER_BIN is given (a build of an
older commit), both are run in turn on the same inputs, their outputs are
checked to be byte-identical (the run fails at its end when they are
not), and the time of BIN is given as a multiple of
OTHER_BIN's.  Prints, per count and command, the median CPU time (user and
system) of five runs taken in turn, and its growth over the previous
count."""

import concurrent.futures
import filecmp
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
from benchutil import bins_and_counts, cpu_time

COUNTS = (1000, 4000, 16000)
RUNS = 5
DESCRIPTORS = 1024


def unit_source(i):
    """A unit of its own source file: a function in a section of its own
    that calls the one before, a data word with its address and a local
    label."""
    callee = "f%d" % (i - 1) if i else "f0"
    return ('\t.section .text.f%d,"ax",@progbits\n\t.globl f%d\n\t.type f%d, @function\n'
            "f%d:\n\tmflr 0\n\tbl %s\n\tmtlr 0\n\tblr\n\t.size f%d, .-f%d\n"
            "\t.data\n\t.globl d%d\nd%d:\t.long f%d\nl%d:\t.long 0\n"
            % (i, i, i, i, callee, i, i, i, i, i, i))


def chain_source(i):
    call = "\tbl c%d\n" % (i - 1) if i else ""
    return "\t.text\n\t.globl c%d\nc%d:\n%s\tblr\n" % (i, i, call)


MAIN = "\t.text\n\t.globl _start\n_start:\n\tbl c%d\n\tli 0, 1\n\tsc\n"


def sections_source(count):
    """One object of count sections: half functions that call two others,
    half data words; garbage collection removes what _start does not
    reach."""
    lines = ["\t.text", "\t.globl _start", "_start:", "\tbl f0", "\tli 0, 1", "\tsc"]
    funcs = count // 2
    for i in range(funcs):
        lines += ['\t.section .text.f%d,"ax",@progbits' % i, "\t.globl f%d" % i, "f%d:" % i,
                  "\tbl f%d" % ((i * 7 + 1) % funcs), "\tbl f%d" % ((i * 13 + 5) % funcs),
                  "\tlis 3, d%d@ha" % i, "\taddi 3, 3, d%d@l" % i, "\tblr",
                  '\t.section .data.d%d,"aw",@progbits' % i, "d%d:" % i, "\t.long f%d" % i]
    return "\n".join(lines) + "\n"


def assemble(anvil, d, name, text, *options):
    with open(os.path.join(d, name + ".s"), "w") as f:
        f.write(text)
    subprocess.run([anvil, *options, "-o", name + ".o", name + ".s"], cwd=d, check=True)


def make(anvil, d, count):
    jobs = [("cu%d" % i, unit_source(i), "-g") for i in range(count)]
    jobs += [("a%d" % i, chain_source(i)) for i in range(count)]
    jobs += [("main", MAIN % (count - 1)), ("big", sections_source(4 * count))]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        for f in [pool.submit(assemble, anvil, d, *job) for job in jobs]:
            f.result()
    for i in range(count):
        os.unlink(os.path.join(d, "a%d.s" % i))
    units = ["cu%d.o" % i for i in range(count)]
    with open(os.path.join(d, "units"), "w") as f:
        f.write("\n".join(units) + "\n")
    with open(os.path.join(d, "chain"), "w") as f:
        f.write("\n".join("a%d.o" % i for i in range(count)) + "\n")
    bin_dir = os.path.dirname(anvil)
    subprocess.run([os.path.join(bin_dir, "bale"), "rcs", "liba.a", "@chain"], cwd=d, check=True)
    subprocess.run([os.path.join(bin_dir, "lnk"), "-e", "f0", "-o", "prog", "@units"], cwd=d, check=True)
    subprocess.run([os.path.join(bin_dir, "lnk"), "-r", "-o", "rel.o", "@units"], cwd=d, check=True)


def limited():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTORS, DESCRIPTORS))


# Per dimension: a name, the program, its arguments (OUT stands for the
# output file's name, which the run gives), whether it writes OUT, the file
# removed before each run, and whether it runs under the descriptor limit.
COMMANDS = (
    ("members: bale qc", "bale", ["qcD", "OUT", "@units"], True, "OUT", False),
    ("members: bale rc", "bale", ["rcD", "OUT", "@units"], True, "OUT", False),
    ("members: bale rcs", "bale", ["rcsD", "OUT", "@units"], True, "OUT", False),
    ("inputs past %d descriptors: lnk" % DESCRIPTORS, "lnk", ["-e", "f0", "-o", "OUT", "@units"], True, None, True),
    ("sections of one object: lnk --gc-sections", "lnk", ["--gc-sections", "-o", "OUT", "big.o"], True, None, False),
    ("units: inspex -S", "inspex", ["-S", "prog"], False, None, False),
    ("units: inspex -d -l", "inspex", ["-d", "-l", "prog"], False, None, False),
    ("reverse: lnk main.o liba.a", "lnk", ["-o", "OUT", "main.o", "liba.a"], True, None, False),
    ("symbols: symtell", "symtell", ["prog"], False, None, False),
    ("symbols: symtell -l", "symtell", ["-l", "prog"], False, None, False),
    ("unneeded: strip --strip-unneeded", "strip", ["--strip-unneeded", "-o", "OUT", "rel.o"], True, None, False),
)


def run(cmd, cwd, stdout, fresh, limit):
    if fresh and os.path.exists(os.path.join(cwd, fresh)):
        os.unlink(os.path.join(cwd, fresh))
    return cpu_time(cmd, cwd, stdout=stdout, preexec_fn=limited if limit else None)


def main():
    bins, counts = bins_and_counts(sys.argv[1:], COUNTS)
    previous = {}
    differ = False
    for count in counts:
        d = tempfile.mkdtemp(prefix="scale-bench-")
        try:
            make(os.path.join(bins[0], "anvil"), d, count)
            print("%d pieces:" % count)
            for name, program, options, writes, fresh, limit in COMMANDS:
                times = [[] for _ in bins]
                for _ in range(RUNS):
                    for n, b in enumerate(bins):
                        out = "out%d" % n
                        cmd = [os.path.join(b, program)] + [out if o == "OUT" else o for o in options]
                        with open(os.path.join(d, "stdout%d" % n), "w") as f:
                            times[n].append(run(cmd, d, f, out if fresh else None, limit))
                cpu = [statistics.median(t) for t in times]
                growth = "" if name not in previous else ", %.2fx the previous count" % (cpu[0] / previous[name])
                previous[name] = cpu[0]
                said = ""
                if len(bins) > 1:
                    same = filecmp.cmp(os.path.join(d, "stdout0"), os.path.join(d, "stdout1"), shallow=False)
                    if writes:
                        same = same and filecmp.cmp(os.path.join(d, "out0"), os.path.join(d, "out1"), shallow=False)
                    said = "; %.2fx the other's (%.3f s); outputs %s" % (cpu[0] / cpu[1], cpu[1],
                                                                      "identical" if same else "DIFFER")
                    differ = differ or not same
                print("  %-46s %7.3f s CPU%s%s" % (name, cpu[0], growth, said))
        finally:
            shutil.rmtree(d, ignore_errors=True)
    if differ:
        sys.exit(1)


main()
