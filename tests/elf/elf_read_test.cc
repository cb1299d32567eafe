// Reading hand-made ELF files: recognition by vector, sections with a group,
// symbols of each binding and type, RELA relocations, and damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/elf/ppc.h"
#include "tests/elf/elf_builder.h"

namespace {

// Shared by the whole fixture, because the error handler is a plain function with no context
// argument to carry a destination.
std::vector<std::string> reports;

// Stores the format string and drops the variable arguments, so tests compare against unexpanded
// text such as "%B: invalid relocation type %d" and cannot check the values that would fill it.
void record_report(const char *fmt, ...) { reports.push_back(fmt); }

struct ReadTest : ::testing::Test {
  void SetUp() override {
    kodo_init();
    // The vector outlives each test, so it is emptied here; otherwise a check of front(), back()
    // or size() would see messages from an earlier test.
    reports.clear();
    kodo_set_error_handler(record_report);
  }
  // Puts the default handler back so that later tests outside this fixture do not append to
  // reports.
  void TearDown() override { kodo_set_error_handler(_kodo_default_error_handler); }
};

// Writes the bytes to a temporary file, opens it and requires it to be recognised as an object.
// Null means that either the open or the recognition failed; in the second case the file is closed
// here, so a caller only has to close a non-null result. A null target names no vector and leaves
// the choice to the search.
kodo_file *open_object(const std::vector<unsigned char> &bytes, const char *stem, const char *target = nullptr) {
  std::string path = write_temp(bytes, stem);
  kodo_file *f = kodo_openr(kept_name(path.c_str()), target);
  if (!f) return nullptr;
  if (!kodo_check_format(f, kodo_object)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

kodo_section *section_named(kodo_file *f, const char *name) { return kodo_get_section_by_name(f, name); }

// Builds one minimal file per row and checks which vector claims it. Machines 3 and 62 expect the
// generic vector of their class and byte order, while 20, 36901 and 17 all expect the same
// big-endian 32-bit PowerPC vector.
TEST_F(ReadTest, RecognitionPicksTheVectorOfClassOrderAndMachine) {
  struct row {
    bool big, is64;
    unsigned machine;
    const char *vector;
  } rows[] = {
      {true, false, 20, "elf32-powerpc"},    {false, false, 20, "elf32-powerpcle"},
      {true, true, 21, "elf64-powerpc"},     {false, true, 21, "elf64-powerpcle"},
      {true, false, 3, "elf32-big"},         {false, false, 3, "elf32-little"},
      {true, true, 62, "elf64-big"},         {false, true, 62, "elf64-little"},
      {true, false, 36901, "elf32-powerpc"}, {true, false, 17, "elf32-powerpc"},
  };
  for (const row &r : rows) {
    elf_image img;
    img.big = r.big;
    img.is64 = r.is64;
    img.machine = r.machine;
    // One small section with contents is enough, since only the header fields set above differ
    // between rows.
    img.add(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::vector<unsigned char>(4, 0));
    kodo_file *f = open_object(img.bytes(), "recog");
    ASSERT_NE(f, nullptr) << r.vector << ": " << kodo_errmsg(kodo_get_error());
    EXPECT_STREQ(f->target->name, r.vector);
    kodo_close(f);
  }
}

TEST_F(ReadTest, GenericVectorRefusesMachinesOfPowerPcVectors) {
  elf_image img;
  img.machine = 20;
  img.add(".text", SHT_PROGBITS, SHF_ALLOC, std::vector<unsigned char>(4, 0));
  kodo_file *f = open_object(img.bytes(), "generic", "elf32-big");
  // Named vector refuses, the search finds the PowerPC one.
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "elf32-powerpc");
  kodo_close(f);
}

TEST_F(ReadTest, ObjectSectionsGroupSymbolsAndRelocations) {
  kodo_file *f = open_object(sample_object().bytes(), "sample");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  EXPECT_STREQ(f->target->name, "elf32-powerpc");
  // Both bits must be set. Masking first keeps any other file flags from affecting the comparison.
  EXPECT_EQ(f->flags & (HAS_SYMS | HAS_RELOC), HAS_SYMS | HAS_RELOC);

  std::vector<std::string> names;
  for (kodo_section *s = f->sections; s; s = s->next) names.push_back(s->name);
  // The list follows header order and shows which headers become sections: the symbol table, the
  // string tables and the relocation section of .text are absent, because they are kept as
  // bookkeeping and not as sections of their own.
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".bss", ".group", ".text.foo"}));

  kodo_section *text = section_named(f, ".text");
  EXPECT_TRUE(text->flags & SEC_RELOC);
  EXPECT_EQ(text->reloc_count, 4u);
  EXPECT_TRUE(text->use_rela);
  EXPECT_EQ(text->flags & (SEC_CODE | SEC_READONLY | SEC_ALLOC | SEC_LOAD),
            SEC_CODE | SEC_READONLY | SEC_ALLOC | SEC_LOAD);
  kodo_section *bss = section_named(f, ".bss");
  // The size comes from the header alone. The section occupies memory but has no bytes in the
  // file, hence 16 here with SEC_HAS_CONTENTS clear below.
  EXPECT_EQ(bss->size, 16u);
  EXPECT_FALSE(bss->flags & SEC_HAS_CONTENTS);
  // Alignment is held as a power of two, so 3 means 1 << 3 = 8 bytes.
  EXPECT_EQ(bss->alignment_power, 3u);

  kodo_section *group = section_named(f, ".group");
  kodo_section *foo = section_named(f, ".text.foo");
  EXPECT_TRUE(group->flags & SEC_GROUP);
  EXPECT_TRUE(group->flags & SEC_LINK_ONCE);
  // Members form a ring that the group section points into. With a single member, the group leads
  // to .text.foo and .text.foo leads back to itself, as the last of these checks shows.
  EXPECT_EQ(elf_next_in_group(elf_sec_data(group)), foo);
  EXPECT_STREQ(elf_group_name(elf_sec_data(foo)), "foo");
  EXPECT_EQ(elf_group_section(elf_sec_data(foo)), group);
  EXPECT_EQ(elf_next_in_group(elf_sec_data(foo)), foo);

  long bound = kodo_get_symtab_upper_bound(f);
  // The bound is in bytes and has room for a closing null pointer: 12 symbols plus 1 make 13
  // slots.
  ASSERT_EQ(bound, static_cast<long>(13 * sizeof(kodo_symbol *)));
  std::vector<kodo_symbol *> syms(13);
  // The reserved entry 0 of the ELF table is not handed out, so ELF index n is found at syms[n -
  // 1]. Index 5, for example, is syms[4], "gfunc".
  ASSERT_EQ(kodo_canonicalize_symtab(f, syms.data()), 12);
  EXPECT_EQ(syms[12], nullptr);
  // Expected results in table order. Flags are compared exactly, so an extra bit fails too. Note
  // that "und" and "com" carry neither SYM_LOCAL nor SYM_GLOBAL: their section tells what they
  // are, while an undefined weak symbol still keeps SYM_WEAK.
  struct expect {
    const char *name;
    unsigned flags;
    const char *section;
    kodo_vma value;
  } want[] = {
      {".text", SYM_LOCAL | SYM_SECTION_SYM | SYM_DEBUGGING, ".text", 0},
      {"loc", SYM_LOCAL, ".data", 4},
      {"file.c", SYM_LOCAL | SYM_FILE | SYM_DEBUGGING, "*ABS*", 0},
      {"foo", SYM_LOCAL | SYM_FUNCTION, ".text.foo", 0},
      {"gfunc", SYM_GLOBAL | SYM_FUNCTION, ".text", 0},
      {"gobj", SYM_GLOBAL | SYM_OBJECT, ".data", 0},
      {"wk", SYM_WEAK, "*UND*", 0},
      {"und", 0, "*UND*", 0},
      {"com", SYM_OBJECT, "*COM*", 24},
      {"uniq", SYM_UNIQUE_GLOBAL | SYM_OBJECT, ".data", 4},
      {"tls", SYM_GLOBAL | SYM_THREAD_LOCAL, ".data", 0},
      {"ifn", SYM_GLOBAL | SYM_INDIRECT_FUNCTION, ".text", 8},
  };
  for (size_t i = 0; i < 12; i++) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(syms[i]->name, want[i].name);
    EXPECT_EQ(syms[i]->flags, want[i].flags);
    EXPECT_STREQ(syms[i]->section->name, want[i].section);
    EXPECT_EQ(syms[i]->value, want[i].value);
  }
  // The cast relies on the generic symbol sitting at the start of the ELF symbol, which lets the
  // raw st_other and st_size be reached from the pointer that canonicalizing returned.
  auto *es = reinterpret_cast<elf_symbol_type *>(syms[4]);
  EXPECT_EQ(es->internal_elf_sym.st_other, STV_HIDDEN);
  EXPECT_EQ(es->internal_elf_sym.st_size, 8u);

  // The upper bound is in bytes, so it is divided by the pointer size to get slots. The symbols
  // must be read first, as the relocations are resolved against that array.
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, text) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 4);
  EXPECT_STREQ(rels[0]->howto->name, "R_PPC_REL24");
  EXPECT_EQ(*rels[0]->sym_ptr_ptr, syms[4]);
  EXPECT_STREQ(rels[1]->howto->name, "R_PPC_ADDR16_HA");
  EXPECT_EQ(rels[1]->address, 6u);
  EXPECT_EQ(rels[1]->addend, 0x10u);
  // Addends are stored in an unsigned kodo_vma, so a negative one appears as its two's complement
  // value and has to be cast before comparing.
  EXPECT_EQ(rels[2]->addend, static_cast<kodo_vma>(-4));
  // Index 13 is one past the last symbol: reported, and the absolute symbol.
  EXPECT_EQ(*rels[3]->sym_ptr_ptr, kodo_abs_section.symbol);
  // A bad symbol index does not fail the call: all 4 relocations were returned above, and the
  // problem shows only in this message.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "%B(%A): relocation %d has invalid symbol index %ld");
  kodo_close(f);
}

