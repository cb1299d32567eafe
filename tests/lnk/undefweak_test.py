"""Weak references that nothing defines, in programs linked with a shared
library, in both PLT layouts: a weak function and a weak variable taken by
address in code and from .data, and the function called when its address
is not 0.  Their addresses stay 0, as in a static link, and a
position-independent program uses a library that defines them at run
time.  A call goes through the function's PLT entry, so that such a
library's definition is reached.  Then the same through the C compiler
driver and the C library."""

import os

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)

# The exit status has bit 1 for a non-zero address of wk in code, 2 for one
# from .data, 4 and 8 the same for wd; a call of wk adds what it returns.
TEST = """	.text
	.globl _start
	.weak wk
	.weak wd
_start:
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	li 31, 0
%(wk)s	cmpwi 3, 0
	beq 1f
	ori 31, 31, 1
	bl wk%(call)s
	add 31, 31, 3
1:
%(pw)s	cmpwi 3, 0
	beq 1f
	ori 31, 31, 2
1:
%(wd)s	cmpwi 3, 0
	beq 1f
	ori 31, 31, 4
1:
%(pd)s	cmpwi 3, 0
	beq 1f
	ori 31, 31, 8
1:	mr 3, 31
	li 0, 1
	sc
	.data
pw:	.long wk
pd:	.long wd
"""
NONPIC = {"call": "", **{n: "\tlis 3, %s@ha\n\t%s 3, %s@l(3)\n" % (s, op, s)
                         for n, s, op in (("wk", "wk", "la"), ("pw", "pw", "lwz"), ("wd", "wd", "la"),
                                          ("pd", "pd", "lwz"))}}
PIC = {"call": "@plt", **{n: "\tlwz 3, %s@got(30)\n%s" % (s, "\tlwz 3, 0(3)\n" if n in ("pw", "pd") else "")
                          for n, s in (("wk", "wk"), ("pw", "pw"), ("wd", "wd"), ("pd", "pd"))}}
d.asm("nonpic.o", TEST % NONPIC)
d.asm("pic.o", TEST % PIC)
d.asm("s.o", "\t.text\n\t.globl f\nf:\tblr\n")
d.link_ok("the library", "-shared", "-soname", "libs.so", "-o", "libs.so", "s.o")
# A library of the same name that defines both, for the runs in "late".
os.makedirs(d.p("late"))
d.asm("sdef.o", "\t.text\n\t.globl f\nf:\tblr\n\t.globl wk\nwk:\tli 3, 16\n\tblr\n\t.data\n\t.globl wd\nwd:\t.long 0\n")
d.link_ok("the library that defines them", "-shared", "-soname", "libs.so", "-o", "late/libs.so", "sdef.o")

DYN = ["libs.so", "--dynamic-linker", "/lib/ld.so.1"]
CASES = [
    # (what, link arguments, exit status, with the late library)
    ("static", ["nonpic.o"], 0, None),
    ("dynamic", ["nonpic.o"] + DYN, 0, None),
    ("-pie", ["-pie", "pic.o"] + DYN, 0, 1 + 16 + 2 + 4 + 8),
    # Its call goes through a PLT entry too: the loader cannot relocate a
    # branch to address 0 from wherever the program lies.
    ("-pie, code that is not position-independent", ["-pie", "nonpic.o"] + DYN, 0, 1 + 16 + 2 + 4 + 8),
]
for layout in ("--bss-plt", "--secure-plt"):
    for what, args, status, late in CASES:
        what = "undefined weak references, %s %s" % (what, layout)
        if not d.link_ok(what, layout, "-o", "prog", *args) or MISSING:
            continue
        c = cdriver.Driver(d)
        u.equal(c.run("prog"), (status, b""), what + ": run")
        if late is not None:
            os.replace(d.p("prog"), d.p("late/prog"))
            u.equal(c.run("late/prog", libdir="late"), (late, b""), what + ": run with a library that defines them")

# A library's call from code that is not position-independent, which the
# loader could not relocate to address 0 from where the library lies: it
# goes through wk's PLT entry, to the program's wk when the program
# defines it.  g returns 5, or what wk returns (9).
d.asm("lweak.o", """	.text
	.weak wk
	.globl g
g:	mflr 0
	stwu 1, -16(1)
	stw 0, 20(1)
	li 3, 5
	lis 4, wk@ha
	addi 4, 4, wk@l
	cmpwi 4, 0
	beq 1f
	bl wk
1:	lwz 0, 20(1)
	addi 1, 1, 16
	mtlr 0
	blr
""")
d.asm("callg.o", "\t.text\n\t.globl _start\n_start:\tbl g@plt\n\tli 0, 1\n\tsc\n")
d.asm("callgwk.o", "\t.text\n\t.globl _start, wk\n_start:\tbl g@plt\n\tli 0, 1\n\tsc\nwk:\tli 3, 9\n\tblr\n")
for layout in ("--bss-plt", "--secure-plt"):
    what = "library calling an undefined weak function, %s" % layout
    if not d.link_ok(what, layout, "-shared", "-o", "libw.so", "lweak.o") or MISSING:
        continue
    for prog, args, status in (("callg.o", [], 5), ("callgwk.o", ["-E"], 9)):
        rc, out, err = d.lnk(layout, *args, "--dynamic-linker", "/lib/ld.so.1", "-o", "prog", prog, "libw.so")
        if u.equal(rc, 0, "%s: link with %s" % (what, prog)):
            u.equal(cdriver.Driver(d).run("prog"), (status, b""), "%s: run with %s" % (what, prog))

# A call made whatever the address: it goes through the PLT entry, also when
# relaxation looks for branches out of reach, and reaches the late library's
# definition.
d.asm("call.o", "\t.text\n\t.globl _start\n\t.weak wk\n_start:\tbl wk\n\tli 0, 1\n\tsc\n")
for layout in ("--bss-plt", "--secure-plt"):
    for relax in ([], ["--relax"]):
        what = "call of an undefined weak function %s %s" % (layout, " ".join(relax))
        if d.link_ok(what, layout, *relax, "-o", "late/call", "call.o", *DYN) and MISSING is None:
            u.equal(cdriver.Driver(d).run("late/call", libdir="late"), (16, b""), what + ": run")

if MISSING is None:
    c = cdriver.Driver(d)
    SOURCE = r"""#include <stdio.h>
extern void wk(void) __attribute__((weak));
extern int wd __attribute__((weak));
void (*pw)(void) = wk;
int *pd = &wd;
int main(void) {
  if (wk) wk();
  printf("%d %d %d %d\n", wk != 0, pw != 0, &wd != 0, pd != 0);
  return 0;
}
"""
    for layout in ([], ["-msecure-plt"]):
        for pie in ("-no-pie", "-pie"):
            what = "C program with undefined weak references %s %s" % (pie, " ".join(layout))
            if c.build_ok(what, "weak", {"weak.c": SOURCE}, "-O2", pie, *layout):
                u.equal(c.run("weak"), (0, b"0 0 0 0\n"), what + ": run")
u.finish()
