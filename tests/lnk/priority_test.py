"""Constructor and destructor priorities of C programs built with the
compiler driver and run with the C library: constructors run by rising
priority before those without one, destructors in the reverse order of the
constructors, with the tables of two units of mixed priorities merged in
one link or first through -r.  Both kinds of table: .init_array and
.fini_array, which the C library runs, and .ctors and .dtors, run by a
small runtime of the program's own, delimited by objects named as the
compiler's crtbegin.o and crtend.o, which the scripts place first and
last."""

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)

UNIT = r"""#include <stdio.h>
%(prio)s
__attribute__((constructor)) static void cdef(void) { puts("ctor %(unit)s"); }
__attribute__((destructor)) static void ddef(void) { puts("dtor %(unit)s"); }
%(main)s
"""
PRIO = """__attribute__((constructor(%(n)d))) static void c%(n)d(void) { puts("ctor %(n)d"); }
__attribute__((destructor(%(n)d))) static void d%(n)d(void) { puts("dtor %(n)d"); }
"""
SOURCES = {
    "a.c": UNIT % {"prio": PRIO % {"n": 1000} + PRIO % {"n": 200}, "unit": "a",
                   "main": 'int main(void) { puts("main"); return 0; }'},
    "b.c": UNIT % {"prio": PRIO % {"n": 500}, "unit": "b", "main": ""},
}
# The traditional tables run .ctors from its end backwards and .dtors
# from its start, between the markers.
RUNTIME = r"""typedef void (*fn)(void);
extern fn __CTOR_LIST__[], __CTOR_END__[], __DTOR_LIST__[], __DTOR_END__[];
__attribute__((constructor)) static void run_ctors(void) {
  for (fn *p = __CTOR_END__ - 1; p > __CTOR_LIST__; p--) (*p)();
}
__attribute__((destructor)) static void run_dtors(void) {
  for (fn *p = __DTOR_LIST__ + 1; p < __DTOR_END__; p++) (*p)();
}
"""
MARKER = """	.section .ctors,"aw",@progbits
	.globl __CTOR_%(name)s__
	.hidden __CTOR_%(name)s__
__CTOR_%(name)s__:
	.long %(value)d
	.section .dtors,"aw",@progbits
	.globl __DTOR_%(name)s__
	.hidden __DTOR_%(name)s__
__DTOR_%(name)s__:
	.long %(value)d
"""


def output(default_order):
    ctors = ["ctor 200", "ctor 500", "ctor 1000"] + ["ctor " + unit for unit in default_order]
    dtors = ["d" + line[1:] for line in reversed(ctors)]
    return "".join(line + "\n" for line in ctors + ["main"] + dtors).encode()


# (what, compiler flags, runtime objects, default constructors in the order they run)
KINDS = [
    (".init_array", [], [], "ab"),
    # The traditional tables run the constructors without a priority in
    # the reverse order of the link.
    (".ctors", ["-fno-use-init-array"], ["crtbegin.o", "runtime.o", "crtend.o"], "ba"),
]
LINKS = [
    # (what, relocatable links first: (output, inputs), inputs of the program)
    ("one link", [], ["a.o", "b.o"]),
    ("-r of one unit", [("ar.o", ["a.o"])], ["ar.o", "b.o"]),
    ("-r of both units", [("abr.o", ["a.o", "b.o"])], ["abr.o"]),
]
if MISSING is None:
    c = cdriver.Driver(d)
    d.asm("crtbegin.o", MARKER % {"name": "LIST", "value": -1})
    d.asm("crtend.o", MARKER % {"name": "END", "value": 0})
    c.build_ok("the runtime of .ctors and .dtors", "runtime.o", {"runtime.c": RUNTIME}, "-c", "-O2")
    for kind, flags, runtime, default_order in KINDS:
        if not all(c.build_ok("%s: %s" % (kind, name), name[:-1] + "o", {name: SOURCES[name]}, "-c", "-O2", *flags)
                   for name in SOURCES):
            continue
        for what, relocatable, inputs in LINKS:
            what = "priorities of %s, %s" % (kind, what)
            if not all(d.link_ok("%s: -r" % what, "-r", "-o", out, *ins) for out, ins in relocatable):
                continue
            if c.build_ok(what, "prog", runtime + inputs):
                u.equal(c.run("prog"), (0, output(default_order)), what + ": run")
u.finish()
