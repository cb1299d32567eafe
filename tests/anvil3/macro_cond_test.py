"""Macros, repeat blocks and conditional assembly: sources with the bytes
they must give in .text, and sources with the exact messages they must
report (status 1 and no object after an error)."""

import sys

from harness import Checks, assemble, messages

NO_APP = "#NO_APP\n"  # read raw, so that quotes reach the directives as written

# (label, source, .text bytes in hex)
BYTES = [
    ("default values", ".macro m a b=2\n.byte \\a, \\b\n.endm\nm 1\nm 1,\n", "01020102"),
    ("keyword after positional", ".macro m a b=2\n.byte \\a, \\b\n.endm\nm 3, b=5\n", "0305"),
    ("vararg takes the rest", ".macro v a:vararg\n.byte \\a\n.endm\nv 1, 2, 3\n", "010203"),
    ("\\() separates", ".macro j a\n.byte \\a\\()0\n.endm\nj 1\n", "0a"),
    ("apostrophe after a parameter", NO_APP + ".macro k x\n.byte \\x'0\n.endm\nk 2\n", "14"),
    ("quotes dropped in standard mode", ".macro s a\n.ascii \"\\a\"\n.endm\ns \"a b\"\n", "612062"),
    ("quotes kept in alternate mode", ".altmacro\n.macro s a\n.ascii \\a\n.endm\ns \"a b\"\n", "612062"),
    ("<...> in alternate mode", ".altmacro\n.macro t a\n.byte \\a\n.endm\nt <1, 2>\n", "0102"),
    ("alternate mode bare names", ".altmacro\n.macro t a\n.byte a\n.endm\nt 7\n", "07"),
    ("% evaluates in alternate mode", ".altmacro\n.macro t a\n.byte \\a\n.endm\nt %(3*4)\n", "0c"),
    ("(a, b) ends at the comma, (x y) is one value",
     ".macro p a b\n.ascii \"\\a\"\n.endm\np (a, b)\np (x y)\n", "28612878207929"),
    ("\\@ counts invocations only",
     ".macro c\n.byte \\@\n.endm\n.rept 3\n.endr\nc\n.irp x,1\nc\n.endr\nc\n", "000102"),
    ("LOCAL names are unique per expansion",
     ".altmacro\n.macro l\nLOCAL lab\nlab: .byte 1\n.byte lab - .\n.endm\nl\nl\n", "01ff01ff"),
    ("irpc, empty irp, rept 0, nested rept",
     ".irpc c, 123\n.byte \\c\n.endr\n.irp x\n.byte 7\\x\n.endr\n.rept 0\n.byte 9\n.endr\n"
     ".rept 2\n.rept 2\n.byte 8\n.endr\n.endr\n", "0102030708080808"),
    ("irpc of a quoted run", ".irpc c, \"12\"\n.byte 0x\\c\\c\n.endr\n", "1122"),
    ("irp with conditionals in the body",
     ".irp r,a,b\n.ifc \\r,b\n.byte 1\n.else\n.byte 2\n.endif\n.endr\n", "0201"),
    (".exitm abandons the rest", ".macro e\n.byte 1\n.exitm\n.byte 2\n.endm\ne\n.byte 3\n", "0103"),
    (".exitm inside an open conditional",
     ".macro e\n.if 1\n.byte 1\n.exitm\n.endif\n.endm\ne\n.byte 3\n", "0103"),
    ("label form with parenthesised formals",
     "foo: .macro x,y\n.byte \\x,\\y\n.endm\nfoo 4 5\nbar: .macro (a)\n.byte \\a\n.endm\nbar 6\n", "040506"),
    ("macro calls another macro",
     ".macro in a\n.byte \\a\n.endm\n.macro out a\nin \\a+1\n.endm\nout 1\n", "02"),
    ("names are case-insensitive", ".macro Mix\n.byte 1\n.endm\nMIX\nmix\n", "0101"),
    ("purged macro can be defined again",
     ".macro foo\n.byte 1\n.endm\nfoo\n.purgem foo\n.macro foo\n.byte 2\n.endm\nfoo\n", "0102"),
    # conditionals
    (".if/.elseif/.else take the first true branch",
     ".if 1\n.byte 1\n.elseif 1\n.byte 2\n.else\n.byte 3\n.endif\n"
     ".if 0\n.byte 4\n.elseif 1\n.byte 5\n.elseif 1\n.byte 6\n.else\n.byte 7\n.endif\n", "0105"),
    ("comparisons with zero for -1, 0, 1",
     ".irp v,-1,0,1\n.ifeq \\v\n.byte 0x10\n.endif\n.ifne \\v\n.byte 0x11\n.endif\n"
     ".iflt \\v\n.byte 0x12\n.endif\n.ifle \\v\n.byte 0x13\n.endif\n"
     ".ifge \\v\n.byte 0x14\n.endif\n.ifgt \\v\n.byte 0x15\n.endif\n.endr\n", "111213101314111415"),
    ("ignored regions skip everything but nesting",
     ".if 0\n.if undefined_sym\n.byte 1\n.endif\n.ifdef x\n.byte 2\n.endif\n.endif\n"
     "x=1\n.if 0\n.ifdef x\n.byte 3\n.endif\n.else\n.byte 9\n.endif\n", "09"),
    ("defined means defined, not referenced",
     ".long y\n.ifdef y\n.byte 1\n.endif\n.set z,1\n.ifdef z\n.byte 2\n.endif\n"
     ".ifndef w\n.byte 3\n.endif\nw:\n.ifdef w\n.byte 4\n.endif\n", "00000000020304"),
    (".ifc quoting, trailing blanks and case",
     NO_APP + ".ifc 'a b','a b'\n.byte 1\n.endif\n.ifc a ,a\n.byte 2\n.endif\n.ifc A,a\n.byte 3\n.endif\n"
     ".ifnc A,a\n.byte 4\n.endif\n.ifc 'it''s','it''s'\n.byte 5\n.endif\n", "01020405"),
    (".ifeqs and .ifnes", ".ifeqs \"a\", \"a\"\n.byte 1\n.endif\n.ifnes \"a\", \"b\"\n.byte 2\n.endif\n"
     ".ifeqs \"a\", \"ab\"\n.byte 3\n.endif\n", "0102"),
    (".ifb and .ifnb", ".ifb\n.byte 1\n.endif\n.ifnb x\n.byte 2\n.endif\n.ifb x\n.byte 3\n.endif\n", "0102"),
    (".if of a comparison of equal values", ".if 5 <= 5\n.byte 1\n.endif\n.if 5 < 5\n.byte 2\n.endif\n", "01"),
    (".elseif after a taken branch reads no expression", ".if 1\n.byte 1\n.elseif y\n.byte 2\n.endif\n", "01"),
    (".if of labels exactly the offset apart",
     "a:\n.byte 1,2,3,4\nb:\n.if b >= a + 4\n.byte 5\n.endif\n.if b > a + 4\n.byte 6\n.endif\n"
     ".if b >= a + 5\n.byte 7\n.endif\n", "0102030405"),
    (".ifnotdef takes the first branch for an undefined name",
     ".ifnotdef nosuch\n.byte 1\n.else\n.byte 2\n.endif\nx=1\n.ifnotdef x\n.byte 3\n.else\n.byte 4\n.endif\n",
     "0104"),
    ("a conditional crosses the end of an include",
     '.include "inc.s"\n.byte 2\n.endif\n.byte 3\n', "010203"),
]

