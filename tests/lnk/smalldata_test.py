"""Small-data relocations: loads and stores through r13 (.sdata, .sbss) and
r2 (.sdata2) with every small-data relocation form, of symbols and of
numbers, in programs run under qemu-ppc after a plain link and after a
relocatable link first; the instruction words of the same relocations in a
dynamically linked program; and the refusal of the 21-bit form in a shared
object."""

import lnkutil as u

u.check(u.QEMU, "qemu-ppc is not installed")

d = u.Dir()

BASES = u.SDA_START

# The 21-bit form sets the base register in the instruction itself.  Each
# helper's first instruction is the first word of its section, and in _start
# the word before such an instruction is one whose value is checked.
SDA21 = BASES + """
	li 4, 7
	bl f_sdata
	mr 31, 3
	bl f_sbss
	add 31, 31, 3
	bl f_sdata2
	add 31, 31, 3
	li 30, 100
	la 3, s1@sda21(0)
	lwz 3, 0(3)
	add 31, 31, 3
	add 3, 31, 30
	li 0, 1
	sc
	.section .text.a,"ax",@progbits
f_sdata: lwz 3, s1@sda21(0)
	blr
	.section .text.b,"ax",@progbits
f_sbss:	stw 4, b1@sda21(0)
	lwz 3, b1@sda21(0)
	blr
	.section .text.c,"ax",@progbits
f_sdata2: lwz 3, r1@sda21(0)
	blr
	.section .sdata,"aw"
	.long 0
s1:	.long 40
	.section .sbss,"aw",@nobits
	.long 0
b1:	.long 0
	.section .sdata2,"a"
	.long 0
r1:	.long 3
"""
# 40 (.sdata) + 7 (.sbss) + 3 (.sdata2) + 40 (la) + 100 (the word before).
SDA21_STATUS = 190

# The other small-data forms: offsets from _SDA_BASE_ or _SDA2_BASE_, and
# the linker-made pointers to a symbol.
OTHERS = BASES + """
	lwz 3, s1@sdarel(13)
	lwz 4, r1@sda2rel(2)
	add 3, 3, 4
	lwz 4, s1@relsda(13)
	add 3, 3, 4
	lwz 5, s1@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	lwz 5, r1@sda2i16(2)
	lwz 4, 0(5)
	add 3, 3, 4
	li 0, 1
	sc
	.section .sdata,"aw"
	.long 0
s1:	.long 40
	.section .sdata2,"a"
	.long 0
r1:	.long 3
"""
OTHERS_STATUS = 40 + 3 + 40 + 40 + 3

# Offsets and pointers of numbers (relocations that name no symbol, the
# value in the addend, as .reloc writes them and the assembler leaves for a
# local absolute symbol) take the program back to the numbers: one bit of
# the status for each that does not.  The areas are placed so that the
# numbers are in reach of their bases.
NUMBERS = BASES + "\tli 31, 0\n" + "".join("""	lis 4, %(v)s@ha
	addi 4, 4, %(v)s@l
	%(insn)s
	.reloc .-2, R_PPC_%(type)s, %(v)s
	cmpw 3, 4
	beq 1f
	ori 31, 31, %(bit)d
1:
""" % dict(v=v, insn=insn, type=t, bit=1 << i) for i, (t, v, insn) in enumerate((
    ("SDAREL16", "0x10011234", "addi 3, 13, 0"),
    ("EMB_SDA2REL", "0x10020ff0", "addi 3, 2, 0"),
    ("EMB_SDAI16", "0x10011234", "lwz 3, 0(13)"),
    ("EMB_SDA2I16", "0x10020ff0", "lwz 3, 0(2)")))) + """	mr 3, 31
	li 0, 1
	sc
	.section .sdata,"aw"
	.long 0
	.section .sdata2,"a"
	.long 0
"""
AREAS = ["--section-start", ".sdata=0x10010000", "--section-start", ".sdata2=0x10020000"]

