"""Input-section patterns decided once per pass: the sections of archive
members are placed in member order among the other inputs (and an
archive named by EXCLUDE_FILE excludes its members), a section that
patterns of two statements match goes to the first, one that two patterns
of a statement match is placed once, plain names match only themselves,
and KEEP marking under --gc-sections keeps what its patterns name."""

import lnkutil
from lnkutil import Dir, equal

SECTIONS = [".text.k1", ".text.a", ".keep.x", ".keep", ".keepx", ".other"]


def label(name, f):
    return "s%s_%s" % (name.replace(".", "_"), f)


def source(f):
    lines = []
    for name in SECTIONS:
        lines += ['\t.section %s,"a",@progbits' % name, "\t.globl %s" % label(name, f), "%s:" % label(name, f),
                  "\t.long 0"]
    return "\n".join(lines) + "\n"


def main():
    d = Dir()
    for f in ("a", "m1", "m2", "b"):
        d.asm(f + ".o", source(f) + ("\t.globl use_%s\nuse_%s:\n" % (f, f) if f.startswith("m") else ""))
    d.archive("lib.a", "m2.o", "m1.o")
    # a.o pulls both members out of the archive.
    d.write("a2.s", "\t.section .text.u,\"ax\",@progbits\n\t.globl _start\n_start:\n\t.long use_m1, use_m2\n")
    d.asm("a2.o", d.read("a2.s").decode())

    d.write("t.ld", """SECTIONS {
  . = 0x10000;
  .o1 : { *(.text.k* .text.k1) }
  .o2 : { *(.text.*) *(.text.k1) }
  .o3 : { *(.keep) }
  .o4 : { *(.keep*) }
  .o5 : { *(EXCLUDE_FILE(lib.a) .other) }
  .o6 : { *(.other) }
  /DISCARD/ : { *(*) }
}
""")
    status, _, err = d.lnk("-o", "out", "-T", "t.ld", "a.o", "a2.o", "lib.a", "b.o")
    if equal((status, err), (0, ""), "mapping: link"):
        got = lnkutil.placement(d.elf("out"))
        order = ["a", "m2", "m1", "b"]
        equal(got.get(".o1"), [label(".text.k1", f) for f in order], ".o1: both patterns, placed once")
        equal(got.get(".o2"), [label(".text.a", f) for f in order], ".o2: what .o1 took is not here")
        equal(got.get(".o3"), [label(".keep", f) for f in order], ".o3: a plain name")
        equal(got.get(".o4"), [label(n, f) for f in order for n in (".keep.x", ".keepx")], ".o4: the prefix")
        equal((got.get(".o5"), got.get(".o6")), ([label(".other", f) for f in ("a", "b")],
                                                 [label(".other", f) for f in ("m2", "m1")]),
              ".o5 and .o6: an excluded archive's members")

    # Only KEEP sections (and what the entry reaches) survive collection.
    d.write("g.ld", """ENTRY(_start)
SECTIONS {
  . = 0x10000;
  .text : { *(.text.u) }
  .k : { KEEP (*(EXCLUDE_FILE(b.o) .keep .text.k*)) *(.keepx) }
  .rest : { *(.other) *(.keep.x) }
}
""")
    status, _, err = d.lnk("-o", "gout", "--gc-sections", "-T", "g.ld", "a.o", "a2.o", "lib.a", "b.o")
    if equal((status, err), (0, ""), "gc: link"):
        got = lnkutil.placement(d.elf("gout"))
        order = ["a", "m2", "m1"]
        # EXCLUDE_FILE holds for the pattern after it only.
        want = [label(n, f) for f in order for n in (".text.k1", ".keep")] + [label(".text.k1", "b")]
        equal(got.get(".k"), want, "gc: kept sections")
        # The members' .other holds what the entry calls.
        equal(got.get(".rest"), [label(".other", "m2"), label(".other", "m1")], "gc: what the entry reaches")
    lnkutil.finish()


main()
