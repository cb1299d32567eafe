// The ".loader" section of XCOFF executables and shared objects: its
// record conversions and the readers that present a shared object's
// loader symbols and relocations as the file's dynamic symbols and
// relocations.  The header's counts and the names' offsets are checked
// against the section's contents before anything is read through them.

#include "kodo/coff/xcoff.h"
#include "kodo/cursor.h"

#include <cstdlib>
#include <cstring>

using namespace xcoff;

// Converts loader headers, symbols and relocations between the file's 32-bit layout and host form,
// and builds readers over the section that holds them. A reader first gets the section's bytes,
// cached in its coff_section_data, and has the header checked against their size. It then walks
// the records with the sizes, offsets and swap functions of the backend instead of naming the
// conversions here. xcoff_loader_exports hands out exported symbols one at a time after a
// successful start(). The canonicalizing readers fill arrays that the caller sizes with the
// matching upper-bound call, and relocations point into the symbol array passed in.
void xcoff_swap_ldhdr_in(kodo_file *abfd, const void *s, xcoff_loader_header *dst) {
  const uint8_t *p = (const uint8_t *)s;
  dst->l_version = kodo_get_32(abfd, p + 0);
  dst->l_nsyms = kodo_get_32(abfd, p + 4);
  dst->l_nreloc = kodo_get_32(abfd, p + 8);
  dst->l_istlen = kodo_get_32(abfd, p + 12);
  dst->l_nimpid = kodo_get_32(abfd, p + 16);
  dst->l_impoff = kodo_get_32(abfd, p + 20);
  dst->l_stlen = kodo_get_32(abfd, p + 24);
  dst->l_stoff = kodo_get_32(abfd, p + 28);
  // The 32-byte external header holds no symbol or relocation offsets, so both are zeroed to leave
  // no field indeterminate.
  dst->l_symoff = 0;
  dst->l_rldoff = 0;
}

void xcoff_swap_ldhdr_out(kodo_file *abfd, const xcoff_loader_header *src, void *d) {
  uint8_t *p = (uint8_t *)d;
  kodo_put_32(abfd, src->l_version, p + 0);
  kodo_put_32(abfd, src->l_nsyms, p + 4);
  kodo_put_32(abfd, src->l_nreloc, p + 8);
  kodo_put_32(abfd, src->l_istlen, p + 12);
  kodo_put_32(abfd, src->l_nimpid, p + 16);
  kodo_put_32(abfd, src->l_impoff, p + 20);
  kodo_put_32(abfd, src->l_stlen, p + 24);
  kodo_put_32(abfd, src->l_stoff, p + 28);
}

void xcoff_swap_ldsym_in(kodo_file *abfd, const void *s, xcoff_loader_symbol *dst) {
  const uint8_t *p = (const uint8_t *)s;
  memset(dst, 0, sizeof *dst);
  // A nonzero first word means the name is stored inline in SYMNMLEN bytes, copied unswapped
  // because it is text. A zero first word makes the second word an offset into the loader strings.
  if (kodo_get_32(abfd, p) != 0)
    memcpy(dst->_l.l_name, p, SYMNMLEN);
  else {
    dst->_l.l_l.l_zeroes = 0;
    dst->_l.l_l.l_offset = kodo_get_32(abfd, p + 4);
  }
  dst->l_value = kodo_get_32(abfd, p + 8);
  // Read as signed because special section numbers such as N_ABS are negative.
  dst->l_scnum = (int)kodo_get_signed_16(abfd, p + 12);
  dst->l_smtype = p[14];
  dst->l_smclas = p[15];
  dst->l_ifile = kodo_get_32(abfd, p + 16);
  dst->l_parm = kodo_get_32(abfd, p + 20);
}

void xcoff_swap_ldsym_out(kodo_file *abfd, const xcoff_loader_symbol *src, void *d) {
  uint8_t *p = (uint8_t *)d;
  uint32_t first;
  // Tests the first four name bytes exactly as stored, so the choice between inline name and
  // string offset does not depend on the host's byte order.
  memcpy(&first, src->_l.l_name, 4);
  if (first != 0)
    memcpy(p, src->_l.l_name, SYMNMLEN);
  else {
    kodo_put_32(abfd, 0, p);
    kodo_put_32(abfd, src->_l.l_l.l_offset, p + 4);
  }
  kodo_put_32(abfd, src->l_value, p + 8);
  kodo_put_16(abfd, (kodo_vma)src->l_scnum, p + 12);
  p[14] = (uint8_t)src->l_smtype;
  p[15] = (uint8_t)src->l_smclas;
  kodo_put_32(abfd, src->l_ifile, p + 16);
  kodo_put_32(abfd, src->l_parm, p + 20);
}

