// The COFF symbol table of an XCOFF file: the raw entries, the string
// table, the normalised table with its names and cross-references, the
// library symbols made from it, line numbers, the listing forms, the
// source-line lookup and the access functions of the COFF form.
//
// Every count, offset and index here comes from the file and is checked
// against the bytes that exist before it is used.

#include "kodo/coff/xcoff.h"
#include "kodo/cursor.h"
#include "kodo/dwarf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace xcoff;

// ------------------------------------------------------------------
// Reading helpers.

kodo_ufile_ptr xcoff_file_size(kodo_file *abfd) {
  // The limit for a file with member_data is the parsed size in its element data; for any other it
  // is what kodo_get_size reports. fits_in_file takes a zero from either as unknown.
  if (abfd->member_data) return kodo_arch_eltdata(abfd)->parsed_size;
  return kodo_get_size(abfd);
}

// The read is all or nothing: a short read fails, though part of buf may already have been
// written. The file position is left wherever the seek and read put it.
bool xcoff_read_at(kodo_file *abfd, kodo_file_ptr pos, void *buf, kodo_size_type count) {
  if (pos < 0) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  if (kodo_seek(abfd, pos, SEEK_SET) != 0) return false;
  // An empty read succeeds once the seek has worked, and buf is not touched.
  if (count == 0) return true;
  // The error is cleared first so that the test after a short read sees only what this read set. A
  // system_call error left from an earlier call would otherwise be kept instead of file_truncated.
  kodo_set_error(kodo_error_no_error);
  if (kodo_bread(buf, count, abfd) != count) {
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  return true;
}

// Whether COUNT records of SIZE bytes at POS lie inside the file.
static bool fits_in_file(kodo_file *abfd, kodo_file_ptr pos, uint64_t count, uint64_t size) {
  kodo_ufile_ptr fsize = xcoff_file_size(abfd);
  if (pos < 0) return false;
  if (fsize == 0) return true;  // unknown: the reads themselves decide
  kodo_ufile_ptr p = (kodo_ufile_ptr)pos;
  // A start beyond the end of the file is accepted only for an empty table. This test must come
  // before the subtraction below, which would wrap otherwise.
  if (p > fsize) return count == 0;
  // Dividing the room left avoids the overflow that count * size could have. With 1000 bytes, pos
  // 900 and 18-byte records, 100 / 18 is 5, so five records pass and six fail.
  if (size != 0 && count > (fsize - p) / size) return false;
  return true;
}

// The file argument is ignored; the symbol's own owner decides. A symbol may therefore belong to a
// file other than the caller's, which is why indices are later worked out against symbol->owner.
// The cast needs the kodo_symbol to sit at the start of coff_symbol.
coff_symbol *coff_symbol_from(kodo_file *, kodo_symbol *symbol) {
  if (symbol == nullptr || symbol->owner == nullptr || !kodo_family_is_coff(symbol->owner) ||
      symbol->owner->format_data == nullptr)
    return nullptr;
  return (coff_symbol *)symbol;
}

// ------------------------------------------------------------------
// Raw symbols and the string table.

bool _kodo_coff_get_external_symbols(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  // An empty table counts as success but leaves external_syms null, so a true result does not
  // promise a buffer.
  if (xd->external_syms != nullptr || xd->raw_syment_count == 0) return true;
  unsigned symesz = xcoff_backend(abfd)->symesz;
  if (!fits_in_file(abfd, xd->sym_filepos, xd->raw_syment_count, symesz)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  kodo_size_type size = xd->raw_syment_count * symesz;
  uint8_t *syms = (uint8_t *)kodo_malloc(size);
  if (syms == nullptr) return false;
  if (!xcoff_read_at(abfd, xd->sym_filepos, syms, size)) {
    free(syms);
    return false;
  }
  // The pointer is stored only after a complete read, so a failed call leaves nothing half filled
  // and a later call tries again.
  xd->external_syms = syms;
  return true;
}

// The result points into external_syms and dies when _kodo_coff_free_symbols releases that buffer.
// Null means that the entries are not loaded or that the index is past the table.
const uint8_t *xcoff_raw_entry(kodo_file *abfd, uint64_t index) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd->external_syms == nullptr || index >= xd->raw_syment_count) return nullptr;
  return xd->external_syms + index * xcoff_backend(abfd)->symesz;
}

// Decodes one symbol straight from the raw entries, without building the normalised table.
// _kodo_coff_get_external_symbols must have succeeded first, or every index is refused as a bad
// value.
bool xcoff_raw_symbol(kodo_file *abfd, uint64_t index, coff_syment *sym, coff_auxent *csect) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  const uint8_t *raw = xcoff_raw_entry(abfd, index);
  if (raw == nullptr) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  bd->swap_sym_in(abfd, raw, sym);
  unsigned numaux = sym->n_numaux;
  // index is below the count here, so the difference is at least 1 and includes the symbol itself.
  // In a table of 10, entry 7 has 3 slots left, so it may have at most 2 auxiliary entries.
  if (numaux >= xd->raw_syment_count - index) {
    kodo_error_handler(_("%B: symbol table entry %lu has %u auxiliary entries beyond the table"), abfd,
                       (unsigned long)index, numaux);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  // Callers get an all-zero csect when the class has none or the symbol has no auxiliary entry,
  // and need no separate flag.
  memset(csect, 0, sizeof *csect);
  // The csect entry is the last auxiliary one, at index + numaux; its own number among them is
  // numaux - 1.
  if (csect_class(sym->n_sclass) && numaux > 0)
    bd->swap_aux_in(abfd, xcoff_raw_entry(abfd, index + numaux), sym->n_type, sym->n_sclass, numaux - 1, numaux, csect);
  return true;
}

// The returned buffer belongs to the file data and is kept for later calls. Offsets into it count
// from the start of the length word, as they do in the file.
const char *_kodo_coff_read_string_table(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd->strings != nullptr) return xd->strings;
  if (xd->sym_filepos == 0) {
    kodo_set_error(kodo_error_no_symbols);
    return nullptr;
  }
  // The string table follows directly after the last raw entry: a table at 1000 with 10 entries of
  // 18 bytes puts it at 1180.
  kodo_file_ptr pos = xd->sym_filepos + (kodo_file_ptr)(xd->raw_syment_count * xcoff_backend(abfd)->symesz);
  uint8_t extstrsize[4];
  uint64_t strsize;
  if (!xcoff_read_at(abfd, pos, extstrsize, 4)) {
    if (kodo_get_error() != kodo_error_file_truncated) return nullptr;
    strsize = 4;
  } else
    strsize = kodo_h_get_32(abfd, extstrsize);
  // The stored length counts its own four bytes, so 4 is an empty table and anything less cannot
  // be right.
  if (strsize < 4) {
    kodo_error_handler(_("%B: bad string table size %lu"), abfd, (unsigned long)strsize);
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  if (!fits_in_file(abfd, pos, strsize, 1)) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }
  char *strings = (char *)kodo_malloc(strsize + 1);
  if (strings == nullptr) return nullptr;
  // The length word is kept as four zero bytes, so offsets from the file can be used unchanged.
  memset(strings, 0, 4);
  if (strsize > 4 && !xcoff_read_at(abfd, pos + 4, strings + 4, strsize - 4)) {
    free(strings);
    return nullptr;
  }
  // The extra byte ends the last string; strings_size does not count it.
  strings[strsize] = 0;
  xd->strings = strings;
  xd->strings_size = strsize;
  return strings;
}

