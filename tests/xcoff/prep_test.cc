// The XCOFF link preparation: garbage collection, glue, descriptors and
// TOC entries, imports and exports, the loader section, and the final
// link that fills them.
#include "tests/xcoff/link_util.h"

namespace {

// The low three bits hold the csect type and the bits above them log2 of the alignment, so 2 << 3
// asks for a csect aligned to 4 bytes.
const unsigned SD_W = (2 << 3) | XTY_SD;

// call.o: .main calls .bar (which a shared object provides), keeps the
// csect "dwords" alive, and dwords holds the addresses of undefd (which
// nothing defines) and of the descriptor func_desc (whose code is here).
std::string call_object() {
  // The seven text words split into three csects: .main at 0 (16 bytes), .func_desc at 0x10 (8)
  // and .unused at 0x18 (4). The nop at offset 4, right behind the call, is the slot the final
  // link turns into a TOC reload. Resizing one csect means changing the contents, the later
  // addresses and the relocations together.
  XImage img;
  img.section(".text", STYP_TEXT,
              Bytes().u32(0x48000001).u32(0x60000000).u32(0x4e800020).u32(0).u32(0x4e800020).u32(0).u32(0x4e800020).s,
              0);
  img.section(".data", STYP_DATA, Bytes().u32(0).u32(0).s, 0x20);
  // The second argument is a raw symbol table index that counts auxiliary entries: 10 is .bar, 8
  // is dwords. The size byte holds the field width less one, plus 0x80 for signed, so 0x99 is a
  // signed 26-bit branch. R_REF patches nothing; it only makes .main depend on dwords, so that
  // garbage collection keeps it.
  img.secs[0].relocs = {XImage::reloc(0, 10, 0x99, R_BR), XImage::reloc(4, 8, 0x1f, R_REF)};
  // Both words hold 32-bit addresses that the loader must adjust at run time, so each adds one to
  // the loader relocation count the tests expect.
  img.secs[1].relocs = {XImage::reloc(0x20, 12, 0x1f, R_POS), XImage::reloc(0x24, 14, 0x1f, R_POS)};
  // Each symbol here has one auxiliary entry, so the indices rise by two. A symbol inserted in the
  // middle shifts the indices used in the relocations above.
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("call.c");
  img.sym(".main", 0, 1, 0, C_EXT, 1);  // 2
  img.aux_csect(16, SD_W, XMC_PR);
  img.sym(".func_desc", 0x10, 1, 0, C_EXT, 1);  // 4
  img.aux_csect(8, SD_W, XMC_PR);
  img.sym(".unused", 0x18, 1, 0, C_EXT, 1);  // 6
  img.aux_csect(4, SD_W, XMC_PR);
  img.sym("dwords", 0x20, 2, 0, C_HIDEXT, 1);  // 8
  img.aux_csect(8, SD_W, XMC_RW);
  img.sym(".bar", 0, 0, 0, C_EXT, 1);  // 10
  img.aux_csect(0, XTY_ER, XMC_PR);
  img.sym("undefd", 0, 0, 0, C_EXT, 1);  // 12
  img.aux_csect(0, XTY_ER, XMC_UA);
  img.sym("func_desc", 0, 0, 0, C_EXT, 1);  // 14
  img.aux_csect(0, XTY_ER, XMC_UA);
  // No relocation names ghost, so it stays undefined and unreached; PreparedLink uses it to
  // provoke the export warning.
  img.sym("ghost", 0, 0, 0, C_EXT, 1);  // 16
  img.aux_csect(0, XTY_ER, XMC_UA);
  return img.build();
}

// libbar.so exports the descriptor "bar".
std::string bar_shared_object() {
  XImage shr;
  shr.fflags = F_SHROBJ | F_EXEC | F_DYNLOAD;
  // The loader header: version, one symbol, no relocations, 3 bytes of import names, one import
  // file, the offset of those names, and no string table. The offset 32 + 24 = 56 skips the header
  // and the single 24-byte symbol.
  std::string ld = Bytes().u32(1).u32(1).u32(0).u32(3).u32(1).u32(32 + 24).u32(0).u32(0).s;
  ld += Bytes().fixed("bar", 8).u32(0x2000).u16(2).u8(XTY_SD | L_EXPORT).u8(XMC_DS).u32(0).u32(0).s;
  // One import entry is three NUL-terminated strings, path, base and member, all of them empty
  // here.
  ld += std::string("\0\0\0", 3);
  shr.section(".loader", STYP_LOADER, ld);
  return shr.build();
}

// Runs a link up to the sizing step: it writes both inputs, adds them, exports ghost and sizes the
// dynamic sections. Tests check sized first, then either inspect the hash table or go on with
// place() and final_link(). dir is declared before link, so the link is destroyed first, while its
// directory still exists.
struct PreparedLink {
  ScratchDir dir;
  std::unique_ptr<TestLink> link;
  kodo_section *special[6];
  std::string reports;
  bool sized = false;
  PreparedLink(bool gc = true) {
    write_file(dir.file("call.o"), call_object());
    write_file(dir.file("libbar.so"), bar_shared_object());
    link.reset(new TestLink(dir.file("a.out")));
    EXPECT_TRUE(link->add(dir.file("call.o")));
    EXPECT_TRUE(link->add(dir.file("libbar.so")));
    Reports capture;
    // The entry comes from the reference in call.o, so the export has to follow add().
    kodo_link_hash_entry *ghost = kodo_link_hash_lookup(link->info.hash, "ghost", false, false, false);
    EXPECT_TRUE(kodo_xcoff_export_symbol(link->out, &link->info, ghost));
    // The module type packs two characters into one number, '1' in the high byte and 'L' in the
    // low one. 0x1000 is the maximum stack size, which the sizing test reads back from the output
    // file's data.
    sized = kodo_xcoff_size_dynamic_sections(link->out, &link->info, "/usr/lib:/lib", ".main", 0, 0x1000, 0, gc,
                                             ('1' << 8) | 'L', false, 0, special, false);
    reports = capture.text();
  }
  // Relies on call.o being the first file added in the constructor.
  kodo_file *call() { return link->opened[0]; }
};

TEST(XcoffPrep, SizingMakesGlueDescriptorsTocEntriesAndImports) {
  PreparedLink p;
  ASSERT_TRUE(p.sized) << kodo_errmsg(kodo_get_error());
  xcoff_link_hash_table *htab = xcoff_hash_table(&p.link->info);
  EXPECT_EQ(p.reports, "warning: attempt to export undefined symbol `ghost'\n");
  EXPECT_TRUE(htab->garbage_collected);
  // One glue stub of nine words, for .bar; the next two sizes are one TOC word for bar and one
  // three-word descriptor for func_desc.
  EXPECT_EQ(htab->linkage_section->size, 36u);
  EXPECT_EQ(htab->toc_section->size, 4u);
  EXPECT_EQ(htab->descriptor_section->size, 12u);
  // Only the code address and the TOC address need relocating; the third word of a descriptor is
  // zero.
  EXPECT_EQ(htab->descriptor_section->reloc_count, 2u);
  // Five is one for bar's TOC entry, two for the descriptor and two for the words of dwords.
  EXPECT_EQ(htab->loader_reloc_count, 5u);

  xcoff_link_hash_entry *bar = p.link->entry("bar"), *dotbar = p.link->entry(".bar");
  // .bar has no code in this link, so it becomes defined at the glue, while its descriptor bar
  // supplies the address through the TOC.
  EXPECT_EQ(dotbar->root.u.def.section, htab->linkage_section);
  EXPECT_EQ(dotbar->storage_class, XMC_GL);
  EXPECT_EQ(bar->toc_section, htab->toc_section);
  EXPECT_EQ(bar->flags & (XLINK_SET_TOC | XLINK_LOADER_RELOC), XLINK_SET_TOC | XLINK_LOADER_RELOC);
  xcoff_link_hash_entry *desc = p.link->entry("func_desc");
  EXPECT_EQ(desc->root.u.def.section, htab->descriptor_section);
  EXPECT_EQ(desc->storage_class, XMC_DS);
  xcoff_link_hash_entry *undefd = p.link->entry("undefd");
  EXPECT_EQ(undefd->flags & (XLINK_IMPORT | XLINK_WAS_UNDEFINED), XLINK_IMPORT | XLINK_WAS_UNDEFINED);
  // Three symbols reach the loader section: the entry point .main and the imports bar and undefd.
  // ghost is reached by nothing, and func_desc is defined here and not exported, so its relocation
  // can go against a section instead.
  EXPECT_EQ(p.link->entry("ghost")->loader_symbol, nullptr);
  EXPECT_NE(p.link->entry(".main")->loader_symbol, nullptr);
  EXPECT_NE(bar->loader_symbol, nullptr);
  EXPECT_NE(undefd->loader_symbol, nullptr);
  EXPECT_EQ(desc->loader_symbol, nullptr);

  // The csect nothing reaches is dropped; the others stay.
  for (kodo_section *s = p.call()->sections; s; s = s->next)
    if (strcmp(s->name, ".pr") == 0) {
      // The comparison works both ways: the csect at 0x18, .unused, must have size 0 and the other
      // code csects must not.
      EXPECT_EQ(s->size == 0, s->vma == 0x18) << s->vma;
    }
  // The loader section: header, the library path and libbar.so.
  kodo_section *lsec = htab->loader_section;
  ASSERT_NE(lsec->contents, nullptr);
  std::string ld((const char *)lsec->contents, lsec->size);
  // The header words lie at fixed offsets: 4 symbols, 8 relocations, 16 import files, 20 offset of
  // the import names, 24 and 28 string table length and offset.
  EXPECT_EQ(be32(ld, 4), 3u);   // loader symbols
  EXPECT_EQ(be32(ld, 8), 5u);   // loader relocations
  EXPECT_EQ(be32(ld, 16), 2u);  // import files
  uint32_t impoff = be32(ld, 20);
  // The import names follow 3 symbols of 24 bytes and 5 relocations of 12: 32 + 72 + 60 = 164.
  EXPECT_EQ(impoff, 32u + 3 * 24 + 5 * 12);
  // Import entry 0 carries the library path with an empty base and member: 13 characters and three
  // NULs make 16 bytes.
  EXPECT_EQ(ld.substr(impoff, 16), std::string("/usr/lib:/lib\0\0\0", 16));
  std::string dirpath = p.dir.path;
  EXPECT_EQ(ld.substr(impoff + 16), dirpath + std::string("\0libbar.so\0\0", 12));
  // The three loader names fit in the 8 bytes inside the symbol entry, so no string table is
  // needed.
  EXPECT_EQ(be32(ld, 24), 0u);  // no long names
  EXPECT_EQ(be32(ld, 28), 0u);
  EXPECT_EQ(xcoff_data(p.link->out)->maxstack, 0x1000u);
}

TEST(XcoffPrep, FinalLinkFillsGlueDescriptorsAndTheLoaderSection) {
  PreparedLink p;
  ASSERT_TRUE(p.sized);
  xcoff_link_hash_table *htab = xcoff_hash_table(&p.link->info);
  kodo_section *gl = htab->linkage_section, *tc = htab->toc_section, *ds = htab->descriptor_section;
  // Output sections and offsets are read only after this call; the sizes it lays out come from the
  // sizing step before it.
  p.link->place();
  kodo_vma gl_addr = gl->output_section->vma + gl->output_offset;
  kodo_vma tc_addr = tc->output_section->vma + tc->output_offset;
  kodo_vma ds_addr = ds->output_section->vma + ds->output_offset;
  kodo_vma code_addr = 0, main_addr = 0;
  for (kodo_section *s = p.call()->sections; s; s = s->next)
    if (strcmp(s->name, ".pr") == 0) {
      // The input address tells the code csects apart: 0x10 is .func_desc, 0 is .main.
      if (s->vma == 0x10) code_addr = s->output_section->vma + s->output_offset;
      if (s->vma == 0) main_addr = s->output_section->vma + s->output_offset;
    }
  ASSERT_TRUE(p.link->final_link()) << kodo_errmsg(kodo_get_error()) << TestLink::log();
  // The import is reported as the undefined symbol it is in this link.
  EXPECT_EQ(TestLink::log(), "undefined undefd\n");

  kodo_file *f = open_object(p.dir.file("a.out"));
  ASSERT_NE(f, nullptr);
  kodo_section *text = kodo_get_section_by_name(f, ".text"), *data = kodo_get_section_by_name(f, ".data");
  std::string t(text->size, '\0'), d(data->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, text, t.data(), 0, t.size()));
  ASSERT_TRUE(kodo_get_section_contents(f, data, d.data(), 0, d.size()));
  // The call goes to the glue and reloads the TOC pointer after it.
  size_t m = main_addr - text->vma;
  // The mask keeps the 26-bit displacement without its two low bits. Glue 0x40 bytes past .main
  // would give 0x48000041, with the opcode and the link bit untouched.
  EXPECT_EQ(be32(t, m), 0x48000001u | (uint32_t)((gl_addr - main_addr) & 0x3fffffc));
  // This word was the nop 0x60000000 in call_object(). Without the reload, .main would go on with
  // the TOC pointer of the module it called.
  EXPECT_EQ(be32(t, m + 4), 0x80410014u);
  // The glue loads the descriptor from bar's TOC entry, the anchor.
  EXPECT_EQ(xcoff_data(f)->toc, tc_addr);
  size_t g = gl_addr - text->vma;
  // The low half is the distance of bar's entry from the TOC anchor. It is 0 because the anchor
  // equals the start of the TOC section, as checked above.
  EXPECT_EQ(be32(t, g), 0x81820000u);
  EXPECT_EQ(be32(t, g + 20), 0x4e800420u);
  // The descriptor: code address, TOC, 0.
  size_t o = ds_addr - data->vma;
  EXPECT_EQ(be32(d, o), (uint32_t)code_addr);
  EXPECT_EQ(be32(d, o + 4), (uint32_t)tc_addr);
  EXPECT_EQ(be32(d, o + 8), 0u);

