// Recognition of XCOFF objects and the sections made from their headers.
#include "tests/xcoff/xcoff_util.h"

namespace {

// With no sections, symbols or optional header, the defaults show: the rs6k machine and no string
// table.
TEST(XcoffObject, MinimalFileIsRecognisedThroughTheList) {
  ScratchDir dir;
  XImage img;
  write_file(dir.file("min.o"), img.build());
  kodo_file *f = open_object(dir.file("min.o"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->target, &rs6000coff_vec);
  EXPECT_EQ(kodo_get_arch(f), kodo_arch_rs6000);
  EXPECT_EQ(kodo_get_mach(f), kodo_mach_rs6k);
  EXPECT_EQ(f->section_count, 0u);
  // Even without symbols the bound leaves room for the closing null pointer.
  EXPECT_EQ(kodo_get_symtab_upper_bound(f), (long)sizeof(kodo_symbol *));
  EXPECT_EQ(xcoff_data(f)->strings, nullptr);
  EXPECT_FALSE(xcoff_data(f)->full_aouthdr);
  kodo_close(f);
}

// One header to try and what must come of it. In a row that is not recognised the remaining
// expectations are not looked at.
struct HeaderCase {
  const char *name;
  unsigned magic;
  std::string opthdr;
  bool recognised;
  bool full;
  unsigned text_align, data_align;
  kodo_architecture arch;
  unsigned long mach;
  bool leading_file_symbol = false;
};

TEST(XcoffObject, HeaderVariants) {
  // A full optional header supplies the processor and the alignments: cpu 3 with 4 and 5 gives ppc
  // and those powers, while the unlisted cpu 9 falls back to rs6k. One byte too many is refused.
  // Cut to 28 bytes, the same header is accepted but yields neither, so the defaults 2 and 3 and
  // rs6k apply.
  const HeaderCase cases[] = {
      {"magic 01DD", 0x01dd, "", true, false, 2, 3, kodo_arch_rs6000, kodo_mach_rs6k},
      {"magic 01D8", 0x01d8, "", true, false, 2, 3, kodo_arch_rs6000, kodo_mach_rs6k},
      {"magic 01DE", 0x01de, "", false, false, 0, 0, kodo_arch_unknown, 0},
      {"opthdr 73", U802TOCMAGIC, full_opthdr(4) + "x", false, false, 0, 0, kodo_arch_unknown, 0},
      {"full, cpu 3", U802TOCMAGIC, full_opthdr(3, 4, 5), true, true, 4, 5, kodo_arch_powerpc, kodo_mach_ppc},
      {"full, cpu 1", U802TOCMAGIC, full_opthdr(1), true, true, 2, 3, kodo_arch_powerpc, kodo_mach_ppc_601},
      {"full, cpu 9", U802TOCMAGIC, full_opthdr(9), true, true, 2, 3, kodo_arch_rs6000, kodo_mach_rs6k},
      {"small", U802TOCMAGIC, full_opthdr(3, 4, 5).substr(0, 28), true, false, 2, 3, kodo_arch_rs6000, kodo_mach_rs6k},
      {"first symbol decides", U802TOCMAGIC, "", true, false, 2, 3, kodo_arch_powerpc, kodo_mach_ppc_620, true},
  };
  ScratchDir dir;
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    XImage img;
    img.magic = c.magic;
    img.opthdr = c.opthdr;
    img.section(".text", STYP_TEXT, "abcd");
    img.section(".data", STYP_DATA, "efgh");
    if (c.leading_file_symbol) {
      // With no optional header the type of a leading C_FILE symbol picks the machine: 2 here
      // gives ppc_620, where the other short-header rows give rs6k.
      img.sym(".file", 0, N_DEBUG, 2, C_FILE, 1);
      img.aux_file("a.c");
    }
    write_file(dir.file("h.o"), img.build());
    kodo_file *f = open_object(dir.file("h.o"));
    ASSERT_EQ(f != nullptr, c.recognised);
    // A refused file leaves nothing to check or close.
    if (!f) continue;
    EXPECT_EQ(xcoff_data(f)->full_aouthdr, c.full);
    EXPECT_EQ(kodo_get_arch(f), c.arch);
    EXPECT_EQ(kodo_get_mach(f), c.mach);
    ASSERT_EQ(f->section_count, 2u);
    // Sections keep the order of their headers, so the first is .text and the next .data.
    EXPECT_EQ(f->sections->alignment_power, c.text_align);
    EXPECT_EQ(f->sections->next->alignment_power, c.data_align);
    kodo_close(f);
  }
}

// The type bits decide the flags, and with a type of 0 the name does: .text is then code, while
// .stab gets contents alone. STYP_NOLOAD takes away both SEC_LOAD and SEC_ALLOC.
TEST(XcoffObject, SectionFlagsFromTypes) {
  struct {
    const char *name;
    unsigned styp;
    unsigned flags;
  } cases[] = {
      {".text", STYP_TEXT, SEC_CODE | SEC_LOAD | SEC_ALLOC | SEC_HAS_CONTENTS},
      {".text", STYP_TEXT | STYP_NOLOAD, SEC_CODE | SEC_NEVER_LOAD | 0x4000000 | SEC_HAS_CONTENTS},
      {".data", STYP_DATA, SEC_DATA | SEC_LOAD | SEC_ALLOC | SEC_HAS_CONTENTS},
      {".bss", STYP_BSS, SEC_ALLOC | SEC_HAS_CONTENTS},
      {".info", STYP_INFO, SEC_HAS_CONTENTS},
      {".pad", STYP_PAD, SEC_HAS_CONTENTS},
      {".text", 0, SEC_CODE | SEC_LOAD | SEC_ALLOC | SEC_HAS_CONTENTS},
      {".stab", 0, SEC_HAS_CONTENTS},
      {".debug", STYP_DEBUG | STYP_NOLOAD, SEC_NEVER_LOAD | SEC_HAS_CONTENTS},
      {".other", STYP_LOADER, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XImage img;
    img.section(c.name, c.styp, "1234");
    write_file(dir.file("f.o"), img.build());
    kodo_file *f = open_object(dir.file("f.o"));
    ASSERT_NE(f, nullptr);
    // Compared whole, so an extra flag fails as well as a missing one. SEC_HAS_CONTENTS is in
    // every row, .bss included, as each section is built with four bytes.
    EXPECT_EQ(f->sections->flags, c.flags);
    kodo_close(f);
  }
}

TEST(XcoffObject, OverflowHeaderCarriesTheCounts) {
  ScratchDir dir;
  XImage img;
  XImage::Sec &text = img.section(".text", STYP_TEXT, "abcd");
  // 0xffff in both 16-bit counts says that the real ones are in an overflow header.
  text.nreloc = 0xffff;
  text.nlnno = 0xffff;
  XImage::Sec &ovr = img.section(".text", STYP_OVRFLO, "");
  // In an overflow header s_paddr carries the relocation count and s_vaddr the line number count.
  ovr.paddr = 70000;
  ovr.vaddr = 70001;
  // Both count fields name the section the header belongs to, numbered from 1, here .text.
  ovr.nreloc = 1;
  ovr.nlnno = 1;
  write_file(dir.file("o.o"), img.build());
  kodo_file *f = open_object(dir.file("o.o"));
  ASSERT_NE(f, nullptr);
  // Two headers make one section: the overflow header passes its counts on and is not kept itself.
  ASSERT_EQ(f->section_count, 1u);
  EXPECT_EQ(f->sections->next, nullptr);
  EXPECT_EQ(f->sections->reloc_count, 70000u);
  EXPECT_EQ(coff_lines_of(f->sections).lineno_count, 70001u);
  // More relocations than the file holds: refused before any allocation.
  EXPECT_EQ(kodo_get_reloc_upper_bound(f, f->sections), -1);
  kodo_close(f);
}

TEST(XcoffObject, StrayOverflowBitDropsOnlyItsOwnHeader) {
  ScratchDir dir;
  XImage img;
  // One real relocation, so that .text has a count of its own which a wrong override would change.
  img.section(".text", STYP_TEXT, "abcd").relocs.push_back(XImage::reloc(0, -1, 31, R_POS));
  XImage::Sec &ro = img.section(".rodata", STYP_READONLY_TEXT, "ro!!");
  ro.nreloc = 1;  // names section 1, whose own counts are not 0xffff
  // Had this header been applied to .text, its relocation count would read 99 instead of 1.
  ro.paddr = 99;
  write_file(dir.file("s.o"), img.build());
  kodo_file *f = open_object(dir.file("s.o"));
  ASSERT_NE(f, nullptr);
  // The header names an existing section, so it is taken for an overflow header and dropped,
  // though its counts are not used.
  ASSERT_EQ(f->section_count, 1u);
  EXPECT_STREQ(f->sections->name, ".text");
  EXPECT_EQ(f->sections->reloc_count, 1u);
  EXPECT_EQ(coff_lines_of(f->sections).lineno_count, 0u);
  kodo_close(f);
}

TEST(XcoffObject, DamagedHeadersAreNotRecognised) {
  ScratchDir dir;
  XImage img;
  img.section(".text", STYP_TEXT, "abcd");
  img.sym("x", 0, 1, 0, C_EXT, 0);
  std::string bytes = img.build();
  // Cut inside the section headers, and a symbol table beyond the end.
  write_file(dir.file("a.o"), bytes.substr(0, 30));
  EXPECT_EQ(open_object(dir.file("a.o")), nullptr);
  std::string far = bytes;
  // This is the high byte of the big-endian symbol table offset, which moves to 0x70000000 or
  // beyond.
  far[F_SYMPTR_OFF] = 0x70;
  write_file(dir.file("b.o"), far);
  EXPECT_EQ(open_object(dir.file("b.o")), nullptr);
  // One byte short of the 20-byte file header.
  write_file(dir.file("c.o"), bytes.substr(0, 19));
  EXPECT_EQ(open_object(dir.file("c.o")), nullptr);
}

TEST(XcoffObject, ElfObjectsAreNotClaimed) {
  ScratchDir dir;
  std::string path = dir.file("e.o");
  kodo_file *out = kodo_openw(lasting(path), "elf32-powerpc");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kodo_set_format(out, kodo_object));
  ASSERT_TRUE(kodo_set_arch_mach(out, kodo_arch_powerpc, 0));
  kodo_section *text = kodo_make_section_with_flags(out, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
  ASSERT_TRUE(kodo_set_section_size(out, text, 4));
  // The length is passed separately because the instruction word contains NUL bytes.
  ASSERT_TRUE(kodo_set_section_contents(out, text, "\x60\0\0\0", 0, 4));
  // Closing completes the output, so it must come before the file is opened again for reading.
  ASSERT_TRUE(kodo_close(out));

  kodo_file *f = open_object(path);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "elf32-powerpc");
  kodo_close(f);

  // The XCOFF probe itself refuses the file.
  f = kodo_openr(lasting(path), nullptr);
  ASSERT_NE(f, nullptr);
  const kodo_target *saved = f->target;
  f->target = &rs6000coff_vec;
  f->format = kodo_object;
  // The probe reads from the current position, so the file is put back at its start first.
  ASSERT_EQ(kodo_seek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(rs6000coff_vec.check_format[kodo_object](f), nullptr);
  // Wrong format, rather than a harder error, is what tells a search through the targets to go on
  // to the next one.
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  // Format and target go back to what they were after opening, so that closing does not treat the
  // file as an XCOFF object.
  f->format = kodo_unknown;
  f->target = saved;
  kodo_close(f);
}

TEST(XcoffObject, NoSectionHasComdatInformation) {
  ScratchDir dir;
  XImage img;
  img.section(".text", STYP_TEXT, "abcd");
  write_file(dir.file("c.o"), img.build());
  kodo_file *f = open_object(dir.file("c.o"));
  ASSERT_NE(f, nullptr);
  // An ordinary .text section must give null here, not an empty record.
  EXPECT_EQ(kodo_coff_get_comdat_section(f, f->sections), nullptr);
  kodo_close(f);
}

}  // namespace