FILES = {"inc.s": ".if 1\n.byte 1\n"}

# MRI mode (-M): the argument count NARG, positional \n, ==name for "has a
# value", &&name, and extra positional arguments taken in.
MRI = (".macro m a,b\n.byte NARG\n.byte \\1\n.byte ==b\n.endm\nm 5\nm 5,6\n"
       ".macro k x=1\n.byte &&x\n.endm\nk\nk x=3\nk 4,9\n")

# (label, source, expected message lines, exit status)
MESSAGES = [
    ("mixed positional after keyword", ".macro m a b\n.endm\nm b=5, 3\n",
     [(3, "Error: can't mix positional and keyword arguments")], 1),
    ("unknown keyword, later arguments still read",
     ".macro m a b\n.byte \\a,\\b\n.endm\nm 1, c=4, b=3\n",
     [(4, "Error: Parameter named `c' does not exist for macro `m'")], 1),
    ("required parameter missing", ".macro r a:req\n.byte 1\n.endm\nr\n",
     [(4, "Error: Missing value for required parameter `a' of macro `r'")], 1),
    ("too many positional arguments", ".macro m a\n.endm\nm 1,2\n", [(3, "Error: too many positional arguments")], 1),
    ("definition errors",
     ".irp ,1\n.endr\n.macro\n.endm\n.macro m a, a\n.endm\n.macro n a:foo\n.endm\n.macro o a:req=1\n.endm\n"
     ".macro o\n.endm\n.macro q a:\n.endm\n.macro w a b (\n.endm\n",
     [(1, "Error: missing model parameter"), (3, "Error: Missing macro name"),
      (5, "Error: A parameter named `a' already exists for macro `m'"),
      (7, "Error: `foo' is not a valid parameter qualifier for `a' in macro `n'"),
      (9, "Warning: Pointless default value for required parameter `a' in macro `o'"),
      (11, "Error: Macro `o' was already defined"),
      (13, "Error: Missing parameter qualifier for `a' in macro `q'"),
      (15, "Error: Bad parameter list for macro `w'")], 1),
    ("missing ) in a body", ".macro q\n.byte 1\n.byte 2 \\(\n.endm\nq\n", [(3, "Error: missing `)'")], 1),
    ("duplicate LOCAL", ".altmacro\n.macro l\nLOCAL a, a\n.endm\nl\n",
     [(3, "Error: `a' was already used as parameter (or another local) name")], 1),
    ("stray .endm, .endr, .exitm and .purgem", ".endm\n.endr\n.exitm\n.purgem foo\n",
     [(1, "Warning: .endm encountered without preceeding .macro"),
      (2, "Warning: .endr encountered without preceeding .rept, .irp, or .irpc"),
      (3, "Warning: ignoring macro exit outside a macro definition."),
      (4, "Warning: Attempt to purge non-existant macro `foo'")], 0),
    ("macro named after a directive", ".macro .byte a\n.endm\n.byte 5\n",
     [(1, "Warning: attempt to redefine pseudo-op `.byte' ignored")], 0),
    ("label on the .endm line stays in the body", ".macro m\n.byte 1\nx: .endm\nm\n.long x\n",
     [(4, "Warning: end of file not at end of a line; newline inserted")], 0),
    ("unterminated macro", ".macro m\n.byte 1\n", [(1, "Error: unexpected end of file in macro `m' definition")], 1),
    ("unterminated .rept", ".rept 2\n.byte 1\n", [(3, "Error: REPT without ENDR")], 1),
    ("unterminated .irp", ".irp x,1\n", [(1, "Error: unexpected end of file in irp or irpc")], 1),
    ("endless recursion stops", ".macro r\nr\n.endm\nr\n", [(4, "Fatal error: macros nested too deeply")], 1),
    ("runaway repeat stops", ".rept 100000000\n.long 0\n.endr\n",
     [(3, "Fatal error: macro expansion of 536870911 bytes or more is too long")], 1),
    ("conditional directives out of place",
     ".else\n.endif\n.elseif 1\n.if 1\n.else\n.else\n.elseif 0\n.endif\n",
     [(1, "Error: \".else\" without matching \".if\""), (2, "Error: \".endif\" without \".if\""),
      (3, "Error: \".elseif\" without matching \".if\""),
      (6, "Error: duplicate \"else\""), (5, "Error: here is the previous \"else\""),
      (4, "Error: here is the previous \"if\""),
      (7, "Error: \".elseif\" after \".else\""), (5, "Error: here is the previous \"else\""),
      (4, "Error: here is the previous \"if\"")], 1),
    ("bad operands of conditionals",
     ".if x\n.endif\n.ifdef 1\n.endif\n.ifeqs \"a\" \"a\"\n.endif\n.ifc a\n.endif\n.if 1\n.elseif z\n.endif\n",
     [(1, "Error: non-constant expression in \".if\" statement"), (3, "Error: invalid identifier for \".ifdef\""),
      (4, "Error: \".endif\" without \".if\""), (5, "Error: .ifeqs syntax error"),
      (6, "Error: \".endif\" without \".if\""), (7, "Error: bad format for ifc or ifnc")], 1),
    ("non-constant .elseif", ".if 0\n.elseif z\n.endif\n",
     [(2, "Error: non-constant expression in \".elseif\" statement")], 1),
    ("unterminated conditional", ".if 1\n.else\n.byte 1\n",
     [(3, "Error: end of file inside conditional"), (1, "Error: here is the start of the unterminated conditional"),
      (2, "Error: here is the \"else\" of the unterminated conditional")], 1),
    ("conditional left open by a macro", ".macro m\n.if 0\n.endm\nm\n.byte 2\n.endif\n",
     [(4, "Error: end of macro inside conditional"),
      (4, "Error: here is the start of the unterminated conditional")], 1),
]


