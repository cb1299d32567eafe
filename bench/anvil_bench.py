"""Times anvil on a generated source of 200,000 lines of data directives,
labels and expressions, and on one four times as large, to show that the
time grows linearly.  Prints the best of five runs and lines per second."""

import os
import resource
import subprocess
import sys
import tempfile
import time


def source(lines):
    """Roughly even parts: labels, integer data over expressions, strings,
    alignment, local labels, equates and LEB128 label distances."""
    out = [".data\n"]
    n = 0
    i = 0
    while n < lines:
        out.append("sym%d:\n" % i)
        out.append("\t.long %d + sym%d - sym0, 0x%x * 3 >> 1\n" % (i, i, i & 0xffff))
        out.append("\t.short (%d & 0xff) | 0x100, -%d\n" % (i, i & 0x7fff))
        out.append("\t.byte 1, 2, %d %% 256\n" % i)
        out.append("1:\t.ascii \"item %d\"\n" % i)
        out.append("\t.p2align 2\n")
        out.append("val%d = sym%d + %d\n" % (i, i, i % 97))
        out.append("\t.long val%d, 1b, 2f\n" % i)
        out.append("2:\t.uleb128 sym%d - sym%d\n" % (i, i // 2))
        out.append("\t.globl sym%d\n" % i if i % 16 == 0 else "\t.quad %d\n" % (i * 1000003))
        n += 10
        i += 1
    return "".join(out), n


def cpu_time():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def best_of(cmd, runs=5):
    """Best wall time and best CPU time of the runs (CPU time is less
    disturbed by other work on the machine)."""
    best_wall = best_cpu = None
    for _ in range(runs):
        start_wall, start_cpu = time.perf_counter(), cpu_time()
        subprocess.run(cmd, check=True)
        wall, cpu = time.perf_counter() - start_wall, cpu_time() - start_cpu
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    return best_wall, best_cpu


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    anvil = os.path.join(bin_dir, "anvil")
    work = tempfile.mkdtemp(prefix="anvil-bench-")
    times = {}
    for scale in (1, 4):
        text, lines = source(200000 * scale)
        src = os.path.join(work, "big%d.s" % scale)
        with open(src, "w") as f:
            f.write(text)
        wall, cpu = best_of([anvil, "-o", os.path.join(work, "big%d.o" % scale), src])
        times[scale] = cpu
        print("%dx: %d lines in %.3f s (%.3f s CPU), %.0f lines/s" % (scale, lines, wall, cpu, lines / cpu))
    print("4x/1x CPU time ratio: %.2f (linear is 4)" % (times[4] / times[1]))


if __name__ == "__main__":
    main()
