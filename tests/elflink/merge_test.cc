// Mergeable sections in a link: strings and constants shared between
// inputs, references into them redirected, and malformed entity sizes
// left alone.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {

std::vector<uint8_t> bytes_of(const char *s, size_t n) { return std::vector<uint8_t>(s, s + n); }

std::string string_at(const outfile &o, kodo_vma addr) {
  std::string out;
  for (kodo_section *s = o.f->sections; s; s = s->next)
    if ((s->flags & SEC_HAS_CONTENTS) && s->vma <= addr && addr < s->vma + s->size) {
      std::vector<uint8_t> b(s->size);
      kodo_get_section_contents(o.f, s, b.data(), 0, s->size);
      for (kodo_vma i = addr - s->vma; i < s->size && b[i]; i++) out += static_cast<char>(b[i]);
    }
  return out;
}

}  // namespace

TEST(Merge, StringsAndConstants) {
  constexpr uint64_t MS = SHF_ALLOC | SHF_MERGE | SHF_STRINGS;
  tobj a, b;
  a.text(be32({0x4e800020}));
  a.global("_start", ".text", 0);
  a.sec(".rodata.str1.1", SHT_PROGBITS, MS, bytes_of("abc\0xyz\0", 8), 1, 1);
  a.sec(".rodata.cst4", SHT_PROGBITS, SHF_ALLOC | SHF_MERGE, be32({1, 2}), 4, 4);
  a.data(be32({0, 0}));
  a.rel(".data", 0, ".rodata.str1.1", R_PPC_ADDR32, 4);
  a.rel(".data", 4, ".rodata.cst4", R_PPC_ADDR32, 4);
  b.sec(".rodata.str1.1", SHT_PROGBITS, MS, bytes_of("bc\0abc\0xyz\0", 11), 1, 1);
  b.sec(".rodata.cst4", SHT_PROGBITS, SHF_ALLOC | SHF_MERGE, be32({2, 3}), 4, 4);
  // An entity size the section's size is no multiple of: not merged.
  b.sec(".rodata.cst8", SHT_PROGBITS, SHF_ALLOC | SHF_MERGE, be32({5, 6, 7}), 4, 8);
  b.local("hello", ".rodata.str1.1", 3);
  b.global("greeting", ".rodata.str1.1", 7);
  b.data(be32({0, 0, 0, 0, 0}));
  b.rel(".data", 0, ".rodata.str1.1", R_PPC_ADDR32, 0);
  b.rel(".data", 4, "hello", R_PPC_ADDR32, 1);
  b.rel(".data", 8, ".rodata.cst4", R_PPC_ADDR32, 0);
  b.rel(".data", 12, ".rodata.cst4", R_PPC_ADDR32, 4);
  b.rel(".data", 16, ".rodata.cst8", R_PPC_ADDR32, 8);

  tlink l;
  ASSERT_TRUE(l.open_output("merge"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.add(b.write("b")));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);

  outfile o(l.out_path);
  kodo_section *str = kodo_get_section_by_name(o.f, ".rodata");
  ASSERT_NE(str, nullptr);
  kodo_section *data = kodo_get_section_by_name(o.f, ".data");
  ASSERT_NE(data, nullptr);
  kodo_vma d = data->vma;
  EXPECT_EQ(string_at(o, o.word(d)), "xyz");
  EXPECT_EQ(string_at(o, o.word(d + 8)), "bc");
  EXPECT_EQ(string_at(o, o.word(d + 12)), "bc");
  EXPECT_EQ(string_at(o, o.value("greeting")), "xyz");
  EXPECT_EQ(string_at(o, o.value("hello")), "abc");
  // "bc" is the tail of "abc", and both copies of "xyz" are one.
  EXPECT_EQ(o.word(d + 8) + 0, o.word(d + 12) - 0);
  EXPECT_EQ(o.word(d), o.value("greeting"));
  // Constants: 1, 2, 3 once each; references find their values.
  EXPECT_EQ(o.word(o.word(d + 4)), 2u);
  EXPECT_EQ(o.word(o.word(d + 16)), 2u);
  EXPECT_EQ(o.word(o.word(d + 20)), 3u);
  EXPECT_EQ(o.word(d + 4), o.word(d + 16));
  // The unmerged section's reference points at its third word.
  EXPECT_EQ(o.word(o.word(d + 24)), 7u);
  // Merged: "abc\0xyz\0" (8), constants 12, the unmerged 12.
  EXPECT_EQ(str->size, 8u + 12 + 12);
}
