// XCOFF links: symbol adding, TOC merging, multiple definitions, damaged
// inputs, XCOFF inputs of ELF links, and the final link to an XCOFF
// output.
#include "tests/xcoff/link_util.h"

namespace {

// Builds small XCOFF objects, links them through TestLink and checks the result at two points: the
// hash entries and sections after symbol adding, and the output file read back after the final
// link. The object builders return file images as strings, which a test writes into its scratch
// directory. The steps of a link go in the order add, place, final_link, and hash entries have to
// be read before the last of these, which frees the table. Messages arrive in two ways: the linker
// callbacks write to TestLink::log, while the library's own error texts are caught by Reports.
const unsigned SD_W = (2 << 3) | XTY_SD;  // a word-aligned csect definition

// main.o: .main calls .foo and loads counter's address from the TOC.
std::string main_object() {
  // Symbol indexes count auxiliary entries too, so a symbol with one of them moves the next index
  // on by two. The numbers after the sym calls are these indexes, and the relocations name their
  // targets by them; a symbol put in between shifts those that follow.
  XImage img;
  img.section(".text", STYP_TEXT, Bytes().u32(0x48000001).u32(0x60000000).u32(0x80620000).u32(0x4e800020).s, 0);
  img.section(".data", STYP_DATA, Bytes().u32(0).u32(0x11223344).s, 0x10);
  // The third argument describes the field: its low bits hold the length in bits less one, and
  // 0x80 marks it as signed. So 0x99 is a signed field of 26 bits, 0x0f one of 16 bits and 0x1f
  // one of 32.
  img.secs[0].relocs = {XImage::reloc(0x0, 4, 0x99, R_BR), XImage::reloc(0x8, 8, 0x0f, R_TOC)};
  // The TOC entry at 0x10 is to hold the address of symbol 10, the definition at 0x14. The merging
  // of TOC entries rests on foo.o having an entry with such a relocation against the same external
  // symbol.
  img.secs[1].relocs = {XImage::reloc(0x10, 10, 0x1f, R_POS)};
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("main.c");
  img.sym(".main", 0, 1, 0, C_EXT, 1);  // 2
  // The csect type byte holds the type in its low three bits and the alignment, as a power of two,
  // above them. SD_W thus asks for 1 << 2 = 4 bytes.
  img.aux_csect(16, SD_W, XMC_PR);
  img.sym(".foo", 0, 0, 0, C_EXT, 1);  // 4
  img.aux_csect(0, XTY_ER, XMC_PR);
  // The anchor has no length and shares address 0x10 with the first TOC entry, so the displacement
  // from the anchor to that entry is 0, as in the low half of the load at 0x8.
  img.sym("TOC", 0x10, 2, 0, C_HIDEXT, 1);  // 6
  img.aux_csect(0, SD_W, XMC_TC0);
  img.sym("counter", 0x10, 2, 0, C_HIDEXT, 1);  // 8
  img.aux_csect(4, SD_W, XMC_TC);
  img.sym("counter", 0x14, 2, 0, C_EXT, 1);  // 10
  img.aux_csect(4, SD_W, XMC_RW);
  return img.build();
}

// foo.o: .foo returns; it refers to counter's TOC entry too.
std::string foo_object(const char *name = ".foo") {
  // Here counter is only an external reference, so some other input has to define it. NAME changes
  // just the symbol, which gives the archive test a second member with the same code under another
  // name.
  XImage img;
  img.section(".text", STYP_TEXT, Bytes().u32(0x80620000).u32(0x4e800020).s, 0);
  img.section(".data", STYP_DATA, Bytes().u32(0).s, 0x8);
  img.secs[0].relocs = {XImage::reloc(0x0, 6, 0x0f, R_TOC)};
  img.secs[1].relocs = {XImage::reloc(0x8, 8, 0x1f, R_POS)};
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("foo.c");
  img.sym(name, 0, 1, 0, C_EXT, 1);  // 2
  img.aux_csect(8, SD_W, XMC_PR);
  img.sym("TOC", 0x8, 2, 0, C_HIDEXT, 1);  // 4
  img.aux_csect(0, SD_W, XMC_TC0);
  img.sym("counter", 0x8, 2, 0, C_HIDEXT, 1);  // 6
  img.aux_csect(4, SD_W, XMC_TC);
  img.sym("counter", 0, 0, 0, C_EXT, 1);  // 8
  img.aux_csect(0, XTY_ER, XMC_RW);
  return img.build();
}

// The names come in list order, so a comparison checks the order as well as the presence of
// sections, and two sections with the same name both show up.
std::vector<std::string> section_names(kodo_file *f) {
  std::vector<std::string> n;
  for (kodo_section *s = f->sections; s; s = s->next) n.push_back(s->name);
  return n;
}

// Linked with and without the inputs' relocations kept in memory: kept,
// the final link takes each csect's relocations from its enclosing
// section's cached ones.
class XcoffTwoObjects : public ::testing::TestWithParam<bool> {};

// main.o has 0x10 bytes of code and foo.o has 8. They are placed in the order they are added, so
// .foo lands 0x10 above .main; the numbers expected below depend on that order.
TEST_P(XcoffTwoObjects, LinkToAnXcoffExecutable) {
  ScratchDir dir;
  write_file(dir.file("main.o"), main_object());
  write_file(dir.file("foo.o"), foo_object());
  {
    TestLink link(dir.file("a.out"));
    ASSERT_NE(link.info.hash, nullptr);
    // This has to be set before the first add, because adding symbols already reads the
    // relocations.
    link.info.keep_memory = GetParam();
    ASSERT_TRUE(link.add(dir.file("main.o"))) << kodo_errmsg(kodo_get_error());
    ASSERT_TRUE(link.add(dir.file("foo.o"))) << kodo_errmsg(kodo_get_error());
    kodo_file *main_in = link.opened[0], *foo_in = link.opened[1];
    // Csects replace the real sections; the second TOC entry for counter
    // is merged into the first.
    EXPECT_EQ(section_names(main_in), (std::vector<std::string>{".text", ".data", ".loader", ".gl", ".tc", ".ds",
                                                                ".debug", ".pr", ".tc0", ".tc", ".rw"}));
    EXPECT_EQ(section_names(foo_in), (std::vector<std::string>{".text", ".data", ".pr", ".tc0"}));
    // The bytes now belong to the csects. With its old size the section would put the same bytes
    // into the output twice, since place sends both ".text" and ".pr" there.
    EXPECT_EQ(main_in->sections->size, 0u);
    xcoff_link_hash_entry *counter = link.entry("counter");
    ASSERT_NE(counter, nullptr);
    // Two sections of main.o are named ".tc", the linker's and this csect, so a lookup by name
    // could find the wrong one. The csect is the last but one, just before ".rw".
    EXPECT_EQ(counter->toc_section, main_in->last_section->prev);  // main.o's own ".tc" csect
    // Index 6 is foo.o's own TOC entry, whose csect was dropped. Its slot leads to counter, so
    // relocations against it can use the entry kept in main.o.
    EXPECT_EQ(xcoff_data(foo_in)->sym_hashes[6], counter);
    EXPECT_TRUE(counter->flags & XLINK_DEFINED);
    EXPECT_TRUE(counter->flags & XLINK_REFERENCED);
    EXPECT_EQ(counter->storage_class, XMC_RW);
    xcoff_link_hash_entry *foo = link.entry(".foo");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->root.type, kodo_link_hash_defined);
    // A relocation against a code symbol makes its descriptor known.
    ASSERT_NE(foo->descriptor, nullptr);
    EXPECT_STREQ(foo->descriptor->root.root.string, "foo");
    EXPECT_TRUE(foo->flags & XLINK_CALLED);
    EXPECT_TRUE(foo->descriptor->flags & XLINK_DESCRIPTOR);
    link.place();
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
    EXPECT_EQ(TestLink::log(), "");
  }