// Drops the cached buffers unless their keep flag is set. Clearing each pointer makes the matching
// reader load the data again on next use.
bool _kodo_coff_free_symbols(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd == nullptr) return true;
  if (xd->external_syms != nullptr && !xd->keep_syms) {
    free(xd->external_syms);
    xd->external_syms = nullptr;
  }
  // coff_get_normalized_symtab sets keep_strings because the names in its table point into this
  // buffer.
  if (xd->strings != nullptr && !xd->keep_strings) {
    free(xd->strings);
    xd->strings = nullptr;
    xd->strings_size = 0;
  }
  return true;
}

// Declared early because the cleanup below needs it, while deleting the object needs the complete
// type defined further down.
static void free_file_ranges(coff_file_ranges *);

// Releases the heap buffers whatever the keep flags say. Symbol names may point into the string
// table, so they must not be used after this. Each pointer is cleared, which makes a second call
// harmless for these buffers.
bool _kodo_coff_close_and_cleanup(kodo_file *abfd) {
  // format_data is read as XCOFF data only once the file is known to be a COFF object.
  if (abfd->format == kodo_object && abfd->format_data != nullptr && kodo_family_is_coff(abfd)) {
    xcoff_file_data *xd = xcoff_data(abfd);
    free(xd->external_syms);
    xd->external_syms = nullptr;
    free(xd->strings);
    xd->strings = nullptr;
    free_file_ranges(xd->file_ranges);
    xd->file_ranges = nullptr;
    _kodo_dwarf2_cleanup_debug_info(abfd, &xd->dwarf2_find_line_info);
  }
  return true;
}

// The name at OFFSET of the string table, or null (bad_value) when the
// offset is outside it or the name runs off its end.
static const char *string_table_name(kodo_file *abfd, uint64_t offset) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (_kodo_coff_read_string_table(abfd) == nullptr) return nullptr;
  const char *name = kodo_string_at(xd->strings, xd->strings_size, offset);
  // Offsets 0 to 3 fall in the length word. Its zeroed bytes would read as an empty name, so they
  // are refused explicitly.
  if (name == nullptr || offset < 4) {
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  return name;
}

// buf must have room for SYMNMLEN + 1 bytes. The result may be buf, a name already resolved or a
// pointer into the string table, so the caller must neither free it nor assume that buf was
// filled. Null means a bad offset or an unreadable string table.
const char *_kodo_coff_internal_syment_name(kodo_file *abfd, const coff_syment *sym, char *buf) {
  if (sym->n_ptr) return sym->n_ptr;
  // Four zero bytes followed by a non-zero offset mean a name in the string table. If both are
  // zero, the inline copy below yields an empty name.
  if (sym->n.n_n.n_zeroes == 0 && sym->n.n_n.n_offset != 0) {
    if (sym->n.n_n.n_offset < 4) kodo_assert("coffgen", __LINE__);
    return string_table_name(abfd, sym->n.n_n.n_offset);
  }
  // An inline name that fills all SYMNMLEN bytes has no terminator in the field, so one is added
  // after the copy.
  memcpy(buf, sym->n.n_name, SYMNMLEN);
  buf[SYMNMLEN] = 0;
  return buf;
}

// ------------------------------------------------------------------
// The normalised table.

static char *copy_name(kodo_file *abfd, const char *name, size_t maxlen) {
  // The scan stops at maxlen because a name that fills its field has no zero byte to end it.
  size_t len = 0;
  while (len < maxlen && name[len] != 0) len++;
  char *copy = (char *)kodo_alloc(abfd, len + 1);
  if (copy == nullptr) return nullptr;
  memcpy(copy, name, len);
  copy[len] = 0;
  return copy;
}

static inline bool is_tag_class(unsigned c) { return c == C_STRTAG || c == C_UNTAG || c == C_ENTAG; }

// Replaces the symbol indices in an auxiliary entry with pointers into table and sets a fix flag
// for each one replaced. Later readers must test the flag before choosing the pointer or the
// number; table_index turns a pointer back into an index.
static void coff_pointerize_aux(kodo_file *abfd, coff_combined_entry *table, uint64_t count,
                                coff_combined_entry *symbol, unsigned indaux, coff_combined_entry *aux) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  unsigned type = symbol->u.syment.n_type;
  unsigned sclass = symbol->u.syment.n_sclass;
  // A backend hook that returns true has dealt with the entry, and the general rules below are
  // then not applied to it.
  if (bd->pointerize_aux_hook && bd->pointerize_aux_hook(abfd, table, count, symbol, indaux, aux)) return;
  // The auxiliary entries of section symbols and of file symbols hold section data and names.
  // Reading those bytes as indices would corrupt them.
  if ((sclass == C_STAT && type == 0) || sclass == C_FILE) return;
  // References that leave the table are left as plain numbers.
  auto &fcn = aux->u.auxent.x_sym.x_fcnary.x_fcn;
  // Zero means no end index. An index equal to the count stays a number too: in a table of 50
  // entries, 49 becomes a pointer and 50 does not.
  if ((ISFCN(type) || is_tag_class(sclass) || sclass == C_BLOCK || sclass == C_FCN) && fcn.x_endndx > 0 &&
      (uint64_t)fcn.x_endndx < count) {
    fcn.x_endndx_p = table + fcn.x_endndx;
    aux->fix_end = 1;
  }
  if (aux->u.auxent.x_sym.x_tagndx > 0 && (uint64_t)aux->u.auxent.x_sym.x_tagndx < count) {
    aux->u.auxent.x_sym.x_tagndx_p = table + aux->u.auxent.x_sym.x_tagndx;
    aux->fix_tag = 1;
  }
}

