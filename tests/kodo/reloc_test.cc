// The relocation engines: overflow rules, field patching, the range check
// of whole fields, and section contents read for debugging readers.
#include "test_util.h"

namespace {

// size is a code, not a byte count: 1 stands for two bytes, 2 for four, 3 for none, and a negative
// code subtracts. The source mask defaults to zero, which keeps the field's old contents out of
// the sum. The destination mask defaults to 32 bits, so a 16-bit field needs 0xffff.
kodo_reloc_howto howto(int size, unsigned bits, kodo_overflow_check rule, bool pcrel = false, bool inplace = false,
                       kodo_vma src = 0, kodo_vma dst = 0xffffffff) {
  return KODO_HOWTO(1, 0, size, bits, pcrel, 0, rule, nullptr, "TEST", inplace, src, dst, pcrel);
}

// Signed takes -0x8000 to 0x7fff, and 0xffff8000 counts as -0x8000 because addresses are 32 bits
// wide here. Bitfield accepts a value whose bits above the field are all zeros or all ones:
// 0xffff0000 passes, while 0x1ffff has only bit 16 set up there and fails.
TEST(Overflow, RulesOnA16BitField) {
  struct {
    kodo_overflow_check rule;
    kodo_vma value;
    kodo_reloc_status want;
  } cases[] = {
      {kodo_overflow_unsigned, 0xffff, kodo_reloc_ok},        {kodo_overflow_unsigned, 0x10000, kodo_reloc_overflow},
      {kodo_overflow_signed, 0x7fff, kodo_reloc_ok},          {kodo_overflow_signed, 0x8000, kodo_reloc_overflow},
      {kodo_overflow_signed, 0xffff8000, kodo_reloc_ok},      {kodo_overflow_signed, 0xffff7fff, kodo_reloc_overflow},
      {kodo_overflow_bitfield, 0xffff, kodo_reloc_ok},        {kodo_overflow_bitfield, 0xffff0000, kodo_reloc_ok},
      {kodo_overflow_bitfield, 0x1ffff, kodo_reloc_overflow}, {kodo_overflow_dont, 0x123456789, kodo_reloc_ok},
  };
  for (auto &c : cases)
    EXPECT_EQ(kodo_check_overflow(c.rule, 16, 0, 32, c.value), c.want) << c.rule << " " << std::hex << c.value;
}

// The section is its own output section at 0x1000, so the symbol at offset 0x100 resolves to
// 0x1100. The relocation tests below count on that address.
class RelocTest : public ::testing::Test {
protected:
  kodo_file *file = nullptr;
  kodo_section *text = nullptr;
  kodo_symbol *sym = nullptr;
  void SetUp() override {
    file = kodo_create("reloc.o", nullptr);
    file->target = &tobj_vec;
    text = kodo_make_section_with_flags(file, ".text", SEC_HAS_CONTENTS);
    text->size = 8;
    text->vma = 0x1000;
    text->output_section = text;
    sym = kodo_make_empty_symbol(file);
    sym->name = "target";
    sym->flags = SYM_GLOBAL;
    sym->section = text;
    sym->value = 0x100;
  }
  void TearDown() override { kodo_close_all_done(file); }
};

TEST_F(RelocTest, RelocateContentsAddsToTheFieldsAddend) {
  uint8_t field[2] = {0x00, 0x01};
  // The source mask of 0xffff brings the field's old value into the sum: 0x0001 + 0x1234 = 0x1235.
  kodo_reloc_howto h = howto(1, 16, kodo_overflow_dont, false, true, 0xffff, 0xffff);
  EXPECT_EQ(_kodo_relocate_contents(&h, file, 0x1234, field), kodo_reloc_ok);
  EXPECT_EQ(kodo_getb16(field), 0x1235u);

  // A negative size code subtracts.
  uint8_t word[4] = {0, 0, 0, 10};
  kodo_reloc_howto neg = howto(-2, 32, kodo_overflow_dont, false, true, 0xffffffff, 0xffffffff);
  EXPECT_EQ(_kodo_relocate_contents(&neg, file, 4, word), kodo_reloc_ok);
  EXPECT_EQ(kodo_getb32(word), 6u);

  // An overflow is reported and the field written all the same.
  uint8_t small[2] = {0, 0};
  kodo_reloc_howto s16 = howto(1, 16, kodo_overflow_signed, false, false, 0, 0xffff);
  EXPECT_EQ(_kodo_relocate_contents(&s16, file, 0x8000, small), kodo_reloc_overflow);
  EXPECT_EQ(kodo_getb16(small), 0x8000u);
}

TEST_F(RelocTest, FieldsMustEndInsideTheSection) {
  // The section holds 6 bytes: a 4-byte field may start at 2 but not at 4.
  text->size = 6;
  // The buffer is exactly as long as the section, so a field patched past the end would write
  // outside the allocation.
  uint8_t *contents = (uint8_t *)malloc(6);
  memset(contents, 0, 6);
  kodo_reloc_howto h32 = howto(2, 32, kodo_overflow_bitfield);
  kodo_reloc_howto h16 = howto(1, 16, kodo_overflow_bitfield, false, false, 0, 0xffff);
  kodo_reloc_howto h64 =
      KODO_HOWTO(1, 0, 4, 64, false, 0, kodo_overflow_dont, nullptr, "T64", false, 0, ~(kodo_vma)0, false);
  // A field fits when address plus width is at most 6: 2 + 4 and 4 + 2 fit, 3 + 4 and 5 + 2 do
  // not, and eight bytes do not fit even at 0. Address 7 is already past the end, where an
  // unsigned 6 - 7 would wrap to a huge number.
  struct {
    const kodo_reloc_howto *h;
    kodo_vma address;
    kodo_reloc_status want;
  } cases[] = {
      {&h32, 2, kodo_reloc_ok},         {&h32, 3, kodo_reloc_outofrange}, {&h32, 4, kodo_reloc_outofrange},
      {&h16, 4, kodo_reloc_ok},         {&h16, 5, kodo_reloc_outofrange}, {&h64, 0, kodo_reloc_outofrange},
      {&h32, 7, kodo_reloc_outofrange},
  };
  for (auto &c : cases)
    EXPECT_EQ(_kodo_final_link_relocate(c.h, file, text, contents, c.address, 0x11, 0), c.want)
        << c.h->size << " at " << c.address;

  // These two entry points must apply the same limit: 4 + 4 is 8, over the 6 bytes.
  kodo_reloc rel = {&sym, 4, 0, &h32};
  char *msg = nullptr;
  EXPECT_EQ(kodo_perform_relocation(file, &rel, contents, text, nullptr, &msg), kodo_reloc_outofrange);
  rel.address = 4;
  EXPECT_EQ(kodo_install_relocation(file, &rel, contents, 0, text, &msg), kodo_reloc_outofrange);
  free(contents);
}

// With a null output file the field gets the finished value. Absolute gives 0x1100 + 4 = 0x1104.
// Pc-relative at offset 4 gives 0x1100 - 0x1004 = 0xfc. The 16-bit case gives 0x1100 + 0x7f00 =
// 0x9000, above 0x7fff, so it is reported as an overflow and stored all the same.
TEST_F(RelocTest, PerformRelocationCases) {
  kodo_reloc_howto abs32 = howto(2, 32, kodo_overflow_bitfield);
  kodo_reloc_howto rel32 = howto(2, 32, kodo_overflow_signed, true);
  kodo_reloc_howto s16 = howto(1, 16, kodo_overflow_signed, false, false, 0, 0xffff);
  kodo_reloc_howto none = howto(3, 0, kodo_overflow_dont);
  // Zero flags mean the symbol is not weak, so its absence is reported. Its value of 0x20 is what
  // lands in the patched word.
  kodo_symbol undef = {file, "missing", 0x20, 0, &kodo_und_section, {nullptr}};
  kodo_symbol *undefp = &undef;
  struct {
    const char *what;
    const kodo_reloc_howto *h;
    kodo_symbol **s;
    kodo_vma address, addend;
    uint32_t want_word;
    kodo_reloc_status want;
  } cases[] = {
      {"absolute", &abs32, &sym, 0, 4, 0x1104, kodo_reloc_ok},
      {"pc-relative", &rel32, &sym, 4, 0, 0xfc, kodo_reloc_ok},
      {"signed 16-bit overflow", &s16, &sym, 2, 0x7f00, 0x9000, kodo_reloc_overflow},
      {"undefined symbol, still patched", &abs32, &undefp, 0, 0, 0x20, kodo_reloc_undefined},
      {"size code 3 changes nothing", &none, &sym, 0, 0, 0xaabbccdd, kodo_reloc_ok},
  };
  for (auto &c : cases) {
    uint8_t data[8];
    // The pattern must vanish where a field is patched, since the source masks are zero, and must
    // survive under size code 3.
    kodo_putb32(0xaabbccdd, data);
    kodo_putb32(0xaabbccdd, data + 4);
    kodo_reloc rel = {c.s, c.address, c.addend, c.h};
    char *msg = nullptr;
    EXPECT_EQ(kodo_perform_relocation(file, &rel, data, text, nullptr, &msg), c.want) << c.what;
    kodo_vma got = c.h->size == 1 ? kodo_getb16(data + c.address) : kodo_getb32(data + c.address);
    if (c.h->size == 1)
      EXPECT_EQ(got, c.want_word & 0xffff) << c.what;
    else
      EXPECT_EQ(got, c.want_word) << c.what;
  }
}

TEST_F(RelocTest, RelocatableOutputKeepsTheAddend) {
  // Not in place: the value goes into the relocation's addend.
  kodo_reloc_howto rela = howto(2, 32, kodo_overflow_bitfield);
  uint8_t data[8] = {};
  // Only the symbol's offset and the old addend are summed, 0x100 + 4 = 0x104; the section's
  // address 0x1000 stays out.
  kodo_reloc rel = {&sym, 0, 4, &rela};
  char *msg = nullptr;
  EXPECT_EQ(kodo_install_relocation(file, &rel, data, 0, text, &msg), kodo_reloc_ok);
  EXPECT_EQ(rel.addend, 0x104u);
  EXPECT_EQ(kodo_getb32(data), 0u);
  // In place: the field holds it.
  kodo_reloc_howto rel_inplace = howto(2, 32, kodo_overflow_bitfield, false, true, 0xffffffff);
  // Here the section's address counts as well: 0x1000 + 0x100 + 4 = 0x1104, added to a field that
  // holds zero.
  kodo_reloc rel2 = {&sym, 4, 4, &rel_inplace};
  EXPECT_EQ(kodo_install_relocation(file, &rel2, data, 0, text, &msg), kodo_reloc_ok);
  EXPECT_EQ(kodo_getb32(data + 4), 0x1104u);
}

TEST(RelocCodes, NamesAndSizes) {
  EXPECT_STREQ(kodo_get_reloc_code_name(KODO_RELOC_CTOR), "KODO_RELOC_CTOR");
  EXPECT_STREQ(kodo_get_reloc_code_name(KODO_RELOC_PPC_B26), "KODO_RELOC_PPC_B26");
  EXPECT_STREQ(kodo_get_reloc_code_name((kodo_reloc_code)0), "@@uninitialized@@");
  EXPECT_STREQ(kodo_get_reloc_code_name(KODO_RELOC_UNUSED), "@@overflow: KODO_RELOC_UNUSED@@");
  EXPECT_EQ(kodo_get_reloc_code_name((kodo_reloc_code)1317), nullptr);
  // The two arrays are read in step. Size codes are not ordered by width: 3 means no bytes, 4
  // means eight, and -2 is as wide as 2.
  const int codes[] = {0, 1, 2, 3, 4, 8, -2};
  const unsigned bytes[] = {1, 2, 4, 0, 8, 16, 4};
  for (int i = 0; i < 7; i++) {
    kodo_reloc_howto h = howto(codes[i], 8, kodo_overflow_dont);
    EXPECT_EQ(kodo_get_reloc_size(&h), bytes[i]);
  }
}

TEST(SimpleRelocated, PlainContentsAndFailedReads) {
  ScratchDir dir;
  std::string p = dir.file("s.o");
  write_file(p, "TOBJ\nabcdefgh");
  kodo_file *f = open_with(p, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  // In a file marked EXEC_P the section's bytes come back as they stand, even though the section
  // carries SEC_RELOC.
  f->flags |= EXEC_P;
  kodo_section *s = kodo_make_section_with_flags(f, ".data", SEC_HAS_CONTENTS | SEC_RELOC);
  s->filepos = 5;
  s->size = 8;
  uint8_t *got = kodo_simple_get_relocated_section_contents(f, s, nullptr, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string((char *)got, 8), "abcdefgh");
  free(got);
  // A section that runs past the end of the file cannot be read: no
  // buffer comes back as if it held the section.
  s->size = 100;
  EXPECT_EQ(kodo_simple_get_relocated_section_contents(f, s, nullptr, nullptr), nullptr);
  uint8_t own[100];
  EXPECT_EQ(kodo_simple_get_relocated_section_contents(f, s, own, nullptr), nullptr);
  kodo_close(f);
}

}  // namespace
