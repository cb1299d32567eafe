"""Branch trampolines over several relaxation passes, run under qemu-ppc.

_start calls z across a gap of nearly 32 MB and calls b_fn next to it;
b_fn calls f, just out of reach.  The first pass gives b_fn a trampoline:
b_fn grows and pushes z further.  When z was only a few bytes within
reach, the call of z has left it and the next pass must give _start a
trampoline too (the growth of a pass moves what follows); with more room
the call stays direct.  A call of z_abs, an absolute symbol that the
script moves four times as fast as the sections (into a run of no-ops
that leads back to z), must be looked at again after any move.  Each
program returns 5 from z plus 10 from f."""

import lnkutil as u

if not u.QEMU:
    print("qemu-ppc is not installed: nothing is run")
    u.finish()

REACH = 1 << 25
TEXT1 = 0x01000000

NEAR = """
	.section .text.a,"ax",@progbits
	.globl _start
_start:
	li 31, 0
	bl %s
	bl b_fn
	mr 3, 31
	li 0, 1
	sc
	.section .text.b,"ax",@progbits
	.globl b_fn
b_fn:
	mflr 30
	bl f
	mtlr 30
	blr
"""

d = u.Dir()
d.asm("near.o", NEAR % "z")
d.asm("nearabs.o", NEAR % "z_abs")
NEAR_TARGET = {"near.o": "z", "nearabs.o": "z_abs"}
d.asm("far.o", """
	.section .text.z,"ax",@progbits
	.globl z
z:
	addi 31, 31, 5
	blr
	.rept 64
	nop
	.endr
	b z
	.section .text.f,"ax",@progbits
	.globl f
f:
	addi 31, 31, 10
	blr
""")

# .text1 holds 6 + 4 words; the call of z sits at its second word.
TEXT1_SIZE = 40


def script(room):
    """A layout in which the call of z reaches room bytes short of the
    farthest a branch goes, before any trampoline.  SIZEOF_HEADERS sizes
    the program headers before the relaxation, which then runs once
    (a layout redone for them would relax everything afresh)."""
    gap = REACH - 4 - room - (TEXT1_SIZE - 4)
    return """ENTRY(_start)
SECTIONS {
  __headers = SIZEOF_HEADERS;
  .text1 0x%x : { *(.text.a) *(.text.b) }
  . = . + 0x%x;
  .text2 : { *(.text.z) *(.text.f) }
  z_abs = ABSOLUTE(z) + 8 + (SIZEOF(.text1) - %d) * 4;
}
""" % (TEXT1, gap, TEXT1_SIZE)


def branch_target(data, addr, base):
    word = int.from_bytes(data[addr - base:addr - base + 4], "big")
    disp = word & 0x03fffffc
    if disp & 0x02000000:
        disp -= 0x04000000
    return (word & 0xfc000003, addr + disp)


for near, room, relax, stubbed in [("near.o", 8, ["--relax"], True), ("near.o", 8, [], True),
                                   ("near.o", 64, ["--relax"], False), ("nearabs.o", 64, ["--relax"], True),
                                   ("nearabs.o", 200, [], False)]:
    what = "%s: call %d bytes within reach%s" % (near, room, ", relaxed of itself" if not relax else "")
    d.write("far.ld", script(room))
    out = "prog%s%d%s" % (near[:-2], room, "r" if relax else "")
    rc, _, err = d.lnk(*relax, "-o", out, "-T", "far.ld", near, "far.o")
    if not u.equal((rc, err), (0, ""), what + ": link"):
        continue
    elf = d.elf(out)
    syms = u.symbols(elf)
    text1 = elf.get_section_by_name(".text1")
    start, z, b_fn = syms["_start"][0], syms["z"][0], syms["b_fn"][0]
    opcode, target = branch_target(text1.data(), start + 4, text1["sh_addr"])
    u.equal(opcode, 0x48000001, what + ": bl at _start+4")
    if stubbed:
        # The trampoline follows _start's code and the branch over it.
        u.equal(target, start + 6 * 4 + 4, what + ": call of z goes through a trampoline")
        u.check(b_fn > start + 6 * 4 + 4, what + ": the trampoline grew _start's section")
    else:
        u.equal(target, syms[NEAR_TARGET[near]][0], what + ": call stays direct")
    # Each trampoline with its branch over it takes 20 bytes.
    u.equal(z - (start + 4), REACH - 4 - room + (40 if stubbed else 20), what + ": z pushed by the trampolines")
    u.equal(d.run(out), (15, b""), what + ": program")

u.finish()
