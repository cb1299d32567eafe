// XCOFF outputs read back through the library: the relocation counts,
// relocation positions and symbol table of a link with inputs of another
// format agree; read-only sections survive a round trip; the csects of an
// XCOFF input keep the kind of their enclosing section in a link; and
// relocations of another format are not written as XCOFF ones.
#include "tests/elf/elf_builder.h"
#include "tests/xcoff/link_util.h"

#include <map>

namespace {

const unsigned SD_W = (2 << 3) | XTY_SD;  // a word-aligned csect definition

// x.o: .xfunc (li r3,5; blr) in a PR csect, and a data csect holding an
// R_POS word against it.
std::string xfunc_object() {
  XImage img;
  img.section(".text", STYP_TEXT, Bytes().u32(0x38600005).u32(0x4e800020).s, 0);
  img.section(".data", STYP_DATA, Bytes().u32(0).s, 0x8);
  img.secs[1].relocs = {XImage::reloc(0x8, 0, 0x1f, R_POS)};
  img.sym("xfunc", 0, 1, 0, C_EXT, 1);  // 0
  img.aux_csect(8, SD_W, XMC_PR);
  img.sym("xptr", 0x8, 2, 0, C_EXT, 1);  // 2
  img.aux_csect(4, SD_W, XMC_RW);
  return img.build();
}

// c.o, an ELF object: "bl xfunc" in .text and a word against xfunc in
// .data, both through relocations.
std::string elf_caller_object() {
  elf_image img;
  std::string strtab(1, '\0');
  auto name = [&](const char *n) {
    uint32_t off = (uint32_t)strtab.size();
    strtab += n;
    strtab += '\0';
    return off;
  };
  std::vector<unsigned char> syms;
  img.sym(syms, 0, 0, 0, 0, 0, 0);
  img.sym(syms, name("_start"), 0, 4, elf_st_info(STB_GLOBAL, STT_FUNC), 0, 1);
  img.sym(syms, name("xfunc"), 0, 0, elf_st_info(STB_GLOBAL, STT_NOTYPE), 0, 0);
  std::vector<unsigned char> text_rel, data_rel;
  img.rela(text_rel, 0, 2, R_PPC_REL24, 0);
  img.rela(data_rel, 0, 2, R_PPC_ADDR32, 0);
  img.add(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, img.word(0x48000001, 4), 0, 0, 4);
  img.add(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, img.word(0, 4), 0, 0, 4);
  img.add(".rela.text", SHT_RELA, SHF_INFO_LINK, text_rel, 5, 1, 4, 12);
  img.add(".rela.data", SHT_RELA, SHF_INFO_LINK, data_rel, 5, 2, 4, 12);
  img.add(".symtab", SHT_SYMTAB, 0, syms, 6, 1, 4, 16);
  img.add(".strtab", SHT_STRTAB, 0, std::vector<unsigned char>(strtab.begin(), strtab.end()));
  std::vector<unsigned char> b = img.bytes();
  return std::string(b.begin(), b.end());
}

// The file's parts lie where its headers say: the relocations of every
// section inside the file and before the symbol table, the symbol table
// right after the last of them, then the string table up to the end.
void expect_consistent_layout(const std::string &b) {
  unsigned nscns = be16(b, F_NSCNS_OFF);
  uint32_t symptr = be32(b, F_SYMPTR_OFF), nsyms = be32(b, F_NSYMS_OFF);
  size_t sh = FILHSZ + be16(b, F_OPTHDR_OFF);
  uint32_t rel_end = 0;
  for (unsigned i = 0; i < nscns; i++, sh += SCNHSZ) {
    unsigned nreloc = be16(b, sh + S_NRELOC_OFF);
    if (be32(b, sh + S_FLAGS_OFF) == STYP_OVRFLO)
      nreloc = be32(b, sh + S_PADDR_OFF);
    else if (nreloc == 0xffff)
      continue;
    if (nreloc != 0) rel_end = std::max(rel_end, be32(b, sh + S_RELPTR_OFF) + RELSZ * nreloc);
  }
  ASSERT_NE(symptr, 0u);
  EXPECT_EQ(symptr, rel_end);
  size_t strtab = symptr + (size_t)SYMESZ * nsyms;
  ASSERT_LE(strtab + 4, b.size());
  EXPECT_EQ(strtab + be32(b, strtab), b.size());
}

// Links an ELF caller and an XCOFF callee into an XCOFF executable.  The
// ELF input's relocations are applied and leave no entries; the XCOFF
// input's are written, and the counts, positions and symbol table agree.
TEST(XcoffOutputs, LinkWithInputsOfAnotherFormat) {
  ScratchDir dir;
  write_file(dir.file("x.o"), xfunc_object());
  write_file(dir.file("c.o"), elf_caller_object());
  {
    TestLink link(dir.file("out"));
    ASSERT_TRUE(link.add(dir.file("c.o"))) << kodo_errmsg(kodo_get_error());
    ASSERT_TRUE(link.add(dir.file("x.o"))) << kodo_errmsg(kodo_get_error());
    link.place();
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
  }
  std::string b = read_file(dir.file("out"));
  expect_consistent_layout(b);

  kodo_file *f = open_object(dir.file("out"));
  ASSERT_NE(f, nullptr);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  kodo_section *data = kodo_get_section_by_name(f, ".data");
  ASSERT_TRUE(text && data);
  EXPECT_EQ(text->reloc_count, 0u);
  ASSERT_EQ(data->reloc_count, 1u);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  std::map<std::string, kodo_symbol *> m;
  for (kodo_symbol *s : syms)
    if (s) m.emplace(s->name, s);
  ASSERT_TRUE(m.count("xfunc") && m.count("xptr"));
  kodo_vma xfunc = m["xfunc"]->section->vma + m["xfunc"]->value;
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, data) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, data, rels.data(), syms.data()), 1);
  EXPECT_STREQ(rels[0]->howto->name, "R_POS");
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "xfunc");
  // The ELF caller's call and word reach .xfunc.
  std::string t(text->size, '\0'), d(data->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, text, t.data(), 0, t.size()));
  ASSERT_TRUE(kodo_get_section_contents(f, data, d.data(), 0, d.size()));
  EXPECT_EQ(be32(t, 0), 0x48000001u | (uint32_t)((xfunc - text->vma) & 0x3fffffc));
  EXPECT_EQ(be32(d, 0), (uint32_t)xfunc);
  EXPECT_EQ(be32(t, xfunc - text->vma), 0x38600005u);
  kodo_close(f);
}

