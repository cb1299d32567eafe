// Architectures, the string hash table, string tables, sections and symbol
// classes.
#include "test_util.h"

namespace {

const char *scan(const char *text) {
  const kodo_arch_info *a = kodo_scan_arch(text);
  return a ? a->printable_name : nullptr;
}

// Names are matched without regard to case, and a bare family name or one with an empty machine
// gives that family's default. A lone number works for 6000 but not for 603, which needs its
// family in front.
TEST(Arch, ScanLookupAndCompatibility) {
  struct {
    const char *text;
    const char *want;
  } cases[] = {{"powerpc", "powerpc:common"},    {"rs6000", "rs6000:6000"},
               {"POWERPC:E500", "powerpc:e500"}, {"6000", "rs6000:6000"},
               {"powerpc:", "powerpc:common"},   {"603", nullptr},
               {"powerpc603", "powerpc:603"},    {"powerpc:common64", "powerpc:common64"}};
  for (auto &c : cases) {
    if (c.want)
      EXPECT_STREQ(scan(c.text), c.want) << c.text;
    else
      EXPECT_EQ(scan(c.text), nullptr) << c.text;
  }
  EXPECT_STREQ(kodo_lookup_arch(kodo_arch_powerpc, 0)->printable_name, "powerpc:common");
  EXPECT_EQ(kodo_lookup_arch(kodo_arch_powerpc, 999), nullptr);
  EXPECT_STREQ(kodo_printable_arch_mach(kodo_arch_powerpc, 999), "UNKNOWN!");
  EXPECT_EQ(kodo_arch_mach_octets_per_byte(kodo_arch_powerpc, 999), 1u);

  auto info = [](const char *name) { return kodo_scan_arch(name); };
  const kodo_arch_info *p603 = info("powerpc:603"), *p750 = info("powerpc:750");
  // The result is the entry to use for both inputs, or null if they cannot be combined: 603 with
  // 750 gives 750. The 603 does not go with common64, and rs1 does not go with the 603 although
  // rs6000:6000 does.
  EXPECT_EQ(powerpc_compatible(p603, p750), p750);
  EXPECT_EQ(powerpc_compatible(p603, info("powerpc:common64")), nullptr);
  EXPECT_EQ(rs6000_compatible(info("rs6000:rs1"), p603), nullptr);
  EXPECT_EQ(rs6000_compatible(info("rs6000:6000"), p603), p603);
  EXPECT_EQ(powerpc_compatible(p750, info("rs6000:6000")), p750);

  // The caller frees the array but not the names in it. The positions and the count of 23 follow
  // the known architectures, so a new one changes them.
  const char **names = kodo_arch_list();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "rs6000:6000");
  EXPECT_STREQ(names[4], "powerpc:common");
  int n = 0;
  while (names[n]) n++;
  EXPECT_EQ(n, 23);
  free(names);

  // A file of unknown architecture read as raw binary suits anything.
  kodo_file *a = kodo_create("a", nullptr), *b = kodo_create("b", nullptr);
  kodo_target raw = tobj_vec;
  raw.name = "binary";
  a->target = &raw;
  EXPECT_TRUE(kodo_default_set_arch_mach(b, kodo_arch_powerpc, kodo_mach_ppc_750));
  EXPECT_EQ(kodo_arch_get_compatible(a, b, false), &kodo_default_arch_struct);
  a->target = &tobj_vec;
  EXPECT_EQ(kodo_arch_get_compatible(a, b, false), nullptr);
  // A failed set does not keep the earlier 750: b falls back to the default entry.
  EXPECT_FALSE(kodo_default_set_arch_mach(b, kodo_arch_powerpc, 999));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  EXPECT_EQ(kodo_get_arch_info(b), &kodo_default_arch_struct);
  kodo_close_all_done(a);
  kodo_close_all_done(b);
}

// Returning false stops the traversal, so the third entry is the last one visited.
bool count_until(kodo_hash_entry *, void *data) {
  int *n = (int *)data;
  return ++*n < 3;
}