// The ".debug" contents for names kept there, read on first need.
static bool read_debug_names(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  // After a successful read, later calls return here without touching the file.
  if (xd->debug_read) return xd->debug_contents != nullptr || xd->debug_size == 0;
  kodo_section *sect = kodo_get_section_by_name(abfd, ".debug");
  if (sect == nullptr) {
    kodo_set_error(kodo_error_no_debug_section);
    return false;
  }
  // Reading the section moves the file position, so it is saved here and put back once the
  // contents are in.
  kodo_file_ptr position = kodo_tell(abfd);
  if (!(sect->flags & SEC_HAS_CONTENTS) || !fits_in_file(abfd, sect->filepos, sect->size, 1)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  // The spare byte holds a final zero, so the last name is terminated, and it keeps the allocation
  // from being empty for an empty section.
  uint8_t *contents = (uint8_t *)kodo_alloc(abfd, sect->size + 1);
  if (contents == nullptr || !kodo_get_section_contents(abfd, sect, contents, 0, sect->size)) return false;
  contents[sect->size] = 0;
  if (kodo_seek(abfd, position, SEEK_SET) != 0) return false;
  xd->debug_read = true;
  xd->debug_contents = contents;
  xd->debug_size = sect->size;
  return true;
}

// Works in two passes: the first decodes the entries and links the auxiliary ones, the second
// resolves names. The raw buffer can be released between them. The result is stored in raw_syments
// only when both passes succeed, so a damaged table is never left half built there.
coff_combined_entry *coff_get_normalized_symtab(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd->raw_syments != nullptr) return xd->raw_syments;
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  uint64_t count = xd->raw_syment_count;
  if (!_kodo_coff_get_external_symbols(abfd)) return nullptr;
  // At least one entry is allocated, so an empty table still gives a non-null pointer and counts
  // as built. The memory must be zeroed: is_sym and the fix flags stay 0 wherever they are not
  // set, and is_sym is what tells symbols from auxiliary entries.
  coff_combined_entry *internal =
      (coff_combined_entry *)kodo_zalloc2(abfd, count ? count : 1, sizeof(coff_combined_entry));
  if (internal == nullptr) return nullptr;
  const uint8_t *raw = xd->external_syms;
  uint64_t walked = 0;
  for (uint64_t i = 0; i < count;) {
    coff_combined_entry *e = internal + i;
    e->is_sym = 1;
    bd->swap_sym_in(abfd, raw + i * bd->symesz, &e->u.syment);
    unsigned numaux = e->u.syment.n_numaux;
    if (numaux >= count - i) {
      // The auxiliary entries would run past the table.
      kodo_error_handler(_("%B: symbol table entry %lu has %u auxiliary entries beyond the table"), abfd,
                         (unsigned long)i, numaux);
      kodo_set_error(kodo_error_bad_value);
      return nullptr;
    }
    for (unsigned j = 0; j < numaux; j++) {
      coff_combined_entry *a = e + 1 + j;
      // Symbols are located by symesz and auxiliary entries by auxesz within the same array, so
      // the two sizes must be equal.
      bd->swap_aux_in(abfd, raw + (i + 1 + j) * bd->auxesz, e->u.syment.n_type, e->u.syment.n_sclass, j, numaux,
                      &a->u.auxent);
      // The pointers made here may lead to entries that are not decoded yet. Only their addresses
      // are taken, so the order does not matter.
      coff_pointerize_aux(abfd, internal, count, e, j, a);
    }
    i += numaux + 1;
    walked = i;
  }
  // This has to come before the release below, which would otherwise also free a string table
  // already in memory. The names set in the second pass point into that table.
  xd->keep_strings = true;
  _kodo_coff_free_symbols(abfd);

  // Steps from symbol to symbol over the auxiliary entries. The first pass has checked these
  // counts, so the step cannot leave the table.
  for (uint64_t i = 0; i < count; i += internal[i].u.syment.n_numaux + 1) {
    coff_combined_entry *e = internal + i;
    coff_syment *se = &e->u.syment;
    const char *name;
    // A file symbol with auxiliary entries takes its name from the first of them, not from its own
    // name field. Four leading zero bytes there mean a string table offset, as for ordinary names.
    if (se->n_sclass == C_FILE && se->n_numaux > 0) {
      coff_auxent *aux = &e[1].u.auxent;
      if (aux->x_file.x_n.x_zeroes == 0)
        name = string_table_name(abfd, aux->x_file.x_n.x_offset);
      else
        name = copy_name(abfd, aux->x_file.x_fname, bd->filnmlen);
    } else if (se->n.n_n.n_zeroes != 0)
      name = copy_name(abfd, se->n.n_name, SYMNMLEN);
    else if (se->n.n_n.n_offset == 0)
      name = "";
    else if (bd->symname_in_debug(abfd, se)) {
      // For these symbols the offset counts into the .debug contents instead of the string table.
      name = nullptr;
      if (read_debug_names(abfd)) {
        name = kodo_string_at((const char *)xd->debug_contents, xd->debug_size, se->n.n_n.n_offset);
        if (name == nullptr) kodo_set_error(kodo_error_bad_value);
      }
    } else
      name = string_table_name(abfd, se->n.n_n.n_offset);
    if (name == nullptr) {
      // The message is given only for a bad offset. Other failures, such as no memory or no .debug
      // section, leave their own error code for the caller.
      if (kodo_get_error() == kodo_error_bad_value)
        kodo_error_handler(_("%B: symbol table entry %lu has a bad name offset"), abfd, (unsigned long)i);
      return nullptr;
    }
    // Written last, after the name fields have been read. From here on
    // _kodo_coff_internal_syment_name returns this pointer at once.
    se->n_ptr = name;
  }
  if (walked != count) kodo_assert("coffgen", __LINE__);
  xd->raw_syments = internal;
  return internal;
}

// ------------------------------------------------------------------
// Line numbers.

