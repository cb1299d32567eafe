"""Embedded ROM/RAM scripts: assignments in a left-out ONLY_IF alternative,
symbols that only the script uses under --gc-sections and in sections sent
to /DISCARD/, the ELF headers in front of a first segment whose load
address lies far below its run address, and those of a dynamic program
whose sections are moved low.  Results are read back with pyelftools; a
vector table built by the script and the dynamic programs run under
qemu-ppc."""

import lnkutil as u

d = u.Dir()


def link(script, *args):
    d.write("t.ld", script)
    return d.lnk("-T", "t.ld", "-o", "out", *args)


def undefined(obj, func, name, offsets):
    return "".join("%s: In function `%s':\n(.text+0x%x): undefined reference to `%s'\n" % (obj, func, o, name)
                   for o in offsets)


# ------------------------------------------------------ ONLY_IF alternatives
# The alternative whose test fails takes part in nothing: an assignment in it
# defines nothing, the other alternative gets the input, and a reference from
# an object is the ordinary undefined reference (the output goes).
d.asm("ro.o", '\t.section .tbl,"a",@progbits\n\t.long 0x7b1\n')
d.asm("rw.o", '\t.section .tbl,"aw",@progbits\n\t.long 0x7b1\n')
d.asm("uses.o", "\t.text\n\t.globl f\nf:\tlis 3, x_rw@ha\n\tlwz 3, x_rw@l(3)\n")
for dropped, kept, obj in (("ONLY_IF_RW", "ONLY_IF_RO", "ro.o"), ("ONLY_IF_RO", "ONLY_IF_RW", "rw.o")):
    for assign in ("x_rw = 1;", "PROVIDE(x_rw = 1);", "PROVIDE_HIDDEN(x_rw = 1);"):
        script = ("SECTIONS {\n  .tbl 0x1000 : %s { *(.tbl) %s }\n  .tbl 0x2000 : %s { *(.tbl) y = 2; }\n"
                  "  .text 0x3000 : { *(.text) }\n}\n" % (dropped, assign, kept))
        what = "%s dropped, %s" % (dropped, assign)
        d.write("out", "an earlier file\n")
        if u.equal(link(script, obj), (0, "", ""), what):
            e = d.elf("out")
            u.equal(u.sections(e)[".tbl"][:2], (0x2000, 4), what + ": the kept alternative")
            syms = u.symbols(e)
            u.check("x_rw" not in syms, what + ": x_rw is not defined")
            u.equal(syms.get("y", (None,))[0], 0x2002, what + ": the kept alternative's assignment")
        d.write("out", "an earlier file\n")
        u.equal(link(script, obj, "uses.o"), (1, "", undefined("uses.o", "f", "x_rw", (2, 6))),
                what + ", referred to by an object")
        u.check(not d.exists("out"), what + ", referred to by an object: no output left")

# --------------------------------------------------------- --gc-sections
# A symbol whose value any kind of script expression reads keeps its section,
# as -u or ENTRY would; PROVIDE that nothing asks for reads nothing.
d.asm("vec.o", """
	.section .text.start,"ax",@progbits
	.globl _start
_start:	b .
	.section .text.irq,"ax",@progbits
	.globl irq_handler
irq_handler:
	li 3, 7
	blr
""")
GC = "ENTRY(_start) SECTIONS { .text 0x100 : { *(.text.*) } %s }"
IRQ = 0x104
KEPT = (
    # (what, script body, check of the output)
    ("data statement", ".vectors 0 : { LONG(_start) LONG(irq_handler) }",
     lambda e: u.words(e.get_section_by_name(".vectors").data()) == [0x100, IRQ]),
    ("assignment outside sections", "alias = irq_handler;", lambda e: u.symbols(e)["alias"][0] == IRQ),
    ("assignment in a section", ".vectors 0 : { LONG(0) h = irq_handler; }", lambda e: u.symbols(e)["h"][0] == IRQ),
    ("PROVIDE asked for by the script", "PROVIDE(p = irq_handler); q = p;", lambda e: u.symbols(e)["q"][0] == IRQ),
    ("section address", ".after irq_handler + 0x1000 : { LONG(1) }",
     lambda e: u.sections(e)[".after"][0] == IRQ + 0x1000),
    ("load address", ".after 0x4000 : AT(irq_handler + 0x1000) { LONG(1) }",
     lambda e: [s[2] for s in u.segments(e) if s[1] == 0x4000] == [IRQ + 0x1000]),
    ("assignment to dot", ". = irq_handler + 0x1000; .after : { LONG(1) }",
     lambda e: u.sections(e)[".after"][0] == IRQ + 0x1000),
    ("ASSERT", 'ASSERT(irq_handler == 0x104, "irq_handler moved")', lambda e: True),
)
for what, body, good in KEPT:
    if u.equal(link(GC % body, "--gc-sections", "vec.o"), (0, "", ""), "gc: " + what):
        e = d.elf("out")
        u.equal(u.symbols(e).get("irq_handler", (None,))[0], IRQ, "gc: %s: irq_handler kept" % what)
        u.check(good(e), "gc: %s: the script's value" % what)
