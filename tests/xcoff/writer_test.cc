// Writing XCOFF objects through the library and reading them back.
#include "tests/xcoff/xcoff_util.h"

#include <map>

namespace {

// Builds small XCOFF objects through the library's output calls and checks the result, either byte
// by byte in the finished file or by opening it again with the reader. An output is made by
// new_output, gets its sections from add_section, then its symbol table and relocations, then
// contents, and is written out by kodo_close. That order matters: file positions are already
// readable once the first contents are set, so whatever shapes the layout has to be in place by
// then. Symbols, relocations and the arrays that hold them are referred to by pointer and must
// stay alive until the output is closed. The failure tests expect kodo_close to return false, and
// release the output with kodo_close_all_done.
const unsigned code_flags = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS;
const unsigned data_flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;

// The align argument is a power of two, so 3 means 8 bytes. The load address always equals vma.
kodo_section *add_section(kodo_file *out, const char *name, unsigned flags, kodo_size_type size, unsigned align,
                          kodo_vma vma = 0) {
  kodo_section *s = kodo_make_section_anyway_with_flags(out, name, flags);
  s->size = size;
  s->alignment_power = align;
  s->vma = s->lma = vma;
  // An output section is its own output section, so symbols and relocations that refer to it
  // resolve to its own address instead of going through an input section's mapping.
  s->output_section = s;
  return s;
}

TEST(XcoffWriter, RelocatableLayoutWithoutSymbols) {
  ScratchDir dir;
  kodo_file *out = new_output(dir.file("a.o"));
  ASSERT_NE(out, nullptr);
  kodo_section *text = add_section(out, ".text", code_flags, 5, 2);
  ASSERT_TRUE(kodo_set_section_contents(out, text, "abcde", 0, 5));
  // The file header (20 bytes), the small optional header (28) and one section header (40) end at
  // 88, which already suits the section's 4-byte alignment.
  EXPECT_EQ(text->filepos, 88);
  // The 5 content bytes are padded to 8, so whatever follows the section starts at 88 + 8 = 96.
  // With neither relocations nor symbols, only the 4-byte string table length is left, which gives
  // the file size of 100 checked below.
  EXPECT_EQ(xcoff_data(out)->relocbase, 96);
  ASSERT_TRUE(kodo_close(out));

  std::string b = read_file(dir.file("a.o"));
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(be16(b, F_MAGIC_OFF), U802TOCMAGIC);
  EXPECT_EQ(be16(b, F_NSCNS_OFF), 1u);
  EXPECT_EQ(be32(b, F_SYMPTR_OFF), 0u);
  EXPECT_EQ(be32(b, F_NSYMS_OFF), 0u);
  EXPECT_EQ(be16(b, F_OPTHDR_OFF), SMALL_AOUTSZ);
  // F_RELFLG, F_LNNO and F_LSYMS say that relocations, line numbers and local symbols are absent,
  // so all three are set for this bare object.
  EXPECT_EQ(be16(b, F_FLAGS_OFF), F_RELFLG | F_LNNO | F_LSYMS | F_AR32W);
  EXPECT_EQ(be16(b, FILHSZ + O_MFLAG_OFF), RSMAGIC);
  EXPECT_EQ(be32(b, FILHSZ + O_TSIZE_OFF), 8u);
  const size_t sh = FILHSZ + SMALL_AOUTSZ;
  EXPECT_EQ(b.substr(sh, 8), std::string(".text\0\0\0", 8));
  EXPECT_EQ(be32(b, sh + S_SIZE_OFF), 8u);
  EXPECT_EQ(be32(b, sh + S_SCNPTR_OFF), 88u);
  EXPECT_EQ(be32(b, sh + S_FLAGS_OFF), STYP_TEXT);
  // The three bytes after "abcde" must be zero, since the headers above count them as part of the
  // section.
  EXPECT_EQ(b.substr(88, 8), std::string("abcde\0\0\0", 8));
  // The string table is just its length.
  EXPECT_EQ(be32(b, 96), 4u);
}

TEST(XcoffWriter, ExecutableSectionsMatchTheirAddresses) {
  ScratchDir dir;
  kodo_file *out = new_output(dir.file("x"));
  ASSERT_NE(out, nullptr);
  // No flag asks for an executable. The start address is what sets this output apart from the
  // relocatable ones, and F_EXEC and the full-size optional header are expected in return.
  ASSERT_TRUE(kodo_set_start_address(out, 0x2008));
  kodo_section *text = add_section(out, ".text", code_flags, 8, 4, 0x2008);
  ASSERT_TRUE(kodo_set_section_contents(out, text, "\x4e\x80\x00\x20\x60\0\0\0", 0, 8));
  // The file offset must agree with the address modulo the 16-byte alignment: 0x2008 and 0x98 both
  // leave 8. The headers take 20 + 72 + 40 = 0x84 bytes, which rounds up to 0x90, and adding 8
  // gives 0x98.
  EXPECT_EQ(text->filepos, 0x98);
  EXPECT_EQ(text->size, 8u);
  ASSERT_TRUE(kodo_close(out));
  std::string b = read_file(dir.file("x"));
  EXPECT_EQ(be16(b, F_OPTHDR_OFF), AOUTSZ);
  EXPECT_TRUE(be16(b, F_FLAGS_OFF) & F_EXEC);
  EXPECT_EQ(be32(b, FILHSZ + O_ENTRY_OFF), 0x2008u);
  EXPECT_EQ(be32(b, FILHSZ + O_TEXT_START_OFF), 0x2008u);
}

TEST(XcoffWriter, FullOptionalHeaderFields) {
  ScratchDir dir;
  kodo_file *out = new_output(dir.file("f.o"));
  ASSERT_NE(out, nullptr);
  // A relocatable object gets the small optional header by default, as the first test shows. This
  // flag asks for the full one, and it is set before kodo_close writes the headers.
  xcoff_data(out)->full_aouthdr = true;
  xcoff_data(out)->toc = 0x3000;
  xcoff_data(out)->maxstack = 0x1000;
  add_section(out, ".text", code_flags, 4, 2);
  add_section(out, ".data", data_flags, 4, 3);
  add_section(out, ".bss", SEC_ALLOC, 16, 3);
  ASSERT_TRUE(kodo_close(out));
  std::string b = read_file(dir.file("f.o"));
  const size_t a = FILHSZ;
  EXPECT_EQ(be16(b, F_OPTHDR_OFF), AOUTSZ);
  EXPECT_EQ(be16(b, a + O_VSTAMP_OFF), 1u);
  EXPECT_EQ(be32(b, a + O_ENTRY_OFF), 0xffffffffu);  // no entry section
  // Section numbers count from 1 in order of creation, so .text, .data and .bss are 1, 2 and 3.
  EXPECT_EQ(be16(b, a + O_SNTEXT_OFF), 1u);
  EXPECT_EQ(be16(b, a + O_SNDATA_OFF), 2u);
  EXPECT_EQ(be16(b, a + O_SNBSS_OFF), 3u);
  // The header stores the alignment as a power of two, the same 3 that was given to add_section
  // for .data.
  EXPECT_EQ(be16(b, a + O_ALGNDATA_OFF), 3u);
  EXPECT_EQ(be32(b, a + O_TOC_OFF), 0x3000u);
  EXPECT_EQ(be16(b, a + O_MODTYPE_OFF), ('1' << 8) | 'L');
  EXPECT_EQ(be16(b, a + O_CPUTYPE_OFF), 4u);
  EXPECT_EQ(be32(b, a + O_MAXSTACK_OFF), 0x1000u);
  EXPECT_EQ(be32(b, a + O_BSIZE_OFF), 16u);
}

// Writes the symbol mix of the tests below.
struct SymbolMix {
  // Ends with a null pointer, so callers pass size() - 1 as the count. Relocations point at
  // elements of this vector (0 is undef, 3 is func), so the order in the constructor matters and
  // the struct must outlive the close of its output.
  std::vector<kodo_symbol *> syms;
  kodo_section *text, *data;
  explicit SymbolMix(kodo_file *out) {
    text = add_section(out, ".text", code_flags, 16, 2);
    data = add_section(out, ".data", data_flags, 8, 3, 0x10);
    kodo_symbol *local = kodo_make_empty_symbol(out);
    *local = {out, "loc", 4, SYM_LOCAL, text, {nullptr}};
    // The single auxiliary entry directly follows the symbol entry, hence native[1]. It arrives
    // zeroed, so the csect type and class have to be filled in here.
    coff_symbol *func = native_symbol(out, "func", text, 8, SYM_GLOBAL | SYM_FUNCTION, C_EXT, 0x20, 1);
    func->native[1].u.auxent.x_csect.x_smtyp = XTY_LD;
    func->native[1].u.auxent.x_csect.x_smclas = XMC_PR;
    kodo_symbol *var = kodo_make_empty_symbol(out);
    *var = {out, "ninechars", 0, SYM_GLOBAL, data, {nullptr}};
    // For a common symbol the value is its size, here 12 bytes, and not an offset. The section
    // pointer alone marks it as common.
    kodo_symbol *comm = kodo_make_empty_symbol(out);
    *comm = {out, "comm", 12, 0, kodo_com_section_ptr, {nullptr}};
    kodo_symbol *undef = kodo_make_empty_symbol(out);
    *undef = {out, "undef", 0, 0, kodo_und_section_ptr, {nullptr}};
    kodo_symbol *weak = kodo_make_empty_symbol(out);
    *weak = {out, "weak", 0, SYM_WEAK, data, {nullptr}};
    // The two file names lie on either side of the 14 bytes that an auxiliary file entry can hold:
    // the first fits exactly, the second has 20 characters and needs the string table.
    coff_symbol *file = native_symbol(out, "fourteen_chr.c", kodo_abs_section_ptr, 0, 0, C_FILE, 0, 1);
    coff_symbol *file2 = native_symbol(out, "a_twenty_char_name.c", kodo_abs_section_ptr, 0, 0, C_FILE, 0, 1);
    // At 16 characters the name is too long for the 8-byte name field, and the debugging class
    // sends it to the .debug section instead of the string table.
    coff_symbol *gsym = native_symbol(out, "debug_class_name", kodo_abs_section_ptr, 0, SYM_DEBUGGING, C_GSYM, 0, 0);
    syms = {undef, comm, var, &func->symbol, local, weak, &file->symbol, &file2->symbol, &gsym->symbol, nullptr};
  }
};

TEST(XcoffWriter, OutputSymbolOrder) {
  ScratchDir dir;
  kodo_file *out = new_output(dir.file("o.o"));
  ASSERT_NE(out, nullptr);
  kodo_section *text = add_section(out, ".text", code_flags, 4, 2);
  kodo_symbol *s[5];
  for (int i = 0; i < 5; i++) s[i] = kodo_make_empty_symbol(out);
  *s[0] = {out, "undef", 0, 0, kodo_und_section_ptr, {nullptr}};
  *s[1] = {out, "variable", 0, SYM_GLOBAL, text, {nullptr}};
  *s[2] = {out, "local", 0, SYM_LOCAL, text, {nullptr}};
  *s[3] = {out, "common", 4, 0, kodo_com_section_ptr, {nullptr}};
  *s[4] = {out, "function", 0, SYM_GLOBAL | SYM_FUNCTION, text, {nullptr}};
  kodo_symbol *tab[6] = {s[0], s[1], s[2], s[3], s[4], nullptr};
  ASSERT_TRUE(kodo_set_symtab(out, tab, 5));
  int first_undef = -1;
  ASSERT_TRUE(coff_renumber_symbols(out, &first_undef));
  // The index counts positions in output_symbols. The common symbol sorts with the defined ones,
  // so four symbols come before the undefined one.
  EXPECT_EQ(first_undef, 4);
  // Three groups are expected, each keeping its input order: locals and functions (inputs 2 and
  // 4), then other globals and commons (1 and 3), then undefined symbols (0).
  const char *order[] = {"local", "function", "variable", "common", "undef"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(out->output_symbols[i]->name, order[i]);
  kodo_close_all_done(out);
}

TEST(XcoffWriter, SymbolsAndRelocationsRoundTrip) {
  ScratchDir dir;
  std::string path = dir.file("s.o");
  {
    kodo_file *out = new_output(path);
    ASSERT_NE(out, nullptr);
    SymbolMix mix(out);
    ASSERT_TRUE(kodo_set_symtab(out, mix.syms.data(), (unsigned)mix.syms.size() - 1));
    // Allocated on the output, so the relocations live as long as it does.
    kodo_reloc *r = (kodo_reloc *)kodo_zalloc2(out, 3, sizeof(kodo_reloc));
    r[0] = {&mix.syms[0], 0, 0, &xcoff_howto_table[R_POS]};  // undef
    // A relocation with no symbol of its own is tied to the absolute section's symbol, and reading
    // it back must give that same symbol.
    r[1] = {kodo_section_symbol_ptr_ptr(&kodo_abs_section), 4, 0, &xcoff_howto_table[R_POS]};
    r[2] = {&mix.syms[3], 8, 0, &xcoff_howto_table[R_BR]};  // func
    // One slot more than the three relocations; the zeroed allocation leaves a null pointer at the
    // end.
    kodo_reloc **rp = (kodo_reloc **)kodo_zalloc2(out, 4, sizeof(kodo_reloc *));
    for (int i = 0; i < 3; i++) rp[i] = &r[i];
    kodo_set_reloc(out, mix.text, rp, 3);
    mix.text->flags |= SEC_RELOC;
    ASSERT_TRUE(kodo_set_section_contents(out, mix.text, "0123456789abcdef", 0, 16));
    ASSERT_TRUE(kodo_set_section_contents(out, mix.data, "datadata", 0, 8));
    ASSERT_TRUE(kodo_close(out));
  }
  std::string b = read_file(path);
  uint32_t symptr = be32(b, F_SYMPTR_OFF);
  // This count includes auxiliary entries, so multiplying it by the entry size reaches the end of
  // the symbol table, where the string table begins.
  uint32_t nsyms = be32(b, F_NSYMS_OFF);
  EXPECT_FALSE(be16(b, F_FLAGS_OFF) & F_RELFLG);
  // Names that do not fit follow each other in the string table from
  // offset 4, in output order.
  size_t strtab = symptr + nsyms * SYMESZ;
  // Only two names go here: 20 + 1 bytes for the long file name and 9 + 1 for "ninechars", 31 in
  // all. The length word also counts its own 4 bytes, giving 35.
  EXPECT_EQ(b.substr(strtab + 4, 31), std::string("a_twenty_char_name.c\0ninechars\0", 31));
  EXPECT_EQ(be32(b, strtab), 4u + 31u);

  kodo_file *f = open_object(path);
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  std::vector<std::string> names;
  for (kodo_symbol *s : syms)
    if (s) names.push_back(s->name);
  // Entry numbers follow this order and count auxiliary entries: func takes 0 and 1, loc takes 2,
  // the first file 3 and 4, so the second file starts at 5. That is the value the first file
  // symbol is expected to hold below.
  EXPECT_EQ(names, (std::vector<std::string>{"func", "loc", "fourteen_chr.c", "a_twenty_char_name.c",
                                             "debug_class_name", "comm", "ninechars", "weak", "undef"}));
  std::map<std::string, coff_symbol *> m;
  for (kodo_symbol *s : syms)
    if (s) m[s->name] = (coff_symbol *)s;
  EXPECT_EQ(m["func"]->native->u.syment.n_sclass, C_EXT);
  EXPECT_EQ(m["func"]->native->u.syment.n_type, 0x20u);
  EXPECT_EQ(m["func"]->native[1].u.auxent.x_csect.x_smclas, XMC_PR);
  EXPECT_EQ(m["func"]->symbol.value, 8u);
  // Symbols without a native entry get their storage class from their flags: SYM_LOCAL becomes
  // C_STAT and SYM_WEAK becomes C_WEAKEXT.
  EXPECT_EQ(m["loc"]->native->u.syment.n_sclass, C_STAT);
  EXPECT_EQ(m["weak"]->native->u.syment.n_sclass, C_WEAKEXT);
  EXPECT_EQ(m["weak"]->symbol.flags & SYM_WEAK, SYM_WEAK);
  EXPECT_EQ(m["ninechars"]->symbol.section->vma, 0x10u);
  EXPECT_EQ(m["comm"]->symbol.value, 12u);
  EXPECT_TRUE(kodo_is_com_section(m["comm"]->symbol.section));
  EXPECT_TRUE(kodo_is_und_section(m["undef"]->symbol.section));
  // The first C_FILE names the second; the 14-character name stays inline.
  EXPECT_EQ(m["fourteen_chr.c"]->native->u.syment.n_value, 5u);
  EXPECT_NE(m["fourteen_chr.c"]->native[1].u.auxent.x_file.x_fname[0], 0);
  // Zero in the first word marks a name held in the string table, with its offset in the next
  // word.
  EXPECT_EQ(m["a_twenty_char_name.c"]->native[1].u.auxent.x_file.x_n.x_zeroes, 0u);
  // A long name of a debugging class lives in ".debug".
  kodo_section *debug = kodo_get_section_by_name(f, ".debug");
  ASSERT_NE(debug, nullptr);
  std::string d(debug->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, debug, d.data(), 0, d.size()));
  // Each name has a two-byte big-endian length in front that counts the terminating null: 16 + 1 =
  // 17, octal 021. Prefix, name and null make up the 19 bytes compared.
  EXPECT_EQ(d.substr(0, 19), std::string("\0\021debug_class_name\0", 19));

  long bound = kodo_get_reloc_upper_bound(f, f->sections);
  std::vector<kodo_reloc *> rels(bound / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, f->sections, rels.data(), syms.data()), 3);
  // Comparing pointers works because the relocations were resolved against the same syms array
  // from which the map was filled.
  EXPECT_EQ(*rels[0]->sym_ptr_ptr, &m["undef"]->symbol);
  EXPECT_EQ(*rels[1]->sym_ptr_ptr, kodo_abs_section.symbol);
  EXPECT_EQ(rels[1]->address, 4u);
  EXPECT_EQ(*rels[2]->sym_ptr_ptr, &m["func"]->symbol);
  EXPECT_STREQ(rels[2]->howto->name, "R_BR");
  std::string contents(16, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, f->sections, contents.data(), 0, 16));
  EXPECT_EQ(contents, "0123456789abcdef");
  kodo_close(f);
}

