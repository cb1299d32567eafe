// ELF symbols, relocations and versions: the size-before-fill pairs, symbol
// printing and local labels, raw symbol reading, names from string tables,
// the relocation symbol cache, version tables, the ELF hash functions, the
// generic relocation routine, output indices, foreign relocations, synthetic
// "@plt" symbols and the source-line lookup.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "kodo/elf-link.h"
#include "kodo/elf/external.h"

namespace {

const elf_backend_data *bed_of(kodo_file *f) { return get_elf_backend_data(f); }

// The backend's size record gives the on-disk entry size, so the counts below divide by the size
// that belongs to this file rather than by a fixed struct.
unsigned elf_symbol_size(kodo_file *f) { return bed_of(f)->size_info->sizeof_sym; }

}  // namespace

// Gives the byte size of the pointer array that _kodo_elf_canonicalize_symtab is to fill. An empty
// table still asks for one pointer, so a caller does not allocate zero bytes.
long _kodo_elf_get_symtab_upper_bound(kodo_file *abfd) {
  elf_internal_shdr *hdr = &elf_tdata(abfd)->symtab_hdr;
  uint64_t n = hdr->sh_size / elf_symbol_size(abfd);
  // A symbol takes more than one byte on disk, so a count above the byte limit cannot be real.
  // Refusing it here also keeps the multiplication below in range.
  if (n > known_bytes_limit(abfd)) {
    kodo_set_error(kodo_error_file_truncated);
    return -1;
  }
  return static_cast<long>((n > 0 ? n : 1) * sizeof(kodo_symbol *));
}

long _kodo_elf_get_dynamic_symtab_upper_bound(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // Section index 0 is the null section, so it stands for "no dynamic symbol table". Asking for
  // its size is then an error, not an empty answer.
  if (t->dynsymtab_section == 0) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  uint64_t n = t->dynsymtab_hdr.sh_size / elf_symbol_size(abfd);
  if (n > known_bytes_limit(abfd)) {
    kodo_set_error(kodo_error_file_truncated);
    return -1;
  }
  return static_cast<long>((n > 0 ? n : 1) * sizeof(kodo_symbol *));
}

// The false passed to the slurp routine picks the ordinary symbol table; the dynamic variant below
// passes true. A negative count means failure and leaves symbol_count as it was.
long _kodo_elf_canonicalize_symtab(kodo_file *abfd, kodo_symbol **alocation) {
  long count = bed_of(abfd)->size_info->slurp_symbol_table(abfd, alocation, false);
  if (count >= 0) abfd->symbol_count = static_cast<unsigned>(count);
  return count;
}

long _kodo_elf_canonicalize_dynamic_symtab(kodo_file *abfd, kodo_symbol **alocation) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  long count = bed_of(abfd)->size_info->slurp_symbol_table(abfd, alocation, true);
  if (count >= 0) abfd->dynamic_symbol_count = static_cast<unsigned>(count);
  return count;
}

long _kodo_elf_get_reloc_upper_bound(kodo_file *abfd, kodo_section *asect) {
  // reloc_count comes from a relocation header: a count the file cannot
  // hold is refused before a caller allocates for it.
  if (abfd->direction == kodo_read_direction &&
      static_cast<uint64_t>(asect->reloc_count) * bed_of(abfd)->size_info->sizeof_rel > known_bytes_limit(abfd)) {
    kodo_set_error(kodo_error_file_truncated);
    return -1;
  }
  // The extra pointer is for the null that _kodo_elf_canonicalize_reloc writes after the last
  // entry. The cast comes before the addition, so the sum is not formed in 32 bits.
  return static_cast<long>((static_cast<uint64_t>(asect->reloc_count) + 1) * sizeof(kodo_reloc *));
}

// Fills relptr with pointers into the section's own relocation array, then a null, so it needs
// reloc_count + 1 slots. The entries are not copied: they stay with the section, and a change made
// through one pointer is seen by the other users of that array.
long _kodo_elf_canonicalize_reloc(kodo_file *abfd, kodo_section *section, kodo_reloc **relptr, kodo_symbol **symbols) {
  if (!bed_of(abfd)->size_info->slurp_reloc_table(abfd, section, symbols, false)) return -1;
  kodo_reloc *tblptr = section->relocation;
  // A section without a relocation array copies nothing; the caller then gets just the terminator
  // and a count of 0, whatever reloc_count says.
  for (unsigned i = 0; i < section->reloc_count && tblptr; i++) *relptr++ = tblptr++;
  *relptr = nullptr;
  return tblptr ? section->reloc_count : 0;
}

namespace {

// Tells dynamic relocation sections by their link to the dynamic symbol table, not by name.
// Callers must first make sure that dynsymtab_section is not 0, or relocation sections with a zero
// sh_link would match as well.
bool is_dynamic_reloc_section(kodo_file *abfd, kodo_section *s) {
  const elf_internal_shdr *h = &elf_sec_data(s)->this_hdr;
  return h->sh_link == elf_tdata(abfd)->dynsymtab_section && (h->sh_type == SHT_REL || h->sh_type == SHT_RELA);
}

}  // namespace

long _kodo_elf_get_dynamic_reloc_upper_bound(kodo_file *abfd) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  // Starts with one pointer for the terminator, then adds one for each entry of each dynamic
  // relocation section. With 24-byte entries, sections of 240 and 48 bytes give 1 + 10 + 2 = 13
  // pointers.
  uint64_t ret = sizeof(kodo_reloc *);
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (is_dynamic_reloc_section(abfd, s)) {
      const elf_internal_shdr *h = &elf_sec_data(s)->this_hdr;
      // An entry size of 0 would divide by zero; such a section counts as having no entries, here
      // and in the fill routine alike.
      if (h->sh_entsize) ret += (h->sh_size / h->sh_entsize) * sizeof(kodo_reloc *);
    }
  if (ret > known_bytes_limit(abfd) * sizeof(kodo_reloc *)) {
    kodo_set_error(kodo_error_file_truncated);
    return -1;
  }
  return static_cast<long>(ret);
}

// Joins the relocations of the dynamic relocation sections into one null-terminated array, in
// section order. If one section cannot be read the result is -1 and storage may already be partly
// filled, without a terminator.
long _kodo_elf_canonicalize_dynamic_reloc(kodo_file *abfd, kodo_reloc **storage, kodo_symbol **syms) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  auto slurp = bed_of(abfd)->size_info->slurp_reloc_table;
  long ret = 0;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    if (!is_dynamic_reloc_section(abfd, s)) continue;
    if (!slurp(abfd, s, syms, true)) return -1;
    const elf_internal_shdr *h = &elf_sec_data(s)->this_hdr;
    // This count must be worked out just as in _kodo_elf_get_dynamic_reloc_upper_bound, since
    // storage was sized by that answer. Changing one without the other could run past the array.
    uint64_t count = h->sh_entsize ? h->sh_size / h->sh_entsize : 0;
    kodo_reloc *p = s->relocation;
    for (uint64_t i = 0; i < count && p; i++) *storage++ = p++;
    if (p) ret += static_cast<long>(count);
  }
  *storage = nullptr;
  return ret;
}

// Allocates the larger ELF symbol but hands out the generic part inside it. Code below casts a
// kodo_symbol back to elf_symbol_type, so a symbol owned by an ELF file has to be allocated at
// this full size.
kodo_symbol *_kodo_elf_make_empty_symbol(kodo_file *abfd) {
  auto *s = static_cast<elf_symbol_type *>(kodo_zalloc(abfd, sizeof(elf_symbol_type)));
  if (!s) return nullptr;
  s->symbol.owner = abfd;
  return &s->symbol;
}

void _kodo_elf_get_symbol_info(kodo_file *, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
}

// Local labels start with ".L", ".." or "_.L_": ".L12" matches and ".text" does not. Each test
// reads one character further only if the one before matched, so a short or empty name is not read
// past its null.
bool _kodo_elf_is_local_label_name(kodo_file *, const char *name) {
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) return true;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

// A call here is a program error, so it aborts instead of returning a null that a caller might
// take for "no line numbers".
kodo_lineno *_kodo_elf_get_lineno(kodo_file *, kodo_symbol *) {
  _kodo_abort(__FILE__, __LINE__, "_kodo_elf_get_lineno");
}

