"""Bad input: each case gives its messages at the right lines, exit status 1
and no object left behind."""

import harness

# (options, source, messages after the "Assembler messages:" header)
CASES = [
    # unknown mnemonics and operand counts
    ([], "\tnop\n\tfoo 3,4\n", ["t.s:2: Error: Unrecognized opcode: `foo'"]),
    ([], "\tlq 4,16(3)\n", ["t.s:1: Error: Unrecognized opcode: `lq'"]),
    ([], "\taddi 3,3\n", ["t.s:1: Error: missing operand"]),
    ([], "\tmr 3\n", ["t.s:1: Error: missing operand"]),
    (["-a64"], "\tsldi 3,4\n", ["t.s:1: Error: wrong number of operands"]),
    ([], "\tslwi 3,4,5,6\n", ["t.s:1: Error: wrong number of operands"]),
    # punctuation
    ([], "\tlwz 3,8,1\n", ["t.s:1: Error: syntax error; found `,' but expected `('",
                          "t.s:1: Error: junk at end of line: `,1'"]),
    ([], "\tlwz 3,8(1\n", ["t.s:1: Error: syntax error; found `' but expected `)'"]),
    ([], "\tadd 3,4,5 6\n", ["t.s:1: Error: syntax error; found `6' but expected `,'",
                            "t.s:1: Error: junk at end of line: `6'"]),
    # a register name where a number belongs: without -mregnames it is a symbol
    ([], "\tcmpwi r3,5\n", ["t.s:1: Error: unsupported relocation against r3"]),
    ([], "\tnop\n\tmtcrf 0xff,sym\n", ["t.s:2: Error: unsupported relocation against sym"]),
    # immediates and displacements out of range
    ([], "\taddi 3,3,70000\n",
     ["t.s:1: Error: operand out of range (0x0000000000011170 is not between 0xffffffffffff8000 and "
      "0x0000000000007fff)"]),
    ([], "\tli 3,-32769\n",
     ["t.s:1: Error: operand out of range (0xffffffffffff7fff is not between 0xffffffffffff8000 and "
      "0x0000000000007fff)"]),
    ([], "\tandi. 3,4,-1\n",
     ["t.s:1: Error: operand out of range (0xffffffffffffffff is not between 0x0000000000000000 and "
      "0x000000000000ffff)"]),
    ([], "\trlwinm 3,4,32,0,31\n", ["t.s:1: Error: operand out of range (32 is not between 0 and 31)"]),
    ([], "\tcmpw 8,3,4\n", ["t.s:1: Error: operand out of range (8 is not between 0 and 7)"]),
    ([], "\tlwz 3,40000(1)\n",
     ["t.s:1: Error: operand out of range (0x0000000000009c40 is not between 0xffffffffffff8000 and "
      "0x0000000000007fff)"]),
    ([], "\tnop\n\tb .+0x2000000\n",
     ["t.s:2: Error: operand out of range (0x0000000002000000 is not between 0xfffffffffe000000 and "
      "0x0000000001fffffc)"]),
    ([], "\tbne .+0x8000\n",
     ["t.s:1: Error: operand out of range (0x0000000000008000 is not between 0xffffffffffff8000 and "
      "0x0000000000007ffc)"]),
    ([], "\tb .+2\n", ["t.s:1: Error: operand out of domain (2 is not a multiple of 4)"]),
    (["-a64"], "\t.p2align 40\n\tb .+0x2000000\n",
     ["t.s:2: Error: operand out of range (0x0000000002000000 is not between 0xfffffffffe000000 and "
      "0x0000000001fffffc)"]),
    # sums and differences wrap around in 64 bits
    ([], "\tli 3,0x7fffffffffffffff+2\n\tli 3,0-(-0x7fffffffffffffff-1)\n",
     ["t.s:1: Error: operand out of range (0x8000000000000001 is not between 0xffffffffffff8000 and "
      "0x0000000000007fff)",
      "t.s:2: Error: operand out of range (0x8000000000000000 is not between 0xffffffffffff8000 and "
      "0x0000000000007fff)"]),
    (["-a64"], "\tld 3,6(1)\n", ["t.s:1: Error: operand out of domain (6 is not a multiple of 4)"]),
    (["-mpower4"], "\tlq 4,8(3)\n", ["t.s:1: Error: operand out of domain (8 is not a multiple of 16)"]),
    ([], "\tbl fn@local\n\t.space 0x4000000\nfn:\tblr\n",
     ["t.s:1: Error: @local or @plt branch destination is too far away, 67108868 bytes"]),
    # operand rules of the insert routines
    ([], "\tlwzu 3,4(3)\n", ["t.s:1: Error: invalid register operand when updating"]),
    ([], "\tstwu 3,4(0)\n", ["t.s:1: Error: invalid register operand when updating"]),
    ([], "\tlmw 3,0(4)\n", ["t.s:1: Error: index register in load range"]),
    ([], "\trlwinm 3,4,0,0x0f0f0000\n", ["t.s:1: Error: illegal bitmask"]),
    ([], "\tbc 24,0,.+8\n", ["t.s:1: Error: invalid conditional option"]),
    # differences across sections cannot become relocations
    ([], "\t.section .foo,\"ax\"\nx:\tnop\n\t.section .bar,\"ax\"\ny:\tnop\n\t.text\n\tb x-y\n",
     ["t.s:6: Error: can't resolve `.foo' {.foo section} - `y' {.bar section}",
      "t.s:6: Error: expression too complex"]),
    # suffixes on the wrong kind of operand
    ([], "\taddi 3,3,1@got\n", ["t.s:1: Warning: identifier+constant@got means identifier@got+constant",
                               "t.s:1: Error: syntax error; found `@' but expected `,'",
                               "t.s:1: Error: junk at end of line: `@got'"]),
    # a small-data offset of a value already known as a constant is refused
    ([], "L = 0x1234\n\taddi 3,13,L@sdarel\n\t.short L@sda2rel\n",
     ["t.s:2: Error: syntax error; found `@' but expected `,'", "t.s:2: Error: junk at end of line: `@sdarel'",
      "t.s:3: Error: junk at end of line, first unrecognized character is `@'"]),
    # a GOT, PLT, TOC or thread-local field of a difference of labels names
    # no symbol the linker could give an entry
    ([], "\tlwz 3,(e-s)@got(30)\n\taddis 3,30,(e-s)@got@ha\n\taddi 3,30,(e-s)@plt@l\n\tlwz 3,(e-s)@xgot(30)\n"
         "\t.data\ns:\t.long 0\ne:\n",
     ["t.s:1: Error: cannot emit R_PPC_GOT16 relocation without a symbol",
      "t.s:2: Error: cannot emit R_PPC_GOT16_HA relocation without a symbol",
      "t.s:3: Error: cannot emit R_PPC_PLT16_LO relocation without a symbol",
      "t.s:4: Error: cannot emit R_PPC_TOC16 relocation without a symbol"]),
    ([], "\taddi 3,30,(e-s)@got@tlsgd\n\taddi 3,30,(e-s)@got@tlsld\n\tlwz 3,(e-s)@got@tprel(30)\n"
         "\tlwz 3,(e-s)@got@dtprel(30)\n\taddi 3,3,(e-s)@tprel@l\n\t.data\ns:\t.long 0\ne:\n",
     ["t.s:1: Error: cannot emit R_PPC_GOT_TLSGD16 relocation without a symbol",
      "t.s:2: Error: cannot emit R_PPC_GOT_TLSLD16 relocation without a symbol",
      "t.s:3: Error: cannot emit R_PPC_GOT_TPREL16 relocation without a symbol",
      "t.s:4: Error: cannot emit R_PPC_GOT_DTPREL16 relocation without a symbol",
      "t.s:5: Error: cannot emit R_PPC_TPREL16_LO relocation without a symbol"]),
    (["-a64"], "\tld 3,(e-s)@got(2)\n\taddis 3,2,(e-s)@toc@ha\n\t.data\ns:\t.long 0\ne:\n",
     ["t.s:1: Error: cannot emit R_PPC64_GOT16_DS relocation without a symbol",
      "t.s:2: Error: cannot emit R_PPC64_TOC16_HA relocation without a symbol"]),
    # a GOT offset of a symbol set again later: the relocation could name
    # only one of its values
    ([], "\tlwz 3,L@got(30)\n\t.set L, 1\n\t.set L, 2\n", ["t.s:1: Error: redefined symbol cannot be used on reloc"]),
    # a thread-local symbol set to a number later
    ([], "\taddi 3,30,T@got@tlsgd\n\t.set T, 0x10\n", ["t.s:2: Error: Accessing `T' as thread-local object"]),
    ([], "\taddi 3,3,x@tls\n", ["t.s:1: Error: @tls may not be used with \"addi\" operands"]),
    ([], "\tadd 3,x@tls,4\n", ["t.s:1: Error: @tls may only be used in last operand"]),
    ([], "\taddi 3,31,x+4@got@tlsgd\n", ["t.s:1: Error: symbol+offset not supported for got tls"]),
    (["-a64"], "\tld 3,x@h(1)\n", ["t.s:1: Error: unsupported relocation for DS offset field"]),
    ([], "\t.byte sym@l\n", ["t.s:1: Error: R_PPC_ADDR16_LO relocations do not fit in 1 bytes", ""]),
    ([], "\t.long sym@plt\n", ["t.s:1: Error: unsupported relocation against sym"]),
    ([], "\t.short sym@mrkref\n", ["t.s:1: Error: reloc 382 not supported by object file format"]),
    ([], "\tli 3,sym@bitfld\n", ["t.s:1: Error: reloc 387 not supported by object file format"]),
    # instruction alignment
    ([], "\tnop\n\t.byte 1\n\tnop\n", ["t.s:3: Error: instruction address is not a multiple of 4"]),
    # too many pending values in one instruction is fatal
    ([], "\trlwinm __tls_get_addr(x@tlsgd),b,c,d,e\n", ["t.s:1: Fatal error: too many fixups"]),
    # target directives
    ([], "\t.machine bogus\n", ["t.s:1: Error: invalid machine `bogus'"]),
    ([], "\t.machine pop\n", ["t.s:1: Error: .machine stack underflow"]),
    ([], "\t.machine push\n" * 101, ["t.s:101: Error: .machine stack overflow"]),
    ([], "\t.lcomm buf, 100, 3\n", ["t.s:1: Error: Common alignment not a power of 2"]),
    ([], "\t.lcomm buf 100\n", ["t.s:1: Error: Expected comma after symbol-name: rest of line ignored."]),
    ([], "x:\t.long 0\n\t.lcomm x, 4\n", ["t.s:2: Error: Ignoring attempt to re-define symbol `x'."]),
    ([], "\t.comm c, 8\n\t.lcomm c, 4\n",
     ["t.s:2: Error: Length of .lcomm \"c\" is already 8. Not changed to 4."]),
    # listings: the last file named holds; a macro's line in the absolute section; a negative paper width
    (["-a=a.lst", "-a=b.lst"], "\t.foo\n", ["t.s:1: Error: unknown pseudo-op: `.foo'"]),
    (["-alm"], ".macro m\n.struct 0\n.long 1\n.endm\nm\n", ["t.s:5: Error: attempt to store value in absolute section"]),
    (["-al"], ".psize 32,-1\n.foo " + "x" * 200 + "\n", ["t.s:2: Error: unknown pseudo-op: `.foo'"]),
    # command-line options of the target
    (["-mfoo"], "", ["Error: invalid switch -mfoo", "Error: unrecognized option -mfoo"]),
]


def main():
    for args, source, want in CASES:
        r = harness.assemble(source, args)
        what = "%s %r" % (" ".join(args), source)
        harness.equal(harness.messages(r), want, what + ": messages")
        harness.equal(r.rc, 1, what + ": exit status")
        harness.check(r.obj is None, what + ": an object was left behind")
    harness.finish()


main()
