"""Times the linker on many objects with many symbols, at two sizes a
factor of four apart so that the growth shows: a plain link, the same with
a map file, with --gc-sections, through an archive whose members are pulled
in by undefined references, and a relocatable link.  Each object has
FUNCS functions in sections of their own, each calling a function of
another object, and a data word.  Prints the best of three runs of each
command, in seconds."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
ANVIL = os.path.join(BIN, "anvil")
LNK = os.path.join(BIN, "lnk")
BALE = os.path.join(BIN, "bale")
FUNCS = 40


def source(i, count):
    lines = []
    if i == 0:
        lines += ["\t.text", "\t.globl _start", "_start:", "\tbl f0_0", "\tli 0, 1", "\tsc"]
    for k in range(FUNCS):
        callee = ((i * 7 + k + 1) % count, (k * 3) % FUNCS)
        lines += ['\t.section .text.f%d_%d,"ax",@progbits' % (i, k), "\t.globl f%d_%d" % (i, k),
                  "f%d_%d:" % (i, k), "\tbl f%d_%d" % callee, "\tblr"]
    lines += ["\t.data", "\t.globl d%d" % i, "d%d:\t.long f%d_0" % (i, i)]
    return "\n".join(lines) + "\n"


def make(dir, count):
    names = []
    for i in range(count):
        s = os.path.join(dir, "o%d.s" % i)
        with open(s, "w") as f:
            f.write(source(i, count))
        names.append("o%d.o" % i)
        subprocess.run([ANVIL, "-o", names[-1], s], cwd=dir, check=True)
    subprocess.run([BALE, "rcs", "libbench.a", *names[1:]], cwd=dir, check=True)
    return names


def best(cmd, cwd, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    for count in (250, 1000):
        d = tempfile.mkdtemp(prefix="lnk-bench-")
        try:
            names = make(d, count)
            runs = [
                ("link", [LNK, "-o", "out", *names]),
                ("link -Map", [LNK, "-o", "out", "-Map", "out.map", *names]),
                ("link --gc-sections", [LNK, "-o", "out", "--gc-sections", *names]),
                ("link through an archive", [LNK, "-o", "out", names[0], "libbench.a"]),
                ("link -r", [LNK, "-r", "-o", "out.o", *names]),
            ]
            print("%d objects, %d symbols, %d relocations:" % (count, count * (FUNCS + 1), count * (FUNCS + 1)))
            for what, cmd in runs:
                print("  %-26s %.3f s" % (what, best(cmd, d)))
        finally:
            shutil.rmtree(d, ignore_errors=True)


main()