// Carries over the section index of symbols that the generic layer holds as absolute but whose ELF
// index names a real table section. If either side is not ELF there is nothing to carry, which
// counts as success.
bool _kodo_elf_copy_private_symbol_data(kodo_file *ibfd, kodo_symbol *isymarg, kodo_file *obfd, kodo_symbol *osymarg) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return true;
  if (!isymarg->owner || !is_elf_file(isymarg->owner) || !osymarg->owner || !is_elf_file(osymarg->owner)) return true;
  auto *isym = reinterpret_cast<elf_symbol_type *>(isymarg);
  auto *osym = reinterpret_cast<elf_symbol_type *>(osymarg);
  unsigned shndx = isym->internal_elf_sym.st_shndx;
  // The test for 0 matters beyond undefined symbols: a table the input lacks has index 0, and a
  // zero shndx would match it in the comparisons below.
  if (shndx != 0 && kodo_is_abs_section(isym->symbol.section)) {
    elf_obj_tdata *t = elf_tdata(ibfd);
    // The output may number its sections differently, so an index that names one of these tables
    // is replaced by a mark for the table's role. Other values pass through unchanged.
    if (shndx == t->symtab_section)
      shndx = SHN_MARK_SYMTAB;
    else if (shndx == t->dynsymtab_section)
      shndx = SHN_MARK_DYNSYM;
    else if (shndx == t->strtab_section)
      shndx = SHN_MARK_STRTAB;
    else if (shndx == t->elf_header.e_shstrndx)
      shndx = SHN_MARK_SHSTRTAB;
    else if (shndx == t->symtab_shndx_section)
      shndx = SHN_MARK_SYMTAB_SHNDX;
    osym->internal_elf_sym.st_shndx = shndx;
  }
  return true;
}

// ------------------------------------------------------------- printing

namespace {

// Turns a version number, already stripped of its hidden bit, into a name. The result is not null:
// unknown numbers and nameless entries give an empty string, so callers can print it or take its
// length directly.
const char *version_name(kodo_file *abfd, unsigned vernum) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (vernum == 0) return "";
  if (vernum == 1) return "Base";
  // The definitions are stored by version number, as slurp_verdef lays them out: with cverdefs at
  // 3, number 2 is verdef[1]. A number above 3 is looked for among the needed versions instead.
  if (vernum <= t->cverdefs && t->verdef)
    return t->verdef[vernum - 1].vd_nodename ? t->verdef[vernum - 1].vd_nodename : "";
  const char *name = "";
  for (elf_internal_verneed *n = t->verref; n; n = n->vn_nextref)
    for (elf_internal_vernaux *a = n->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_other == vernum) {
        name = a->vna_nodename ? a->vna_nodename : "";
        break;
      }
  return name;
}

}  // namespace

// Prints a symbol at one of three levels of detail. The full form reads the ELF fields behind the
// generic symbol, so it must be given a symbol allocated as elf_symbol_type.
void kodo_elf_print_symbol(kodo_file *abfd, FILE *file, kodo_symbol *symbol, kodo_print_symbol_type how) {
  switch (how) {
    case kodo_print_symbol_name: fprintf(file, "%s", symbol->name); break;
    case kodo_print_symbol_more:
      fprintf(file, "elf ");
      kodo_fprintf_vma(abfd, file, symbol->value);
      fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
      break;
    case kodo_print_symbol_all: {
      const char *section_name = symbol->section ? symbol->section->name : "(*none*)";
      const elf_backend_data *bed = bed_of(abfd);
      const char *name = nullptr;
      // The backend may print the leading value and flags itself and return the name to show. A
      // null return means it printed nothing of its own, and the generic form is used.
      if (bed->print_symbol_all) name = bed->print_symbol_all(abfd, file, symbol);
      if (!name) {
        name = symbol->name;
        kodo_print_symbol_vandf(abfd, file, symbol);
      }
      fprintf(file, " %s\t", section_name);
      auto *es = reinterpret_cast<elf_symbol_type *>(symbol);
      // A common symbol has its size as its generic value, and ELF keeps its alignment in
      // st_value. So this column shows the alignment for common symbols and the size for others.
      kodo_vma val = (symbol->section && kodo_is_com_section(symbol->section)) ? es->internal_elf_sym.st_value
                                                                               : es->internal_elf_sym.st_size;
      kodo_fprintf_vma(abfd, file, val);
      elf_obj_tdata *t = elf_tdata(abfd);
      // The column appears only if the file has version numbers for its symbols and also a table,
      // of definitions or of needs, to name them.
      if (t->dynversym_section != 0 && (t->dynverdef_section != 0 || t->dynverref_section != 0)) {
        unsigned vernum = es->version & VERSYM_VERSION;
        const char *vname = version_name(abfd, vernum);
        // Both forms fill 13 columns when the name is short enough. For a hidden "foo" that is "
        // (foo)", 6 characters, and 10 - 3 = 7 spaces; the visible form is 2 spaces and a field of
        // 11.
        if (es->version & VERSYM_HIDDEN) {
          fprintf(file, " (%s)", vname);
          for (int i = 10 - static_cast<int>(strlen(vname)); i > 0; --i) putc(' ', file);
        } else {
          fprintf(file, "  %-11s", vname);
        }
      }
      // The whole st_other byte is compared, not just its visibility bits, so a byte that carries
      // further bits falls to the default and is shown in hex.
      switch (es->internal_elf_sym.st_other) {
        case 0: break;
        case STV_INTERNAL: fprintf(file, " .internal"); break;
        case STV_HIDDEN: fprintf(file, " .hidden"); break;
        case STV_PROTECTED: fprintf(file, " .protected"); break;
        default: fprintf(file, " 0x%02x", static_cast<unsigned>(es->internal_elf_sym.st_other)); break;
      }
      fprintf(file, " %s", name);
      break;
    }
  }
}

// --------------------------------------------------------- raw symbols

elf_internal_sym *kodo_elf_get_elf_syms(kodo_file *ibfd, elf_internal_shdr *symtab_hdr, size_t symcount,
                                        size_t symoffset, elf_internal_sym *intsym_buf, void *extsym_buf,
                                        void *extshndx_buf) {
  // Reads symcount symbols from entry symoffset on into internal form. Each of the three buffers
  // may be null and is then allocated here. The two raw buffers are scratch and are freed before
  // return; a symbol array allocated here passes to the caller, who must free it.
  if (!is_elf_file(ibfd)) _kodo_abort(__FILE__, __LINE__, "kodo_elf_get_elf_syms");
  // With nothing to read, the caller's own buffer comes back, which may be null. A caller that
  // passes both a zero count and a null buffer cannot take null as a sign of failure.
  if (symcount == 0) return intsym_buf;
  const elf_backend_data *bed = bed_of(ibfd);
  size_t extsym_size = bed->size_info->sizeof_sym;
  elf_obj_tdata *t = elf_tdata(ibfd);

  // Counts and offsets come from the file: check them against its size
  // and for overflow before anything is allocated.
  uint64_t limit = known_bytes_limit(ibfd);
  // Dividing the limit, instead of multiplying the counts, means that these tests cannot overflow,
  // and it bounds both products formed below by the limit.
  if (symcount > limit / extsym_size || symoffset > limit / extsym_size || symtab_hdr->sh_offset > limit) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }
  uint64_t amt = static_cast<uint64_t>(symcount) * extsym_size;
  uint64_t pos = symtab_hdr->sh_offset + static_cast<uint64_t>(symoffset) * extsym_size;
  // The size is compared with what is left after pos, once pos is known to be within the limit.
  // With a limit of 1000, 24-byte entries, sh_offset 400 and symoffset 5, pos is 520: 20 symbols
  // need 480 bytes and just fit, 21 need 504 and are refused.
  if (pos < symtab_hdr->sh_offset || pos > limit || amt > limit - pos) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }

  void *alloc_ext = nullptr, *alloc_extshndx = nullptr;
  elf_internal_sym *alloc_intsym = nullptr;
  // Only buffers allocated by this call are held in the alloc_ variables. Those of the caller
  // leave them null, and free ignores null, so one exit serves every failure from here on.
  auto fail = [&]() -> elf_internal_sym * {
    free(alloc_ext);
    free(alloc_extshndx);
    free(alloc_intsym);
    return nullptr;
  };
  if (!extsym_buf) {
    alloc_ext = kodo_malloc(amt);
    extsym_buf = alloc_ext;
    if (!extsym_buf) return fail();
  }
  if (kodo_seek(ibfd, static_cast<int64_t>(pos), SEEK_SET) != 0 || kodo_bread(extsym_buf, amt, ibfd) != amt)
    return fail();

  const unsigned char *shndx = nullptr;
  elf_internal_shdr *shndx_hdr = &t->symtab_shndx_hdr;
  // The extended section indices run parallel to the main symbol table, four bytes an entry. The
  // table is recognised by the address of its header, so callers must pass the header inside the
  // file's data and not a copy, or the extended indices are left out.
  if (symtab_hdr == &t->symtab_hdr && shndx_hdr->sh_size != 0) {
    uint64_t samt = static_cast<uint64_t>(symcount) * 4;
    uint64_t spos = shndx_hdr->sh_offset + static_cast<uint64_t>(symoffset) * 4;
    if (spos < shndx_hdr->sh_offset || spos > limit || samt > limit - spos) {
      kodo_set_error(kodo_error_file_truncated);
      return fail();
    }
    if (!extshndx_buf) {
      alloc_extshndx = kodo_malloc(samt);
      extshndx_buf = alloc_extshndx;
      if (!extshndx_buf) return fail();
    }
    if (kodo_seek(ibfd, static_cast<int64_t>(spos), SEEK_SET) != 0 || kodo_bread(extshndx_buf, samt, ibfd) != samt)
      return fail();
    shndx = static_cast<const unsigned char *>(extshndx_buf);
  }

  if (!intsym_buf) {
    alloc_intsym = static_cast<elf_internal_sym *>(kodo_malloc2(symcount, sizeof(elf_internal_sym)));
    intsym_buf = alloc_intsym;
    if (!intsym_buf) return fail();
  }
  const auto *esym = static_cast<const unsigned char *>(extsym_buf);
  for (size_t i = 0; i < symcount; i++, esym += extsym_size) {
    // A null third argument tells the swap routine that there is no extended index for the symbol.
    // It can then refuse a symbol that needs one, and the message gives the number within the
    // whole table, not within this batch.
    if (!bed->size_info->swap_symbol_in(ibfd, esym, shndx ? shndx + 4 * i : nullptr, &intsym_buf[i])) {
      kodo_error_handler(_("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"), ibfd,
                         static_cast<unsigned long>(symoffset + i));
      return fail();
    }
  }
  // The raw buffers are done with once converted. alloc_intsym is left alone because it may be the
  // very array being returned.
  free(alloc_ext);
  free(alloc_extshndx);
  return intsym_buf;
}

