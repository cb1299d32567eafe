"""The map file, compared whole: archive members, commons, discarded
sections, memory regions, and the script with every placed section,
symbol, assignment, data statement and fill."""

import lnkutil as u

d = u.Dir()
d.asm("a.o", """
	.text
	.globl _start
_start:
	bl lib_fn
	.globl a_second
a_second:
	nop
	.section .rodata.a_very_long_name,"a",@progbits
	.byte 1, 2, 3
	.section .unused_bits,"a",@progbits
	.long 7
	.comm shared_buf, 32, 8
	.comm small_c, 2, 2
	.data
	.globl dval
dval:	.long 5
""")
d.asm("lib.o", """
	.text
	.p2align 4
	.globl lib_fn
lib_fn:
	blr
""")
d.archive("libm.a", "lib.o")
d.write("m.ld", """MEMORY
{
  rom (rx) : ORIGIN = 0x10000, LENGTH = 0x1000
  ram (w!x) : ORIGIN = 0x20000, LENGTH = 0x1000
  other : ORIGIN = 0x30000, LENGTH = 0x100
}
ENTRY (_start)
SECTIONS
{
  .text : { *(.text) . = ALIGN (0x20); } > rom =0x60000000
  .rodata : { *(.rodata*) BYTE (0x11) SHORT (2) LONG (3 + 4) QUAD (8) } > rom
  .data : { start_data = .; *(.data) FILL (0xabcd); . += 2; counter = 1; counter = counter + 1; } > ram AT > rom
  .bss : { *(.bss) *(COMMON) } > ram
  later = start_data + 1;
  PROVIDE (never_used = 4);
  /DISCARD/ : { *(.unused_bits) *(.comment) *(.note.GNU-stack) }
}
""")

MAP = (
    'Archive member included because of file (symbol)\n'
    '\n'
    'libm.a(lib.o)                 a.o (lib_fn)\n'
    '\n'
    'Allocating common symbols\n'
    'Common symbol       size              file\n'
    '\n'
    'shared_buf          0x20              a.o\n'
    'small_c             0x2               a.o\n'
    '\n'
    'Discarded input sections\n'
    '\n'
    ' .unused_bits   0x0000000000000000        0x4 a.o\n'
    '\n'
    'Memory Configuration\n'
    '\n'
    'Name             Origin             Length             Attributes\n'
    'rom              0x0000000000010000 0x0000000000001000 xr\n'
    'ram              0x0000000000020000 0x0000000000001000 w !x\n'
    'other            0x0000000000030000 0x0000000000000100\n'
    '*default*        0x0000000000000000 0xffffffffffffffff\n'
    '\n'
    'Linker script and memory map\n'
    '\n'
    '\n'
    '.text           0x0000000000010000       0x20\n'
    ' *(.text)\n'
    ' .text          0x0000000000010000        0x8 a.o\n'
    '                0x0000000000010000                _start\n'
    '                0x0000000000010004                a_second\n'
    ' *fill*         0x0000000000010008        0x8 60000000\n'
    ' .text          0x0000000000010010        0x4 libm.a(lib.o)\n'
    '                0x0000000000010010                lib_fn\n'
    '                0x0000000000010020                . = ALIGN (0x20)\n'
    ' *fill*         0x0000000000010014        0xc 60000000\n'
    '\n'
    '.glink          0x0000000000010020        0x0\n'
    ' .glink         0x0000000000010020        0x0 a.o\n'
    '\n'
    '.rodata         0x0000000000010020       0x12\n'
    ' *(.rodata*)\n'
    ' .rodata.a_very_long_name\n'
    '                0x0000000000010020        0x3 a.o\n'
    '                0x0000000000010023        0x1 BYTE 0x11\n'
    '                0x0000000000010024        0x2 SHORT 0x2\n'
    '                0x0000000000010026        0x4 LONG 0x7\n'
    '                0x000000000001002a        0x8 QUAD 0x8\n'
    '\n'
    '.rela.dyn       0x0000000000010034        0x0 load address 0x0000000000010032\n'
    ' .rela.iplt     0x0000000000010034        0x0 a.o\n'
    '\n'
    '.data           0x0000000000020000        0x6 load address 0x0000000000010032\n'
    '                0x0000000000020000                start_data = .\n'
    ' *(.data)\n'
    ' .data          0x0000000000020000        0x4 a.o\n'
    '                0x0000000000020000                dval\n'
    ' .data          0x0000000000020004        0x0 libm.a(lib.o)\n'
    ' FILL mask 0xabcd\n'
    '                0x0000000000020006                . = (. + 0x2)\n'
    ' *fill*         0x0000000000020004        0x2 abcd\n'
    '                0x0000000000020001                counter = 0x1\n'
    '                [0x0000000000020002]                counter = (counter + 0x1)\n'
    '\n'
    '.bss            0x0000000000020008       0x20 load address 0x0000000000010038\n'
    ' *(.bss)\n'
    ' .bss           0x0000000000020008        0x0 a.o\n'
    ' .bss           0x0000000000020008        0x0 libm.a(lib.o)\n'
    ' *(COMMON)\n'
    ' COMMON         0x0000000000020008       0x20 a.o\n'
    '                0x0000000000020008                shared_buf\n'
    '                0x0000000000020001                later = (start_data + 0x1)\n'
    '                0x0000000000000004                PROVIDE (never_used, 0x4)\n'
    '\n'
    '.sbss           0x0000000000020028        0x2\n'
    ' .sbss          0x0000000000020028        0x2 a.o\n'
    '                0x0000000000020028                small_c\n'
    '\n'
    '.iplt           0x0000000000020030        0x0 load address 0x000000000002002a\n'
    ' .iplt          0x0000000000020030        0x0 a.o\n'
    '\n'
    '/DISCARD/\n'
    ' *(.unused_bits)\n'
    ' *(.comment)\n'
    ' *(.note.GNU-stack)\n'
    'LOAD a.o\n'
    'START GROUP\n'
    'LOAD libm.a\n'
    'END GROUP\n'
    'OUTPUT(out elf32-powerpc)\n'
)