  kodo_section *loader = kodo_get_section_by_name(f, ".loader");
  ASSERT_NE(loader, nullptr);
  std::string ld(loader->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, loader, ld.data(), 0, ld.size()));
  EXPECT_EQ(be32(ld, 4), 3u);
  unsigned imports = 0, entries = 0;
  for (unsigned i = 0; i < 3; i++) {
    // A loader symbol is 8 bytes of name, 4 of value and 2 of section number, which puts the type
    // byte at 14; the import file number is at 16.
    std::string sym = ld.substr(32 + 24 * i, 24);
    unsigned smtype = (uint8_t)sym[14];
    if (smtype & L_IMPORT) imports++;
    if (smtype & L_ENTRY) {
      entries++;
      EXPECT_EQ(sym.substr(0, 8), std::string(".main\0\0\0", 8));
      EXPECT_EQ(be32(sym, 8), (uint32_t)main_addr);
    }
    // The comparison includes the NUL, so only the exact name matches and not a longer one that
    // starts with it.
    if (sym.substr(0, 4) == std::string("bar\0", 4)) {
      EXPECT_EQ(be32(sym, 16), 1u);  // libbar.so
    }
    if (sym.substr(0, 7) == std::string("undefd\0", 7)) {
      // File 0 is the library path entry, so undefd is imported without naming a file that
      // provides it.
      EXPECT_EQ(be32(sym, 16), 0u);
    }
  }
  EXPECT_EQ(imports, 2u);
  EXPECT_EQ(entries, 1u);
  // Loader relocations: against sections (0 ".text", 1 ".data") or symbols.
  unsigned against_sections = 0;
  for (unsigned i = 0; i < 5; i++) {
    // The relocations start after the 32-byte header and the 72 bytes of symbols. Indices 0 to 2
    // stand for sections, so the first loader symbol has index 3.
    uint32_t symndx = be32(ld, 32 + 72 + 12 * i + 4);
    if (symndx < 3) against_sections++;
    // The high byte 0x1f is a width of 32 bits less one, the low byte 0 is R_POS.
    EXPECT_EQ(be16(ld, 32 + 72 + 12 * i + 8), 0x1f00u);
  }
  EXPECT_EQ(against_sections, 3u);  // the descriptor's two and func_desc's
  EXPECT_TRUE(be16(read_file(p.dir.file("a.out")), F_FLAGS_OFF) & F_DYNLOAD);
  kodo_close(f);
}

