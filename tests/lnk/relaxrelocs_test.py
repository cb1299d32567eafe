"""The relocations a relaxed link keeps beside its trampolines.

_start calls three functions 64 MB away, one of them twice, between the
two halves of a data address; the relaxation gives each far function a
trampoline after _start's code and the second call of fa the first one's.
Each trampoline's relocation becomes an address pair in the place of the
call's relocation, the ones after it moving up, so the relocations kept by
--emit-relocs and by a relocatable link stay in the order of the code: the
pairs of the stubs among the data halves and the call left without a
relocation of its own.  The program returns 1 + 2 + 1 + 4 from the far
functions plus 3 from the data."""

import lnkutil as u

d = u.Dir()
d.asm("near.o", """
	.text
	.globl _start
_start:
	li 31, 0
	bl fa
	lis 4, datum@ha
	bl fb
	bl fa
	lwz 4, datum@l(4)
	add 31, 31, 4
	bl fc
	mr 3, 31
	li 0, 1
	sc
	.data
	.globl datum
datum:
	.long 3
""")
d.asm("far.o", "".join("""
	.section .text.far,"ax",@progbits
	.globl %s
%s:
	addi 31, 31, %d
	blr
""" % (name, name, value) for name, value in (("fa", 1), ("fb", 2), ("fc", 4))))
d.write("far.ld", """ENTRY(_start)
SECTIONS {
  . = 0x10000000; .text : { near.o(.text) }
  . = 0x14000000; .far : { *(.text.far) }
  .data : { *(.data) }
}
""")

CODE = 11 * 4
STUB = [CODE + 4 + 16 * k for k in range(3)]  # after the branch over them


def relocations(elf, name):
    """(offset, type, symbol) of the relocations of section NAME."""
    sec = elf.get_section_by_name(name)
    syms = elf.get_section(sec["sh_link"])
    return [(r["r_offset"], r["r_info_type"], syms.get_symbol(r["r_info_sym"]).name) for r in sec.iter_relocations()]


R_NONE, R_ADDR16_LO, R_ADDR16_HA = 0, 4, 6


def expected(base):
    return [(base + STUB[0] + 2, R_ADDR16_HA, "fa"), (base + STUB[0] + 6, R_ADDR16_LO, "fa"),
            (base + 10, R_ADDR16_HA, "datum"),
            (base + STUB[1] + 2, R_ADDR16_HA, "fb"), (base + STUB[1] + 6, R_ADDR16_LO, "fb"),
            (base + 16, R_NONE, ""), (base + 22, R_ADDR16_LO, "datum"),
            (base + STUB[2] + 2, R_ADDR16_HA, "fc"), (base + STUB[2] + 6, R_ADDR16_LO, "fc")]


if d.link_ok("emitted relocations: link", "--relax", "-q", "-T", "far.ld", "-o", "prog", "near.o", "far.o"):
    u.equal(relocations(d.elf("prog"), ".rela.text"), expected(0x10000000), "emitted relocations")
    if u.QEMU:
        u.equal(d.run("prog"), (11, b""), "emitted relocations: program")

# Alone, the far functions are undefined: every call gets a stub.
if d.link_ok("relocatable link", "--relax", "-r", "-o", "near-r.o", "near.o"):
    u.equal(relocations(d.elf("near-r.o"), ".rela.text"), expected(0), "relocatable link")

u.finish()