  kodo_file *f = open_object(dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(xcoff_data(f)->full_aouthdr);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  kodo_section *data = kodo_get_section_by_name(f, ".data");
  ASSERT_TRUE(text && data);
  EXPECT_EQ(text->vma, 0x10000000u);
  std::string c(text->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, text, c.data(), 0, c.size()));
  // The input word 0x48000001 is a branch with link and a displacement of 0; the distance 0x10
  // makes it 0x48000011.
  EXPECT_EQ(be32(c, 0), 0x48000011u);  // bl .foo, 0x10 further on
  // The call stays inside the output, so the no-op after it is not turned into a reload of the TOC
  // register, which a call through linkage glue would need.
  EXPECT_EQ(be32(c, 4), 0x60000000u);
  // The TOC is far shorter than 0x8000 bytes, so the anchor value is its start, and nothing with a
  // size comes before it in ".data".
  EXPECT_EQ(xcoff_data(f)->toc, data->vma);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  ASSERT_GT(syms.size(), 2u);
  EXPECT_STREQ(syms[0]->name, "TOC");
  std::map<std::string, kodo_symbol *> m;
  // Null slots are skipped. emplace keeps the first symbol of a name, which matters for counter:
  // the name is used both for the TOC entry and for the variable.
  for (kodo_symbol *s : syms)
    if (s) m.emplace(s->name, s);
  ASSERT_TRUE(m.count(".foo") && m.count(".main") && m.count("counter"));
  EXPECT_EQ(m[".foo"]->section, text);
  EXPECT_EQ(m[".foo"]->value, 0x10u);
  // The last C_FILE symbol names no next one.
  EXPECT_EQ(((coff_symbol *)m["foo.c"])->native->u.syment.n_value, 0xffffffffu);
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, text) / sizeof(kodo_reloc *));
  // Two relocations come from main.o and one from foo.o, whose address 0 becomes 0x10 in the
  // output. They are resolved through syms, so the symbols have to be read first.
  ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 3);
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, ".foo");
  EXPECT_STREQ(rels[0]->howto->name, "R_BR");
  EXPECT_STREQ((*rels[1]->sym_ptr_ptr)->name, "counter");
  EXPECT_STREQ(rels[1]->howto->name, "R_TOC");
  EXPECT_EQ(rels[2]->address, 0x10u);
  kodo_close(f);
}