// A relocation link order whose symbol the link does not know is reported
// and still fills its slot, against symbol 0.
TEST(XcoffOutputs, RelocationOrderOfAnUnknownSymbol) {
  ScratchDir dir;
  write_file(dir.file("x.o"), xfunc_object());
  {
    TestLink link(dir.file("out"));
    ASSERT_TRUE(link.add(dir.file("x.o"))) << kodo_errmsg(kodo_get_error());
    link.place();
    kodo_section *data = link.outsecs[".data"];
    ASSERT_NE(data, nullptr);
    kodo_link_order *p = kodo_new_link_order(link.out, data);
    p->type = kodo_symbol_reloc_link_order;
    p->offset = 0;
    p->size = 4;
    p->u.reloc.p = (kodo_link_order_reloc *)kodo_zalloc(link.out, sizeof(kodo_link_order_reloc));
    p->u.reloc.p->reloc = KODO_RELOC_32;
    p->u.reloc.p->u.name = "nowhere";
    ASSERT_TRUE(link.final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
    EXPECT_EQ(TestLink::log(), "unattached nowhere\n");
  }
  std::string b = read_file(dir.file("out"));
  expect_consistent_layout(b);
  kodo_file *f = open_object(dir.file("out"));
  ASSERT_NE(f, nullptr);
  kodo_section *data = kodo_get_section_by_name(f, ".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->reloc_count, 2u);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, data) / sizeof(kodo_reloc *));
  EXPECT_EQ(kodo_canonicalize_reloc(f, data, rels.data(), syms.data()), 2);
  kodo_close(f);
}

// The csects of an XCOFF input have the kind of the section enclosing
// them, so that an ELF link maps code as read-only and executable and data
// as writable.
TEST(XcoffOutputs, CsectsKeepTheKindOfTheirSection) {
  ScratchDir dir;
  write_file(dir.file("x.o"), xfunc_object());
  TestLink link(dir.file("a.elf"), "elf32-powerpc");
  ASSERT_TRUE(link.add(dir.file("x.o"))) << kodo_errmsg(kodo_get_error());
  kodo_section *pr = kodo_get_section_by_name(link.opened[0], ".pr");
  kodo_section *rw = kodo_get_section_by_name(link.opened[0], ".rw");
  ASSERT_TRUE(pr && rw);
  const unsigned kind = SEC_CODE | SEC_DATA | SEC_READONLY;
  EXPECT_EQ(pr->flags & kind, SEC_CODE | SEC_READONLY);
  EXPECT_EQ(rw->flags & kind, (unsigned)SEC_DATA);
  EXPECT_TRUE((pr->flags & SEC_LOAD) && (pr->flags & SEC_ALLOC) && (pr->flags & SEC_HAS_CONTENTS));
}

kodo_section *add_section(kodo_file *out, const char *name, unsigned flags, const std::string &data) {
  kodo_section *s = kodo_make_section_anyway_with_flags(out, name, flags);
  s->size = data.size();
  s->alignment_power = 0;
  s->output_section = s;
  return s;
}

// Gives SEC one relocation at offset 0 against the first output symbol
// (the R_POS word of this format unless HOWTO says otherwise).
void set_one_reloc(kodo_file *out, kodo_section *sec, const kodo_reloc_howto *howto = nullptr) {
  kodo_reloc *r = (kodo_reloc *)kodo_zalloc(out, sizeof(kodo_reloc));
  r->sym_ptr_ptr = &out->output_symbols[0];
  r->howto = howto ? howto : kodo_reloc_type_lookup(out, KODO_RELOC_32);
  kodo_reloc **rp = (kodo_reloc **)kodo_zalloc(out, sizeof(kodo_reloc *));
  rp[0] = r;
  kodo_set_reloc(out, sec, rp, 1);
}

// An object with text, data, bss, read-only (one with a relocation) and
// non-loaded sections, written and read back: the same sections, sizes,
// contents and relocations.
TEST(XcoffOutputs, ReadOnlySectionsRoundTrip) {
  struct Want {
    const char *name;
    unsigned flags;
    std::string data;
    kodo_size_type size;
    unsigned styp;
  };
  const unsigned contents = SEC_HAS_CONTENTS;
  const std::vector<Want> want = {
      {".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | contents, std::string("\x4e\x80\x00\x20", 4), 4, STYP_TEXT},
      {".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | contents, "data", 4, STYP_DATA},
      {".bss", SEC_ALLOC, "", 16, STYP_BSS},
      {".rodat", SEC_ALLOC | SEC_LOAD | SEC_READONLY | contents, std::string("\0\0\0\0ro", 6), 6, STYP_READONLY_TEXT},
      {".comment", SEC_READONLY | contents, std::string("hello\0", 6), 6, STYP_READONLY_TEXT},
      {".note", SEC_READONLY | contents, "", 0, STYP_READONLY_TEXT},
      {".debug_x", contents, "dbg", 3, STYP_INFO},
  };
  ScratchDir dir;
  {
    kodo_file *out = new_output(dir.file("rt.o"));
    ASSERT_NE(out, nullptr);
    std::vector<kodo_section *> secs;
    for (const Want &w : want) {
      secs.push_back(add_section(out, w.name, w.flags, w.data));
      secs.back()->size = w.size;
    }
    kodo_symbol *f = (kodo_symbol *)native_symbol(out, "f", secs[0], 0, SYM_GLOBAL | SYM_FUNCTION, C_EXT, 0, 0);
    kodo_symbol *tab[] = {f, nullptr};
    ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
    // The read-only section's relocation: its count (1) must not be taken
    // for the number of the section an overflow header belongs to.
    set_one_reloc(out, secs[3]);
    for (size_t i = 0; i < want.size(); i++) {
      if (!want[i].data.empty()) {
        ASSERT_TRUE(kodo_set_section_contents(out, secs[i], want[i].data.data(), 0, want[i].data.size()));
      }
    }
    ASSERT_TRUE(kodo_close(out)) << kodo_errmsg(kodo_get_error());
  }
  std::string b = read_file(dir.file("rt.o"));
  // The read-only section with a relocation gets an overflow header.
  EXPECT_EQ(be16(b, F_NSCNS_OFF), want.size() + 1);
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(be32(b, FILHSZ + SMALL_AOUTSZ + SCNHSZ * i + S_FLAGS_OFF), want[i].styp) << want[i].name;
  expect_consistent_layout(b);

  kodo_file *f = open_object(dir.file("rt.o"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->section_count, want.size());
  std::vector<kodo_symbol *> syms = symbols_of(f);
  kodo_section *s = f->sections;
  for (const Want &w : want) {
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, w.name);
    EXPECT_EQ(s->size, w.size) << w.name;
    if (!w.data.empty()) {
      std::string c(s->size, '\0');
      ASSERT_TRUE(kodo_get_section_contents(f, s, c.data(), 0, c.size()));
      EXPECT_EQ(c, w.data) << w.name;
    }
    if (w.styp == STYP_READONLY_TEXT) {
      EXPECT_EQ(s->flags & (SEC_READONLY | SEC_LOAD | SEC_ALLOC), SEC_READONLY | SEC_LOAD | SEC_ALLOC) << w.name;
    }
    s = s->next;
  }
  kodo_section *ro = kodo_get_section_by_name(f, ".rodat");
  ASSERT_NE(ro, nullptr);
  ASSERT_EQ(ro->reloc_count, 1u);
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, ro) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, ro, rels.data(), syms.data()), 1);
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "f");
  EXPECT_STREQ(rels[0]->howto->name, "R_POS");
  EXPECT_FALSE(kodo_get_section_by_name(f, ".debug_x")->flags & (SEC_ALLOC | SEC_LOAD));
  kodo_close(f);
}