namespace {

// How reading a string section into memory ended: read, empty (no
// strings to read), failed (the file does not hold what the header says,
// or the system failed; the error is set), or memory ran out.
enum class strings_read { ok, empty, failed, no_memory };

// Loads the section on first use and keeps it in hdr->contents, so later lookups cost no reading.
// The buffer is allocated on the file, and pointers to strings inside it are handed out, so it
// must not be freed or replaced while those are in use.
strings_read read_string_section(kodo_file *abfd, elf_internal_shdr *hdr) {
  if (hdr->contents) return strings_read::ok;
  uint64_t size = hdr->sh_size;
  if (size == 0) return strings_read::empty;
  // The header stays as the file has it: every later look at the section
  // meets the same fault.
  if (size == ~uint64_t{0} || size > known_bytes_limit(abfd) || hdr->sh_offset > known_bytes_limit(abfd) - size) {
    kodo_set_error(kodo_error_file_truncated);
    return strings_read::failed;
  }
  // One byte is added for the terminator below. A size of all ones was refused above, as this sum
  // would wrap to 0.
  auto *buf = static_cast<unsigned char *>(kodo_alloc(abfd, size + 1));
  if (!buf) return strings_read::no_memory;
  if (kodo_seek(abfd, static_cast<int64_t>(hdr->sh_offset), SEEK_SET) != 0 || kodo_bread(buf, size, abfd) != size) {
    // A short read leaves no system error, so it is reported as a truncated file; a real system
    // error is kept as it is.
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_file_truncated);
    return strings_read::failed;
  }
  // The section's last string may lack its null. This extra byte ends it, so string functions stop
  // inside the buffer.
  buf[size] = 0;
  // The contents are published only after a complete read, so a failed attempt is not mistaken for
  // a loaded section next time.
  hdr->contents = buf;
  return strings_read::ok;
}

}  // namespace

// True means that nothing went wrong, not that strings are there: a missing header table, an index
// out of range and an empty section all give true. Code that goes on to use the contents must
// still check them.
bool _kodo_elf_load_string_section(kodo_file *abfd, unsigned shindex) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t->elf_sect_ptr || shindex >= t->num_elf_sections) return true;
  strings_read r = read_string_section(abfd, t->elf_sect_ptr[shindex]);
  return r == strings_read::ok || r == strings_read::empty;
}

