"""Erroneous sources: each gives exactly its messages at the right line,
exit status 1 and no output file; bad input never crashes or hangs."""
from anvil_run import Checker, assemble

H = "in.s: Assembler messages:"

# (title, source, expected stderr lines, extra files)
CASES = [
    ("unknown directive", ".foo\n.data\n", [H, "in.s:1: Error: unknown pseudo-op: `.foo'"], None),
    ("unknown mnemonic", "frobnicate r1\n", [H, "in.s:1: Error: Unrecognized opcode: `frobnicate'"], None),
    ("junk after an operand", ".data\n.long 1 2\n",
     [H, "in.s:2: Error: junk at end of line, first unrecognized character is `2'"], None),
    ("junk at the start of a statement", ")\n", [H, "in.s:1: Error: junk at end of line, first unrecognized character is `)'"], None),
    ("a byte above 127 as junk", ".data\n.long 1 \xe9\n",
     [H, "in.s:2: Error: junk at end of line, first unrecognized character valued 0xffffffe9"], None),
    ("a NUL byte in the source", ".data\n.long 1\0.long 2\n",
     [H, "in.s:2: Error: junk at end of line, first unrecognized character valued 0x0"], None),
    ("label defined twice", ".data\nx: .long 0\nx:\n", [H, "in.s:3: Error: symbol `x' is already defined"], None),
    ("equiv twice", ".equiv y, 1\n.equiv y, 2\n", [H, "in.s:2: Error: symbol `y' is already defined"], None),
    ("symbol defined in terms of itself", ".data\nx = x + 1\n.long x\n",
     [H, "in.s:3: Error: symbol definition loop encountered at `x'"], None),
    ("symbols defined in terms of each other", ".data\na = b\nb = a\n.long a\n",
     [H, "in.s:4: Error: symbol definition loop encountered at `a'"], None),
    ("weakref loop", ".weakref a, b\n.weakref b, a\n", [H, "in.s:2: Error: b: would close weakref loop: b => a => b"], None),
    ("division by zero found late", ".data\nz = 1 / n\nn = 0\n.long z\n",
     [H, "in.s:4: Error: division by zero when setting `z'"], None),
    ("org backwards", ".data\n.long 0,0,0,0,0,0,0,0\n.org 0x10\n", [H, "in.s:3: Error: attempt to move .org backwards"], None),
    ("huge space", ".data\n.space 0x7fffffffffff\n", [H, "in.s:2: Error: .space repeat count is too large"], None),
    ("huge fill", ".data\n.fill 0x100000000, 8\n", [H, "in.s:2: Error: .fill repeat count is too large"], None),
    ("huge count of wide elements", ".data\n.ds.x 0x7fffffffffffffff\n.ds.l 0x2000000000000001, 1\n",
     [H, "in.s:2: Error: .space repeat count is too large", "in.s:3: Error: .space repeat count is too large"], None),
    ("space of a label in another section", ".data\n.space t\n.text\nt:\n",
     [H, "in.s:2: Error: .space specifies non-absolute value"], None),
    ("undefined local label", ".data\n.long 2f\n",
     [H, "in.s:2: Error: local label `\"2\" (instance number 1 of a fb label)' is not defined"], None),
    ("backward reference to no label", ".data\n.long 3b\n", [H, "in.s:2: Error: backward ref to unknown label \"3:\""], None),
    ("dollar label redefined", "5$:\n5$:\n", [H, "in.s:2: Fatal error: label \"5$\" redefined"], None),
    ("symbols of different sections combined", ".text\na:\n.data\nb:\n.long a + b\n",
     [H, "in.s:5: Error: operation combines symbols in different segments"], None),
    ("difference across sections", ".data\nL1:\n.text\nL2:\n.long L2 - L1\n",
     [H, "in.s:5: Error: can't resolve `.text' {.text section} - `L1' {.data section}",
      "in.s:5: Error: expression too complex"], None),
    ("label distance too large for its field", ".data\n.byte L2 - L1\nL1: .p2align 4\n.space 300\nL2:\n",
     [H, "in.s:2: Error: value of 315 too large for field of 1 bytes at 0"], None),
    ("data in the absolute section", ".struct 0\n.long 5\n.float 1.0\n",
     [H, "in.s:2: Error: attempt to store value in absolute section",
      "in.s:3: Error: attempt to allocate data in absolute section"], None),
    ("include of a missing file", ".include \"nosuch.s\"\n",
     [H, "in.s:1: Error: can't open nosuch.s for reading: No such file or directory"], None),
    ("include of itself", ".include \"in.s\"\n",
     [H, "in.s:1: Error: .include nested too deeply (more than 100 files)"], None),
    ("incbin of a missing file", ".data\n.incbin \"nosuch\"\n", [H, "in.s:2: Error: file not found: nosuch"], None),
    ("incbin past the end of the file", ".data\n.incbin \"blob\", 4\n",
     [H, "in.s:2: Error: skip (4) or count (-1) invalid for file size (3)"], {"blob": b"ABC"}),
    ("incbin count beyond the file", ".data\n.incbin \"blob\", 1, 5\n",
     [H, "in.s:2: Error: skip (1) or count (5) invalid for file size (3)"], {"blob": b"ABC"}),
    ("incbin skip far below the start", ".data\n.incbin \"blob\", -0x7fffffffffffffff-1\n",
     [H, "in.s:2: Error: skip (-9223372036854775808) or count (-9223372036854775805) invalid for file size (3)"],
     {"blob": b"ABC"}),
    ("incbin of a directory", ".data\n.incbin \"dir\"\n",
     [H, "in.s:2: Error: can't read from dir: Is a directory"], {"dir/x": "x"}),
    ("error and warning directives", ".err\n.error \"bad\"\n.warning\n.fail 499\n.fail 500\n.error bad\n",
     [H, "in.s:1: Error: .err encountered", "in.s:2: Error: bad",
      "in.s:3: Warning: .warning directive invoked in source file", "in.s:4: Error: .fail 499 encountered",
      "in.s:5: Warning: .fail 500 encountered", "in.s:6: Error: .error argument must be a string"], None),
    ("abort", ".abort\n.long 1\n", [H, "in.s:1: Fatal error: .abort detected.  Abandoning ship."], None),
    ("set without comma or name", ".set x\n.set ,1\n",
     [H, "in.s:1: Error: expected comma after \"x\"", "in.s:2: Error: expected symbol name"], None),
    ("strings that may not hold a NUL", ".print \"a\\0b\"\n", [H, "in.s:1: Error: this string may not contain '\\0'"], None),
    ("missing string", ".ascii 5\n.include x\n",
     [H, "in.s:1: Error: junk at end of line, first unrecognized character is `5'", "in.s:2: Error: missing string"],
     None),
    ("bad expression", ".data\n.long *\n.long 1 +\n",
     [H, "in.s:2: Error: bad expression", "in.s:3: Warning: missing operand; zero assumed"], None),
    ("absolute expression required", ".data\n.space x, 1, 2\n",
     [H, "in.s:2: Error: junk at end of line, first unrecognized character is `,'"], None),
    ("reloc outside its section", ".long 1\n.reloc 4, R_PPC_ADDR32, g+8\n",
     [H, "in.s:2: Error: reloc not within (fixed part of) section"], None),
    ("line number at the top of the range", "# 2147483647 \"x.s\"\n.foo\n.foo\n",
     ["x.s: Assembler messages:", "x.s:2147483647: Error: unknown pseudo-op: `.foo'",
      "x.s:2147483647: Error: unknown pseudo-op: `.foo'"], None),
    ("line number below the range", ".appline 0x80000000\n.foo\n",
     [H, "in.s:1: Warning: line numbers must be positive; line number -2147483648 rejected",
      "in.s:2: Error: unknown pseudo-op: `.foo'"], None),
    ("register symbols cannot be global", ".globl r\n.set r, 1\n.data\n.reloc 0, R_PPC_NOPE, 1\n",
     [H, "in.s:4: Error: unrecognized reloc type"], None),
    ("unterminated string", ".data\n.ascii \"abc\n", [H, "in.s:2: Warning: end of file in string; '\"' inserted",
                                                      "in.s:2: Warning: unterminated string; newline inserted",
                                                      "in.s:3: Error: 2 warnings, treating warnings as errors"], None),
    ("a repeat block open at the end of the input", ".data\n.irp\n.long 1\n",
     [H, "in.s:2: Error: unexpected end of file in irp or irpc"], None),
    # A section without contents keeps only its size: what a statement
    # stores there must be zero.  The bytes of a statement are checked as
    # it is read; fills, alignment padding and fixups once the sizes are
    # known (so only when the statements gave no error).
    ("values in sections without contents",
     '.section .bss,"aw",@nobits\n.long 5\n.long 0\n.byte 0, 1\n.short 2\n.quad 3\n.octa 4\n.2byte 5\n'
     '.ascii "a"\n.asciz ""\n.asciz "b"\n.string16 "c"\n.float 1.5\n.double -0.0\n.single 0.0\n'
     '.fill 2, 4, 0\n.fill 1, 4, 0\n.uleb128 1\n.sleb128 0\n.incbin "blob"\nnop\n.dcb.w 2, 3\nb ext\nlis 3, ext@ha\n'
     '.section .tbss,"awT",@nobits\n.long 0\n.byte 6\n'
     '.section .sbss,"aw"\n.long 7\n.section .bss.x,"aw",@nobits\n.dc.l 8\n',
     [H] + ["in.s:%d: Error: attempt to store non-zero value in section `.bss'" % n
            for n in (2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 18, 20, 21, 22, 23, 24)] +
     ["in.s:27: Error: attempt to store non-zero value in section `.tbss'",
      "in.s:29: Error: attempt to store non-zero value in section `.sbss'",
      "in.s:31: Error: attempt to store non-zero value in section `.bss.x'"], {"blob": b"\1"}),
    ("fills and relocations in sections without contents",
     '.section .bss,"aw",@nobits\n.byte 0\n.balign 4, 1\n.space 3, 2\n.org 16, 4\n'
     '.skip n, 5\n1: .long 2f - 1b\n2: .long 0\n.reloc 0, R_PPC_ADDR32, g\n'
     '.long ext\n.short ext\n.byte ext\n.quad ext\n.long ext@ha\n.space 2, ext\n.4byte ext - .\n.fill 1, 4, 7\n'
     '.long 3f - .\n3:\n.section .tbss,"awT",@nobits\n.long tv@dtprel\nn = 2\n',
     [H] + ["in.s:%d: Error: attempt to store non-zero value in section `.bss'" % n for n in (3, 4, 5, 6, 17)] +
     ["in.s:9: Error: attempt to store a relocation in section `.bss'",
      "in.s:7: Error: attempt to store non-zero value in section `.bss'"] +
     ["in.s:%d: Error: attempt to store a relocation in section `.bss'" % n for n in range(10, 17)] +
     ["in.s:18: Error: attempt to store non-zero value in section `.bss'",
      "in.s:21: Error: attempt to store a relocation in section `.tbss'"], None),
    ("deep parentheses", ".data\n.long " + "(" * 5000 + "1" + ")" * 5000 + "\n",
     [H, "in.s:2: Error: expression nested too deeply"], None),
]