TEST(XcoffWriter, CopiedObjectReadsBackTheSame) {
  ScratchDir dir;
  // Source: hand-written, with line numbers, a label and relocations.
  XImage img;
  img.section(".text", STYP_TEXT, std::string(0x20, '\x11'), 0x100);
  img.section(".data", STYP_DATA, "12345678", 0x200);
  // Symbol indexes count auxiliary entries, so 7 is extern_thing, as the numbers beside the
  // symbols below show. Index -1 means that the relocation has no symbol.
  img.secs[0].relocs = {XImage::reloc(0x104, 7, 31, R_POS), XImage::reloc(0x108, -1, 0x8f, R_TOC)};
  // A line entry with number 0 opens a function and holds its symbol index, here 4 for .func. The
  // entries after it hold addresses.
  img.secs[0].lines = {XImage::line(4, 0), XImage::line(0x108, 3)};
  // Called early because the function's auxiliary entry below needs lnnoptr[0]: 100 bytes of
  // headers, 40 of contents and 20 of relocations put it at 160. Adding symbols later moves no
  // section data, and build() lays the image out again to set symptr.
  img.layout();
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("src.c");
  img.sym(".text", 0x100, 1, 0, C_HIDEXT, 1);  // 2
  // The low three bits hold the csect type and the bits above them the alignment as a power of
  // two, so this is a section definition aligned to 4 bytes.
  img.aux_csect(0x20, (2 << 3) | XTY_SD, XMC_PR);
  img.sym(".func", 0x104, 1, 0x20, C_EXT, 2);  // 4
  img.aux_fcn(0, 0x10, img.lnnoptr[0], 0);
  // For a label (XTY_LD) the length field holds the symbol index of the containing csect, here
  // entry 2, .text.
  img.aux_csect(2, XTY_LD, XMC_PR);
  img.sym("extern_thing", 0, 0, 0, C_EXT, 1);  // 7
  img.aux_csect(0, XTY_ER, XMC_UA);
  write_file(dir.file("in.o"), img.build());

  kodo_file *in = open_object(dir.file("in.o"));
  ASSERT_NE(in, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(in);
  kodo_file *out = new_output(dir.file("out.o"));
  ASSERT_NE(out, nullptr);
  for (kodo_section *s = in->sections; s; s = s->next) {
    kodo_section *o = add_section(out, s->name, s->flags, s->size, s->alignment_power, s->vma);
    // The input symbols and relocations still refer to input sections. This mapping, with offset
    // 0, leads the writer to the matching output section, so it has to be set before the output is
    // written.
    s->output_section = o;
    s->output_offset = 0;
  }
  ASSERT_TRUE(_kodo_xcoff_copy_private_kodo_data(in, out));
  ASSERT_TRUE(kodo_set_symtab(out, syms.data(), (unsigned)syms.size() - 1));
  for (kodo_section *s = in->sections; s; s = s->next) {
    long bound = kodo_get_reloc_upper_bound(in, s);
    ASSERT_GE(bound, 0);
    // Taken from the output's memory, as the array must last until the output is closed and not
    // just for this pass of the loop.
    kodo_reloc **rels = (kodo_reloc **)kodo_alloc(out, bound);
    long n = kodo_canonicalize_reloc(in, s, rels, syms.data());
    ASSERT_GE(n, 0);
    kodo_set_reloc(out, s->output_section, rels, (unsigned)n);
  }
  // A separate loop, so that the relocations of every section are attached before the first
  // contents are written.
  for (kodo_section *s = in->sections; s; s = s->next) {
    std::string c(s->size, '\0');
    ASSERT_TRUE(kodo_get_section_contents(in, s, c.data(), 0, c.size()));
    ASSERT_TRUE(kodo_set_section_contents(out, s->output_section, c.data(), 0, c.size()));
  }
  ASSERT_TRUE(kodo_close(out));
  // The input is closed last because the output's symbol table and relocations still point at its
  // symbols.
  kodo_close(in);

  kodo_file *a = open_object(dir.file("in.o"));
  kodo_file *b = open_object(dir.file("out.o"));
  ASSERT_TRUE(a && b);
  std::vector<kodo_symbol *> sa = symbols_of(a), sb = symbols_of(b);
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; sa[i]; i++) {
    SCOPED_TRACE(sa[i]->name);
    EXPECT_STREQ(sa[i]->name, sb[i]->name);
    EXPECT_EQ(sa[i]->value, sb[i]->value);
    EXPECT_EQ(sa[i]->flags, sb[i]->flags);
    EXPECT_STREQ(sa[i]->section->name, sb[i]->section->name);
    coff_combined_entry *na = ((coff_symbol *)sa[i])->native, *nb = ((coff_symbol *)sb[i])->native;
    EXPECT_EQ(na->u.syment.n_sclass, nb->u.syment.n_sclass);
    ASSERT_EQ(na->u.syment.n_numaux, nb->u.syment.n_numaux);
    // File symbols are left out because their auxiliary entry holds a name. For the others the
    // csect entry is the last one: .func has two, so it is at index 2, after the function entry.
    if (na->u.syment.n_sclass != C_FILE && na->u.syment.n_numaux) {
      const auto &ca = na[na->u.syment.n_numaux].u.auxent.x_csect, &cb = nb[nb->u.syment.n_numaux].u.auxent.x_csect;
      EXPECT_EQ(ca.x_smtyp, cb.x_smtyp);
      EXPECT_EQ(ca.x_smclas, cb.x_smclas);
      EXPECT_EQ(ca.x_scnlen, cb.x_scnlen);
    }
  }
  // Lines follow their function into the copy.
  kodo_lineno *la = a->target->get_lineno(a, sa[2]), *lb = b->target->get_lineno(b, sb[2]);
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(lb->u.sym, sb[2]);
  EXPECT_EQ(lb[1].line_number, 3u);
  EXPECT_EQ(lb[1].u.offset, la[1].u.offset);
  for (kodo_section *s = a->sections, *t = b->sections; s; s = s->next, t = t->next) {
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(s->name, t->name);
    EXPECT_EQ(s->vma, t->vma);
    EXPECT_EQ(s->reloc_count, t->reloc_count);
    EXPECT_EQ(s->flags, t->flags);
  }
  long bound = kodo_get_reloc_upper_bound(b, b->sections);
  std::vector<kodo_reloc *> rb(bound / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(b, b->sections, rb.data(), sb.data()), 2);
  EXPECT_STREQ((*rb[0]->sym_ptr_ptr)->name, "extern_thing");
  // Addresses read back are relative to the section: 0x104 - 0x100 = 4.
  EXPECT_EQ(rb[0]->address, 4u);
  EXPECT_STREQ(rb[1]->howto->name, "R_TOC");
  EXPECT_EQ(*rb[1]->sym_ptr_ptr, kodo_abs_section.symbol);
  kodo_close(a);
  kodo_close(b);
}

