// The operand insert and extract routines.

#include <gtest/gtest.h>

#include <cstring>

#include "opcodes/ppc.h"

namespace {

// Operand rows.
enum {
  // These numbers are indexes into powerpc_operands, written out by hand, so the enum has to
  // follow the order of that table. A row inserted ahead of one of them shifts it, and the tests
  // would then call the routine of a neighbouring operand. The null checks in the loops catch this
  // only if the row reached has no such routine.
  BAT = 2,
  BBA = 4,
  BDM = 7,
  BDP = 9,
  BO = 15,
  BOE = 16,
  FXM = 35,
  FXM4 = 36,
  MBE = 45,
  MB6 = 46,
  NB = 47,
  NSI = 48,
  RAQ = 51,
  RAL = 52,
  RAM = 53,
  RAS = 54,
  RBS = 57,
  SH6 = 62,
  SPR = 66,
  SPRG = 68,
  TBR = 72,
  XT6 = 104,
  XA6 = 105,
  XB6 = 106,
  XB6S = 107,
  XC6 = 108,
  DMEX = 110
};

// No POWER4 and no ANY bit, so the cases that use it expect the older rules, such as the y bit for
// branch hints.
constexpr ppc_cpu_t PPC = PPC_OPCODE_PPC | PPC_OPCODE_32 | PPC_OPCODE_CLASSIC;
constexpr ppc_cpu_t POWER4 = PPC_OPCODE_PPC | PPC_OPCODE_64 | PPC_OPCODE_POWER4;
// ANY does not loosen both directions alike: BO 0x18 is expected to be refused on insert but
// accepted on extract, while FXM4 0x80 is accepted on insert, unlike under plain PPC.
constexpr ppc_cpu_t ANY = PPC | PPC_OPCODE_ANY;
constexpr ppc_cpu_t BOOKE = PPC_OPCODE_PPC | PPC_OPCODE_BOOKE;

// The texts are compared in full, so a change of wording in the insert routines has to be made
// here too.
const char *const Y_BIT = "attempt to set y bit when using + or - modifier";
const char *const BAD_BO = "invalid conditional option";
const char *const UPDATE = "invalid register operand when updating";
const char *const MASK = "illegal bitmask";

struct insert_case {
  int operand;
  // The word before the insert. Fields already in it matter, because some routines read them: RBS
  // copies register 3 of 0x7c600378 into the second source field (3 << 11 = 0x1800), and RAL
  // compares its value with the target register.
  uint32_t insn;
  // Signed and 64 bits wide, so branch offsets such as -8 and masks such as 0x80000001 both fit,
  // the mask staying positive.
  int64_t value;
  ppc_cpu_t dialect;
  // Compared for rejected values as well, and what they leave behind differs: BO 0x15 is still
  // stored, while an FXM mask of 0x03 leaves this word as it was.
  uint32_t word;
  const char *message;  // null: accepted
};

TEST(PpcOperands, Insert) {
  // Two cases worked through: TBR 268 is 0x10c, whose low five bits (12) go to bit 16 and high
  // bits (8) to bit 11, adding 0xc4000 to the word. The wrapping mask 0xff0000ff starts at bit 24
  // and ends at bit 7, counted from the top, which gives 24 << 6 | 7 << 1 = 0x60e.
  const insert_case cases[] = {
      // Time base: omitted (0) stands for 268.
      {TBR, 0x7c0002e6, 0, PPC, 0x7c0c42e6, nullptr},
      {TBR, 0x7c0002e6, 268, PPC, 0x7c0c42e6, nullptr},
      {TBR, 0x7c0002e6, 269, PPC, 0x7c0d42e6, nullptr},
      {SPR, 0x7c0002a6, 1, PPC, 0x7c0102a6, nullptr},
      {SPR, 0x7c0002a6, 1023, PPC, 0x7c1ffaa6, nullptr},
      // Rotate masks as 32-bit values, wrapping ones included.
      {MBE, 0x54000000, 0x80000001, PPC, 0x540007c0, nullptr},
      {MBE, 0x54000000, 0xffffffff, PPC, 0x5400003e, nullptr},
      {MBE, 0x54000000, 0xff0000ff, PPC, 0x5400060e, nullptr},
      {MBE, 0x54000000, 0x7fffffff, PPC, 0x5400007e, nullptr},
      {MBE, 0x54000000, 0x000000ff, PPC, 0x5400063e, nullptr},
      {MBE, 0x54000000, 0x0f0f0000, PPC, 0x54000000 | 12 << 6 | 15 << 1, MASK},
      {MBE, 0x54000000, 0, PPC, 0x54000000, MASK},
      // Field masks: one bit selects the one-field form on POWER4.
      {FXM, 0x7c000120, 0x80, POWER4, 0x7c180120, nullptr},
      {FXM, 0x7c000120, 0x80, PPC, 0x7c080120, nullptr},
      {FXM, 0x7c000120, 0x81, POWER4, 0x7c081120, nullptr},
      {FXM, 0x7c100120, 0x03, POWER4, 0x7c100120, "invalid mask field"},
      {FXM, 0x7c100120, 0, POWER4, 0x7c100120, "invalid mask field"},
      {FXM4, 0x7c000026, 0x81, POWER4, 0x7c000026, "ignoring invalid mfcr mask"},
      {FXM4, 0x7c000026, 0x80, PPC, 0x7c000026, "ignoring invalid mfcr mask"},
      {FXM4, 0x7c000026, 0x80, ANY, 0x7c180026, nullptr},
      {FXM4, 0x7c000026, 0, POWER4, 0x7c000026, nullptr},
      // BO: the older CPUs and POWER4 allow different values.
      {BO, 0x40000000, 0x14, PPC, 0x42800000, nullptr},
      {BO, 0x40000000, 0x15, PPC, 0x42a00000, BAD_BO},
      {BO, 0x40000000, 0x18, PPC, 0x43000000, BAD_BO},
      {BO, 0x40000000, 0x10, PPC, 0x42000000, nullptr},
      {BO, 0x40000000, 0x06, PPC, 0x40c00000, BAD_BO},
      {BO, 0x40000000, 0x18, ANY, 0x43000000, BAD_BO},
      {BO, 0x40000000, 0x19, POWER4, 0x43200000, nullptr},
      {BO, 0x40000000, 0x01, POWER4, 0x40200000, BAD_BO},
      {BOE, 0x40000000, 0x0d, PPC, 0x41a00000, Y_BIT},
      {BOE, 0x40000000, 0x16, PPC, 0x42c00000, BAD_BO},
      {BOE, 0x40000000, 0x0c, PPC, 0x41800000, nullptr},
      // Hints: the y bit reverses the static prediction on older CPUs; the
      // at bits give it directly on POWER4.
      {BDM, 0x41800000, -8, PPC, 0x41a0fff8, nullptr},
      {BDM, 0x41800000, 8, PPC, 0x41800008, nullptr},
      {BDP, 0x41800000, 8, PPC, 0x41a00008, nullptr},
      {BDP, 0x41800000, -8, PPC, 0x4180fff8, nullptr},
      {BDM, 0x41800000, 8, POWER4, 0x41c00008, nullptr},
      {BDP, 0x41800000, 8, POWER4, 0x41e00008, nullptr},
      {BDM, 0x42000000, -8, POWER4, 0x4300fff8, nullptr},
      {BDP, 0x42000000, 8, POWER4, 0x43200008, nullptr},
      // Register rules of the loads and stores.
      {RAL, 0x84600000, 0, PPC, 0x84600000, UPDATE},
      {RAL, 0x84600000, 3, PPC, 0x84630000, UPDATE},
      {RAL, 0x84600000, 4, PPC, 0x84640000, nullptr},
      {RAS, 0x94600000, 0, PPC, 0x94600000, UPDATE},
      {RAS, 0x94600000, 3, PPC, 0x94630000, nullptr},
      {RAM, 0xb8a00000, 5, PPC, 0xb8a50000, "index register in load range"},
      {RAM, 0xb8a00000, 6, PPC, 0xb8a60000, "index register in load range"},
      {RAM, 0xb8a00000, 4, PPC, 0xb8a40000, nullptr},
      {RAQ, 0xe0800000, 4, POWER4, 0xe0840000, "source and target register operands must be different"},
      {RAQ, 0xe0800000, 5, POWER4, 0xe0850000, nullptr},
      // SPRG numbers: SPRG4-7 only on Book E and the 405; reads of 4-7 use
      // the user copies.
      {SPRG, 0x7c0042a6, 2, PPC, 0x7c1242a6, nullptr},
      {SPRG, 0x7c0042a6, 5, PPC, 0x7c0542a6, "invalid sprg number"},
      {SPRG, 0x7c0042a6, 5, BOOKE, 0x7c0542a6, nullptr},
      {SPRG, 0x7c0043a6, 5, BOOKE, 0x7c1543a6, nullptr},
      {SPRG, 0x7c0042a6, 8, BOOKE, 0x7c0042a6, "invalid sprg number"},
      // Split and duplicated fields.
      {SH6, 0x78000000, 63, POWER4, 0x7800f802, nullptr},
      {MB6, 0x78000000, 63, POWER4, 0x780007e0, nullptr},
      {NSI, 0x38000000, 5, PPC, 0x3800fffb, nullptr},
      {XT6, 0xf0000000, 33, PPC, 0xf0200001, nullptr},
      {XA6, 0xf0000000, 33, PPC, 0xf0010004, nullptr},
      {XB6, 0xf0000000, 33, PPC, 0xf0000802, nullptr},
      {XC6, 0xf0000000, 33, PPC, 0xf0000048, nullptr},
      {XB6S, 0xf0010004, 0, PPC, 0xf0010806, nullptr},
      {RBS, 0x7c600378, 0, PPC, 0x7c601b78, nullptr},
      {BAT, 0x4c400242, 0, PPC, 0x4c420242, nullptr},
      {BBA, 0x4c030242, 0, PPC, 0x4c031a42, nullptr},
      {DMEX, 0xf0000050, 1, PPC, 0xf0000350, nullptr},
      {DMEX, 0xf0000050, 0, PPC, 0xf0000050, nullptr},
      {DMEX, 0xf0000050, 2, PPC, 0xf0000350, "invalid constant"},
  };
  for (const insert_case &c : cases) {
    const powerpc_operand &operand = powerpc_operands[c.operand];
    // ASSERT rather than EXPECT, since the pointer is called just below; a null one ends the whole
    // test, with the remaining cases not run.
    ASSERT_NE(operand.insert, nullptr) << c.operand;
    // Reset for each case, because an accepted value leaves the pointer untouched and a message
    // from the previous case would show up in this one.
    const char *message = nullptr;
    uint64_t word = operand.insert(c.insn, c.value, c.dialect, &message);
    EXPECT_EQ(word, c.word) << "operand " << c.operand << " value " << c.value << std::hex << " insn 0x" << c.insn;
    if (c.message == nullptr)
      EXPECT_EQ(message, nullptr) << "operand " << c.operand << " value " << c.value;
    else
      EXPECT_STREQ(message, c.message) << "operand " << c.operand << " value " << c.value;
  }
}

// The operands of a row are inserted one after another with a single message pointer, so a later
// operand that is accepted must not wipe out the complaint of an earlier one. RAS with register 3
// is such an accepted value.
TEST(PpcOperands, InsertKeepsAnEarlierMessage) {
  const char *message = "earlier";
  powerpc_operands[RAS].insert(0x94600000, 3, PPC, &message);
  EXPECT_STREQ(message, "earlier");
}

struct extract_case {
  int operand;
  uint32_t insn;
  ppc_cpu_t dialect;
  // Checked even where the word is rejected: the routine still has to return the decoded value, as
  // for BDM 0x41a00008, which gives 8 along with the flag.
  int64_t value;
  // Set when the word should not be shown through this operand. It does not mean that the value is
  // wrong: the MBE and NSI cases expect a correct value together with the flag.
  bool invalid;
};

TEST(PpcOperands, Extract) {
  // Several cases mirror Insert. Time base 268 reads back as 0, the omitted form, and DMEX takes
  // its two bits only when they agree: 0x300 is 1, none is 0, and 0x100 or 0x200 alone is
  // rejected. BOE drops the y bit, so a field of 0x0d reads as 0x0c.
  const extract_case cases[] = {
      {TBR, 0x7c0c42e6, PPC, 0, false},
      {TBR, 0x7c0d42e6, PPC, 269, false},
      {SPR, 0x7c1ffaa6, PPC, 1023, false},
      {NB, 0x7c6004aa, PPC, 32, false},
      {NB, 0x7c602caa, PPC, 5, false},
      {NSI, 0x3800fffb, PPC, 5, true},
      {MBE, 0x5400060e, PPC, 0xff0000ff, true},
      {MBE, 0x5400007e, PPC, 0x7fffffff, true},
      {MBE, 0x5400083e, PPC, 0xffffffff, true},
      {SH6, 0x7800f802, POWER4, 63, false},
      {MB6, 0x780007e0, POWER4, 63, false},
      {XT6, 0xf0200001, PPC, 33, false},
      {XA6, 0xf0010004, PPC, 33, false},
      {XB6, 0xf0000802, PPC, 33, false},
      {XC6, 0xf0000048, PPC, 33, false},
      {XB6S, 0xf0010806, PPC, 0, false},
      {XB6S, 0xf0010804, PPC, 0, true},
      {XB6S, 0xf0011006, PPC, 0, true},
      {RBS, 0x7c601b78, PPC, 0, false},
      {RBS, 0x7c602378, PPC, 0, true},
      {BAT, 0x4c420242, PPC, 0, false},
      {BAT, 0x4c430242, PPC, 0, true},
      {BBA, 0x4c031a42, PPC, 0, false},
      {BBA, 0x4c032242, PPC, 0, true},
      {DMEX, 0xf0000350, PPC, 1, false},
      {DMEX, 0xf0000050, PPC, 0, false},
      {DMEX, 0xf0000150, PPC, 0, true},
      {DMEX, 0xf0000250, PPC, 0, true},
      // The field masks.
      {FXM, 0x7c101120, POWER4, 0x01, false},
      {FXM, 0x7c103120, POWER4, 0x03, true},
      {FXM, 0x7c100120, POWER4, 0, true},
      {FXM4, 0x7c080026, POWER4, 0x80, true},
      {FXM, 0x7c083120, PPC, 0x83, false},
      // BO: the disassembler with ANY also takes the POWER4 encodings.
      {BO, 0x42800000, PPC, 0x14, false},
      {BO, 0x42a00000, PPC, 0x15, true},
      {BO, 0x43000000, PPC, 0x18, true},
      {BO, 0x43000000, ANY, 0x18, false},
      {BO, 0x43200000, POWER4, 0x19, false},
      {BO, 0x40200000, POWER4, 0x01, true},
      {BOE, 0x41a00000, PPC, 0x0c, false},
      // Hints.
      {BDM, 0x41800008, PPC, 8, false},
      {BDM, 0x41a00008, PPC, 8, true},
      {BDM, 0x41a0fff8, PPC, -8, false},
      {BDP, 0x41a00008, PPC, 8, false},
      {BDP, 0x41800008, PPC, 8, true},
      {BDM, 0x41c00008, POWER4, 8, false},
      {BDM, 0x41800008, POWER4, 8, true},
      {BDM, 0x4300fff8, POWER4, -8, false},
      {BDP, 0x41e00008, POWER4, 8, false},
      {BDP, 0x41c00008, POWER4, 8, true},
      {BDP, 0x43200008, POWER4, 8, false},
      // SPRG fields: 16-19 always, 20-23 and the reads 4-7 on Book E and
      // the 405 only.
      {SPRG, 0x7c1242a6, PPC, 2, false},
      {SPRG, 0x7c1542a6, PPC, 5, true},
      {SPRG, 0x7c1542a6, BOOKE, 5, false},
      {SPRG, 0x7c0542a6, BOOKE, 5, false},
      {SPRG, 0x7c0443a6, BOOKE, 4, true},
      {SPRG, 0x7c0242a6, BOOKE, 2, true},
      {SPRG, 0x7c0842a6, BOOKE, 0, true},
  };
  for (const extract_case &c : cases) {
    const powerpc_operand &operand = powerpc_operands[c.operand];
    ASSERT_NE(operand.extract, nullptr) << c.operand;
    // Has to start at zero for each case, since an accepting routine does not clear it.
    int invalid = 0;
    int64_t value = operand.extract(c.insn, c.dialect, &invalid);
    EXPECT_EQ(value, c.value) << "operand " << c.operand << std::hex << " insn 0x" << c.insn;
    // Only zero or nonzero counts; the routines are free to set any nonzero value.
    EXPECT_EQ(invalid != 0, c.invalid) << "operand " << c.operand << std::hex << " insn 0x" << c.insn;
  }
}

// One flag is shared by all operands of a row, so an operand that accepts the word must leave an
// earlier rejection standing. The SPR field of this word is one it accepts.
TEST(PpcOperands, ExtractNeverClearsTheFlag) {
  int invalid = 1;
  powerpc_operands[SPR].extract(0x7c0102a6, PPC, &invalid);
  EXPECT_EQ(invalid, 1);
}

// Every 32-bit mask of one run of ones goes through MB and ME and back.
TEST(PpcOperands, MaskRoundTrip) {
  // Covers all 1024 pairs, including those with mb greater than me, whose run wraps from the low
  // end of the word to the top.
  for (int mb = 0; mb < 32; ++mb) {
    for (int me = 0; me < 32; ++me) {
      uint32_t word = 0x54000000u | mb << 6 | me << 1;
      // Needed for the call but not checked, as MBE raises the flag for good masks too.
      int invalid = 0;
      // The cast keeps the low 32 bits, so insert gets the mask zero-extended, as in the Insert
      // cases.
      uint32_t mask = static_cast<uint32_t>(powerpc_operands[MBE].extract(word, PPC, &invalid));
      const char *message = nullptr;
      // Starts from a word with both fields empty, so every field bit in the result comes from the
      // insert and not from the word built above.
      uint64_t back = powerpc_operands[MBE].insert(0x54000000, mask, PPC, &message);
      EXPECT_EQ(message, nullptr) << mb << " " << me;
      // A run that ends just before its start covers the whole word: MB 5 with ME 4 gives
      // 0xffffffff, which goes back in as 0 and 31, so the words differ. The pair 0 and 31 itself
      // does not meet this condition and is still compared.
      if (mb == me + 1) continue;  // all ones: MB 0, ME 31
      EXPECT_EQ(back, word) << mb << " " << me;
    }
  }
}

}  // namespace