INSTANTIATE_TEST_SUITE_P(XcoffLink, XcoffTwoObjects, ::testing::Bool());

TEST(XcoffLink, UndefinedSymbolsAreReportedWhereTheyAreUsed) {
  ScratchDir dir;
  write_file(dir.file("main.o"), main_object());
  TestLink link(dir.file("a.out"));
  ASSERT_TRUE(link.add(dir.file("main.o")));
  link.place();
  // The undefined_symbol callback returns true, so the final link carries on and succeeds. The log
  // is the only trace of the missing .foo.
  ASSERT_TRUE(link.final_link());
  EXPECT_EQ(TestLink::log(), "undefined .foo\n");
}

TEST(XcoffLink, MultipleDefinitions) {
  ScratchDir dir;
  write_file(dir.file("f1.o"), foo_object());
  write_file(dir.file("f2.o"), foo_object());
  write_file(dir.file("main.o"), main_object());
  TestLink link(dir.file("a.out"));
  ASSERT_TRUE(link.add(dir.file("f1.o")));
  // A second definition of the same class, not yet referenced: set aside.
  ASSERT_TRUE(link.add(dir.file("f2.o")));
  EXPECT_EQ(TestLink::log(), "");
  xcoff_link_hash_entry *foo = link.entry(".foo");
  // The flag holds the report back until something refers to .foo. Meanwhile the first definition
  // stays in force, so the section still belongs to f1.o.
  EXPECT_TRUE(foo->flags & XLINK_MULTIPLY_DEFINED);
  EXPECT_EQ(foo->root.u.def.section->owner, link.opened[0]);
  // The first reference reports it, once.
  ASSERT_TRUE(link.add(dir.file("main.o")));
  EXPECT_EQ(TestLink::log(), "multiple definition of .foo\n");
  EXPECT_FALSE(foo->flags & XLINK_MULTIPLY_DEFINED);
}

TEST(XcoffLink, RegularDefinitionReplacesSharedOne) {
  ScratchDir dir;
  XImage shr;
  // The image has no symbol table at all; what the link learns about counter comes from the
  // ".loader" section.
  shr.fflags = F_SHROBJ | F_EXEC;
  // The layout is a header of 32 bytes, one symbol of 24 (8 + 4 + 2 + 1 + 1 + 4 + 4) and 3 bytes
  // of import file strings. The header therefore counts one symbol and no relocations, and gives
  // 32 + 24 = 56 as the offset of the strings.
  std::string ld = Bytes().u32(1).u32(1).u32(0).u32(3).u32(1).u32(32 + 24).u32(0).u32(0).s;
  ld += Bytes().fixed("counter", 8).u32(0x2000).u16(2).u8(XTY_SD | L_EXPORT).u8(XMC_RW).u32(0).u32(0).s;
  // The length is passed because a string made from a plain literal ends at the first zero byte.
  ld += std::string("\0\0\0", 3);
  shr.section(".loader", STYP_LOADER, ld);
  write_file(dir.file("libc.so"), shr.build());
  write_file(dir.file("main.o"), main_object());
  TestLink link(dir.file("a.out"));
  ASSERT_TRUE(link.add(dir.file("libc.so"))) << kodo_errmsg(kodo_get_error());
  xcoff_link_hash_entry *counter = link.entry("counter");
  ASSERT_NE(counter, nullptr);
  // The shared definition shows only in the flag. The generic entry stays undefined, with the
  // shared object as the file that named it, so a later regular definition can take over without
  // counting as a second one.
  EXPECT_EQ(counter->flags & (XLINK_DEFINED_DYNAMIC | XLINK_DEFINED), XLINK_DEFINED_DYNAMIC);
  EXPECT_EQ(counter->root.type, kodo_link_hash_undefined);
  EXPECT_EQ(counter->root.u.undef.file, link.opened[0]);
  EXPECT_EQ(xcoff_data(link.opened[0])->import_file_id, 1u);
  // The first XCOFF input carries the five sections made for the linker: ".loader", ".gl", ".tc",
  // ".ds" and ".debug". The count leaves no room for the ".loader" read from the file.
  EXPECT_EQ(link.opened[0]->section_count, 5u);  // the linker's own sections only
  ASSERT_TRUE(link.add(dir.file("main.o")));
  EXPECT_EQ(counter->root.type, kodo_link_hash_defined);
  EXPECT_EQ(counter->root.u.def.section->owner, link.opened[1]);
  EXPECT_TRUE(counter->flags & XLINK_DEFINED);
}

