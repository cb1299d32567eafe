"""Links read back with pyelftools: where sections, symbols and program
headers end up under the built-in script, the address options, linker
scripts, orphans, libraries, garbage collection, shared objects, the
build identifier and the symbol-table options."""

import hashlib
import os
import subprocess

import lnkutil as u
from lnkutil import sections, symbols, segments, words

d = u.Dir()

d.asm("main.o", """
	.text
	.globl _start
_start:
	bl helper
	li 0, 1
	sc
	.data
	.globl dval
dval:	.long 1
	.section .bss
	.globl bval
bval:	.space 8
""")
d.asm("helper.o", """
	.text
	.globl helper
helper:
	li 3, 42
	blr
""")

# ---- The built-in script ---------------------------------------------------
rc, out, err = d.lnk("-o", "plain", "main.o", "helper.o")
u.equal((rc, err), (0, ""), "plain link")
e = d.elf("plain")
s = sections(e)
sy = symbols(e)
u.equal(e.header.e_type, "ET_EXEC", "executable type")
u.equal(e.header.e_entry, 0x1800074, "entry is _start after the headers of two segments")
u.equal(s[".text"][:2], (0x1800074, 0x14), ".text placed after the headers")
u.equal(s[".data"][0], 0x1810088, ".data on the next page, same offset")
u.equal(s[".bss"][:2], (0x181008c, 8), ".bss after .data")
for name, value in (("_start", 0x1800074), ("helper", 0x1800080), ("_edata", 0x181008c),
                    ("__bss_start", 0x181008c), ("_end", 0x1810094), ("__end", 0x1810094)):
    u.equal(sy.get(name, (None,))[0], value, "symbol " + name)
u.equal([p[0] for p in segments(e)], ["PT_LOAD", "PT_LOAD"], "two loadable segments")
u.equal(words(e.get_section_by_name(".text").data())[0], 0x48000000 | 0xc | 1, "bl helper resolved")

# The data segment starts a page further on when that saves a page: its
# part before the page boundary and its part after fit in one page.
d.asm("pagesave.o", "\t.text\n\t.globl _start\n_start:\t.space 0xe04\n\t.data\n\t.space 0x200\n")
rc, out, err = d.lnk("-o", "pagesave", "pagesave.o")
dsec = d.elf("pagesave").get_section_by_name(".data")
u.equal((rc, err, dsec["sh_addr"], dsec["sh_offset"]), (0, "", 0x1811000, 0x1000), "a page of the data segment saved")

# An orphan note goes after .interp, first in the text segment.
d.asm("note.o", "\t.text\n\t.globl _start\n_start:\tnop\n\t.section .rodata\n\t.long 1\n"
      "\t.section .note.foo,\"a\",@note\n\t.p2align 2\n\t.long 0, 0, 0\n")
for args, first in (([], [".note.foo", ".text", ".rodata"]),
                    (["-pie", "--dynamic-linker", "/lib/ld.so.1"], [".interp", ".note.foo", ".hash"])):
    rc, out, err = d.lnk("-o", "note", *args, "note.o")
    alloc = sorted((x["sh_addr"], x.name) for x in d.elf("note").iter_sections() if x["sh_flags"] & 2)
    u.equal((rc, err, [name for _, name in alloc[:3]]), (0, "", first),
            "an orphan note, " + (" ".join(args) or "static"))

# ---- Address options ---------------------------------------------------------
rc, out, err = d.lnk("-o", "moved", "-Ttext", "0x100000", "-Tdata", "0x200000", "-Tbss", "0x300000",
                     "main.o", "helper.o")
s = sections(d.elf("moved"))
u.equal((rc, s[".text"][0], s[".data"][0], s[".bss"][0]), (0, 0x100000, 0x200000, 0x300000), "-Ttext -Tdata -Tbss")
rc, out, err = d.lnk("-o", "seg", "-Ttext-segment", "0x400000", "main.o", "helper.o")
u.equal((rc, sections(d.elf("seg"))[".text"][0]), (0, 0x400074), "-Ttext-segment")
rc, out, err = d.lnk("-o", "ss", "--section-start", ".data=0x5000000", "main.o", "helper.o")
u.equal((rc, sections(d.elf("ss"))[".data"][0]), (0, 0x5000000), "--section-start")

# Entry points: a number, a symbol, and "start" without ENTRY in the script.
rc, out, err = d.lnk("-o", "e1", "-e", "0x1234", "main.o", "helper.o")
u.equal((rc, d.elf("e1").header.e_entry), (0, 0x1234), "-e with a number")
rc, out, err = d.lnk("-o", "e2", "-e", "helper", "main.o", "helper.o")
u.equal((rc, d.elf("e2").header.e_entry), (0, 0x1800080), "-e with a symbol")
d.write("noentry.ld", "SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } }\n")
d.asm("start.o", ".text\n\tnop\n\t.globl start\nstart:\tblr\n")
rc, out, err = d.lnk("-o", "e3", "-T", "noentry.ld", "start.o")
u.equal((rc, err, d.elf("e3").header.e_entry), (0, "", 0x1004), "a defined start is the default entry")
rc, out, err = d.lnk("-o", "e4", "-T", "noentry.ld", "helper.o")
u.equal((rc, err, d.elf("e4").header.e_entry), (0, "", 0x1000), "no start: .text silently")

# ---- A linker script ------------------------------------------------------
d.asm("parts.o", """
	.text
	.globl _start
_start:	nop
	.section .text.b,"ax",@progbits
	.long 0xb
	.section .text.a,"ax",@progbits
	.long 0xa
	.section .text.c,"ax",@progbits
	.long 0xc
	.section .al.1,"a",@progbits
	.byte 1
	.section .al.16,"a",@progbits
	.p2align 4
	.byte 16
	.section .al.4,"a",@progbits
	.p2align 2
	.byte 4
	.section .ov1,"ax",@progbits
	.long 0x11, 0x12
	.section .ov2,"ax",@progbits
	.long 0x21
	.data
	.long 0xd
	.section .rodata
	.long 0xf
	.section .myorphan,"aw",@progbits
	.long 0x99
	.section .mynote,"",@progbits
	.long 0x77
	.section .bss
	.space 4
""")
d.asm("other.o", """
	.section .text.b,"ax",@progbits
	.long 0xbb
	.section .special,"aw",@progbits
	.long 0x5
	.section .d.c,"a",@progbits
	.p2align 2
	.long 0xc
	.section .d.b,"a",@progbits
	.p2align 3
	.long 0xb, 0xb
	.section .d.a,"a",@progbits
	.p2align 2
	.long 0xa
""")
d.write("parts.ld", """MEMORY
{
  rom (rx) : ORIGIN = 0x10000, LENGTH = 0x1000
  ram (w!x) : ORIGIN = 0x20000, LENGTH = 0x1000
}
REGION_ALIAS ("CODE", rom);
ENTRY (_start)
PHDRS { text PT_LOAD ; o1 PT_LOAD ; o2 PT_LOAD ; data PT_LOAD ; }
SECTIONS
{
  .text : { *(.text) *(SORT_BY_NAME(.text.*)) } > CODE :text
  .al : { *(SORT_BY_ALIGNMENT(.al.*)) } > rom
  .ro : ONLY_IF_RW { *(.rodata) } > rom
  .ro : ONLY_IF_RO { ro_start = .; *(.rodata) } > rom
  .ds : { *(SORT_BY_ALIGNMENT (SORT_BY_NAME (.d.*))) } > rom
  OVERLAY 0x30000 : AT (0x12000) { .o1 { *(.ov1) } :o1 .o2 { *(.ov2) } :o2 }
  .data : AT (0x13000) { *(EXCLUDE_FILE (other.o) .special) *(.data)
                         LONG (0x01020304) SHORT (0x0506) BYTE (7) . = ALIGN (8); } > ram :data =0xeeee
  .bss (NOLOAD) : { *(.bss) } > ram :data
  PROVIDE (provided_used = 0x1111);
  PROVIDE (provided_unused = 0x2222);
  defined_test = DEFINED (provided_used) ? 1 : 2;
  sizes = SIZEOF (.o1) + SIZEOF (.o2);
  load_gap = LOADADDR (.o2) - LOADADDR (.o1);
  page = CONSTANT (MAXPAGESIZE);
  ASSERT (SIZEOF (.text) == 20, "text size")
  /DISCARD/ : { other.o(.special) }
}
""")
d.asm("useprov.o", "\t.data\n\t.long provided_used\n")
rc, out, err = d.lnk("-o", "parts", "-T", "parts.ld", "parts.o", "other.o", "useprov.o")
if not u.equal((rc, err), (0, ""), "script link"):
    u.finish()