// Repeats the main checks with the other byte order and the wider class, where header, symbol and
// relocation entries have different sizes and layouts. The counts and symbol order must not
// change.
TEST_F(ReadTest, SixtyFourBitLittleEndianObjectReadsTheSame) {
  kodo_file *f = open_object(sample_object(false, true).bytes(), "sample64");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  EXPECT_STREQ(f->target->name, "elf64-powerpcle");
  std::vector<kodo_symbol *> syms(kodo_get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  ASSERT_EQ(kodo_canonicalize_symtab(f, syms.data()), 12);
  EXPECT_STREQ(syms[8]->name, "com");
  EXPECT_EQ(syms[8]->value, 24u);
  kodo_section *text = section_named(f, ".text");
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, text) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 4);
  // Type 10 and 6 are the same numbers in the 64-bit table.
  EXPECT_STREQ(rels[0]->howto->name, "R_PPC64_REL24");
  EXPECT_STREQ(rels[1]->howto->name, "R_PPC64_ADDR16_HA");
  kodo_close(f);
}

// Damaged headers are refused with an error and never crash.
TEST_F(ReadTest, DamagedHeadersAreRefused) {
  // Each row patches one field in the finished bytes. The offsets assume a 32-bit big-endian file:
  // bytes 32 to 35 hold e_shoff, and each section header is 40 bytes, with sh_size at 20, sh_link
  // at 24 and sh_info at 28.
  struct row {
    const char *what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*damage)(elf_image &, std::vector<unsigned char> &);
  } rows[] = {
      {"section header table past the end", [](elf_image &, std::vector<unsigned char> &b) { b[32] = 0x7f; }},
      {"sh_link out of range",
       [](elf_image &img, std::vector<unsigned char> &b) {
         (void)img;
         // .data's header (index 2) sh_link field.
         uint32_t shoff = (b[32] << 24) | (b[33] << 16) | (b[34] << 8) | b[35];
         // Sets the lowest byte of the big-endian field, giving a link of at least 64, far above
         // the last header index of 9.
         b[shoff + 2 * 40 + 24 + 3] = 0x40;
       }},
      {"group of size 6",
       [](elf_image &, std::vector<unsigned char> &b) {
         uint32_t shoff = (b[32] << 24) | (b[33] << 16) | (b[34] << 8) | b[35];
         // Header 4 is the group. Six bytes hold one 4-byte word and half of another, so the
         // entries cannot be split evenly.
         b[shoff + 4 * 40 + 20 + 3] = 6;
       }},
      {"symbol table with more locals than entries",
       [](elf_image &, std::vector<unsigned char> &b) {
         uint32_t shoff = (b[32] << 24) | (b[33] << 16) | (b[34] << 8) | b[35];
         // Header 7 is the symbol table, whose sh_info is the index of the first non-local symbol.
         // Setting the second-lowest byte to 1 makes it at least 256, while the table has 13
         // entries.
         b[shoff + 7 * 40 + 28 + 2] = 1;
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh image for each row keeps one kind of damage from hiding the effect of another.
    elf_image img = sample_object();
    std::vector<unsigned char> b = img.bytes();
    r.damage(img, b);
    kodo_file *f = open_object(b, "damaged");
    EXPECT_EQ(f, nullptr);
    if (f) kodo_close(f);
  }
}

// Counts taken from headers are checked against the file before anything
// is allocated for them.
TEST_F(ReadTest, CountsFromHeadersAreCheckedAgainstTheFile) {
  // A section count of 70000 from section header 0 in a small file.
  std::vector<unsigned char> b = sample_object().bytes();
  uint32_t shoff = (b[32] << 24) | (b[33] << 16) | (b[34] << 8) | b[35];
  // In ELF, an e_shnum of zero means that the real count is in sh_size of section header 0. The
  // three bytes written there make 0x00011170, which is 70000; at 40 bytes a header, that table
  // would need 2800000 bytes.
  b[48] = b[49] = 0;
  b[shoff + 20 + 1] = 0x01;
  b[shoff + 20 + 2] = 0x11;
  b[shoff + 20 + 3] = 0x70;
  EXPECT_EQ(open_object(b, "shnum"), nullptr);

  // A relocation section claiming far more entries than the file holds.
  elf_image img = sample_object();
  // The sections vector leaves out the null header, so element 5 is header 6, the relocations of
  // .text. The size 0x7ffffff8 is exactly 178956970 entries of 12 bytes, so it is a whole number
  // of entries and fails only against the file length.
  img.sections[5].size_override = 0x7ffffff8;
  kodo_file *f = open_object(img.bytes(), "relsize");
  ASSERT_NE(f, nullptr);
  kodo_section *text = section_named(f, ".text");
  // The oversized count does not stop the file from opening; it is refused when space for the
  // relocations is asked for, with -1 as the failure value.
  EXPECT_EQ(kodo_get_reloc_upper_bound(f, text), -1);
  EXPECT_EQ(kodo_get_error(), kodo_error_file_truncated);
  kodo_close(f);

  // Sections whose sizes the file cannot hold: their contents are refused
  // before a buffer of that size is made, and the stabs line reader gives up.
  elf_image big = sample_object();
  // One 12-byte entry is really present. The override afterwards changes only the size claimed by
  // the header, and the same is done to the string section that goes with it.
  big.add(".stab", SHT_PROGBITS, 0, std::vector<unsigned char>(12, 0));
  big.sections.back().size_override = 0x7fff0000;
  big.add(".stabstr", SHT_STRTAB, 0, {0});
  big.sections.back().size_override = 0xffff0000;
  f = open_object(big.bytes(), "bigsec");
  ASSERT_NE(f, nullptr);
  // Starts as a non-null value so that the check for null below proves the call itself cleared the
  // pointer on failure.
  uint8_t *contents = reinterpret_cast<uint8_t *>(1);
  EXPECT_FALSE(kodo_malloc_and_get_section(f, section_named(f, ".stab"), &contents));
  EXPECT_EQ(contents, nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_file_truncated);
  const char *file = nullptr, *func = nullptr;
  unsigned line = 0;
  // Goes through the vector's own line lookup, which must return false when the stabs cannot be
  // loaded.
  EXPECT_FALSE(f->target->find_nearest_line(f, section_named(f, ".text"), nullptr, 0, &file, &func, &line));
  kodo_close(f);
}

TEST_F(ReadTest, CorruptStringTableIndexIsIgnoredWithAWarning) {
  std::vector<unsigned char> b = sample_object().bytes();
  // Bytes 50 and 51 are e_shstrndx. With 10 headers the valid indexes are 0 to 9, so 10 is the
  // first one out of range.
  b[50] = 0;
  b[51] = 10;  // e_shstrndx == e_shnum
  kodo_file *f = open_object(b, "shstrndx");
  ASSERT_NE(f, nullptr);
  // The file is still recognised as an object, but without section names no sections are made from
  // its headers.
  EXPECT_EQ(f->sections, nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "warning: %B has a corrupt string table index - ignoring");
  kodo_close(f);
}

// A type without a descriptor is reported once and reads as the NONE row,
// in both classes (the 64-bit gaps and types past the table included).
TEST_F(ReadTest, InvalidRelocationTypesReadAsNone) {
  // Type 1000 appears only with the 64-bit class: a 32-bit r_info keeps the type in 8 bits, so 255
  // is the largest it can express.
  struct row {
    bool is64;
    unsigned type;
  } rows[] = {{false, 37}, {false, 110}, {true, 18},  {true, 23},  {true, 32},
              {true, 109}, {true, 200},  {true, 246}, {true, 255}, {true, 1000}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.type);
    elf_image img = sample_object(true, r.is64);
    std::vector<unsigned char> rel;
    img.rela(rel, 0, 5, r.type, 0);
    // Replaces the four sample relocations with this single one, so one relocation and one message
    // are expected.
    img.sections[5].data = rel;
    kodo_file *f = open_object(img.bytes(), "badtype");
    ASSERT_NE(f, nullptr);
    std::vector<kodo_symbol *> syms(kodo_get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
    kodo_canonicalize_symtab(f, syms.data());
    kodo_section *text = section_named(f, ".text");
    std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, text) / sizeof(kodo_reloc *));
    // Drops anything reported while opening, so the count below covers only the reading of
    // relocations.
    reports.clear();
    ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 1);
    // The descriptor must exist even for an unknown type, since code that uses the relocation
    // reads through howto.
    ASSERT_NE(rels[0]->howto, nullptr);
    EXPECT_STREQ(rels[0]->howto->name, r.is64 ? "R_PPC64_NONE" : "R_PPC_NONE");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "%B: invalid relocation type %d");
    kodo_close(f);
  }
}

