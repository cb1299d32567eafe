"""Times the linker on a large build of the kind -ffunction-sections gives,
at 1,000, 4,000 and 16,000 objects, so that the growth over each factor of
four shows.  Each object has FUNCS functions in sections of their own; each
function calls three random functions of other objects with `bl`, loads the
address of its object's pointer table with @ha/@l and the address of one of
its strings.  Each object also has FUNCS strings in .rodata.str1.1, a table
of the addresses of all its functions but the last in a data section of its
own and a 256-byte common block; a start object calls the first function.
The last function of an object is kept only when some call reaches it, so
that garbage collection has sections to remove.  The objects are assembled
with the project's anvil and linked, with `lnk -o out start.o m*.o`, in
three kinds of link: plain, with --gc-sections and relocatable (-r).

Usage: lnk_large_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the anvil and lnk to measure.  When OTHER_BIN is given (a build
of lnk to compare with, such as an older commit), both are run in turn on
the same objects, their outputs are checked to be byte-identical (programs,
relocatable outputs and the list of sections --print-gc-sections removes;
whether their -Map files are is said), and the time of BIN is given as a
fraction of OTHER_BIN's.  Prints, per count and kind of link: the input
size, the best wall and CPU time of the runs (which take turns between the
builds and kinds of link), the growth of the CPU time over the previous
count, the peak resident memory of the link as a multiple of the input
size, and, where strace is installed, how many times the link opens each
input at most and on average (in a run of its own); then, per build, the
time of the --gc-sections link as a multiple of the plain link's."""

import collections
import concurrent.futures
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from benchutil import measured

FUNCS = 40
COUNTS = (1000, 4000, 16000)


def object_source(i, count, rng):
    lines = ['\t.section .rodata.str1.1,"aMS",@progbits,1']
    for k in range(FUNCS):
        # Half the strings recur in every object, as in real programs.
        text = "shared message %d" % k if k % 2 else "message %d of object %d" % (k, i)
        lines += [".LC%d:" % k, '\t.string "%s"' % text]
    for k in range(FUNCS):
        name = "m%d_f%d" % (i, k)
        lines += ['\t.section .text.%s,"ax",@progbits' % name, "\t.globl %s" % name,
                  "\t.type %s, @function" % name, "%s:" % name,
                  "\tmflr 0", "\tstwu 1, -16(1)", "\tstw 0, 20(1)"]
        for _ in range(3):
            other = rng.randrange(count - 1)
            other += other >= i
            lines.append("\tbl m%d_f%d" % (other, rng.randrange(FUNCS)))
        lines += ["\tlis 3, m%d_table@ha" % i, "\taddi 3, 3, m%d_table@l" % i,
                  "\tlis 4, .LC%d@ha" % k, "\taddi 4, 4, .LC%d@l" % k,
                  "\tlwz 0, 20(1)", "\taddi 1, 1, 16", "\tmtlr 0", "\tblr",
                  "\t.size %s, .-%s" % (name, name)]
    lines += ['\t.section .data.m%d_table,"aw",@progbits' % i, "\t.p2align 2",
              "\t.globl m%d_table" % i, "m%d_table:" % i]
    lines += ["\t.long m%d_f%d" % (i, k) for k in range(FUNCS - 1)]
    lines.append("\t.comm m%d_buf, 256, 4" % i)
    return "\n".join(lines) + "\n"


START = "\t.text\n\t.globl _start\n_start:\n\tbl m0_f0\n\tli 0, 1\n\tsc\n"


def assemble(anvil, d, name, text):
    with open(os.path.join(d, name + ".s"), "w") as f:
        f.write(text)
    subprocess.run([anvil, "-o", name + ".o", name + ".s"], cwd=d, check=True)
    os.unlink(os.path.join(d, name + ".s"))