// The table grows once it is more than three quarters full: 251 * 3 / 4 is 188, so 188 keys leave
// the size alone and the next one moves it to 2039.
TEST(Hash, GrowthLookupAndTraversal) {
  kodo_hash_table t;
  ASSERT_TRUE(kodo_hash_table_init_n(&t, kodo_hash_newfunc, sizeof(kodo_hash_entry), 251));
  std::vector<std::string> keys;
  // The keys are made before the first lookup. The last is entered without a copy, so the table
  // points into its string, and a vector that grew later could move it.
  for (int i = 0; i < 189; i++) keys.push_back("key" + std::to_string(i));
  for (int i = 0; i < 188; i++) ASSERT_NE(kodo_hash_lookup(&t, keys[i].c_str(), true, true), nullptr);
  EXPECT_EQ(t.size, 251u);
  ASSERT_NE(kodo_hash_lookup(&t, keys[188].c_str(), true, false), nullptr);
  EXPECT_EQ(t.size, 2039u);
  // Every key is still found after the move, the uncopied one by pointer.
  for (int i = 0; i < 189; i++) {
    kodo_hash_entry *e = kodo_hash_lookup(&t, keys[i].c_str(), false, false);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->string, keys[i].c_str());
  }
  EXPECT_EQ(kodo_hash_lookup(&t, keys[188].c_str(), false, false)->string, keys[188].c_str());
  EXPECT_EQ(kodo_hash_lookup(&t, "absent", false, false), nullptr);
  kodo_hash_entry *empty = kodo_hash_lookup(&t, "", true, true);
  EXPECT_EQ(empty->hash, 0u);
  EXPECT_EQ(t.buckets[0], empty);
  int n = 0;
  kodo_hash_traverse(&t, count_until, &n);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(t.frozen);
  kodo_hash_table_free(&t);
}

// The third argument of an add turns on hashing: a hashed duplicate gets the old place 0, while an
// unhashed one is appended, at 4 and then at 8, taking four bytes with its terminator.
TEST(Strtab, DuplicatesAndXcoffLengths) {
  kodo_strtab *tab = _kodo_stringtab_init();
  EXPECT_EQ(_kodo_stringtab_add(tab, "abc", true, true), 0u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "abc", true, true), 0u);
  EXPECT_EQ(_kodo_stringtab_size(tab), 4u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "abc", false, false), 4u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "abc", false, true), 8u);
  EXPECT_EQ(_kodo_stringtab_size(tab), 12u);
  _kodo_stringtab_free(tab);

  // An XCOFF string has a two-byte big-endian length in front that counts the terminator. The
  // place returned is that of the text, so ab is at 2 and the table is 2 + 3 = 5 bytes long.
  kodo_strtab *x = _kodo_xcoff_stringtab_init();
  EXPECT_EQ(_kodo_stringtab_add(x, "ab", true, false), 2u);
  EXPECT_EQ(_kodo_stringtab_size(x), 5u);
  kodo_file *f = kodo_create("strtab", nullptr);
  f->target = &tobj_vec;
  ASSERT_TRUE(kodo_make_writable(f));
  ASSERT_TRUE(_kodo_stringtab_emit(f, x));
  kodo_in_memory *m = (kodo_in_memory *)f->stream;
  EXPECT_EQ(std::string((char *)m->buffer, m->size), std::string("\0\3ab\0", 5));
  _kodo_stringtab_free(x);
  kodo_close_all_done(f);
}

// A requested size is raised to a prime the table can use: 300 gives 509, while a million is held
// down to 32749. The setting is global, so it is set again at the end for tables made later.
TEST(Hash, DefaultSizes) {
  kodo_hash_set_default_size(300);
  kodo_hash_table t;
  ASSERT_TRUE(kodo_hash_table_init(&t, kodo_hash_newfunc, sizeof(kodo_hash_entry)));
  EXPECT_EQ(t.size, 509u);
  kodo_hash_table_free(&t);
  kodo_hash_set_default_size(1000000);
  ASSERT_TRUE(kodo_hash_table_init(&t, kodo_hash_newfunc, sizeof(kodo_hash_entry)));
  EXPECT_EQ(t.size, 32749u);
  kodo_hash_table_free(&t);
  kodo_hash_set_default_size(4051);
}