TEST(XcoffWriter, ManyRelocationsGetAnOverflowHeader) {
  ScratchDir dir;
  // More than the 65535 that the 16-bit count in a section header can express.
  const unsigned n = 70000;
  {
    kodo_file *out = new_output(dir.file("m.o"));
    ASSERT_NE(out, nullptr);
    kodo_section *text = add_section(out, ".text", code_flags | SEC_RELOC, 4 * n, 2);
    kodo_reloc *r = (kodo_reloc *)kodo_zalloc2(out, n, sizeof(kodo_reloc));
    kodo_reloc **rp = (kodo_reloc **)kodo_zalloc2(out, n + 1, sizeof(kodo_reloc *));
    for (unsigned i = 0; i < n; i++) {
      r[i] = {kodo_section_symbol_ptr_ptr(&kodo_abs_section), 4 * i, 0, &xcoff_howto_table[R_POS]};
      rp[i] = &r[i];
    }
    kodo_set_reloc(out, text, rp, n);
    std::string zeros(4 * n, '\0');
    ASSERT_TRUE(kodo_set_section_contents(out, text, zeros.data(), 0, zeros.size()));
    ASSERT_TRUE(kodo_close(out));
  }
  std::string b = read_file(dir.file("m.o"));
  EXPECT_EQ(be16(b, F_NSCNS_OFF), 2u);
  const size_t sh = FILHSZ + SMALL_AOUTSZ;
  // Both counts in the real header are set to 0xffff as a marker, even though there are no line
  // numbers. The true count goes to the s_paddr field of a second, STYP_OVRFLO header, whose own
  // s_nreloc names the section it extends, 1.
  EXPECT_EQ(be16(b, sh + S_NRELOC_OFF), 0xffffu);
  EXPECT_EQ(be16(b, sh + S_NLNNO_OFF), 0xffffu);
  EXPECT_EQ(be32(b, sh + SCNHSZ + S_PADDR_OFF), n);
  EXPECT_EQ(be32(b, sh + SCNHSZ + S_FLAGS_OFF), STYP_OVRFLO);
  EXPECT_EQ(be16(b, sh + SCNHSZ + S_NRELOC_OFF), 1u);

  kodo_file *f = open_object(dir.file("m.o"));
  ASSERT_NE(f, nullptr);
  // The reader folds the overflow header into the section it belongs to, so it does not show up as
  // a second section.
  ASSERT_EQ(f->section_count, 1u);
  EXPECT_EQ(f->sections->reloc_count, n);
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, f->sections) / sizeof(kodo_reloc *));
  std::vector<kodo_symbol *> syms = symbols_of(f);
  EXPECT_EQ(kodo_canonicalize_reloc(f, f->sections, rels.data(), syms.data()), (long)n);
  EXPECT_EQ(rels[n - 1]->address, 4u * (n - 1));
  kodo_close(f);
}

