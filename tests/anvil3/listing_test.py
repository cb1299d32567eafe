"""Assembly listings compared exactly: source lines with addresses and
bytes, continuation lines, page headers with titles, high-level source
lines, omitted parts (.nolist, false conditionals, debugging), messages,
symbol tables, the general-information page and the listing file."""

import os
import re
import subprocess
import sys

from harness import ANVIL, Checks, assemble

BASIC = """\t.text
start:\t.long 1, 2, 3
\t.space 40, 0xab
\t.nolist
\t.long 0xdead
\t.list
\t.if 0
\t.long 5
\t.else
\t.long 6
\t.endif
\t.byte 300
"""

BASIC_LISTING = """   1              \t\t.text
   2 0000 00000001 \tstart:\t.long 1, 2, 3
   2      00000002 
   2      00000003 
   3 000c ABABABAB \t\t.space 40, 0xab
   3      ABABABAB 
   3      ABABABAB 
   3      ABABABAB 
   3      ABABABAB 
   6              \t\t.list
   7              \t\t.if 0
{false_branch}   9              \t\t.else
  10 0038 00000006 \t\t.long 6
  11              \t\t.endif
  12 003c 2C       \t\t.byte 300
****  Warning:value 0x12c truncated to 0x2c
"""

PAGED = """\t.psize 12
\t.title "Demo"
\t.file 1 "hl.c"
\t.text
\t.globl f
f:\t.loc 1 3
\t.long 1
\t.loc 1 4
\t.long 2
\t.loc 1 3
\t.long 3
\t.eject
\t.long undef
\t.data
d:\t.byte 1
"""

HL_SOURCE = "int a;\nint f(void)\n{\n  return a;\n}\n"

PAGED_LISTING = """SMITHY LISTING t.s \t\t\tpage 1
Demo

   1              \t\t.psize 12
   2              \t\t.title "Demo"
   3              \t\t.file 1 "hl.c"
   4              \t\t.text
   5              \t\t.globl f
   1:hl.c          **** int a;
   2:hl.c          **** int f(void)
   3:hl.c          **** {
   6              \tf:\t.loc 1 3
\fSMITHY LISTING t.s \t\t\tpage 2
Demo

   7 0000 00000001 \t\t.long 1
   4:hl.c          ****   return a;
   8              \t\t.loc 1 4
   9 0004 00000002 \t\t.long 2
   3:hl.c          **** {
  10              \t\t.loc 1 3
  11 0008 00000003 \t\t.long 3
  12              \t\t.eject
\fSMITHY LISTING t.s \t\t\tpage 3
Demo

  13 000c 00000000 \t\t.long undef
  14              \t\t.data
  15 0000 01       \td:\t.byte 1
\fSMITHY LISTING t.s \t\t\tpage 4
Demo

DEFINED SYMBOLS
                 t.s:6      .text:0000000000000000 f
                 t.s:15     .data:0000000000000000 d

UNDEFINED SYMBOLS
undef
"""

MACROS = ".macro m x\n.long \\x\n.endm\nm 1\n.rept 2\n.byte 7\n.endr\n.byte 9\n"

MACRO_LISTING = """   1              \t.macro m x
   2              \t.long \\x
   3              \t.endm
   4              \tm 1
   4 0000 00000001 \t> .long 1
   5              \t.rept 2
   5 0004 07       \t> .byte 7
   5              \t> 
   5 0005 07       \t> .byte 7
   6              \t.byte 7
   7              \t.endr
   8 0006 09       \t.byte 9
"""

DEBUG = "\t.long 1\n\t.stabs \"x\",100,0,0,0\n\t.section .debug_info\n\t.long 2\n\t.text\n\t.long 3\n"

DEBUG_LISTING = """   1 0000 00000001 \t\t.long 1
   6 0004 00000003 \t\t.long 3
"""

WIDE_LISTING = """   1                       \t\t.text
   2 0000 00000001 00000002 \tstart:\t.long 1, 2, 3
   2      00000003 
   3 000c ABABABAB ABABABAB \t\t.space 40, 0xab
   3      ABABABAB ABABABAB 
"""

ERROR_LISTING = """   1 ???? 00000001 \t.long 1
   2 ???? 00000000 \t.long x y
****  Error:junk at end of line, first unrecognized character is `y'
"""