// Gives the string at strindex of a string section, loading the section if needed. Offset 0 is the
// empty string by ELF convention and is answered before shindex is looked at. The result points
// into the shared section contents and must not be freed or written to.
char *kodo_elf_string_from_elf_section(kodo_file *abfd, unsigned shindex, unsigned strindex) {
  if (strindex == 0) return const_cast<char *>("");
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t->elf_sect_ptr || shindex >= t->num_elf_sections) return nullptr;
  elf_internal_shdr *hdr = t->elf_sect_ptr[shindex];
  if (read_string_section(abfd, hdr) != strings_read::ok) return nullptr;
  // Valid offsets are 0 to sh_size - 1. For a section of 100 bytes 99 is the last one accepted,
  // even though the buffer holds an extra null at 100.
  if (strindex >= hdr->sh_size) {
    // The message wants the section's name, which itself comes from a string table. Faults in the
    // section name table are answered without another lookup, so the call below recurses one level
    // at most, even if that name is also out of range.
    unsigned shstrndx = t->elf_header.e_shstrndx;
    const char *secname;
    if (shindex == shstrndx && strindex == hdr->sh_name)
      secname = ".shstrtab";
    else if (shindex == shstrndx)
      secname = "";  // the table's own name lies outside it
    else {
      secname = kodo_elf_string_from_elf_section(abfd, shstrndx, hdr->sh_name);
      if (!secname) secname = "";
    }
    kodo_error_handler(_("%B: invalid string offset %u >= %lu for section `%s'"), abfd, strindex,
                       static_cast<unsigned long>(hdr->sh_size), secname);
    return nullptr;
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

// Gives a printable name for a symbol. A section symbol usually has no name of its own, so it
// borrows that of its section from the section name table. A name that cannot be read becomes
// "(null)", and an empty one becomes the name of sym_sec if the caller gave a section.
const char *kodo_elf_sym_name(kodo_file *abfd, elf_internal_shdr *symtab_hdr, elf_internal_sym *isym,
                              kodo_section *sym_sec) {
  unsigned iname = static_cast<unsigned>(isym->st_name);
  unsigned shindex = symtab_hdr->sh_link;
  if (iname == 0 && elf_st_type(isym->st_info) == STT_SECTION && isym->st_shndx < elf_tdata(abfd)->num_elf_sections) {
    iname = elf_tdata(abfd)->elf_sect_ptr[isym->st_shndx]->sh_name;
    shindex = elf_tdata(abfd)->elf_header.e_shstrndx;
  }
  // iname was cut to 32 bits above. An st_name that does not fit would point to an unrelated
  // string, so it is treated as unreadable.
  const char *name = isym->st_name > 0xffffffffu ? nullptr : kodo_elf_string_from_elf_section(abfd, shindex, iname);
  if (!name)
    name = "(null)";
  else if (sym_sec && *name == '\0')
    name = sym_sec->name;
  return name;
}

// Fetches one symbol through a small cache with 32 slots chosen by index modulo 32, so symbols 5
// and 37 share slot 5 and replace each other. The result points into the cache: it holds only
// until another index of that slot, or a symbol of another file, is asked for.
elf_internal_sym *kodo_sym_from_r_symndx(sym_cache *cache, kodo_file *abfd, unsigned long r_symndx) {
  unsigned ent = r_symndx % 32;
  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  // The index comes from a relocation: it must name an entry of the table.
  uint64_t count = symtab_hdr->sh_size / elf_symbol_size(abfd);
  if (r_symndx >= count) {
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  if (cache->file != abfd || cache->indx[ent] != static_cast<int64_t>(r_symndx)) {
    // The 64-bit external symbol is the larger of the two ELF layouts, so this buffer holds one
    // entry of either class. With both raw buffers on the stack and the target slot in the cache,
    // the read allocates nothing.
    unsigned char esym[sizeof(elf64_external_sym)];
    unsigned char eshndx[4];
    // Slots are keyed by index alone, so a change of file has to empty all of them before any is
    // used.
    if (cache->file != abfd) {
      for (int64_t &i : cache->indx) i = -1;
      cache->file = abfd;
    }
    // The slot is marked empty before the read, which may overwrite the symbol and then fail.
    // Otherwise the old index would still vouch for damaged contents.
    cache->indx[ent] = -1;
    if (!kodo_elf_get_elf_syms(abfd, symtab_hdr, 1, r_symndx, &cache->sym[ent], esym, eshndx)) return nullptr;
    cache->indx[ent] = static_cast<int64_t>(r_symndx);
  }
  return &cache->sym[ent];
}

// ------------------------------------------------------------- versions

void _kodo_elf_swap_verdef_in(kodo_file *f, const void *p, elf_internal_verdef *d) {
  auto *s = static_cast<const elf_external_verdef *>(p);
  d->vd_version = kodo_h_get_16(f, s->vd_version);
  d->vd_flags = kodo_h_get_16(f, s->vd_flags);
  d->vd_ndx = kodo_h_get_16(f, s->vd_ndx);
  d->vd_cnt = kodo_h_get_16(f, s->vd_cnt);
  d->vd_hash = kodo_h_get_32(f, s->vd_hash);
  d->vd_aux = kodo_h_get_32(f, s->vd_aux);
  d->vd_next = kodo_h_get_32(f, s->vd_next);
}
// The writing direction takes the internal record first and the raw bytes last, the reverse of the
// reading routines. Pointer members are ignored, so vd_aux and vd_next must already hold the right
// offsets.
void _kodo_elf_swap_verdef_out(kodo_file *f, const elf_internal_verdef *s, void *p) {
  auto *d = static_cast<elf_external_verdef *>(p);
  kodo_h_put_16(f, s->vd_version, d->vd_version);
  kodo_h_put_16(f, s->vd_flags, d->vd_flags);
  kodo_h_put_16(f, s->vd_ndx, d->vd_ndx);
  kodo_h_put_16(f, s->vd_cnt, d->vd_cnt);
  kodo_h_put_32(f, s->vd_hash, d->vd_hash);
  kodo_h_put_32(f, s->vd_aux, d->vd_aux);
  kodo_h_put_32(f, s->vd_next, d->vd_next);
}
void _kodo_elf_swap_verdaux_in(kodo_file *f, const void *p, elf_internal_verdaux *d) {
  auto *s = static_cast<const elf_external_verdaux *>(p);
  d->vda_name = kodo_h_get_32(f, s->vda_name);
  d->vda_next = kodo_h_get_32(f, s->vda_next);
}
void _kodo_elf_swap_verdaux_out(kodo_file *f, const elf_internal_verdaux *s, void *p) {
  auto *d = static_cast<elf_external_verdaux *>(p);
  kodo_h_put_32(f, s->vda_name, d->vda_name);
  kodo_h_put_32(f, s->vda_next, d->vda_next);
}
void _kodo_elf_swap_verneed_in(kodo_file *f, const void *p, elf_internal_verneed *d) {
  auto *s = static_cast<const elf_external_verneed *>(p);
  d->vn_version = kodo_h_get_16(f, s->vn_version);
  d->vn_cnt = kodo_h_get_16(f, s->vn_cnt);
  d->vn_file = kodo_h_get_32(f, s->vn_file);
  d->vn_aux = kodo_h_get_32(f, s->vn_aux);
  d->vn_next = kodo_h_get_32(f, s->vn_next);
}
void _kodo_elf_swap_verneed_out(kodo_file *f, const elf_internal_verneed *s, void *p) {
  auto *d = static_cast<elf_external_verneed *>(p);
  kodo_h_put_16(f, s->vn_version, d->vn_version);
  kodo_h_put_16(f, s->vn_cnt, d->vn_cnt);
  kodo_h_put_32(f, s->vn_file, d->vn_file);
  kodo_h_put_32(f, s->vn_aux, d->vn_aux);
  kodo_h_put_32(f, s->vn_next, d->vn_next);
}
// vna_other is the version number by which symbols refer to this entry. It may carry the hidden
// bit, so users mask it with VERSYM_VERSION before comparing or counting.
void _kodo_elf_swap_vernaux_in(kodo_file *f, const void *p, elf_internal_vernaux *d) {
  auto *s = static_cast<const elf_external_vernaux *>(p);
  d->vna_hash = kodo_h_get_32(f, s->vna_hash);
  d->vna_flags = kodo_h_get_16(f, s->vna_flags);
  d->vna_other = kodo_h_get_16(f, s->vna_other);
  d->vna_name = kodo_h_get_32(f, s->vna_name);
  d->vna_next = kodo_h_get_32(f, s->vna_next);
}
void _kodo_elf_swap_vernaux_out(kodo_file *f, const elf_internal_vernaux *s, void *p) {
  auto *d = static_cast<elf_external_vernaux *>(p);
  kodo_h_put_32(f, s->vna_hash, d->vna_hash);
  kodo_h_put_16(f, s->vna_flags, d->vna_flags);
  kodo_h_put_16(f, s->vna_other, d->vna_other);
  kodo_h_put_32(f, s->vna_name, d->vna_name);
  kodo_h_put_32(f, s->vna_next, d->vna_next);
}
void _kodo_elf_swap_versym_in(kodo_file *f, const void *p, elf_internal_versym *d) {
  d->vs_vers = kodo_h_get_16(f, static_cast<const elf_external_versym *>(p)->vs_vers);
}
void _kodo_elf_swap_versym_out(kodo_file *f, const elf_internal_versym *s, void *p) {
  kodo_h_put_16(f, s->vs_vers, static_cast<elf_external_versym *>(p)->vs_vers);
}

namespace {

// Reads a whole version section into a heap buffer, checked against the file.
unsigned char *read_version_section(kodo_file *abfd, const elf_internal_shdr *hdr) {
  // The size is tested first, so the subtraction in the second test cannot wrap. Testing sh_offset
  // + sh_size instead could overflow with values from the file.
  if (hdr->sh_size > known_bytes_limit(abfd) || hdr->sh_offset > known_bytes_limit(abfd) - hdr->sh_size) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }
  // At least one byte is asked for, because an allocation of zero bytes may return null and look
  // like a failure. The caller frees the buffer.
  auto *buf = static_cast<unsigned char *>(kodo_malloc(hdr->sh_size ? hdr->sh_size : 1));
  if (!buf) return nullptr;
  if (kodo_seek(abfd, static_cast<int64_t>(hdr->sh_offset), SEEK_SET) != 0 ||
      kodo_bread(buf, hdr->sh_size, abfd) != hdr->sh_size) {
    free(buf);
    return nullptr;
  }
  return buf;
}

// Reads the needed-version table into an array with one element for each needed file, each with
// its own array of versions. On disk the records are chained by relative offsets; in memory they
// are contiguous and also linked, which is how version_name walks them. It raises *freeidx to the
// highest version number met.
bool slurp_verneed(kodo_file *abfd, unsigned *freeidx) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_shdr *hdr = &t->dynverref_hdr;
  // Each requirement takes at least 16 bytes of the section.
  if (hdr->sh_info > hdr->sh_size / sizeof(elf_external_verneed) + (hdr->sh_info == 0)) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  t->verref = static_cast<elf_internal_verneed *>(
      kodo_zalloc2(abfd, hdr->sh_info ? hdr->sh_info : 1, sizeof(elf_internal_verneed)));
  if (!t->verref) return false;
  t->cverrefs = hdr->sh_info;
  unsigned char *contents = read_version_section(abfd, hdr);
  if (!contents) return false;
  // Pointer and count are cleared together, so later readers find no table instead of a
  // half-linked one. Arrays already allocated belong to the file and are not freed one by one.
  auto fail = [&]() {
    free(contents);
    t->verref = nullptr;
    t->cverrefs = 0;
    kodo_set_error(kodo_error_bad_value);
    return false;
  };
  uint64_t size = hdr->sh_size;
  // This keeps the unsigned subtraction at the head of the loop from wrapping for a section
  // shorter than one record.
  if (hdr->sh_info != 0 && size < sizeof(elf_external_verneed)) return fail();
  uint64_t off = 0;
  for (unsigned i = 0; i < hdr->sh_info; i++) {
    if (off > size - sizeof(elf_external_verneed)) return fail();
    elf_internal_verneed *iverneed = &t->verref[i];
    _kodo_elf_swap_verneed_in(abfd, contents + off, iverneed);
    iverneed->vn_owner = abfd;
    iverneed->vn_filename =
        kodo_elf_string_from_elf_section(abfd, hdr->sh_link, static_cast<unsigned>(iverneed->vn_file));
    if (!iverneed->vn_filename) return fail();
    if (iverneed->vn_cnt == 0) {
      iverneed->vn_auxptr = nullptr;
    } else {
      // With a nonzero count this test also proves that the section can hold at least one
      // auxiliary record, which the subtraction in the inner loop relies on.
      if (iverneed->vn_cnt > size / sizeof(elf_external_vernaux)) return fail();
      iverneed->vn_auxptr =
          static_cast<elf_internal_vernaux *>(kodo_zalloc2(abfd, iverneed->vn_cnt, sizeof(elf_internal_vernaux)));
      if (!iverneed->vn_auxptr) return fail();
    }
    // vn_aux counts from the start of this record. In a section of 64 bytes with off at 16 the
    // bound is 64 - 16 - 16 = 32, so the auxiliary record starts at 48 at the latest and just
    // fits. With no auxiliary records the offset may reach the end of the section, as nothing is
    // read there.
    if (iverneed->vn_aux >
        size - off - sizeof(elf_external_verneed) + (iverneed->vn_cnt == 0 ? sizeof(elf_external_verneed) : 0))
      return fail();
    uint64_t aoff = off + iverneed->vn_aux;
    for (unsigned j = 0; j < iverneed->vn_cnt; j++) {
      if (aoff > size - sizeof(elf_external_vernaux)) return fail();
      elf_internal_vernaux *ivernaux = &iverneed->vn_auxptr[j];
      _kodo_elf_swap_vernaux_in(abfd, contents + aoff, ivernaux);
      ivernaux->vna_nodename =
          kodo_elf_string_from_elf_section(abfd, hdr->sh_link, static_cast<unsigned>(ivernaux->vna_name));
      if (!ivernaux->vna_nodename) return fail();
      // The link follows the array, not vna_next: the elements lie next to each other here however
      // the file spaced them.
      ivernaux->vna_nextptr = j + 1 < iverneed->vn_cnt ? ivernaux + 1 : nullptr;
      // A further entry must fit whole at the next offset. After the last one nothing is read, so
      // its offset may reach as far as the section's end.
      if (ivernaux->vna_next >
          size - sizeof(elf_external_vernaux) - aoff + (j + 1 == iverneed->vn_cnt ? sizeof(elf_external_vernaux) : 0))
        return fail();
      aoff += ivernaux->vna_next;
      // The hidden bit is masked off first; left in, it would make the highest number in use far
      // too large.
      if ((ivernaux->vna_other & VERSYM_VERSION) > *freeidx) *freeidx = ivernaux->vna_other & VERSYM_VERSION;
    }
    iverneed->vn_nextref = i + 1 < hdr->sh_info ? iverneed + 1 : nullptr;
    if (iverneed->vn_next >
        size - sizeof(elf_external_verneed) - off + (i + 1 == hdr->sh_info ? sizeof(elf_external_verneed) : 0))
      return fail();
    off += iverneed->vn_next;
    // A zero link before the last record would read the same record again for the rest of the
    // count.
    if (i + 1 < hdr->sh_info && iverneed->vn_next == 0) return fail();
  }
  // Only the raw records go. The names point into the string section's own contents, which stay
  // with the file.
  free(contents);
  return true;
}

// Reads the version definitions in two passes. The first checks the chain and finds the highest
// version number; the second stores each definition at its number minus 1. So the records may come
// in any order, and a number that occurs twice keeps the later record.
bool slurp_verdef(kodo_file *abfd, bool default_imported_symver, unsigned *freeidx) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_shdr *hdr = &t->dynverdef_hdr;
  unsigned char *contents = read_version_section(abfd, hdr);
  if (!contents) return false;
  auto fail = [&]() {
    free(contents);
    t->verdef = nullptr;
    t->cverdefs = 0;
    kodo_set_error(kodo_error_bad_value);
    return false;
  };
  uint64_t size = hdr->sh_size;
  if (hdr->sh_info != 0 && size < sizeof(elf_external_verdef)) return fail();
  if (hdr->sh_info > size / sizeof(elf_external_verdef)) return fail();
  unsigned maxidx = 0;
  uint64_t off = 0;
  for (unsigned i = 0; i < hdr->sh_info; i++) {
    if (off > size - sizeof(elf_external_verdef)) return fail();
    elf_internal_verdef iverdef{};
    _kodo_elf_swap_verdef_in(abfd, contents + off, &iverdef);
    if ((iverdef.vd_ndx & VERSYM_VERSION) > maxidx) maxidx = iverdef.vd_ndx & VERSYM_VERSION;
    if (iverdef.vd_next >
        size - sizeof(elf_external_verdef) - off + (i + 1 == hdr->sh_info ? sizeof(elf_external_verdef) : 0))
      return fail();
    if (i + 1 < hdr->sh_info && iverdef.vd_next == 0) return fail();
    off += iverdef.vd_next;
  }
  if (default_imported_symver) {
    // Reserves a number above both the needed and the defined ones for the default version. Needs
    // up to 5 and definitions up to 3 give 6; needs up to 2 and definitions up to 3 give 4. Both
    // variables end up equal to the new number.
    if (*freeidx > maxidx)
      maxidx = ++*freeidx;
    else
      *freeidx = ++maxidx;
  }
  // The array is zeroed, so numbers that no record uses are slots without a name, which
  // version_name shows as an empty string.
  t->verdef = static_cast<elf_internal_verdef *>(kodo_zalloc2(abfd, maxidx ? maxidx : 1, sizeof(elf_internal_verdef)));
  if (!t->verdef) return fail();
  // This is the highest version number, with the reserved one if any, and not the number of
  // records in the file.
  t->cverdefs = maxidx;
  // The second walk follows the same links as the first, which has already shown that each record
  // lies inside the section, so off needs no new check.
  off = 0;
  for (unsigned i = 0; i < hdr->sh_info; i++) {
    // Only the file's fields are read: a definition without auxiliary
    // entries keeps no name, and no pointer from the stack.
    elf_internal_verdef iverdefmem{};
    _kodo_elf_swap_verdef_in(abfd, contents + off, &iverdefmem);
    // Number 0 has no slot: subtracting 1 would index before the array.
    if ((iverdefmem.vd_ndx & VERSYM_VERSION) == 0) return fail();
    elf_internal_verdef *iverdef = &t->verdef[(iverdefmem.vd_ndx & VERSYM_VERSION) - 1];
    *iverdef = iverdefmem;
    iverdef->vd_file = abfd;
    if (iverdef->vd_cnt == 0) {
      iverdef->vd_auxptr = nullptr;
    } else {
      if (iverdef->vd_cnt > size / sizeof(elf_external_verdaux)) return fail();
      iverdef->vd_auxptr =
          static_cast<elf_internal_verdaux *>(kodo_zalloc2(abfd, iverdef->vd_cnt, sizeof(elf_internal_verdaux)));
      if (!iverdef->vd_auxptr) return fail();
    }
    // Applied even if vd_cnt is 0. The first pass kept off at least one definition record from the
    // end, and an auxiliary record is smaller than that, so the subtraction does not wrap.
    if (iverdef->vd_aux > size - off - sizeof(elf_external_verdaux)) return fail();
    uint64_t aoff = off + iverdef->vd_aux;
    for (unsigned j = 0; j < iverdef->vd_cnt; j++) {
      if (aoff > size - sizeof(elf_external_verdaux)) return fail();
      elf_internal_verdaux *ia = &iverdef->vd_auxptr[j];
      _kodo_elf_swap_verdaux_in(abfd, contents + aoff, ia);
      ia->vda_nodename = kodo_elf_string_from_elf_section(abfd, hdr->sh_link, static_cast<unsigned>(ia->vda_name));
      if (!ia->vda_nodename) return fail();
      ia->vda_nextptr = j + 1 < iverdef->vd_cnt ? ia + 1 : nullptr;
      if (ia->vda_next >
          size - sizeof(elf_external_verdaux) - aoff + (j + 1 == iverdef->vd_cnt ? sizeof(elf_external_verdaux) : 0))
        return fail();
      aoff += ia->vda_next;
    }
    // In ELF the first auxiliary entry names the version itself, and any further ones name the
    // versions it inherits from.
    if (iverdef->vd_cnt) iverdef->vd_nodename = iverdef->vd_auxptr->vda_nodename;
    off += iverdefmem.vd_next;
  }
  // Links every slot in number order, gaps and the reserved slot included, so a walk along
  // vd_nextdef may meet entries without a name.
  for (unsigned i = 0; i < t->cverdefs; i++)
    t->verdef[i].vd_nextdef = i + 1 < t->cverdefs ? &t->verdef[i + 1] : nullptr;
  free(contents);
  return true;
}

}  // namespace

