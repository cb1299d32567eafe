"""Symbols that the built-in scripts define from an address (_end, _edata,
__bss_start, etext and the others): a position-independent executable or
a shared object exports them relative to the output section holding the
address, or the nearest one before it, so that a loader moves them with
the module; a number (__stack) stays absolute, and so does every one of
them in an executable that is not position-independent.  A C program and
its library then see one _end."""

import subprocess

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


def exported(what, name, relative, absolute):
    """Checks that NAME exports the symbols RELATIVE relative to the last
    allocated section that starts at or before them and the symbols
    ABSOLUTE as absolute ones, each at its address."""
    e = d.elf(name)
    secs = [s for s in e.iter_sections() if s["sh_flags"] & 2 and not (s["sh_flags"] & 0x400 and s["sh_type"] ==
                                                                          "SHT_NOBITS")]
    dyn = {s.name: s for s in e.get_section_by_name(".dynsym").iter_symbols()}
    own = u.symbols(e)
    for sym in relative + absolute:
        if not u.check(sym in dyn, "%s: %s exported" % (what, sym)):
            continue
        s = dyn[sym]
        u.equal(s["st_value"], own[sym][0], "%s: %s at its address" % (what, sym))
        want = "SHN_ABS"
        if sym in relative:
            before = [x for x in secs if x["sh_addr"] <= s["st_value"]]
            want = max(before, key=lambda x: x["sh_addr"]).name if before else None
        got = e.get_section(s["st_shndx"]).name if isinstance(s["st_shndx"], int) else s["st_shndx"]
        u.equal(got, want, "%s: section of %s" % (what, sym))


for what, args, relative in (("-pie", ["-pie", "-E"], True), ("-shared", ["-shared"], True),
                             ("executable", ["-E", "libs.so", "--dynamic-linker", "/lib/ld.so.1"], False)):
    if d.link_ok(what, *args, "-o", "out", "refs.o"):
        exported(what, "out", FROM_ADDRESS if relative else [], NUMBERS + ([] if relative else FROM_ADDRESS))

# A script's own symbols outside its output sections, in a position-
# independent executable: (name, expression, from an address).
OWN = [
    ("s_dot", ".", True),
    ("s_plus", ". + 4", True),
    ("s_minus", ". - 4", True),
    ("s_sym", "dlabel", True),
    ("s_addr", "ADDR(.data)", True),
    ("s_align", "ALIGN(16)", True),
    ("s_max", "MAX(., 16)", True),
    ("s_cond", ". > 16 ? . : 16", True),
    ("s_num", "0x1000", False),
    ("s_absolute", "ABSOLUTE(.)", False),
    ("s_size", ". - ADDR(.text)", False),
    ("s_neg", "-(.)", False),
]
d.asm("dlabel.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.data\n\t.globl dlabel\ndlabel:\t.long 1\n")
d.write("own.t", "SECTIONS {\n  . = SIZEOF_HEADERS;\n  .text : { *(.text) }\n  .data : { *(.data) }\n" +
        "".join("  %s = %s;\n" % (name, expression) for name, expression, _ in OWN) + "}\n")
if d.link_ok("script of one's own", "-pie", "-E", "-T", "own.t", "-o", "own", "dlabel.o"):
    exported("script of one's own", "own", [n for n, _, rel in OWN if rel], [n for n, _, rel in OWN if not rel])
# The same assignments inside .data, where a number is an offset in the
# section: relative to .data but for ABSOLUTE and what folds to a number.
INSIDE_ABSOLUTE = ["s_absolute", "s_size", "s_neg"]
d.write("inside.t", "SECTIONS {\n  . = SIZEOF_HEADERS;\n  .text : { *(.text) }\n  .data : { *(.data)\n" +
        "".join("    %s = %s;\n" % (name, expression) for name, expression, _ in OWN) + "  }\n}\n")
if d.link_ok("script of one's own, inside .data", "-pie", "-E", "-T", "inside.t", "-o", "inside", "dlabel.o"):
    e = d.elf("inside")
    dyn = {s.name: s["st_shndx"] for s in e.get_section_by_name(".dynsym").iter_symbols()}
    u.equal({n: "SHN_ABS" if dyn.get(n) == "SHN_ABS" else e.get_section(dyn[n]).name if n in dyn else None
             for n, _, _ in OWN},
            {n: "SHN_ABS" if n in INSIDE_ABSOLUTE else ".data" for n, _, _ in OWN},
            "script of one's own, inside .data: sections")