e = d.elf("parts")
s = sections(e)
sy = symbols(e)
# other.o is loaded first (the /DISCARD/ statement names it), so its
# sections come first among equal names.
u.equal(words(e.get_section_by_name(".text").data()), [0x60000000, 0xa, 0xbb, 0xb, 0xc],
        "SORT_BY_NAME, equal names in load order")
u.equal(e.get_section_by_name(".al").data(), bytes([16, 0, 0, 0, 4, 1]), "SORT_BY_ALIGNMENT, largest first")
u.equal(words(e.get_section_by_name(".ds").data()), [0xb, 0xb, 0xa, 0xc],
        "SORT_BY_ALIGNMENT (SORT_BY_NAME): by alignment, then by name")
u.equal(s[".ro"][0], 0x10026, "ONLY_IF_RO picked the read-only description")
u.equal(sy.get("ro_start", (None,))[0], 0x10026, "symbol of the chosen description")
u.equal((s[".o1"][0], s[".o2"][0]), (0x30000, 0x30000), "overlay members share an address")
ph = segments(e)
u.equal([(p[1], p[2]) for p in ph if p[1] == 0x30000], [(0x30000, 0x12000), (0x30000, 0x12008)],
        "overlay members load one after the other")
data = e.get_section_by_name(".data").data()
u.equal(data, bytes.fromhex("0000000d0000111101020304050607ee"),
        ".data contents: EXCLUDE_FILE, data statements, fill")
u.equal([(p[1], p[2]) for p in ph if p[1] == 0x20000], [(0x20000, 0x13000)], ".data loads at its AT address")
u.equal(s[".bss"][2], "SHT_NOBITS", "NOLOAD section")
u.equal(sy.get("provided_used", (None,))[0], 0x1111, "a referenced PROVIDE is defined")
u.check("provided_unused" not in sy, "an unreferenced PROVIDE stays undefined")
u.equal(sy.get("defined_test", (None,))[0], 1, "DEFINED of a provided symbol")
u.equal(sy.get("sizes", (None,))[0], 12, "SIZEOF")
u.equal(sy.get("load_gap", (None,))[0], 8, "LOADADDR")
u.equal(sy.get("page", (None,))[0], 0x10000, "CONSTANT (MAXPAGESIZE)")
u.check(".special" not in s, "/DISCARD/ of one file's section")
u.equal(s.get(".myorphan", (0,))[0], 0x20010, "a writable orphan follows .data")
u.equal(s.get(".mynote", (1, 0, 0, 0))[3] & 2, 0, "an unallocated orphan")

# Program headers at page boundaries: a gap that ends exactly a page past
# the page after .text starts a new segment; a writable section a page past
# another stays in its read-write segment.
d.asm("pages.o", "\t.text\n\t.globl _start\n_start:\tnop\n\t.section .rodata\n\t.long 1\n"
      "\t.data\n\t.long 2\n\t.section .data2,\"aw\",@progbits\n\t.long 3\n")
d.write("pages.ld", "SECTIONS { .text 0x10000 : { *(.text) } . = 0x30000; .rodata : { *(.rodata) }\n"
        "  .data 0x40000 : { *(.data) } .data2 0x50000 : { *(.data2) } }\n")
rc, out, err = d.lnk("-o", "pages", "-T", "pages.ld", "pages.o")
u.equal((rc, err, [(p[1], p[4]) for p in segments(d.elf("pages")) if p[0] == "PT_LOAD"]),
        (0, "", [(0x10000, 4), (0x30000, 4), (0x40000, 0x10004)]), "loadable segments at page boundaries")

# SUBALIGN sets the alignment of each input, and with it the output's; a
# section after one with AT loads right after it, in the same segment.
d.asm("subat.o", "\t.text\n\t.globl _start\n_start:\tnop\n\t.section .d16,\"a\",@progbits\n\t.p2align 4\n"
      "\t.long 1\n\t.data\n\t.long 2\n\t.section .data2,\"aw\",@progbits\n\t.long 3\n")
d.write("subat.ld", "SECTIONS { .text 0x10000 : { *(.text) } .dd : SUBALIGN(32) { *(.d16) }\n"
        "  .data 0x20000 : AT(0x30000) { *(.data) } .data2 : { *(.data2) } }\n")
rc, out, err = d.lnk("-o", "subat", "-T", "subat.ld", "subat.o")
e = d.elf("subat")
dd = e.get_section_by_name(".dd")
u.equal((rc, err, dd["sh_addr"], dd["sh_addralign"]), (0, "", 0x10020, 32), "SUBALIGN (32) over a 16-byte input")
u.equal([p[1:4] for p in segments(e) if p[0] == "PT_LOAD"], [(0x10000, 0x10000, 0x24), (0x20000, 0x30000, 8)],
        "a section after one with AT loads after it, in its segment")
# SUBALIGN lowers a larger alignment as well: two bytes aligned to 4 land
# side by side.
d.asm("sub1a.o", "\t.text\n\t.globl _start\n_start:\tnop\n\t.data\n\t.p2align 2\n\t.byte 1\n")
d.asm("sub1b.o", "\t.data\n\t.p2align 2\n\t.byte 2\n")
d.write("sub1.ld", "SECTIONS { .text 0x10000 : { *(.text) } .data 0x1000 : SUBALIGN(1) { *(.data) } }\n")
rc, out, err = d.lnk("-o", "sub1", "-T", "sub1.ld", "sub1a.o", "sub1b.o")
data = d.elf("sub1").get_section_by_name(".data")
u.equal((rc, err, data["sh_addr"], data.data()), (0, "", 0x1000, b"\1\2"), "SUBALIGN (1) over 4-byte inputs")

