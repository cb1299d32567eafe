"""DWARF line information from .file and .loc: the encoded line programs,
the file and directory tables and the compilation unit, read back with
pyelftools' DWARF reader (without applying the PowerPC relocations: the
fields hold the section offsets) and as raw bytes."""

import struct
import sys

from harness import Checks, assemble, check_failing


def program(r):
    """The opcodes after the header of the first line program."""
    data = r.section(".debug_line")
    header_length = struct.unpack(">I", data[6:10])[0]
    return data[10 + header_length:].hex()


# pyelftools reports end_sequence rows with is_stmt cleared.
def rows(r):
    dwarf = r.elf().get_dwarf_info(relocate_dwarf_sections=False)
    cu = next(dwarf.iter_CUs())
    lp = dwarf.line_program_for_CU(cu)
    out = []
    for e in lp.get_entries():
        s = e.state
        if s:
            out.append((s.address, s.file, s.line, s.column, bool(s.is_stmt), s.end_sequence))
    return lp, cu, out


def assembled_rows(checks, label, source):
    r = assemble(source)
    checks.equal(label + ": messages", r.stderr, "")
    return (r, *rows(r))


# Rows come from each .loc at the position where the next .loc (or an
# instruction) attaches it; .space sets the distances.
# (label, source, opcodes after the header)
PROGRAMS = [
    ("special opcodes, const_add_pc, advance_line and advance_pc",
     '.file 1 "a.s"\n.loc 1 10\n.loc 1 5\n.space 68\n.loc 1 13\n.space 68\n.loc 1 22\n.space 72\n'
     '.loc 1 22\n.space 1200\n.loc 1 22\n.space 68\n',
     # set_address 0; line +9 copy; -5 by 17 = 251; +8 by 17 = const_add_pc 26;
     # +9 by 18 = advance_line 9, const_add_pc 32; 0 by 300 = advance_pc 300, 18;
     # end 17 after = const_add_pc, end_sequence
     "0005020000000003090 1fb081a0309082002ac021208000101".replace(" ", "")),
    ("end of sequence right after the last row",
     '.file 1 "a.s"\n.loc 1 10\n.long 0\n.loc 1 11\n',
     "00050200000004030901" "0200000101"),
    ("column, file, flags and discriminator",
     '.file 1 "a.s"\n.file 2 "b.s"\n.loc 1 1 7 prologue_end\n.long 0\n.loc 2 2 0 is_stmt 0 discriminator 3\n.long 0\n'
     '.loc 1 3 basic_block epilogue_begin isa 2\n.long 0\n.loc 1 4\n',
     # col 7, prologue_end, set_address, copy; file 2, col 0, discriminator 3,
     # negate_stmt, +1 by 1; file 1, isa 2, basic_block, epilogue_begin, +1 by 1
     "05070a" "00050200000004" "01" "0402" "0500" "00020403" "06" "21" "0401" "0c02" "07" "0b" "21" "0200000101"),
    ("two .loc of one line are two rows",
     '.file 1 "a.s"\n.loc 1 5\n.long 0\n.loc 1 5\n.long 0\n.loc 1 6\n',
     "000502000000041620" "0200000101"),
]


def check_programs(checks):
    for label, source, want in PROGRAMS:
        r = assemble(source)
        checks.equal(label + ": messages", r.stderr, "")
        if r.obj:
            checks.equal(label + ": program", program(r), want)


def check_unit(checks):
    # One code section: low/high pc; directories split from names; the
    # name of file 1 with its directory names the unit.
    source = ('.file 1 "/usr/src/a.s"\n.file 2 "/a.s"\n.file 3 "/usr/src/b.s"\n.file 4 "c.s"\n'
              '.loc 1 1\n.long 0\n.loc 2 2\n.long 0\n.loc 3 3\n.long 0\n.loc 4 4\n.long 0\n.loc 1 9\n')
    r, lp, cu, got = assembled_rows(checks, "unit", source)
    checks.equal("unit: directories", [d.decode() for d in lp["include_directory"]], ["/usr/src"])
    checks.equal("unit: files", [(f.name.decode(), f.dir_index) for f in lp["file_entry"]],
                 [("a.s", 1), ("/a.s", 0), ("b.s", 1), ("c.s", 0)])
    checks.equal("unit: rows", got, [(4, 1, 1, 0, True, False), (8, 2, 2, 0, True, False),
                                     (12, 3, 3, 0, True, False), (16, 4, 4, 0, True, False),
                                     (16, 4, 4, 0, False, True)])
    top = cu.get_top_DIE()
    attrs = {k: v.value for k, v in top.attributes.items()}
    checks.equal("unit: name", attrs.get("DW_AT_name"), b"/usr/src/a.s")
    checks.equal("unit: comp_dir", attrs.get("DW_AT_comp_dir"), r.dir.encode())
    checks.equal("unit: producer", attrs.get("DW_AT_producer"), b"VEXA ANVIL 2.20.51")
    checks.equal("unit: language", attrs.get("DW_AT_language"), 0x8001)
    checks.equal("unit: pc range", (attrs.get("DW_AT_low_pc"), attrs.get("DW_AT_high_pc")), (0, 16))
    checks.true("unit: no ranges", r.section(".debug_ranges") is None)
    checks.equal("unit: aranges", r.section(".debug_aranges").hex(),
                 "0000001c00020000000004000000000000000000000000100000000000000000")
    relocs = r.relocations(".debug_info")
    checks.equal("unit: info relocations", [(o, t, s) for o, t, s, a in relocs],
                 [(6, 1, ".debug_abbrev"), (12, 1, ".debug_line"), (16, 1, ".text"), (20, 1, ".text")])
    checks.equal("unit: line program relocation", r.relocations(".debug_line"), [(0x46, 1, ".text", 4)])


