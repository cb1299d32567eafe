// Sections in a link: garbage collection of unused sections, COMDAT groups
// and link-once sections kept once, and references into discarded copies.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {
constexpr uint32_t NOP = 0x60000000, BL = 0x48000001, BLR = 0x4e800020;
}

// The entry's section and what it reaches stay; a section only an unused
// one refers to goes too; a section named like an identifier stays when
// its __start_ symbol is used; a section the linker keeps stays.
TEST(GarbageCollection, DropsWhatNothingReaches) {
  tobj a;
  a.text(be32({BL, BLR}), ".text._start");
  a.text(be32({BLR}), ".text.foo");
  a.text(be32({NOP, NOP, NOP, BLR}), ".text.unused");
  a.data(be32({0x12345678}), ".data.bar");
  a.data(be32({0x0badf00d}), ".data.viaunused");
  a.sec("mylist", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, be32({7, 8}));
  a.data(be32({0}), ".data.start");
  a.global("_start", ".text._start", 0);
  a.global("foo", ".text.foo", 0);
  a.global("unused", ".text.unused", 0);
  a.global("bar", ".data.bar", 0);
  a.undef("__start_mylist");
  a.rel(".text._start", 0, "foo", R_PPC_REL24);
  a.rel(".text._start", 6, "bar", R_PPC_ADDR16_LO);
  a.rel(".text.unused", 0, ".data.viaunused", R_PPC_ADDR16_LO);
  a.rel(".data.start", 0, "__start_mylist", R_PPC_ADDR32);
  a.rel(".text._start", 0, ".data.start", R_PPC_NONE);

  tlink l;
  l.info.gc_sections = 1;
  l.info.print_gc_sections = 1;
  kodo_sym_chain root{nullptr, "_start"};
  l.info.gc_roots = &root;
  ASSERT_TRUE(l.open_output("gc"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.place([](tlink &t) {
    // The linker defines __start_NAME for a kept section named NAME.
    kodo_link_hash_entry *h = kodo_link_hash_lookup(t.info.hash, "__start_mylist", false, false, false);
    ASSERT_NE(h, nullptr);
    for (kodo_file *f = t.info.input_files; f; f = f->next_input)
      if (kodo_section *s = kodo_get_section_by_name(f, "mylist")) {
        h->type = kodo_link_hash_defined;
        h->u.def.section = s;
        h->u.def.value = 0;
      }
  }));
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.has_report("Removing unused section '.text.unused'"));
  EXPECT_TRUE(l.has_report("Removing unused section '.data.viaunused'"));
  EXPECT_FALSE(l.has_report("'.text.foo'"));
  EXPECT_FALSE(l.has_report("'mylist'"));
  EXPECT_EQ(l.reports.size(), 2u);

  outfile o(l.out_path);
  kodo_section *text = kodo_get_section_by_name(o.f, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->size, 12u);
  EXPECT_EQ(o.sym("unused"), nullptr);
  kodo_section *data = kodo_get_section_by_name(o.f, ".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->size, 8u);
  kodo_section *list = kodo_get_section_by_name(o.f, "mylist");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(o.word(o.value("_start") + 4), (BLR & 0xffff0000) | (o.value("bar") & 0xffff));
}

// Two objects carrying the same COMDAT group and the same link-once
// section: the first copy is kept, the second dropped, and references
// from both objects go to the kept copy. A reference to a local symbol of
// the dropped copy is an error outside debugging sections, and goes to
// the kept copy's place in both cases.
TEST(LinkOnce, FirstCopyKept) {
  auto make = [](uint32_t mark) {
    tobj o;
    o.text(be32({BL}), ".text");
    o.text(be32({mark, BLR}), ".text.inl");
    o.text(be32({mark | 1, BLR}), ".gnu.linkonce.t.once");
    o.global("inl", ".text.inl", 0, 8, STT_FUNC);
    o.global("once", ".gnu.linkonce.t.once", 0, 8, STT_FUNC);
    o.local("inl_local", ".text.inl", 4);
    o.group("inl", {".text.inl"});
    o.data(be32({0, 0, 0}));
    o.sec(".debug_info", SHT_PROGBITS, 0, be32({0}), 1);
    o.rel(".text", 0, "inl", R_PPC_REL24);
    o.rel(".data", 0, "once", R_PPC_ADDR32);
    o.rel(".data", 4, "inl", R_PPC_ADDR32);
    o.rel(".data", 8, "inl_local", R_PPC_ADDR32);
    o.rel(".debug_info", 0, "inl_local", R_PPC_ADDR32);
    return o;
  };
  tobj a = make(0x38600001), b = make(0x38600002);
  a.global("_start", ".text", 0);
  tlink l;
  ASSERT_TRUE(l.open_output("once"));
  ASSERT_TRUE(l.add(a.write("a")));
  std::string bpath = b.write("b");
  ASSERT_TRUE(l.add(bpath));
  EXPECT_TRUE(l.multiple.empty());
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  ASSERT_EQ(l.messages.size(), 1u);
  EXPECT_EQ(l.messages[0], "`inl_local' referenced in section `.data' of " + bpath +
                               ": defined in discarded section `.text.inl' of " + bpath + "\n");
  EXPECT_TRUE(l.failed);

  outfile o(l.out_path);
  kodo_section *text = kodo_get_section_by_name(o.f, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->size, 4u + 8 + 8 + 4);
  kodo_vma inl = o.value("inl"), once = o.value("once");
  EXPECT_EQ(o.word(inl), 0x38600001u);
  EXPECT_EQ(o.word(once), 0x38600001u | 1);
  kodo_section *data = kodo_get_section_by_name(o.f, ".data");
  ASSERT_NE(data, nullptr);
  for (kodo_vma d : {data->vma, data->vma + 12}) {
    EXPECT_EQ(o.word(d), once);
    EXPECT_EQ(o.word(d + 4), inl);
    EXPECT_EQ(o.word(d + 8), inl + 4);
  }
  kodo_section *debug = kodo_get_section_by_name(o.f, ".debug_info");
  ASSERT_NE(debug, nullptr);
  uint8_t w[8];
  ASSERT_TRUE(kodo_get_section_contents(o.f, debug, w, 0, 8));
  EXPECT_EQ(be32({static_cast<uint32_t>(inl + 4), static_cast<uint32_t>(inl + 4)}), std::vector<uint8_t>(w, w + 8));
}