# -o after a script's OUTPUT names the output.
d.write("named.ld", "OUTPUT (fromscript.out)\nSECTIONS { .text 0x10000 : { *(.text) } }\n")
rc, out, err = d.lnk("-T", "named.ld", "-o", "cmdo.out", "helper.o")
u.equal((rc, err, d.exists("cmdo.out"), d.exists("fromscript.out")), (0, "", True, False), "-o wins over OUTPUT")

# INSERT AFTER adds to the built-in script.
d.write("insert.ld", "SECTIONS { .extra : { *(.ov1) } } INSERT AFTER .text;\n")
rc, out, err = d.lnk("-o", "inserted", "-T", "insert.ld", "parts.o")
names = [x.name for x in d.elf("inserted").iter_sections()]
u.equal((rc, names[1:4]), (0, [".text", ".ov2", ".extra"]), "INSERT AFTER .text, orphan code before it")

# ---- Libraries -----------------------------------------------------------------
d.asm("lib1.o", """
	.text
	.globl lib_one
lib_one:
	bl lib_two
	.section .text.unused,"ax",@progbits
	.globl lib_unused
lib_unused:
	blr
""")
d.asm("lib2.o", """
	.text
	.globl lib_two
lib_two:
	bl lib_one
	.globl pulled
pulled:	blr
""")
d.asm("lib3.o", ".text\n\t.globl never_needed\nnever_needed:\tblr\n")
d.asm("callone.o", ".text\n\t.globl _start\n_start:\tbl lib_one\n")
import os
os.makedirs(d.p("libdir"), exist_ok=True)
d.archive("libdir/libone.a", "lib1.o")
d.archive("libdir/libtwo.a", "lib2.o", "lib3.o")
rc, out, err = d.lnk("-o", "grp", "callone.o", "-Llibdir", "--start-group", "-lone", "-ltwo", "--end-group")
sy = symbols(d.elf("grp"))
u.equal((rc, err, "lib_two" in sy, "never_needed" in sy), (0, "", True, False), "a group resolves a cycle")
rc, out, err = d.lnk("-o", "nogrp", "callone.o", "-Llibdir", "-ltwo", "-lone")
u.check(rc == 1 and "undefined reference to `lib_two'" in err, "without a group the cycle fails: " + err)
rc, out, err = d.lnk("-o", "whole", "callone.o", "-Llibdir", "-lone", "--whole-archive", "-ltwo")
u.equal((rc, "never_needed" in symbols(d.elf("whole"))), (0, True), "--whole-archive loads every member")
rc, out, err = d.lnk("-o", "undef", "-u", "never_needed", "callone.o", "lib1.o", "libdir/libtwo.a")
u.equal((rc, "never_needed" in symbols(d.elf("undef"))), (0, True), "-u pulls a member")
# A library that is a script.
d.write("libdir/libscr.a", "GROUP ( libone.a libtwo.a )\n")
rc, out, err = d.lnk("-o", "scr", "callone.o", "-Llibdir", "-lscr")
u.equal((rc, err, "lib_two" in symbols(d.elf("scr"))), (0, "", True), "a library script names a group")
# An input that is no object is read as a script.
d.write("implicit.ld", "INPUT ( lib1.o lib2.o )\n")
rc, out, err = d.lnk("-o", "impl", "callone.o", "implicit.ld")
u.equal((rc, err, "pulled" in symbols(d.elf("impl"))), (0, "", True), "an implicit script adds inputs")

# Each pass over an archive's index loads the members whose symbols are
# undefined when it reaches them: a weak reference loads nothing until a
# strong one follows, a common loads a true definition, and a name that a
# later member brings in loads an earlier member in the next pass.
for name, text in (("p0.o", ".text\n\t.globl late\nlate:\tblr\n"),
                   ("p1.o", ".text\n\t.globl mid\nmid:\tbl late\n"),
                   ("p2.o", ".data\n\t.globl wk\nwk:\t.long 1\n"),
                   ("p3.o", ".text\n\t.globl top\ntop:\tbl mid\n\t.data\n\t.long wk\n"),
                   ("pc.o", ".data\n\t.p2align 2\n\t.globl cm\ncm:\t.long 2\n"),
                   ("pmain.o", ".text\n\t.globl _start\n_start:\tbl top\n\t.weak wk\n\t.data\n\t.long wk\n"
                               "\t.comm cm, 4, 4\n")):
    d.asm(name, text)
d.archive("passes.a", "p0.o", "p1.o", "p2.o", "p3.o", "pc.o")
rc, out, err = d.lnk("-o", "passes", "-Map", "passes.map", "pmain.o", "passes.a")
loaded = [line.split()[0] for line in d.read("passes.map").decode().split("\n\n")[1].splitlines()
          if line.startswith("passes.a(")]
u.equal((rc, err, loaded), (0, "", ["passes.a(p3.o)", "passes.a(pc.o)", "passes.a(p1.o)", "passes.a(p2.o)",
                                    "passes.a(p0.o)"]), "archive members load pass by pass")

# Garbage collection keeps what the entry reaches and what KEEP names.
d.write("gc.ld", "ENTRY (_start) SECTIONS { .text : { *(.text .text.*) KEEP (*(.keepme)) } .data : { *(.data*) } }\n")
d.asm("gc.o", """
	.text
	.globl _start
_start:	bl used
	.section .text.used,"ax",@progbits
used:	blr
	.section .text.dead,"ax",@progbits
dead:	blr
	.section .keepme,"ax",@progbits
kept:	blr
	.section .data.dead,"aw",@progbits
	.long 1
	.section .note.x,"a",@note
	.long 0, 0, 0
""")
rc, out, err = d.lnk("-o", "gc", "--gc-sections", "--print-gc-sections", "-T", "gc.ld", "gc.o")
sy = symbols(d.elf("gc"))
u.equal((".note.x" in sections(d.elf("gc")), [p[0] for p in segments(d.elf("gc")) if p[0] == "PT_NOTE"]),
        (True, ["PT_NOTE"]), "--gc-sections keeps an unreferenced note and its segment")
u.equal((rc, sorted(n for n in sy if n in ("used", "dead", "kept", "_start"))), (0, ["_start", "kept", "used"]),
        "--gc-sections")
u.equal(err, "lnk: Removing unused section '.text.dead' in file 'gc.o'\n"
        "lnk: Removing unused section '.data.dead' in file 'gc.o'\n", "--print-gc-sections")
