// The loader section: its records, its symbol-name placement and the
// dynamic symbols and relocations of a shared object.
#include "tests/xcoff/xcoff_util.h"

namespace {

// Loader contents: header, symbols, relocations, import files, strings.
std::string loader_contents(std::vector<std::string> syms, std::vector<std::string> rels, const std::string &strings) {
  // The length is given because the text holds NULs: 8 characters and 3 terminators make 11 bytes,
  // one entry of path, base name and member, the last two empty.
  std::string imports = std::string("/usr/lib\0\0\0", 11);
  // Import files follow the 32-byte header, the 24-byte symbols and the 12-byte relocations. Four
  // symbols and two relocations give 32 + 96 + 24 = 152, and the strings then start at 163.
  uint32_t impoff = 32 + 24 * (uint32_t)syms.size() + 12 * (uint32_t)rels.size();
  Bytes b;
  // The order of these words is the header's layout: version, symbol count, relocation count,
  // import length, import file count, import offset, then string length and string offset. An
  // empty string table gets offset 0.
  b.u32(1).u32((uint32_t)syms.size()).u32((uint32_t)rels.size()).u32((uint32_t)imports.size()).u32(1).u32(impoff);
  b.u32((uint32_t)strings.size()).u32(strings.empty() ? 0 : impoff + (uint32_t)imports.size());
  for (auto &s : syms) b.raw(s);
  for (auto &r : rels) b.raw(r);
  return b.raw(imports).raw(strings).s;
}

// Builds one 24-byte symbol record. An empty inline_name selects the other name form, a zero word
// followed by the string table offset; otherwise offset is ignored.
std::string ldsym(const std::string &inline_name, uint32_t offset, uint32_t value, int scnum, unsigned smtype,
                  unsigned smclas) {
  Bytes b;
  if (inline_name.empty())
    b.u32(0).u32(offset);
  else
    b.fixed(inline_name, 8);
  // The mask lets a negative section number through as 16 bits, so -1 is stored as 0xffff. The
  // last two words, import file and parameter check, stay zero.
  return b.u32(value).u16((unsigned)scnum & 0xffff).u8(smtype).u8(smclas).u32(0).u32(0).s;
}

// In a loader relocation symndx 0, 1 and 2 stand for .text, .data and .bss, and loader symbols
// count from 3, so 4 means the second symbol of the table.
std::string ldrel(uint32_t vaddr, uint32_t symndx) { return Bytes().u32(vaddr).u32(symndx).u16(0x1f00).u16(1).s; }

// A shared object with .text at 0x1000 and a .loader of four symbols. Tests vary the relocations
// and the file flags; the checks on symbol indexes rely on the order of the symbols here.
struct Shared {
  XImage img;
  Shared(std::vector<std::string> rels, unsigned fflags = F_SHROBJ | F_DYNLOAD) {
    img.fflags = fflags;
    // The 16-bit length 10 counts the nine characters and their NUL. Symbols point past that
    // length, hence offset 2 in the second symbol below.
    std::string strings = Bytes().u16(10).raw(std::string("ninechars\0", 10)).s;
    img.section(".text", STYP_TEXT, "abcdefgh", 0x1000);
    // Each symbol covers a different case: a name filling all 8 inline bytes, a name in the string
    // table with a section number that has no section, an absolute one by its XMC_XO class, and an
    // import.
    img.section(".loader", STYP_LOADER,
                loader_contents({ldsym("exactly8", 0, 0x1004, 1, XTY_SD | L_EXPORT, XMC_PR),
                                 ldsym("", 2, 0x2000, 5, XTY_SD | L_EXPORT | L_WEAK, XMC_RW),
                                 ldsym("absval", 0, 0x1234, 1, XTY_SD | L_EXPORT, XMC_XO),
                                 ldsym("import", 0, 0, 0, XTY_ER | L_IMPORT, XMC_PR)},
                                std::move(rels), strings));
  }
};

// Reads the dynamic symbols and then the relocations of a file. A count still at -1 means that its
// step failed or was not reached, which the refusal tests depend on.
struct Dynamic {
  kodo_file *f = nullptr;
  std::vector<kodo_symbol *> syms;
  std::vector<kodo_reloc *> rels;
  long nsyms = -1, nrels = -1;
  explicit Dynamic(const std::string &path) {
    f = open_object(path);
    if (!f) return;
    long bound = kodo_get_dynamic_symtab_upper_bound(f);
    if (bound < 0) return;
    // The bound is in bytes and has room for a closing null pointer, so four symbols make five
    // slots.
    syms.resize(bound / sizeof(kodo_symbol *));
    nsyms = kodo_canonicalize_dynamic_symtab(f, syms.data());
    bound = f->target->get_dynamic_reloc_upper_bound(f);
    if (bound < 0) return;
    rels.resize(bound / sizeof(kodo_reloc *));
    // Relocations are resolved against the symbol array, so it has to be filled before this call
    // and kept as long as they are used.
    nrels = f->target->canonicalize_dynamic_reloc(f, rels.data(), syms.data());
  }
  ~Dynamic() {
    if (f) kodo_close(f);
  }
};

TEST(XcoffLoader, DynamicSymbolsAndRelocations) {
  ScratchDir dir;
  // Index 4 is loader symbol 4 - 3 = 1, "ninechars"; index 0 is the .text section itself.
  Shared sh({ldrel(0x1004, 4), ldrel(0x1000, 0)});
  write_file(dir.file("shr.o"), sh.img.build());
  Dynamic d(dir.file("shr.o"));
  ASSERT_NE(d.f, nullptr);
  EXPECT_TRUE(d.f->flags & DYNAMIC);
  ASSERT_EQ(d.nsyms, 4);
  EXPECT_EQ(d.syms.size(), 5u);
  EXPECT_STREQ(d.syms[0]->name, "exactly8");
  EXPECT_STREQ(d.syms[0]->section->name, ".text");
  // Values become relative to the section: 0x1004 - 0x1000 = 4.
  EXPECT_EQ(d.syms[0]->value, 4u);
  EXPECT_EQ(d.syms[0]->flags, SYM_GLOBAL);
  EXPECT_STREQ(d.syms[1]->name, "ninechars");
  EXPECT_TRUE(kodo_is_und_section(d.syms[1]->section));  // section 5 is not there
  // Weak replaces global here; the two flags are not set together.
  EXPECT_EQ(d.syms[1]->flags, SYM_WEAK);
  EXPECT_TRUE(kodo_is_abs_section(d.syms[2]->section));
  // The class wins over section number 1, so the value stays whole, with no 0x1000 taken off.
  EXPECT_EQ(d.syms[2]->value, 0x1234u);
  EXPECT_EQ(d.syms[3]->flags, 0u);
  ASSERT_EQ(d.nrels, 2);
  EXPECT_EQ(*d.rels[0]->sym_ptr_ptr, d.syms[1]);
  // Unlike the symbol's value, the address is not made relative to .text.
  EXPECT_EQ(d.rels[0]->address, 0x1004u);
  EXPECT_EQ(d.rels[0]->howto, &xcoff_dynamic_reloc);
  EXPECT_EQ(*d.rels[1]->sym_ptr_ptr, d.f->sections->symbol);
}

TEST(XcoffLoader, Refusals) {
  ScratchDir dir;
  {
    Shared sh({ldrel(0x1004, 1)});  // ".data" is not there
    write_file(dir.file("a.o"), sh.img.build());
    Dynamic d(dir.file("a.o"));
    // The symbols do not depend on the relocations, so they are still read in full.
    EXPECT_EQ(d.nsyms, 4);
    EXPECT_EQ(d.nrels, -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  }
  {
    Shared sh({}, F_DYNLOAD);  // not a shared object
    write_file(dir.file("b.o"), sh.img.build());
    Dynamic d(dir.file("b.o"));
    EXPECT_EQ(d.nsyms, -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  }
  {
    XImage img;
    // The flag alone is not enough: without a .loader section there are no dynamic symbols to
    // read.
    img.fflags = F_SHROBJ;
    img.section(".text", STYP_TEXT, "abcd");
    write_file(dir.file("c.o"), img.build());
    Dynamic d(dir.file("c.o"));
    EXPECT_EQ(d.nsyms, -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_no_symbols);
  }
  {
    // Counts that run past the contents.
    Shared sh({});
    std::string b = sh.img.build();
    size_t loader = sh.img.scnptr[1];
    // Byte 4 is the high byte of the big-endian symbol count, which turns from 4 into 0x10000004.
    b[loader + 4] = 0x10;
    write_file(dir.file("d.o"), b);
    Dynamic d(dir.file("d.o"));
    EXPECT_EQ(d.nsyms, -1);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  }
}

TEST(XcoffLoader, SymbolNamesAndRecords) {
  ScratchDir dir;
  XImage img;
  write_file(dir.file("a.o"), img.build());
  kodo_file *f = open_object(dir.file("a.o"));
  ASSERT_NE(f, nullptr);
  loader_build_state st;
  memset(&st, 0, sizeof st);
  xcoff_loader_symbol s1, s2, s3;
  memset(&s1, 0, sizeof s1);
  s2 = s3 = s1;
  ASSERT_TRUE(_kodo_xcoff_put_ldsymbol_name(f, &st, &s1, "exactly8"));
  EXPECT_EQ(std::string(s1._l.l_name, 8), "exactly8");
  // Eight characters fit the record without a terminator, so the string table stays empty.
  EXPECT_EQ(st.string_size, 0u);
  ASSERT_TRUE(_kodo_xcoff_put_ldsymbol_name(f, &st, &s2, "ninechars"));
  EXPECT_EQ(s2._l.l_l.l_zeroes, 0u);
  EXPECT_EQ(s2._l.l_l.l_offset, 2u);
  // The entry takes 2 + 9 + 1 = 12 bytes, and the first allocation is 32.
  EXPECT_EQ(st.string_capacity, 32u);
  ASSERT_TRUE(_kodo_xcoff_put_ldsymbol_name(f, &st, &s3, "a_much_longer_name_than_that"));
  // The next entry starts at 12, its text after the length at 14. With 2 + 28 + 1 bytes it ends at
  // 43, past 32, so the buffer doubles.
  EXPECT_EQ(s3._l.l_l.l_offset, 14u);
  EXPECT_EQ(st.string_capacity, 64u);
  EXPECT_EQ(std::string(st.strings, 12), std::string("\0\012ninechars\0", 12));
  // The caller owns the string buffer. The records hold offsets into it, not pointers, so s2 can
  // still be used below.
  free(st.strings);

  // Records round trip through the file form.
  s2.l_value = 0x1234;
  // A negative number shows that the 16-bit field is sign-extended on the way in; otherwise it
  // would come back as 65535.
  s2.l_scnum = -1;
  s2.l_smtype = XTY_SD | L_EXPORT;
  s2.l_smclas = XMC_XO;
  s2.l_ifile = 3;
  uint8_t buf[24];
  xcoff_swap_ldsym_out(f, &s2, buf);
  xcoff_loader_symbol back;
  xcoff_swap_ldsym_in(f, buf, &back);
  EXPECT_EQ(back._l.l_l.l_offset, 2u);
  EXPECT_EQ(back.l_value, 0x1234u);
  EXPECT_EQ(back.l_scnum, -1);
  EXPECT_EQ(back.l_smclas, XMC_XO);
  EXPECT_EQ(back.l_ifile, 3u);
  // An inline name has to come out byte for byte, not as a zero word and an offset.
  xcoff_swap_ldsym_out(f, &s1, buf);
  EXPECT_EQ(std::string((char *)buf, 8), "exactly8");
  xcoff_loader_reloc r = {0x100, 5, 0x1f00, 2}, rb;
  uint8_t rbuf[12];
  xcoff_swap_ldrel_out(f, &r, rbuf);
  xcoff_swap_ldrel_in(f, rbuf, &rb);
  EXPECT_EQ(rb.l_rtype, 0x1f00u);
  EXPECT_EQ(rb.l_symndx, 5u);
  xcoff_loader_header h = {}, hb;
  h.l_nsyms = 2;
  // Relocations start right after the header and two 24-byte symbols.
  EXPECT_EQ(xcoff_loader_reloc_offset(f, &h), 32u + 48u);
  uint8_t hbuf[32];
  h.l_stoff = 77;
  xcoff_swap_ldhdr_out(f, &h, hbuf);
  xcoff_swap_ldhdr_in(f, hbuf, &hb);
  EXPECT_EQ(hb.l_stoff, 77u);
  kodo_close(f);
}

}  // namespace
