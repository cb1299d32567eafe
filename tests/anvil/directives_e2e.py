"""Directive cases: each source is assembled and the bytes of its sections
compared exactly, together with the warnings it must give."""
from anvil_run import Checker, assemble

# (title, source, expected section bytes as hex, expected stderr lines after the header)
CASES = [
    ("integers and truncation",
     ".data\n.long 0x1ffffffff\n.short -1, 0xffff\n.short -32769\n.byte 255, -128\n",
     {".data": "ffffffff ffff ffff 7fff ff80"},
     ["in.s:2: Warning: value 0x1ffffffff truncated to 0xffffffff",
      "in.s:4: Warning: value 0xffffffffffff7fff truncated to 0x7fff"]),
    ("wide integers",
     ".data\n.quad -1\n.octa -1\n.octa 1\n.quad 0x123456789abcdef0\n",
     {".data": "ffffffffffffffff" + "ff" * 16 + "00" * 15 + "01" + "123456789abcdef0"}, []),
    ("bignum literal",
     ".data\n.octa 0x112233445566778899aabbccddeeff00\n.octa 18446744073709551616\n",
     {".data": "112233445566778899aabbccddeeff00" + "0000000000000001" + "0000000000000000"}, []),
    ("address-sized and aliases",
     ".data\n.dc.a 1\n.hword 2\n.int 3\n.dc.b 4\n.dc.w 5\n.dc.l 6\n",
     {".data": "00000001 0002 00000003 04 0005 00000006"}, []),
    ("strings",
     ".data\n.ascii \"ab\", \"c\"\n.asciz \"\"\n.string16 \"A\"\n.string32 \"B\"\n.ascii \"\\x41\\x\", \"\\101\\9\\n\"\n.ascii <65>, \"\\\\\\\"\"\n",
     {".data": "616263 00 0041 0000 00000042 00000000 41 00 41 09 0a 41 5c 22"}, []),
    ("LEB128",
     ".data\n.uleb128 624485\n.sleb128 -123456\n.sleb128 0x40\n.uleb128 0, 127, 128\n.sleb128 -1, 63, -64, -65\n",
     {".data": "e58e26 c0bb78 c000 00 7f 8001 7f 3f 40 bf7f"}, []),
    ("LEB128 of a bignum",
     ".data\n.uleb128 0x100000000000000000000\n.sleb128 0xffffffffffffffff\n",
     {".data": "80" * 11 + "08" + "ffffffffffffffffff01"}, []),
    ("byte alignment with fills",
     ".data\n.byte 1,2,3\n.balign 8\n.byte 9\n.balign 4, 0xee\n.byte 8, 8\n.balignw 8, 0x1234\n",
     {".data": "010203 0000000000 09 eeeeee 0808 1234"}, []),
    ("alignment errors",
     ".data\n.balign 6\n.p2align 40\n",
     None,
     ["in.s:2: Error: alignment not a power of 2", "in.s:3: Warning: alignment too large: 31 assumed"]),
    ("power-of-two alignment with maximum skip",
     ".data\n.byte 1,2,3\n.p2align 4,,8\n.byte 4\n.p2align 4\n.byte 5, 5, 5, 5\n.p2alignl 3, 0xaabbccdd\n.byte 6\n",
     {".data": "01020304" + "00" * 12 + "05050505 aabbccdd 06"}, []),
    ("pattern padding that does not divide the gap",
     ".data\n.byte 1,2,3\n.balignw 8, 0x1234\n.byte 4\n",
     None, ["in.s:3: Error: alignment padding (5 bytes) not a multiple of 2"]),
    ("fill",
     ".data\n.fill 2, 8, 0x11223344\n.fill 3\n.fill 1, 2, 0xabcd\n.fill 0, 4, 1\n",
     {".data": "1122334400000000 1122334400000000 000000 abcd"}, []),
    ("fill messages",
     ".data\n.fill 1, 9, 1\n.fill 1, -1, 1\n.fill -1, 1, 1\n",
     {".data": "0000000100000000"},
     ["in.s:2: Warning: .fill size clamped to 8", "in.s:3: Warning: size negative; .fill ignored",
      "in.s:4: Warning: repeat < 0; .fill ignored"]),
    ("space and its messages",
     ".data\n.space 3, 0x41\n.skip 2\n.zero 1\n.space -1\n.space 0\n.ds.w 1\n.ds.l 1, 0\n.dcb.b 2, 7\n",
     {".data": "414141 0000 00 0000 00000000 0707"},
     ["in.s:5: Warning: .space repeat count is negative, ignored",
      "in.s:6: Warning: .space repeat count is zero, ignored"]),
    ("space with a wide fill unit",
     ".data\n.dcb.w 2, 0x1234\n.dcb.l 1, -2\n",
     {".data": "12341234 fffffffe"}, []),
    ("space sized by a later symbol",
     ".data\n.byte 1\n.space n, 0x55\n.byte 2\nn = 3\n",
     {".data": "01 555555 02"}, []),
    ("org",
     ".data\n.byte 1\n.org 4, 0xff\n.byte 2\n. = . + 2\n.byte 3\n",
     {".data": "01ffffff 02 0000 03"}, []),
    ("floating point",
     ".data\n.float 1.0\n.double 1.0\n.double 0.1\n.float 0f1.5, 1.5\n.float -0.0, inf, -Infinity\n.double nan\n"
     ".single 3.4028235e38\n.dc.d 2.5\n.float 1.0e\n",
     {".data": "3f800000 3ff0000000000000 3fb999999999999a 3fc00000 3fc00000 80000000 7f800000 ff800000"
               " 7fffffffffffffff 7f7fffff 4004000000000000 3f800000"}, []),
    ("subnormal doubles",
     ".data\n.double 1e-320\n.double 1e-324\n.double 4.9406564584124654e-324\n.float 1e-45\n",
     {".data": "00000000000007e8 0000000000000000 0000000000000001 00000001"}, []),
    ("floating-point values that cannot be represented",
     ".data\n.float 1e39\n.double 1e-330\n",
     None,
     ["in.s:2: Error: cannot create floating-point number",
      "in.s:3: Error: cannot create floating-point number"]),
    ("hexadecimal floats and repeats",
     ".data\n.dcb.d 2, :3ff0000000000000\n.float 0, :3f8_00000\n.double 0, :4\n",
     {".data": "3ff0000000000000 3ff0000000000000 00000000 3f800000 0000000000000000 4000000000000000"}, []),
    ("unsupported floating type",
     ".data\n.dc.x 1.0\n",
     None, ["in.s:2: Error: bad floating literal: Unrecognized or unsupported floating point constant"]),
    ("expression ranks and folding",
     ".data\n.long 1 + 2 & 3, 1 << 2 + 1, 2 * 3 % 4, 1 ! 0, 1 !! 3, 1 <> 2, 3 == 3, -1 < 0, -1 >> 60\n"
     ".long 10 - 2 - 3, (1 + 2) * 3, ~0, !5, 'a, 0x10, 0b101, 017, 7 || 0, 0 && 1, (3 <= 3)\n",
     {".data": "00000003 00000005 00000002 ffffffff 00000002 ffffffff ffffffff ffffffff 0000000f"
               " 00000005 00000009 ffffffff 00000000 00000061 00000010 00000005 0000000f 00000001 00000000"
               " ffffffff"}, []),
    ("division by zero and wide shifts fold with warnings",
     ".data\n.long 1 / 0, 5 % 0, 1 << 64\n.quad 1 << 63\n",
     {".data": "00000001 00000000 00000000 8000000000000000"},
     ["in.s:2: Warning: division by zero", "in.s:2: Warning: division by zero",
      "in.s:2: Warning: shift count out of range (64 is not between 0 and 63)"]),
    ("label differences fold when the frags are fixed",
     ".data\na: .long 0\n.fill 3, 1, 0\nb: .long b - a, a - b\n",
     {".data": "00000000 000000 00000007 fffffff9"}, []),
    ("redefinable symbols keep the value at each use",
     ".data\nx = 1\n.long x\nx = 2\n.long x\n.eqv z, w + 1\nw = 5\n.long z\nv = 5\nv = v + 4\n.long v\n",
     {".data": "00000001 00000002 00000006 00000009"}, []),
    ("local labels",
     ".data\n1: .long 1b\n1: .long 1b, 1f\n1: 2: .long 2b\n",
     {".data": "00000000 00000004 0000000c 0000000c"}, []),
    ("local label 9 between two branches",
     ".text\n9: nop\nb 9b\nb 9f\nnop\n9: blr\n",
     {".text": "60000000 4bfffffc 48000008 60000000 4e800020"}, []),
    ("dollar labels are reset by an ordinary label",
     ".data\n5$: .long 5$\nfoo: .long 5$\n5$: .long 0\n",
     {".data": "00000000 00000008 00000000"}, []),
    ("subsections are joined in order",
     ".data 2\n.byte 2\n.data 1\n.byte 1\n.data 2\n.byte 3\n.text\n.text 1\n.data\n.byte 0\n",
     {".data": "00 01 0203"}, []),
    ("struct offsets give absolute labels",
     ".struct 4\nf1: .long 0\nf2: .space 8\nf3:\n.data\n.long f1, f2, f3\n",
     {".data": "00000004 00000008 00000010"}, []),
    ("LEB128 of a label distance grows during relaxation",
     ".data\n.uleb128 L2 - L1\nL1: .fill 128, 1, 0\nL2: .byte 9\n",
     {".data": "8001" + "00" * 128 + "09"}, []),
    ("LEB128 that stays one byte",
     ".data\n.uleb128 L2 - L1\nL1: .fill 127, 1, 0\nL2: .byte 9\n",
     {".data": "7f" + "00" * 127 + "09"}, []),
    ("code alignment is padded with no-ops",
     ".text\n.long 1\n.p2align 4\n.long 2\n",
     {".text": "00000001 60000000 60000000 60000000 00000002"}, []),
    ("readonly data folded into text",
     ".text\n.long 1\n.data\n.long 2\n",
     {".text": "00000001 00000002", ".data": ""}, []),
    ("include and binary inclusion",
     ".data\n.include \"inc.s\"\n.incbin \"blob\"\n.incbin \"blob\", 1\n.incbin \"blob\", 1, 1\n.incbin \"blob\", 2, 0\n",
     {".data": "00000007 414243 4243 42"},
     ["in.s:6: Warning: .incbin count zero, ignoring `blob'"]),
    ("a last line without a newline is assembled",
     ".data\n.long 1\n.long 2",
     {".data": "00000001 00000002"},
     ["in.s:3: Warning: end of file not at end of a line; newline inserted"]),
    ("a last line ending in blanks is assembled",
     ".data\n.long 1\n.long 2  \t",
     {".data": "00000001 00000002"},
     ["in.s:3: Warning: end of file not at end of a line; newline inserted"]),
    ("preprocessing: comments, character constants, separators",
     ".data\n  .long 1 # comment\n.long 'a, '\\n, ' ; .byte 2 /* block\n comment */ ; .byte 3\n",
     {".data": "00000001 00000061 0000000a 00000020 02 03"}, []),
    ("line markers set the logical position",
     "# 10 \"x.c\"\n.data\n.long 1\n.err\n",
     None, ["x.c:12: Error: .err encountered"]),
    ("#NO_APP file with an #APP block",
     "#NO_APP\n.data\n.long 1\n#APP\n  .long 2 # c\n#NO_APP\n.long 3\n",
     {".data": "00000001 00000002 00000003"}, []),
]

# Cases that need option words or extra files.
OPTIONS = {
    "readonly data folded into text": ["-R"],
}
FILES = {
    "include and binary inclusion": {"inc.s": ".long 7\n", "blob": b"ABC"},
}


def main():
    c = Checker()
    for title, source, sections, messages in CASES:
        r = assemble(source, args=OPTIONS.get(title, []), files=FILES.get(title))
        lines = [l for l in r.stderr.splitlines() if not l.endswith("Assembler messages:")]
        c.equal(lines, messages, title + ": messages")
        errors = any(": Error: " in l for l in messages)
        c.equal(r.rc, 1 if errors else 0, title + ": exit status")
        if sections is None:
            continue
        if r.obj is None:
            c.check(False, title + ": no object")
            continue
        for name, want in sections.items():
            sec = r.obj["sections"].get(name)
            c.check(sec is not None, title + ": section " + name)
            if sec is not None:
                c.equal(sec["data"].hex(), want.replace(" ", ""), title + ": bytes of " + name)
    c.finish()


if __name__ == "__main__":
    main()