# A section reached only through its __start_ or __stop_ symbol is kept,
# and the symbol is defined.
for sym in ("__start_mysec", "__stop_mysec"):
    d.asm("gcstop.o", "\t.text\n\t.globl _start\n_start:\tlis 3, %s@ha\n\t.section mysec,\"a\",@progbits\n"
          "\t.long 7\n" % sym)
    what = "--gc-sections keeps a section reached through " + sym
    if d.link_ok(what, "-o", "gcstop", "--gc-sections", "gcstop.o"):
        e = d.elf("gcstop")
        mysec = sections(e).get("mysec", (0, 0))
        u.equal((mysec[1], symbols(e).get(sym, (None,))[0]), (4, mysec[0] + 4 * sym.startswith("__stop_")), what)
rc, out, err = d.lnk("-r", "-o", "gcr.o", "--gc-sections", "gc.o")
u.equal((rc, err), (1, "lnk: gc-sections requires either an entry or an undefined symbol\n"),
        "relocatable gc without roots")

# A kept debugging section keeps what its relocations reach, here the
# section of a local symbol named by nothing else, numbered after every
# symbol the other sections' relocations name.
d.write("gcdebug.ld", "ENTRY (_start) SECTIONS { .text : { *(.text) } .data : { *(.data.*) } "
        ".debug_keep 0 : { KEEP (*(.debug_keep)) } }\n")
d.asm("gcdebug.o", """
	.text
	.globl _start
_start:	lis 3, low@ha
	lwz 3, low@l(3)
	blr
	.section .data.low,"aw",@progbits
low:	.long 1
	.section .data.none,"aw",@progbits
	.long 2
	.section .data.high,"aw",@progbits
high:	.long 3
	.section .debug_keep,"",@progbits
	.long high
""")
rc, out, err = d.lnk("-o", "gcdebug", "--gc-sections", "--print-gc-sections", "-T", "gcdebug.ld", "gcdebug.o")
u.equal((rc, err, u.size_of(d.elf("gcdebug"), ".data")),
        (0, "lnk: Removing unused section '.data.none' in file 'gcdebug.o'\n", 8), "a kept debugging section")

# A virtual-table slot that no entry uses loses its relocation: it reads 0
# and the function only it names goes.  The used slot is filled, and the
# program calls through it.
d.asm("vtmain.o", """
	.text
	.globl _start
_start:	lis 9, vt@ha
	lwz 9, vt@l(9)
	.vtable_entry vt, 0
	mtctr 9
	bctrl
	li 0, 1
	sc
""")
d.asm("vt.o", """
	.section .text.f1,"ax",@progbits
	.globl f1
f1:	li 3, 42
	blr
	.section .text.f2,"ax",@progbits
	.globl f2
f2:	li 3, 7
	blr
	.section .data.vt,"aw",@progbits
	.globl vt
	.type vt, @object
vt:	.long f1, f2
	.size vt, 8
	.vtable_inherit vt, 0
""")
for gc, slots, removed in (([], ["f1", "f2"], ""),
                           (["--gc-sections"], ["f1", None], "lnk: Removing unused section '.text.f2' in file 'vt.o'\n")):
    what = "virtual table slots%s" % (" with " + gc[0] if gc else "")
    rc, out, err = d.lnk("-o", "vt", "--print-gc-sections", *gc, "vtmain.o", "vt.o")
    u.equal((rc, err), (0, removed), what)
    elf = d.elf("vt")
    sy = symbols(elf)
    data = elf.get_section_by_name(".data")
    at = sy["vt"][0] - data["sh_addr"]
    u.equal(u.words(data.data()[at:at + 8]), [sy[s][0] if s else 0 for s in slots], what)
    if u.QEMU:
        u.equal(d.run("vt")[0], 42, what + ": the call through the table")

# ---- Shared objects ----------------------------------------------------------------
d.asm("pic.o", """
	.text
	.globl get_var
	.type get_var, @function
get_var:
	li 3, 7
	blr
	.globl hidden_by_script
hidden_by_script:
	blr
	.data
	.globl shared_var
shared_var: .long 5
""")
d.write("v.map", "VERS_1 { global: get_var; shared_var; local: *; };\n")
rc, out, err = d.lnk("-shared", "-o", "libpic.so", "-soname", "libpic.so.1", "--version-script", "v.map", "pic.o")
u.equal((rc, err), (0, ""), "shared link")
e = d.elf("libpic.so")
u.equal(e.header.e_type, "ET_DYN", "shared object type")
dyn = {t.entry.d_tag: t for t in e.get_section_by_name(".dynamic").iter_tags()}
u.equal(dyn["DT_SONAME"].soname, "libpic.so.1", "DT_SONAME")
dsy = symbols(e, ".dynsym")
u.check("get_var" in dsy and "shared_var" in dsy and "hidden_by_script" not in dsy,
        "version script exports: %r" % sorted(dsy))
vd = [v.name for v, aux in e.get_section_by_name(".gnu.version_d").iter_versions() for v in aux]
u.equal(vd, ["libpic.so.1", "VERS_1"], "version definitions")

# Both tables of dynamic relocations: DT_RELA is the lower one, DT_RELASZ
# covers the two, and the count of relative entries is written once.
d.asm("tworel.o", """
	.text
	.globl f
f:	bl ext@plt
	.data
	.globl g
g:	.long ext2, g, d0
d0:	.long 0
""")
rc, out, err = d.lnk("-shared", "-o", "tworel.so", "tworel.o")
e = d.elf("tworel.so")
s = sections(e)
tags = [(t.entry.d_tag, t.entry.d_val) for t in e.get_section_by_name(".dynamic").iter_tags()]
u.equal((rc, err, [(t, v) for t, v in tags if t in ("DT_RELA", "DT_RELASZ", "DT_RELACOUNT")]),
        (0, "", [("DT_RELA", min(s[".rela.dyn"][0], s[".rela.plt"][0])),
                 ("DT_RELASZ", s[".rela.dyn"][1] + s[".rela.plt"][1]), ("DT_RELACOUNT", 1)]),
        "dynamic tags of two relocation tables")

d.asm("usepic.o", """
	.text
	.globl _start
_start:
	bl get_var
""")
rc, out, err = d.lnk("-o", "usepic", "usepic.o", "-L.", "-lpic", "-rpath", "/opt/lib",
                     "--dynamic-linker", "/lib/ld.so.1")
u.equal((rc, err), (0, ""), "link against a shared object")
e = d.elf("usepic")
dyn = [t for t in e.get_section_by_name(".dynamic").iter_tags()]
u.equal([t.needed for t in dyn if t.entry.d_tag == "DT_NEEDED"], ["libpic.so.1"], "DT_NEEDED names the soname")
u.equal([t.rpath for t in dyn if t.entry.d_tag == "DT_RPATH"], ["/opt/lib"], "DT_RPATH")
u.equal(e.get_section_by_name(".interp").data(), b"/lib/ld.so.1\0", ".interp")
rc, out, err = d.lnk("-o", "asneeded", "callone.o", "lib1.o", "lib2.o", "--as-needed", "-L.", "-lpic")
dyn = d.elf("asneeded").get_section_by_name(".dynamic")
u.equal((rc, [t.needed for t in dyn.iter_tags() if t.entry.d_tag == "DT_NEEDED"] if dyn else []), (0, []),
        "--as-needed drops an unused library")