TEST(XcoffLink, DamagedInputsAreRefused) {
  // The lambdas capture nothing and so convert to plain function pointers; an image is built only
  // when its case runs. The reports are compared whole, so a second message for the same input
  // would fail the test too.
  struct {
    const char *name;
    std::string (*make)();
    const char *report;
  } cases[] = {
      {"misplaced label",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcd");
         img.sym("lab", 0, 1, 0, C_EXT, 1);
         // For a label, the length field holds the index of the csect that contains it. Index 0 is
         // the label itself, which is no csect.
         img.aux_csect(0, XTY_LD, XMC_PR);  // its own index
         return img.build();
       },
       "bad.o: misplaced XTY_LD `lab'\n"},
      {"no aux",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcd");
         img.sym("sym", 0, 1, 0, C_EXT, 0);
         return img.build();
       },
       "bad.o: class 2 symbol `sym' has no aux entries\n"},
      {"csect outside its section",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcd");
         img.sym("big", 0, 1, 0, C_EXT, 1);
         // Eight bytes from address 0 do not fit into a section of four.
         img.aux_csect(8, SD_W, XMC_PR);
         return img.build();
       },
       "bad.o: csect `big' not in enclosing section\n"},
      {"bad external reference",
       [] {
         XImage img;
         // Section number and length are both 0, as they should be for an external reference. What
         // breaks the rule is the class C_HIDEXT, printed as 107.
         img.sym("er", 0, 0, 0, C_HIDEXT, 1);
         img.aux_csect(0, XTY_ER, XMC_PR);
         return img.build();
       },
       "bad.o: bad XTY_ER symbol `er': class 107 scnum 0 scnlen 0\n"},
      {"TOC anchor with a length",
       [] {
         XImage img;
         img.section(".data", STYP_DATA, "abcd");
         img.sym("TOC", 0, 1, 0, C_HIDEXT, 1);
         img.aux_csect(4, SD_W, XMC_TC0);
         return img.build();
       },
       "bad.o: XMC_TC0 symbol `TOC' is class 107 scnlen 4\n"},
      {"csect type 5",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcd");
         img.sym("odd", 0, 1, 0, C_EXT, 1);
         // The type is taken from the low three bits, so 5 is the type and the alignment bits are
         // zero.
         img.aux_csect(4, 5, XMC_PR);
         return img.build();
       },
       "bad.o: symbol `odd' has unrecognized csect type 5\n"},
      {"storage-mapping class 14",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcd");
         img.sym("cls", 0, 1, 0, C_EXT, 1);
         img.aux_csect(4, SD_W, 14);
         return img.build();
       },
       "bad.o: symbol `cls' has unrecognized smclas 14\n"},
      {"relocation outside every csect",
       [] {
         XImage img;
         img.section(".text", STYP_TEXT, "abcdefgh");
         // The csect covers addresses 0 to 3, so address 6 lies inside the section but in no
         // csect. The 0 in the report is the index of the relocation, not its address.
         img.secs[0].relocs = {XImage::reloc(6, 0, 31, R_POS)};
         img.sym("f", 0, 1, 0, C_EXT, 1);
         img.aux_csect(4, SD_W, XMC_PR);
         return img.build();
       },
       "bad.o: reloc .text:0 not in csect\n"},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("bad.o"), c.make());
    TestLink link(dir.file("a.out"));
    Reports reports;
    EXPECT_FALSE(link.add(dir.file("bad.o")));
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    EXPECT_EQ(reports.text(), c.report);
  }
}

