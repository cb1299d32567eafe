"""Input-section patterns of a script: which output section each input
section goes to and in which order, for pattern lists of every shape (one
name, names and "prefix*" patterns, patterns with no plain prefix, general
wildcards, excluded files and file patterns), over inputs whose section
names share prefixes."""

import lnkutil
from lnkutil import Dir, equal

# Every input has these sections, each with a label named after it and the
# file; the order here is the order in the file.
SECTIONS = [".text", ".data", ".text.ab", ".text.a", ".textb", ".t", ".tex", ".data.x", "xyz", ".rodata.q",
            ".sdata.z"]


def label(name, f):
    return "s%s_%s" % (name.replace(".", "_"), f)


def source(f):
    lines = []
    for name in SECTIONS:
        flags = "ax" if name == ".text" else "aw" if name == ".data" else "a"
        lines += ['\t.section %s,"%s",@progbits' % (name, flags), "\t.globl %s" % label(name, f),
                  "%s:" % label(name, f), "\t.long 0"]
    return "\n".join(lines) + "\n"


# (what, script body, {output section: labels in address order}); every
# section not named goes nowhere in particular and is not checked.
CASES = [
    ("names, prefix patterns and patterns without a plain prefix",
     """.o1 : { *(.text.a) }
        .o2 : { *(.tex?b .t) }
        .o3 : { *([.]tex) }
        .o4 : { *(.text .text.*) }
        .o5 : { *(.data.* xyz) }""",
     {".o1": ["s_text_a_a", "s_text_a_b"],
      ".o2": ["s_textb_a", "s_t_a", "s_textb_b", "s_t_b"],
      ".o3": ["s_tex_a", "s_tex_b"],
      ".o4": ["s_text_a", "s_text_ab_a", "s_text_b", "s_text_ab_b"],
      ".o5": ["s_data_x_a", "sxyz_a", "s_data_x_b", "sxyz_b"]}),
    ("three and four patterns of two prefixes",
     """.o1 : { *(.rodata .rodata.* .text.*) }
        .o2 : { *(.data .data.* .sdata .sdata.*) }
        .o3 : { *(.text* .t*) }""",
     {".o1": ["s_text_ab_a", "s_text_a_a", "s_rodata_q_a", "s_text_ab_b", "s_text_a_b", "s_rodata_q_b"],
      ".o2": ["s_data_a", "s_data_x_a", "s_sdata_z_a", "s_data_b", "s_data_x_b", "s_sdata_z_b"],
      ".o3": ["s_text_a", "s_textb_a", "s_t_a", "s_tex_a", "s_text_b", "s_textb_b", "s_t_b", "s_tex_b"]}),
    # The file the script names is an input from there on, ahead of the
    # command line's.
    ("excluded files and file patterns",
     """.o1 : { *(EXCLUDE_FILE(b.o) .text.*) }
        .o2 : { b.o(.text.a) }
        .o3 : { *(.text*) }
        .o4 : { a.o(*) }""",
     {".o1": ["s_text_ab_a", "s_text_a_a"],
      ".o2": ["s_text_a_b"],
      ".o3": ["s_text_b", "s_text_ab_b", "s_textb_b", "s_text_a", "s_textb_a"],
      ".o4": ["s_data_a", "s_t_a", "s_tex_a", "s_data_x_a", "sxyz_a", "s_rodata_q_a", "s_sdata_z_a"]}),
    ("a name that is the prefix of a wildcard's prefix, sorted by name",
     """.o1 : { *(SORT(.text.*) .te) }
        .o2 : { *(.tex .text) }""",
     {".o1": ["s_text_a_a", "s_text_a_b", "s_text_ab_a", "s_text_ab_b"],
      ".o2": ["s_text_a", "s_tex_a", "s_text_b", "s_tex_b"]}),
]


def main():
    d = Dir()
    d.asm("a.o", source("a"))
    d.asm("b.o", source("b"))
    for what, body, want in CASES:
        d.write("t.ld", "SECTIONS {\n  . = 0x10000;\n  %s\n  /DISCARD/ : { *(*) }\n}\n" % body)
        status, _, err = d.lnk("-o", "out", "-T", "t.ld", "a.o", "b.o")
        if not equal((status, err), (0, ""), what + ": link"):
            continue
        got = lnkutil.placement(d.elf("out"))
        for osec, labels in want.items():
            equal(got.get(osec), labels, "%s: %s" % (what, osec))
    lnkutil.finish()


main()