rc, out, err = d.lnk("-o", "asneeded2", "usepic.o", "--as-needed", "-L.", "-lpic")
dyn = d.elf("asneeded2").get_section_by_name(".dynamic")
u.equal((rc, [t.needed for t in dyn.iter_tags() if t.entry.d_tag == "DT_NEEDED"]), (0, ["libpic.so.1"]),
        "--as-needed keeps a used library")

# Version scripts with C++ patterns and a dependency; dynamic lists and
# --export-dynamic in executables (whose only object refers to nothing in
# the shared object).
d.asm("cxx.o", "\t.text\n" + "".join("\t.globl %s\n\t.type %s, @function\n%s:\tblr\n" % (n, n, n) for n in (
    "_Z3fooi", "_Z3barv", "plain_c", "other_c", "_ZN2ns5thingEv", "foo1", "foo2", "foo3", "bar")))
d.write("cxx.ver", 'V1 {\n  global:\n    extern "C++" { "foo(int)"; ns::*; };\n    plain_*;\n    foo[12];\n'
        "  local: *;\n};\nV2 { global: other_c; } V1;\n")
rc, out, err = d.lnk("-shared", "-o", "cxx.so", "cxx.o", "--version-script", "cxx.ver")
e = d.elf("cxx.so")
vs = e.get_section_by_name(".gnu.version")
got = sorted((x.name, vs.get_symbol(i)["ndx"]) for i, x in enumerate(e.get_section_by_name(".dynsym").iter_symbols())
             if x.name)
u.equal((rc, err, got), (0, "", [("V1", 2), ("V2", 3), ("_Z3fooi", 2), ("_ZN2ns5thingEv", 2), ("foo1", 2),
                                 ("foo2", 2), ("other_c", 3), ("plain_c", 2)]), "C++ and bracket version patterns")
u.equal([(v["vd_ndx"], [a.name for a in aux]) for v, aux in e.get_section_by_name(".gnu.version_d").iter_versions()],
        [(1, ["cxx.so"]), (2, ["V1"]), (3, ["V2", "V1"])], "version dependency")
# An empty node is a weak definition; a local pattern of one node wins
# over the global "*" of another.
d.asm("vnodes.o", "\t.text\n\t.globl f, g\nf:\tblr\ng:\tblr\n")
d.write("vnodes.ver", "V0 { };\nV1 { global: *; };\nV2 { local: f*; };\n")
rc, out, err = d.lnk("-shared", "-o", "vnodes.so", "vnodes.o", "--version-script", "vnodes.ver")
e = d.elf("vnodes.so")
u.equal((rc, err, [(v["vd_flags"], [a.name for a in aux]) for v, aux in e.get_section_by_name(".gnu.version_d")
                   .iter_versions()], "f" in symbols(e, ".dynsym"), "g" in symbols(e, ".dynsym")),
        (0, "", [(1, ["vnodes.so"]), (2, ["V0"]), (0, ["V1"]), (0, ["V2"])], False, True),
        "an empty version node; a local pattern against a global *")
d.asm("plainexe.o", "\t.text\n\t.globl _start\n_start:\tbl plain_c\n" + "".join(
    "\t.globl %s\n%s:\tblr\n" % (n, n) for n in ("plain_c", "_Z3barv", "hidden_one")))
d.write("dyn.list", "{ plain_c; _Z3barv; };\n")
rc, out, err = d.lnk("-o", "dl", "plainexe.o", "--dynamic-list", "dyn.list", "cxx.so")
dsy = symbols(d.elf("dl"), ".dynsym")
u.check(rc == 0 and "plain_c" in dsy and "_Z3barv" in dsy and "hidden_one" not in dsy, "--dynamic-list %r" % dsy)
rc, out, err = d.lnk("-o", "ed", "-E", "plainexe.o", "cxx.so")
dsy = symbols(d.elf("ed"), ".dynsym")
u.check(rc == 0 and "hidden_one" in dsy and "_start" in dsy, "--export-dynamic %r" % dsy)

# --version-exports-section: the names in .exports sections (the last one
# need not end in a NUL) are the version's globals, everything else local.
d.asm("exports.o", """
	.text
	.globl exp_a, exp_b, not_exported
exp_a:	blr
exp_b:	blr
not_exported: blr
	.section .exports,"",@progbits
	.ascii "exp_a"
	.byte 0
	.ascii "exp_b"
""")
rc, out, err = d.lnk("-shared", "-o", "exports.so", "--version-exports-section=VX", "exports.o")
e = d.elf("exports.so")
vs = e.get_section_by_name(".gnu.version")
got = sorted((x.name, vs.get_symbol(i)["ndx"]) for i, x in enumerate(e.get_section_by_name(".dynsym").iter_symbols())
             if x.name)
u.equal((rc, err, got, ".exports" in sections(e)), (0, "", [("VX", 2), ("exp_a", 2), ("exp_b", 2)], False),
        "--version-exports-section")

# Libraries named by DT_NEEDED entries are found along -rpath-link, not
# along -L, and become DT_NEEDED entries of the output only when used.
os.makedirs(d.p("bdir"), exist_ok=True)
d.asm("b.o", ".text\n\t.globl b_fn\n\t.type b_fn, @function\nb_fn:\tblr\n")
d.asm("a.o", ".text\n\t.globl a_fn\n\t.type a_fn, @function\na_fn:\tb b_fn@plt\n")
d.asm("calla.o", ".text\n\t.globl _start\n_start:\tbl a_fn\n")
d.asm("callb.o", ".text\n\t.globl _start\n_start:\tbl a_fn\n\tbl b_fn\n")
d.lnk("-shared", "-o", "bdir/libB.so", "-soname", "libB.so", "b.o")
d.lnk("-shared", "-o", "libA.so", "-soname", "libA.so", "a.o", "-Lbdir", "-lB")


def needed(name):
    return [t.needed for t in d.elf(name).get_section_by_name(".dynamic").iter_tags()
            if t.entry.d_tag == "DT_NEEDED"]


rc, out, err = d.lnk("-o", "n1", "callb.o", "-L.", "-lA", "-rpath-link", "bdir", "--verbose")
u.equal((rc, err, needed("n1")), (0, "", ["libA.so", "libB.so"]), "needed library found along -rpath-link")
u.check("libB.so needed by ./libA.so\nfound libB.so at bdir/libB.so\n" in out, "--verbose needed search: " + out[-300:])
rc, out, err = d.lnk("-o", "n2", "calla.o", "-L.", "-lA", "-rpath-link", "bdir")
u.equal((rc, err, needed("n2")), (0, "", ["libA.so"]), "an unused needed library is no DT_NEEDED")
rc, out, err = d.lnk("-o", "n3", "calla.o", "-L.", "-lA", "-Lbdir")
u.equal((rc, err), (1, "lnk: warning: libB.so, needed by ./libA.so, not found (try using -rpath or -rpath-link)\n"
                     "./libA.so: undefined reference to `b_fn'\n"),
        "-L directories are not searched for needed libraries")