TEST(XcoffLink, XcoffInputsOfAnElfLink) {
  ScratchDir dir;
  write_file(dir.file("main.o"), main_object());
  XImage shr;
  shr.fflags = F_SHROBJ;
  shr.section(".loader", STYP_LOADER, Bytes().u32(1).u32(0).u32(0).u32(3).u32(1).u32(32).u32(0).u32(0).s + "\0\0\0");
  write_file(dir.file("shr.o"), shr.build());
  // An AIX archive without an index holding the object.
  kodo_file *arch = kodo_openw(lasting(dir.file("lib.a")), "aixcoff-rs6000");
  ASSERT_TRUE(arch && kodo_set_format(arch, kodo_archive));
  kodo_file *member = kodo_openr(lasting(dir.file("main.o")), nullptr);
  // The archive is written when it is closed and takes its contents from the member, so the member
  // has to stay open until then.
  arch->archive_head = member;
  ASSERT_TRUE(kodo_close(arch));
  kodo_close(member);

  // The output's target decides the kind of hash table. Entries are looked up directly here,
  // because TestLink::entry would cast them to xcoff_link_hash_entry.
  TestLink link(dir.file("a.elf"), "elf32-powerpc");
  ASSERT_NE(link.info.hash, nullptr);
  ASSERT_TRUE(link.add(dir.file("main.o"))) << kodo_errmsg(kodo_get_error());
  kodo_file *in = link.opened[0];
  // The csects are split out as in an XCOFF link, but the linker's sections that would stand
  // between ".data" and ".pr" are not made for an ELF output.
  EXPECT_EQ(section_names(in), (std::vector<std::string>{".text", ".data", ".pr", ".tc0", ".tc", ".rw"}));
  kodo_link_hash_entry *h = kodo_link_hash_lookup(link.info.hash, ".main", false, false, false);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, kodo_link_hash_defined);
  EXPECT_STREQ(h->u.def.section->name, ".pr");
  h = kodo_link_hash_lookup(link.info.hash, ".foo", false, false, false);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, kodo_link_hash_undefined);
  // No descriptor is made up in a table that is not XCOFF's.
  EXPECT_EQ(kodo_link_hash_lookup(link.info.hash, "foo", false, false, false), nullptr);

  Reports reports;
  EXPECT_FALSE(link.add(dir.file("shr.o")));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  EXPECT_EQ(reports.text(),
            lasting(dir.file("shr.o")) + std::string(": XCOFF shared object when not producing XCOFF output\n"));
  // text gives a reference to the collected messages, so clearing it lets the next check start
  // from nothing.
  reports.text().clear();
  // The member defines .main and counter, which this link already has, and .foo is the one still
  // missing. So the archive is accepted, but no "add" line may appear in the log.
  EXPECT_TRUE(link.add(dir.file("lib.a")));
  EXPECT_EQ(reports.text(), "");
  EXPECT_EQ(TestLink::log(), "");
}

TEST(XcoffLink, ArchiveMembersAreLoadedForUndefinedSymbols) {
  ScratchDir dir;
  write_file(dir.file("main.o"), main_object());
  write_file(dir.file("foo.o"), foo_object());
  write_file(dir.file("other.o"), foo_object(".other"));
  kodo_file *arch = kodo_openw(lasting(dir.file("lib.a")), "aixcoff-rs6000");
  ASSERT_TRUE(arch && kodo_set_format(arch, kodo_archive));
  // This asks for an index when the archive is written. other.o is put first, so loading members
  // by position and not by need would show up in the log.
  arch->has_armap = 1;
  kodo_file *m1 = kodo_openr(lasting(dir.file("other.o")), nullptr);
  kodo_file *m2 = kodo_openr(lasting(dir.file("foo.o")), nullptr);
  arch->archive_head = m1;
  m1->next_member = m2;
  ASSERT_TRUE(kodo_close(arch));
  kodo_close(m1);
  kodo_close(m2);

  TestLink link(dir.file("a.out"));
  ASSERT_TRUE(link.add(dir.file("main.o")));
  ASSERT_TRUE(link.add(dir.file("lib.a"))) << kodo_errmsg(kodo_get_error());
  EXPECT_EQ(TestLink::log(), "add foo.o for .foo\n");
  xcoff_link_hash_entry *foo = link.entry(".foo");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->root.type, kodo_link_hash_defined);
  EXPECT_EQ(link.entry(".other"), nullptr);
  link.place();
  ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error());
}

