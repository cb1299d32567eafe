// Function descriptors and dot symbols in 64-bit links: calls of code
// entries reach the code behind descriptors defined elsewhere, data
// references reach the descriptors, ".opd" holds code address and TOC
// pointer, and undefined code entries pair with their descriptors.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

// Defines descriptor foo with code entry .foo, and descriptor bar whose
// code has no dot symbol.
obj64 callee() {
  obj64 o;
  o.text(words({BLR, BLR}));
  o.descriptor("foo", ".text", 0);
  o.descriptor("bar", ".text", 4);
  o.global(".foo", ".text", 0);
  return o;
}

// Calls .foo and .bar, takes the address of foo.
obj64 caller() {
  obj64 o;
  o.text(words({BL, NOP, BL, NOP, BLR}));
  o.global("_start", ".text", 0);
  o.data(zeros(8));
  o.undef(".foo");
  o.undef(".bar");
  o.undef("foo");
  o.reloc(".text", 0, ".foo", R_PPC64_REL24);
  o.reloc(".text", 8, ".bar", R_PPC64_REL24);
  o.reloc(".data", 0, "foo", R_PPC64_ADDR64);
  return o;
}

uint32_t branch_to(kodo_vma from, kodo_vma to, uint32_t base = BL) {
  return base | static_cast<uint32_t>((to - from) & 0x3fffffc);
}

}  // namespace

TEST(Descriptors, CallsReachCodeAndDataReachesTheDescriptor) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("desc"));
    ASSERT_TRUE(L.add(callee(), "callee.o")) << L.all_messages();
    ASSERT_TRUE(L.add(caller(), "caller.o")) << L.all_messages();
    // The strong reference to .bar turned weak for the defined bar.
    auto *bar_code =
        reinterpret_cast<ppc64_link_hash_entry *>(kodo_link_hash_lookup(L.info.hash, ".bar", false, false, false));
    ASSERT_NE(bar_code, nullptr);
    EXPECT_EQ(bar_code->elf.root.type, kodo_link_hash_undefweak);
    EXPECT_TRUE(bar_code->undefined_before);
    for (kodo_link_hash_entry *u = L.info.hash->undefs; u; u = u->u.undef.next) EXPECT_NE(u, &bar_code->elf.root);
    ASSERT_TRUE(L.link()) << L.all_messages();
    EXPECT_TRUE(L.undefined.empty());
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_vma start = f.value("_start"), foo_code = f.value(".foo"), foo = f.value("foo"), bar = f.value("bar");
  kodo_section *opd = f.section(".opd");
  ASSERT_NE(opd, nullptr);
  EXPECT_EQ(f.word(start), branch_to(start, foo_code));
  // .bar became the code its descriptor names: 4 bytes into the callee.
  EXPECT_EQ(f.word(start + 8), branch_to(start + 8, foo_code + 4));
  EXPECT_EQ(f.dword(f.section(".data")->vma), foo);
  EXPECT_EQ(f.dword(foo), foo_code);
  EXPECT_EQ(f.dword(bar), foo_code + 4);
  // Without TOC sections the TOC is the first writable section: ".opd".
  EXPECT_EQ(f.dword(foo + 8), opd->vma + 0x8000);
  EXPECT_EQ(f.dword(bar + 8), opd->vma + 0x8000);

  std::vector<std::string> lines = read_back(out, {"d:" + hex(foo).substr(2)});
  EXPECT_EQ(lines_with(lines, "d:"), std::vector<std::string>{"d:" + hex(foo).substr(2) + " " + [&] {
              char b[17];
              snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(foo_code));
              return std::string(b);
            }()});
  // The weakened code entry is local in the output.
  for (const std::string &l : lines_with(lines, "sym .bar ")) EXPECT_NE(l.find("STB_LOCAL"), std::string::npos) << l;
  remove(out.c_str());
}
