// What an input keeps after it is read: each section header once (in its
// section's record where it has one), group member lists that stay valid,
// no section symbols or object attributes it was not given, and a section
// table that a failed probe leaves as it found it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/libkodo.h"
#include "tests/elf/elf_builder.h"

namespace {

struct RecordsTest : ::testing::Test {
  void SetUp() override { kodo_init(); }
};

// The process id keeps test runs going on at the same time from using the same file.
std::string temp_path(const std::string &stem) {
  return scratch_program_path() + "/elf_records_" + stem + "_" + std::to_string(getpid());
}

// Null covers both a failed open and a file not recognised as an object. The second case closes
// the file here, so the caller closes only what it receives.
kodo_file *open_object(const std::vector<unsigned char> &bytes, const char *stem) {
  kodo_file *f = kodo_openr(kept_name(write_temp(bytes, stem).c_str()), nullptr);
  if (f && !kodo_check_format(f, kodo_object)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

// .text with relocations, .data, a note and the symbol and string tables:
// no group.
elf_image plain_object() {
  elf_image img;
  std::vector<unsigned char> syms;
  // ELF reserves symbol 0 as an all-zero entry, so the real symbol gets index 1, which the
  // relocation below refers to.
  img.sym(syms, 0, 0, 0, 0, 0, 0);
  img.sym(syms, 1, 0, 4, elf_st_info(STB_GLOBAL, STT_FUNC), 0, 1);
  std::vector<unsigned char> rel;
  img.rela(rel, 0, 1, R_PPC_REL24, 0);
  // The order of the add calls fixes the header indexes used as links: .text 1, .data 2,
  // .rela.text 3, .symtab 4, .strtab 5. Inserting a section earlier means changing the link and
  // info numbers as well.
  img.add(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::vector<unsigned char>(8, 0x60), 0, 0, 4);
  img.add(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, std::vector<unsigned char>(4, 1), 0, 0, 4);
  // Link 4 is the symbol table and info 1 is the section being relocated, .text; each entry takes
  // 12 bytes.
  img.add(".rela.text", SHT_RELA, SHF_INFO_LINK, rel, 4, 1, 4, 12);
  // Link 5 is the string table. Info 1 is the index of the first non-local symbol, which here is
  // the only real one.
  img.add(".symtab", SHT_SYMTAB, 0, syms, 5, 1, 4, 16);
  // Offset 0 is the empty name and offset 1 is "f", matching the name offset given to the symbol.
  img.add(".strtab", SHT_STRTAB, 0, {0, 'f', 0});
  return img;
}

TEST_F(RecordsTest, EachHeaderIsKeptOnce) {
  kodo_file *f = open_object(plain_object().bytes(), "plain");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  elf_obj_tdata *t = elf_tdata(f);
  // Five added sections, the null header at index 0 and the section name table at index 6.
  ASSERT_EQ(t->num_elf_sections, 7u);
  // The record of sections being created serves only while headers are read and must be gone once
  // the file is open.
  EXPECT_EQ(t->sections_being_created, nullptr);
  EXPECT_EQ(t->elf_sect_ptr[0]->sh_type, static_cast<unsigned>(SHT_NULL));
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  kodo_section *data = kodo_get_section_by_name(f, ".data");
  ASSERT_TRUE(text && data);
  for (kodo_section *s : {text, data}) {
    SCOPED_TRACE(s->name);
    elf_section_data *d = elf_sec_data(s);
    // Compares addresses, not values: the table entry must point into the section's own record, so
    // a change made through one is seen through the other.
    EXPECT_EQ(t->elf_sect_ptr[d->this_idx], &d->this_hdr);
    EXPECT_EQ(kodo_section_from_elf_index(f, static_cast<unsigned>(d->this_idx)), s);
  }
  // The relocation header belongs to the section it relocates, so it is kept in the record of
  // .text. The symbol and string table headers, which have no section, are kept in the file's
  // data.
  EXPECT_EQ(t->elf_sect_ptr[3], &elf_sec_data(text)->rel_hdr);
  EXPECT_EQ(t->elf_sect_ptr[4], &t->symtab_hdr);
  EXPECT_EQ(t->elf_sect_ptr[5], &t->strtab_hdr);
  EXPECT_EQ(t->elf_sect_ptr[6], &t->shstrtab_hdr);
  EXPECT_STREQ(kodo_elf_string_from_elf_section(f, 5, 1), "f");

  std::vector<kodo_symbol *> syms(static_cast<size_t>(kodo_get_symtab_upper_bound(f)) / sizeof(kodo_symbol *));
  ASSERT_EQ(kodo_canonicalize_symtab(f, syms.data()), 1);
  // Symbol 1 of the file comes first here because the reserved entry is skipped.
  EXPECT_EQ(syms[0]->section, text);
  std::vector<kodo_reloc *> rels(static_cast<size_t>(kodo_get_reloc_upper_bound(f, text)) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 1);
  EXPECT_EQ(*rels[0]->sym_ptr_ptr, syms[0]);
  kodo_close(f);
}

TEST_F(RecordsTest, ASectionHoldingStringsKeepsAHeaderOfItsOwn) {
  // The symbol table takes its names from a plain section: reading them
  // caches the bytes in that header, not in the section's record.
  elf_image img = plain_object();
  // Element 4 of the vector is header 5, the string table. As SHT_PROGBITS it becomes an ordinary
  // section, yet the symbol table still links to it for names.
  img.sections[4].name = ".names";
  img.sections[4].type = SHT_PROGBITS;
  kodo_file *f = open_object(img.bytes(), "names");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  kodo_section *names = kodo_get_section_by_name(f, ".names");
  ASSERT_NE(names, nullptr);
  elf_obj_tdata *t = elf_tdata(f);
  // This header is separate from the one in the section's record but still points back to the
  // section, so a lookup by index finds it.
  EXPECT_NE(t->elf_sect_ptr[5], &elf_sec_data(names)->this_hdr);
  EXPECT_EQ(t->elf_sect_ptr[5]->section, names);
  std::vector<kodo_symbol *> syms(static_cast<size_t>(kodo_get_symtab_upper_bound(f)) / sizeof(kodo_symbol *));
  ASSERT_EQ(kodo_canonicalize_symtab(f, syms.data()), 1);
  EXPECT_STREQ(syms[0]->name, "f");
  // Checked after the symbols are read, since that is what loads the strings. The record's copy
  // must stay without contents even though the names were found.
  EXPECT_EQ(elf_sec_data(names)->this_hdr.contents, nullptr);
  kodo_close(f);
}

TEST_F(RecordsTest, GroupMemberListsPointAtTheKeptHeaders) {
  kodo_file *f = open_object(sample_object().bytes(), "group");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  elf_obj_tdata *t = elf_tdata(f);
  ASSERT_EQ(t->num_group, 1);
  elf_internal_shdr *ghdr = t->group_sect_ptr[0];
  EXPECT_EQ(ghdr, t->elf_sect_ptr[4]);
  // Entry 0 is the flag word, entry 1 the member .text.foo (index 5).
  auto **entries = reinterpret_cast<elf_internal_shdr **>(ghdr->contents);
  // The contents of a group header are used as an array of header pointers, not as the index words
  // stored in the file, which is why they are cast before use.
  ASSERT_NE(entries, nullptr);
  // The entry must be the same pointer as the one in the table. A pointer to a temporary copy of
  // the header would no longer be valid after reading.
  EXPECT_EQ(entries[1], t->elf_sect_ptr[5]);
  kodo_section *foo = kodo_get_section_by_name(f, ".text.foo");
  EXPECT_EQ(entries[1]->section, foo);
  EXPECT_EQ(elf_group_section(elf_sec_data(foo)), ghdr->section);
  // Starts at 1 to skip the null header. Indexes without a section, such as the symbol table, give
  // null and are passed over; for the others the index and the section must agree in both
  // directions.
  for (unsigned i = 1; i < t->num_elf_sections; i++) {
    kodo_section *s = kodo_section_from_elf_index(f, i);
    if (s) {
      EXPECT_EQ(elf_sec_data(s)->this_idx, static_cast<int>(i)) << s->name;
    }
  }
  kodo_close(f);
}

// The group and link-order ties are made only for the sections that have
// them; sections of a plain object carry neither them nor the extra record.
TEST_F(RecordsTest, OnlyTiedSectionsGetALinksRecord) {
  kodo_file *f = open_object(plain_object().bytes(), "nolinks");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  for (kodo_section *s = f->sections; s; s = s->next) {
    // Null here means that no record was allocated at all, not that an empty one exists.
    EXPECT_EQ(elf_sec_data(s)->links, nullptr) << s->name;
    EXPECT_EQ(elf_sec_data(s)->extra, nullptr) << s->name;
  }
  kodo_close(f);

  f = open_object(sample_object().bytes(), "links");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  kodo_section *foo = kodo_get_section_by_name(f, ".text.foo");
  ASSERT_NE(foo, nullptr);
  kodo_section *group = elf_group_section(elf_sec_data(foo));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(elf_group_name(elf_sec_data(foo)), "foo");
  // The only member is its own successor, and the group section points to the same member as its
  // entry into the ring.
  EXPECT_EQ(elf_next_in_group(elf_sec_data(foo)), foo);
  EXPECT_EQ(elf_next_in_group(elf_sec_data(group)), foo);
  // A record made for group ties leaves the link-order field null.
  EXPECT_EQ(elf_linked_to(elf_sec_data(foo)), nullptr);
  for (kodo_section *s = f->sections; s; s = s->next) {
    if (s != foo && s != group) {
      EXPECT_EQ(elf_sec_data(s)->links, nullptr) << s->name;
    }
  }
  kodo_close(f);

  // A section whose header links it to .text names it; .text has no ties.
  elf_image img = plain_object();
  // Link 1 is .text, and SHF_LINK_ORDER gives that link its meaning. Adding the section last
  // leaves the earlier indexes, and the links that use them, unchanged.
  img.add(".ARM.exidx.text", SHT_PROGBITS, SHF_ALLOC | SHF_LINK_ORDER, std::vector<unsigned char>(8, 0), 1, 0, 4);
  f = open_object(img.bytes(), "linkorder");
  ASSERT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  kodo_section *ordered = kodo_get_section_by_name(f, ".ARM.exidx.text");
  ASSERT_TRUE(text && ordered);
  // The tie goes one way: the ordered section names .text, while .text gets no record for being
  // named.
  EXPECT_EQ(elf_linked_to(elf_sec_data(ordered)), text);
  EXPECT_EQ(elf_group_name(elf_sec_data(ordered)), nullptr);
  EXPECT_EQ(elf_sec_data(text)->links, nullptr);
  kodo_close(f);
}

TEST_F(RecordsTest, OnlySectionsBeingWrittenGetASectionSymbol) {
  kodo_file *in = open_object(sample_object().bytes(), "syms");
  ASSERT_NE(in, nullptr);
  for (kodo_section *s = in->sections; s; s = s->next) {
    EXPECT_EQ(s->symbol, nullptr) << s->name;
    // The call returns the address of the symbol field without creating a symbol, so it can be
    // used on an input section whose symbol is still null.
    EXPECT_EQ(kodo_section_symbol_ptr_ptr(s), &s->symbol) << s->name;
  }
  kodo_close(in);

  std::string path = temp_path("written");
  kodo_file *out = kodo_openw(kept_name(path.c_str()), "elf32-powerpc");
  ASSERT_NE(out, nullptr);
  // The format is set before the section is made, so the section is created for an ELF output.
  ASSERT_TRUE(kodo_set_format(out, kodo_object));
  kodo_section *s = kodo_make_section(out, ".text");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->symbol, nullptr);
  // Compared exactly: a newly made section symbol has no binding or other flags yet.
  EXPECT_EQ(s->symbol->flags, SYM_SECTION_SYM);
  EXPECT_EQ(s->symbol->section, s);
  EXPECT_EQ(*kodo_section_symbol_ptr_ptr(s), s->symbol);
  kodo_close_all_done(out);
  remove(path.c_str());
}

TEST_F(RecordsTest, ObjectAttributesAreMadeOnlyForAFileGivenOne) {
  kodo_file *in = open_object(sample_object().bytes(), "noattrs");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(elf_tdata(in)->known_obj_attributes, nullptr);
  // Reading an absent attribute gives 0 and must not create the table as a side effect, which the
  // repeated null check after these reads confirms.
  EXPECT_EQ(kodo_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP), 0u);
  // The accessor gives something that can be indexed even when the file has no table, so callers
  // need no null check of their own.
  EXPECT_EQ(elf_known_obj_attributes(in, OBJ_ATTR_PROC)[Tag_compatibility].s, nullptr);
  EXPECT_EQ(kodo_elf_obj_attr_size(in), 0u);
  EXPECT_EQ(elf_tdata(in)->known_obj_attributes, nullptr);

  std::string path = temp_path("attrs-out");
  kodo_file *out = kodo_openw(kept_name(path.c_str()), "elf32-powerpc");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kodo_set_format(out, kodo_object));
  // Merging an input without attributes gives the output none either.
  _kodo_elf_copy_obj_attributes(in, out);
  EXPECT_EQ(kodo_elf_get_obj_attr_int(out, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP), 0u);
  kodo_elf_add_obj_attr_int(out, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP, 2);
  // The first value added is what makes the table, and the value then reads back as 2.
  EXPECT_NE(elf_tdata(out)->known_obj_attributes, nullptr);
  EXPECT_EQ(kodo_elf_get_obj_attr_int(out, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP), 2u);
  // Each vendor has its own set of tags, so setting a tag for OBJ_ATTR_GNU leaves the same number
  // under OBJ_ATTR_PROC at 0.
  EXPECT_EQ(kodo_elf_get_obj_attr_int(out, OBJ_ATTR_PROC, Tag_GNU_Power_ABI_FP), 0u);
  kodo_close_all_done(out);
  remove(path.c_str());
  kodo_close(in);
}