// rel.o: a branch to an absolute symbol, then R_NEG and R_REL words
// against "target" in ".data"; EXTRA is one more relocation of ".text".
std::string reloc_object(std::vector<std::string> extra = {}) {
  XImage img;
  // The word at 8 holds the distance as assembled: target at 0x20 less the place 8 gives 0x18. The
  // word at 0xc has no relocation of its own and is left for EXTRA.
  img.section(".text", STYP_TEXT, Bytes().u32(0x48000001).u32(0).u32(0x18).u32(0).s, 0);
  img.section(".data", STYP_DATA, Bytes().u32(0x55).s, 0x20);
  img.secs[0].relocs = {XImage::reloc(0, 4, 0x99, R_BR), XImage::reloc(4, 6, 0x1f, R_NEG),
                        XImage::reloc(8, 6, 0x9f, R_REL)};
  for (const std::string &r : extra) img.secs[0].relocs.push_back(r);
  img.sym(".code", 0, 1, 0, C_EXT, 1);  // 0
  img.aux_csect(16, SD_W, XMC_PR);
  img.sym("TOC", 0x20, 2, 0, C_HIDEXT, 1);  // 2
  img.aux_csect(0, SD_W, XMC_TC0);
  img.sym("abssym", 0, 0, 0, C_EXT, 1);  // 4
  img.aux_csect(0, XTY_ER, XMC_PR);
  img.sym("target", 0x20, 2, 0, C_EXT, 1);  // 6
  img.aux_csect(4, SD_W, XMC_RW);
  return img.build();
}

TEST(XcoffLink, RelocationValues) {
  ScratchDir dir;
  write_file(dir.file("rel.o"), reloc_object());
  kodo_vma target = 0, code = 0;
  {
    TestLink link(dir.file("a.out"));
    ASSERT_TRUE(link.add(dir.file("rel.o")));
    // The import gives abssym the fixed address 0x2000. Without it the branch would go to an
    // undefined symbol.
    ASSERT_TRUE(kodo_xcoff_import_symbol(link.out, &link.info, &link.entry("abssym")->root, 0x2000, nullptr, nullptr,
                                         nullptr, 0));
    link.place();
    // Output addresses exist only once place has set output_section and output_offset.
    target = link.entry("target")->root.u.def.section->output_section->vma +
             link.entry("target")->root.u.def.section->output_offset;
    code = link.entry(".code")->root.u.def.section->output_section->vma +
           link.entry(".code")->root.u.def.section->output_offset;
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
  }
  kodo_file *f = open_object(dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  std::string t(text->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, text, t.data(), 0, t.size()));
  size_t c = code - text->vma;
  // The address 0x2000 goes in as it is, not as a distance. The low bits 3 mark the branch as
  // absolute (2) and with link (1).
  EXPECT_EQ(be32(t, c), 0x48002003u);                          // absolute branch
  // The word starts at 0; target's input address 0x20 and its output address are both subtracted.
  EXPECT_EQ(be32(t, c + 4), (uint32_t)(-0x20 - target));       // R_NEG
  // The word 0x18 changes by target - 0x20 and by -code, since .code was at 0 in the input. That
  // leaves target - code - 8, the distance from the word's new place.
  EXPECT_EQ(be32(t, c + 8), (uint32_t)(target - (code + 8)));  // R_REL
  kodo_close(f);
}

TEST(XcoffLink, RelocationFailures) {
  // Each relocation is added to the three that work and touches only the last word of the csect.
  // At 0xe a field of 32 bits would end at 0x12, past the csect's 0x10 bytes. The R_TOC case fails
  // because target has no XMC_TC csect.
  struct {
    const char *name;
    std::string reloc;
    const char *report;
  } cases[] = {
      {"unsupported type", XImage::reloc(0xc, 6, 0x1f, R_RTB), "rel.o: unsupported relocation type 0x04\n"},
      {"field past the csect", XImage::reloc(0xe, 6, 0x1f, R_POS),
       "rel.o: relocation at 0xe lies outside section .pr\n"},
      {"TOC entry missing", XImage::reloc(0xc, 6, 0x0f, R_TOC),
       "rel.o: TOC reloc at 0xc to symbol `target' with no TOC entry\n"},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("rel.o"), reloc_object({c.reloc}));
    TestLink link(dir.file("a.out"));
    ASSERT_TRUE(link.add(dir.file("rel.o")));
    ASSERT_TRUE(kodo_xcoff_import_symbol(link.out, &link.info, &link.entry("abssym")->root, 0x2000, nullptr, nullptr,
                                         nullptr, 0));
    link.place();
    Reports reports;
    EXPECT_FALSE(link.final_link());
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    std::string text = reports.text();
    // Messages naming the file by %s carry its whole path.
    size_t slash = text.rfind('/', text.find(':'));
    EXPECT_EQ(slash == std::string::npos ? text : text.substr(slash + 1), c.report);
  }
}

