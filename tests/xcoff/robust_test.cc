// Damaged XCOFF objects and AIX archives: every cut and many byte changes
// of good files are read the way the programs read them.  Nothing may
// crash, hang or read outside the file (the sanitizer build checks that).
#include "tests/xcoff/xcoff_util.h"

#include <algorithm>

namespace {

// An object with every part the readers look at.
std::string rich_object() {
  XImage img;
  img.fflags = F_SHROBJ;
  img.opthdr = full_opthdr(4);
  img.section(".text", STYP_TEXT, std::string(0x20, '\x4b'), 0x100);
  img.section(".data", STYP_DATA, "datadata", 0x200);
  // The loader header announces two symbols, two relocations, 4 bytes of import names at 32 + 48 +
  // 24 = 104 and a 12-byte string table right after them at 108.
  std::string ld = Bytes().u32(1).u32(2).u32(2).u32(4).u32(1).u32(32 + 48 + 24).u32(12).u32(32 + 48 + 24 + 4).s;
  ld += Bytes().fixed("ldsym", 8).u32(0x104).u16(1).u8(XTY_SD | L_EXPORT).u8(XMC_PR).u32(0).u32(0).s;
  // A zero first word means that the name is in the string table. Offset 2 skips the 2-byte length
  // in front of "ninechars".
  ld += Bytes().u32(0).u32(2).u32(0x200).u16(2).u8(XTY_SD | L_EXPORT).u8(XMC_RW).u32(0).u32(0).s;
  // The first relocation uses index 3, the first loader symbol; the second uses 1, which stands
  // for the .data section.
  ld += Bytes().u32(0x104).u32(3).u16(0x1f00).u16(1).s + Bytes().u32(0x200).u32(1).u16(0x1f00).u16(2).s;
  ld += std::string("\0\0\0\0", 4) + Bytes().u16(10).s + std::string("ninechars\0", 10);
  img.section(".loader", STYP_LOADER, ld);
  img.section(".debug", STYP_DEBUG, Bytes().u16(12).s + std::string("debug_name!\0", 12));
  img.secs[0].relocs = {XImage::reloc(0x104, 4, 31, R_POS), XImage::reloc(0x108, 2, 25, R_BR),
                        XImage::reloc(0x10c, -1, 15, R_TOC)};
  img.secs[0].lines = {XImage::line(4, 0), XImage::line(0x108, 2), XImage::line(0x10c, 3)};
  // Layout has to run after the relocations and line entries are set and before the symbols,
  // because the function and C_BINCL symbols below store file offsets taken from lnnoptr.
  img.layout();
  img.sym(".file", 6, N_DEBUG, 0, C_FILE, 1);  // 0
  img.aux_file("a_long_source_file_name.c");
  img.sym(".text", 0x100, 1, 0, C_HIDEXT, 1);  // 2
  img.aux_csect(0x20, (2 << 3) | XTY_SD, XMC_PR);
  img.sym("function", 0x104, 1, 0x20, C_EXT, 2);  // 4
  img.aux_fcn(0, 0x10, img.lnnoptr[0], 9);
  img.aux_csect(2, XTY_LD, XMC_PR);
  img.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 7
  img.aux_file("b.c");
  // This name lies in the .debug section, at offset 2 behind its length field.
  img.sym_debug_offset(2, 0, N_DEBUG, C_GSYM);                  // 9
  img.sym("st", 3, N_DEBUG, 0, C_BSTAT, 0);                     // 10
  img.sym("incl", img.lnnoptr[0] + 6, N_DEBUG, 0, C_BINCL, 0);  // 11
  img.sym("tag", 0, N_DEBUG, 0, C_STRTAG, 1);                   // 12
  img.aux_fcn(4, 0, 0, 10);
  return img.build();
}

// Reads everything of a file as the dumper and the lister would.
void read_all(kodo_file *f, int depth = 0) {
  // The archive format is tried first. Members are read by a recursive call, but an archive inside
  // an archive is not opened further, and at most 64 members are visited, so a damaged chain of
  // member offsets that loops still ends.
  if (kodo_check_format(f, kodo_archive)) {
    if (depth > 0) return;
    int n = 0;
    for (kodo_file *m = kodo_openr_next_archived_file(f, nullptr); m && n < 64;
         m = kodo_openr_next_archived_file(f, m), n++) {
      struct stat st;
      m->target->stat_arch_elt(m, &st);
      read_all(m, depth + 1);
    }
    return;
  }
  if (!kodo_check_format(f, kodo_object)) return;
  // Printing to the null device still runs all the formatting code, which is where damaged
  // references would be followed.
  FILE *null = fopen("/dev/null", "w");
  std::vector<kodo_symbol *> syms = symbols_of(f);
  for (kodo_symbol *s : syms)
    if (s) {
      kodo_print_symbol(f, null, s, kodo_print_symbol_all);
      kodo_symbol_summary info;
      kodo_get_symbol_info(f, s, &info);
      f->target->get_lineno(f, s);
    }
  for (kodo_section *s = f->sections; s; s = s->next) {
    long bound = kodo_get_reloc_upper_bound(f, s);
    // The size limits keep a damaged count from asking for huge buffers. The symbol list must not
    // be empty because the relocations are resolved against it.
    if (bound > 0 && bound < (1 << 24) && !syms.empty()) {
      std::vector<kodo_reloc *> rels(bound / sizeof(kodo_reloc *));
      kodo_canonicalize_reloc(f, s, rels.data(), syms.data());
    }
    if (s->size < (1 << 20)) {
      std::string c(s->size, '\0');
      kodo_get_section_contents(f, s, c.data(), 0, c.size());
    }
    const char *file, *func;
    unsigned line;
    // With 0x20 bytes of text in the intact object, 0x400 asks for a place beyond the end of the
    // section.
    for (kodo_vma off : {0, 4, 8, 0x10, 0x400})
      kodo_find_nearest_line(f, s, syms.empty() ? nullptr : syms.data(), off, &file, &func, &line);
  }
  long bound = kodo_get_dynamic_symtab_upper_bound(f);
  if (bound > 0 && bound < (1 << 24)) {
    std::vector<kodo_symbol *> dyn(bound / sizeof(kodo_symbol *));
    // Dynamic relocations are read only after the dynamic symbols, since they point into that
    // array.
    if (kodo_canonicalize_dynamic_symtab(f, dyn.data()) >= 0) {
      long rb = f->target->get_dynamic_reloc_upper_bound(f);
      if (rb > 0 && rb < (1 << 24)) {
        std::vector<kodo_reloc *> rels(rb / sizeof(kodo_reloc *));
        f->target->canonicalize_dynamic_reloc(f, rels.data(), dyn.data());
      }
    }
  }
  fclose(null);
}

// The bytes are read from memory through caller callbacks.
void *mem_open(kodo_file *, void *arg) { return arg; }
// Behaves like a read from a file: nothing at or past the end, and a short count across it. With
// 10 bytes, asking for 4 at offset 8 returns 2.
kodo_file_ptr mem_pread(kodo_file *, void *stream, void *buf, kodo_file_ptr count, kodo_file_ptr offset) {
  const std::string *b = (const std::string *)stream;
  if (offset < 0 || (size_t)offset >= b->size()) return 0;
  size_t n = std::min((size_t)count, b->size() - (size_t)offset);
  memcpy(buf, b->data() + offset, n);
  return (kodo_file_ptr)n;
}
int mem_close(kodo_file *, void *) { return 0; }
int mem_stat(kodo_file *, void *stream, struct stat *st) {
  // Only the size is filled in; every other field reads as zero.
  memset(st, 0, sizeof *st);
  st->st_size = (off_t)((const std::string *)stream)->size();
  return 0;
}

// Passes if the reading returns, whatever it reports. copy must outlive the file, because the
// callbacks read from it through the stream pointer until the close.
void survive(const std::string &bytes) {
  std::string copy = bytes;
  kodo_file *f = kodo_openr_iovec("damaged", nullptr, mem_open, &copy, mem_pread, mem_close, mem_stat);
  ASSERT_NE(f, nullptr);
  read_all(f);
  kodo_close(f);
}

// Runs survive() on the intact bytes, on each shorter prefix down to the empty one, and on 3000
// changed copies. The seed is reset on every call, so a failing copy comes up again at the same
// step.
void cut_and_flip(const std::string &good) {
  Reports quiet;
  survive(good);
  for (size_t n = 0; n < good.size(); n++) survive(good.substr(0, n));
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  for (int i = 0; i < 3000; i++) {
    std::string b = good;
    int changes = 1 + (int)(next() % 3);
    for (int k = 0; k < changes; k++) {
      size_t at = next() % b.size();
      unsigned kind = next() % 4;
      // Four kinds of damage: all bits set, zero, one bit flipped, or a random byte. The extreme
      // values are favoured because they make counts and offsets very large or empty.
      b[at] = kind == 0 ? (char)0xff : kind == 1 ? 0 : kind == 2 ? (char)(b[at] ^ (1u << (next() % 8))) : (char)next();
    }
    survive(b);
  }
}

TEST(XcoffRobust, DamagedObjects) { cut_and_flip(rich_object()); }

TEST(XcoffRobust, DamagedArchives) {
  ScratchDir dir;
  write_file(dir.file("r.o"), rich_object());
  kodo_file *arch = kodo_openw(lasting(dir.file("l.a")), "aixcoff-rs6000");
  ASSERT_TRUE(arch && kodo_set_format(arch, kodo_archive));
  // Asks for a symbol index in the archive, so that its reading is tried on damaged data as well.
  arch->has_armap = 1;
  kodo_file *m = kodo_openr(lasting(dir.file("r.o")), nullptr);
  arch->archive_head = m;
  // The member is a shared object, so its contents are aligned; a second
  // member follows it.
  write_file(dir.file("t"), "text");
  kodo_file *t = kodo_openr(lasting(dir.file("t")), nullptr);
  m->next_member = t;
  // Closing the archive is what writes it, from the list that starts at archive_head. The members
  // are closed only afterwards, since their contents are still needed here.
  ASSERT_TRUE(kodo_close(arch));
  kodo_close(m);
  kodo_close(t);
  std::string good = read_file(dir.file("l.a"));
  // Guards the test itself: an almost empty archive would leave nothing worth damaging.
  ASSERT_GT(good.size(), 128u);
  cut_and_flip(good);
}

}  // namespace