TEST(XcoffWriter, RelocationAgainstAnUnwrittenSymbolFails) {
  ScratchDir dir;
  kodo_file *out = new_output(dir.file("u.o"));
  ASSERT_NE(out, nullptr);
  kodo_section *text = add_section(out, ".text", code_flags | SEC_RELOC, 4, 2);
  kodo_symbol *listed = kodo_make_empty_symbol(out);
  *listed = {out, "listed", 0, SYM_GLOBAL, text, {nullptr}};
  kodo_symbol *stray = kodo_make_empty_symbol(out);
  *stray = {out, "stray", 0, SYM_GLOBAL, text, {nullptr}};
  // The stray symbol is not in the table passed below, so it gets no output index and keeps this
  // number, far beyond a table of one symbol. The report quotes it.
  stray->user_data.i = 1000;
  kodo_symbol *tab[2] = {listed, nullptr};
  ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
  kodo_symbol **sp = (kodo_symbol **)kodo_alloc(out, sizeof(kodo_symbol *));
  *sp = stray;
  kodo_reloc *r = (kodo_reloc *)kodo_zalloc(out, sizeof(kodo_reloc));
  *r = {sp, 0, 0, &xcoff_howto_table[R_POS]};
  kodo_reloc **rp = (kodo_reloc **)kodo_zalloc2(out, 2, sizeof(kodo_reloc *));
  rp[0] = r;
  kodo_set_reloc(out, text, rp, 1);
  // Installed just before the close to catch its report. The handler shortens file names to their
  // base name, so the expected text does not depend on the scratch directory.
  Reports reports;
  EXPECT_FALSE(kodo_close(out));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  EXPECT_EQ(reports.text(), "u.o: reloc against a non-existant symbol index: 1000\n");
  kodo_close_all_done(out);
}