for name, src, status, args in (("sda21", SDA21, SDA21_STATUS, []), ("others", OTHERS, OTHERS_STATUS, []),
                                ("numbers", NUMBERS, 0, AREAS)):
    obj = d.asm(name + ".o", src)
    rc, out, err = d.lnk("-o", name, *args, obj)
    if u.equal((rc, err), (0, ""), "link of %s" % name) and u.QEMU:
        u.equal(d.run(name), (status, b""), "%s program" % name)
    rc, out, err = d.lnk("-r", "-o", name + "-r.o", obj)
    u.equal((rc, err), (0, ""), "relocatable link of %s" % name)
    rc, out, err = d.lnk("-o", name + "-r", *args, name + "-r.o")
    if u.equal((rc, err), (0, ""), "link of the relocatable %s" % name) and u.QEMU:
        u.equal(d.run(name + "-r"), (status, b""), "%s program from the relocatable output" % name)


def text_words(elf, name):
    """The words of function NAME (up to its section's end)."""
    syms = u.symbols(elf)
    for s in elf.iter_sections():
        if s["sh_addr"] <= syms[name][0] < s["sh_addr"] + s["sh_size"] and s.name.startswith(".text"):
            off = syms[name][0] - s["sh_addr"]
            return u.words(s.data()[off:])
    return []


def sda_field(elf, sym, base):
    """The displacement that reaches SYM from BASE."""
    syms = u.symbols(elf)
    return (syms[sym][0] - syms[base][0]) & 0xffff


# A program linked against a shared object: the same words as a static
# link, with RA 13 or 2 and the offset from the matching base.
d.asm("lib.o", "\t.text\n\t.globl libf\nlibf:\tblr\n")
rc, out, err = d.lnk("--shared", "-o", "lib.so", "lib.o")
u.equal((rc, err), (0, ""), "shared library link")
d.asm("dyn.o", SDA21 + "\t.text\n\tbl libf\n")
rc, out, err = d.lnk("-o", "dyn", "dyn.o", "lib.so")
if u.equal((rc, err), (0, ""), "dynamic link"):
    e = d.elf("dyn")
    s1 = sda_field(e, "s1", "_SDA_BASE_")
    b1 = sda_field(e, "b1", "_SDA_BASE_")
    r1 = sda_field(e, "r1", "_SDA2_BASE_")
    u.equal(text_words(e, "f_sdata")[:2], [0x806d0000 | s1, 0x4e800020], "lwz from .sdata")
    u.equal(text_words(e, "f_sbss")[:3], [0x908d0000 | b1, 0x806d0000 | b1, 0x4e800020], "stw and lwz of .sbss")
    u.equal(text_words(e, "f_sdata2")[:2], [0x80620000 | r1, 0x4e800020], "lwz from .sdata2")
    u.equal(text_words(e, "_start")[11:14], [0x3bc00064, 0x386d0000 | s1, 0x80630000],
            "the word before la and la itself")

# The register-0 area: the displacement is the address itself.
d.asm("zero.o", "\t.text\n\t.globl _start\n_start:\tlwz 3, z1@sda21(0)\n\taddi 4, 9, z1@sda21\n"
      "\t.section .PPC.EMB.sdata0\n\t.long 0\nz1:\t.long 5\n")
d.write("zero.ld", "SECTIONS { .text 0x10000 : { *(.text) } .PPC.EMB.sdata0 0x200 : { *(.PPC.EMB.sdata0) } }")
rc, out, err = d.lnk("-T", "zero.ld", "-o", "zero", "zero.o")
if u.equal((rc, err), (0, ""), "link with .PPC.EMB.sdata0"):
    u.equal(text_words(d.elf("zero"), "_start")[:2], [0x80600204, 0x38800204], "register-0 small data")

# A shared object cannot use the 21-bit form; no output is left.
rc, out, err = d.lnk("--shared", "-o", "sda.so", "sda21.o")
u.equal((rc, err.splitlines()[:1]),
        (1, ["lnk: sda21.o: relocation R_PPC_EMB_SDA21 cannot be used when making a shared object"]),
        "the 21-bit form in a shared object")
u.check(not d.exists("sda.so"), "no shared object after the refused link")

u.finish()
