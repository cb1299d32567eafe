// Known encodings of common instructions, worked out from the field layouts
// of the architecture books, with their exact disassembly.

#include <gtest/gtest.h>

#include "tests/opcodes/disasm.h"

namespace {

// Prints a table of PowerPC instruction words one by one and compares each text with the expected
// one, character for character. A row gives the word, the options and the address to print_word,
// which stores the word as four big-endian bytes, runs the printer over them and hands back the
// collected text. The rows share no state, so their order has no effect on the result. Together
// they cover integer, branch, special register, floating point, vector and system instructions,
// and several words appear twice under different options to pin down how the dialect changes the
// name or the operands.
struct known_case {
  // The instruction as a number, with the primary opcode in its top six bits. 0x80610008 splits
  // into opcode 32, RT 3, RA 1 and displacement 8, which reads lwz r3,8(r1). Displacements are
  // signed: the low half 0xfffc in 0x93e1fffc prints as -4. The low bits can extend register
  // numbers as well: 0xf0221c90 names vs1, vs2 and vs3, and 0xf0221c97, with three more bits set,
  // adds 32 to each and names vs33, vs34 and vs35.
  uint32_t word;
  // The choice matters because one word can have several readings. 0x7c70faa6 is mfdbsr under
  // "405" and mfhid0 by default, and 0x7c7443a6 is mtsprg4 under "booke" but the plain mtspr 276
  // by default. Branch hints depend on it too: 0x409e0008 prints bne- by default, where a forward
  // conditional branch shows its static prediction, and bne under "power4", where a sign appears
  // only when the hint bits ask for one. Hence beq+ is 0x41a20008 in one scheme and 0x41e20008 in
  // the other.
  const char *options;  // -M words, null for the default dialect
  // Where the word is taken to lie; it shows in the text only for relative branches, so the other
  // rows mostly leave it at 0. 0x48000100 at 0x1000 prints the target 0x1100, and 0x4bfffffd, with
  // offset -4, prints 0xffc. Absolute forms ignore it: 0x48002003 at 0x1000 still prints 0x2000.
  // Rows that branch backwards need an address larger than the distance, as with 0x4200fff8 at
  // 0x100, which goes back 8 bytes to 0xf8; otherwise the target would wrap below zero.
  kodo_vma address;
  // The whole output, spaces included. The name is padded to eight columns before the operands,
  // and a name of eight letters or more is followed by a single space, as in "xxpermdi
  // vs1,vs2,vs3,1". Trailing blanks count: "beqlr   " keeps its padding because the instruction
  // has an optional condition field that is left out when it is cr0, while "blr" has no operands
  // and gets none. An editor that strips blanks inside these strings would break the test.
  const char *text;
};

// Many rows expect the short name where the fields allow it, next to one where they do not.
// 0x5483043e is a rotate by 0 with mask 16 to 31, so it prints clrlwi r3,r4,16; 0x5483442e,
// rotating by 8 with mask 16 to 23, stays rlwinm. Some fields are not stored as printed: the
// special register number has its two five-bit halves swapped, so 8 followed by 31 in 0x7c68faa6
// means 31 * 32 + 8 = 1000, and a byte count of 0 in lswi means 32. The comment after each row
// only labels it.
const known_case known[] = {
    {0x80610008, nullptr, 0x0, "lwz     r3,8(r1)"},              // lwz r3,8(r1)
    {0x93e1fffc, nullptr, 0x0, "stw     r31,-4(r1)"},            // stw
    {0x9421ffe0, nullptr, 0x0, "stwu    r1,-32(r1)"},            // stwu
    {0x88850000, nullptr, 0x0, "lbz     r4,0(r5)"},              // lbz
    {0xa8c70002, nullptr, 0x0, "lha     r6,2(r7)"},              // lha
    {0xb1090006, nullptr, 0x0, "sth     r8,6(r9)"},              // sth
    {0xbba1fff4, nullptr, 0x0, "lmw     r29,-12(r1)"},           // lmw
    {0xbfa1fff4, nullptr, 0x0, "stmw    r29,-12(r1)"},           // stmw
    {0xc8230010, nullptr, 0x0, "lfd     f1,16(r3)"},             // lfd
    {0xd0440000, nullptr, 0x0, "stfs    f2,0(r4)"},              // stfs
    {0x7c64282e, nullptr, 0x0, "lwzx    r3,r4,r5"},              // lwzx
    {0x7c60292e, nullptr, 0x0, "stwx    r3,0,r5"},               // stwx
    {0x7c602028, nullptr, 0x0, "lwarx   r3,0,r4"},               // lwarx
    {0x7c602029, nullptr, 0x0, "lwarx   r3,0,r4,1"},             // lwarx eh
    {0x7c60212d, nullptr, 0x0, "stwcx.  r3,0,r4"},               // stwcx.
    {0xe8610008, "ppc64", 0x0, "ld      r3,8(r1)"},              // ld
    {0xf8010010, "ppc64", 0x0, "std     r0,16(r1)"},             // std
    {0xf821ffc1, "ppc64", 0x0, "stdu    r1,-64(r1)"},            // stdu
    {0x7c60242c, nullptr, 0x0, "lwbrx   r3,0,r4"},               // lwbrx
    {0x7ca484aa, nullptr, 0x0, "lswi    r5,r4,16"},              // lswi
    {0x7ca404aa, nullptr, 0x0, "lswi    r5,r4,32"},              // lswi 32
    {0x7c642a14, nullptr, 0x0, "add     r3,r4,r5"},              // add
    {0x7c642a15, nullptr, 0x0, "add.    r3,r4,r5"},              // add.
    {0x7c642e14, nullptr, 0x0, "addo    r3,r4,r5"},              // addo
    {0x7c642e15, nullptr, 0x0, "addo.   r3,r4,r5"},              // addo.
    {0x7c642850, nullptr, 0x0, "subf    r3,r4,r5"},              // subf
    {0x7c6400d0, nullptr, 0x0, "neg     r3,r4"},                 // neg
    {0x7c6429d6, nullptr, 0x0, "mullw   r3,r4,r5"},              // mullw
    {0x7c642b96, nullptr, 0x0, "divwu   r3,r4,r5"},              // divwu
    {0x1c640064, nullptr, 0x0, "mulli   r3,r4,100"},             // mulli
    {0x3c64ffff, nullptr, 0x0, "addis   r3,r4,-1"},              // addis
    {0x3c601234, nullptr, 0x0, "lis     r3,4660"},               // lis
    {0x20640000, nullptr, 0x0, "subfic  r3,r4,0"},               // subfic
    {0x3463ffff, nullptr, 0x0, "addic.  r3,r3,-1"},              // addic.
    {0x7c832838, nullptr, 0x0, "and     r3,r4,r5"},              // and
    {0x7c8320f8, nullptr, 0x0, "not     r3,r4"},                 // not
    {0x7c8328f8, nullptr, 0x0, "nor     r3,r4,r5"},              // nor
    {0x7c832379, nullptr, 0x0, "mr.     r3,r4"},                 // mr.
    {0x688300ff, nullptr, 0x0, "xori    r3,r4,255"},             // xori
    {0x7083000f, nullptr, 0x0, "andi.   r3,r4,15"},              // andi.
    {0x7c830774, nullptr, 0x0, "extsb   r3,r4"},                 // extsb
    {0x7c830034, nullptr, 0x0, "cntlzw  r3,r4"},                 // cntlzw
    {0x5483442e, nullptr, 0x0, "rlwinm  r3,r4,8,16,23"},         // rlwinm
    {0x5483283e, nullptr, 0x0, "rotlwi  r3,r4,5"},               // rotlwi
    {0x5483043e, nullptr, 0x0, "clrlwi  r3,r4,16"},              // clrlwi
    {0x5083400f, nullptr, 0x0, "rlwimi. r3,r4,8,0,7"},           // rlwimi.
    {0x5c83283e, nullptr, 0x0, "rotlw   r3,r4,r5"},              // rotlw
    {0x7c832830, nullptr, 0x0, "slw     r3,r4,r5"},              // slw
    {0x7c831670, nullptr, 0x0, "srawi   r3,r4,2"},               // srawi
    {0x78834000, "ppc64", 0x0, "rotldi  r3,r4,8"},               // rotldi
    {0x788326e4, "ppc64", 0x0, "rldicr  r3,r4,4,59"},            // rldicr
    {0x78830420, "ppc64", 0x0, "clrldi  r3,r4,48"},              // clrldi
    {0x7c830e76, "ppc64", 0x0, "sradi   r3,r4,33"},              // sradi
    {0x7f832000, nullptr, 0x0, "cmpw    cr7,r3,r4"},             // cmpw
    {0x7c032040, nullptr, 0x0, "cmplw   r3,r4"},                 // cmplw
    {0x2c83fffb, nullptr, 0x0, "cmpwi   cr1,r3,-5"},             // cmpwi
    {0x2803000a, nullptr, 0x0, "cmplwi  r3,10"},                 // cmplwi
    {0x7c232000, "ppc64", 0x0, "cmpd    r3,r4"},                 // cmpd
    {0x7c832000, "pwr", 0x0, "cmp     1,r3,r4"},                 // cmp pwr
    {0x48000100, nullptr, 0x1000, "b       0x1100"},             // b
    {0x4bfffffd, nullptr, 0x1000, "bl      0xffc"},              // bl
    {0x48002003, nullptr, 0x1000, "bla     0x2000"},             // bla
    {0x409e0008, nullptr, 0x0, "bne-    cr7,0x8"},               // bne cr7
    {0x409e0008, "power4", 0x0, "bne     cr7,0x8"},              // bne cr7 p4
    {0x41a20008, nullptr, 0x0, "beq+    0x8"},                   // beq+ old
    {0x41e20008, "power4", 0x0, "beq+    0x8"},                  // beq+ p4
    {0x41c20008, "power4", 0x0, "beq-    0x8"},                  // beq- p4
    {0x4181fff1, nullptr, 0x100, "bgtl+   0xf0"},                // bgtl
    {0x4200fff8, nullptr, 0x100, "bdnz+   0xf8"},                // bdnz back
    {0x4200fff8, "power4", 0x100, "bdnz    0xf8"},               // bdnz back p4
    {0x4320fff8, "power4", 0x100, "bdnz+   0xf8"},               // bdnz+ p4
    {0x42400020, nullptr, 0x0, "bdz-    0x20"},                  // bdz
    {0x40060010, nullptr, 0x0, "bdnzf-  4*cr1+eq,0x10"},         // bdnzf
    {0x40060010, "power4", 0x0, "bdnzf   4*cr1+eq,0x10"},        // bdnzf p4
    {0x419d0010, nullptr, 0x0, "bgt-    cr7,0x10"},              // bt
    {0x42800010, nullptr, 0x0, "bc-     20,lt,0x10"},            // bc always
    {0x41830042, nullptr, 0x1000, "bsoa-   0x40"},               // bca
    {0x4e800020, nullptr, 0x0, "blr"},                           // blr
    {0x4e800021, nullptr, 0x0, "blrl"},                          // blrl
    {0x4e800420, nullptr, 0x0, "bctr"},                          // bctr
    {0x4e800421, nullptr, 0x0, "bctrl"},                         // bctrl
    {0x4d820020, nullptr, 0x0, "beqlr   "},                      // beqlr
    {0x4c860020, nullptr, 0x0, "bnelr   cr1"},                   // bnelr cr1
    {0x4c800420, nullptr, 0x0, "bgectr  "},                      // bgectr
    {0x4da20020, nullptr, 0x0, "beqlr+  "},                      // beqlr+ old
    {0x4de20020, "power4", 0x0, "beqlr+  "},                     // beqlr+ p4
    {0x4e000020, nullptr, 0x0, "bdnzlr"},                        // bdnzlr
    {0x4f000020, "power4", 0x0, "bdnzlr-"},                      // bdnzlr- p4
    {0x4d810820, nullptr, 0x0, "bclr    12,gt,1"},               // bclr hint
    {0x4c8a0421, nullptr, 0x0, "bnectrl cr2"},                   // bcctrl
    {0x4cc63182, nullptr, 0x0, "crclr   4*cr1+eq"},              // crxor
    {0x4c221382, nullptr, 0x0, "crmove  gt,eq"},                 // cror
    {0x4c055202, nullptr, 0x0, "crand   lt,4*cr1+gt,4*cr2+eq"},  // crand
    {0x4f840000, nullptr, 0x0, "mcrf    cr7,cr1"},               // mcrf
    {0x7c0802a6, nullptr, 0x0, "mflr    r0"},                    // mflr
    {0x7c0803a6, nullptr, 0x0, "mtlr    r0"},                    // mtlr
    {0x7c6903a6, nullptr, 0x0, "mtctr   r3"},                    // mtctr
    {0x7c8102a6, nullptr, 0x0, "mfxer   r4"},                    // mfxer
    {0x7c68faa6, nullptr, 0x0, "mfspr   r3,1000"},               // mfspr 1000
    {0x7c68fba6, nullptr, 0x0, "mtspr   1000,r3"},               // mtspr 1000
    {0x7c7142a6, nullptr, 0x0, "mfsprg1 r3"},                    // mfsprg1
    {0x7c6c42e6, nullptr, 0x0, "mftbl   r3"},                    // mftbl
    {0x7c6d42e6, nullptr, 0x0, "mftbu   r3"},                    // mftbu
    {0x7c6c42a6, "booke", 0x0, "mftb    r3"},                    // mftb booke
    {0x7c6e42e6, nullptr, 0x0, "mftb    r3,270"},                // mftb 270
    {0x7c6c42a6, "power7", 0x0, "mftb    r3"},                   // mftb power7
    {0x7c6c42a6, nullptr, 0x0, "mfspr   r3,268"},                // mfspr 268
    {0x7c7443a6, "booke", 0x0, "mtsprg4 r3"},                    // mtsprg4 booke
    {0x7c7443a6, nullptr, 0x0, "mtspr   276,r3"},                // mtsprg 4 ppc
    {0x7c70faa6, "405", 0x0, "mfdbsr  r3"},                      // mfdbsr 405
    {0x7c70faa6, nullptr, 0x0, "mfhid0  r3"},                    // mfhid0
    {0x7c704aa6, "booke", 0x0, "mfdbsr  r3"},                    // mfdbsr booke
    {0x7c7282a6, nullptr, 0x0, "mfibatu r3,1"},                  // mfibatu
    {0x7c7f83a6, nullptr, 0x0, "mtdbatl 3,r3"},                  // mtdbatl
    {0x7c602286, "403", 0x0, "mfbr0   r3"},                      // mfdcr br0
    {0x7c602286, "booke", 0x0, "mfdcr   r3,128"},                // mfdcr
    {0x7c600026, nullptr, 0x0, "mfcr    r3"},                    // mfcr
    {0x7c680120, nullptr, 0x0, "mtcrf   128,r3"},                // mtcrf
    {0x7c6ff120, nullptr, 0x0, "mtcr    r3"},                    // mtcr
    {0x7c6000a6, nullptr, 0x0, "mfmsr   r3"},                    // mfmsr
    {0x7c6504a6, nullptr, 0x0, "mfsr    r3,5"},                  // mfsr
    {0xfc22182a, nullptr, 0x0, "fadd    f1,f2,f3"},              // fadd
    {0xfc22182a, "pwr", 0x0, "fa      f1,f2,f3"},                // fadd pwr
    {0xfc2220fa, nullptr, 0x0, "fmadd   f1,f2,f3,f4"},           // fmadd
    {0xfc2200f2, nullptr, 0x0, "fmul    f1,f2,f3"},              // fmul
    {0xfc2220ee, nullptr, 0x0, "fsel    f1,f2,f3,f4"},           // fsel
    {0xfc201090, nullptr, 0x0, "fmr     f1,f2"},                 // fmr
    {0xfc201051, nullptr, 0x0, "fneg.   f1,f2"},                 // fneg.
    {0xfc811000, nullptr, 0x0, "fcmpu   cr1,f1,f2"},             // fcmpu
    {0xfc00081e, nullptr, 0x0, "fctiwz  f0,f1"},                 // fctiwz
    {0xec22182a, nullptr, 0x0, "fadds   f1,f2,f3"},              // fadds
    {0xfc201018, nullptr, 0x0, "frsp    f1,f2"},                 // frsp
    {0xfc00048e, nullptr, 0x0, "mffs    f0"},                    // mffs
    {0xfdfe058e, nullptr, 0x0, "mtfsf   255,f0"},                // mtfsf
    {0xfdfe058e, "power6", 0x0, "mtfsf   255,f0"},               // mtfsf p6
    {0xfffe058e, "power6", 0x0, "mtfsf   255,f0,1,0"},           // mtfsf p6 L
    {0xffe0004c, nullptr, 0x0, "mtfsb1  4*cr7+so"},              // mtfsb1
    {0x10221800, nullptr, 0x0, "vaddubm v1,v2,v3"},              // vaddubm
    {0x1022192b, nullptr, 0x0, "vperm   v1,v2,v3,v4"},           // vperm
    {0x1022192c, nullptr, 0x0, "vsldoi  v1,v2,v3,4"},            // vsldoi
    {0x103f038c, nullptr, 0x0, "vspltisw v1,-1"},                // vspltisw
    {0x1023128c, nullptr, 0x0, "vspltw  v1,v2,3"},               // vspltw
    {0x10221c86, nullptr, 0x0, "vcmpequw. v1,v2,v3"},            // vcmpequw.
    {0x10221484, nullptr, 0x0, "vor     v1,v2,v2"},              // vor
    {0x10000604, nullptr, 0x0, "mfvscr  v0"},                    // mfvscr
    {0x7c2018ce, nullptr, 0x0, "lvx     v1,0,r3"},               // lvx
    {0x7c4429ce, nullptr, 0x0, "stvx    v2,r4,r5"},              // stvx
    {0x7c20066c, nullptr, 0x0, "dss     1"},                     // dss
    {0x7e00066c, nullptr, 0x0, "dssall"},                        // dssall
    {0x44000002, nullptr, 0x0, "sc      "},                      // sc
    {0x7d832008, nullptr, 0x0, "twge    r3,r4"},                 // twge
    {0x7fe00008, nullptr, 0x0, "trap"},                          // trap
    {0x0fe00000, nullptr, 0x0, "twi     31,r0,0"},               // twi 31
    {0x0c830000, nullptr, 0x0, "tweqi   r3,0"},                  // tweqi
    {0x0b030000, "ppc64", 0x0, "tdnei   r3,0"},                  // tdnei
    {0x4c00012c, nullptr, 0x0, "isync"},                         // isync
    {0x7c0006ac, nullptr, 0x0, "eieio"},                         // eieio
    {0x7c0320ac, nullptr, 0x0, "dcbf    r3,r4"},                 // dcbf
    {0x7c03222c, nullptr, 0x0, "dcbt    r3,r4"},                 // dcbt
    {0x7d03222c, nullptr, 0x0, "dcbt    8,r3,r4"},               // dcbt th
    {0x7d03222c, "power4", 0x0, "dcbt    r3,r4,8"},              // dcbt th p4
    {0x7c0027ec, nullptr, 0x0, "dcbz    r0,r4"},                 // dcbz
    {0x7c0327ac, nullptr, 0x0, "icbi    r3,r4"},                 // icbi
    {0x7c002264, nullptr, 0x0, "tlbie   r4"},                    // tlbie
    {0x7c64299e, "e500", 0x0, "isel    r3,r4,r5,6"},             // isel
    {0x7c64289e, "e500", 0x0, "iseleq  r3,r4,r5"},               // iseleq
    {0x10642a00, "spe", 0x0, "evaddw  r3,r4,r5"},                // evaddw
    {0x10641301, "spe", 0x0, "evldd   r3,16(r4)"},               // evldd
    {0x10642ac0, "efs", 0x0, "efsadd  r3,r4,r5"},                // efsadd
    {0x1022182a, "750cl", 0x0, "ps_add  f1,f2,f3"},              // ps_add
    {0xe023a008, "750cl", 0x0, "psq_l   f1,8(r3),1,2"},          // psq_l
    {0x10642858, "405", 0x0, "machhw  r3,r4,r5"},                // machhw
    {0xf0221c90, "power7", 0x0, "xxlor   vs1,vs2,vs3"},          // xxlor
    {0xf0221c97, "power7", 0x0, "xxlor   vs33,vs34,vs35"},       // xxlor hi
    {0xf0221950, "power7", 0x0, "xxpermdi vs1,vs2,vs3,1"},       // xxpermdi
    {0xf0221850, "power7", 0x0, "xxmrghd vs1,vs2,vs3"},          // xxmrghd
    {0xf0221250, "power7", 0x0, "xxswapd vs1,vs2"},              // xxswapd
    {0xf0221350, "power7", 0x0, "xxmrgld vs1,vs2,vs2"},          // xxspltd
    {0x7c001e98, "power7", 0x0, "lxvd2x  vs0,0,r3"},             // lxvd2x
    {0xec221804, "power6", 0x0, "dadd    f1,f2,f3"},             // dadd
    {0x7c8300f4, "power5", 0x0, "popcntb r3,r4"},                // popcntb
    {0xe0830020, "power4", 0x0, "lq      r4,32(r3)"},            // lq
    {0x00000200, "power4", 0x0, "attn"},                         // attn
    {0x4c000064, nullptr, 0x0, "rfi"},                           // rfi
    {0x7c610164, "ppc64", 0x0, "mtmsrd  r3,1"},                  // mtmsrd
};

// Runs the whole table as a single test. The check inside does not stop at a mismatch, so one run
// lists every row that differs, which helps when a change to the opcode table or to the operand
// printing moves many texts at once. Only the text is compared.
TEST(PpcEncodings, KnownInstructions) {
  // Taken by reference, since a row is only read. A new row needs no change here; the loop follows
  // the size of the table.
  for (const known_case &c : known) {
    // The arguments left out select machine 0, the big-endian printer and no ready-made dialect,
    // so the dialect follows from the options alone. Each call sets up its own disassemble_info
    // and frees the dialect cell afterwards, so an option such as "power4" cannot leak into the
    // next row. The address also serves as the start of the four-byte buffer, which is why the
    // read succeeds whatever address a row gives.
    auto r = disasm_test::print_word(c.word, c.options, c.address);
    // r.text is a std::string, so this compares characters and not pointers. On a mismatch the
    // message gives the word in hex, as it is written in the table but without leading zeros:
    // 0x00000200 shows as 0x200. A row with null options is reported as "(default)", which tells
    // apart two rows that have the same word.
    EXPECT_EQ(r.text, c.text) << std::hex << "0x" << c.word << " -M " << (c.options ? c.options : "(default)");
  }
}

}  // namespace
