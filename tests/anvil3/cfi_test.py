"""Call-frame information from the .cfi_* directives: the exact layout of
.eh_frame and .debug_frame (relocated fields masked, their relocations
compared on their own), the frame rules read back with pyelftools, the
advances shrunk during relaxation, and the messages."""

import sys

from harness import Checks, assemble, check_failing, masked

CIE = "0000001000000000017a5200047c41011b0c0100"  # zR, code 4, data -4, ra 65, cfa r1+0

# (label, source, .eh_frame bytes, its relocations as (offset, type, symbol, addend))
EH_FRAMES = [
    ("offsets, cfa offsets, adjustments",
     ".text\nf: .cfi_startproc\n.long 0\n.cfi_def_cfa_offset 16\n.long 0\n.cfi_offset 31, -4\n"
     ".cfi_offset 31, 4\n.cfi_adjust_cfa_offset 16\n.cfi_adjust_cfa_offset 16\n.long 0\n.cfi_endproc\n",
     CIE + "0000001c00000018rrrrrrrr0000000c00" "41" "0e10" "41" "9f01" "111f7f" "0e20" "0e30" "0000",
     [(28, 26, ".text", 0)]),
    ("shared CIE, signal frame, personality and LSDA",
     ".text\nf: .cfi_startproc\n.long 0\n.cfi_endproc\ng: .cfi_startproc\n.long 0\n.cfi_endproc\n"
     "h: .cfi_startproc\n.cfi_signal_frame\n.long 0\n.cfi_endproc\n"
     "p: .cfi_startproc\n.cfi_personality 0x9b, pers\n.cfi_lsda 0x1b, lsda\n.long 0\n.cfi_endproc\n",
     CIE + "0000001000000018rrrrrrrr0000000400000000"
     "000000100000002crrrrrrrr0000000400000000"
     "0000001400000000017a525300047c41011b0c0100000000"
     "000000100000001crrrrrrrr0000000400000000"
     "0000001800000000017a504c5200047c41079brrrrrrrr1b1b0c0100"
     "0000001400000020rrrrrrrr0000000404rrrrrrrr000000",
     [(28, 26, ".text", 0), (48, 26, ".text", 4), (92, 26, ".text", 8), (123, 26, "pers", 0),
      (140, 26, ".text", 12), (149, 26, "lsda", 0)]),
    ("every instruction form",
     ".text\nf: .cfi_startproc simple\n.cfi_def_cfa 1, -8\n.cfi_def_cfa_offset -16\n.cfi_def_cfa_register 31\n"
     ".cfi_offset 100, 8\n.cfi_restore 100\n.cfi_rel_offset lr, 12\n.cfi_same_value r.toc\n"
     ".cfi_return_column ctr\n.cfi_remember_state\n.cfi_window_save\n.cfi_restore_state\n"
     ".cfi_escape 0x2e, 0x10\n.cfi_val_encoded_addr 5, 0, sym\n.cfi_val_encoded_addr cr3, 0x1b, sym\n"
     ".cfi_undefined %r3\n.cfi_endproc\n",
     # CIE with ra 66 (ctr): def_cfa_sf 1 2, def_cfa_offset_sf 4, def_cfa_register 31,
     # offset_extended_sf 100 -2, restore_extended 100, offset_extended_sf 65 -7, same_value 2;
     # FDE: remember, window_save, restore, escape, val_expression 5 {addr}, val_expression 71
     # {encoded_addr 0x1b}, undefined 3
     "0000002000000000017a5200047c42011b" "120102" "1304" "0d1f" "11647e" "0664" "114179" "0802" "0000"
     "0000002800000028rrrrrrrr0000000000" "0a" "2d" "0b" "2e10" "16050503rrrrrrrr" "164706f11brrrrrrrr" "0703"
     "000000",
     [(44, 26, ".text", 0), (62, 1, "sym", 0), (71, 26, "sym", 0)]),
]


def advance_cases():
    """Advances of growing distance, within one frag and across alignment
    frags (which relaxation must shrink to the same bytes)."""
    cases = []
    for gap, code in [(0xfc, "7f"), (0x100, "0240"), (0x3fc, "02ff"), (0x400, "030100"), (0x3fffc, "03ffff"),
                      (0x40000, "0400010000")]:
        for align in ("", ".p2align 2\n"):
            source = f".text\nf: .cfi_startproc\n{align}.space {gap}\n{align}.cfi_undefined 3\n.cfi_endproc\n"
            cases.append((f"advance of {gap:#x} bytes{' across frags' if align else ''}", source, code + "0703"))
    # Advances between instructions of one frag, on each side of the limits
    # of the shorter forms.
    for count, code in [(63, "7f"), (64, "0240"), (255, "02ff"), (256, "030100")]:
        source = ".text\nf: .cfi_startproc\n" + "nop\n" * count + ".cfi_def_cfa_offset 16\nnop\n.cfi_endproc\n"
        cases.append((f"advance of {count} instructions", source, code + "0e10"))
    return cases


