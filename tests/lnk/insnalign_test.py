"""Sections that hold instructions are word-aligned even when the source
asks for no alignment: the assembler records 2**2 for them (and for the
4-byte tables .got2 and the APUinfo note), so the linker keeps every
instruction at a multiple of 4 after odd-sized pieces, in executables,
shared objects and relocatable links.  A program made of such objects runs
under qemu-ppc."""

import lnkutil as u

u.check(u.QEMU, "qemu-ppc is not installed")

d = u.Dir()

# ---- The alignment anvil records ------------------------------------------------
# (case, anvil flags, source, section, sh_addralign)
OBJECTS = (
    ("an instruction in .text", (), "\t.text\nf:\tblr\n", ".text", 4),
    ("an instruction in a named code section", (), '\t.section .text.x,"ax",@progbits\n\tnop\n', ".text.x", 4),
    ("an instruction in a data section", (), "\t.data\n\tnop\n", ".data", 4),
    ("an instruction of a macro", (), "\t.text\n\textlwi 3, 4, 8, 0\n", ".text", 4),
    ("a larger alignment is kept", (), "\t.text\n\t.p2align 4\n\tnop\n", ".text", 16),
    ("only bytes in .text", (), "\t.text\n\t.byte 1, 2, 3\n", ".text", 1),
    ("only bytes in .data", (), "\t.data\n\t.byte 1\n", ".data", 1),
    ("words in .got2", (), '\t.section .got2,"aw"\n\t.long 0\n', ".got2", 4),
    ("the APUinfo note", ("-me500",), "\t.text\n\tevaddw 3, 4, 5\n", ".PPC.EMB.apuinfo", 4),
)
for i, (case, flags, src, name, align) in enumerate(OBJECTS):
    obj = d.asm("o%d.o" % i, src, *flags)
    sec = d.elf(obj).get_section_by_name(name)
    if u.check(sec is not None, "%s: section %s" % (case, name)):
        u.equal(sec["sh_addralign"], align, "%s: alignment of %s" % (case, name))

# ---- Links of objects whose sources ask for no alignment ------------------------
# data.o has an odd-sized .text of bytes only (byte-aligned), so whatever
# follows it starts at an odd offset unless its own alignment moves it; f1.o
# ends its .text with a stray byte.
d.asm("data.o", """
	.text
	.byte 1, 2, 3
	.data
	.globl dval
dval:	.byte 7
	.section .rodata
	.globl msg
msg:	.ascii "ok\\n"
""")
d.asm("f1.o", """
	.text
	.globl f1
	.type f1, @function
f1:	lis 3, dval@ha
	lbz 3, dval@l(3)
	blr
	.size f1, .-f1
	.byte 0x11
""")
d.asm("f2.o", """
	.section .text.f2,"ax",@progbits
	.globl f2
	.type f2, @function
f2:	li 3, 35
	blr
	.size f2, .-f2
""")
d.asm("main.o", """
	.text
	.globl main
	.type main, @function
main:	mflr 31
	bl f1
	mr 30, 3
	bl f2
	add 30, 30, 3
	lis 3, msg@ha
	addi 3, 3, msg@l
	li 4, 3
	bl write_out
	mr 3, 30
	mtlr 31
	blr
	.size main, .-main
""")
d.asm("start.o", u.START)


def code_addresses(elf, names, table=".symtab"):
    syms = u.symbols(elf, table)
    return {n: syms[n][0] for n in names if n in syms}


def check_words(elf, names, what, table=".symtab"):
    addrs = code_addresses(elf, names, table)
    u.equal(sorted(addrs), sorted(names), "%s: code symbols in %s" % (what, table))
    u.equal({n: a % 4 for n, a in addrs.items()}, {n: 0 for n in addrs}, "%s: code addresses %r modulo 4" % (what, addrs))
    text = elf.get_section_by_name(".text")
    u.check(text is not None and text["sh_addralign"] >= 4, "%s: .text is word-aligned" % what)


# An executable: every function and the entry point on a word, and the
# program runs.
rc, out, err = d.lnk("-o", "prog", "data.o", "start.o", "f1.o", "f2.o", "main.o")
if u.equal((rc, err), (0, ""), "executable link"):
    e = d.elf("prog")
    check_words(e, ["_start", "write_out", "f1", "f2", "main"], "executable")
    u.equal(e.header["e_entry"] % 4, 0, "executable: entry point on a word")
    if u.QEMU:
        u.equal(d.run("prog"), (42, b"ok\n"), "executable run")

# The same program through a relocatable link first.
rc, out, err = d.lnk("-r", "-o", "all-r.o", "data.o", "start.o", "f1.o", "f2.o", "main.o")
if u.equal((rc, err), (0, ""), "relocatable link"):
    e = d.elf("all-r.o")
    u.equal(e.get_section_by_name(".text")["sh_addralign"], 4, "relocatable link: alignment of .text")
    check_words(e, ["_start", "write_out", "f1", "main"], "relocatable link")
    rc, out, err = d.lnk("-o", "prog-r", "all-r.o")
    if u.equal((rc, err), (0, ""), "link of the relocatable output") and u.QEMU:
        u.equal(d.run("prog-r"), (42, b"ok\n"), "run of the program from the relocatable output")

# A shared object: the exported functions, in both symbol tables, on words.
rc, out, err = d.lnk("-shared", "-o", "libal.so", "data.o", "f1.o", "f2.o", "main.o")
if u.equal((rc, err), (0, ""), "shared link"):
    e = d.elf("libal.so")
    check_words(e, ["f1", "f2", "main"], "shared object")
    check_words(e, ["f1", "f2", "main"], "shared object", ".dynsym")

# ---- Linker-made call stubs -------------------------------------------------------
# An indirect function is called through a stub in .glink, which the output's
# .text places after every .text input; here that is a code section of one
# byte.  The start applies the IRELATIVE relocations itself, so the program
# runs with each linkage-table layout.
d.asm("ifunc.o", """
	.text
	.globl _start
_start:
""" + u.APPLY_IRELATIVE + """	bl pick
	li 0, 1
	sc
	.type pick, @gnu_indirect_function
	.globl pick
pick:	lis 3, impl@ha
	addi 3, 3, impl@l
	blr
impl:	li 3, 7
	blr
	.section .text.z,"ax",@progbits
	.byte 0x55
""")
for n, layout in enumerate(((), ("--bss-plt",), ("--secure-plt",))):
    what = "indirect call %s" % " ".join(layout)
    exe = "ifunc%d" % n
    rc, out, err = d.lnk(*layout, "-o", exe, "ifunc.o")
    if not u.equal((rc, err), (0, ""), what + ": link"):
        continue
    text = d.elf(exe).get_section_by_name(".text")
    call = u.words(text.data())[13]
    target = text["sh_addr"] + 13 * 4 + ((call & 0x03fffffc) ^ 0x02000000) - 0x02000000
    u.equal((call & 0xfc000003, target % 4, text["sh_addr"] + text["sh_size"] - target),
            (0x48000001, 0, 16), what + ": bl to the word-aligned stub that ends .text")
    if u.QEMU:
        u.equal(d.run(exe), (7, b""), what + ": run")

u.finish()