def make(anvil, d, count):
    """Writes start.o and m0.o ... into d; returns the link's input names
    in the order the shell gives `start.o m*.o` and their total size."""
    rng = random.Random(count)
    jobs = [("start", START)] + [("m%d" % i, object_source(i, count, rng)) for i in range(count)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        for f in [pool.submit(assemble, anvil, d, n, t) for n, t in jobs]:
            f.result()
    names = ["start.o"] + sorted("m%d.o" % i for i in range(count))
    return names, sum(os.path.getsize(os.path.join(d, n)) for n in names)


# Kinds of link: a name and the options that make it.
KINDS = (("plain", []), ("--gc-sections", ["--gc-sections"]), ("-r", ["-r"]))
STRACE = shutil.which("strace")


def run(cmd, cwd, stderr=None):
    """Wall time, CPU time and peak resident size in bytes of one run."""
    return measured(cmd, cwd, stderr=stderr)


def opens(cmd, cwd, names):
    """The most times one of the inputs NAMES is opened by a run of CMD,
    and the mean; None without strace."""
    if not STRACE:
        return None
    trace = os.path.join(cwd, "trace")
    run([STRACE, "-f", "-e", "trace=open,openat", "-o", trace, *cmd], cwd)
    with open(trace) as f:
        counts = collections.Counter(re.findall(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)"', f.read()))
    os.unlink(trace)
    each = [counts[n] for n in names]
    return max(each), sum(each) / len(each)


def main():
    args = sys.argv[1:]
    bins = [os.path.abspath(a) for a in args if not a.isdigit()] or \
        [os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "build", "bin"))]
    counts = [int(a) for a in args if a.isdigit()] or COUNTS
    anvil = os.path.join(bins[0], "anvil")
    lnks = [os.path.join(b, "lnk") for b in bins]
    previous = {}
    for count in counts:
        d = tempfile.mkdtemp(prefix="lnk-large-bench-")
        try:
            names, size = make(anvil, d, count)
            print("%d objects, %.1f MB of input:" % (count, size / 1e6))
            # The runs of every build and kind take turns, so that a busy
            # spell of the machine weighs on all of them alike; each keeps
            # its best wall and CPU time.
            results = collections.defaultdict(list)
            for _ in range(5 if count <= 4000 else 3):
                for n, lnk in enumerate(lnks):
                    for kind, options in KINDS:
                        results[kind, n].append(run([lnk, *options, "-o", "out", *names], d))
            cpu_of = {}
            for kind, options in KINDS:
                print("  %s:" % kind)
                for n, lnk in enumerate(lnks):
                    # Every build writes the same file names, so that the
                    # outputs can be compared byte by byte.
                    cmd = [lnk, *options, "-o", "out", *names]
                    run(cmd, d)
                    os.rename(os.path.join(d, "out"), os.path.join(d, "out%d" % n))
                    said = ""
                    if kind == "plain":
                        run([lnk, "-o", "out", "-Map", "out.map", *names], d)
                        os.rename(os.path.join(d, "out.map"), os.path.join(d, "out%d.map" % n))
                    elif kind == "--gc-sections":
                        # What it removes, said under the name of the build.
                        removed = os.path.join(d, "removed%d" % n)
                        with open(removed, "w") as f:
                            run([lnk, *options, "--print-gc-sections", "-o", "out", *names], d, stderr=f)
                        with open(removed) as f:
                            said = f.read().replace(lnk + ": ", "lnk: ")
                        with open(removed, "w") as f:
                            f.write(said)
                    counted = opens(cmd, d, names)
                    wall = min(r[0] for r in results[kind, n])
                    cpu = cpu_of[kind, n] = min(r[1] for r in results[kind, n])
                    rss = max(r[2] for r in results[kind, n])
                    growth = "" if (kind, n) not in previous else \
                        ", %.2fx the time of the previous count" % (cpu / previous[kind, n])
                    previous[kind, n] = cpu
                    print("    %-40s %6.3f s wall, %6.3f s CPU%s; peak memory %5.1f MB (%.2fx the input)%s%s" %
                          (lnk, wall, cpu, growth, rss / 1e6, rss / size,
                           "" if counted is None else "; opens each input at most %d times, %.2f on average" % counted,
                           "; removes %d sections" % said.count("\n") if kind == "--gc-sections" else ""))
                if len(lnks) > 1:
                    def same(*files):
                        return all(filecmp.cmp(os.path.join(d, f % 0), os.path.join(d, f % 1), shallow=False)
                                   for f in files)
                    outputs = same("out%d") and (kind != "--gc-sections" or same("removed%d"))
                    # A map may differ on purpose from an older build's (a
                    # fixed address line); the outputs never may.
                    print("    time %.2fx the other's; outputs %s%s" %
                          (cpu_of[kind, 0] / cpu_of[kind, 1], "identical" if outputs else "DIFFER",
                           "" if kind != "plain" else ", maps " + ("identical" if same("out%d.map") else "differ")))
                    if not outputs:
                        sys.exit(1)
            for n, lnk in enumerate(lnks):
                print("  %s: the --gc-sections link takes %.2fx the plain link's time" %
                      (lnk, cpu_of["--gc-sections", n] / cpu_of["plain", n]))
        finally:
            shutil.rmtree(d, ignore_errors=True)


main()