// False means no match, so the search goes on to the end and data gains one element per section.
bool always(kodo_file *, kodo_section *, void *data) {
  ((std::vector<int> *)data)->push_back(0);
  return false;
}

bool record_index(kodo_file *, kodo_section *s, void *data) {
  ((std::vector<int> *)data)->push_back(s->index);
  return false;
}

class SectionTest : public ::testing::Test {
protected:
  kodo_file *f = nullptr;
  void SetUp() override {
    f = kodo_create("sec.o", nullptr);
    f->target = &tobj_vec;
  }
  void TearDown() override { kodo_close_all_done(f); }
};

// A later section of the same name is found right behind the first, ahead of older duplicates, so
// a search by name visits 0, 2, 1 while the file's own list keeps the order of creation.
TEST_F(SectionTest, SameNameSectionsAndLookup) {
  kodo_section *a = kodo_make_section_anyway(f, ".text");
  kodo_section *b = kodo_make_section_anyway(f, ".text");
  kodo_section *c = kodo_make_section_anyway(f, ".text");
  EXPECT_EQ(kodo_get_section_by_name(f, ".text"), a);
  EXPECT_EQ(f->sections, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(f->last_section, c);
  EXPECT_EQ(f->section_count, 3u);
  EXPECT_EQ(b->id, a->id + 1);
  std::vector<int> order;
  kodo_get_section_by_name_if(f, ".text", record_index, &order);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
  // This maker refuses a name in use and the reserved *ABS*, while the old way hands back the
  // existing section or the shared absolute one.
  EXPECT_EQ(kodo_make_section(f, ".text"), nullptr);
  EXPECT_EQ(kodo_make_section(f, "*ABS*"), nullptr);
  EXPECT_EQ(kodo_make_section_old_way(f, "*ABS*"), &kodo_abs_section);
  EXPECT_EQ(kodo_make_section_old_way(f, ".text"), a);
  EXPECT_NE(a->symbol, nullptr);
  EXPECT_EQ(a->symbol->flags, SYM_SECTION_SYM);
  EXPECT_EQ(*kodo_section_symbol_ptr_ptr(a), a->symbol);

  kodo_make_section(f, ".data.1");
  // .data.1 is taken, so 2 is the first free number. With a counter the search starts there, and
  // the counter is left one past the number used: 7 gives .data.7 and becomes 8.
  char *unique = kodo_get_unique_section_name(f, ".data", nullptr);
  EXPECT_STREQ(unique, ".data.2");
  free(unique);
  int counter = 7;
  unique = kodo_get_unique_section_name(f, ".data", &counter);
  EXPECT_STREQ(unique, ".data.7");
  EXPECT_EQ(counter, 8);
  free(unique);
  std::vector<int> all;
  kodo_sections_find_if(f, always, &all);
  EXPECT_EQ(all.size(), 4u);
  kodo_section_list_clear(f);
  EXPECT_EQ(f->section_count, 0u);
  EXPECT_EQ(kodo_get_section_by_name(f, ".text"), nullptr);
}

// The range is checked against the section: 0 + 8 exceeds the 4 bytes, while an empty read at the
// very end is fine. A section without contents reads as zeros and refuses writes with its own
// error.
TEST_F(SectionTest, ContentsRanges) {
  ASSERT_TRUE(kodo_make_writable(f));
  f->format = kodo_object;
  kodo_section *s = kodo_make_section_with_flags(f, ".data", SEC_HAS_CONTENTS);
  s->size = 4;
  char buf[8];
  EXPECT_FALSE(kodo_get_section_contents(f, s, buf, 0, 8));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  EXPECT_TRUE(kodo_get_section_contents(f, s, buf, 4, 0));
  kodo_section *bss = kodo_make_section_with_flags(f, ".bss", SEC_ALLOC);
  bss->size = 8;
  memset(buf, 1, sizeof buf);
  EXPECT_TRUE(kodo_get_section_contents(f, bss, buf, 0, 8));
  EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
  EXPECT_FALSE(kodo_set_section_contents(f, bss, buf, 0, 1));
  EXPECT_EQ(kodo_get_error(), kodo_error_no_contents);

  // Reads go up to rawsize, writes only to size.
  s->size = 80;
  s->rawsize = 100;
  char big[100] = {};
  ASSERT_EQ(kodo_bwrite(big, 100, f), 100u);
  EXPECT_TRUE(kodo_get_section_contents(f, s, big, 0, 100));
  EXPECT_FALSE(kodo_set_section_contents(f, s, big, 0, 100));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  EXPECT_TRUE(kodo_set_section_contents(f, s, big, 0, 80));
  // The first successful write fixes the layout: from here on a size change and a new section are
  // refused.
  EXPECT_TRUE(f->output_has_begun);
  EXPECT_FALSE(kodo_set_section_size(f, s, 10));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  EXPECT_EQ(kodo_make_section(f, ".late"), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  f->direction = kodo_no_direction;
}

// In text, t is local and T global. Weak symbols get v or w while undefined and V or W once
// defined. The name picks R for .rodata.str1.1, the small-data flag picks g for .mydata, and a
// section without contents gives b. A symbol in text with no flags is a question mark.
TEST(Symbols, ClassLetters) {
  kodo_file *f = kodo_create("sym.o", nullptr);
  f->target = &tobj_vec;
  kodo_section *ro = kodo_make_section_with_flags(f, ".rodata.str1.1", SEC_HAS_CONTENTS);
  kodo_section *mydata = kodo_make_section_with_flags(f, ".mydata", SEC_DATA | SEC_SMALL_DATA | SEC_HAS_CONTENTS);
  kodo_section *text = kodo_make_section_with_flags(f, ".text", SEC_CODE | SEC_HAS_CONTENTS);
  kodo_section *other = kodo_make_section_with_flags(f, "other", 0);
  struct {
    unsigned flags;
    kodo_section *section;
    int want;
  } cases[] = {
      {SYM_WEAK | SYM_OBJECT, &kodo_und_section, 'v'},
      {SYM_WEAK, &kodo_und_section, 'w'},
      {0, &kodo_und_section, 'U'},
      {SYM_GLOBAL, &kodo_com_section, 'C'},
      {SYM_GLOBAL, ro, 'R'},
      {SYM_LOCAL, mydata, 'g'},
      {SYM_GLOBAL, &kodo_abs_section, 'A'},
      {0, text, '?'},
      {SYM_WEAK, text, 'W'},
      {SYM_WEAK | SYM_OBJECT, text, 'V'},
      {SYM_LOCAL, text, 't'},
      {SYM_GLOBAL | SYM_INDIRECT_FUNCTION, text, 'i'},
      {SYM_GLOBAL, &kodo_ind_section, 'I'},
      {SYM_LOCAL, other, 'b'},
  };
  for (auto &c : cases) {
    kodo_symbol s = {f, "s", 0, c.flags, c.section, {nullptr}};
    EXPECT_EQ(kodo_decode_symclass(&s), c.want) << (char)c.want;
  }
  EXPECT_TRUE(kodo_is_undefined_symclass('w'));
  EXPECT_FALSE(kodo_is_undefined_symclass('W'));
  EXPECT_STREQ(kodo_get_stab_name(0x64), "SO");
  EXPECT_EQ(kodo_get_stab_name(0x65), nullptr);

  kodo_symbol fn = {f, "main", 0x100, SYM_GLOBAL | SYM_FUNCTION, text, {nullptr}};
  kodo_symbol_summary sum;
  kodo_symbol_info(&fn, &sum);
  EXPECT_EQ(sum.type, 'T');
  EXPECT_EQ(sum.value, 0x100u);
  // Address printing of a 32-bit ELF file.
  kodo_file *elf = kodo_create("e.o", nullptr);
  testing::internal::CaptureStdout();
  kodo_print_symbol_vandf(elf, stdout, &fn);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00000100 g     F");
  char buf[32];
  kodo_sprintf_vma(elf, buf, 0x1234);
  EXPECT_STREQ(buf, "00001234");
  kodo_close_all_done(elf);
  kodo_close_all_done(f);
}

// The leading dot and the version after @@ stay out of the demangling and appear unchanged in the
// result. A name that is not mangled gives null, even with a dot. The caller frees the result.
TEST(Symbols, Demangling) {
  char *d = kodo_demangle(nullptr, "_Z1fv@@VERS_1", 3);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, "f()@@VERS_1");
  free(d);
  d = kodo_demangle(nullptr, "._Z1fv", 3);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, ".f()");
  free(d);
  EXPECT_EQ(kodo_demangle(nullptr, ".foo", 3), nullptr);
}