static void coff_slurp_line_table(kodo_file *abfd, kodo_section *asect) {
  // Turns a section's line records into an array ended by a record with line number zero. It needs
  // raw_syments and the n_sym links, so coff_slurp_symbol_table calls it last. It returns nothing:
  // when it gives up, the section simply has no line numbers and the symbol table remains usable.
  xcoff_file_data *xd = xcoff_data(abfd);
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  if (coff_lines_of(asect).lineno != nullptr) kodo_assert("coffcode", __LINE__);
  if (coff_lines_of(asect).lineno_count == 0 || coff_lines_of(asect).lineno != nullptr) return;
  uint64_t n = coff_lines_of(asect).lineno_count;
  if (!fits_in_file(abfd, coff_lines_of(asect).line_filepos, n, bd->linesz)) {
    kodo_error_handler(_("%B: warning: line number table read failed"), abfd);
    return;
  }
  // One slot more than the file has records, for the terminator written after the loop.
  kodo_lineno *cache = (kodo_lineno *)kodo_zalloc2(abfd, n + 1, sizeof(kodo_lineno));
  if (cache == nullptr) return;
  uint8_t *native = (uint8_t *)kodo_malloc(n * bd->linesz);
  if (native == nullptr || !xcoff_read_at(abfd, coff_lines_of(asect).line_filepos, native, n * bd->linesz)) {
    free(native);
    kodo_error_handler(_("%B: warning: line number table read failed"), abfd);
    kodo_release(abfd, cache);
    return;
  }
  bool ordered = true;
  kodo_vma prev_offset = 0;
  unsigned nbr_func = 0;
  kodo_lineno *cache_ptr = cache;
  for (uint64_t counter = 0; counter < n; counter++, cache_ptr++) {
    internal_lineno dst;
    bd->swap_lineno_in(abfd, native + counter * bd->linesz, &dst);
    cache_ptr->line_number = dst.l_lnno;
    // Line number zero opens a function, and the record then holds a symbol index. Other records
    // hold an address, stored as an offset in the section: 0x10000150 in a section at 0x10000100
    // becomes 0x50.
    if (dst.l_lnno == 0) {
      int64_t symndx = dst.l_addr.l_symndx;
      bool warned = false;
      // The is_sym test refuses an index that lands on an auxiliary entry, which has no library
      // symbol. A bad index falls back to symbol 0, so the lines that follow still have an owner.
      if (symndx < 0 || (uint64_t)symndx >= xd->raw_syment_count || !xd->raw_syments[symndx].is_sym) {
        kodo_error_handler(_("%B: warning: illegal symbol index %ld in line numbers"), abfd, (long)symndx);
        symndx = 0;
        warned = true;
      }
      // n_sym is set for every entry marked is_sym before this runs, so it is null here only when
      // the symbol table is empty.
      coff_symbol *sym = xd->raw_syment_count ? xd->raw_syments[symndx].u.syment.n_sym : nullptr;
      if (sym == nullptr) {
        // No symbol at all to hang the lines on.
        free(native);
        kodo_release(abfd, cache);
        return;
      }
      cache_ptr->u.sym = &sym->symbol;
      // The later record wins when a function appears twice. The message is left out after a bad
      // index, since the fallback to symbol 0 may cause the clash.
      if (sym->lineno != nullptr && !warned)
        kodo_error_handler(_("%B: warning: duplicate line number information for `%s'"), abfd, sym->symbol.name);
      sym->lineno = cache_ptr;
      // Only function starts are compared. Starts of 0x40 and then 0x10 clear the flag and cause
      // the sort below.
      if (sym->symbol.value < prev_offset) ordered = false;
      prev_offset = sym->symbol.value;
      nbr_func++;
    } else
      cache_ptr->u.offset = dst.l_addr.l_paddr - asect->vma;
  }
  // cache_ptr now stands on the spare slot. Scans over a function's lines stop at a zero line
  // number, so the last function needs this end mark.
  cache_ptr->line_number = 0;
  free(native);
  coff_section_data_of(asect)->lineno = cache;

  // Whole functions are moved, each with the lines that follow it. If the one at 0x40 comes before
  // the one at 0x10, the second group is copied out first and the lines within each group keep
  // their order.
  if (!ordered && nbr_func > 0) {
    std::vector<kodo_lineno *> funcs;
    funcs.reserve(nbr_func);
    for (uint64_t i = 0; i < n; i++)
      if (cache[i].line_number == 0) funcs.push_back(&cache[i]);
    // A stable sort keeps functions with equal addresses in file order.
    std::stable_sort(funcs.begin(), funcs.end(),
                     [](const kodo_lineno *a, const kodo_lineno *b) { return a->u.sym->value < b->u.sym->value; });
    std::vector<kodo_lineno> sorted;
    sorted.reserve(n + 1);
    for (kodo_lineno *f : funcs) {
      sorted.push_back(*f);
      for (kodo_lineno *l = f + 1; l->line_number != 0; l++) sorted.push_back(*l);
    }
    // Records before the first function belong to no group and are not copied. With 5 records of
    // which 1 is such a stray, 4 are copied and 2 zero records fill the array to 6. These fillers
    // look like function records with a null symbol, which readers must test for.
    kodo_lineno end;
    memset(&end, 0, sizeof end);
    while (sorted.size() < n + 1) sorted.push_back(end);
    // The result goes back into the same memory because the section already points to it.
    memcpy(cache, sorted.data(), (n + 1) * sizeof(kodo_lineno));
    // The records have moved, so each symbol's pointer to its own record has to be set again.
    for (uint64_t i = 0; i < n; i++)
      if (cache[i].line_number == 0 && cache[i].u.sym != nullptr) ((coff_symbol *)cache[i].u.sym)->lineno = &cache[i];
  }
}

// ------------------------------------------------------------------
// Library symbols from the table.

namespace {

// The sections whose line-number tables hold a file position: include
// markers name their lines by position.  Ranges that overlap (a damaged
// file) give the one that starts nearest below the position.
struct line_table_ranges {
  // A half-open span of file positions, from the first byte of a section's line records to just
  // past the last.
  struct range {
    kodo_vma start, end;
    kodo_section *sec;
  };
  std::vector<range> ranges;
  explicit line_table_ranges(kodo_file *abfd) {
    for (kodo_section *sec = abfd->sections; sec; sec = sec->next)
      if (coff_lines_of(sec).lineno_count != 0)
        ranges.push_back(
            {(kodo_vma)coff_lines_of(sec).line_filepos,
             (kodo_vma)coff_lines_of(sec).line_filepos + (kodo_vma)coff_lines_of(sec).lineno_count * LINESZ, sec});
    std::stable_sort(ranges.begin(), ranges.end(), [](const range &a, const range &b) { return a.start < b.start; });
  }
  // Takes the last range that starts at or below pos, then checks its end. With ranges 100 to 160
  // and 200 to 260, position 210 gives the second, while 180 steps back to the first, lies past
  // its end and gives null.
  kodo_section *find(kodo_vma pos) const {
    auto it =
        std::upper_bound(ranges.begin(), ranges.end(), pos, [](kodo_vma p, const range &r) { return p < r.start; });
    if (it == ranges.begin()) return nullptr;
    --it;
    return pos < it->end ? it->sec : nullptr;
  }
};

}  // namespace

// N_ only marks the text for translation; the lookup is done by _() where the message is printed.
static const char *unrecognized_storage_class = N_("%B: Unrecognized storage class %d for %s symbol `%s'");