def check_ranges(checks):
    # Code in two sections: a sequence each, .debug_ranges and DW_AT_ranges.
    source = ('.file 1 "a.s"\n.text\n.loc 1 1\n.long 0\n.loc 1 2\n.section .init,"ax"\n.long 0\n.loc 1 3\n'
              '.long 0\n.loc 1 4\n')
    r, lp, cu, got = assembled_rows(checks, "ranges", source)
    checks.equal("ranges: rows", got, [(4, 1, 1, 0, True, False), (4, 1, 1, 0, False, True),
                                       (4, 1, 2, 0, True, False), (8, 1, 3, 0, True, False),
                                       (8, 1, 3, 0, False, True)])
    attrs = {k: v.value for k, v in cu.get_top_DIE().attributes.items()}
    checks.equal("ranges: attribute", attrs.get("DW_AT_ranges"), 0)
    checks.true("ranges: no low pc", "DW_AT_low_pc" not in attrs)
    checks.equal("ranges: list", r.section(".debug_ranges").hex(),
                 "ffffffff00000000" "0000000000000004" "0000000000000008" "0000000000000000")
    checks.equal("ranges: relocations", [(o, s, a) for o, t, s, a in r.relocations(".debug_ranges")],
                 [(8, ".text", 0), (12, ".text", 4), (16, ".init", 0), (20, ".init", 8)])


def check_own_info(checks):
    # A source with its own .debug_info gets only the line program.
    r = assemble('.file 1 "a.s"\n.loc 1 1\n.loc 1 2\n.section .debug_info\n.long 0\n')
    checks.equal("own info: messages", r.stderr, "")
    checks.equal("own info: info untouched", r.section(".debug_info").hex(), "00000000")
    checks.true("own info: no abbrev", r.section(".debug_abbrev") is None)
    checks.true("own info: line program", r.section(".debug_line") is not None)
    # Without rows and without .debug_info nothing is written.
    r = assemble('.file 1 "a.s"\n.long 0\n')
    checks.true("no rows: no line program", r.section(".debug_line") is None)


ERRORS = [
    ("directive errors",
     '.file 0 "a.s"\n.file 1 "a.s"\n.file 1 "b.s"\n.loc 3 5\n.loc 0 1\n.loc 1 2 is_stmt 2\n'
     '.loc 1 2 isa -1\n.loc 1 2 discriminator -1\n.loc 1 2 bogus\n.loc_mark_labels 2\n.file 9999999 "z"\n',
     [(1, "Error: file number less than one"), (3, "Error: file number 1 already allocated"),
      (4, "Error: unassigned file number 3"), (5, "Error: file number less than one"),
      (6, "Error: is_stmt value not 0 or 1"), (7, "Error: isa number less than zero"),
      (8, "Error: discriminator less than zero"), (9, "Error: unknown .loc sub-directive `bogus'"),
      (10, "Error: expected 0 or 1"), (11, "Error: file number 9999999 is too large")]),
    ("file 2 without file 1", '.file 2 "b.s"\n.loc 2 5\n.long 0\n.loc 2 6\n',
     [(4, "Error: unassigned file number 1")]),
    ("unaligned advance", '.file 1 "a.s"\n.loc 1 1\n.byte 0\n.loc 1 2\n.byte 0\n.loc 1 3\n',
     [(6, "Error: unaligned opcodes detected in executable segment")]),
]


def main():
    checks = Checks()
    check_programs(checks)
    check_unit(checks)
    check_ranges(checks)
    check_own_info(checks)
    check_failing(checks, ERRORS)
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