TEST_F(ReadTest, SymbolCacheRefusesIndexPastTheTable) {
  kodo_file *f = open_object(sample_object().bytes(), "cache");
  ASSERT_NE(f, nullptr);
  sym_cache cache{};
  // The index counts the null entry, so 5 is the symbol of size 8 that the canonical table holds
  // at position 4.
  elf_internal_sym *s = kodo_sym_from_r_symndx(&cache, f, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->st_size, 8u);
  // Entries run from 0 to 12, so 13 is the first invalid index. The next call uses one so large
  // that multiplying it by the 16-byte entry size gives 2^34, which would wrap to 0 in 32-bit
  // arithmetic.
  EXPECT_EQ(kodo_sym_from_r_symndx(&cache, f, 13), nullptr);
  EXPECT_EQ(kodo_sym_from_r_symndx(&cache, f, 1u << 30), nullptr);
  kodo_close(f);
}

// Shows how a name selects a row. A dot may follow ".text" but other letters may not, so
// ".text.unlikely" matches and ".textual" does not; ".data1" finds its own row and not that of
// ".data".
TEST_F(ReadTest, SpecialSectionRulesByName) {
  struct row {
    const char *name;
    bool rela;
    const char *found;  // prefix of the row found, or null
  } rows[] = {
      {".text.unlikely", false, ".text"}, {".textual", false, nullptr},
      {".rel.dyn", true, ".rel"},         {".relx", true, nullptr},
      {".stab.indexstr", false, ".stab"}, {".data1", false, ".data1"},
      {".rela.text", false, ".rela"},     {".bss", false, ".bss"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    kodo_file *o = kodo_openw(kept_name(write_temp({}, "special").c_str()), "elf32-powerpc");
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(kodo_set_format(o, kodo_object));
    kodo_section *sec = kodo_make_section(o, r.name);
    ASSERT_NE(sec, nullptr);
    // Set before the lookup because the rows vary it as an input: ".rel.dyn" is looked up with it
    // on and ".rela.text" with it off.
    sec->use_rela = r.rela;
    const elf_special_section *found = _kodo_elf_get_sec_type_attr(o, sec);
    if (r.found) {
      ASSERT_NE(found, nullptr);
      // The row is identified by the first prefix_length characters of its prefix, so the string
      // is built with that length.
      EXPECT_EQ(std::string(found->prefix, found->prefix_length), r.found);
    } else {
      EXPECT_EQ(found, nullptr);
    }
    kodo_close_all_done(o);
  }
}

// Flags a section gets from its header: debugging by name, link-once by name
// outside groups, and a relocation section without a target stays plain.
TEST_F(ReadTest, SectionFlagsFromNamesAndPlainRelocationSections) {
  elf_image img = sample_object();
  img.add(".debugger", SHT_PROGBITS, 0, {1, 2, 3, 4});
  // Gives the file a second section named .data. The check below holds for whichever of the two
  // the lookup returns.
  img.add(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {0, 0, 0, 0});
  img.add(".gnu.linkonce.t.foo", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, {0, 0, 0, 0});
  std::vector<unsigned char> rel;
  img.rela(rel, 0, 0, R_PPC_ADDR32, 0);
  // The zero after the link value is sh_info, which would name the section to relocate. With no
  // target the header becomes an ordinary section, found by name below and without SEC_RELOC.
  img.add(".rela.nothing", SHT_RELA, 0, rel, 8, 0, 4, 12);
  kodo_file *f = open_object(img.bytes(), "flags");
  ASSERT_NE(f, nullptr);
  kodo_section *dbg = section_named(f, ".debugger");
  ASSERT_NE(dbg, nullptr);
  // The name is not a standard debug section; beginning with ".debug" is what counts.
  EXPECT_TRUE(dbg->flags & SEC_DEBUGGING);
  EXPECT_FALSE(section_named(f, ".data")->flags & SEC_DEBUGGING);
  kodo_section *once = section_named(f, ".gnu.linkonce.t.foo");
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(once->flags & SEC_LINK_ONCE);
  // Group members are not marked themselves. The link-once property belongs to the group section,
  // while ".gnu.linkonce." names carry it directly.
  EXPECT_FALSE(section_named(f, ".text.foo")->flags & SEC_LINK_ONCE);
  kodo_section *plain = section_named(f, ".rela.nothing");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->flags & SEC_RELOC);
  kodo_close(f);

  // A group whose size is not a whole number of words refuses the file.
  elf_image bad = sample_object();
  // Finds the group by type instead of position, and changes the size through the image builder
  // instead of patching finished bytes.
  for (auto &s : bad.sections)
    if (s.type == SHT_GROUP) s.size_override = 6;
  EXPECT_EQ(open_object(bad.bytes(), "group6"), nullptr);
}

}  // namespace