// Builds one library symbol for each symbol entry, packed without gaps for the auxiliary ones,
// then reads the line numbers. The work is done once; later calls return the cached result. Both
// the entry and the library symbol keep a pointer to each other, through n_sym and native.
bool coff_slurp_symbol_table(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd->symbols != nullptr) return true;
  coff_combined_entry *native = coff_get_normalized_symtab(abfd);
  if (native == nullptr) return false;
  uint64_t count = xd->raw_syment_count;
  // Sized by raw entries, auxiliary ones included, so it is always large enough and may have an
  // unused tail.
  coff_symbol *cached = (coff_symbol *)kodo_zalloc2(abfd, count ? count : 1, sizeof(coff_symbol));
  uint32_t *table = (uint32_t *)kodo_zalloc2(abfd, count ? count : 1, sizeof(uint32_t));
  if (cached == nullptr || table == nullptr) return false;
  coff_symbol *dst = cached;
  uint32_t number = 0;
  line_table_ranges line_ranges(abfd);
  for (uint64_t idx = 0; idx < count; idx += native[idx].u.syment.n_numaux + 1) {
    coff_combined_entry *src = native + idx;
    coff_syment *se = &src->u.syment;
    // Maps a raw index to a symbol number. If entry 0 has one auxiliary entry, the next symbol is
    // entry 2, so table[0] is 0 and table[2] is 1. The slot of an auxiliary entry stays 0 and
    // means nothing.
    table[idx] = number;
    dst->symbol.owner = abfd;
    dst->symbol.name = se->n_ptr;
    dst->symbol.section = coff_section_from_kodo_index(abfd, se->n_scnum);
    dst->symbol.flags = 0;
    dst->done_lineno = false;
    se->n_sym = dst;
    // The file stores addresses, while library symbols are relative to their section: 0x10000120
    // in a section at 0x10000100 gives 0x20.
    kodo_vma relative = se->n_value - dst->symbol.section->vma;
    switch (se->n_sclass) {
      case C_EXT:
      case C_SYSTEM:
      case C_WEAKEXT:
      case C_HIDEXT:
        if (se->n_sclass == C_HIDEXT) {
          dst->symbol.flags = SYM_LOCAL;
          dst->symbol.value = relative;
          if (ISFCN(se->n_type)) dst->symbol.flags |= SYM_FUNCTION | SYM_NOT_AT_END;
          if (se->n_scnum == 0)
            kodo_error_handler(_("warning: %B: local symbol `%s' has no section"), abfd, dst->symbol.name);
        } else if (se->n_scnum == 0) {
          // An external symbol without a section is undefined when its value is zero. Otherwise it
          // is common, and the value is its size, so no section address is taken off.
          if (se->n_value == 0) {
            dst->symbol.section = kodo_und_section_ptr;
            dst->symbol.value = 0;
          } else {
            dst->symbol.section = kodo_com_section_ptr;
            dst->symbol.value = se->n_value;
          }
        } else {
          dst->symbol.flags = SYM_GLOBAL;
          dst->symbol.value = relative;
          if (ISFCN(se->n_type)) dst->symbol.flags |= SYM_FUNCTION | SYM_NOT_AT_END;
        }
        if (se->n_numaux != 0) dst->symbol.flags |= SYM_NOT_AT_END;
        // A defined weak symbol has SYM_GLOBAL as well, set above; an undefined one does not.
        if (se->n_sclass == C_WEAKEXT) dst->symbol.flags |= SYM_WEAK;
        break;
      case C_STAT:
      case C_LABEL:
        dst->symbol.flags = se->n_scnum == N_DEBUG ? SYM_DEBUGGING : SYM_LOCAL;
        dst->symbol.value = relative;
        break;
      case C_BLOCK:
      case C_FCN:
      case C_EFCN:
        dst->symbol.flags = SYM_LOCAL;
        dst->symbol.value = relative;
        break;
      case C_STATLAB:
        dst->symbol.flags = SYM_GLOBAL;
        dst->symbol.value = se->n_value;
        break;
      case C_BINCL:
      case C_EINCL: {
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = 0;
        // The value of an include marker is a position in the file's line records. It becomes a
        // record number in the section found: position 5012, in a table at 5000 with 6-byte
        // records, gives 2. If no table covers the position, the value stays 0 and fix_line stays
        // clear.
        if (kodo_section *sec = line_ranges.find(se->n_value)) {
          dst->symbol.section = sec;
          dst->symbol.value = (se->n_value - (kodo_vma)coff_lines_of(sec).line_filepos) / LINESZ;
          src->fix_line = 1;
        }
        break;
      }
      case C_BSTAT:
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = se->n_value;
        // The value is the index of another symbol and is turned into a pointer. The library
        // symbol has already copied the plain number. An index outside the table stays a number
        // with fix_value clear.
        if (se->n_value < count) {
          se->n_value_ref = native + se->n_value;
          src->fix_value = 1;
        }
        break;
      case C_AUTO:
      case C_REG:
      case C_MOS:
      case C_ARG:
      case C_STRTAG:
      case C_MOU:
      case C_UNTAG:
      case C_TPDEF:
      case C_ENTAG:
      case C_MOE:
      case C_REGPARM:
      case C_FIELD:
      case C_AUTOARG:
      case C_EOS:
      case C_FILE:
      case C_GSYM:
      case C_LSYM:
      case C_PSYM:
      case C_RSYM:
      case C_RPSYM:
      case C_STSYM:
      case C_TCSYM:
      case C_BCOMM:
      case C_ECOML:
      case C_ECOMM:
      case C_DECL:
      case C_ENTRY:
      case C_FUN:
      case C_ESTAT:
        // The raw value is kept as it stands for these classes; no section address is subtracted.
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = se->n_value;
        break;
      default:
        // An entry with all of these fields zero is accepted silently as a blank. Any other
        // unknown class is reported but still gets a symbol, so the numbering has no holes.
        if (se->n_sclass == C_NULL && se->n_type == 0 && se->n_value == 0 && se->n_scnum == 0) {
          dst->symbol.value = 0;
          break;
        }
        kodo_error_handler(_(unrecognized_storage_class), abfd, (int)se->n_sclass, dst->symbol.section->name,
                           dst->symbol.name);
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = se->n_value;
        break;
    }
    dst->native = src;
    dst->symbol.user_data.i = 0;
    dst->lineno = nullptr;
    dst++;
    number++;
  }
  // Stored only after the whole loop. symbol_count counts symbols without auxiliary entries and so
  // can be smaller than raw_syment_count.
  xd->symbols = cached;
  xd->conversion_table = table;
  abfd->symbol_count = number;
  // Line records refer to symbols by raw index, so this must wait until every n_sym is set.
  for (kodo_section *p = abfd->sections; p; p = p->next) coff_slurp_line_table(abfd, p);
  return true;
}

long coff_get_symtab_upper_bound(kodo_file *abfd) {
  if (!coff_slurp_symbol_table(abfd)) return -1;
  // One pointer more than there are symbols, for the closing null: 3 symbols need 4 pointers, or
  // 32 bytes where a pointer takes 8.
  return (long)(((kodo_size_type)abfd->symbol_count + 1) * sizeof(kodo_symbol *));
}

// alocation must have the room given by coff_get_symtab_upper_bound. The pointers lead into the
// cached symbols, not to copies, so a change made through them is seen by later callers.
long coff_canonicalize_symtab(kodo_file *abfd, kodo_symbol **alocation) {
  if (!coff_slurp_symbol_table(abfd)) return -1;
  coff_symbol *symbase = xcoff_data(abfd)->symbols;
  for (unsigned i = 0; i < abfd->symbol_count; i++) *alocation++ = &symbase[i].symbol;
  *alocation = nullptr;
  return (long)abfd->symbol_count;
}

kodo_symbol *coff_make_empty_symbol(kodo_file *abfd) {
  // The memory is zeroed, so native is null. kodo_coff_get_syment refuses such a symbol until
  // kodo_coff_set_symbol_class gives it an entry.
  coff_symbol *sym = (coff_symbol *)kodo_zalloc(abfd, sizeof(coff_symbol));
  if (sym == nullptr) return nullptr;
  sym->symbol.owner = abfd;
  return &sym->symbol;
}

