"""Indirect functions called, taken by address and held in .data, in each
kind of link and in both PLT layouts.  Every module checks that its call
returns the implementation's result, that the address its code takes
equals the one its data holds, and that a call through that address works;
the programs also compare the addresses two modules see.  The old layout
keeps its loader-built .plt (no DT_PPC_GOT), so a local indirect function
is reached through its .iplt stub there too.  Then the same through the C
compiler driver and the C library."""

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)
LAYOUTS = ("--bss-plt", "--secure-plt")
DT_PPC_GOT = 0x70000000

# fi, whose resolver finds the implementation from its own address, so that
# it needs no relocation to run.
d.asm("ifunc.o", """	.text
impl:	li 3, 41
	blr
res:	mflr 0
	bcl 20, 31, 1f
1:	mflr 3
	mtlr 0
	addis 3, 3, impl-1b@ha
	addi 3, 3, impl-1b@l
	blr
	.globl fi
	.type fi, @gnu_indirect_function
	.set fi, res
""")

# NAME returns 82 in r3 when fi's call, its address and its address from
# .data agree, 1 otherwise, and the address in r4.
CHECK_END = """	mtctr 4
	mr 30, 4
	bctrl
	mr 4, 30
	add 3, 3, 31
	b 3f
2:	li 3, 1
3:	lwz 0, 36(1)
	lwz 30, 24(1)
	lwz 31, 28(1)
	addi 1, 1, 32
	mtlr 0
	blr
	.data
ptr:	.long fi
"""
FRAME = """	.text
	.globl %(name)s
	.type %(name)s, @function
%(name)s:
	mflr 0
	stwu 1, -32(1)
	stw 0, 36(1)
	stw 30, 24(1)
	stw 31, 28(1)
"""
CHECK_NONPIC = FRAME + """	bl fi
	mr 31, 3
	lis 4, fi@ha
	addi 4, 4, fi@l
	lis 5, ptr@ha
	lwz 5, ptr@l(5)
	cmpw 4, 5
	bne 2f
""" + CHECK_END
CHECK_PIC = FRAME + """	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	bl fi@plt
	mr 31, 3
	lwz 4, fi@got(30)
	lwz 5, ptr@got(30)
	lwz 5, 0(5)
	cmpw 4, 5
	bne 2f
""" + CHECK_END
# A call from code that keeps no GOT pointer (r30 cleared), the addresses
# from the GOT.
CHECK_NOGOT = FRAME + """	li 30, 0
	bl fi
	mr 31, 3
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	lwz 4, fi@got(30)
	lwz 5, ptr@got(30)
	lwz 5, 0(5)
	cmpw 4, 5
	bne 2f
""" + CHECK_END

START = "\t.text\n\t.globl _start\n_start:\n%s\tbl check\n%s\tli 0, 1\n\tsc\n"
# With a library: both modules' checks pass and see one address.
WITH_LIB = """	mr 31, 3
	mr 29, 4
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	bl lib_check@plt
	cmpw 3, 31
	bne 4f
	cmpw 4, 29
	beq 5f
4:	li 3, 1
5:
"""
# The static program applies its IRELATIVE relocations itself.
d.asm("start-static.o", START % (u.APPLY_IRELATIVE, ""))
d.asm("start.o", START % ("", ""))
d.asm("other.o", "\t.text\n\t.globl other\nother:\tblr\n")
d.asm("start-lib.o", START % ("", WITH_LIB))
d.asm("start-libonly.o", """	.text
	.globl _start
_start:	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	bl lib_check@plt
	li 0, 1
	sc
""")
d.asm("checknp.o", CHECK_NONPIC % {"name": "check"})
d.asm("checkpic.o", CHECK_PIC % {"name": "check"})
d.asm("libcheck.o", CHECK_PIC % {"name": "lib_check"})
d.asm("checknogot.o", CHECK_NOGOT % {"name": "check"})
d.asm("libchecknogot.o", CHECK_NOGOT % {"name": "lib_check"})