# Thread-local data: a PT_TLS segment and offsets from the thread pointer
# (0x7000 past the block's start).
d.asm("tls.o", """
	.text
	.globl _start
_start:
	addis 3, 2, tvar@tprel@ha
	lwz 3, tvar@tprel@l(3)
	addis 4, 2, tbss_var@tprel@ha
	lwz 4, tbss_var@tprel@l(4)
	.section .tdata,"awT",@progbits
	.globl tvar
tvar:	.long 5
	.section .tbss,"awT",@nobits
	.globl tbss_var
tbss_var: .space 4
""")
rc, out, err = d.lnk("-o", "tls", "tls.o")
e = d.elf("tls")
tls = [p for p in segments(e) if p[0] == "PT_TLS"]
u.equal((rc, err, [(p[3], p[4]) for p in tls]), (0, "", [(4, 8)]), "PT_TLS")
u.equal(words(e.get_section_by_name(".text").data()), [0x3c620000, 0x80639000, 0x3c820000, 0x80849004],
        "thread-pointer offsets")
# An untyped label in .tdata is thread-local: another object reaches it by
# its offset from the thread pointer, and the program's symbol table holds
# its offset in the TLS segment, global or local, not an address.
d.asm("tlsdef.o", "\t.section .tdata,\"awT\",@progbits\n\t.long 1\n\t.globl tv\ntv:\t.long 5\ntloc:\t.long 6\n")
d.asm("tlsuse.o", "\t.text\n\t.globl _start\n_start:\n\taddis 3, 2, tv@tprel@ha\n\tlwz 3, tv@tprel@l(3)\n")
if d.link_ok("a thread-local label of another object", "-o", "tlsuse", "tlsuse.o", "tlsdef.o"):
    e = d.elf("tlsuse")
    sy = symbols(e)
    u.equal((sy["tv"][0], sy["tloc"][0], words(e.get_section_by_name(".text").data())),
            (4, 8, [0x3c620000, 0x80639004]), "a thread-local label of another object: offsets")
# A .tbss takes no room in the address space: the section after it starts
# where it does, except in a relocatable output.
d.asm("tbss.o", "\t.text\n\t.globl _start\n_start:\tnop\n\t.section .tbss,\"awT\",@nobits\n\t.space 0x1000\n"
      "\t.data\n\t.long 1\n")
d.write("tbss.ld", "SECTIONS { .text 0x10000 : { *(.text) } .tbss : { *(.tbss) } .data : { *(.data) } "
        ".bss : { *(.bss) } }\n")
for args, room in (([], 0), (["-r"], 0x1000)):
    rc, out, err = d.lnk(*args, "-T", "tbss.ld", "-o", "tbss", "tbss.o")
    s = sections(d.elf("tbss"))
    u.equal((rc, err, s[".tbss"][:2], s[".data"][0]), (0, "", (0x10004, 0x1000), 0x10004 + room),
            "the section after a .tbss%s" % (" with " + args[0] if args else ""))
# Initial-exec with a high/low pair of GOT offsets becomes local-exec: the
# high half is no longer needed and becomes a nop.
d.asm("ie.o", """
	.text
	.globl _start
_start:
	addis 9, 30, tvar@got@tprel@ha
	lwz 9, tvar@got@tprel@l(9)
	add 9, 9, tvar@tls
	.section .tdata,"awT",@progbits
	.globl tvar
tvar:	.long 5
""")
rc, out, err = d.lnk("-o", "ie", "ie.o")
u.equal((rc, err, words(d.elf("ie").get_section_by_name(".text").data())),
        (0, "", [0x60000000, 0x3d220000, 0x39299000]), "initial-exec high/low pair to local-exec")

# A general-dynamic GOT pair: two dynamic relocations in a shared object;
# filled in place (module 1, offset) in an executable, where the pair is
# all the symbol's entry holds.
d.asm("gd.o", """
	.text
	.globl _start
_start:
	addi 3, 31, gd_var@got@tlsgd
	.section .tdata,"awT",@progbits
	.long 9
	.globl gd_var
gd_var:	.long 3
""")
rc, out, err = d.lnk("-shared", "-o", "gd.so", "gd.o")
rela = d.elf("gd.so").get_section_by_name(".rela.dyn")
u.equal((rc, err, [r["r_info_type"] for r in rela.iter_relocations()] if rela else None), (0, "", [68, 78]),
        "general-dynamic pair in a shared object")
rc, out, err = d.lnk("-o", "gd", "--no-tls-optimize", "gd.o")
e = d.elf("gd")
got = e.get_section_by_name(".got")
u.equal((rc, err, words(got.data())[:4]), (0, "", [1, 0xffff8004, 0x4e800021, 0]),
        "general-dynamic pair in an executable")
# A symbol read both general-dynamic and initial-exec has its pair and a
# word of its own after it: each load reads the word whose dynamic
# relocation matches it.
d.asm("gdie.o", """
	.text
	.globl f
f:	addi 3, 30, x@got@tlsgd
	lwz 4, x@got@tprel(30)
	.section .tdata,"awT",@progbits
	.globl x
x:	.long 1
""")
rc, out, err = d.lnk("-shared", "-o", "gdie.so", "gdie.o")
if u.equal((rc, err), (0, ""), "general-dynamic and initial-exec in a shared object"):
    e = d.elf("gdie.so")
    got = symbols(e)["_GLOBAL_OFFSET_TABLE_"][0]
    kinds = {r["r_offset"]: r["r_info_type"] for r in e.get_section_by_name(".rela.dyn").iter_relocations()}
    read = [got + (w & 0xffff) - ((w & 0x8000) << 1) for w in words(e.get_section_by_name(".text").data())]
    u.equal([kinds.get(a) for a in read], [68, 73], "general-dynamic and initial-exec: the words the loads read")
# Initial-exec kept in an executable: the GOT word holds the offset from
# the thread pointer (0x7000 past the block).
d.asm("ieg.o", "\t.text\n\t.globl _start\n_start:\tlwz 3, x@got@tprel(31)\n"
      "\t.section .tdata,\"awT\",@progbits\n\t.globl x\nx:\t.long 1\n")
rc, out, err = d.lnk("-o", "ieg", "--no-tls-optimize", "ieg.o")
e = d.elf("ieg")
got = e.get_section_by_name(".got")
u.equal((rc, err, words(got.data())[:2]), (0, "", [0xffff9000, 0x4e800021]),
        "initial-exec GOT word in an executable")