// Loads both version tables. The needs go first because the highest number they use is passed on
// through freeidx, so that a default version, if wanted, does not take a number already in use.
bool _kodo_elf_slurp_version_tables(kodo_file *abfd, bool default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(abfd);
  unsigned freeidx = 0;
  if (t->dynverref_section != 0 && !slurp_verneed(abfd, &freeidx)) return false;
  if (t->dynverdef_section != 0) {
    if (!slurp_verdef(abfd, default_imported_symver, &freeidx)) return false;
  } else if (default_imported_symver) {
    // Without definitions the default version gets number 3 at the least, or one above the highest
    // needed number: needs up to 4 give 5. The slots below it stay zeroed.
    unsigned maxidx = freeidx < 2 ? 3 : freeidx + 1;
    t->verdef = static_cast<elf_internal_verdef *>(kodo_zalloc2(abfd, maxidx, sizeof(elf_internal_verdef)));
    if (!t->verdef) return false;
    t->cverdefs = maxidx;
  }
  if (default_imported_symver) {
    // The last slot, reserved above for this, becomes a definition named after the shared object
    // itself, with a single auxiliary entry that shares the same name string.
    elf_internal_verdef *iverdef = &t->verdef[t->cverdefs - 1];
    iverdef->vd_version = 1;
    iverdef->vd_flags = 0;
    iverdef->vd_ndx = static_cast<uint16_t>(t->cverdefs);
    iverdef->vd_cnt = 1;
    iverdef->vd_file = abfd;
    iverdef->vd_nodename = kodo_elf_get_dt_soname(abfd);
    // A default version cannot do without a name. All definitions are then dropped, those read
    // from the file included, and the call fails.
    if (!iverdef->vd_nodename) {
      t->verdef = nullptr;
      t->cverdefs = 0;
      return false;
    }
    iverdef->vd_nextdef = nullptr;
    iverdef->vd_auxptr = static_cast<elf_internal_verdaux *>(kodo_zalloc(abfd, sizeof(elf_internal_verdaux)));
    if (!iverdef->vd_auxptr) return false;
    iverdef->vd_auxptr->vda_nodename = iverdef->vd_nodename;
  }
  return true;
}