# Inside an output section, an address less a number stays relative to that
# section even when it falls before the section's start; ALIGNOF is the
# section's alignment, a number.
d.asm("aligned.o", "\t.text\n\t.globl _start\n_start:\tblr\n\tnop\n\t.data\n\t.p2align 4\n\t.long 1\n")
d.write("inside.t", "SECTIONS {\n  . = SIZEOF_HEADERS;\n  .text : { *(.text) }\n"
        "  .data : { *(.data) in_data = . - SIZEOF(.text); }\n  data_align = ALIGNOF(.data);\n}\n")
for args in ([], ["-pie"]):
    what = " ".join(["symbols of an output section"] + args)
    if d.link_ok(what, *args, "-T", "inside.t", "-o", "inside", "aligned.o"):
        e = d.elf("inside")
        tab = {s.name: s for s in e.get_section_by_name(".symtab").iter_symbols()}
        data = e.get_section_by_name(".data")
        got = [(tab[n]["st_value"], e.get_section(tab[n]["st_shndx"]).name
                if isinstance(tab[n]["st_shndx"], int) else tab[n]["st_shndx"]) for n in ("in_data", "data_align")]
        u.equal(got, [(data["sh_addr"] + data["sh_size"] - 8, ".data"), (16, "SHN_ABS")], what)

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

# A linker set: __start_ and __stop_ of a section named like a C identifier
# mark its ends, and a module walking the set finds them where it is loaded.
# In a position-independent output both are relative to the set's section.
SET = """static const int __attribute__((used, section("myset"))) a = 1, b = 2, c = 3;
extern const int __start_myset[], __stop_myset[];
int %s(void) { int s = 0; for (const int *p = __start_myset; p < __stop_myset; p++) s += *p; return s; }
"""
SETMAIN = "#include <stdio.h>\nint set_sum(void);\nint main(void) { printf(\"%d\\n\", set_sum()); return 0; }\n"


def set_marks(what, name, pic):
    """Checks that NAME's set symbols lie in the set's section (its start
    and its end) and, in a position-independent output, are relative to
    it; symtell tells them so."""
    e = d.elf(name)
    myset = u.sections(e).get("myset", (0, 0))
    own = u.symbols(e)
    for sym, at in (("__start_myset", myset[0]), ("__stop_myset", myset[0] + myset[1])):
        value, shndx, _ = own.get(sym, (None, None, None))
        u.equal(value, at, "%s: %s at its place" % (what, sym))
        if pic and u.check(isinstance(shndx, int), "%s: %s relative" % (what, sym)) and sym == "__start_myset":
            u.equal(e.get_section(shndx).name, "myset", what + ": section of " + sym)
    listed = subprocess.run([u.BIN + "/symtell", name], cwd=d.path, capture_output=True, text=True).stdout
    kinds = sorted(l.split()[1] for l in listed.splitlines() if l.endswith("_myset"))
    if pic:
        u.equal(kinds, ["R", "R"], what + ": symtell kinds of the set symbols")


if MISSING is None:
    d.write("setmain.c", SETMAIN)
    # The built-in script of a PIE, given as a script of one's own.
    d.write("pie.ld", d.lnk("-pie", "--verbose")[1].split("=" * 50 + "\n")[1])
    for flags in (["-no-pie"], ["-fPIE", "-pie"], ["-fno-pic", "-pie"], ["-fPIE", "-pie", "-Wl,-z,now"],
                  ["-fPIE", "-pie", "-Wl,--gc-sections"], ["-fPIE", "-pie", "-Wl,-T,pie.ld"]):
        what = "linker set, " + " ".join(flags)
        if c.build_ok(what, "set", {"set.c": SET % "set_sum", "setmain.c": SETMAIN}, "-O2", *flags):
            u.equal(c.run("set"), (0, b"6\n"), what + ": walked")
            set_marks(what, "set", "-pie" in flags)
    what = "linker set, -r then -pie"
    if (c.build_ok(what, "set1.o", {"set.c": SET % "set_sum"}, "-O2", "-fPIE", "-c") and
            d.link_ok(what, "-r", "-o", "setr.o", "set1.o") and
            c.build_ok(what, "set", ["setmain.c", "setr.o"], "-pie")):
        u.equal(c.run("set"), (0, b"6\n"), what + ": walked")
        set_marks(what, "set", True)
    # A library walking its own set.
    for flags in ([], ["-Wl,-z,now"], ["-Wl,--gc-sections"]):
        what = "library's own linker set " + " ".join(flags)
        if (c.build_ok(what, "libset.so", {"set.c": SET % "set_sum"}, "-O2", "-fPIC", "-shared", *flags) and
                c.build_ok(what, "setprog", ["setmain.c"], "-L.", "-lset")):
            u.equal(c.run("setprog"), (0, b"6\n"), what + ": walked")
            set_marks(what, "libset.so", True)
u.finish()
