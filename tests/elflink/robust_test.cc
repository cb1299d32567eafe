// Inputs with counts, indexes and offsets that do not fit: the link
// reports them and fails or goes on, never reading or writing out of
// bounds (run under the sanitizer to see that).
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {
constexpr uint32_t BLR = 0x4e800020;

struct bad_input {
  const char *title;
  std::function<void(tobj &)> spoil;
  const char *report;  // a text expected among the messages and reports
  bool fails;
};

std::vector<uint8_t> str(const char *s, size_t n) { return std::vector<uint8_t>(s, s + n); }

}  // namespace

TEST(Robust, BadIndexesAndOffsets) {
  const bad_input cases[] = {
      {"relocation symbol index past the table", [](tobj &o) { o.raw_rel(".data", 0, 1000, R_PPC_ADDR32); },
       "bad reloc symbol index", true},
      {"relocation offset past the section", [](tobj &o) { o.rel(".data", 0x1000, "_start", R_PPC_ADDR32); }, "", true},
      {"relocation offset straddling the end", [](tobj &o) { o.rel(".data", 6, "_start", R_PPC_ADDR32); }, "", true},
      {"unknown relocation type", [](tobj &o) { o.rel(".data", 0, "_start", 200); }, "unknown relocation type 200",
       true},
      {"symbol in a section that does not exist",
       [](tobj &o) {
         o.global("nowhere", ".text", 0);
         o.syms.back().raw_shndx = 200;
         o.rel(".data", 0, "nowhere", R_PPC_ADDR32);
       },
       "symbol `nowhere' has a section index (200) beyond the section headers", true},
      {"merge entity larger than the section",
       [](tobj &o) {
         o.sec(".rodata.cst", SHT_PROGBITS, SHF_ALLOC | SHF_MERGE, be32({1, 2}), 4, 0x40000000);
       },
       "", false},
      {"stabs string offset past the string table",
       [](tobj &o) {
         // The header entry (one symbol, 8 bytes of strings), then an
         // entry whose string lies far past them.
         std::vector<uint8_t> stab = be32({1, 0x00000001, 8, 0x7fffffff, 0x64000000, 0});
         o.sec(".stab", SHT_PROGBITS, 0, stab, 4, 12);
         o.sec(".stabstr", SHT_STRTAB, 0, str("\0a.c\0b.c", 8), 1);
       },
       "Stabs entry has invalid string index", true},
  };
  for (const bad_input &c : cases) {
    for (int gc = 0; gc < 2; gc++) {
      SCOPED_TRACE(std::string(c.title) + (gc ? ", collecting garbage" : ""));
      tobj a;
      a.text(be32({BLR}));
      a.data(be32({0, 0}));
      a.global("_start", ".text", 0);
      a.rel(".text", 0, ".data", R_PPC_NONE);  // keeps .data when collecting
      c.spoil(a);
      tlink l;
      kodo_sym_chain root{nullptr, "_start"};
      l.info.gc_sections = gc;
      l.info.gc_roots = &root;
      ASSERT_TRUE(l.open_output("bad"));
      bool ok = l.add(a.write("bad"));
      if (ok && l.place()) ok = l.finish();
      std::string all;
      for (const std::string &m : l.messages) all += m + "\n";
      for (const std::string &m : l.reports) all += m + "\n";
      if (c.fails) {
        EXPECT_TRUE(!ok || l.failed) << all;
        EXPECT_FALSE(all.empty());
      } else {
        EXPECT_TRUE(ok && !l.failed) << all;
      }
      EXPECT_NE(all.find(c.report), std::string::npos) << all;
    }
  }
}
