// XCOFF relocations: reading them, choosing their types, the lookups by
// code and name, and the overflow checks.
#include "tests/xcoff/xcoff_util.h"

namespace {

// One .text section at 0x100 with the given relocations and three symbols. Relocations use the raw
// indices 0, 2 and 4, while the library's symbol list leaves out auxiliary entries, so the same
// symbols are syms[0], syms[1] and syms[2].
struct RelocImage {
  XImage img;
  RelocImage(std::vector<std::string> relocs) {
    XImage::Sec &text = img.section(".text", STYP_TEXT, std::string(0x20, '\0'), 0x100);
    text.relocs = std::move(relocs);
    img.sym(".text", 0x100, 1, 0, C_HIDEXT, 1);  // 0
    img.aux_csect(0x20, (2 << 3) | XTY_SD, XMC_PR);
    img.sym("ext", 0, 0, 0, C_EXT, 1);  // 2
    img.aux_csect(0, XTY_ER, XMC_PR);
    img.sym("local", 0x110, 1, 0, C_HIDEXT, 1);  // 4
    img.aux_csect(0, XTY_LD, XMC_PR);
  }
};

// Opens an object and reads the relocations of its first section, closing the file when it goes
// out of scope. count stays -1 if opening or sizing fails, or if the read itself reports -1. The
// symbols and relocations belong to the open file, so they are used only while this object lives.
struct Relocs {
  kodo_file *f = nullptr;
  std::vector<kodo_symbol *> syms;
  std::vector<kodo_reloc *> rels;
  long count = -1;
  explicit Relocs(const std::string &path) {
    f = open_object(path);
    if (!f) return;
    syms = symbols_of(f);
    long bound = kodo_get_reloc_upper_bound(f, f->sections);
    if (bound < 0) return;
    // The bound is in bytes and includes room for the terminating null pointer, so 8 relocations
    // give at least 9 slots.
    rels.resize(bound / sizeof(kodo_reloc *));
    count = kodo_canonicalize_reloc(f, f->sections, rels.data(), syms.data());
  }
  ~Relocs() {
    if (f) kodo_close(f);
  }
};

TEST(XcoffReloc, EntriesBecomeLibraryRelocations) {
  ScratchDir dir;
  // The third argument is the field width less one: 31 is 32 bits, 15 is 16, 25 is 26, and 0x8f is
  // a signed 16. The two R_BA entries differ only in this width, which must select different rows
  // of the howto table.
  RelocImage ri({XImage::reloc(0x104, -1, 31, R_POS), XImage::reloc(0x108, 2, 31, R_POS),
                 XImage::reloc(0x10c, 4, 31, R_POS), XImage::reloc(0x110, 1, 31, R_POS),
                 XImage::reloc(0x114, 99, 31, R_POS), XImage::reloc(0x118, 4, 15, R_BA),
                 XImage::reloc(0x118, 4, 25, R_BA), XImage::reloc(0x11c, 4, 0x8f, R_TOC)});
  write_file(dir.file("r.o"), ri.img.build());
  Reports reports;
  Relocs r(dir.file("r.o"));
  ASSERT_EQ(r.count, 8);
  kodo_symbol *abs = kodo_abs_section.symbol;
  // Addresses become offsets in the section: 0x104 - 0x100 = 4. For "local" the addend is minus
  // its full address 0x110, since the field in the section already contains that address; the
  // undefined "ext" gets 0. Entries without a usable symbol fall back to the absolute symbol
  // instead of failing the read.
  struct {
    kodo_vma address;
    kodo_symbol *sym;
    kodo_vma addend;
    const char *howto;
  } expects[] = {
      {4, abs, 0, "R_POS"},
      {8, r.syms[1], 0, "R_POS"},
      {0xc, r.syms[2], (kodo_vma)-0x110, "R_POS"},
      {0x10, abs, 0, "R_POS"},
      {0x14, abs, 0, "R_POS"},
      {0x18, r.syms[2], (kodo_vma)-0x110, "R_BA_16"},
      {0x18, r.syms[2], (kodo_vma)-0x110, "R_BA_26"},
      {0x1c, r.syms[2], (kodo_vma)-0x110, "R_TOC"},
  };
  for (size_t i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.rels[i]->address, expects[i].address);
    EXPECT_EQ(*r.rels[i]->sym_ptr_ptr, expects[i].sym);
    EXPECT_EQ(r.rels[i]->addend, expects[i].addend);
    EXPECT_STREQ(r.rels[i]->howto->name, expects[i].howto);
  }
  // The list is closed by a null pointer after the eighth entry.
  EXPECT_EQ(r.rels[8], nullptr);
  // Index 1 names an auxiliary entry, 99 nothing; -1 is no symbol at all.
  EXPECT_EQ(reports.text(),
            "r.o: warning: illegal symbol index 1 in relocs\n"
            "r.o: warning: illegal symbol index 99 in relocs\n");
}