// The DT_SONAME string of a shared object, or null.
const char *kodo_elf_get_dt_soname(kodo_file *abfd) {
  // In a link the name the object is needed by.
  if (is_elf_file(abfd) && elf_tdata(abfd)->dt_name) return elf_tdata(abfd)->dt_name;
  kodo_section *s = kodo_get_section_by_name(abfd, ".dynamic");
  // Without its ELF data the section has no header here, and so no link to the string table that
  // holds the name.
  if (!s || !s->format_data) return nullptr;
  const elf_backend_data *bed = bed_of(abfd);
  unsigned char *dynbuf = nullptr;
  if (!kodo_malloc_and_get_section(abfd, s, &dynbuf)) {
    free(dynbuf);
    return nullptr;
  }
  unsigned link = elf_sec_data(s)->this_hdr.sh_link;
  size_t esz = bed->size_info->sizeof_dyn;
  const char *ret = nullptr;
  // Only whole entries are read; a partial one at the end of the section is ignored.
  for (kodo_size_type off = 0; off + esz <= s->size; off += esz) {
    elf_internal_dyn dyn;
    bed->size_info->swap_dyn_in(abfd, dynbuf + off, &dyn);
    // DT_NULL ends the dynamic array, even if the section goes on after it.
    if (dyn.d_tag == DT_NULL) break;
    // The string lookup takes a 32-bit offset. A larger value is passed over instead of being cut
    // down to some other string's offset.
    if (dyn.d_tag == DT_SONAME && dyn.d_val <= 0xffffffffu) {
      ret = kodo_elf_string_from_elf_section(abfd, link, static_cast<unsigned>(dyn.d_val));
      break;
    }
  }
  // The name found points into the string section, not into dynbuf, so it outlives this buffer.
  free(dynbuf);
  return ret;
}

// The System V hash used by DT_HASH tables and version records. For "ab" h is 97, then 97 * 16 +
// 98 = 1650. Bytes are taken as unsigned, so names outside ASCII hash the same whatever the sign
// of plain char.
unsigned long kodo_elf_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  uint32_t h = 0;
  unsigned char ch;
  while ((ch = *name++) != 0) {
    h = (h << 4) + ch;
    uint32_t g = h & 0xf0000000u;
    // The top four bits are folded back into bits 4 to 7 and then cleared. So h stays below 2^28
    // after each character, and the next shift loses nothing.
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h;
}

// The hash of the GNU hash section: h * 33 + ch, starting from 5381 and wrapping at 32 bits. For
// "a" that is 5381 * 33 + 97 = 177670. The 32-bit type is needed, since a wider one would keep the
// bits that have to drop out.
unsigned long kodo_elf_gnu_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  uint32_t h = 5381;
  unsigned char ch;
  while ((ch = *name++) != 0) h = (h << 5) + h + ch;
  return h;
}

// Settles the simple case of relocatable output: the entry moves with its section and nothing else
// changes, so address 0x10 in a section placed at 0x40 becomes 0x50. Section symbols, and nonzero
// addends of types that keep them in the section contents, need more, so kodo_reloc_continue hands
// them back to the general code.
kodo_reloc_status kodo_elf_generic_reloc(kodo_file *, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *,
                                         kodo_section *input_section, kodo_file *output_bfd, char **) {
  if (output_bfd && !(symbol->flags & SYM_SECTION_SYM) &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return kodo_reloc_ok;
  }
  return kodo_reloc_continue;
}

// Accepts the relocation and changes nothing, neither the section contents nor the entry.
kodo_reloc_status _kodo_elf_rel_vtable_reloc_fn(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *,
                                                kodo_file *, char **) {
  return kodo_reloc_ok;
}

void _kodo_elf_no_info_to_howto(kodo_file *, kodo_reloc *, elf_internal_rela *) {
  _kodo_abort(__FILE__, __LINE__, "_kodo_elf_no_info_to_howto");
}

// Finds the ELF section index for a generic section. An index already given to the section wins,
// with 0 meaning none yet. The shared constant sections for absolute, common and undefined symbols
// have no header of their own and map to reserved indices.
int _kodo_elf_section_from_kodo_section(kodo_file *abfd, kodo_section *asect) {
  if (asect->format_data && !kodo_is_const_section(asect) && elf_sec_data(asect)->this_idx != 0)
    return elf_sec_data(asect)->this_idx;
  int index;
  if (kodo_is_abs_section(asect))
    index = static_cast<int>(SHN_ABS);
  else if (kodo_is_com_section(asect))
    index = static_cast<int>(SHN_COMMON);
  else if (kodo_is_und_section(asect))
    index = SHN_UNDEF;
  else
    index = static_cast<int>(SHN_BAD);
  const elf_backend_data *bed = bed_of(abfd);
  if (bed->section_from_kodo_section) {
    // The backend sees the generic choice in retval and may override any of it, the reserved
    // indices included. If it returns false its retval is dropped.
    int retval = index;
    if (bed->section_from_kodo_section(abfd, asect, &retval)) return retval;
  }
  // The error is set only after the backend has had its say, since a section unknown here may be
  // one of its own.
  if (index == static_cast<int>(SHN_BAD)) kodo_set_error(kodo_error_nonrepresentable_section);
  return index;
}

// Gives the output symbol table index of a relocation's symbol, kept in user_data.i. There 0 means
// that no index was assigned, as entry 0 of an ELF symbol table is the null symbol.
int _kodo_elf_symbol_from_kodo_symbol(kodo_file *abfd, kodo_symbol **asym_ptr_ptr) {
  kodo_symbol *asym_ptr = *asym_ptr_ptr;
  int idx = static_cast<int>(asym_ptr->user_data.i);
  // A section symbol made elsewhere, such as one from an input file, may have no index of its own.
  // It stands for its section, so the output file's symbol for that section serves instead.
  if (idx == 0 && (asym_ptr->flags & SYM_SECTION_SYM) && asym_ptr->section) {
    kodo_section *sec = asym_ptr->section;
    if (sec->owner != abfd && sec->output_section) sec = sec->output_section;
    elf_obj_tdata *t = elf_tdata(abfd);
    if (sec->owner == abfd && sec->index >= 0 && sec->index < t->num_section_syms && t->section_syms &&
        t->section_syms[sec->index]) {
      idx = static_cast<int>(t->section_syms[sec->index]->user_data.i);
      // Stored back in the symbol, so the next relocation against it takes the direct way.
      asym_ptr->user_data.i = static_cast<kodo_vma>(idx);
    }
  }
  if (idx == 0) {
    kodo_error_handler(_("%B: symbol `%s' required but not present"), abfd, asym_ptr->name ? asym_ptr->name : "");
    kodo_set_error(kodo_error_no_symbols);
    return -1;
  }
  return idx;
}

