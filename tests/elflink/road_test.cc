// The road of one link: objects and an archive into an executable, with
// symbols resolved, members pulled only when needed, diagnostics reported
// through the callbacks, and relocations applied; the output is read back
// through the library and through an independent reader.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {

constexpr uint32_t NOP = 0x60000000, BL = 0x48000001, BLR = 0x4e800020;

}  // namespace

TEST(Road, ObjectsAndArchiveIntoExecutable) {
  tobj a;
  a.text(be32({BL, NOP, BL, BLR}));
  a.data(be32({0, 0}));
  a.global("_start", ".text", 0, 16, STT_FUNC);
  a.undef("foo");
  a.undef("libfn");
  a.undef("bar");
  a.rel(".text", 0, "foo", R_PPC_REL24);
  a.rel(".text", 8, "libfn", R_PPC_REL24);
  a.rel(".data", 0, "bar", R_PPC_ADDR32, 4);
  a.rel(".data", 4, ".text", R_PPC_ADDR32, 8);

  tobj b;
  b.text(be32({NOP, BLR}));
  b.data(be32({0x11111111, 0x22222222}));
  b.global("foo", ".text", 4, 4, STT_FUNC);
  b.global("bar", ".data", 0, 8, STT_OBJECT);

  // The archive: m1 defines what m2 needs (an earlier member pulled by a
  // later one), m2 what a.o needs, m3 nothing anyone needs.
  tobj m1, m2, m3;
  m1.text(be32({BLR}));
  m1.global("libfn2", ".text", 0, 4, STT_FUNC);
  m2.text(be32({BL}));
  m2.global("libfn", ".text", 0, 4, STT_FUNC);
  m2.undef("libfn2");
  m2.rel(".text", 0, "libfn2", R_PPC_REL24);
  m3.text(be32({BLR}));
  m3.global("unused", ".text", 0, 4, STT_FUNC);
  m3.undef("never_defined");
  std::string lib = make_archive({m1.write("m1"), m2.write("m2"), m3.write("m3")}, "lib");
  ASSERT_FALSE(lib.empty());

  tlink l;
  ASSERT_TRUE(l.open_output("road"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.add(b.write("b")));
  ASSERT_TRUE(l.add(lib));
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_NE(l.members[0].find("m2.o"), std::string::npos);
  EXPECT_NE(l.members[1].find("m1.o"), std::string::npos);
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_TRUE(l.undefined.empty());
  EXPECT_TRUE(l.multiple.empty());
  EXPECT_FALSE(l.failed);

  outfile o(l.out_path);
  ASSERT_NE(o.f, nullptr);
  EXPECT_TRUE(o.f->flags & EXEC_P);
  kodo_vma start = o.value("_start"), foo = o.value("foo"), libfn = o.value("libfn"), libfn2 = o.value("libfn2");
  kodo_vma bar = o.value("bar");
  EXPECT_EQ(o.sym("unused"), nullptr);
  EXPECT_EQ(o.f->start_address, start);
  EXPECT_GE(start, 0x01800000u);
  EXPECT_EQ(o.word(start), BL | ((foo - start) & 0x03fffffc));
  EXPECT_EQ(o.word(start + 8), BL | ((libfn - start - 8) & 0x03fffffc));
  EXPECT_EQ(o.word(libfn), BL | ((libfn2 - libfn) & 0x03fffffc));
  kodo_vma data = o.value("bar") - 0;  // b's .data follows a's in .data
  (void)data;
  kodo_section *d = kodo_get_section_by_name(o.f, ".data");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(o.word(d->vma), bar + 4);
  EXPECT_EQ(o.word(d->vma + 4), start + 8);
  EXPECT_EQ(o.word(bar), 0x11111111u);

  // The same facts through the independent reader.
  char hex[32];
  snprintf(hex, sizeof hex, "%#llx", static_cast<unsigned long long>(d->vma));
  std::vector<std::string> lines = read_back(l.out_path, {hex});
  EXPECT_EQ(find_line(lines, "type"), "type ET_EXEC");
  char want[64];
  snprintf(want, sizeof want, "entry %#llx", static_cast<unsigned long long>(start));
  EXPECT_EQ(find_line(lines, "entry"), want);
  snprintf(want, sizeof want, "word %s %08llx", hex, static_cast<unsigned long long>(bar + 4));
  EXPECT_EQ(find_line(lines, "word"), want);
  snprintf(want, sizeof want, "sym foo %#llx STB_GLOBAL STT_FUNC", static_cast<unsigned long long>(foo));
  EXPECT_EQ(find_line(lines, "sym foo ").substr(0, strlen(want)), want);
  EXPECT_NE(find_line(lines, "phdr PT_LOAD"), "");
}

// Definitions meeting each other: a second strong definition is reported
// through the callback naming the symbol; a weak one yields silently; two
// commons take the larger size and alignment.
TEST(Road, DefinitionsMeeting) {
  tobj a, b;
  a.text(be32({BLR, BLR}));
  a.global("_start", ".text", 0);
  a.global("dup", ".text", 4);
  a.global("soft", ".text", 0);
  a.common("shared", 4, 4);
  b.text(be32({NOP, BLR}));
  b.global("dup", ".text", 0);
  b.weak("soft", ".text", 4);
  b.weak("lonely_weak", ".text", 4);
  b.common("shared", 16, 16);

  tlink l;
  ASSERT_TRUE(l.open_output("defs"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.add(b.write("b")));
  EXPECT_EQ(l.multiple, std::vector<std::string>{"dup"});
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0], "common shared 4 16");
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());

  outfile o(l.out_path);
  kodo_vma start = o.value("_start");
  EXPECT_EQ(o.value("dup"), start + 4);
  EXPECT_EQ(o.value("soft"), start);
  EXPECT_EQ(o.value("lonely_weak"), start + 8 + 4);
  kodo_symbol *c = o.sym("shared");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->section->name, ".bss");
  EXPECT_EQ((c->value + c->section->vma) % 16, 0u);
  kodo_section *bss = kodo_get_section_by_name(o.f, ".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_GE(bss->size, 16u);
}

// A relocation against a symbol nobody defines is reported through the
// callback and fails the link; a weak undefined symbol resolves to zero.
TEST(Road, UndefinedSymbols) {
  tobj a;
  a.text(be32({BL}));
  a.data(be32({0xffffffff, 0xffffffff}));
  a.global("_start", ".text", 0);
  a.undef("missing");
  a.undef("maybe", STB_WEAK);
  a.rel(".data", 0, "missing", R_PPC_ADDR32);
  a.rel(".data", 4, "maybe", R_PPC_ADDR32);

  tlink l;
  ASSERT_TRUE(l.open_output("undef"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.place());
  l.finish();
  EXPECT_EQ(l.undefined, std::vector<std::string>{"missing"});
  EXPECT_TRUE(l.failed);

  // Without the strong reference the link succeeds and the weak one is 0.
  tobj b;
  b.text(be32({BLR}));
  b.data(be32({0xffffffff}));
  b.global("_start", ".text", 0);
  b.undef("maybe", STB_WEAK);
  b.rel(".data", 0, "maybe", R_PPC_ADDR32);
  tlink k;
  ASSERT_TRUE(k.open_output("weak"));
  ASSERT_TRUE(k.add(b.write("b")));
  ASSERT_TRUE(k.place());
  ASSERT_TRUE(k.finish());
  EXPECT_TRUE(k.undefined.empty());
  EXPECT_FALSE(k.failed);
  outfile o(k.out_path);
  kodo_section *d = kodo_get_section_by_name(o.f, ".data");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(o.word(d->vma), 0u);
}