kodo_symbol *coff_kodo_make_debug_symbol(kodo_file *abfd, void *, unsigned long) {
  coff_symbol *sym = (coff_symbol *)kodo_zalloc(abfd, sizeof(coff_symbol));
  if (sym == nullptr) return nullptr;
  // The first entry is the symbol itself and the others leave room for auxiliary entries after it.
  // They lie outside the normalised table, so table_index gives -1 for them.
  sym->native = (coff_combined_entry *)kodo_zalloc2(abfd, 10, sizeof(coff_combined_entry));
  if (sym->native == nullptr) return nullptr;
  sym->native->is_sym = 1;
  sym->symbol.section = kodo_abs_section_ptr;
  sym->symbol.flags = SYM_DEBUGGING;
  sym->symbol.owner = abfd;
  return &sym->symbol;
}

// The index of ENTRY in its owner's normalised table, -1 when it is not in it.
static long table_index(kodo_file *owner, const coff_combined_entry *entry) {
  xcoff_file_data *xd = owner ? xcoff_data(owner) : nullptr;
  if (xd == nullptr || xd->raw_syments == nullptr || entry < xd->raw_syments ||
      entry >= xd->raw_syments + xd->raw_syment_count)
    return -1;
  return (long)(entry - xd->raw_syments);
}

void coff_get_symbol_info(kodo_file *abfd, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  // For these symbols the entry holds a pointer, so the index it came from is worked out again for
  // the caller.
  if (cf && cf->native && cf->native->fix_value)
    ret->value = (kodo_vma)table_index(symbol->owner, cf->native->u.syment.n_value_ref);
}

kodo_lineno *coff_get_lineno(kodo_file *abfd, kodo_symbol *symbol) {
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  return cf ? cf->lineno : nullptr;
}

// ------------------------------------------------------------------
// Listing.

void coff_print_symbol(kodo_file *abfd, FILE *file, kodo_symbol *symbol, kodo_print_symbol_type how) {
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  switch (how) {
    case kodo_print_symbol_name: fprintf(file, "%s", symbol->name); break;
    case kodo_print_symbol_more:
      fprintf(file, "coff %s %s", cf && cf->native ? "n" : "g", cf && cf->lineno ? "l" : " ");
      break;
    case kodo_print_symbol_all:
      if (cf && cf->native) {
        coff_combined_entry *combined = cf->native;
        kodo_file *owner = symbol->owner;
        auto index_of = [&](const coff_combined_entry *p) { return table_index(owner, p); };
        const coff_syment *se = &combined->u.syment;
        fprintf(file, "[%3ld]", index_of(combined));
        // Where fix_value is set, the number is recovered from the pointer, so the listing shows
        // the index from the file.
        kodo_vma val = combined->fix_value ? (kodo_vma)index_of(se->n_value_ref) : se->n_value;
        fprintf(file, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", se->n_scnum, se->n_flags, se->n_type,
                (int)se->n_sclass, (int)se->n_numaux);
        kodo_fprintf_vma(abfd, file, val);
        fprintf(file, " %s", symbol->name);
        coff_combined_entry *root = owner && xcoff_data(owner) ? xcoff_data(owner)->raw_syments : nullptr;
        for (unsigned aux = 0; aux < se->n_numaux; aux++) {
          coff_combined_entry *auxp = combined + aux + 1;
          const coff_auxent *a = &auxp->u.auxent;
          fprintf(file, "\n");
          // The backend has the first chance at each auxiliary entry; when it returns true it has
          // printed the entry and the general forms are skipped.
          if (xcoff_backend(abfd)->print_aux(abfd, file, root, combined, auxp, aux)) continue;
          long tagndx = auxp->fix_tag ? index_of(a->x_sym.x_tagndx_p) : (long)a->x_sym.x_tagndx;
          switch (se->n_sclass) {
            // The continue statements in this switch go on to the next auxiliary entry of the
            // enclosing loop.
            case C_FILE: fprintf(file, "File "); continue;
            case C_STAT:
              if (se->n_type == 0) {
                fprintf(file, "AUX scnlen 0x%lx nreloc %d nlnno %d", (unsigned long)a->x_scn.x_scnlen,
                        (int)a->x_scn.x_nreloc, (int)a->x_scn.x_nlinno);
                if (a->x_scn.x_checksum != 0 || a->x_scn.x_associated != 0 || a->x_scn.x_comdat != 0)
                  fprintf(file, " checksum 0x%lx assoc %d comdat %d", (unsigned long)a->x_scn.x_checksum,
                          (int)a->x_scn.x_associated, (int)a->x_scn.x_comdat);
                continue;
              }
              // A static symbol with a type is not a section symbol. It goes on to the function
              // test and, failing that, to the default form.
              [[fallthrough]];
            case C_EXT:
            case C_AIX_WEAKEXT:
              if (ISFCN(se->n_type)) {
                const auto &fcn = a->x_sym.x_fcnary.x_fcn;
                long next = auxp->fix_end ? index_of(fcn.x_endndx_p) : (long)fcn.x_endndx;
                fprintf(file, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tagndx,
                        (unsigned long)a->x_sym.x_misc.x_fsize, (long)fcn.x_lnnoptr, next);
                continue;
              }
              [[fallthrough]];
            default:
              fprintf(file, "AUX lnno %d size 0x%x tagndx %ld", (int)a->x_sym.x_misc.x_lnsz.x_lnno,
                      (unsigned)a->x_sym.x_misc.x_lnsz.x_size, tagndx);
              if (auxp->fix_end) fprintf(file, " endndx %ld", index_of(a->x_sym.x_fcnary.x_fcn.x_endndx_p));
              break;
          }
        }
        if (kodo_lineno *l = cf->lineno) {
          fprintf(file, "\n%s :", l->u.sym->name);
          // The first record is the function itself, printed as the heading. The lines follow
          // until the next zero line number, which is another function or the end mark. The
          // section address is added back to each offset.
          for (l++; l->line_number != 0; l++) {
            fprintf(file, "\n%4d : ", (int)l->line_number);
            kodo_fprintf_vma(abfd, file, l->u.offset + symbol->section->vma);
          }
        }
      } else {
        kodo_print_symbol_vandf(abfd, file, symbol);
        fprintf(file, " %-5s %s %s %s", symbol->section->name, cf && cf->native ? "n" : "g",
                cf && cf->lineno ? "l" : " ", symbol->name);
      }
      break;
  }
}

// ------------------------------------------------------------------
// Source lines.