# -z relro, --eh-frame-hdr and --hash-style=gnu in a shared object.
d.asm("eh.o", """
	.text
	.globl f
	.type f, @function
f:
	.cfi_startproc
	blr
	.cfi_endproc
	.data
	.globl dv
dv:	.long f
""")
rc, out, err = d.lnk("-shared", "-o", "eh.so", "eh.o", "--eh-frame-hdr", "-z", "relro", "-z", "now", "--hash-style=gnu")
e = d.elf("eh.so")
kinds = [p[0] for p in segments(e)]
u.check(rc == 0 and "PT_GNU_EH_FRAME" in kinds and "PT_GNU_RELRO" in kinds, "segments %r %r" % (kinds, err))
s = sections(e)
u.check(".gnu.hash" in s and ".hash" not in s and ".eh_frame_hdr" in s, "sections %r" % sorted(s))
relro = [p for p in segments(e) if p[0] == "PT_GNU_RELRO"][0]
u.equal((relro[1] + relro[4]) % 0x1000, 0, "the relro area ends on a page boundary")

# ---- Build identifier ---------------------------------------------------------------
def note(name):
    sec = d.elf(name).get_section_by_name(".note.gnu.build-id")
    return sec.data() if sec else None


ids = {}
for style in ("sha1", "md5", "uuid", "0x0123-4567:89ab"):
    rc, out, err = d.lnk("-o", "id-" + style, "--build-id=" + style, "main.o", "helper.o")
    ids[style] = note("id-" + style)
    u.equal((rc, err), (0, ""), "--build-id=" + style)
head = bytes.fromhex("00000004") + b"%s" + bytes.fromhex("00000003") + b"GNU\0"
for style, size in (("sha1", 20), ("md5", 16), ("uuid", 16)):
    n = ids[style]
    u.equal((len(n), n[:16]), (16 + size, bytes.fromhex("00000004%08x00000003" % size) + b"GNU\0"),
            style + " note header")
u.equal(ids["0x0123-4567:89ab"], bytes.fromhex("000000040000000600000003") + b"GNU\0" + bytes.fromhex("0123456789ab"),
        "fixed identifier")
d.lnk("-o", "id-sha1-again", "--build-id", "main.o", "helper.o")
d.lnk("-o", "id-uuid-again", "--build-id=uuid", "main.o", "helper.o")
u.equal(note("id-sha1-again"), ids["sha1"], "the digest depends only on the output")
u.check(note("id-uuid-again") != ids["uuid"], "uuid identifiers differ")
d.lnk("-o", "id-other", "--build-id", "main.o", "helper.o", "-Ttext", "0x100000")
u.check(note("id-other") != ids["sha1"], "another layout has another digest")


def file_digest(name, style):
    """The digest the identifier is: the file header with its table
    offsets zeroed, the program headers, then each section header with its
    offset zeroed followed by the section's bytes, the identifier zero."""
    data = bytearray(d.read(name))
    e = d.elf(name)
    n = e.get_section_by_name(".note.gnu.build-id")
    data[n["sh_offset"] + 16:n["sh_offset"] + n["sh_size"]] = bytes(n["sh_size"] - 16)
    h = e.header
    ehdr = bytearray(data[:h["e_ehsize"]])
    ehdr[28:36] = bytes(8)
    m = hashlib.new(style, bytes(ehdr))
    m.update(data[h["e_phoff"]:h["e_phoff"] + h["e_phnum"] * h["e_phentsize"]])
    for i, sec in enumerate(e.iter_sections()):
        at = h["e_shoff"] + i * h["e_shentsize"]
        m.update(data[at:at + 16] + bytes(4) + data[at + 20:at + h["e_shentsize"]])
        if sec["sh_type"] != "SHT_NOBITS":
            m.update(data[sec["sh_offset"]:sec["sh_offset"] + sec["sh_size"]])
    return m.digest()


# Programs that differ only in their code and data get other identifiers,
# each the digest of every byte of its file.
for name, n in (("one", 1), ("two", 2)):
    d.asm(name + ".o", "\t.globl _start\n_start:\tli 0, %d\n\tsc\n\t.data\n\t.long %d\n" % (n, n + 4))
for style in ("sha1", "md5"):
    for out, args in (("one", ["one.o"]), ("two", ["two.o"]), ("lib", ["-shared", "main.o", "helper.o"]),
                      ("rel", ["-r", "main.o", "helper.o"])):
        rc, _, err = d.lnk("-o", "id-%s-%s" % (style, out), "--build-id=" + style, *args)
        got = note("id-%s-%s" % (style, out))
        if u.equal((rc, err), (0, ""), "--build-id=%s %s" % (style, out)):
            u.equal(got[16:], file_digest("id-%s-%s" % (style, out), style), "%s identifier of %s" % (style, out))
    u.check(note("id-%s-one" % style) != note("id-%s-two" % style), "different programs, different %s" % style)
    # The copier keeps the note as it is.
    r = subprocess.run([os.path.join(u.BIN, "strip"), "-o", "id-%s-stripped" % style, "id-%s-one" % style],
                       cwd=d.path, capture_output=True, text=True)
    u.equal((r.returncode, r.stderr, note("id-%s-stripped" % style)), (0, "", note("id-%s-one" % style)),
            "strip keeps the %s identifier" % style)
for out in ("one", "two"):
    d.lnk("-o", "id-uuid-" + out, "--build-id=uuid", out + ".o")
uuids = [note("id-uuid-one"), note("id-uuid-two"), ids["uuid"], note("id-uuid-again")]
u.equal([len(n) for n in uuids], [32] * 4, "uuid notes of 16 bytes")
u.equal(len(set(n[16:] for n in uuids)), 4, "every uuid identifier differs")
for style in ("0x123", "0x", "md4"):
    rc, out, err = d.lnk("-o", "bad-id", "--build-id=" + style, "main.o", "helper.o")
    u.equal((rc, err, note("bad-id")), (0, "lnk: warning: unrecognized --build-id style ignored.\n", None),
            "--build-id=" + style)

# ---- Symbol tables -----------------------------------------------------------------
d.asm("locals.o", """
	.text
	.globl _start
_start:	bl helper
named_local: nop
.Ltemp:	nop
	.section .debug_info,"",@progbits
	.long 0
""")
def symnames(name):
    tab = d.elf(name).get_section_by_name(".symtab")
    return None if tab is None else sorted(x.name for x in tab.iter_symbols() if x.name)


d.lnk("-o", "all", "locals.o", "helper.o")
d.lnk("-o", "s", "-s", "locals.o", "helper.o")
d.lnk("-o", "x", "-x", "locals.o", "helper.o")
d.lnk("-o", "q", "-q", "locals.o", "helper.o")
full = symnames("all")
u.check("named_local" in full and ".Ltemp" not in full, "locals kept, temporaries dropped: %r" % full)
u.equal(symnames("s"), None, "-s drops the symbol table")
debugging = [[x.name for x in d.elf(name).iter_sections() if x.name.startswith(".debug_")] for name in ("all", "s")]
u.equal((".debug_info" in debugging[0], debugging[1]), (True, []), "-s drops the debugging sections")
u.check("named_local" not in symnames("x") and "helper" in symnames("x"), "-x drops locals")
rela = d.elf("q").get_section_by_name(".rela.text")
u.equal(rela and rela.num_relocations(), 1, "-q keeps relocations")