void xcoff_swap_ldrel_in(kodo_file *abfd, const void *s, xcoff_loader_reloc *dst) {
  const uint8_t *p = (const uint8_t *)s;
  dst->l_vaddr = kodo_get_32(abfd, p + 0);
  dst->l_symndx = kodo_get_32(abfd, p + 4);
  dst->l_rtype = (unsigned)kodo_get_16(abfd, p + 8);
  dst->l_rsecnm = (unsigned)kodo_get_16(abfd, p + 10);
}

void xcoff_swap_ldrel_out(kodo_file *abfd, const xcoff_loader_reloc *src, void *d) {
  uint8_t *p = (uint8_t *)d;
  kodo_put_32(abfd, src->l_vaddr, p + 0);
  kodo_put_32(abfd, src->l_symndx, p + 4);
  kodo_put_16(abfd, src->l_rtype, p + 8);
  kodo_put_16(abfd, src->l_rsecnm, p + 10);
}

bool xcoff_get_section_contents(kodo_file *abfd, kodo_section *sec) {
  coff_section_data *sd = coff_section_data_of(sec);
  // The zeroed allocation leaves contents null, which the next test takes to mean that the section
  // has not been read yet.
  if (sd == nullptr) {
    sd = (coff_section_data *)kodo_zalloc(abfd, sizeof(coff_section_data));
    if (sd == nullptr) return false;
    sec->format_data = sd;
  }
  if (sd->contents != nullptr) return true;
  // rawsize, when set, is the size to read. Callers that compute the size again must use the same
  // choice, or they would disagree with the length of this buffer.
  kodo_size_type size = sec->rawsize ? sec->rawsize : sec->size;
  // A size the file cannot back is refused before the buffer is made.
  kodo_ufile_ptr fsize = xcoff_file_size(abfd);
  // A file size of 0 skips the check. The remaining room is found by subtraction, after filepos is
  // known to lie within the file, so a huge size cannot wrap the comparison.
  if ((sec->flags & SEC_HAS_CONTENTS) && fsize != 0 &&
      (sec->filepos < 0 || (kodo_ufile_ptr)sec->filepos > fsize || size > fsize - (kodo_ufile_ptr)sec->filepos)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  // An empty section still gets one byte, so its contents pointer is non-null and marks it as
  // read.
  uint8_t *contents = (uint8_t *)kodo_alloc(abfd, size ? size : 1);
  if (contents == nullptr || !kodo_get_section_contents(abfd, sec, contents, 0, size)) return false;
  // Stored only after a full read, so a failed call leaves nothing cached and a later call tries
  // again.
  sd->contents = contents;
  return true;
}

bool xcoff_loader_header_checked(kodo_file *abfd, const uint8_t *contents, kodo_size_type size,
                                 xcoff_loader_header *h) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // The header itself must fit before the swap function reads it.
  if (size < bd->ldhdrsz) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  bd->swap_ldhdr_in(abfd, contents, h);
  uint64_t symbytes = h->l_nsyms * (uint64_t)bd->ldsymsz;
  uint64_t relbytes = h->l_nreloc * (uint64_t)bd->ldrelsz;
  uint64_t need = bd->ldhdrsz + symbytes + relbytes;
  // The string table is tested as offset first, then length against what is left. With size 0x100
  // and l_stoff 0xf0 there are 0x10 bytes left, so an l_stlen of 0x20 is refused. An l_stlen of 0
  // leaves l_stoff unchecked, as no name is then read through it.
  if (need > size || (h->l_stlen != 0 && (h->l_stoff > size || h->l_stlen > size - h->l_stoff))) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}