TEST(Settings, PageSizesAndByteOrders) {
  // Page sizes belong to named targets and not to a file, so the old value is kept and put back
  // after the change. An unknown name gives 0.
  kodo_vma saved = kodo_emul_get_maxpagesize("elf32-powerpc");
  EXPECT_EQ(saved, 0x10000u);
  EXPECT_EQ(kodo_emul_get_commonpagesize("elf32-powerpc"), 0x1000u);
  EXPECT_EQ(kodo_emul_get_maxpagesize("no-such"), 0u);
  // Setting reaches the twin of the other byte order.
  kodo_emul_set_maxpagesize("elf32-powerpc", 0x20000);
  EXPECT_EQ(kodo_emul_get_maxpagesize("elf32-powerpcle"), 0x20000u);
  kodo_emul_set_maxpagesize("elf32-powerpc", saved);

  kodo_file *big = kodo_create("big.o", nullptr);
  kodo_file *little = kodo_create("little.o", nullptr);
  little->target = &tobj_le_vec;
  EXPECT_EQ(kodo_get_arch_size(big), 32);
  // 0 is a real answer, no sign extension; -1 means the target gives none, and the error is set.
  EXPECT_EQ(kodo_get_sign_extend_vma(big), 0);
  EXPECT_EQ(kodo_get_sign_extend_vma(little), -1);
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  EXPECT_TRUE(_kodo_generic_verify_endian_match(big, big));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_kodo_generic_verify_endian_match(big, little));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KODO: big.o: compiled for a big endian system and target is little endian\n");
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  kodo_close_all_done(big);
  kodo_close_all_done(little);
}