TEST(XcoffWriter, SymbolClassOfASymbolWithoutNativeEntry) {
  ScratchDir dir;
  {
    kodo_file *out = new_output(dir.file("c.o"));
    ASSERT_NE(out, nullptr);
    kodo_section *text = add_section(out, ".text", code_flags, 8, 2, 0x10);
    kodo_symbol *s = kodo_make_empty_symbol(out);
    *s = {out, "hidden", 4, SYM_GLOBAL, text, {nullptr}};
    // Setting a class on a symbol without a native entry creates one. Its value is the full
    // address, 0x10 + 4 = 0x14, while the symbol's own value stays relative to the section.
    ASSERT_TRUE(kodo_coff_set_symbol_class(out, s, C_HIDEXT));
    coff_symbol *cs = (coff_symbol *)s;
    ASSERT_NE(cs->native, nullptr);
    EXPECT_EQ(cs->native->u.syment.n_value, 0x14u);
    // The second call finds the native entry already there and only has to change the class.
    // C_STAT must survive the round trip although the symbol is flagged SYM_GLOBAL.
    ASSERT_TRUE(kodo_coff_set_symbol_class(out, s, C_STAT));
    kodo_symbol *tab[2] = {s, nullptr};
    ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
    ASSERT_TRUE(kodo_set_section_contents(out, text, "abcdefgh", 0, 8));
    ASSERT_TRUE(kodo_close(out));
  }
  kodo_file *f = open_object(dir.file("c.o"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_EQ(((coff_symbol *)syms[0])->native->u.syment.n_sclass, C_STAT);
  EXPECT_EQ(syms[0]->value, 4u);
  // A symbol of another format cannot take a class.
  kodo_symbol plain = {nullptr, "x", 0, 0, kodo_abs_section_ptr, {nullptr}};
  EXPECT_FALSE(kodo_coff_set_symbol_class(f, &plain, C_EXT));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  kodo_close(f);
}

// The headers hold file positions in 32 bits: relocations or symbols that
// the layout puts past 4 GiB are refused before they are written.
TEST(XcoffWriter, TablesPastFourGigabytesAreRefused) {
  // Each case sets one of the two counts and leaves the other at 0, so just one table crosses the
  // limit. The ranges are inclusive: 40 relocations of 10 bytes from 0xffffff58 end at
  // 0x1000000e7, and 10 symbols of 18 bytes end at 0x10000000b.
  struct table_case {
    unsigned relocs, symbols;
    const char *report;
  } cases[] = {
      {40, 0, "relocations of section `.data' at file offsets [0x00000000ffffff58,0x00000001000000e7]"},
      {0, 10, "symbol table at file offsets [0x00000000ffffff58,0x000000010000000b]"},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.report);
    ScratchDir dir;
    kodo_file *out = new_output(dir.file("big.o"));
    ASSERT_NE(out, nullptr);
    // After 88 bytes of headers this size ends the section at 0xffffff58, just below 4 GiB. No
    // contents are set, so the test never has to supply that much data.
    kodo_section *data = add_section(out, ".data", data_flags, 0xffffff00, 3);
    std::vector<kodo_symbol *> tab;
    for (unsigned i = 0; i < c.symbols; i++) {
      kodo_symbol *sym = kodo_make_empty_symbol(out);
      *sym = {out, "sym", i, SYM_GLOBAL, data, {nullptr}};
      tab.push_back(sym);
    }
    tab.push_back(nullptr);
    ASSERT_TRUE(kodo_set_symtab(out, tab.data(), c.symbols));
    if (c.relocs) {
      kodo_reloc *r = (kodo_reloc *)kodo_zalloc2(out, c.relocs, sizeof(kodo_reloc));
      kodo_reloc **rp = (kodo_reloc **)kodo_zalloc2(out, c.relocs + 1, sizeof(kodo_reloc *));
      for (unsigned i = 0; i < c.relocs; i++) {
        r[i] = {kodo_section_symbol_ptr_ptr(&kodo_abs_section), 4 * i, 0, &xcoff_howto_table[R_POS]};
        rp[i] = &r[i];
      }
      kodo_set_reloc(out, data, rp, c.relocs);
      data->flags |= SEC_RELOC;
    }
    // The default error handler stays in place here, so the report goes to stderr with the "KODO:
    // " prefix and the full path, unlike the text that Reports collects.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kodo_close(out));
    EXPECT_EQ(kodo_get_error(), kodo_error_file_too_big);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KODO: " + dir.file("big.o") + ": " + c.report + " does not fit in 32 bits\n");
    kodo_close_all_done(out);
  }
}

}  // namespace