# ---- Commons ------------------------------------------------------------------------
d.asm("commons.o", """
	.comm c4, 4, 4
	.comm c32, 32, 32
	.comm c16, 16, 16
	.text
	.globl _start
_start: blr
""")
rc, out, err = d.lnk("-o", "com", "-G", "0", "--sort-common", "commons.o")
sy = symbols(d.elf("com"))
u.check(sy["c32"][0] < sy["c16"][0] < sy["c4"][0], "--sort-common: largest alignment first %r" %
        [sy[n][0] for n in ("c32", "c16", "c4")])
rc, out, err = d.lnk("-r", "-o", "com-r.o", "commons.o")
u.equal(symbols(d.elf("com-r.o"))["c4"][1], "SHN_COMMON", "-r keeps commons")
# A common symbol is defined for DEFINED while it is still common.
d.write("comdef.ld", "SECTIONS { .text : { *(.text) } }\nis_defined = DEFINED (c4) ? 1 : 2;\n")
rc, out, err = d.lnk("-r", "-T", "comdef.ld", "-o", "comdef.o", "commons.o")
sy = symbols(d.elf("comdef.o"))
u.equal((rc, err, sy["c4"][1], sy["is_defined"][0]), (0, "", "SHN_COMMON", 1), "DEFINED of a common symbol")
rc, out, err = d.lnk("-r", "-d", "-o", "com-d.o", "commons.o")
u.check(symbols(d.elf("com-d.o"))["c4"][1] != "SHN_COMMON", "-r -d allocates commons")
# The larger alignment of two commons of one name holds, whichever comes
# second; after a 4-byte .bss the common then starts 16 bytes in.
d.asm("com16.o", ".comm x, 4, 16\n.text\n.globl _start\n_start: blr\n.section .bss\n.long 0\n")
d.asm("com4.o", ".comm x, 4, 4\n")
rc, out, err = d.lnk("-o", "com2", "-G", "0", "com16.o", "com4.o")
e = d.elf("com2")
u.equal((rc, err, symbols(e)["x"][0] - sections(e)[".bss"][0]), (0, "", 16), "the larger common alignment")
rc, out, err = d.lnk("-r", "-o", "com2-r.o", "com16.o", "com4.o")
u.equal((rc, err, symbols(d.elf("com2-r.o"))["x"][:2]), (0, "", (16, "SHN_COMMON")), "-r: the larger common alignment")

# ---- Section groups in a relocatable link ----------------------------------------
# The group's signature is a global symbol: the output group names it by
# its index in the output symbol table, and the object links again.
d.asm("grp.o", """
	.text
	.globl _start
_start:	bl shared_fn
	.section .text.shared_fn,"axG",@progbits,shared_fn,comdat
	.weak shared_fn
shared_fn: blr
""")
rc, out, err = d.lnk("-r", "-o", "grp-r.o", "grp.o")
e = d.elf("grp-r.o")
g = [s for s in e.iter_sections() if s["sh_type"] == "SHT_GROUP"]
sig = g and e.get_section(g[0]["sh_link"]).get_symbol(g[0]["sh_info"]).name
u.equal((rc, err, len(g), sig), (0, "", 1, "shared_fn"), "-r group signature")
d.asm("grp2.o", """
	.section .text.shared_fn,"axG",@progbits,shared_fn,comdat
	.weak shared_fn
shared_fn: nop
""")
rc, out, err = d.lnk("-o", "grp-again", "grp-r.o", "grp2.o")
u.equal((rc, err, sections(d.elf("grp-again"))[".text"][1]), (0, "", 8),
        "the relocatable group links again and its copy is dropped")

# A .gnu.linkonce.r section beside the .gnu.linkonce.t section of its name
# in one file is its companion, no duplicate: the program loads from it.
d.asm("once.o", """
	.text
	.globl _start
_start:	lis 3, foo_ro@ha
	lwz 3, foo_ro@l(3)
	bl foo
	li 0, 1
	sc
	.section .gnu.linkonce.t.foo,"ax",@progbits
	.globl foo
foo:	blr
	.section .gnu.linkonce.r.foo,"a",@progbits
foo_ro:	.long 9
""")
if d.link_ok("a read-only link-once companion", "-o", "once", "once.o") and u.QEMU:
    u.equal(d.run("once"), (9, b""), "a read-only link-once companion: the program")


# ---- OS ABI ----------------------------------------------------------------------------
# A unique global symbol, like an indirect function, is a GNU extension: an
# output holding one says OS ABI 3, the value the assembler and strip give.
d.asm("uniq.o", """
	.section .rodata.x,"aG",@progbits,x,comdat
	.type x, @gnu_unique_object
	.globl x
x:	.long 1
	.size x, 4
""")
d.asm("useuniq.o", "\t.text\n\t.globl _start\n_start:\tlis 3, x@ha\n\tlwz 3, x@l(3)\n\tli 0, 1\n\tsc\n")
d.asm("ifn.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.type g, @gnu_indirect_function\n\t.globl g\ng:\tblr\n")
for out, args, osabi in (
        ("abi-so", ("-shared", "uniq.o"), 3),
        ("abi-r", ("-r", "uniq.o"), 3),
        ("abi-exe", ("useuniq.o", "uniq.o"), 3),
        ("abi-use-so", ("useuniq.o", "abi-so"), 3),  # the copy of x in the program is unique
        ("abi-stripped", ("-s", "useuniq.o", "uniq.o"), 0),  # no symbol table holds it
        ("abi-ifunc", ("ifn.o",), 3),
        ("abi-plain", ("main.o", "helper.o"), 0)):
    rc, _, err = d.lnk("-o", out, *args)
    u.equal((rc, err, d.elf(out).header.e_ident["EI_OSABI"]), (0, "", ("ELFOSABI_SYSV", "ELFOSABI_LINUX")[osabi == 3]),
            "OS ABI of " + out)

# ---- Header flags and attributes -----------------------------------------------------
# A relocatable link keeps the embedded-ABI flag of either input, and merges
# the generic vector ABI (1) with AltiVec (2) into AltiVec, in either order.
d.asm("noemb.o", "\tnop\n")
d.asm("emb.o", "\tnop\n", "-memb")
d.asm("vgeneric.o", ".gnu_attribute 8, 1\n")
d.asm("valtivec.o", ".gnu_attribute 8, 2\n")
ALTIVEC = "410000000f676e750001000000070802"
for inputs, flags, attributes in ((("noemb.o", "emb.o"), 0x80000000, None),
                                  (("emb.o", "noemb.o"), 0x80000000, None),
                                  (("vgeneric.o", "valtivec.o"), 0, ALTIVEC),
                                  (("valtivec.o", "vgeneric.o"), 0, ALTIVEC)):
    rc, _, err = d.lnk("-r", "-o", "merged.o", *inputs)
    e = d.elf("merged.o")
    attrs = e.get_section_by_name(".gnu.attributes")
    u.equal((rc, err, e.header.e_flags, attrs.data().hex() if attrs else None), (0, "", flags, attributes),
            "-r of " + " and ".join(inputs))

u.finish()