TEST(XcoffPrep, WithoutGarbageCollectionEverySectionStays) {
  // Passes gc = false, so even .unused, which nothing refers to, must keep its size.
  PreparedLink p(false);
  ASSERT_TRUE(p.sized);
  EXPECT_FALSE(xcoff_hash_table(&p.link->info)->garbage_collected);
  for (kodo_section *s = p.call()->sections; s; s = s->next)
    if (strcmp(s->name, ".pr") == 0) {
      EXPECT_NE(s->size, 0u);
    }
}

TEST(XcoffPrep, FrontEndOperations) {
  ScratchDir dir;
  write_file(dir.file("call.o"), call_object());
  TestLink link(dir.file("a.out"));
  ASSERT_TRUE(link.add(dir.file("call.o")));
  kodo_file *out = link.out;
  kodo_link_info *info = &link.info;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);

  // An import with a value is an absolute definition.
  kodo_link_hash_entry *u = kodo_link_hash_lookup(info->hash, "undefd", false, false, false);
  // The lookup found the undefined reference from call.o; the value 0x1234 turns that same entry
  // into a definition.
  ASSERT_TRUE(kodo_xcoff_import_symbol(out, info, u, 0x1234, "/lib", "libc.a", "shr.o", XLINK_SYSCALL32));
  EXPECT_EQ(u->type, kodo_link_hash_defined);
  EXPECT_TRUE(kodo_is_abs_section(u->u.def.section));
  EXPECT_EQ(link.entry("undefd")->storage_class, XMC_XO);
  // At this stage loader_index holds the number of the import file. Counting starts at 1 because 0
  // is the library path.
  EXPECT_EQ(link.entry("undefd")->loader_index, 1);
  ASSERT_NE(htab->import_files, nullptr);
  EXPECT_STREQ(htab->import_files->member, "shr.o");
  // The same path names the same import file.
  kodo_link_hash_entry *g = kodo_link_hash_lookup(info->hash, "ghost", false, false, false);
  // A value of -1 means that no address is given, so ghost stays an import.
  ASSERT_TRUE(kodo_xcoff_import_symbol(out, info, g, (kodo_vma)-1, "/lib", "libc.a", "shr.o", 0));
  EXPECT_EQ(link.entry("ghost")->loader_index, 1);
  // Importing an undefined code symbol imports its descriptor.
  kodo_link_hash_entry *cb = kodo_link_hash_lookup(info->hash, ".bar", false, false, false);
  // The path, base and member differ from the first import, so a second file entry is made. The
  // flag is checked on bar, not on .bar.
  ASSERT_TRUE(kodo_xcoff_import_symbol(out, info, cb, (kodo_vma)-1, "", "..", "", 0));
  EXPECT_TRUE(link.entry("bar")->flags & XLINK_IMPORT);
  EXPECT_EQ(link.entry("bar")->loader_index, 2);

  // No input mentions "assigned", so the call has to create the entry that the next lines use.
  ASSERT_TRUE(kodo_xcoff_record_link_assignment(out, info, "assigned"));
  EXPECT_TRUE(link.entry("assigned")->flags & XLINK_DEFINED);
  ASSERT_TRUE(kodo_xcoff_link_record_set(out, info, &link.entry("assigned")->root, 40));
  EXPECT_EQ(htab->symbol_sizes->size, 40u);
  Reports reports;
  EXPECT_FALSE(kodo_xcoff_link_count_reloc(out, info, "nobody"));
  EXPECT_EQ(reports.text(), "nobody: no such symbol\n");
  EXPECT_EQ(kodo_get_error(), kodo_error_no_symbols);
  // The count is compared with its earlier value because the calls above may have changed it.
  uint64_t before = htab->loader_reloc_count;
  ASSERT_TRUE(kodo_xcoff_link_count_reloc(out, info, "ghost"));
  EXPECT_EQ(htab->loader_reloc_count, before + 1);

  // Splitting import names.
  const char *path, *base;
  struct {
    const char *name, *path, *base;
  } splits[] = {{"libc.a", "", "libc.a"}, {"/libc.a", "/", "libc.a"}, {"/usr//lib/libc.a", "/usr//lib", "libc.a"}};
  for (const auto &s : splits) {
    ASSERT_TRUE(kodo_xcoff_split_import_path(out, s.name, &path, &base));
    EXPECT_STREQ(path, s.path);
    EXPECT_STREQ(base, s.base);
  }
  // Finding relocations by address.
  xcoff_reloc_entry r[5] = {};
  // The addresses must ascend. The expected index is that of the first entry at or after the
  // address: 8 gives 1, the first of three equal ones, and 21 gives 5, the count. The calls with a
  // count of 1 look at the first entry only.
  kodo_vma addrs[5] = {4, 8, 8, 8, 20};
  for (int i = 0; i < 5; i++) r[i].r_vaddr = addrs[i];
  EXPECT_EQ(xcoff_find_reloc(r, 5, 8), 1u);
  EXPECT_EQ(xcoff_find_reloc(r, 5, 0), 0u);
  EXPECT_EQ(xcoff_find_reloc(r, 5, 21), 5u);
  EXPECT_EQ(xcoff_find_reloc(r, 1, 5), 1u);
  EXPECT_EQ(xcoff_find_reloc(r, 1, 4), 0u);
}