# (label, source, arguments, expected standard output, expected messages)
LISTINGS = [
    ("source, bytes, continuation lines, .nolist", BASIC, ["-aln"],
     BASIC_LISTING.format(false_branch="   8              \t\t.long 5\n"),
     "t.s: Assembler messages:\nt.s:12: Warning: value 0x12c truncated to 0x2c\n"),
    ("false conditionals omitted", BASIC, ["-alnc"], BASIC_LISTING.format(false_branch=""),
     "t.s: Assembler messages:\nt.s:12: Warning: value 0x12c truncated to 0x2c\n"),
    ("pages, titles, high-level lines, symbols", PAGED, ["-a"], PAGED_LISTING, ""),
    ("macro expansion lines", MACROS, ["-alnm"], MACRO_LISTING, ""),
    ("debugging omitted", DEBUG, ["-alnd"], DEBUG_LISTING, ""),
    ("wider data column, one continuation line", BASIC, ["-aln", "--listing-lhs-width=2", "--listing-cont-lines=1"],
     None, None),
    ("addresses hidden after an error", ".long 1\n.long x y\n", ["-aln"], ERROR_LISTING,
     "t.s: Assembler messages:\nt.s:2: Error: junk at end of line, first unrecognized character is `y'\n"),
    ("no symbols", ".long 1\n", ["-asn"], "NO DEFINED SYMBOLS\n\nNO UNDEFINED SYMBOLS\n", ""),
    ("high-level line in the absolute section", '.file 1 "a.c"\n.struct 0\n.loc 1 2\n', ["-aln"],
     "   1              \t.file 1 \"a.c\"\n   2              \t.struct 0\n", ""),
    # An equate remembers its line for the table, also one that later takes
    # the frag of the label it is set to.
    ("equates in the symbol table", ".data\n.Ltmp0:\n.set .LTOC, .Ltmp0+4\nx = 5\n.long x\n", ["-asn"],
     "DEFINED SYMBOLS\n                 t.s:4      *ABS*:0000000000000005 x\n\nNO UNDEFINED SYMBOLS\n", ""),
    ("paper width 0 leaves no source text", ".psize 5,\n.title \"a\"\n.title \"b\"\n.long 1\n", ["-aln"],
     "   1              \t\n   2              \t\n   3              \t\n   4 0000 00000001 \t\n", ""),
]


def main():
    checks = Checks()
    for label, source, args, want, want_messages in LISTINGS:
        r = assemble(source, args, files={"hl.c": HL_SOURCE})
        if want is None:  # compared by its first lines
            checks.equal(label, "".join(r.stdout.splitlines(True)[:5]), WIDE_LISTING)
            continue
        checks.equal(label, r.stdout, want)
        checks.equal(label + ": messages", r.stderr, want_messages)

    # The listing file of "=FILE", and the warning when it cannot be made.
    r = assemble(".byte 1\n", ["-aln=out.lst"])
    checks.equal("listing file", (r.stdout, r.files.get("out.lst")), ("", "   1 0000 01       \t.byte 1\n"))
    r = assemble(".byte 1\n", ["-aln=no/such/dir.lst"])
    checks.equal("listing file that cannot be made", (r.stdout, r.stderr),
                 ("   1 0000 01       \t.byte 1\n"
                  "****  Warning:can't open no/such/dir.lst: No such file or directory\n",
                  "t.s: Assembler messages:\nt.s:1: Warning: can't open no/such/dir.lst: No such file or directory\n"))

    # Standard input is listed from the text kept while reading it.
    proc = subprocess.run([ANVIL, "-aln", "-o", os.devnull], input="\t.long 1\n\t.byte 2, 3\n",
                          capture_output=True, text=True)
    checks.equal("standard input", proc.stdout, "   1 0000 00000001 \t .long 1\n   2 0004 0203     \t .byte 2,3\n")

    # The general-information page, with its time stamp masked.
    r = assemble(".byte 1\n", ["-agn", "-L"])
    page = re.sub(r"time stamp    \t: \S+", "time stamp    \t: T", r.stdout)
    checks.equal("general information", page,
                 " VEXA assembler version 2.20.51 (powerpc-tansy-elf)\n\t using KODO version "
                 "(VEXA Lathe) 2.20.51.20100213.\n options passed\t: -agn -L \n input file    \t: t.s"
                 "\n output file   \t: t.o\n target        \t: powerpc-tansy-elf\n time stamp    \t: T\n\n")

    # The listing changes nothing in the object, line and frame tables included.
    source = ('\t.file 1 "a.c"\n\t.text\nf:\t.cfi_startproc\n\t.loc 1 3\n\tnop\n\t.cfi_def_cfa_offset 16\n'
              '\t.loc 1 4\n\tnop\n\tnop\n\t.cfi_offset 31, -4\n\t.loc 1 5\n\tblr\n\t.cfi_endproc\n')
    plain = assemble(source)
    listed = assemble(source, ["-aldmshc"])
    # (the compilation directories are temporary ones of one length)
    same = listed.obj == plain.obj.replace(plain.dir.encode(), listed.dir.encode())
    checks.equal("object unchanged by the listing", (plain.stderr, listed.stderr, same), ("", "", True))
    r = assemble(".psize 2000\n.psize 10, 80\n", ["-an"])
    checks.equal("strange paper height", r.stderr,
                 "t.s: Assembler messages:\nt.s:1: Warning: strange paper height, set to no form\n")
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