TEST_F(RecordsTest, AFailedProbeLeavesTheSectionTableAsItFoundIt) {
  // Opened without a format check, so no sections have been read and the first probe starts from
  // an empty table.
  kodo_file *f = kodo_openr(kept_name(write_temp(plain_object().bytes(), "probe").c_str()), nullptr);
  ASSERT_NE(f, nullptr);
  // Alternates failing and succeeding probes so that a restore is tried both on an empty table and
  // on one with a section. The expected contents after each step are nothing, .kept, .kept again,
  // and then .again.
  struct step {
    const char *name;
    bool keep;
  } steps[] = {{".lost", false}, {".kept", true}, {".also.lost", false}, {".again", true}};
  std::vector<std::string> present;
  for (const step &st : steps) {
    SCOPED_TRACE(st.name);
    kodo_preserve preserve;
    ASSERT_TRUE(kodo_preserve_save(f, &preserve));
    // The marker is allocated after the state is saved and before the probe adds its section, so
    // it separates the file's earlier allocations from those of the probe.
    preserve.marker = kodo_alloc(f, 1);
    // Stands in for what a format probe does: it adds a section to the file before the outcome is
    // known.
    ASSERT_NE(kodo_make_section(f, st.name), nullptr);
    if (st.keep) {
      kodo_preserve_finish(f, &preserve);
      // A probe that succeeds replaces what the file had.
      present = {st.name};
    } else {
      kodo_preserve_restore(f, &preserve);
    }
    // After a restore the name must be gone from the lookup as well, not only from the list.
    EXPECT_EQ(kodo_get_section_by_name(f, st.name) != nullptr, st.keep);
    std::vector<std::string> names;
    for (kodo_section *s = f->sections; s; s = s->next) names.push_back(s->name);
    // The list, the count and the lookup by name are checked separately, since a restore that
    // brought back only some of them would leave the file inconsistent.
    EXPECT_EQ(names, present);
    EXPECT_EQ(f->section_count, present.size());
    for (const std::string &n : present) EXPECT_NE(kodo_get_section_by_name(f, n.c_str()), nullptr);
  }
  kodo_close(f);
}

}  // namespace
