// The out-of-line register save and restore routines: a link provides in
// ".sfpr" the blocks its inputs call into, from the lowest register
// referenced, as local functions, and nothing when none is referenced.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

// The offsets in "at" are in bytes from the first word of the block, while "words" is indexed by
// instruction.
struct sfpr_case {
  const char *what;
  std::vector<std::string> calls;
  std::vector<uint32_t> words;                       // contents of ".sfpr"
  std::vector<std::pair<std::string, unsigned>> at;  // routine offsets
};

// std rN,-8*(32-N)(r1) and ld rN,-8*(32-N)(r1).
uint32_t std_r1(unsigned n) { return 0xf801ff00 + n * 0x200008; }
// One step of n adds 1 to the register field (0x200000) and 8 to the displacement, which starts at
// -256. For n = 29 this gives 0xeba1ffe8, ld r29,-24(r1). n must stay below 32, or the
// displacement carries into the base register field.
uint32_t ld_r1(unsigned n) { return 0xe801ff00 + n * 0x200008; }

}  // namespace

TEST(SaveRestore, RoutinesAreProvidedOnDemand) {
  std::vector<uint32_t> save20;
  for (unsigned n = 20; n <= 31; n++) save20.push_back(std_r1(n));
  save20.push_back(0xf8010010);
  save20.push_back(0x4e800020);
  // In the second case the first block is six words, which puts _restgpr0_31 at 24. It can't share
  // that block's last ld: the mtlr (0x7c0803a6) comes before it, so entering there would return
  // without reloading the link register. The _savegpr1 rows store through r12 and end in a plain
  // blr, so there a later entry point is enough.
  const sfpr_case cases[] = {
      {"_savegpr0_20 alone: std r20..r31, std r0,16(r1), blr", {"_savegpr0_20"}, save20, {{"_savegpr0_20", 0}}},
      {"row 2 from 29 restores 30 and 31 itself; row 3 is its own block",
       {"_restgpr0_29", "_restgpr0_31"},
       {0xe8010010, ld_r1(29), 0x7c0803a6, ld_r1(30), ld_r1(31), 0x4e800020, 0xe8010010, ld_r1(31), 0x7c0803a6,
        0x4e800020},
       {{"_restgpr0_29", 0}, {"_restgpr0_31", 24}}},
      {"_savevr_31: li r12,-16; stvx v31,r12,r0; blr",
       {"_savevr_31"},
       {0x3980fff0, 0x7fec01ce, 0x4e800020},
       {{"_savevr_31", 0}}},
      {"a higher register of a written row points into the block",
       {"_savegpr1_30", "_savegpr1_31"},
       {0xf80cff00 + 30 * 0x200008, 0xf80cff00 + 31 * 0x200008, 0x4e800020},
       {{"_savegpr1_30", 0}, {"_savegpr1_31", 4}}},
  };
  for (const sfpr_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    {
      link64 L;
      ASSERT_TRUE(L.open("sfpr"));
      obj64 o;
      std::vector<uint8_t> code;
      // One bl per routine, so call i is at 4 * i, where the relocations and the final check
      // expect it.
      for (size_t i = 0; i < c.calls.size(); i++) {
        std::vector<uint8_t> w = words({BL});
        code.insert(code.end(), w.begin(), w.end());
      }
      std::vector<uint8_t> tail = words({BLR});
      code.insert(code.end(), tail.begin(), tail.end());
      o.text(code);
      o.global("_start", ".text", 0);
      for (size_t i = 0; i < c.calls.size(); i++) {
        o.undef(c.calls[i]);
        o.reloc(".text", 4 * i, c.calls[i], R_PPC64_REL24);
      }
      ASSERT_TRUE(L.add(o, "sfpr.o")) << L.all_messages();
      ASSERT_TRUE(L.link()) << L.all_messages();
      EXPECT_TRUE(L.undefined.empty());
      out = L.take_output();
    }
    outfile f(out);
    ASSERT_NE(f.f, nullptr);
    // ".sfpr" goes into ".text" after the caller's code.
    kodo_vma start = f.value("_start");
    // The caller is one word per call plus the blr: two calls put the block at _start + 12.
    kodo_vma sfpr = (start + 4 * (c.calls.size() + 1) + 3) & ~kodo_vma{3};
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(f.word(sfpr + 4 * i), c.words[i]) << "word " << i;
    for (const auto &[name, off] : c.at) {
      kodo_symbol *s = f.sym(name);
      ASSERT_NE(s, nullptr) << name;
      // A symbol's value is relative to its section, so the section address is added before
      // comparing.
      EXPECT_EQ(s->value + s->section->vma, sfpr + off) << name;
      EXPECT_TRUE(s->flags & SYM_LOCAL) << name;
    }
    for (size_t i = 0; i < c.calls.size(); i++) {
      kodo_vma to = f.value(c.calls[i]);
      // The exact displacement shows that the call reaches the routine directly, with no stub
      // between. With a single call the routine is at _start + 8 and the word is BL | 8.
      EXPECT_EQ(f.word(start + 4 * i), BL | static_cast<uint32_t>((to - start - 4 * i) & 0x3fffffc));
    }
    remove(out.c_str());
  }
}

TEST(SaveRestore, NothingReferencedLeavesNoSfpr) {
  link64 L;
  ASSERT_TRUE(L.open("nosfpr"));
  obj64 o;
  o.text(words({BLR}));
  o.global("_start", ".text", 0);
  o.data(zeros(8));
  // An ordinary relocation, so that the link has work to do but no reference to a save or restore
  // routine.
  o.reloc(".data", 0, "_start", R_PPC64_ADDR64);
  ASSERT_TRUE(L.add(o, "plain.o"));
  ASSERT_TRUE(L.link()) << L.all_messages();
  std::string out = L.out_path;
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  // Routines would be placed in ".text", so a size of one blr shows that none were added.
  EXPECT_EQ(f.section(".text")->size, 4u);
}

TEST(SaveRestore, AnInputsOwnRoutineIsNotDefinedAgain) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("ownsfpr"));
    obj64 o;
    // The fourth word stands as the body of the input's _savegpr0_31. It differs from the real
    // store, which tells the two apart in the output.
    o.text(words({BL, BL, BLR, 0x11111111}));
    o.global("_start", ".text", 0);
    o.global("_savegpr0_31", ".text", 12);
    o.undef("_savegpr0_30");
    o.reloc(".text", 0, "_savegpr0_30", R_PPC64_REL24);
    o.reloc(".text", 4, "_savegpr0_31", R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "own.o"));
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  kodo_vma start = f.value("_start");
  // The input's own routine stays where it is; the block of 30 still
  // writes the words of 31 after it.
  EXPECT_EQ(f.value("_savegpr0_31"), start + 12);
  kodo_vma r30 = f.value("_savegpr0_30");
  // The input's code is four words, so the provided block follows at 16.
  EXPECT_EQ(r30, start + 16);
  EXPECT_EQ(f.word(r30), std_r1(30));
  EXPECT_EQ(f.word(r30 + 4), std_r1(31));
  EXPECT_EQ(f.word(r30 + 8), 0xf8010010u);
  EXPECT_EQ(f.word(r30 + 12), 0x4e800020u);
  // From _start + 4 a displacement of 8 reaches the input's routine at 12; the store of r31 inside
  // the provided block, at 20, would need 16.
  EXPECT_EQ(f.word(start + 4), BL | 8u);
  remove(out.c_str());
}