def main():
    checks = Checks()
    for label, source, want in BYTES:
        r = assemble(source, files=FILES)
        checks.equal(label + ": messages", r.stderr, "")
        checks.equal(label + ": status", r.rc, 0)
        if r.obj:
            checks.equal(label + ": .text", (r.section(".text") or b"").hex(), want)
    r = assemble(MRI, ["-M"])
    checks.equal("MRI mode", (r.stderr, r.obj and r.section(".text").hex()), ("", "0105000205ff010304"))
    for label, source, lines, rc in MESSAGES:
        r = assemble(source)
        checks.equal(label + ": messages", r.stderr, messages(lines))
        checks.equal(label + ": status", r.rc, rc)
        checks.equal(label + ": object left", r.obj is not None, rc == 0)

    # A macro that doubles its argument at each level stops once its text
    # outgrows the largest input buffer (a gigabyte of text is made first,
    # so these runs get more time).
    r = assemble(".macro r a\nr \\a\\a\n.endm\nr x\n", timeout=900)
    checks.equal("doubling recursion stops: messages", r.stderr,
                 messages([(4, "Fatal error: text of 536870912 bytes or more is too long")]))
    checks.equal("doubling recursion stops: status", (r.rc, r.obj), (1, None))

    # A repeat may produce as much text as the largest input buffer holds
    # after its leading newline (2^29 - 2 bytes); one byte more is refused
    # before any text is built.  The body is skipped by .if 0, so only the
    # text itself costs time.
    def skipped_body(size):
        head, tail = ".if 0\n", "\n.endif\n"
        return head + "x" * (size - 1 - len(head) - len(tail)) + tail
    for label, count, size, rc, lines in [
            ("largest repeat", 16385, 32766, 0, []),  # 16385 * 32766 = 2^29 - 2
            ("repeat one byte too long", 233, 2089 * 1103, 1,  # = 2^29 - 1
             [(5, "Fatal error: macro expansion of 536870911 bytes or more is too long")])]:
        r = assemble(".rept %d\n%s.endr\n.long 7\n" % (count, skipped_body(size)), timeout=900)
        checks.equal(label + ": messages", r.stderr, messages(lines) if lines else "")
        checks.equal(label + ": status", r.rc, rc)
        checks.equal(label + ": text after it", r.obj and r.section(".text").hex(), rc == 0 and "00000007" or None)

    # The label written before .endm is defined by the expansion, after the byte.
    r = assemble(".macro m\n.byte 1\nx: .endm\nm\n.long x\n")
    checks.equal("label in body: value", r.symbols()["x"]["st_value"] if r.obj else None, 1)
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
