"""Relocations written into the output: a relocatable link (-r) and a final
link with --emit-relocs count each output section's relocations, number
its relocation section after it, and give every kept relocation against a
global symbol that symbol's index in the output.  The headers and entries
are read back with pyelftools; the programs made from them run under
qemu-ppc."""

import os
import re
import subprocess

from elftools.elf.relocation import RelocationSection

import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked programs")

R_PPC_ADDR32, R_PPC_REL24, R_PPC_ADDR16_HA, R_PPC_ADDR16_LO = 1, 10, 6, 4
TYPE_NAMES = {1: "R_PPC_ADDR32", 10: "R_PPC_REL24", 6: "R_PPC_ADDR16_HA", 4: "R_PPC_ADDR16_LO"}


def relocs(e):
    """relocation section name -> (the section it applies to, its symbol
    table, [(offset, type, symbol name or section name, addend)])."""
    symtab = e.get_section_by_name(".symtab")
    out = {}
    for s in e.iter_sections():
        if not isinstance(s, RelocationSection):
            continue
        rows = []
        for r in s.iter_relocations():
            sym = symtab.get_symbol(r["r_info_sym"])
            name = sym.name if sym.name else e.get_section(sym["st_shndx"]).name
            rows.append((r["r_offset"], r["r_info_type"], name, r["r_addend"]))
        out[s.name] = (e.get_section(s["sh_info"]).name, e.get_section(s["sh_link"]).name, rows)
    return out


# Two units that call and point at each other's globals and their own
# locals, in .text and .data; main's result is 7 + 30 + 100 + 100.
d.asm("start.o", u.START)
d.asm("a.o", """
	.text
	.globl main
main:	mflr 0
	stw 0, 4(1)
	stwu 1, -16(1)
	bl twice
	bl g
	lis 4, ptrs@ha
	lwz 4, ptrs@l(4)
	lwz 4, 0(4)
	add 3, 3, 4
	addi 1, 1, 16
	lwz 0, 4(1)
	mtlr 0
	blr
twice:	li 3, 7
	blr
	.data
	.globl ptrs
ptrs:	.long gv
	.long local
local:	.long 5
""")
d.asm("b.o", """
	.text
	.globl g
g:	addi 3, 3, 30
	lis 5, gv@ha
	lwz 5, gv@l(5)
	add 3, 3, 5
	blr
	.data
	.long 0, 0, 0
	.globl gv
gv:	.long 100
	.long gv
""")

# The entries each input brings, at the place its section lands in the
# output (a halfword's entry is at its halfword): b's .text follows a's
# (60 bytes), b's .data a's (12 bytes).
A_TEXT = [(16, R_PPC_REL24, "g", 0), (22, R_PPC_ADDR16_HA, "ptrs", 0), (26, R_PPC_ADDR16_LO, "ptrs", 0)]
B_TEXT = [(66, R_PPC_ADDR16_HA, "gv", 0), (70, R_PPC_ADDR16_LO, "gv", 0)]
A_DATA = [(0, R_PPC_ADDR32, "gv", 0), (4, R_PPC_ADDR32, ".data", 8)]
B_DATA = [(28, R_PPC_ADDR32, "gv", 0)]

if d.link_ok("-r of two units", "-r", "-o", "ab.o", "a.o", "b.o"):
    e = d.elf("ab.o")
    got = relocs(e)
    u.equal(sorted(got), [".rela.data", ".rela.text"], "-r: one relocation section per output section")
    u.equal(got.get(".rela.text"), (".text", ".symtab", A_TEXT + B_TEXT), "-r: .text's relocations")
    u.equal(got.get(".rela.data"), (".data", ".symtab", A_DATA + B_DATA), "-r: .data's relocations")
    for name in (".rela.text", ".rela.data"):
        s = e.get_section_by_name(name)
        u.equal(s["sh_size"], s["sh_entsize"] * s.num_relocations(), "-r: %s sized by its count" % name)
    # The relocatable output links into the program the units make.
    if d.link_ok("link of the -r output", "-o", "prog", "start.o", "ab.o"):
        u.equal(d.run("prog"), (237, b""), "-r: the program made from it runs")
    # A second -r of the output keeps the same entries.
    if d.link_ok("-r of the -r output", "-r", "-o", "abr.o", "ab.o"):
        u.equal(relocs(d.elf("abr.o")), got, "-r of -r: the same relocations")

# A final link that keeps its relocations: the entries against globals
# name them in the output's symbol table, the rest their output section,
# and the offsets are addresses.
if d.link_ok("--emit-relocs", "--emit-relocs", "-o", "kept", "start.o", "a.o", "b.o"):
    e = d.elf("kept")
    got = relocs(e)
    text, data = e.get_section_by_name(".text"), e.get_section_by_name(".data")
    main = [s for s in e.get_section_by_name(".symtab").iter_symbols() if s.name == "main"][0]["st_value"]
    start_data = data["sh_addr"]
    rela_text = got.get(".rela.text", (None, None, []))
    u.equal(rela_text[:2], (".text", ".symtab"), "--emit-relocs: .rela.text applies to .text")
    mine = [r for r in rela_text[2] if r[0] >= main]
    u.equal([(o - main, t, n) for o, t, n, _ in mine], [(o, t, n) for o, t, n, _ in A_TEXT + B_TEXT],
            "--emit-relocs: the units' code relocations, at their addresses")
    rela_data = got.get(".rela.data", (None, None, []))
    u.equal([(o - start_data, t, n) for o, t, n, _ in rela_data[2]], [(o, t, n) for o, t, n, _ in A_DATA + B_DATA],
            "--emit-relocs: the units' data relocations, at their addresses")
    u.check(text["sh_addr"] <= main < text["sh_addr"] + text["sh_size"], "--emit-relocs: main lies in .text")
    u.equal(d.run("kept"), (237, b""), "--emit-relocs: the program runs")
    # inspex reads the entries back as offsets in their section, and strip
    # -g writes them out again as they were.
    r = subprocess.run([os.path.join(u.BIN, "inspex"), "-r", "-j", ".text", "kept"], cwd=d.path,
                       capture_output=True, text=True)
    start = main - text["sh_addr"]
    shown = [line for line in r.stdout.splitlines() if re.match("[0-9a-f]{8} ", line) and int(line[:8], 16) >= start]
    u.equal(shown, ["%08x %-16s  %s" % (start + o, TYPE_NAMES[t], n) for o, t, n, _ in A_TEXT + B_TEXT],
            "inspex -r of the executable: offsets in .text")
    r = subprocess.run([os.path.join(u.BIN, "strip"), "-g", "-o", "kept.g", "kept"], cwd=d.path,
                       capture_output=True, text=True)
    u.equal((r.returncode, r.stderr, relocs(d.elf("kept.g"))), (0, "", got), "strip -g keeps the relocations")

u.finish()