// toc.o: two TOC csects of SIZE1 and SIZE2 bytes after the anchor.
std::string toc_object(uint32_t size1, uint32_t size2) {
  XImage img;
  // t1 starts at 0, where the anchor is too, and t2 follows directly at SIZE1, so the TOC is SIZE1
  // + SIZE2 bytes long.
  img.section(".data", STYP_DATA, std::string(size1 + size2, '\0'), 0);
  img.sym("TOC", 0, 1, 0, C_HIDEXT, 1);
  img.aux_csect(0, SD_W, XMC_TC0);
  img.sym("t1", 0, 1, 0, C_HIDEXT, 1);
  img.aux_csect(size1, SD_W, XMC_TC);
  img.sym("t2", size1, 1, 0, C_HIDEXT, 1);
  img.aux_csect(size2, SD_W, XMC_TC);
  return img.build();
}

TEST(XcoffLink, TocAnchor) {
  ScratchDir dir;
  // A signed 16-bit displacement reaches from -0x8000 to 0x7fff around the anchor. In the second
  // case the TOC ends at 0xa000: seen from 0x6000, its start is at -0x6000 and its end at 0x4000.
  // In the third, t1 and t2 start 0x9000 apart, so an anchor at either start cannot reach the
  // other.
  struct {
    uint32_t size1, size2;
    bool ok;
    kodo_vma anchor;  // from the start of the TOC
  } cases[] = {
      {0x10, 0x10, true, 0},
      {0x6000, 0x4000, true, 0x6000},  // a range of 0x8000 or more
      {0x9000, 0x10, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size1);
    write_file(dir.file("toc.o"), toc_object(c.size1, c.size2));
    kodo_vma data = 0;
    {
      TestLink link(dir.file("a.out"));
      ASSERT_TRUE(link.add(dir.file("toc.o")));
      link.place();
      data = link.outsecs[".data"]->vma;
      Reports reports;
      EXPECT_EQ(link.final_link(), c.ok);
      if (!c.ok) {
        EXPECT_EQ(reports.text(), "TOC overflow: 0x9010 > 0x10000; try -mminimal-toc when compiling\n");
        EXPECT_EQ(kodo_get_error(), kodo_error_file_too_big);
        // There is no finished output to read back after a failure. Leaving the block lets the
        // destructor close it.
        continue;
      }
    }
    kodo_file *f = open_object(dir.file("a.out"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(xcoff_data(f)->toc, data + c.anchor);
    std::vector<kodo_symbol *> syms = symbols_of(f);
    EXPECT_STREQ(syms[0]->name, "TOC");
    kodo_close(f);
  }
}

// Common symbols in both forms (section 0 with the size as value, and a
// symbol of ".bss") end up defined in the output's ".bss", where the
// common allocation put them.
TEST(XcoffLink, CommonSymbolsAreWrittenWhereTheyWereAllocated) {
  ScratchDir dir;
  XImage img;
  img.section(".text", STYP_TEXT, Bytes().u32(0x4e800020).s, 0);
  // There are no contents to take a size from, so it is set by hand. The section begins at 4,
  // right after the code, and flag fills it completely.
  XImage::Sec &bss = img.section(".bss", STYP_BSS, "", 0x4);
  bss.size = 4;
  img.sym(".f", 0, 1, 0, C_EXT, 1);
  img.aux_csect(4, SD_W, XMC_PR);
  img.sym("buf", 8, 0, 0, C_EXT, 1);
  // The length repeats the symbol's value, 8, and the alignment is 1 << 3 = 8 bytes. flag asks for
  // 1 << 2 = 4.
  img.aux_csect(8, (3 << 3) | XTY_CM, XMC_RW);
  img.sym("flag", 4, 2, 0, C_EXT, 1);
  img.aux_csect(4, (2 << 3) | XTY_CM, XMC_BS);
  write_file(dir.file("c.o"), img.build());
  {
    TestLink link(dir.file("a.out"));
    ASSERT_TRUE(link.add(dir.file("c.o"))) << kodo_errmsg(kodo_get_error());
    link.place();
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
  }
  kodo_file *f = open_object(dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  kodo_section *obss = kodo_get_section_by_name(f, ".bss");
  ASSERT_NE(obss, nullptr);
  // buf takes 8 bytes and flag 4. If the input's ".bss" still counted with its own 4 bytes, the
  // sum would be 16.
  EXPECT_EQ(obss->size, 12u);
  std::map<std::string, kodo_symbol *> m;
  for (kodo_symbol *s : symbols_of(f))
    if (s) m.emplace(s->name, s);
  ASSERT_TRUE(m.count("buf") && m.count("flag"));
  for (const char *n : {"buf", "flag"}) {
    EXPECT_EQ(m[n]->section, obss) << n;
    EXPECT_LT(m[n]->value, obss->size) << n;
  }
  // Both offsets could lie inside the section and still be the same, so this checks that the two
  // do not share a place.
  EXPECT_NE(m["buf"]->value, m["flag"]->value);
  kodo_close(f);
}

TEST(XcoffLink, StrippingAllSymbols) {
  ScratchDir dir;
  write_file(dir.file("main.o"), main_object());
  write_file(dir.file("foo.o"), foo_object());
  {
    TestLink link(dir.file("a.out"));
    link.info.strip = strip_all;
    ASSERT_TRUE(link.add(dir.file("main.o")));
    ASSERT_TRUE(link.add(dir.file("foo.o")));
    link.place();
    ASSERT_TRUE(link.final_link());
  }
  kodo_file *f = open_object(dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xcoff_data(f)->raw_syment_count, 2u);  // the TOC anchor and its csect entry
  // Relocations name their symbols by index, so none can be kept once the symbols are gone.
  for (kodo_section *s = f->sections; s; s = s->next) EXPECT_EQ(s->reloc_count, 0u) << s->name;
  kodo_close(f);
}

TEST(XcoffLink, LineNumbersAndIncludeMarkersFollowTheirFunction) {
  ScratchDir dir;
  XImage img;
  img.section(".text", STYP_TEXT, Bytes().u32(0x60000000).u32(0x4e800020).s, 0);
  img.secs[0].lines = {XImage::line(4, 0), XImage::line(0x4, 7)};
  img.layout();
  uint32_t lines = img.lnnoptr[0];
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("l.c");
  img.sym(".text", 0, 1, 0, C_HIDEXT, 1);  // 2
  img.aux_csect(8, SD_W, XMC_PR);
  img.sym(".main", 0, 1, 0x20, C_EXT, 2);  // 4
  // .main has a function entry and then a csect entry, so it takes indexes 4 to 6 and the next
  // symbol is 7. As a label it names the csect at index 2.
  img.aux_fcn(0, 8, lines, 0);
  img.aux_csect(2, XTY_LD, XMC_PR);
  // A line entry takes 6 bytes, so lines + 6 is the file offset of the second one.
  img.sym("incl", lines + 6, N_DEBUG, 0, C_BINCL, 0);  // 7
  // The 8 bytes of code from this file push .main away from the start of ".text", so an address
  // copied without being moved would be noticed. Its counter stays undefined here, which does not
  // stop the link.
  write_file(dir.file("pad.o"), foo_object());
  write_file(dir.file("l.o"), img.build());
  kodo_vma main_addr = 0;
  {
    TestLink link(dir.file("a.out"));
    ASSERT_TRUE(link.add(dir.file("pad.o")));
    ASSERT_TRUE(link.add(dir.file("l.o")));
    link.place();
    kodo_section *csect = link.entry(".main")->root.u.def.section;
    main_addr = csect->output_section->vma + csect->output_offset;
    ASSERT_NE(main_addr, link.outsecs[".text"]->vma);  // pad.o comes first
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error());
  }
  kodo_file *f = open_object(dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  kodo_symbol *main_sym = nullptr, *incl = nullptr;
  for (kodo_symbol *s : syms)
    if (s && strcmp(s->name, ".main") == 0)
      main_sym = s;
    else if (s && strcmp(s->name, "incl") == 0)
      incl = s;
  ASSERT_TRUE(main_sym && incl);
  kodo_lineno *l = f->target->get_lineno(f, main_sym);
  ASSERT_NE(l, nullptr);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  EXPECT_EQ(l[1].line_number, 7u);
  // The offset read back is relative to the section, so the section's address is added before
  // comparing.
  EXPECT_EQ(l[1].u.offset + text->vma, main_addr + 4);
  EXPECT_EQ(l[2].line_number, 0u);
  // The marker names the second line entry of the output's table.
  EXPECT_EQ(incl->section, text);
  // The file offset in the symbol is read back as an index into the table: 6 bytes past its start,
  // divided by 6, is 1.
  EXPECT_EQ(incl->value, 1u);
  kodo_close(f);
}

}  // namespace