def check_eh_frames(checks):
    for label, source, want, relocs in EH_FRAMES:
        r = assemble(source)
        checks.equal(label + ": messages", r.stderr, "")
        if r.obj:
            checks.equal(label + ": .eh_frame", masked(r, ".eh_frame"), want)
            checks.equal(label + ": relocations", r.relocations(".eh_frame"), relocs)
            sec = r.elf().get_section_by_name(".eh_frame")
            checks.equal(label + ": flags and alignment", (sec["sh_flags"], sec["sh_addralign"]), (2, 4))
    for label, source, want in advance_cases():
        r = assemble(source)
        if r.obj:
            # FDE instructions start after the 20-byte CIE and the 17-byte FDE head.
            checks.equal(label, r.section(".eh_frame")[37:37 + len(want) // 2].hex(), want)


def check_debug_frame(checks):
    # .debug_frame only: empty augmentation even for a signal frame, register
    # 70 written as 64, the CIE pointer and the address relocated.
    r = assemble(".cfi_sections .debug_frame\n.text\nf: .cfi_startproc\n.cfi_signal_frame\n.cfi_offset 70, -4\n"
                 ".cfi_register 70, 0\n.cfi_restore 70\n.cfi_undefined 70, 3\n.long 0\n.cfi_endproc\n")
    checks.equal("debug_frame: messages", r.stderr, "")
    checks.true("debug_frame: no .eh_frame", r.section(".eh_frame") is None)
    checks.equal("debug_frame: bytes", masked(r, ".debug_frame"),
                 "00000018ffffffff0100047c410c0100" "054001" "094000" "0640" "0740" "0703"
                 "0000000crrrrrrrrrrrrrrrr00000004")
    checks.equal("debug_frame: relocations", r.relocations(".debug_frame"),
                 [(32, 1, ".debug_frame", 0), (36, 1, ".text", 0)])
    # Both sections: register 70 stays 70 in .eh_frame.
    r = assemble(".cfi_sections .eh_frame, .debug_frame\n.text\nf: .cfi_startproc\n.long 0\n"
                 ".cfi_offset 70, -8\n.cfi_endproc\n")
    checks.equal("both: .eh_frame register", r.section(".eh_frame")[37:41].hex(), "41054602")
    checks.equal("both: .debug_frame register", r.section(".debug_frame")[32:36].hex(), "41054002")


def check_rules(checks):
    # The frame rules of a small function as a reader sees them.
    source = (".text\nf: .cfi_startproc\n.long 0\n.cfi_def_cfa_offset 32\n.long 0\n.cfi_offset 31, -4\n"
              ".cfi_offset lr, 4\n.long 0\n.cfi_remember_state\n.cfi_def_cfa_register 31\n.long 0\n"
              ".cfi_restore_state\n.long 0\n.cfi_endproc\n")
    r = assemble(source)
    checks.equal("rules: messages", r.stderr, "")
    dwarf = r.elf().get_dwarf_info(relocate_dwarf_sections=False)
    fdes = [e for e in dwarf.EH_CFI_entries() if "initial_location" in e.header]
    checks.equal("rules: one FDE", len(fdes), 1)
    table = fdes[0].get_decoded().table
    got = []
    start = table[0]["pc"]  # the unrelocated, pc-relative start
    for row in table:
        cfa = row["cfa"]
        regs = {n: (rule.type, rule.arg) for n, rule in row.items() if isinstance(n, int)}
        got.append((row["pc"] - start, cfa.reg, cfa.offset, regs))
    checks.equal("rules: table", got, [
        (0, 1, 0, {}),
        (4, 1, 32, {}),
        (8, 1, 32, {31: ("OFFSET", -4), 65: ("OFFSET", 4)}),
        (12, 31, 32, {31: ("OFFSET", -4), 65: ("OFFSET", 4)}),
        (16, 1, 32, {31: ("OFFSET", -4), 65: ("OFFSET", 4)}),
    ])


ERRORS = [
    ("directive errors",
     ".cfi_endproc\n.cfi_startproc\n.cfi_startproc\n.cfi_offset 31, -6\n.cfi_restore_state\n"
     ".cfi_personality 0x01, sym\n.cfi_personality 0x10, 5\n.cfi_personality 0x9b sym\n.cfi_lsda 0x05, sym\n"
     ".cfi_lsda 0x1b\n.cfi_offset 31 -4\n.cfi_offset foo, -4\n.cfi_val_encoded_addr 5, 0x10, 7\n.cfi_endproc\n",
     [(1, "Error: .cfi_endproc without corresponding .cfi_startproc"),
      (3, "Error: previous CFI entry not closed (missing .cfi_endproc)"),
      (4, "Error: register save offset not a multiple of 4"),
      (5, "Error: CFI state restore without previous remember"),
      (6, "Error: invalid or unsupported encoding in .cfi_personality"),
      (7, "Error: wrong second argument to .cfi_personality"),
      (8, "Error: .cfi_personality requires encoding and symbol arguments"),
      (9, "Error: invalid or unsupported encoding in .cfi_lsda"),
      (10, "Error: .cfi_lsda requires encoding and symbol arguments"),
      (11, "Error: missing separator"), (12, "Error: bad register expression"),
      (13, "Error: wrong third argument to .cfi_val_encoded_addr")]),
    ("outside a procedure", ".cfi_def_cfa_offset 16\n.cfi_escape 1\n",
     [(1, "Error: CFI instruction used without previous .cfi_startproc"),
      (2, "Error: CFI instruction used without previous .cfi_startproc")]),
    ("open at the end", ".text\n.cfi_startproc\n.long 0\n",
     [(3, "Error: open CFI at the end of file; missing .cfi_endproc directive")]),
    ("junk after .cfi_sections and .cfi_startproc", ".cfi_sections .text\n.cfi_startproc other\n.cfi_endproc\n",
     [(1, "Error: junk at end of line, first unrecognized character is `.'"),
      (2, "Error: junk at end of line, first unrecognized character is `o'")]),
]


def main():
    checks = Checks()
    check_eh_frames(checks)
    check_debug_frame(checks)
    check_rules(checks)
    check_failing(checks, ERRORS)
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