for what, body in (("no reference", ""), ("PROVIDE nothing asks for", "PROVIDE(alias = irq_handler);"),
                   ("PROVIDE of a defined symbol", "PROVIDE(_start = irq_handler); s = _start;")):
    if u.equal(link(GC % body, "--gc-sections", "vec.o"), (0, "", ""), "gc: " + what):
        u.equal(u.sections(d.elf("out"))[".text"][1], 4, "gc: %s: irq_handler's section removed" % what)

# A symbol of a section sent to /DISCARD/ has no value: every reference from
# the script is an error naming it, and the output goes.
d.asm("disc.o", '\t.text\n\t.globl _start\n_start:\tblr\n\t.section .dbg,"ax",@progbits\n'
      '\t.long 0\n\t.globl dsym\ndsym:\tblr\n')
d.asm("usex.o", "\t.text\n\t.globl g\ng:\tlis 3, x@ha\n\tlwz 3, x@l(3)\n")
UNRESOLVABLE = "t.ld:2: unresolvable symbol `dsym' referenced in expression\n"
DISCARD = "SECTIONS { .text 0x1000 : { *(.text) %s } /DISCARD/ : { *(.dbg) } %s }\n"
for inside, outside, objs, more in (
        ("LONG(dsym)", "", [], "lnk: invalid data statement\n"),
        ("x = dsym;", "", [], ""),
        ("", "x = dsym;", [], ""),
        ("", "x = dsym;", ["usex.o"], undefined("usex.o", "g", "x", (2, 6))),
        ("PROVIDE(x = dsym);", "", ["usex.o"], undefined("usex.o", "g", "x", (2, 6))),
        ("", 'ASSERT(dsym != 0, "dsym")', [], "lnk: dsym\n"),
        (". = dsym;", "", [], "t.ld:2 invalid assignment to location counter\n"),
        ("", ".data dsym : { LONG(1) }", [], "t.ld:2: non constant or forward reference address expression "
         "for section .data\n")):
    what = "reference to a discarded symbol: %s%s %s" % (inside, outside, " ".join(objs))
    d.write("out", "an earlier file\n")
    u.equal(link(DISCARD % (inside, outside), "disc.o", *objs), (1, "", UNRESOLVABLE + more), what)
    u.check(not d.exists("out"), what + ": no output left")

# The sections of a just-symbols file stand outside the output too, but their
# symbols keep their addresses.
d.asm("js.o", "\t.text\n\t.globl js\njs:\tblr\n")
if u.equal(link("SECTIONS { .text 0x5000 : { *(.text) } }", "-e", "js", "js.o"), (0, "", ""), "just-symbols file"):
    d.write("y.ld", "y = js + 4;\n")
    if u.equal(d.lnk("-R", "out", "-o", "prog", "disc.o", "y.ld"), (0, "", ""), "link against a just-symbols file"):
        u.equal(u.symbols(d.elf("prog"))["y"][:2], (0x5004, "SHN_ABS"), "symbol of a just-symbols file")

