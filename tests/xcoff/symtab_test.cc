// Reading XCOFF symbol tables: names, classes, references, line numbers,
// the listing and the source-line lookup.
#include "tests/xcoff/xcoff_util.h"

#include <map>

namespace {

// At 20 characters this name is too long for the 14 bytes inside a file auxiliary entry, so it has
// to be read from the string table.
const char long_file[] = "a_twenty_char_name.c";

// An object with two source files, two functions with line numbers (out
// of address order), and symbols of the special classes.
struct SymtabImage {
  XImage img;
  SymtabImage() {
    XImage::Sec &text = img.section(".text", STYP_TEXT, std::string(0x40, '\0'), 0x100);
    // The layout runs twice: here without line entries, and again once they are set, so that
    // lnnoptr holds their final file offset for the symbols below.
    img.layout();
    uint32_t lines = 0;
    // Line entries are laid out after the contents (there are no relocations).
    text.lines = {XImage::line(6, 0), XImage::line(0x110, 1), XImage::line(0x114, 2), XImage::line(11, 0),
                  XImage::line(0x104, 1)};
    img.layout();
    lines = img.lnnoptr[0];
    // The value 4 is the index of the next .file entry. The name "abcdefghij.cpp" is exactly 14
    // characters and fills the field in the auxiliary entry with no room for a NUL.
    img.sym(".file", 4, N_DEBUG, 0, C_FILE, 1);  // 0
    img.aux_file("abcdefghij.cpp");
    img.sym(".text", 0x100, 1, 0, C_HIDEXT, 1);  // 2
    img.aux_csect(0x40, (2 << 3) | XTY_SD, XMC_PR);
    img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 4
    img.aux_file(long_file);
    img.sym("main", 0x110, 1, 0x20, C_EXT, 2);  // 6
    img.aux_fcn(0, 0x10, lines, 0);
    img.aux_csect(2, XTY_LD, XMC_PR);
    img.sym(".bf", 0x110, 1, 0, C_FCN, 1);  // 9
    img.aux_lnsz(0, 10, 0);
    img.sym("helper", 0x104, 1, 0x20, C_EXT, 2);  // 11
    // Line entries are 6 bytes each, so lines + 18 is the fourth one, where helper's group starts.
    img.aux_fcn(0, 0xc, lines + 18, 0);
    img.aux_csect(2, XTY_LD, XMC_PR);
    img.sym(".bf", 0x104, 1, 0, C_FCN, 1);  // 14
    img.aux_lnsz(0, 20, 0);
    img.sym("bstat", 5, N_DEBUG, 0, C_BSTAT, 0);          // 16
    img.sym("weird", 0x108, 1, 0, C_AIX_WEAKEXT, 0);      // 17
    // lines + 12 is the offset of the third entry; reading turns it into the entry's index 2.
    img.sym("incl", lines + 12, N_DEBUG, 0, C_BINCL, 0);  // 18
    img.sym("undef", 0, 0, 0, C_EXT, 1);                  // 19
    img.aux_csect(0, XTY_ER, XMC_PR);
    img.sym("comm", 8, 0, 0, C_EXT, 1);  // 21
    img.aux_csect(8, XTY_CM, XMC_RW);
    img.sym("hid0", 0, 0, 0, C_HIDEXT, 1);  // 23
    img.aux_csect(0, XTY_SD, XMC_RW);
    img.sym("a_long_symbol_name", 0x120, 1, 0, C_STAT, 0);  // 25
  }
};

// emplace keeps the first symbol of a name, so ".bf" finds the one that belongs to main. The
// terminating null pointer is skipped.
std::map<std::string, kodo_symbol *> by_name(const std::vector<kodo_symbol *> &syms) {
  std::map<std::string, kodo_symbol *> m;
  for (kodo_symbol *s : syms)
    if (s) m.emplace(s->name, s);
  return m;
}

TEST(XcoffSymtab, ClassesNamesAndReferences) {
  ScratchDir dir;
  SymtabImage si;
  write_file(dir.file("s.o"), si.img.build());
  Reports reports;
  kodo_file *f = open_object(dir.file("s.o"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  // Fourteen symbols and the terminating null pointer; auxiliary entries are not counted.
  ASSERT_EQ(syms.size(), 15u);
  // A .file symbol takes its name from the auxiliary entry.
  EXPECT_STREQ(syms[0]->name, "abcdefghij.cpp");
  EXPECT_STREQ(syms[2]->name, long_file);
  auto m = by_name(syms);

  // Values are relative to the section, so main at 0x110 becomes 0x10. "weird" keeps 0x108 because
  // its class is not recognised and it is treated as a debugging symbol.
  struct Expect {
    const char *name;
    unsigned flags;
    const char *section;
    kodo_vma value;
  } expects[] = {
      {"main", SYM_GLOBAL | SYM_FUNCTION | SYM_NOT_AT_END, ".text", 0x10},
      {"helper", SYM_GLOBAL | SYM_FUNCTION | SYM_NOT_AT_END, ".text", 0x4},
      {".text", SYM_LOCAL | SYM_NOT_AT_END, ".text", 0},
      {".bf", SYM_LOCAL, ".text", 0x10},
      {"bstat", SYM_DEBUGGING, "*ABS*", 5},
      {"weird", SYM_DEBUGGING, ".text", 0x108},
      {"incl", SYM_DEBUGGING, ".text", 2},
      {"undef", SYM_NOT_AT_END, "*UND*", 0},
      {"comm", SYM_NOT_AT_END, "*COM*", 8},
      {"hid0", SYM_LOCAL | SYM_NOT_AT_END, "*UND*", 0},
      {"a_long_symbol_name", SYM_LOCAL, ".text", 0x20},
  };
  for (const Expect &e : expects) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(m.count(e.name));
    kodo_symbol *s = m[e.name];
    EXPECT_EQ(s->flags, e.flags);
    EXPECT_STREQ(s->section->name, e.section);
    EXPECT_EQ(s->value, e.value);
  }
  EXPECT_NE(reports.text().find("s.o: Unrecognized storage class 111 for .text symbol `weird'"), std::string::npos)
      << reports.text();
  EXPECT_NE(reports.text().find("local symbol `hid0' has no section"), std::string::npos) << reports.text();

  // The C_BSTAT value names an entry, and reads back as its index.
  kodo_symbol_summary info;
  kodo_get_symbol_info(f, m["bstat"], &info);
  EXPECT_EQ(info.value, 5u);
  coff_syment se;
  ASSERT_TRUE(kodo_coff_get_syment(f, m["bstat"], &se));
  EXPECT_EQ(se.n_value, 5u);
  EXPECT_EQ(print_full(f, m["bstat"]), "[ 16](sec -2)(fl 0x00)(ty   0)(scl 143) (nx 0) 0x00000005 bstat");

  coff_auxent aux;
  EXPECT_TRUE(kodo_coff_get_auxent(f, m["main"], 1, &aux));
  EXPECT_EQ(aux.x_csect.x_scnlen, 2);  // the label's csect index
  // main has two auxiliary entries, numbered 0 and 1, so 2 is the first number out of range.
  EXPECT_FALSE(kodo_coff_get_auxent(f, m["main"], 2, &aux));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  kodo_close(f);
}

TEST(XcoffSymtab, LineNumbersAreSortedAndListed) {
  Reports quiet;
  ScratchDir dir;
  SymtabImage si;
  write_file(dir.file("s.o"), si.img.build());
  kodo_file *f = open_object(dir.file("s.o"));
  ASSERT_NE(f, nullptr);
  auto m = by_name(symbols_of(f));
  kodo_section *text = f->sections;
  ASSERT_NE(coff_lines_of(text).lineno, nullptr);
  // In the file main's group comes first, but helper starts at 0x104, below main's 0x110. After
  // sorting, helper's head and its one line take slots 0 and 1, and main's head is in slot 2.
  EXPECT_EQ(coff_lines_of(text).lineno[0].u.sym, m["helper"]);
  EXPECT_EQ(coff_lines_of(text).lineno[2].u.sym, m["main"]);
  kodo_lineno *l = f->target->get_lineno(f, m["main"]);
  ASSERT_EQ(l, &coff_lines_of(text).lineno[2]);
  // The entry after the head is the function's first line, with its address as an offset in the
  // section: 0x110 - 0x100.
  EXPECT_EQ(l[1].line_number, 1u);
  EXPECT_EQ(l[1].u.offset, 0x10u);

  // The listing prints the file offset of the line entries, which depends on the layout, so the
  // expected text is put together from the image.
  char lnnos[16];
  snprintf(lnnos, sizeof lnnos, "%u", si.img.lnnoptr[0]);
  EXPECT_EQ(print_full(f, m["main"]), std::string("[  6](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 2) 0x00000110 main\n"
                                                  "AUX tagndx 0 ttlsiz 0x10 lnnos ") +
                                          lnnos +
                                          " next 0\n"
                                          "AUX indx    2 prmhsh 0 snhsh 0 typ 2 algn 0 clss 0 stb 0 snstb 0\n"
                                          "main :\n"
                                          "   1 : 00000110\n"
                                          "   2 : 00000114");
  EXPECT_EQ(print_full(f, m[".bf"]),
            "[  9](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00000110 .bf\n"
            "AUX lnno 10 size 0x0 tagndx 0");
  kodo_close(f);
}

TEST(XcoffSymtab, SuccessiveLineLookups) {
  Reports quiet;
  ScratchDir dir;
  SymtabImage si;
  write_file(dir.file("s.o"), si.img.build());
  kodo_file *f = open_object(dir.file("s.o"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  const char *file, *func;
  unsigned line;
  ASSERT_TRUE(kodo_find_nearest_line(f, f->sections, syms.data(), 0, &file, &func, &line));
  EXPECT_EQ(func, nullptr);
  EXPECT_EQ(line, 0u);
  ASSERT_TRUE(kodo_find_nearest_line(f, f->sections, syms.data(), 0x14, &file, &func, &line));
  EXPECT_STREQ(func, "main");
  EXPECT_EQ(line, 11u);
  EXPECT_STREQ(file, long_file);
  // This address is lower than the previous one, so an answer continued from the last lookup's
  // position would be wrong.
  ASSERT_TRUE(kodo_find_nearest_line(f, f->sections, syms.data(), 0x8, &file, &func, &line));
  EXPECT_STREQ(func, "helper");
  EXPECT_EQ(line, 20u);
  // helper stands after the second .file entry, yet the first file is expected: offset 8 lies
  // below main at 0x10, the first symbol after that entry, and above .text at 0.
  EXPECT_STREQ(file, "abcdefghij.cpp");
  kodo_close(f);
}

TEST(XcoffSymtab, StringTables) {
  ScratchDir dir;
  // A symbol table that ends at the end of the file: the string table is
  // empty, which is fine for inline names.
  {
    XImage img;
    img.section(".text", STYP_TEXT, "abcd");
    img.sym("short", 0, 1, 0, C_EXT, 0);
    img.strtab = false;
    write_file(dir.file("a.o"), img.build());
    kodo_file *f = open_object(dir.file("a.o"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(symbols_of(f).size(), 2u);
    kodo_close(f);
  }
  // The size overrides the one stored in the table. 3 is less than the 4-byte length field itself,
  // 1000 reaches beyond the file, and 10 leaves 6 bytes for an 18-character name, which then has
  // no end inside the table.
  struct {
    const char *name;
    int size;
    const char *report;
  } cases[] = {
      {"length 3", 3, "bad string table size 3"},
      {"past the end", 1000, nullptr},
      {"name runs off the table", 10, "bad name offset"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XImage img;
    img.section(".text", STYP_TEXT, "abcd");
    img.sym("a_rather_long_name", 0, 1, 0, C_EXT, 0);
    img.strtab_size = c.size;
    std::string bytes = img.build();
    write_file(dir.file("b.o"), bytes);
    Reports reports;
    kodo_file *f = open_object(dir.file("b.o"));
    // Opening must succeed; the damage shows only when the symbol table is read, by the next call.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kodo_get_symtab_upper_bound(f), -1);
    // For the case without a report text only the failure is checked.
    if (c.report) {
      EXPECT_NE(reports.text().find(c.report), std::string::npos) << reports.text();
    }
    kodo_close(f);
  }
}

TEST(XcoffSymtab, ReferencesOutsideTheTableStayNumbers) {
  ScratchDir dir;
  XImage img;
  img.section(".text", STYP_TEXT, "abcd");
  img.sym("f", 0, 1, 0x20, C_EXT, 2);
  img.aux_fcn(500, 4, 0, 700);                // tag and end beyond the table
  img.aux_csect(900, XTY_LD, XMC_PR);         // label csect beyond the table
  img.sym("b", 800, N_DEBUG, 0, C_BSTAT, 0);  // value beyond the table
  // With f at 0 to 2 and b at 3, this symbol has index 4, the number in the expected report.
  img.sym("g", 0, 1, 0, C_EXT, 3);            // three aux entries, none there
  write_file(dir.file("r.o"), img.build());
  {
    Reports reports;
    kodo_file *f = open_object(dir.file("r.o"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kodo_get_symtab_upper_bound(f), -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    EXPECT_EQ(reports.text(), "r.o: symbol table entry 4 has 3 auxiliary entries beyond the table\n");
    kodo_close(f);
  }
  // Without the last symbol the table is complete again, and only the references out of range
  // remain.
  img.syms.pop_back();
  write_file(dir.file("r.o"), img.build());
  kodo_file *f = open_object(dir.file("r.o"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  ASSERT_EQ(syms.size(), 3u);
  coff_symbol *cf = (coff_symbol *)syms[0];
  // The fix flags mark fields that were turned into pointers to entries. They must stay false
  // here, or a later reader would take the raw numbers for pointers. native[1] is the function
  // entry, native[2] the csect entry.
  EXPECT_FALSE(cf->native[1].fix_tag);
  EXPECT_FALSE(cf->native[1].fix_end);
  EXPECT_FALSE(cf->native[2].fix_scnlen);
  EXPECT_FALSE(((coff_symbol *)syms[1])->native->fix_value);
  EXPECT_EQ(syms[1]->value, 800u);
  // The text is not compared; the call shows that printing copes with references left as numbers.
  print_full(f, syms[0]);
  kodo_close(f);
}

}  // namespace