DYN = ["--dynamic-linker", "/lib/ld.so.1"]
CASES = [
    # (what, libraries to make first: (name, link arguments), program's link arguments)
    ("static", [], ["start-static.o", "checknp.o", "ifunc.o"]),
    # fi is the program's own.
    ("dynamic, local fi", [("libother.so", ["-shared", "other.o"])],
     ["start.o", "checknp.o", "ifunc.o", "libother.so"] + DYN),
    ("-pie, local fi", [], ["-pie", "start.o", "checkpic.o", "ifunc.o"] + DYN),
    # The library refers to the program's fi, which the program exports.
    ("dynamic", [("libuse.so", ["-shared", "libcheck.o"])], ["start-lib.o", "checknp.o", "ifunc.o", "libuse.so"] + DYN),
    ("-pie", [("libuse.so", ["-shared", "libcheck.o"])],
     ["-pie", "start-lib.o", "checkpic.o", "ifunc.o", "libuse.so"] + DYN),
    ("-shared", [("libdef.so", ["-shared", "libcheck.o", "ifunc.o"])], ["start-lib.o", "checknp.o", "libdef.so"] + DYN),
    # Calls that keep no GOT pointer go through a stub that needs none.
    ("-pie, local fi, call without a GOT pointer", [], ["-pie", "start.o", "checknogot.o", "ifunc.o"] + DYN),
    ("-shared, call without a GOT pointer", [("libdef.so", ["-shared", "libchecknogot.o", "ifunc.o"])],
     ["start-lib.o", "checknp.o", "libdef.so"] + DYN),
    # Bound to the library's own fi, whose address the program's is not.
    ("-shared -Bsymbolic, call without a GOT pointer",
     [("libdef.so", ["-shared", "-Bsymbolic", "libchecknogot.o", "ifunc.o"])], ["start-libonly.o", "libdef.so"] + DYN),
]


def dynamic_tags(name):
    dyn = d.elf(name).get_section_by_name(".dynamic")
    return [] if dyn is None else u.words(dyn.data())[0::2]


for layout in LAYOUTS:
    for what, libs, args in CASES:
        what = "%s %s" % (what, layout)
        if not all(d.link_ok("%s: %s" % (what, lib), layout, "-o", lib, *largs) for lib, largs in libs):
            continue
        if not d.link_ok(what, layout, "-o", "prog", *args):
            continue
        # The loader takes ".plt" for the new layout's when it finds DT_PPC_GOT.
        for name in ["prog"] + [lib for lib, _ in libs]:
            if layout == "--bss-plt" or name == "prog":
                u.equal(DT_PPC_GOT in dynamic_tags(name), layout == "--secure-plt" and DYN[0] in args,
                        "%s: DT_PPC_GOT in %s" % (what, name))
        if MISSING is None:
            u.equal(cdriver.Driver(d).run("prog"), (82, b""), what + ": run")