const char *xcoff_loader_symbol_name(const xcoff_loader_header *h, const uint8_t *contents, kodo_size_type size,
                                     const xcoff_loader_symbol *ldsym, char *buf) {
  if (ldsym->_l.l_l.l_zeroes != 0) {
    // An inline name of full length has no terminator, so it is copied out and one is added. BUF
    // needs SYMNMLEN + 1 bytes, and the result lives only as long as BUF does.
    memcpy(buf, ldsym->_l.l_name, SYMNMLEN);
    buf[SYMNMLEN] = 0;
    return buf;
  }
  // Null tells the caller that the name is unusable; no error is set here, so the callers set
  // bad_value themselves.
  if (h->l_stlen == 0 || ldsym->_l.l_l.l_offset >= h->l_stlen) return nullptr;
  (void)size;
  return kodo_string_at((const char *)contents + h->l_stoff, h->l_stlen, ldsym->_l.l_l.l_offset);
}

bool xcoff_loader_exports::start(kodo_file *file, kodo_section *lsec) {
  abfd = file;
  next_index = 0;
  // Set until the header has passed its check, so next() returns false at once after a start()
  // that failed.
  failed = true;
  if (!xcoff_get_section_contents(abfd, lsec)) return false;
  contents = coff_section_data_of(lsec)->contents;
  size = lsec->rawsize ? lsec->rawsize : lsec->size;
  if (!xcoff_loader_header_checked(abfd, contents, size, &header)) return false;
  failed = false;
  return true;
}

bool xcoff_loader_exports::next(xcoff_loader_symbol *sym, const char **name, char *buf) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  while (!failed && next_index < header.l_nsyms) {
    const uint8_t *elsym = contents + bd->loader_symbol_offset(abfd, &header) + next_index * bd->ldsymsz;
    // Advanced before the export test, so that the continue below moves on to the next record
    // instead of reading the same one forever.
    next_index++;
    bd->swap_ldsym_in(abfd, elsym, sym);
    if (!(sym->l_smtype & L_EXPORT)) continue;
    *name = xcoff_loader_symbol_name(&header, contents, size, sym, buf);
    if (*name != nullptr) return true;
    // false from next() means either the end or a bad name; the failed member tells them apart,
    // and it also stops later calls.
    kodo_set_error(kodo_error_bad_value);
    failed = true;
  }
  return false;
}

// The loader contents of a shared object, read once; false with the
// library error set otherwise.
static bool loader_contents(kodo_file *abfd, uint8_t **contents, kodo_size_type *size, xcoff_loader_header *h) {
  if (!(abfd->flags & DYNAMIC) || abfd->format != kodo_object) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  kodo_section *lsec = kodo_get_section_by_name(abfd, ".loader");
  if (lsec == nullptr) {
    kodo_set_error(kodo_error_no_symbols);
    return false;
  }
  if (!xcoff_get_section_contents(abfd, lsec)) return false;
  *contents = coff_section_data_of(lsec)->contents;
  *size = lsec->rawsize ? lsec->rawsize : lsec->size;
  // Symbol names handed out by the dynamic-symbol reader can point straight into these bytes, so
  // they are marked to be kept.
  coff_section_data_of(lsec)->keep_contents = true;
  return xcoff_loader_header_checked(abfd, *contents, *size, h);
}

long _kodo_xcoff_get_dynamic_symtab_upper_bound(kodo_file *abfd) {
  uint8_t *contents;
  kodo_size_type size;
  xcoff_loader_header h;
  if (!loader_contents(abfd, &contents, &size, &h)) return -1;
  // One pointer more than the symbol count, for the null that ends the list.
  return (long)((h.l_nsyms + 1) * sizeof(kodo_symbol *));
}