# ------------------------------------------------------------ ELF headers
# The headers go in front of the first section only when the segment that
# holds them would start at or above 0 at both of its addresses.
d.asm("four.o", "\t.text\n\t.globl _start\n_start:\t.long 1, 2, 3, 4\n")
MEM = ("MEMORY { FLASH (rx) : ORIGIN = 0x1000, LENGTH = 0x1000  RAM (rwx) : ORIGIN = 0x20008000, LENGTH = 0x1000 }\n"
       "SECTIONS { .text : { *(.text) } > RAM AT> FLASH }\n")
for script, want in (
        # (script, (p_offset, vaddr, paddr, filesz) of the only PT_LOAD)
        (MEM, (0x8000, 0x20008000, 0x1000, 0x10)),
        ("SECTIONS { .text 0x8000 : AT(0x1000) { *(.text) } }", (0x8000, 0x8000, 0x1000, 0x10)),
        ("SECTIONS { .text 0x10100 : AT(0xff) { *(.text) } }", (0x100, 0x10100, 0xff, 0x10)),
        ("SECTIONS { .text 0x30 : { *(.text) } }", (0x10030, 0x30, 0x30, 0x10)),
        # They fit: the segment starts with them, exactly at 0 here.
        ("SECTIONS { .text 0x10100 : AT(0x100) { *(.text) } }", (0, 0x10000, 0, 0x110)),
        ("SECTIONS { .text 0x20008000 : AT(0x9000) { *(.text) } }", (0, 0x20000000, 0x1000, 0x8010))):
    if u.equal(link(script, "four.o"), (0, "", ""), "headers: " + script):
        loads = [(p["p_offset"], p["p_vaddr"], p["p_paddr"], p["p_filesz"]) for p in d.elf("out").iter_segments()
                 if p["p_type"] == "PT_LOAD"]
        u.equal(loads, [want], "headers: " + script)

# ------------------------------------------ headers of a dynamic program
# The loader finds a dynamic program's headers through PT_PHDR, so they are
# loaded: in front of the first section, even when that costs a page of the
# file, unless the segment would start at address 0, which a program
# loaded at its own addresses cannot map; then the link is refused and
# leaves no output.  Every way of moving a section below the usual place
# of the headers; a program that is linked runs and exits 42.
import os  # noqa: E402
import subprocess  # noqa: E402

import cdriver  # noqa: E402

PREFIX = "/usr/powerpc-linux-gnu"
d.asm("lib42.o", "\t.text\n\t.globl f\n\t.type f, @function\nf:\tli 3, 42\n\tblr\n\t.size f, 8\n")
d.lnk("-shared", "-o", "lib42.so", "lib42.o")
d.asm("dyn.o", "\t.text\n\t.globl _start\n_start:\tlis 9, dv@ha\n\tlwz 3, dv@l(9)\n\tlis 9, bv@ha\n\tlwz 4, bv@l(9)\n"
      "\tadd 3, 3, 4\n\tbl f\n\tli 0, 1\n\tsc\n\t.data\ndv:\t.long 0\n\t.section .bss,\"aw\",@nobits\nbv:\t.space 4\n")
d.write("low.ld", "SECTIONS { .text 0x10000 : { *(.text) } .interp : { *(.interp) } .data : { *(.data) } }\n")
d.write("lowish.ld", "SECTIONS { .text 0x100000 : { *(.text) } .interp : { *(.interp) } .data : { *(.data) } }\n")
PHDRS = ("PHDRS { phdr PT_PHDR PHDRS; interp PT_INTERP; text PT_LOAD %s; data PT_LOAD; dyn PT_DYNAMIC; }\n"
         "SECTIONS { . = 0x1800000 + SIZEOF_HEADERS; .interp : { *(.interp) } :text :interp\n"
         " .text : { *(.text) } :text .hash : { *(.hash) } .dynsym : { *(.dynsym) } .dynstr : { *(.dynstr) }\n"
         " .rela.plt : { *(.rela.plt) } . = ALIGN(0x10000) + (. & 0xffff);\n"
         " .dynamic : { *(.dynamic) } :data :dyn .data : { *(.data) } :data .got : { *(.got) } .plt : { *(.plt) }\n"
         " .bss : { *(.bss) } }\n")
