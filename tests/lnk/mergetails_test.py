"""Strings of mergeable string sections are kept once across the link, a
string that ends another lives inside it, and every reference reads its own
string.  The strings are chosen around the eight last characters by which
the merge sorts first: strings equal in them but not before, tails of
exactly eight and of fewer characters, characters above 127, the empty
string, and the same strings in two objects.  The program prints every
string through its pointer under qemu-ppc."""

import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked program")

FIRST = ["abcdefghij", "cdefghij", "defghij", "hij", "j", "", "Aabcdefgh", "Babcdefgh", "abcdefgh",
         "bcdefgh", "\351t\351", "t\351", "\200", "same in both", "ABCDEFGHIJKLMNOP", "IJKLMNOP"]
SECOND = ["same in both", "xabcdefgh", "both", "zJKLMNOP", "\351", "bcdefghij", "JKLMNOP", "defghij"]


def quoted(s):
    return '"' + "".join(c if c.isascii() and (c.isalnum() or c == " ") else "\\%03o" % ord(c) for c in s) + '"'


def strings_object(prefix, strings):
    src = ['\t.section .rodata.str1.1,"aMS",@progbits,1']
    for i, s in enumerate(strings):
        src.append("%s%d:\t.asciz %s" % (prefix, i, quoted(s)))
    src.append("\t.data")
    src.append("\t.globl %stable" % prefix)
    src.append("%stable:" % prefix)
    for i in range(len(strings)):
        src.append("\t.long %s%d" % (prefix, i))
    return "\n".join(src) + "\n"


d.asm("a.o", strings_object("a", FIRST))
d.asm("b.o", strings_object("b", SECOND))
d.asm("start.o", u.START)
# main: writes each string of both tables, each followed by a newline.
d.asm("main.o", """
	.text
	.globl main
main:	stwu 1, -32(1)
	mflr 0
	stw 0, 36(1)
	stw 30, 24(1)
	stw 31, 28(1)
	lis 30, atable@ha
	addi 30, 30, atable@l
	li 31, %d
	bl print_all
	lis 30, btable@ha
	addi 30, 30, btable@l
	li 31, %d
	bl print_all
	li 3, 0
	lwz 0, 36(1)
	mtlr 0
	lwz 30, 24(1)
	lwz 31, 28(1)
	addi 1, 1, 32
	blr
# print_all: the r31 strings whose pointers start at r30.
print_all:
	mflr 0
	stw 0, 20(1)
1:	cmpwi 31, 0
	beq 3f
	lwz 3, 0(30)
	mr 4, 3
2:	lbz 5, 0(4)
	cmpwi 5, 0
	addi 4, 4, 1
	bne 2b
	subf 4, 3, 4
	addi 4, 4, -1
	bl write_out
	lis 3, newline@ha
	addi 3, 3, newline@l
	li 4, 1
	bl write_out
	addi 30, 30, 4
	addi 31, 31, -1
	b 1b
3:	lwz 0, 20(1)
	mtlr 0
	blr
	.section .rodata
newline: .byte 10
""" % (len(FIRST), len(SECOND)))

rc, out, err = d.lnk("-o", "prog", "start.o", "main.o", "a.o", "b.o")
u.equal((rc, err), (0, ""), "link")

e = d.elf("prog")
ro = e.get_section_by_name(".rodata")
data, base = ro.data(), ro["sh_addr"]


def at(addr):
    off = addr - base
    return data[off:data.index(b"\0", off)].decode("latin-1")


for prefix, strings in (("a", FIRST), ("b", SECOND)):
    table = [s for s in e.get_section_by_name(".symtab").iter_symbols() if s.name == prefix + "table"][0]
    dsec = e.get_section(table["st_shndx"])
    off = table["st_value"] - dsec["sh_addr"]
    pointers = u.words(dsec.data()[off:off + 4 * len(strings)])
    u.equal([at(p) for p in pointers], strings, "strings read through the %s table" % prefix)

# Each string is kept once, and one that ends another takes no room of its
# own: the merged strings are those that end no other, each with its zero.
every = set(FIRST + SECOND)
kept = [s for s in every if not any(t != s and t.endswith(s) for t in every)]
u.equal(len(data), sum(len(s.encode("latin-1")) + 1 for s in kept) + 1, ".rodata size (merged strings and the newline)")

# A reference past the end of a string stays with its symbol: s+6 lands 6
# bytes into the "hello" kept from the other object, not on the "lo" that
# followed s in its own section and now ends that "hello".
STR = '\t.section .rodata.str1.1,"aMS",@progbits,1\n'
d.asm("hello.o", STR + '\t.asciz "hello"\n')
d.asm("past.o", STR + 's:\t.asciz "hello"\nt:\t.asciz "lo"\n\t.data\n\t.globl past\npast:\t.long s+6\n')
if d.link_ok("link of a reference past a string", "-e", "0", "-o", "past", "hello.o", "past.o"):
    e = d.elf("past")
    ro, dsec = e.get_section_by_name(".rodata"), e.get_section_by_name(".data")
    hello = ro["sh_addr"] + ro.data().index(b"hello\0")
    u.equal((ro.data().count(b"lo\0"), u.words(dsec.data())[0] - hello), (1, 6), "s+6 after the merge")

if u.QEMU:
    rc, out = d.run("prog")
    u.equal((rc, out.decode("latin-1")), (0, "".join(s + "\n" for s in FIRST + SECOND)), "program output")

u.finish()
