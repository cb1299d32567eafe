"""A short damage run (fuzz/damage.py) over this project's own outputs: a
linked executable, a position-independent executable, a shared object and
an XCOFF executable given to strip and lnk, objects with DWARF (the
assembler's and a compiler's, one with a line number at the top of its
type) and XCOFF objects given to symtell -l, lnk and bale, an archive to
bale, balemap, symtell and lnk, and every file to inspex.  Any assertion
or internal error text, sanitizer report, signal, run past its time or
output left after a failure fails the test.  DAMAGE_COPIES sets the number of damaged copies of
each file (a few by default, to keep make check short)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "fuzz"))
import damage  # noqa: E402
import damageutil as u  # noqa: E402

d = u.Dir()
made = d.inputs()
xcoff = u.xcoff_inputs(d)
d.asm("lines.o", '\t.file 1 "src.c"\n\t.text\n\t.globl f\nf:\n\t.loc 1 1\n\tnop\n\t.loc 1 4294967295\n\tblr\n')
d.archive("lib.a", "program.o", "sample.o")
files = [d.p(n) for n in made["objects"] + made["linked"] + xcoff["objects"] + xcoff["linked"] + ["lines.o", "lib.a"]]
copies, failures = damage.run(os.path.abspath(u.BIN), files, int(os.environ.get("DAMAGE_COPIES", "16")), 20100213,
                              os.cpu_count() or 4, d.p("shared.o"), timeout=30)
for f in failures:
    print("FAIL", f)
print("%d damaged copies, %d failed runs" % (copies, len(failures)))
sys.exit(1 if failures else 0)