// A copy hands relocations over section by section, after the first
// contents have fixed the layout: a read-only section flagged RELOC has
// room for the overflow header its relocations need; one whose
// relocations come unannounced is refused rather than written over the
// contents.
TEST(XcoffOutputs, ReadOnlySectionRelocationsAfterTheLayout) {
  for (bool announced : {true, false}) {
    ScratchDir dir;
    kodo_file *out = new_output(dir.file("late.o"));
    ASSERT_NE(out, nullptr);
    kodo_section *text = add_section(out, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS, "code");
    kodo_section *ro =
        add_section(out, ".rodat", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_HAS_CONTENTS | (announced ? SEC_RELOC : 0),
                    "rodata!!");
    kodo_symbol *f = (kodo_symbol *)native_symbol(out, "f", text, 0, SYM_GLOBAL | SYM_FUNCTION, C_EXT, 0, 0);
    kodo_symbol *tab[] = {f, nullptr};
    ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
    ASSERT_TRUE(kodo_set_section_contents(out, text, "code", 0, 4));
    set_one_reloc(out, ro);
    ASSERT_TRUE(kodo_set_section_contents(out, ro, "rodata!!", 0, 8));
    Reports reports;
    EXPECT_EQ(kodo_close(out), announced);
    if (!announced) {
      EXPECT_EQ(reports.text(),
                "late.o: .rodat: relocations set after the file was laid out need an overflow header\n");
      continue;
    }
    std::string b = read_file(dir.file("late.o"));
    expect_consistent_layout(b);
    EXPECT_EQ(b.substr(be32(b, FILHSZ + SMALL_AOUTSZ + SCNHSZ + S_SCNPTR_OFF), 8), "rodata!!");
    kodo_file *in = open_object(dir.file("late.o"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->section_count, 2u);
    kodo_section *rin = kodo_get_section_by_name(in, ".rodat");
    ASSERT_NE(rin, nullptr);
    EXPECT_EQ(rin->reloc_count, 1u);
    kodo_close(in);
  }
}

// A label's csect entry names its csect's symbol: written with it, the
// index is the csect symbol's; written without it (a strip that dropped
// the csect symbol), the write fails instead of naming another symbol.
TEST(XcoffOutputs, LabelsNeedTheirCsectSymbol) {
  for (bool with_csect : {true, false}) {
    ScratchDir dir;
    kodo_file *out = new_output(dir.file("l.o"));
    ASSERT_NE(out, nullptr);
    kodo_section *text = add_section(out, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS, "code");
    coff_symbol *file = native_symbol(out, "l.c", kodo_abs_section_ptr, 0, SYM_DEBUGGING, C_FILE, 0, 0);
    coff_symbol *csect = native_symbol(out, ".text", text, 0, SYM_LOCAL, C_HIDEXT, 0, 1);
    csect->native[1].u.auxent.x_csect.x_scnlen = 4;
    csect->native[1].u.auxent.x_csect.x_smtyp = SD_W;
    coff_symbol *label = native_symbol(out, ".f", text, 0, SYM_GLOBAL | SYM_FUNCTION, C_EXT, 0, 1);
    label->native[1].u.auxent.x_csect.x_smtyp = XTY_LD;
    label->native[1].u.auxent.x_csect.x_scnlen_p = csect->native;
    label->native[1].fix_scnlen = 1;
    std::vector<kodo_symbol *> tab = {&file->symbol};
    if (with_csect) tab.push_back(&csect->symbol);
    tab.push_back(&label->symbol);
    tab.push_back(nullptr);
    ASSERT_TRUE(kodo_set_symtab(out, tab.data(), (unsigned)tab.size() - 1));
    ASSERT_TRUE(kodo_set_section_contents(out, text, "code", 0, 4));
    Reports reports;
    EXPECT_EQ(kodo_close(out), with_csect);
    if (!with_csect) {
      EXPECT_EQ(reports.text(), "l.o: label `.f' needs the symbol of its csect, which is not written\n");
      continue;
    }
    kodo_file *in = open_object(dir.file("l.o"));
    ASSERT_NE(in, nullptr);
    std::vector<kodo_symbol *> syms = symbols_of(in);
    ASSERT_EQ(syms.size(), 4u);
    EXPECT_STREQ(syms[1]->name, ".text");
    coff_combined_entry *n = ((coff_symbol *)syms[2])->native;
    EXPECT_STREQ(syms[2]->name, ".f");
    // The label's csect is entry 1, the symbol after the C_FILE entry.
    EXPECT_EQ(n[1].u.auxent.x_csect.x_scnlen_p, ((coff_symbol *)syms[1])->native);
    kodo_close(in);
  }
}

// Headers with the overflow bit from other writers: one whose s_nreloc
// names no section of the file is a read-only section; one that names a
// section is that section's overflow header.
TEST(XcoffOutputs, OverflowBitHeadersOfOtherWriters) {
  struct Case {
    unsigned flags;
    int nreloc;
    bool kept;
  };
  const Case cases[] = {
      {STYP_READONLY_TEXT, 0, true},
      {STYP_READONLY_TEXT, 3, true},       // its own number
      {STYP_READONLY_TEXT, 0x1234, true},  // beyond the headers
      {STYP_READONLY_TEXT, 1, false},      // names .text
      {STYP_OVRFLO, 7, false},             // an overflow header naming nothing
  };
  for (const Case &c : cases) {
    XImage img;
    img.section(".text", STYP_TEXT, Bytes().u32(0x4e800020).s);
    img.section(".data", STYP_DATA, "data");
    XImage::Sec &h = img.section(".ro", c.flags, "rodata!!");
    h.nreloc = c.nreloc;
    img.sym("f", 0, 1, 0, C_EXT, 0);
    ScratchDir dir;
    write_file(dir.file("o.o"), img.build());
    kodo_file *f = open_object(dir.file("o.o"));
    ASSERT_NE(f, nullptr);
    kodo_section *ro = nullptr;
    for (kodo_section *s = f->sections; s; s = s->next)
      if (strcmp(s->name, ".ro") == 0) ro = s;
    EXPECT_EQ(ro != nullptr, c.kept) << c.flags << " " << c.nreloc;
    EXPECT_EQ(f->section_count, c.kept ? 3u : 2u) << c.flags << " " << c.nreloc;
    if (ro != nullptr) {
      EXPECT_EQ(ro->flags & (SEC_READONLY | SEC_LOAD | SEC_ALLOC), SEC_READONLY | SEC_LOAD | SEC_ALLOC);
      std::string d(8, '\0');
      ASSERT_TRUE(kodo_get_section_contents(f, ro, d.data(), 0, 8));
      EXPECT_EQ(d, "rodata!!");
    }
    // The text section's own counts are left alone.
    EXPECT_EQ(kodo_get_section_by_name(f, ".text")->reloc_count, 0u);
    kodo_close(f);
  }
}

// A relocation read from a file of another format carries that format's
// type number; the writer refuses it instead of writing it as the XCOFF
// type of the same number.
TEST(XcoffOutputs, RelocationsOfAnotherFormatAreRefused) {
  ScratchDir dir;
  kodo_file *elf = kodo_openw(lasting(dir.file("e.o")), "elf32-powerpc");
  ASSERT_TRUE(elf && kodo_set_format(elf, kodo_object) && kodo_set_arch_mach(elf, kodo_arch_powerpc, kodo_mach_ppc));
  const kodo_reloc_howto *elf_howto = kodo_reloc_type_lookup(elf, KODO_RELOC_32);
  ASSERT_NE(elf_howto, nullptr);

  kodo_file *out = new_output(dir.file("a.o"));
  ASSERT_NE(out, nullptr);
  kodo_section *data = add_section(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS, "data");
  kodo_symbol *v = (kodo_symbol *)native_symbol(out, "v", data, 0, SYM_GLOBAL, C_EXT, 0, 0);
  kodo_symbol *tab[] = {v, nullptr};
  ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
  set_one_reloc(out, data, elf_howto);
  ASSERT_TRUE(kodo_set_section_contents(out, data, "data", 0, 4));
  Reports reports;
  EXPECT_FALSE(kodo_close(out));
  EXPECT_EQ(reports.text(), "a.o: .data: relocation R_PPC_ADDR32 has no XCOFF form\n");
  kodo_close_all_done(elf);
}

}  // namespace
