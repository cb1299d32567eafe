"""Times anvil on the generated data source of anvil_bench.py followed by
200,000 lines of mixed PowerPC instructions (every operand kind, branches to
labels, relocation suffixes, macros, register names), and on four times as
much, to show that the time grows linearly.  Prints the best CPU time of
five runs and lines per second."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import anvil_bench  # noqa: E402

BLOCK = [
    "f%(i)d:\tmflr 0",
    "\tstwu 1,-32(1)",
    "\tstw 0,36(1)",
    "\tlis 9,v%(i)d@ha",
    "\tlwz 3,v%(i)d@l(9)",
    "\taddi 4,3,%(k)d",
    "\tcmpwi cr7,4,100",
    "\tbge cr7,1f",
    "\trlwinm 5,4,2,0,29",
    "\tslwi 6,5,3",
    "\tadd. 7,5,6",
    "\tlfd 1,8(9)",
    "\tfmadd 1,1,2,3",
    "\tstfd 1,16(1)",
    "1:\tbl ext%(j)d",
    "\tmtctr 4",
    "\tbdnz 1b",
    "\tlwz 0,36(1)",
    "\taddi 1,1,32",
    "\tmtlr 0",
    "\tcrxor 6,6,6",
    "\taddis 3,2,t%(i)d@tprel@ha",
    "\tori 3,3,%(k)d",
    "\tsrawi 3,3,2",
    "\tblr",
]


def instructions(lines):
    out = ["\t.text\n"]
    n = i = 0
    while n < lines:
        fields = {"i": i, "j": i % 50, "k": (i * 7) % 30000}
        out.extend(line % fields + "\n" for line in BLOCK)
        n += len(BLOCK)
        i += 1
    out.append("\t.data\n")
    out.extend("v%d:\t.long %d, %d\n" % (k, k, k) for k in range(i))
    return "".join(out), n + i + 1


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    anvil = os.path.join(bin_dir, "anvil")
    work = tempfile.mkdtemp(prefix="anvil-ppc-bench-")
    times = {}
    for scale in (1, 4):
        data, data_lines = anvil_bench.source(200000 * scale)
        insns, insn_lines = instructions(200000 * scale)
        src = os.path.join(work, "mixed%d.s" % scale)
        with open(src, "w") as f:
            f.write(data + insns)
        lines = data_lines + insn_lines
        wall, cpu = anvil_bench.best_of([anvil, "-o", os.path.join(work, "mixed%d.o" % scale), src])
        times[scale] = cpu
        print("%dx: %d lines (%d of them instructions) in %.3f s (%.3f s CPU), %.0f lines/s"
              % (scale, lines, insn_lines, wall, cpu, lines / cpu))
    print("4x/1x CPU time ratio: %.2f (linear is 4)" % (times[4] / times[1]))


if __name__ == "__main__":
    main()
