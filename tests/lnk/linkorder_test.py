"""SHF_LINK_ORDER sections: an output section made of them holds them in
the order of the code sections they are linked to, each at its alignment,
whatever order the script lists them in; the output section grows to fit
and what follows it moves on.  Contents are checked byte by byte."""

import struct

import lnkutil as u

d = u.Dir()

# Three code sections of 4, 12 and 4 bytes, and one link-order piece for
# each: .ord.x (1 byte) goes with .text.b, .ord.y (4 bytes, aligned to 4)
# with .text.a, .ord.z (1 byte) with .text, .ord.w (8 bytes, aligned to 8)
# with .text.c.
SOURCE = """
	.text
	.globl _start
_start:	nop
	.section .text.b,"ax",@progbits
	nop
	nop
	nop
	.section .text.a,"ax",@progbits
	nop
	.section .text.c,"ax",@progbits
	nop
	.section .ord.x,"a",@progbits
	.byte 0xaa
	.section .ord.y,"a",@progbits
	.p2align 2
	.long 0xbbbbbbbb
	.section .ord.z,"a",@progbits
	.byte 0xcc
	.section .ord.w,"a",@progbits
	.p2align 3
	.long 0xdddddddd, 0xdddddddd
	.data
	.long 0x11223344
"""
LINKS = {".ord.x": ".text.b", ".ord.y": ".text.a", ".ord.z": ".text", ".ord.w": ".text.c"}

d.asm("l.o", SOURCE)
# The assembler has no flag letter for SHF_LINK_ORDER: set it and sh_link.
e = d.elf("l.o")
index = {s.name: i for i, s in enumerate(e.iter_sections())}
data = bytearray(d.read("l.o"))
for piece, code in LINKS.items():
    off = e.header["e_shoff"] + e.header["e_shentsize"] * index[piece]
    flags = struct.unpack_from(">I", data, off + 8)[0]
    struct.pack_into(">I", data, off + 8, flags | 0x80)
    struct.pack_into(">I", data, off + 24, index[code])
d.write("lo.o", bytes(data))

X, Y, Z, W = b"\xaa", b"\xbb" * 4, b"\xcc", b"\xdd" * 8
CASES = [
    # name, code order, link-order pieces as listed, expected .ord bytes
    ("script order differs", "*(.text) *(.text.a) *(.text.b)", "*(.ord.y) *(.ord.x) *(.ord.z)",
     Z + b"\0" * 3 + Y + X),
    ("script order sorted, with a gap", "*(.text) *(.text.a) *(.text.b)", "*(.ord.z) *(.ord.y) *(.ord.x)",
     Z + b"\0" * 3 + Y + X),
    ("one pattern", "*(.text) *(.text.a) *(.text.b) *(.text.c)", "*(.ord.*)", Z + b"\0" * 3 + Y + X + b"\0" * 7 + W),
    ("code reversed", "*(.text.b) *(.text.a) *(.text)", "*(.ord.z) *(.ord.y) *(.ord.x)", X + b"\0" * 3 + Y + Z),
    ("eight-byte piece", "*(.text.c) *(.text) *(.text.a) *(.text.b)", "*(.ord.x) *(.ord.y) *(.ord.z) *(.ord.w)",
     W + Z + b"\0" * 3 + Y + X),
    ("eight-byte piece in the middle", "*(.text) *(.text.a) *(.text.c) *(.text.b)",
     "*(.ord.x) *(.ord.y) *(.ord.z) *(.ord.w)", Z + b"\0" * 3 + Y + W + X),
]

for name, code, pieces, want in CASES:
    script = ("SECTIONS { .text 0x1000 : { %s } .ord : { %s } ord_end = .; .data : { *(.data) } }"
              % (code, pieces))
    d.write("l.ld", script)
    rc, out, err = d.lnk("-T", "l.ld", "-o", "l", "lo.o")
    if not u.equal((rc, err), (0, ""), name + ": link"):
        continue
    e = d.elf("l")
    ord_sec = e.get_section_by_name(".ord")
    u.equal(ord_sec.data(), want, name + ": .ord contents")
    u.equal(ord_sec["sh_size"], len(want), name + ": .ord size")
    syms = u.symbols(e)
    u.equal(syms["ord_end"][0], ord_sec["sh_addr"] + len(want), name + ": the address after .ord")
    data_sec = e.get_section_by_name(".data")
    u.check(data_sec["sh_addr"] >= ord_sec["sh_addr"] + len(want), name + ": .data after .ord")
    u.equal(data_sec.data(), b"\x11\x22\x33\x44", name + ": .data contents")

# Link-order pieces and a plain section in one output section: refused.
d.write("m.ld", "SECTIONS { .text 0x1000 : { *(.text*) } .ord : { *(.ord.*) *(.data) } }")
rc, out, err = d.lnk("-T", "m.ld", "-o", "m", "lo.o")
u.equal((rc, err.splitlines()[:1]),
        (1, ["lnk: .ord has both ordered [`.ord.w' in lo.o] and unordered [`.data' in lo.o] sections"]),
        "ordered and unordered pieces")
u.check(not d.exists("m"), "no output after the refused link")

u.finish()
