// Relaxation: sweeps over a section until no frag moves; LEB128 frags grow
// from their smallest size, an oscillation is broken by extra padding, and
// .org backwards is reported only from the third sweep.
#include <gtest/gtest.h>

#include "smithy_env.h"

namespace {

// Assembles a small section, relaxes it sweep by sweep and inspects the resulting frag sizes and
// symbol addresses. The helper closes the open frags and then joins the section's chains into one
// list, which must happen before relaxation can walk it from the root. Sweeps are numbered from 0
// and repeated until one reports no change. Each test uses its own section and label names.
kodo_section *assemble_section(const char *name, const std::string &body) {
  assemble_text(std::string(".section ") + name + "\n" + body);
  kodo_section *sec = kodo_get_section_by_name(stdoutput, name);
  EXPECT_NE(sec, nullptr);
  subsegs_finish();
  chain_frchains_together(stdoutput, sec, nullptr);
  return sec;
}

// Returns the number of sweeps that reported a change; the quiet one that ends the loop is not
// counted. A result equal to limit means that the section never settled.
int sweeps_until_stable(kodo_section *sec, int limit = 20) {
  asm_frag *first = seg_info(sec)->frchain_root->root;
  for (int pass = 0; pass < limit; ++pass)
    if (!relax_segment(first, sec, pass)) return pass;
  return limit;
}

asm_frag *frag_of_kind(kodo_section *sec, frag_kind kind) {
  for (asm_frag *f = seg_info(sec)->frchain_root->root; f; f = f->next)
    if (f->kind == kind) return f;
  return nullptr;
}

TEST(RelaxTest, FixedDataNeedsOneSweep) {
  kodo_section *sec = assemble_section(".relax0", ".long 1, 2\n.fill 3\n");
  EXPECT_EQ(sweeps_until_stable(sec), 1);
}

TEST(RelaxTest, Leb128GrowsFromOneByte) {
  // Both labels follow the LEB128, so its size does not affect their distance. 128 exceeds the 127
  // that one byte holds, so two are needed and rl2 lands at 2 + 128 = 130.
  kodo_section *sec = assemble_section(".relax1", ".uleb128 rl2 - rl1\nrl1: .fill 128\nrl2: .byte 9\n");
  EXPECT_EQ(sweeps_until_stable(sec), 1);
  asm_frag *leb = frag_of_kind(sec, frag_kind::leb128);
  ASSERT_NE(leb, nullptr);
  EXPECT_EQ(leb->offset, 2);
  EXPECT_EQ(leb->next->address, 2u);
  EXPECT_EQ(S_GET_VALUE(symbol_find("rl2")), 130u);
}

TEST(RelaxTest, Leb128ThatStaysSmall) {
  kodo_section *sec = assemble_section(".relax2", ".uleb128 rm2 - rm1\nrm1: .fill 127\nrm2: .byte 9\n");
  sweeps_until_stable(sec);
  EXPECT_EQ(frag_of_kind(sec, frag_kind::leb128)->offset, 1);
}

TEST(RelaxTest, OscillationIsBrokenByPadding) {
  // One byte of LEB128 makes the distance need two; two make it fit in one.
  kodo_section *sec = assemble_section(".relax3", ".sleb128 ro1 - ro2\nro1:\n.space 64\n.p2align 1\nro2: .byte 0xaa\n");
  EXPECT_LT(sweeps_until_stable(sec), 20);
  asm_frag *leb = frag_of_kind(sec, frag_kind::leb128);
  EXPECT_EQ(leb->offset, 2);
  asm_symbol *ro2 = symbol_find("ro2");
  kodo_vma where = S_GET_VALUE(ro2);
  EXPECT_EQ(where % 2, 0u);
  EXPECT_EQ(where, 68u);
  EXPECT_EQ(static_cast<int64_t>(S_GET_VALUE(symbol_find("ro1")) - where), -66);
}

TEST(RelaxTest, MaximumSkipAndPatternPadding) {
  // Reaching 16 from 3 takes 13 bytes, more than the allowed 8, so the first alignment adds
  // nothing. The second has no limit and pads from 4 to 16.
  kodo_section *sec = assemble_section(".relax4", ".byte 1,2,3\n.p2align 4,,8\nrk1: .byte 4\n.p2align 4\nrk2:\n");
  sweeps_until_stable(sec);
  EXPECT_EQ(S_GET_VALUE(symbol_find("rk1")), 3u);
  EXPECT_EQ(S_GET_VALUE(symbol_find("rk2")), 16u);
  // The alignment is a power of two and the result is the padding, not the aligned address.
  EXPECT_EQ(relax_align(3, 4), 13u);
  EXPECT_EQ(relax_align(16, 4), 0u);
}

TEST(RelaxTest, OrgBackwardsIsReportedFromTheThirdSweep) {
  // Eight longs already fill 0x20 bytes, so .org 0x10 points backwards.
  kodo_section *sec = assemble_section(".relax5", ".long 0,0,0,0,0,0,0,0\n.org 0x10\n.byte 1\n");
  asm_frag *first = seg_info(sec)->frchain_root->root;
  int before = had_errors();
  EXPECT_EQ(relax_segment(first, sec, 0), 1);
  EXPECT_EQ(relax_segment(first, sec, 1), 1);
  EXPECT_EQ(had_errors(), before);
  relax_segment(first, sec, 2);
  EXPECT_EQ(had_errors(), before + 1);
  // The section keeps its 0x20 bytes.
  for (int pass = 3; relax_segment(first, sec, pass) && pass < 10; ++pass) {
  }
  asm_frag *last = first;
  while (last->next) last = last->next;
  // The final .byte follows the 0x20 bytes of data, so the last frag starts at 0x21.
  EXPECT_EQ(last->address, 0x21u);
}

}  // namespace