// For each section, the first symbol of each source file (C_FILE symbols
// in their chain) that lies in it, by address: a lookup takes the file
// whose symbol lies nearest below the address, the later file on a tie.
struct coff_file_ranges {
  // addr is a full address, not a section offset. order is the file's place in the chain, counted
  // from 1, and settles ties.
  struct entry {
    kodo_vma addr;
    uint64_t order;
    const char *name;
  };
  std::unordered_map<kodo_section *, std::vector<entry>> by_section;
  // The name used when no recorded symbol lies at or below the address looked up.
  const char *first_name = nullptr;
};

static void free_file_ranges(coff_file_ranges *fr) { delete fr; }

static coff_file_ranges *file_ranges(kodo_file *abfd) {
  xcoff_file_data *xd = xcoff_data(abfd);
  // Built on the first lookup and kept until cleanup. raw_syments must be there already;
  // coff_find_nearest_line checks that before calling.
  if (xd->file_ranges != nullptr) return xd->file_ranges;
  coff_file_ranges *fr = new coff_file_ranges;
  coff_combined_entry *base = xd->raw_syments;
  uint64_t count = xd->raw_syment_count;
  uint64_t i = 0;
  while (i < count && base[i].u.syment.n_sclass != C_FILE) i += 1 + base[i].u.syment.n_numaux;
  if (i < count) {
    fr->first_name = base[i].u.syment.n_ptr;
    // Holds the last file that recorded an entry for each section, so only a file's first symbol
    // in a section is stored. A new key starts at 0, which is why order starts at 1.
    std::unordered_map<kodo_section *, uint64_t> seen;
    for (uint64_t order = 1;; order++) {
      coff_combined_entry *p = base + i;
      for (uint64_t j = i + 1 + p->u.syment.n_numaux; j < count; j += 1 + base[j].u.syment.n_numaux) {
        const coff_syment &se = base[j].u.syment;
        if (se.n_sclass == C_FILE) break;
        // Only symbols in a real section have an address to compare; zero and negative section
        // numbers are passed over.
        if (se.n_scnum > 0) {
          kodo_section *sec = coff_section_from_kodo_index(abfd, se.n_scnum);
          uint64_t &stamp = seen[sec];
          if (stamp != order) {
            stamp = order;
            fr->by_section[sec].push_back({se.n_value, order, p->u.syment.n_ptr});
          }
        }
      }
      kodo_vma next = p->u.syment.n_value;
      // The value of a file symbol is the index of the next one. Demanding an index above the
      // current one makes the walk go forward only, so a chain that loops or points back ends
      // here. The target must also be a file symbol inside the table.
      if (next <= i || next >= count || !base[next].is_sym || base[next].u.syment.n_sclass != C_FILE) break;
      i = next;
    }
    for (auto &kv : fr->by_section)
      std::stable_sort(kv.second.begin(), kv.second.end(),
                       [](const coff_file_ranges::entry &a, const coff_file_ranges::entry &b) {
                         // The later file sorts last among equal addresses, so the step back from
                         // upper_bound in the lookup lands on it.
                         return a.addr < b.addr || (a.addr == b.addr && a.order < b.order);
                       });
  }
  xd->file_ranges = fr;
  return fr;
}

// Tries stabs, then DWARF, then the COFF symbols and line records. The COFF part works only if the
// normalised table has been built, and does not build it. Its result may be incomplete: it returns
// true even when only some of the outputs, or none, could be filled.
bool coff_find_nearest_line(kodo_file *abfd, kodo_section *section, kodo_symbol **symbols, kodo_vma offset,
                            const char **filename_ptr, const char **functionname_ptr, unsigned *line_ptr) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd == nullptr || abfd->format != kodo_object) return false;
  bool found = false;
  // A false return here ends the whole lookup; not finding the line is reported separately through
  // found.
  if (!_kodo_stab_section_find_nearest_line(abfd, symbols, section, offset, &found, filename_ptr, functionname_ptr,
                                            line_ptr, &xd->line_info))
    return false;
  if (found) return true;
  if (_kodo_dwarf2_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                     &xd->dwarf2_find_line_info))
    return true;
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
  if (!kodo_family_is_coff(abfd) || xd->raw_syments == nullptr) return false;

  coff_combined_entry *pend = xd->raw_syments + xd->raw_syment_count;
  coff_file_ranges *fr = file_ranges(abfd);
  if (fr->first_name != nullptr) {
    *filename_ptr = fr->first_name;
    auto it = fr->by_section.find(section);
    if (it != fr->by_section.end()) {
      // The entries hold full addresses while offset counts from the section start, so the section
      // address is added before comparing.
      kodo_vma addr = offset + section->vma;
      const auto &v = it->second;
      auto up = std::upper_bound(v.begin(), v.end(), addr,
                                 [](kodo_vma a, const coff_file_ranges::entry &e) { return a < e.addr; });
      if (up != v.begin()) *filename_ptr = (up - 1)->name;
    }
  }

  coff_section_data *sec_data = coff_section_data_of(section);
  int64_t i;
  int line_base;
  // Lookups often come in rising order, so the scan goes on from the record where the last one for
  // this section stopped. A lower offset needs a scan from the start, since the records before
  // that point were passed over.
  if (sec_data != nullptr && sec_data->i > 0 && offset >= sec_data->offset) {
    i = sec_data->i;
    *functionname_ptr = sec_data->function;
    line_base = sec_data->line_base;
  } else {
    i = 0;
    line_base = 0;
  }
  if (coff_lines_of(section).lineno != nullptr) {
    kodo_vma last_value = 0;
    bool seen = false;
    int64_t n = coff_lines_of(section).lineno_count;
    kodo_lineno *l = &coff_lines_of(section).lineno[i];
    for (; i < n; i++, l++) {
      if (l->line_number == 0) {
        // A null symbol marks the filler left by sorting. Setting i to n makes this count as the
        // end of the table in the test after the loop.
        if (l->u.sym == nullptr) {
          i = n;
          break;
        }
        coff_symbol *coff = (coff_symbol *)l->u.sym;
        if (coff->symbol.value > offset) break;
        *functionname_ptr = coff->symbol.name;
        last_value = coff->symbol.value;
        seen = true;
        if (coff->native) {
          coff_combined_entry *s = coff->native;
          s = s + 1 + s->u.syment.n_numaux;
          if (s < pend && s->u.syment.n_scnum == N_DEBUG) s = s + 1 + s->u.syment.n_numaux;
          if (s < pend && s->is_sym && s->u.syment.n_numaux && s + 1 < pend) {
            line_base = (int)s[1].u.auxent.x_sym.x_misc.x_lnsz.x_lnno;
            *line_ptr = (unsigned)line_base;
          }
        }
      } else {
        // The first record beyond the offset ends the scan, and the values set by the record
        // before it stand.
        if (l->u.offset > offset) break;
        *line_ptr = l->line_number + (unsigned)line_base - 1;
      }
    }
    // Nothing marks the end of the last function, so one that starts more than 0x100 bytes below
    // the offset is not trusted. With a start of 0x200, offset 0x300 keeps the name and 0x350
    // drops both name and line. The file name stays.
    if (i >= n && seen && offset - last_value > 0x100) {
      *functionname_ptr = nullptr;
      *line_ptr = 0;
    }
  }
  // The data is allocated on abfd, so it is attached only to a section that abfd owns.
  if (sec_data == nullptr && section->owner == abfd) {
    sec_data = (coff_section_data *)kodo_zalloc(abfd, sizeof(coff_section_data));
    section->format_data = sec_data;
  }
  if (sec_data != nullptr) {
    sec_data->offset = offset;
    // Record i - 1 is the last one used. The next scan passes over it again and so sets the line
    // number, which is not saved here. A value of 0 or -1 means a start from the beginning.
    sec_data->i = i - 1;
    sec_data->function = *functionname_ptr;
    sec_data->line_base = line_base;
  }
  return true;
}