TEST(XcoffReloc, UnmappableEntriesAreRefused) {
  ScratchDir dir;
  // Each case pairs a type with a width that has no matching row: R_BA is known with 16 and 26
  // bits but not 21, type 28 has no mapping, and R_POS is refused with 16 bits.
  struct {
    unsigned size, type;
    const char *report;
  } cases[] = {
      {20, R_BA, "r.o: illegal relocation type 8 at address 0x104\n"},
      {31, 28, "r.o: illegal relocation type 28 at address 0x104\n"},
      {15, R_POS, "r.o: illegal relocation type 0 at address 0x104\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.report);
    // The symbol index -1 is valid by itself, so the refusal can only come from the type and
    // width.
    RelocImage ri({XImage::reloc(0x104, -1, c.size, c.type)});
    write_file(dir.file("r.o"), ri.img.build());
    // The capture must exist before Relocs, whose constructor does the reading. A new one in each
    // round keeps the exact text comparison from seeing earlier reports.
    Reports reports;
    Relocs r(dir.file("r.o"));
    EXPECT_EQ(r.count, -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    EXPECT_EQ(reports.text(), c.report);
  }
}

TEST(XcoffReloc, LookupsByCodeAndName) {
  // Several codes may share a row, as 32 and CTOR do. A null name marks a code that XCOFF has no
  // relocation for.
  struct {
    kodo_reloc_code code;
    const char *name;
  } codes[] = {
      {KODO_RELOC_32, "R_POS"},         {KODO_RELOC_CTOR, "R_POS"},       {KODO_RELOC_NONE, "R_REF"},
      {KODO_RELOC_PPC_B26, "R_BR"},     {KODO_RELOC_PPC_BA26, "R_BA_26"}, {KODO_RELOC_PPC_TOC16, "R_TOC"},
      {KODO_RELOC_PPC_BA16, "R_BA_16"}, {KODO_RELOC_16, nullptr},         {KODO_RELOC_PPC_B16, nullptr},
  };
  for (const auto &c : codes) {
    const kodo_reloc_howto *h = _kodo_xcoff_reloc_type_lookup(nullptr, c.code);
    if (c.name == nullptr)
      EXPECT_EQ(h, nullptr) << c.code;
    else {
      ASSERT_NE(h, nullptr) << c.code;
      EXPECT_STREQ(h->name, c.name);
    }
  }
  // Names are matched without regard to case and must be complete: R_BA finds nothing because the
  // rows are called R_BA_16 and R_BA_26.
  EXPECT_EQ(_kodo_xcoff_reloc_name_lookup(nullptr, "r_pos"), &xcoff_howto_table[0]);
  EXPECT_EQ(_kodo_xcoff_reloc_name_lookup(nullptr, "r_rbr_16"), &xcoff_howto_table[29]);
  EXPECT_EQ(_kodo_xcoff_reloc_name_lookup(nullptr, "R_BA"), nullptr);
  // Unused rows are there, with their type and nothing else.
  EXPECT_EQ(xcoff_howto_table[17].type, 17u);
  EXPECT_EQ(xcoff_howto_table[17].name, nullptr);
  // The dynamic relocation has the type of row 0 but is an object of its own, so comparing howto
  // pointers tells the two apart.
  EXPECT_EQ(xcoff_dynamic_reloc.type, xcoff_howto_table[0].type);
  EXPECT_NE(&xcoff_dynamic_reloc, &xcoff_howto_table[0]);
}

TEST(XcoffReloc, OverflowChecks) {
  ScratchDir dir;
  XImage img;
  // An empty object is enough; the file is only there to be passed to the checks.
  write_file(dir.file("a.o"), img.build());
  kodo_file *f = open_object(dir.file("a.o"));
  ASSERT_NE(f, nullptr);
  // Builds a howto whose masks cover exactly the given number of bits. 64 is handled apart because
  // shifting a 64-bit value by 64 is undefined.
  auto howto = [](unsigned bits, unsigned shift = 0) {
    kodo_reloc_howto h;
    memset(&h, 0, sizeof h);
    h.bitsize = bits;
    h.rightshift = shift;
    h.src_mask = h.dst_mask = bits >= 64 ? ~(kodo_vma)0 : ((kodo_vma)1 << bits) - 1;
    return h;
  };
  typedef bool (*check)(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *);
  // Each check judges the field already in the section plus the relocation. Signed 16 bits: 0x7ff0
  // + 0x20 = 0x8010 exceeds 0x7fff, and 0x8000 is -32768, so adding -1 overflows. A bitfield may
  // be read either way: 0xffff + 1 passes as -1 + 1, 0x7fff + 0x7fff = 0xfffe passes as unsigned,
  // but 0xffff + 0x8000 fails because two negative values give a positive one. Unsigned 0xffff + 1
  // carries out of the field.
  struct {
    const char *name;
    check fn;
    unsigned bits;
    kodo_vma field, relocation;
    bool overflow;
  } cases[] = {
      {"signed fits", xcoff_complain_overflow_signed_func, 16, 0x7ff0, (kodo_vma)-0x20, false},
      {"signed past the top", xcoff_complain_overflow_signed_func, 16, 0x7ff0, 0x20, true},
      {"signed wide value", xcoff_complain_overflow_signed_func, 16, 0, 0x12345, true},
      {"signed negative field", xcoff_complain_overflow_signed_func, 16, 0x8000, (kodo_vma)-1, true},
      {"bitfield carry into sign", xcoff_complain_overflow_bitfield_func, 16, 0xffff, 1, false},
      {"bitfield bits outside", xcoff_complain_overflow_bitfield_func, 16, 0, 0x10000, true},
      {"bitfield sign-extended", xcoff_complain_overflow_bitfield_func, 16, 0, (kodo_vma)-1, false},
      {"bitfield fits unsigned", xcoff_complain_overflow_bitfield_func, 16, 0x7fff, 0x7fff, false},
      {"bitfield both negative", xcoff_complain_overflow_bitfield_func, 16, 0xffff, 0x8000, true},
      {"bitfield whole address", xcoff_complain_overflow_bitfield_func, 32, 0xffffffff, 0xffffffff, false},
      {"unsigned carry", xcoff_complain_overflow_unsigned_func, 16, 0xffff, 1, true},
      {"unsigned fits", xcoff_complain_overflow_unsigned_func, 16, 0xfff0, 0xf, false},
      {"dont", xcoff_complain_overflow_dont_func, 16, 0xffff, 0x123456, false},
  };
  for (const auto &c : cases) {
    // The shift keeps its default of 0, so these cases cover unshifted fields only.
    kodo_reloc_howto h = howto(c.bits);
    EXPECT_EQ(c.fn(f, c.field, c.relocation, &h), c.overflow) << c.name;
  }
  kodo_close(f);
}

}  // namespace