TEST(XcoffPrep, RunTimeInitialiserObject) {
  ScratchDir dir;
  kodo_file *templ = new_output(dir.file("t.o"));
  ASSERT_NE(templ, nullptr);
  kodo_file *f = kodo_create("rtinit.o", templ);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(kodo_xcoff_link_generate_rtinit(f, "my_init_function", "fini", true));
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  std::vector<kodo_symbol *> syms = symbols_of(f);
  std::vector<std::string> names;
  // The list ends with a null pointer, which is skipped here.
  for (kodo_symbol *s : syms)
    if (s) names.push_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{".data", "__rtinit", "my_init_function", "fini", "__rtld"}));
  kodo_section *data = f->sections;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->size, 88u);  // 64 + 17 + 5, to a multiple of 8
  std::string c(data->size, '\0');
  ASSERT_TRUE(kodo_get_section_contents(f, data, c.data(), 0, c.size()));
  // Words 0x04 and 0x08 give the offsets of the init and fini entries, 0x0c their size. In each
  // 12-byte entry the function address comes first and the offset of its name second: init at 0x10
  // has its name offset at 0x14, fini at 0x28 at 0x2c.
  EXPECT_EQ(be32(c, 0x04), 0x10u);
  EXPECT_EQ(be32(c, 0x08), 0x28u);
  EXPECT_EQ(be32(c, 0x0c), 12u);
  EXPECT_EQ(be32(c, 0x14), 0x40u);
  // The fini name follows the init name, whose 16 characters and NUL take 17 bytes.
  EXPECT_EQ(be32(c, 0x2c), 0x40u + 17);
  EXPECT_EQ(c.substr(0x40, 17), std::string("my_init_function\0", 17));
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, data) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, data, rels.data(), syms.data()), 3);
  EXPECT_EQ(rels[0]->address, 0x10u);
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "my_init_function");
  // The __rtld relocation comes last although its address is the lowest, so the relocations are
  // not in address order.
  EXPECT_EQ(rels[2]->address, 0u);
  EXPECT_STREQ((*rels[2]->sym_ptr_ptr)->name, "__rtld");
  kodo_close(f);
  // The other vector makes none.
  kodo_file *g = kodo_create("none.o", templ);
  g->target = &pmac_xcoff_vec;
  EXPECT_FALSE(kodo_xcoff_link_generate_rtinit(g, "i", "f", false));
  kodo_close_all_done(g);
  kodo_close_all_done(templ);
}

