"""Stabs: the records and strings of .stabs, .stabn, .stabd and .xstabs,
the header entry of each stab section, the entries --gstabs generates for
assembler source, and the operand warnings."""

import struct
import sys

from harness import Checks, assemble, messages


def records(r, name):
    """The 12-byte records of a stab section; relocated values read as 0
    (their relocations are compared on their own)."""
    data = bytearray(r.section(name))
    for offset, *_ in r.relocations(name):
        data[offset:offset + 4] = bytes(4)
    return [struct.unpack(">IBBHI", data[i:i + 12]) for i in range(0, len(data), 12)]


def strings(data):
    return data.split(b"\0")


def check_directives(checks):
    r = assemble(".text\n.stabs \"x:G1\",32,0,0,0\n.stabn 68,0,10,.L1\n.L1:\n.long 0\n.stabd 68,0,5\n"
                 ".stabd 68,0,5,sym\n.stabs \"y\",36,0,70000,sym\n.xstabs \".mystab\",\"s\",100,0,0,0\n")
    checks.equal("directives: messages", r.stderr,
                 messages([(8, "Warning: .stabs: description field '11170' too big, try a different debug format")]))
    # Header: the file name at 1, then the count of the entries after it and
    # the size of the strings.
    checks.equal("directives: .stab", records(r, ".stab"), [
        (1, 0, 0, 5, 12),
        (5, 32, 0, 0, 0),
        (0, 68, 0, 10, 0),
        (0, 68, 0, 5, 0),
        (0, 68, 0, 5, 0),
        (10, 36, 0, 0x1170, 0),
    ])
    checks.equal("directives: .stabstr", r.section(".stabstr"), b"\0t.s\0x:G1\0y\0")
    checks.equal("directives: values relocated", [(o, t, s, a) for o, t, s, a in r.relocations(".stab")],
                 [(32, 1, ".text", 0), (44, 1, ".text", 4), (56, 1, "sym", 0), (68, 1, "sym", 0)])
    checks.equal("directives: .xstabs strings", r.section(".mystabstr"), b"\0t.s\0s\0")
    checks.equal("directives: .xstabs record", records(r, ".mystab")[1], (5, 100, 0, 0, 0))
    flags = {s.name: s["sh_flags"] for s in r.elf().iter_sections()}
    checks.equal("directives: not allocated", (flags[".stab"], flags[".stabstr"]), (0, 0))


def check_generated(checks):
    # --gstabs+: the directory, the file, the type of void, a function and
    # its size from .func/.endfunc.
    r = assemble(".long 1\n.func foo\nfoo: .long 2\n.endfunc\n", ["--gstabs+"])
    checks.equal("generated: messages", r.stderr, "")
    strs = r.section(".stabstr")
    checks.equal("generated: strings", strings(strs)[:-1], [b"", b"t.s", (r.dir + "/").encode(), b"t.s",
                                                           b"void:t1=1", b"foo:F1"])
    got = records(r, ".stab")
    checks.equal("generated: records", [(t, o, d, v) for s, t, o, d, v in got], [
        (0, 0, 5, len(strs)),   # header
        (100, 0, 0, 0),         # N_SO directory
        (100, 0, 0, 0),         # N_SO file
        (128, 0, 0, 0),         # void
        (36, 0, 3, 0),          # N_FUN foo, the line after .func
        (36, 0, 0, 4),          # N_FUN end: the size
    ])
    checks.equal("generated: relocations", [(o, s, a) for o, t, s, a in r.relocations(".stab")],
                 [(20, ".text", 0), (32, ".text", 0), (56, ".text", 4)])
    # --gstabs alone names no directory.
    r = assemble(".long 1\n", ["--gstabs"])
    checks.equal("gstabs: strings", r.section(".stabstr"), b"\0t.s\0t.s\0")
    # Line entries: one per source line, an N_SOL entry whenever the file
    # changes (here into an included file and back).
    r = assemble("\tnop ; nop\n\t.include \"inc.s\"\n\tnop\n", ["--gstabs"], files={"inc.s": "\tnop\n"})
    strs = r.section(".stabstr")
    got = [(t, d, strs[s:strs.index(b"\0", s)]) for s, t, o, d, v in records(r, ".stab")[1:]]
    checks.equal("gstabs: line entries", (r.stderr, got), ("", [
        (100, 0, b"t.s"), (68, 1, b""), (132, 0, b"inc.s"), (68, 1, b""), (132, 0, b"t.s"), (68, 3, b"")]))
    checks.equal("gstabs: line addresses", [(o, a) for o, t, s, a in r.relocations(".stab")],
                 [(20, 0), (32, 0), (44, 8), (56, 8), (68, 12), (80, 12)])
    # Inside .func, line entries are offsets from the function's start.
    r = assemble("\t.func foo\nfoo:\tnop\n\tnop\n\t.endfunc\n", ["--gstabs"])
    checks.equal("gstabs: lines in a function", (r.stderr, [(t, d, v) for s, t, o, d, v in records(r, ".stab")[3:]],
                                                   [o for o, *_ in r.relocations(".stab")]),
                 ("", [(36, 2, 0), (68, 2, 0), (68, 3, 4), (36, 0, 8)], [20, 44]))
    # File names pass through the string reader unchanged.
    for name in ("a\\b.s", 'q"x.s'):
        r = assemble(".long 1\n", ["--gstabs"], name=name)
        checks.equal(f"gstabs: file name {name}", (r.stderr, strings(r.section(".stabstr"))[2]), ("", name.encode()))


ERRORS = [
    ("missing commas",
     '.stabs "x" 1,2,3,4\n.stabn 1,2\n.stabn 1 2,3,4\n.stabd 1,2 3\n.xstabs ".s" "x",1,2,3,4\n',
     [(1, "Warning: .stabs: missing comma"), (2, "Warning: .stabn: missing comma"),
      (3, "Warning: .stabn: missing comma"), (4, "Warning: .stabd: missing comma"),
      (5, "Error: comma missing in .xstabs")], 1),
    ("a missing comma does not swallow the next line", ".stabn 1,2\n.byte 1\n",
     [(1, "Warning: .stabn: missing comma")], 0),
    ("missing string", ".stabs 1,2,3,4\n", [(1, "Error: missing string")], 1),
    ("a stab section with no stabs", ".section .stab,\"aM\",@progbits,0\n.text\n.byte 1\n", [], 0),
]


def main():
    checks = Checks()
    check_directives(checks)
    check_generated(checks)
    for label, source, lines, rc in ERRORS:
        r = assemble(source)
        checks.equal(label + ": messages", r.stderr, messages(lines) if lines else "")
        checks.equal(label + ": status", r.rc, rc)
        if rc == 0:
            checks.equal(label + ": .text", r.section(".text"), b"\1")
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