TEST(Settings, GenericSectionReaderRange) {
  kodo_file *f = kodo_create("g", nullptr);
  f->target = &tobj_vec;
  kodo_section *s = kodo_make_section_with_flags(f, ".d", SEC_HAS_CONTENTS);
  s->size = 4;
  char buf[4];
  // An empty read at the end passes and 4 + 1 over 4 fails, here with invalid_operation where
  // kodo_get_section_contents reports bad_value.
  EXPECT_TRUE(_kodo_generic_get_section_contents(f, s, buf, 4, 0));
  EXPECT_FALSE(_kodo_generic_get_section_contents(f, s, buf, 4, 1));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  kodo_close_all_done(f);
}

TEST(Settings, InMemoryOutputsBecomeReadable) {
  // Recognition of the bytes then searches a list that knows TOBJ.
  const kodo_target *const list[] = {&tobj_vec, nullptr};
  // list is a local array, so the global pointer must be put back before the test returns.
  const kodo_target *const *saved = kodo_target_vector;
  kodo_target_vector = list;
  kodo_file *templ = kodo_create("templ", nullptr);
  templ->target = &tobj_vec;
  kodo_file *f = kodo_create("mem.o", templ);
  kodo_close_all_done(templ);
  EXPECT_EQ(f->target, &tobj_vec);
  EXPECT_EQ(f->format, kodo_object);
  ASSERT_TRUE(kodo_make_writable(f));
  EXPECT_FALSE(kodo_make_writable(f));
  const char text[] = "TOBJ\nfrom_memory\n";
  ASSERT_EQ(kodo_bwrite(text, sizeof text - 1, f), sizeof text - 1);
  // Switching to reading runs recognition on the bytes just written, which is why the list must
  // hold the TOBJ target; the name after the header becomes the one symbol.
  ASSERT_TRUE(kodo_make_readable(f));
  EXPECT_EQ(f->direction, kodo_read_direction);
  EXPECT_EQ(f->format, kodo_object);
  ASSERT_EQ(f->symbol_count, 1u);
  EXPECT_STREQ(f->output_symbols[0]->name, "from_memory");
  EXPECT_TRUE(kodo_close(f));
  kodo_target_vector = saved;
}

}  // namespace