bool coff_find_inliner_info(kodo_file *abfd, const char **filename_ptr, const char **functionname_ptr,
                            unsigned *line_ptr) {
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd == nullptr || abfd->format != kodo_object) return false;
  // Uses the DWARF state that coff_find_nearest_line passes to its own DWARF lookup, so it belongs
  // after such a lookup on the same file.
  return _kodo_dwarf2_find_inliner_info(abfd, filename_ptr, functionname_ptr, line_ptr, &xd->dwarf2_find_line_info);
}

// ------------------------------------------------------------------
// The COFF form of a symbol.

bool kodo_coff_get_syment(kodo_file *abfd, kodo_symbol *symbol, coff_syment *psyment) {
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  if (cf == nullptr || cf->native == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  *psyment = cf->native->u.syment;
  // Only the caller's copy gets the index back; the table keeps its pointer.
  if (cf->native->fix_value) psyment->n_value = (kodo_vma)table_index(symbol->owner, cf->native->u.syment.n_value_ref);
  return true;
}

bool kodo_coff_get_auxent(kodo_file *abfd, kodo_symbol *symbol, int indx, coff_auxent *pauxent) {
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  if (cf == nullptr || cf->native == nullptr || indx < 0 || (unsigned)indx >= cf->native->u.syment.n_numaux) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  // indx counts from 0, and auxiliary entry 0 lies directly after the symbol.
  coff_combined_entry *ent = cf->native + indx + 1;
  *pauxent = ent->u.auxent;
  // As with the symbol value, pointers are turned back into indices in the copy, so the caller can
  // read these fields as plain numbers.
  if (ent->fix_tag) pauxent->x_sym.x_tagndx = table_index(symbol->owner, ent->u.auxent.x_sym.x_tagndx_p);
  if (ent->fix_end)
    pauxent->x_sym.x_fcnary.x_fcn.x_endndx = table_index(symbol->owner, ent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx_p);
  if (ent->fix_scnlen) pauxent->x_csect.x_scnlen = table_index(symbol->owner, ent->u.auxent.x_csect.x_scnlen_p);
  return true;
}

// With an entry already present only the class changes. Otherwise a new entry is made from the
// library symbol, with type 0 and no auxiliary entries.
bool kodo_coff_set_symbol_class(kodo_file *abfd, kodo_symbol *symbol, unsigned sclass) {
  coff_symbol *cf = coff_symbol_from(abfd, symbol);
  if (cf == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  if (cf->native != nullptr) {
    cf->native->u.syment.n_sclass = sclass;
    return true;
  }
  coff_combined_entry *native = (coff_combined_entry *)kodo_zalloc(abfd, sizeof(coff_combined_entry));
  if (native == nullptr) return false;
  native->is_sym = 1;
  native->u.syment.n_type = 0;
  native->u.syment.n_sclass = sclass;
  // Such symbols have no address, so the value goes in unchanged; for a common symbol it is the
  // size.
  if (symbol->section == nullptr || kodo_is_und_section(symbol->section) || kodo_is_com_section(symbol->section)) {
    native->u.syment.n_scnum = N_UNDEF;
    native->u.syment.n_value = symbol->value;
  } else {
    // A section that has not been placed in an output section stands for itself.
    kodo_section *os = symbol->section->output_section ? symbol->section->output_section : symbol->section;
    native->u.syment.n_scnum = os->target_index;
    // Goes from a section offset to a full address: value 0x20 in a section placed 0x100 into an
    // output section at 0x10000000 gives 0x10000120.
    native->u.syment.n_value = symbol->value + symbol->section->output_offset + os->vma;
    native->u.syment.n_flags = symbol->owner->flags;
  }
  cf->native = native;
  return true;
}

// An empty name fails on the first character, so the second is not read; name must not be null.
bool _kodo_coff_is_local_label_name(kodo_file *, const char *name) { return name[0] == '.' && name[1] == 'L'; }

// Extends keep so that the csect symbol a kept label belongs to is kept as well. syms and keep run
// in parallel and both need count elements; entries are only ever turned on.
void kodo_coff_keep_label_csects(kodo_file *abfd, kodo_symbol **syms, long count, bool *keep) {
  if (abfd == nullptr || !kodo_family_is_coff(abfd)) return;
  // Finds a symbol's place in syms from its table entry. If the same entry appears twice, the
  // first place is used.
  std::unordered_map<const coff_combined_entry *, long> index;
  for (long i = 0; i < count; i++) {
    coff_symbol *cf = coff_symbol_from(abfd, syms[i]);
    if (cf != nullptr && cf->native != nullptr) index.emplace(cf->native, i);
  }
  for (long i = 0; i < count; i++) {
    coff_symbol *cf = keep[i] ? coff_symbol_from(abfd, syms[i]) : nullptr;
    if (cf == nullptr || cf->native == nullptr) continue;
    for (unsigned k = 0; k < cf->native->u.syment.n_numaux; k++) {
      const coff_combined_entry *a = cf->native + k + 1;
      // With fix_scnlen set, the length field holds a pointer to another symbol's entry instead of
      // a length. Without it the field is a plain number and names no symbol.
      if (!a->fix_scnlen || a->u.auxent.x_csect.x_scnlen_p == nullptr) continue;
      auto csect = index.find(a->u.auxent.x_csect.x_scnlen_p);
      // A csect that is not among syms has no keep flag to set and is passed over.
      if (csect != index.end()) keep[csect->second] = true;
    }
  }
}

unsigned kodo_section_line_count(const kodo_section *sec) {
  const kodo_file *f = sec->owner;
  // A section without an owner, or one from another family, has no COFF line data to read, so it
  // counts as having none.
  if (f == nullptr || f->target == nullptr || !kodo_family_is_coff(f)) return 0;
  return coff_lines_of(sec).lineno_count;
}

coff_comdat_info *kodo_coff_get_comdat_section(kodo_file *abfd, kodo_section *sec) {
  // format_data can be read as COFF section data only for this family, and it may still be null if
  // nothing was attached to the section.
  if (abfd != nullptr && abfd->target->family == kodo_family_coff && sec->format_data != nullptr)
    return coff_section_data_of(sec)->comdat;
  return nullptr;
}