# ---- through the compiler driver, with the C library
if MISSING is None:
    c = cdriver.Driver(d)
    LOCAL = r"""#include <stdio.h>
static int e2(void) { return 222; }
static int (*rexe(void))(void) { return e2; }
int f(void) __attribute__((ifunc("rexe")));
int main(void) { printf("ifunc %d\n", f()); return 0; }
"""
    # The library's own indirect function g, and the program's h that the
    # library calls and takes the address of.
    LIB = r"""static int e2(void) { return 222; }
static int (*rlib(void))(void) { return e2; }
int g(void) __attribute__((ifunc("rlib")));
int (*lib_g(void))(void) { return g; }
int (*lib_gdata)(void) = g;
int h(void);
int lib_call_h(void) { return h(); }
int (*lib_h(void))(void) { return h; }
"""
    MAIN = r"""#include <stdio.h>
int g(void);
int (*lib_g(void))(void);
extern int (*lib_gdata)(void);
int lib_call_h(void);
int (*lib_h(void))(void);
static int e3(void) { return 333; }
static int (*rexe(void))(void) { return e3; }
int h(void) __attribute__((ifunc("rexe")));
int (*gdata)(void) = g;
int (*hdata)(void) = h;
int main(void) {
  printf("%d %d %d %d %d\n", g(), gdata(), h(), lib_call_h(), hdata());
  printf("%d %d %d %d\n", lib_g() == g, lib_gdata == g, gdata == g, lib_h() == h && hdata == h);
  return 0;
}
"""
    for layout in ([], ["-msecure-plt"]):
        for pie in ("-no-pie", "-pie", "-fno-pic -pie"):
            what = "C program with an indirect function %s %s" % (pie, " ".join(layout))
            if c.build_ok(what, "local", {"local.c": LOCAL}, "-O2", *pie.split(), *layout):
                u.equal(c.run("local"), (0, b"ifunc 222\n"), what + ": run")
        # The program's h is exported: its resolver reads relocated data,
        # which a position-independent program has not yet when the
        # library's relocations are applied, so only without -pie.
        what = "C program and library with indirect functions %s" % " ".join(layout)
        flags = ["-O2"] + layout
        if (c.build_ok(what + ": library", "libifn.so", {"lib.c": LIB}, "-fPIC", "-shared", *flags) and
                c.build_ok(what, "withlib", {"main.c": MAIN}, "-no-pie", *flags, "-L.", "-lifn")):
            u.equal(c.run("withlib"), (0, b"222 222 333 333 333\n1 1 1 1\n"), what + ": run")

    # Resolvers that read what other dynamic relocations fill: a global of
    # a library, a static, a string, and one that calls a function reading
    # the global.  The loader runs each while applying a relocation against
    # the indirect function, so those must come after all the others.
    MODULE = r"""#include <string.h>
%(sel)s
static int sel_static = 2;
static const char *mode = "fast";
static int i1(int x) { return x + 100; }
static int i2(int x) { return x + 200; }
static int i3(int x) { return x + 300; }
static int i4(int x) { return x + 400; }
static int none(int x) { return x; }
__attribute__((noinline)) static int pick(void) { return sel_global; }
static void *r1(void) { return sel_global == 1 ? (void *)i1 : (void *)none; }
static void *r2(void) { return sel_static == 2 ? (void *)i2 : (void *)none; }
static void *r3(void) { return strcmp(mode, "fast") == 0 ? (void *)i3 : (void *)none; }
static void *r4(void) { return pick() == 1 ? (void *)i4 : (void *)none; }
int f1(int) __attribute__((ifunc("r1")));
int f2(int) __attribute__((ifunc("r2")));
int f3(int) __attribute__((ifunc("r3")));
int f4(int) __attribute__((ifunc("r4")));
int (*fp[])(int) = {f1, f2, f3, f4};
void *mod_addr(int i) { return i == 0 ? (void *)f1 : i == 1 ? (void *)f2 : i == 2 ? (void *)f3 : (void *)f4; }
%(main)s
"""
    SHOW = r"""printf("%d %d %d %d %d %d\n", f1(1), f2(2), f3(3), f4(4), fp[0](1), fp[3](4));"""
    HEAD = "#include <stdio.h>\nint f1(int), f2(int), f3(int), f4(int);\nextern int (*fp[])(int);\n"
    c.d.write("resolvers-lib.c", MODULE % {"sel": "int sel_global = 1;", "main": ""})
    c.d.write("resolvers-use.c", HEAD + "int main(void) { %s return 0; }\n" % SHOW)
    c.d.write("resolvers-prog.c", MODULE % {"sel": "extern int sel_global;",
                                            "main": "#include <stdio.h>\nint main(void) { %s return 0; }" % SHOW})
    c.d.write("resolvers-sel.c", "int sel_global = 1;\n")
    RESOLVERS = [
        # (what, the library and its sources, the program and its sources and flags)
        ("in a library", ("res", "resolvers-lib.c"), ("resolvers-use.c", "-fPIE", "-pie")),
        ("in a library, used by a program", ("res", "resolvers-lib.c"), ("resolvers-use.c", "-fno-pic", "-no-pie")),
        ("in a PIE", ("sel", "resolvers-sel.c"), ("resolvers-prog.c", "-fpie", "-pie")),
        ("in a program", ("sel", "resolvers-sel.c"), ("resolvers-prog.c", "-fno-pic", "-no-pie")),
    ]
    for what, (lib, libsrc), (src, *pflags) in RESOLVERS:
        for layout in ([], ["-msecure-plt"]):
            for now in ([], ["-Wl,-z,now"]):
                flags = ["-O2"] + layout + now
                what2 = "resolvers reading relocated data %s %s" % (what, " ".join(layout + now))
                if (c.build_ok(what2 + ": library", "lib%s.so" % lib, [libsrc], "-fPIC", "-shared", *flags) and
                        c.build_ok(what2, "resolvers", [src], *pflags, *flags, "-L.", "-l" + lib)):
                    u.equal(c.run("resolvers"), (0, b"101 202 303 404 101 404\n"), what2 + ": run")
u.finish()
