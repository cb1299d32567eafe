// Section garbage collection in 64-bit links: a function nothing calls is
// dropped with its ".opd" descriptor, while a function whose descriptor is
// referenced keeps its code; the relocations inside ".opd" keep nothing by
// themselves.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

obj64 program() {
  obj64 o;
  // _start: bl .f1; nop; li r3,data@l; blr
  o.text(words({BL, NOP, 0x38600000, BLR}), ".text._start");
  o.global("_start", ".text._start", 0);
  o.reloc(".text._start", 0, ".f1", R_PPC64_REL24);
  o.reloc(".text._start", 10, ".data", R_PPC64_ADDR16_LO);
  o.text(words({0x38600001, BLR}), ".text.f1");
  o.text(words({0x38600002, BLR}), ".text.f2");
  o.text(words({0x38600003, BLR}), ".text.f3");
  o.global(".f1", ".text.f1", 0);
  o.global(".f2", ".text.f2", 0);
  o.global(".f3", ".text.f3", 0);
  o.descriptor("f1", ".f1");
  o.descriptor("f2", ".f2");
  o.descriptor("f3", ".f3");
  // A pointer to f3: its descriptor, hence its code, stays.
  o.data(zeros(8));
  o.reloc(".data", 0, "f3", R_PPC64_ADDR64);
  return o;
}

}  // namespace

TEST(GarbageCollection, UnusedFunctionGoesWithItsDescriptor) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("gc"));
    L.info.gc_sections = 1;
    ASSERT_TRUE(L.add(program(), "gc.o")) << L.all_messages();
    link_options opt;
    opt.edit = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  // f1 is called, f3's descriptor is referenced; f2 is gone, code and
  // descriptor.
  EXPECT_EQ(f.section(".text")->size, 16u + 8u + 8u);
  kodo_section *opd = f.section(".opd");
  ASSERT_NE(opd, nullptr);
  EXPECT_EQ(opd->size, 48u);
  kodo_vma f1 = f.value(".f1"), f3 = f.value(".f3");
  EXPECT_EQ(f.word(f1), 0x38600001u);
  EXPECT_EQ(f.word(f3), 0x38600003u);
  EXPECT_EQ(f.dword(f.value("f1")), f1);
  EXPECT_EQ(f.dword(f.value("f3")), f3);
  EXPECT_EQ(f.value("f3"), opd->vma + 24);
  EXPECT_EQ(f.dword(f.section(".data")->vma), opd->vma + 24);
  std::vector<std::string> syms = lines_with(read_back(out), "sym ");
  for (const std::string &l : syms) {
    EXPECT_EQ(l.find("sym f2 "), std::string::npos) << l;
    EXPECT_EQ(l.find("sym .f2 "), std::string::npos) << l;
  }
  remove(out.c_str());
}

TEST(GarbageCollection, OpdRelocationsKeepNothingByThemselves) {
  link64 L;
  ASSERT_TRUE(L.open("gcopd"));
  L.info.gc_sections = 1;
  obj64 o = program();
  o.find(".data")->relocs.clear();
  ASSERT_TRUE(L.add(o, "gc.o"));
  ASSERT_TRUE(L.link()) << L.all_messages();
  kodo_file *in = L.info.input_files;
  EXPECT_FALSE(kodo_get_section_by_name(in, ".text.f1")->flags & SEC_EXCLUDE);
  EXPECT_TRUE(kodo_get_section_by_name(in, ".text.f2")->flags & SEC_EXCLUDE);
  EXPECT_TRUE(kodo_get_section_by_name(in, ".text.f3")->flags & SEC_EXCLUDE);
}