OPTIONS = {"unterminated string": ["--fatal-warnings"]}


def main():
    c = Checker()
    for title, source, messages, files in CASES:
        r = assemble(source, args=OPTIONS.get(title, []), files=files)
        c.equal(r.stderr.splitlines(), messages, title + ": messages")
        c.equal(r.rc, 1, title + ": exit status")
        c.check(r.obj is None, title + ": no output file may remain")

    # Zero fill in sections without contents stays allowed and gives their size.
    r = assemble('.section .bss,"aw",@nobits\n.space 8\n.zero 4\n.skip 3, 0\n.fill 2, 4, 0\n.long 0, 1f - 1f\n1:\n'
                 '.balign 16\n.balign 4, 0\n.float 0.0\n.double 0\n.ascii ""\n.asciz ""\n.org 48\n.dcb.l 1, 0\n'
                 '.section .tbss,"awT",@nobits\n.long 0\n.section .bss.mine,"aw",@nobits\n.quad 0\n')
    c.equal((r.rc, r.stderr), (0, ""), "zero fill in sections without contents: clean run")
    if r.obj:
        got = {n: (r.obj["sections"][n]["type"], r.obj["sections"][n]["size"]) for n in (".bss", ".tbss", ".bss.mine")}
        c.equal(got, {".bss": ("SHT_NOBITS", 52), ".tbss": ("SHT_NOBITS", 4), ".bss.mine": ("SHT_NOBITS", 8)},
                "zero fill in sections without contents: sizes")
        c.equal(r.obj["relocs"], {}, "zero fill in sections without contents: no relocations")

    # A line of a million characters is assembled whole.
    r = assemble(".data\n.ascii \"" + "x" * 1000000 + "\"\n.byte 1\n")
    c.equal((r.rc, r.stderr), (0, ""), "million-character line: clean run")
    if r.obj:
        data = r.obj["sections"][".data"]["data"]
        c.equal((len(data), data[-1]), (1000001, 1), "million-character line: bytes")
    # A definition chain deeper than the resolver follows is reported, not a crash.
    chain = "".join("s%d = s%d + 1\n" % (i, i + 1) for i in range(5000)) + "s5000 = 1\n.data\n.long s0\n"
    r = assemble(chain)
    c.equal(r.rc, 1, "deep definition chain: exit status")
    c.check("nested too deeply" in r.stderr, "deep definition chain: message")
    c.finish()


if __name__ == "__main__":
    main()