// Fits a relocation from another target to this one by finding a native type with the same width
// and the same kind of addressing. If the symbol's owner has the same target nothing needs doing.
// On failure the relocation is left unchanged.
bool _kodo_elf_validate_reloc(kodo_file *abfd, kodo_reloc *areloc) {
  if ((*areloc->sym_ptr_ptr)->owner && (*areloc->sym_ptr_ptr)->owner->target == abfd->target) return true;
  const kodo_reloc_howto *old = areloc->howto;
  // Widths missing from the switches keep this value, which the lookup below tests as false, and
  // so end as an unsupported type.
  kodo_reloc_code code = _KODO_RELOC_uninitialized;
  if (old->pc_relative) {
    switch (old->bitsize) {
      case 8: code = KODO_RELOC_8_PCREL; break;
      case 12: code = KODO_RELOC_12_PCREL; break;
      case 16: code = KODO_RELOC_16_PCREL; break;
      case 24: code = KODO_RELOC_24_PCREL; break;
      case 32: code = KODO_RELOC_32_PCREL; break;
      case 64: code = KODO_RELOC_64_PCREL; break;
    }
  } else {
    switch (old->bitsize) {
      case 8: code = KODO_RELOC_8; break;
      case 14: code = KODO_RELOC_14; break;
      case 16: code = KODO_RELOC_16; break;
      case 26: code = KODO_RELOC_26; break;
      case 32: code = KODO_RELOC_32; break;
      case 64: code = KODO_RELOC_64; break;
    }
  }
  const kodo_reloc_howto *howto = code ? kodo_reloc_type_lookup(abfd, code) : nullptr;
  if (!howto) {
    kodo_error_handler(_("%B: unsupported relocation type %s"), abfd, old->name);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  // The two types may differ on whether the place of the relocation is already taken off in the
  // addend. To keep the same target, the address is added or subtracted once: at address 0x20 an
  // addend of 4 becomes 0x24 when only the new type has pcrel_offset set.
  if (old->pc_relative && howto->pcrel_offset != old->pcrel_offset) {
    if (howto->pcrel_offset)
      areloc->addend += areloc->address;
    else
      areloc->addend -= areloc->address;
  }
  areloc->howto = howto;
  return true;
}

// Maps an offset in an input section to the matching one after the linker's edits. The special
// results are those of the stabs and exception-frame code, so callers must be ready for whatever
// marks they use for dropped entries.
kodo_vma _kodo_elf_section_offset(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, kodo_vma offset) {
  // Stabs and exception-frame editing move or drop entries.
  switch (sec->info_type) {
    case sec_info_type_stabs: return _kodo_stab_section_offset(sec, elf_sec_data(sec)->sec_info, offset);
    case sec_info_type_eh_frame: return _kodo_elf_eh_frame_section_offset(abfd, info, sec, offset);
    default: return offset;
  }
}

// For targets whose addend lies in the section contents. In a merged section the value and addend
// together pick out the entry, so the sum is mapped as one; mapping the value and adding the
// addend later could land in another entry. *psec may change to the section that now holds it.
kodo_vma _kodo_elf_rel_local_sym(kodo_file *abfd, elf_internal_sym *sym, kodo_section **psec, kodo_vma addend) {
  kodo_section *sec = *psec;
  if (sec->info_type != sec_info_type_merge) return sym->st_value + addend;
  return _kodo_merged_section_offset(abfd, psec, elf_sec_data(sec)->sec_info, sym->st_value + addend);
}

// Returns the symbol's address and, for a section symbol in a merged section, rewrites the addend
// so that the sum of the two still reaches the wanted entry. The caller adds them as usual.
kodo_vma _kodo_elf_rela_local_sym(kodo_file *abfd, elf_internal_sym *sym, kodo_section **psec, elf_internal_rela *rel) {
  kodo_section *sec = *psec;
  kodo_vma relocation = sec->output_section->vma + sec->output_offset + sym->st_value;
  if ((sec->flags & SEC_MERGE) && elf_st_type(sym->st_info) == STT_SECTION && sec->info_type == sec_info_type_merge) {
    rel->r_addend = static_cast<int64_t>(_kodo_merged_section_offset(
        abfd, psec, elf_sec_data(sec)->sec_info, sym->st_value + static_cast<kodo_vma>(rel->r_addend)));
    if (sec != *psec) {
      // A section wholly taken into another keeps a way to it.
      if (sec->flags & SEC_EXCLUDE) sec->kept_section = *psec;
      sec = *psec;
    }
    // Swaps the old base for the new one. Say relocation is 0x1100 and the entry ends up at offset
    // 8 of a section now at 0x1040: the addend becomes 8 - 0x1100 + 0x1040 = -0xb8, and the sum is
    // 0x1048. The returned address is still the old one, so both steps are needed.
    rel->r_addend -= static_cast<int64_t>(relocation);
    rel->r_addend += static_cast<int64_t>(sec->output_section->vma + sec->output_offset);
  }
  return relocation;
}

// Relies on the segment map and the program headers being in the same order, so the position in
// the list is the index of the header. A section in several segments gives the first. Null means
// no segment holds it or there are no headers yet.
elf_internal_phdr *_kodo_elf_find_segment_containing_section(kodo_file *abfd, kodo_section *section) {
  elf_obj_tdata *t = elf_tdata(abfd);
  unsigned i = 0;
  for (elf_segment_map *m = t->segment_map; m; m = m->next, i++)
    for (unsigned k = 0; k < m->count; k++)
      if (m->sections[k] == section) return t->phdr ? &t->phdr[i] : nullptr;
  return nullptr;
}

// Gives the exact byte size that kodo_get_elf_phdrs needs. That array has a count and no
// terminator, so nothing is added.
long kodo_get_elf_phdr_upper_bound(kodo_file *abfd) {
  if (!is_elf_file(abfd)) {
    kodo_set_error(kodo_error_wrong_format);
    return -1;
  }
  return static_cast<long>(elf_tdata(abfd)->elf_header.e_phnum * sizeof(elf_internal_phdr));
}

// The buffer must have the size given by kodo_get_elf_phdr_upper_bound. If no program headers are
// held in memory the count is still returned, but the buffer is not written.
int kodo_get_elf_phdrs(kodo_file *abfd, void *phdrs) {
  if (!is_elf_file(abfd)) {
    kodo_set_error(kodo_error_wrong_format);
    return -1;
  }
  elf_obj_tdata *t = elf_tdata(abfd);
  unsigned num = t->elf_header.e_phnum;
  if (t->phdr) memcpy(phdrs, t->phdr, num * sizeof(elf_internal_phdr));
  return static_cast<int>(num);
}

// The template only selects the backend, and with it the ELF class and target, that rebuilds a
// file from memory. Reading goes through the caller's read_memory.
kodo_file *kodo_elf_kodo_from_remote_memory(kodo_file *templ, kodo_vma ehdr_vma, kodo_vma *loadbasep,
                                            int (*read_memory)(kodo_vma, unsigned char *, size_t)) {
  return get_elf_backend_data(templ)->kodo_from_remote_memory(templ, ehdr_vma, loadbasep, read_memory);
}

// ----------------------------------------------------- synthetic symbols

long _kodo_elf_get_synthetic_symtab(kodo_file *abfd, long, kodo_symbol **, long dynsymcount, kodo_symbol **dynsyms,
                                    kodo_symbol **ret) {
  *ret = nullptr;
  // Makes one "name@plt" symbol for each procedure linkage entry that the backend can locate. The
  // PLT relocations give the names and their order gives the entries. A file that cannot have such
  // symbols yields 0 and a null *ret; -1 is kept for real failures.
  const elf_backend_data *bed = bed_of(abfd);
  if (!(abfd->flags & (DYNAMIC | EXEC_P)) || dynsymcount <= 0 || !bed->plt_sym_val) return 0;
  const char *relplt_name = bed->relplt_name;
  if (!relplt_name) relplt_name = elf_bed_flag(bed, ELF_BED_RELA_PLTS_AND_COPIES_P) ? ".rela.plt" : ".rel.plt";
  kodo_section *relplt = kodo_get_section_by_name(abfd, relplt_name);
  if (!relplt) return 0;
  elf_internal_shdr *hdr = &elf_sec_data(relplt)->this_hdr;
  // The section was found by name alone. Unless it links to the dynamic symbol table its entries
  // do not index dynsyms, and the names taken from it would be wrong.
  if (hdr->sh_link != elf_tdata(abfd)->dynsymtab_section || (hdr->sh_type != SHT_REL && hdr->sh_type != SHT_RELA))
    return 0;
  kodo_section *plt = kodo_get_section_by_name(abfd, ".plt");
  if (!plt) return 0;
  if (!bed->size_info->slurp_reloc_table(abfd, relplt, dynsyms, true)) return -1;
  if (!relplt->relocation) return 0;
  uint64_t count = hdr->sh_entsize ? relplt->size / hdr->sh_entsize : 0;
  // On some targets one entry on disk becomes several in memory. count is in disk entries, so p
  // has to move on by this many each time.
  unsigned step = bed->size_info->int_rels_per_ext_rel;
  // Room for the text of an addend: "+0x" and up to 16 digits take 19 of 24 bytes for 64-bit
  // files, and with 8 digits 11 of 16 for 32-bit ones.
  unsigned addrsz = bed->size_info->arch_size == 64 ? 24 : 16;
  // One block holds the symbols and, after them, their names, so the caller frees everything with
  // a single call. sizeof("@plt") counts the null as well, so "puts" takes 4 + 5 = 9 bytes.
  uint64_t size = count * sizeof(kodo_symbol);
  kodo_reloc *p = relplt->relocation;
  for (uint64_t i = 0; i < count; i++, p += step) {
    size += strlen((*p->sym_ptr_ptr)->name) + sizeof("@plt");
    if (p->addend != 0) size += addrsz;
  }
  auto *s = static_cast<kodo_symbol *>(kodo_malloc(size));
  if (!s) return -1;
  *ret = s;
  char *names = reinterpret_cast<char *>(s + count);
  p = relplt->relocation;
  long n = 0;
  for (uint64_t i = 0; i < count; i++, p += step) {
    kodo_vma addr = bed->plt_sym_val(i, plt, p);
    // All ones is the backend's sign that it has no address for this entry. s is not moved on, so
    // the array stays without gaps and the result may be smaller than count.
    if (addr == ~kodo_vma{0}) continue;
    *s = **p->sym_ptr_ptr;
    // The copied dynamic symbol is often undefined and then neither local nor global. Here it gets
    // a definition inside the PLT, so it needs a binding.
    if (!(s->flags & SYM_LOCAL)) s->flags |= SYM_GLOBAL;
    s->flags |= SYM_SYNTHETIC;
    s->section = plt;
    // Symbol values are relative to their section, and the backend gave an address.
    s->value = addr - plt->vma;
    s->user_data.p = nullptr;
    s->name = names;
    size_t len = strlen((*p->sym_ptr_ptr)->name);
    memcpy(names, (*p->sym_ptr_ptr)->name, len);
    names += len;
    if (p->addend != 0) {
      char buf[30];
      memcpy(names, "+0x", 3);
      names += 3;
      // Leading zeros are dropped but the last digit is kept, so an addend of 0x10 on "puts" gives
      // "puts+0x10@plt".
      kodo_sprintf_vma(abfd, buf, p->addend);
      const char *a = buf;
      while (*a == '0' && a[1]) ++a;
      memcpy(names, a, strlen(a));
      names += strlen(a);
    }
    memcpy(names, "@plt", sizeof("@plt"));
    names += sizeof("@plt");
    ++s;
    ++n;
  }
  return n;
}

// ------------------------------------------------------- line lookup

namespace {

// The scan's view of a symbol: a file symbol, a possible function (no type
// or a function type) or neither.
unsigned function_scan_type(const elf_backend_data *bed, const kodo_symbol *sym) {
  // Symbols of other formats have no ELF type, so theirs is put together from the flags. One with
  // neither flag stays 0, which is STT_NOTYPE.
  unsigned type = 0;
  if (sym->owner && is_elf_file(sym->owner))
    type = elf_st_type(reinterpret_cast<const elf_symbol_type *>(sym)->internal_elf_sym.st_info);
  else if (sym->flags & SYM_FILE)
    type = STT_FILE;
  else if (sym->flags & SYM_FUNCTION)
    type = STT_FUNC;
  // The result is a verdict and not the symbol's type: an untyped symbol, such as a plain
  // assembler label, comes back as STT_FUNC, while STT_NOTYPE means that the scan can ignore it.
  if (type == STT_FILE || type == STT_NOTYPE || bed->is_function_type(type))
    return type == STT_FILE ? STT_FILE : STT_FUNC;
  return STT_NOTYPE;
}

// The scan of a symbol array in order, with its state: a file symbol after
// some other symbol hides itself from the global symbols that follow.  FN
// sees each possible function with the file name the scan gives it.
template <class F>
void scan_functions(const elf_backend_data *bed, kodo_symbol **symbols, F fn) {
  // ELF tables list the local symbols of each file after its file symbol, and globals after all
  // locals. With "a.c, f, main" the global main is credited to a.c. With "a.c, f, b.c, g, main" g
  // gets b.c, but main gets no file, since it could come from either.
  enum { nothing_seen, symbol_seen, file_after_symbol_seen } state = nothing_seen;
  kodo_symbol *file_sym = nullptr;
  for (kodo_symbol **p = symbols; *p; p++) {
    kodo_symbol *sym = *p;
    unsigned kind = function_scan_type(bed, sym);
    if (kind == STT_FILE) {
      file_sym = sym;
      // Once reached this state lasts for the rest of the scan. File symbols that follow each
      // other before any other symbol do not lead to it.
      if (state == symbol_seen) state = file_after_symbol_seen;
      continue;
    }
    if (kind == STT_FUNC)
      fn(sym, file_sym && ((sym->flags & SYM_LOCAL) || state != file_after_symbol_seen) ? file_sym->name : nullptr);
    if (state == nothing_seen) state = symbol_seen;
  }
}

// The possible functions of one symbol array, by section, in order of value
// (later symbols after earlier ones of equal value), so that a lookup is a
// binary search instead of a scan of the whole array.
struct function_index {
  // The array's address and its first symbol identify what the index was built from. The symbols
  // and file names are borrowed, so they must live as long as the index.
  kodo_symbol **symbols;
  kodo_symbol *first;
  struct entry {
    kodo_vma value;
    kodo_symbol *sym;
    const char *filename;
  };
  std::unordered_map<const kodo_section *, std::vector<entry>> by_section;
};

// Returns the file's index for this array and builds it if the one at hand belongs to another.
// There is one index per file, so switching between two arrays rebuilds it each time. Null means
// memory ran out, and the caller scans instead.
function_index *index_of(kodo_file *abfd, kodo_symbol **symbols) {
  elf_obj_tdata *t = elf_tdata(abfd);
  auto *idx = static_cast<function_index *>(t->function_index);
  // An address may be used again for a new array, so the first symbol is compared too. Within one
  // use the array is expected to stay unchanged.
  if (idx && idx->symbols == symbols && idx->first == symbols[0]) return idx;
  delete idx;
  // Cleared before the rebuild, so that a failure below leaves no pointer to the deleted index.
  t->function_index = nullptr;
  idx = new (std::nothrow) function_index;
  if (!idx) return nullptr;
  try {
    idx->symbols = symbols;
    idx->first = symbols[0];
    // Entries are added in array order, and the stable sort keeps that order among equal values.
    // The lookup depends on it to choose the later symbol.
    scan_functions(bed_of(abfd), symbols, [&](kodo_symbol *sym, const char *filename) {
      idx->by_section[sym->section].push_back({sym->value, sym, filename});
    });
    for (auto &kv : idx->by_section)
      std::stable_sort(
          kv.second.begin(), kv.second.end(),
          [](const function_index::entry &a, const function_index::entry &b) { return a.value < b.value; });
  } catch (const std::bad_alloc &) {
    delete idx;
    return nullptr;
  }
  t->function_index = idx;
  return idx;
}

}  // namespace

// The field has no type of its own, so the cast is what makes delete run the right destructor. A
// file without an index is fine, and so is a second call; the next lookup builds a new index.
void elf_release_function_index(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  delete static_cast<function_index *>(t->function_index);
  t->function_index = nullptr;
}

// The function holding offset in section: the possible function of that
// section with the highest value not above offset, the later one of equal
// values.
bool elf_find_function(kodo_file *abfd, kodo_section *section, kodo_symbol **symbols, kodo_vma offset,
                       const char **filename_ptr, const char **functionname_ptr) {
  // The line readers complete their answer through here with whatever
  // array their caller gave, which may be none.
  if (!symbols) return false;
  kodo_symbol *func = nullptr;
  const char *filename = nullptr;
  if (function_index *idx = index_of(abfd, symbols)) {
    auto it = idx->by_section.find(section);
    if (it == idx->by_section.end()) return false;
    const auto &v = it->second;
    // Finds the first entry above offset; the one before it is the answer. With values 0x10, 0x40,
    // 0x40 and 0x80, offset 0x50 gives the second 0x40. Sizes are not looked at, so an offset past
    // the end of a function still gets that function.
    auto above = std::upper_bound(v.begin(), v.end(), offset,
                                  [](kodo_vma off, const function_index::entry &e) { return off < e.value; });
    if (above == v.begin()) return false;
    func = (above - 1)->sym;
    filename = (above - 1)->filename;
  } else {
    // Without memory for the index, the scan itself.
    kodo_vma low_func = 0;
    // Must choose as the index does: the >= lets a later symbol of equal value replace an earlier
    // one.
    scan_functions(bed_of(abfd), symbols, [&](kodo_symbol *sym, const char *name) {
      if (sym->section == section && sym->value >= low_func && sym->value <= offset) {
        func = sym;
        low_func = sym->value;
        filename = name;
      }
    });
    if (!func) return false;
  }
  // Either result pointer may be null when the caller wants only the other. The file name itself
  // may come back null with a function found.
  if (filename_ptr) *filename_ptr = filename;
  if (functionname_ptr) *functionname_ptr = func->name;
  return true;
}

bool _kodo_elf_find_nearest_line(kodo_file *abfd, kodo_section *section, kodo_symbol **symbols, kodo_vma offset,
                                 const char **filename_ptr, const char **functionname_ptr, unsigned *line_ptr) {
  // Tries the sources from best to poorest: DWARF, then stabs, then the bare symbol table, which
  // gives a function but no line. The function and file name pointers are read here, so unlike in
  // elf_find_function they must not be null.
  elf_obj_tdata *t = elf_tdata(abfd);
  if (elf_dwarf_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr)) {
    // DWARF can know the line but not the function. The symbols then supply the function, and the
    // file name only if DWARF had none, so that its better answer is not overwritten.
    if (!*functionname_ptr)
      elf_find_function(abfd, section, symbols, offset, *filename_ptr ? nullptr : filename_ptr, functionname_ptr);
    return true;
  }
  // Debugging information that could not be read (for want of memory, a
  // section the file does not hold, a failed read) is no reason to answer
  // from the symbols alone.
  kodo_error error = kodo_get_error();
  if (error == kodo_error_no_memory || error == kodo_error_file_truncated || error == kodo_error_system_call)
    return false;
  bool found = false;
  if (!_kodo_stab_section_find_nearest_line(abfd, symbols, section, offset, &found, filename_ptr, functionname_ptr,
                                            line_ptr, reinterpret_cast<stab_line_cache **>(&t->line_info)))
    return false;
  // Stabs that gave neither a function nor a line have added too little, so the symbols are still
  // asked.
  if (found && (*functionname_ptr || *line_ptr)) return true;
  if (!symbols) return false;
  if (!elf_find_function(abfd, section, symbols, offset, filename_ptr, functionname_ptr)) return false;
  *line_ptr = 0;
  return true;
}