// Damaged link inputs: adding, sizing and the final link fail cleanly.
TEST(XcoffPrep, DamagedInputsSurviveTheWholeLink) {
  ScratchDir dir;
  write_file(dir.file("libbar.so"), bar_shared_object());
  std::string good = call_object();
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  uint32_t seed = 4321;
  auto next = [&]() {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  Reports quiet;
  int linked = 0;
  for (int i = 0; i < 600; i++) {
    std::string b = good;
    // Every tenth input is cut at a random length, which may be zero. The others get one to three
    // changed bytes; the loop draws a new limit at each test, but the limit is at least 1 and at
    // most 3.
    if (i % 10 == 0)
      b.resize(next() % b.size());
    else
      for (int k = 0; k < 1 + (int)(next() % 3); k++) b[next() % b.size()] = (char)next();
    write_file(dir.file("call.o"), b);
    TestLink link(dir.file("a.out"));
    // A refused input is a valid outcome, so the loop moves on. The shared object is intact and is
    // added first, which leaves call.o as the only damaged part.
    if (!link.add(dir.file("libbar.so")) || !link.add(dir.file("call.o"))) continue;
    kodo_section *special[6];
    // The index varies the options: collection on even rounds, full automatic export on every
    // third, and the last flag on every fourth, hence only together with collection.
    if (!kodo_xcoff_size_dynamic_sections(link.out, &link.info, "/lib", ".main", 0, 0, 0, i % 2 == 0, ('1' << 8) | 'L',
                                          false, i % 3 == 0 ? AUTO_EXPORT_FULL : 0, special, i % 4 == 0))
      continue;
    link.place();
    if (link.final_link()) linked++;
  }
  // Most damage is refused early; some inputs still make a whole link.
  EXPECT_GT(linked, 10);
}

}  // namespace