d.write("phdrs.ld", PHDRS % "FILEHDR PHDRS")
d.write("nophdrs.ld", PHDRS % "")


def run_dynamic(name):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
    r = subprocess.run([u.QEMU, "-L", PREFIX, "-E", "LD_LIBRARY_PATH=" + d.path, d.p(name)], capture_output=True,
                       timeout=60, env=env)
    return r.returncode


def headers_loaded(what, name):
    """The first PT_LOAD maps the program headers where PT_PHDR says, and a
    program at its own addresses has no segment at 0."""
    e = d.elf(name)
    segs = list(e.iter_segments())
    phdr = [p for p in segs if p["p_type"] == "PT_PHDR"][0]
    load = [p for p in segs if p["p_type"] == "PT_LOAD"][0]
    u.check(load["p_offset"] <= phdr["p_offset"] and
            phdr["p_offset"] + phdr["p_filesz"] <= load["p_offset"] + load["p_filesz"] and
            phdr["p_vaddr"] - load["p_vaddr"] == phdr["p_offset"] - load["p_offset"],
            "%s: PT_PHDR at 0x%x lies in the first PT_LOAD" % (what, phdr["p_vaddr"]))
    u.check(e.header["e_type"] == "ET_DYN" or load["p_vaddr"] != 0, "%s: no segment at 0" % what)


REFUSED = (1, "", "lnk: out: Not enough room for program headers, try linking with -N\n"
           "lnk: final link failed: Bad value\n")
for options, runs in (
        (["-Ttext=0x10000"], False), (["--section-start=.text=0x10000"], False), (["-Tdata=0x10000"], False),
        (["-Tbss=0x10000"], False), (["-T", "low.ld"], False), (["-T", "nophdrs.ld"], False),
        (["-Ttext=0x100000"], True), (["--section-start=.text=0x100000"], True), (["-Tdata=0x100000"], True),
        (["-Tbss=0x100000"], True), (["-Tdata=0x100000", "-Tbss=0x200000"], True),
        (["-Tbss=0x100000", "-Tdata=0x200000"], True), (["-T", "lowish.ld"], True), (["-T", "phdrs.ld"], True),
        (["-pie", "-Ttext=0x10000"], True)):
    what = "dynamic program, " + " ".join(options)
    d.write("out", "an earlier file\n")
    result = d.lnk(*options, "--dynamic-linker", "/lib/ld.so.1", "-o", "out", "dyn.o", "lib42.so")
    if not runs:
        u.equal(result, REFUSED, what)
        u.check(not d.exists("out"), what + ": no output left")
    elif u.equal(result, (0, "", ""), what) and u.check(u.QEMU is not None, "qemu-ppc runs " + what):
        headers_loaded(what, "out")
        u.equal(run_dynamic("out"), 42, what + ": run")
# A C program built by the compiler driver with its text moved low.
if cdriver.missing() is None:
    cc = cdriver.Driver(d)
    if cc.build_ok("C program at 0x100000", "hello", {"hello.c": '#include <stdio.h>\nint main(void) '
                                                      '{ puts("hello"); return 42; }\n'},
                   "-no-pie", "-Wl,-Ttext=0x100000"):
        headers_loaded("C program at 0x100000", "hello")
        u.equal(cc.run("hello"), (42, b"hello\n"), "C program at 0x100000: run")

