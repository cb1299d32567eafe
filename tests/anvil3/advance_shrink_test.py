"""Hand-written .eh_frame and .debug_frame data: every DW_CFA_advance_loc4
inside a frame description shrinks to its smallest form, at once for a
constant and through relaxation for a distance between labels."""

import sys

from harness import Checks, assemble

CODE = """	.text
.LFB:	.long 0
.L1:	.space 8
.L2:	.p2align 4
.L3:	.long 0
.LFE:
"""

FRAME = """	.section {section},"a",@progbits
.LCIE:	.long .LECIE-.LSCIE
.LSCIE:	.long {cie_id}
	.byte 1
	.string "{augmentation}"
	.uleb128 {code_alignment}
	.sleb128 -4
	.byte 65
{augmentation_data}	.byte 0xc, 1, 0
	.align 2
.LECIE:
.LFDE:	.long .LEFDE-.LASFDE
.LASFDE: .long .LASFDE-.LCIE
	.long .LFB
	.long .LFE-.LFB
{fde_augmentation}	.byte 4
	.long 2
	.byte 4
	.long 0x80
	.byte 4
	.long 0x1234
	.byte 4
	.long 0x10000
	.byte 4
	.long {distance}
	.align 2
.LEFDE:
"""

Z_AUGMENTATION = "	.uleb128 1\n	.byte 0x1b\n"


def source(distance, code_alignment=4, augmentation="zR", section=".eh_frame", cie_align=True):
    z = augmentation.startswith("z")
    frame = FRAME if cie_align else FRAME.replace("\t.align 2\n.LECIE:", ".LECIE:")
    return CODE + frame.format(section=section, cie_id="0xffffffff" if section == ".debug_frame" else "0",
                               augmentation=augmentation, code_alignment=code_alignment,
                               augmentation_data=Z_AUGMENTATION if z else "",
                               fde_augmentation="	.uleb128 0\n" if z else "", distance=distance)


def cie_size(data):
    return 4 + int.from_bytes(data[0:4], "big")


def fde_program(data, z=True):
    """The instructions of the FDE that follows the CIE."""
    head = 4 + 4 + 4 + 4 + (1 if z else 0)
    return data[cie_size(data) + head:].hex()


SHRUNK = "42" "0280" "031234" "0400010000"  # constants 2, 0x80, 0x1234, 0x10000
UNCHANGED = "0400000002" "0400000080" "0400001234" "0400010000"

# (label, source, arguments, FDE instructions and padding)
CASES = [
    ("difference with code alignment 1", source(".L3-.L1", 1), (), SHRUNK + "4c" + "000000"),
    ("quotient by the code alignment", source("(.L3-.L1)/4"), (), SHRUNK + "43" + "000000"),
    ("shift by the code alignment", source("(.L3-.L1)>>2"), (), SHRUNK + "43" + "000000"),
    ("constant distance is taken as written", source(".L2-.L1"), (), SHRUNK + "48" + "000000"),
    ("quotient by another factor stays", source("(.L3-.L1)/2"), (), SHRUNK + "0400000006" + "000000"),
    ("traditional format writes as given", source(".L3-.L1", 1), ("--traditional-format",),
     UNCHANGED + "040000000c" + "0000"),
    ("unknown augmentation leaves all", source(".L3-.L1", 1, "xy"), (), UNCHANGED + "040000000c" + "000000"),
    ("no augmentation", source(".L3-.L1", 1, ""), (), SHRUNK + "4c"),
    ("in .debug_frame", source(".L3-.L1", 1, "zR", ".debug_frame"), (), SHRUNK + "4c" + "000000"),
    ("CIE without a closing alignment", source(".L3-.L1", 1, "zR", cie_align=False), (), SHRUNK + "4c" + "000000"),
    ("other sections are left alone", source(".L3-.L1", 1, "zR", ".rodata"), (), UNCHANGED + "040000000c" + "0000"),
]


def main():
    checks = Checks()
    for label, text, args, want in CASES:
        r = assemble(text, args)
        checks.equal(label + ": messages", r.stderr, "")
        if not r.obj:
            continue
        section = ".debug_frame" if ".debug_frame" in text else ".rodata" if ".rodata" in text else ".eh_frame"
        data = bytearray(r.section(section))
        for offset, *_ in r.relocations(section):
            data[offset:offset + 4] = b"\0\0\0\0"
        z = "xy" not in text and '""' not in text
        checks.equal(label, fde_program(bytes(data), z), want)
        # The entry length follows the shrunk contents.
        fde = cie_size(data)
        checks.equal(label + ": FDE length", int.from_bytes(data[fde:fde + 4], "big"), len(data) - fde - 4)
        # A listing closes frags at every statement; the object stays the same.
        checks.equal(label + ": same with a listing", assemble(text, ("-alns", *args)).obj, r.obj)
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
