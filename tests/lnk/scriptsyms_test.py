"""Symbols that the built-in scripts define from an address (_end, _edata,
__bss_start, etext and the others): a position-independent executable or
a shared object exports them relative to the output section holding the
address, or the nearest one before it, so that a loader moves them with
the module; a number (__stack) stays absolute, and so does every one of
them in an executable that is not position-independent.  A C program and
its library then see one _end."""

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)

FROM_ADDRESS = ["__bss_start", "_edata", "edata", "_end", "end", "__end", "__etext", "_etext", "etext"]
NUMBERS = ["__stack", "___stack"]
d.asm("refs.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.data\n" + "".join(
    "\t.long %s\n" % name for name in FROM_ADDRESS + NUMBERS) + "\t.section .sdata,\"aw\"\n\t.long 1\n"
      "\t.section .sbss,\"aw\",@nobits\n\t.space 4\n\t.section .bss\n\t.space 64\n")

d.asm("s.o", "\t.text\n\t.globl f\nf:\tblr\n")
d.link_ok("a library", "-shared", "-o", "libs.so", "s.o")


def exported(what, name, relative):
    """Checks how NAME exports the script's symbols: each one from an address
    relative to the last allocated section that starts at or before it (or
    absolute when RELATIVE is false), at its address, and the numbers
    absolute."""
    e = d.elf(name)
    secs = [s for s in e.iter_sections() if s["sh_flags"] & 2 and not (s["sh_flags"] & 0x400 and s["sh_type"] ==
                                                                          "SHT_NOBITS")]
    dyn = {s.name: s for s in e.get_section_by_name(".dynsym").iter_symbols()}
    own = u.symbols(e)
    for sym in FROM_ADDRESS + NUMBERS:
        if not u.check(sym in dyn, "%s: %s exported" % (what, sym)):
            continue
        s = dyn[sym]
        u.equal(s["st_value"], own[sym][0], "%s: %s at its address" % (what, sym))
        if sym in NUMBERS or not relative:
            u.equal(s["st_shndx"], "SHN_ABS", "%s: %s absolute" % (what, sym))
            continue
        before = [x for x in secs if x["sh_addr"] <= s["st_value"]]
        want = max(before, key=lambda x: x["sh_addr"]).name if before else None
        got = e.get_section(s["st_shndx"]).name if isinstance(s["st_shndx"], int) else s["st_shndx"]
        u.equal(got, want, "%s: section of %s" % (what, sym))


for what, args, relative in (("-pie", ["-pie", "-E"], True), ("-shared", ["-shared"], True),
                             ("executable", ["-E", "libs.so", "--dynamic-linker", "/lib/ld.so.1"], False)):
    if d.link_ok(what, *args, "-o", "out", "refs.o"):
        exported(what, "out", relative)

# The program's _end and the library's reference to it, resolved to the
# program's symbol by the loader.
if MISSING is None:
    c = cdriver.Driver(d)
    LIB = "extern char _end[];\nvoid *lib_end(void) { return _end; }\n"
    MAIN = r"""#include <stdio.h>
extern char _end[];
void *lib_end(void);
int main(void) { printf("%d\n", (void *)_end == lib_end()); return 0; }
"""
    if c.build_ok("library referring to _end", "libl.so", {"lib.c": LIB}, "-fPIC", "-shared"):
        for pie in ("-pie", "-no-pie"):
            what = "program %s with the library referring to _end" % pie
            if c.build_ok(what, "prog", {"main.c": MAIN}, pie, "-L.", "-ll"):
                u.equal(c.run("prog"), (0, b"1\n"), what + ": one _end")
u.finish()
