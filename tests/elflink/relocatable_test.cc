// A relocatable link (-r): inputs combined into one object whose
// relocations and symbols still describe the code; linking that object
// gives the same program as linking the inputs themselves.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {

constexpr uint32_t BL = 0x48000001, BLR = 0x4e800020, NOP = 0x60000000;

struct pair_of_objects {
  tobj a, b;
  pair_of_objects() {
    a.text(be32({BL, BL, BLR}));
    a.data(be32({0, 0}));
    a.global("_start", ".text", 0);
    a.local("a_local", ".data", 4);
    a.undef("f");
    a.undef("ext");
    a.rel(".text", 0, "f", R_PPC_REL24);
    a.rel(".text", 4, "ext", R_PPC_REL24);
    a.rel(".data", 0, "a_local", R_PPC_ADDR32, 0);
    a.rel(".data", 4, ".text", R_PPC_ADDR32, 8);
    b.text(be32({NOP, BLR}));
    b.data(be32({0, 0x55}));
    b.global("f", ".text", 4);
    b.rel(".data", 0, ".data", R_PPC_ADDR32, 4);
  }
};

std::vector<uint8_t> contents(const outfile &o, const char *name) {
  kodo_section *s = kodo_get_section_by_name(o.f, name);
  if (!s) return {};
  std::vector<uint8_t> v(s->size);
  kodo_get_section_contents(o.f, s, v.data(), 0, s->size);
  return v;
}

}  // namespace

TEST(Relocatable, CombinedObjectKeepsRelocations) {
  pair_of_objects p;
  tlink r;
  ASSERT_TRUE(r.open_output("combined.o", true));
  ASSERT_TRUE(r.add(p.a.write("a")));
  ASSERT_TRUE(r.add(p.b.write("b")));
  ASSERT_TRUE(r.place());
  ASSERT_TRUE(r.finish());
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.undefined.empty());

  std::vector<std::string> lines = read_back(r.out_path);
  EXPECT_EQ(find_line(lines, "type"), "type ET_REL");
  std::vector<std::string> rels = with_prefix(lines, "rel ");
  // a's .text relocations stay; the call to f (now in the same object)
  // still carries its relocation; b's data relocation moves by a's 8
  // bytes of data, against the section symbol.
  const std::vector<std::string> want = {
      "rel .rela.text 0x0 10 f 0",    "rel .rela.text 0x4 10 ext 0",   "rel .rela.data 0x0 1 a_local 0",
      "rel .rela.data 0x4 1 .text 8", "rel .rela.data 0x8 1 .data 12",
  };
  EXPECT_EQ(rels, want);
  for (const char *s : {"sym _start 0x0 STB_GLOBAL", "sym f 0x10 STB_GLOBAL", "sym a_local 0x4 STB_LOCAL",
                        "sym ext 0x0 STB_GLOBAL STT_NOTYPE SHN_UNDEF"})
    EXPECT_NE(find_line(lines, s), "") << s;

  // Linking the combined object gives what linking the inputs gives.
  tobj ext;
  ext.text(be32({BLR}));
  ext.global("ext", ".text", 0);
  std::string ext_path = ext.write("ext");
  tlink once, twice;
  ASSERT_TRUE(once.open_output("direct"));
  ASSERT_TRUE(once.add(p.a.write("a")));
  ASSERT_TRUE(once.add(p.b.write("b")));
  ASSERT_TRUE(once.add(ext_path));
  ASSERT_TRUE(once.place());
  ASSERT_TRUE(once.finish());
  ASSERT_TRUE(twice.open_output("viar"));
  ASSERT_TRUE(twice.add(r.out_path));
  ASSERT_TRUE(twice.add(ext_path));
  ASSERT_TRUE(twice.place());
  ASSERT_TRUE(twice.finish());
  EXPECT_FALSE(once.failed);
  EXPECT_FALSE(twice.failed);
  outfile o1(once.out_path), o2(twice.out_path);
  EXPECT_EQ(contents(o1, ".text"), contents(o2, ".text"));
  EXPECT_EQ(contents(o1, ".data"), contents(o2, ".data"));
  EXPECT_EQ(o1.value("f"), o2.value("f"));
  EXPECT_EQ(o1.word(kodo_get_section_by_name(o1.f, ".data")->vma + 8),
            kodo_get_section_by_name(o1.f, ".data")->vma + 12);
}