long _kodo_xcoff_canonicalize_dynamic_symtab(kodo_file *abfd, kodo_symbol **psyms) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  uint8_t *contents;
  kodo_size_type size;
  xcoff_loader_header h;
  if (!loader_contents(abfd, &contents, &size, &h)) return -1;
  // Symbols are allocated on the file because the caller keeps pointers to them. The count is
  // raised to 1 so that an empty table does not ask for zero elements.
  coff_symbol *symbuf = (coff_symbol *)kodo_zalloc2(abfd, h.l_nsyms ? h.l_nsyms : 1, sizeof(coff_symbol));
  if (symbuf == nullptr) return -1;
  const uint8_t *elsym = contents + bd->loader_symbol_offset(abfd, &h);
  for (uint64_t i = 0; i < h.l_nsyms; i++, elsym += bd->ldsymsz) {
    xcoff_loader_symbol ldsym;
    bd->swap_ldsym_in(abfd, elsym, &ldsym);
    coff_symbol *sym = symbuf + i;
    sym->symbol.owner = abfd;
    char buf[SYMNMLEN + 1];
    const char *name = xcoff_loader_symbol_name(&h, contents, size, &ldsym, buf);
    if (name == nullptr) {
      kodo_set_error(kodo_error_bad_value);
      return -1;
    }
    // An inline name sits in the loop's local buffer, which the next symbol overwrites, so it gets
    // its own copy. Names from the string table are used in place.
    if (name == buf) {
      char *c = (char *)kodo_alloc(abfd, SYMNMLEN + 1);
      if (c == nullptr) return -1;
      memcpy(c, buf, SYMNMLEN + 1);
      name = c;
    }
    sym->symbol.name = name;
    // XMC_XO symbols have fixed addresses that belong to no section of the file, hence the
    // absolute section.
    if (ldsym.l_smclas == XMC_XO)
      sym->symbol.section = kodo_abs_section_ptr;
    else
      sym->symbol.section = coff_section_from_kodo_index(abfd, ldsym.l_scnum);
    // Loader values are addresses, while a symbol's value is relative to its section: 0x20000120
    // in a section at 0x20000000 becomes 0x120.
    sym->symbol.value = ldsym.l_value - sym->symbol.section->vma;
    sym->symbol.flags = 0;
    // Symbols that are not exported, plain imports among them, keep flags 0.
    if (ldsym.l_smtype & L_EXPORT) sym->symbol.flags = (ldsym.l_smtype & L_WEAK) ? SYM_WEAK : SYM_GLOBAL;
    psyms[i] = &sym->symbol;
  }
  psyms[h.l_nsyms] = nullptr;
  return (long)h.l_nsyms;
}

long _kodo_xcoff_get_dynamic_reloc_upper_bound(kodo_file *abfd) {
  uint8_t *contents;
  kodo_size_type size;
  xcoff_loader_header h;
  if (!loader_contents(abfd, &contents, &size, &h)) return -1;
  return (long)((h.l_nreloc + 1) * sizeof(kodo_reloc *));
}

long _kodo_xcoff_canonicalize_dynamic_reloc(kodo_file *abfd, kodo_reloc **prelocs, kodo_symbol **syms) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  uint8_t *contents;
  kodo_size_type size;
  xcoff_loader_header h;
  if (!loader_contents(abfd, &contents, &size, &h)) return -1;
  kodo_reloc *relbuf = (kodo_reloc *)kodo_zalloc2(abfd, h.l_nreloc ? h.l_nreloc : 1, sizeof(kodo_reloc));
  if (relbuf == nullptr) return -1;
  const uint8_t *elrel = contents + bd->loader_reloc_offset(abfd, &h);
  for (uint64_t i = 0; i < h.l_nreloc; i++, elrel += bd->ldrelsz) {
    xcoff_loader_reloc ldrel;
    bd->swap_ldrel_in(abfd, elrel, &ldrel);
    kodo_reloc *rel = relbuf + i;
    // Indices 0 to 2 stand for .text, .data and .bss, so loader symbols start at 3: index 5 is
    // syms[2]. SYMS must therefore be in the order that _kodo_xcoff_canonicalize_dynamic_symtab
    // writes.
    if (ldrel.l_symndx >= 3) {
      // The symbols are the ones the dynamic-symbol reader made.
      if (syms == nullptr || ldrel.l_symndx - 3 >= h.l_nsyms) {
        kodo_set_error(kodo_error_bad_value);
        return -1;
      }
      rel->sym_ptr_ptr = syms + (ldrel.l_symndx - 3);
    } else {
      static const char *const names[3] = {".text", ".data", ".bss"};
      kodo_section *sec = kodo_get_section_by_name(abfd, names[ldrel.l_symndx]);
      if (sec == nullptr) {
        kodo_set_error(kodo_error_bad_value);
        return -1;
      }
      // A section relocation points at the section's own symbol slot, so it needs no SYMS array.
      rel->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(sec);
    }
    rel->address = ldrel.l_vaddr;
    rel->addend = 0;
    // The backend's one dynamic howto is used for each record; l_rtype is not consulted.
    rel->howto = bd->dynamic_reloc;
    prelocs[i] = rel;
  }
  prelocs[h.l_nreloc] = nullptr;
  return (long)h.l_nreloc;
}