rc, out, err = d.lnk("-T", "m.ld", "-o", "out", "a.o", "-(", "libm.a", "-)", "-Map", "out.map", "--sort-common")
u.equal((rc, err), (0, ""), "map link")
u.equal(d.read("out.map").decode(), MAP, "map file")

# -M prints the same map on standard output; ascending common sorting
# lists the 2-byte common first.
rc, out, err = d.lnk("-T", "m.ld", "-o", "out", "a.o", "-(", "libm.a", "-)", "-M", "--sort-common=ascending")
want = MAP.replace("shared_buf          0x20              a.o\nsmall_c             0x2               a.o\n",
                   "small_c             0x2               a.o\nshared_buf          0x20              a.o\n")
u.equal((rc, err), (0, ""), "-M link")
u.check(out.startswith(want[:want.index("Discarded")]), "-M with ascending commons:\n" + out[:400])

# The cross reference table on standard output: symbols sorted by their
# demangled names, defining files first.
d.asm("x1.o", ".text\n\t.globl _start\n_start:\tbl lib_fn\n\tbl _Z4calli\n")
d.asm("x2.o", ".text\n\t.globl _Z4calli\n_Z4calli:\tbl lib_fn\n")
rc, out, err = d.lnk("--cref", "-o", "xref", "x1.o", "x2.o", "lib.o")
col = " " * 50
u.equal((rc, err, out), (0, "",
        "\nCross Reference Table\n\n"
        "Symbol" + col[6:] + "File\n"
        "_start" + col[6:] + "x1.o\n"
        "call(int)" + col[9:] + "x2.o\n" + col + "x1.o\n"
        "lib_fn" + col[6:] + "lib.o\n" + col + "x2.o\n" + col + "x1.o\n"), "--cref")

u.finish()