# ------------------------------------------------ a vector table under qemu
# main jumps to the handler that the script's table names; nothing else
# refers to it, so only the script keeps it through --gc-sections.
if u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked program"):
    d.asm("start.o", u.START)
    d.asm("main.o", """
	.section .text.main,"ax",@progbits
	.globl main
main:	lis 9, vectors@ha
	lwz 9, vectors@l(9)
	mtctr 9
	bctr
	.section .text.hello,"ax",@progbits
	.globl hello
hello:	mflr 0
	stw 0, 4(1)
	stwu 1, -16(1)
	lis 3, msg@ha
	addi 3, 3, msg@l
	li 4, 6
	bl write_out
	li 3, 5
	addi 1, 1, 16
	lwz 0, 4(1)
	mtlr 0
	blr
	.section .rodata.msg,"a",@progbits
msg:	.ascii "hello\\n"
""")
    prog = ("ENTRY(_start) SECTIONS {\n .text 0x10000000 : { *(.text) *(.text.*) }\n"
            " .rodata : { vectors = .; LONG(hello) LONG(0) *(.rodata.*) }\n .bss : { *(.bss) }\n}\n")
    if u.equal(link(prog, "--gc-sections", "start.o", "main.o"), (0, "", ""), "link of the vector table program"):
        u.equal(d.run("out"), (5, b"hello\n"), "vector table program")

# ----------------------------- orphans next to data loaded in another region
# A writable orphan goes after .data: it runs after .data in RAM and is
# loaded after it in ROM, as far from its address as .data is, so that the
# segment holding both loads it where the program reads it.  The program
# exits with the sum of the orphans' words, 42.
ORPHANS = """	.text
	.globl _start
_start:	lis 3, w@ha
	lwz 3, w@l(3)
	lis 4, w2@ha
	lwz 4, w2@l(4)
	add 3, 3, 4
	li 0, 1
	sc
	.data
	.long 1
	.section .mine,"aw",@progbits
	%s
w:	.long 40
	.section .mine2,"aw",@progbits
w2:	.long 2
	.section .bss,"aw",@nobits
	.space 256
"""
d.asm("orphan.o", ORPHANS % "")
d.asm("orphan16.o", ORPHANS % ".p2align 4")
ROMRAM = ("MEMORY { ROM (rx) : ORIGIN = 0x01800000, LENGTH = 4M\n RAM (rwx) : ORIGIN = 0x02000000, LENGTH = 8M }\n"
          "%sSECTIONS {\n .text : { *(.text) } >ROM%s\n .data : { *(.data) } >RAM AT>ROM%s\n"
          " .bss : { *(.bss) } >RAM%s\n}\n")
WITH_PHDRS = ROMRAM % ("PHDRS { text PT_LOAD; data PT_LOAD; }\n", " :text", " :data", " :data")
WITHOUT_PHDRS = ROMRAM % ("", "", "", "")
if u.check(u.QEMU is not None, "qemu-ppc is needed to run the programs with orphans"):
    for script, phdrs in ((WITH_PHDRS, "PHDRS"), (WITHOUT_PHDRS, "no PHDRS")):
        for obj in ("orphan.o", "orphan16.o"):
            what = "orphans after .data loaded in ROM, %s, %s" % (phdrs, obj)
            if u.equal(link(script, obj), (0, "", ""), what):
                u.equal(d.run("out"), (42, b""), what + ": run")
# Where the region that loads .data is already in use at the place that
# keeps that distance, no load address serves: here .data is loaded in
# RAM itself, 3 bytes below its address, where the orphan's address is
# right after .data.
d.asm("orphanlow.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.data\n\t.p2align 2\n\t.long 1\n"
      "\t.section .mine,\"aw\",@progbits\n\t.long 42\n")
LOW = ("MEMORY { ROM (rx) : ORIGIN = 0x01800000, LENGTH = 4M\n RAM (rwx) : ORIGIN = 0x02000000, LENGTH = 8M }\n"
       "SECTIONS {\n .text : { *(.text) } >ROM\n .first : { BYTE(1) } >RAM\n .data : { *(.data) } >RAM AT>RAM\n}\n")
d.write("out", "an earlier file\n")
u.equal(link(LOW, "orphanlow.o"), (1, "", "lnk: orphan section `.mine' cannot follow `.data' at load address "
                                    "0x0000000002000005: region `RAM' is in use there\n"), "orphan without a load address")
u.check(not d.exists("out"), "orphan without a load address: no output left")

u.finish()
