/* Nearest-line lookup over ".stab" and ".stabstr": an index of the
   functions (and of the source files without functions) sorted by
   address, then a walk of the line stabs of the one that covers an
   address.  */

#include "kodo/libkodo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns a section offset into a source file, function and line number. The first call for a file
// loads both sections, relocates the stabs in memory and sorts the entries into a table closed by
// a sentinel; later calls reuse all this through the stab_line_cache that the caller keeps. A
// lookup picks the entry whose range holds the address, then reads stabs until a line starts
// beyond it. The last line found is remembered, so that a lookup a little further on can resume
// there without a search.
enum { STABSIZE = 12, STRDXOFF = 0, TYPEOFF = 4, DESCOFF = 6, VALOFF = 8 };

enum { N_FUN = 0x24, N_SLINE = 0x44, N_DSLINE = 0x46, N_BSLINE = 0x48, N_SO = 0x64, N_SOL = 0x84 };

// An entry has no end of its own: it covers the addresses from its val up to the val of the next
// entry in the sorted table. For a source file without functions, function_name is null and stab
// is the file's first N_SO.
struct stab_index_entry {
  kodo_vma val;
  const uint8_t *stab;
  // Start of the unit's strings; the string indexes in its stabs count from here, not from the
  // start of the section.
  const char *str;
  const char *directory_name;
  const char *file_name;
  // Not const, because the lookup cuts the name at its colon in place.
  char *function_name;
};

// Null section pointers in a finished cache mean that there is nothing to search, and later
// lookups then return at once.
struct stab_line_cache {
  kodo_section *stabsec;
  kodo_section *strsec;
  uint8_t *stabs;
  const uint8_t *stabend;
  char *strs;
  kodo_size_type strsize;
  stab_index_entry *indextable;
  int indextablesize;
  stab_index_entry *cached_indexentry;
  // Start address of the line at cached_stab. The cached fields serve addresses from here up to
  // the next entry's val.
  kodo_vma cached_offset;
  const uint8_t *cached_stab;
  const char *cached_file_name;
  /* The last composed directory + file name and what it was made of.  */
  char *filename;
  const char *filename_dir;
  const char *filename_file;
};

/* The string at STRX of the unit whose strings start at BASE, or null
   when it lies outside the string section.  */
static char *stab_string(stab_line_cache *info, const char *base, kodo_vma strx) {
  kodo_size_type base_off = (kodo_size_type)(base - info->strs);
  // Subtracting keeps a huge strx from wrapping past the test. With strsize 100 and base_off 60,
  // strx 39 is the last one accepted. The string ends inside the buffer because build_index puts a
  // NUL after the section's bytes.
  if (base_off > info->strsize || strx >= info->strsize - base_off) return nullptr;
  return (char *)base + strx;
}

/* Applies the relocations of the stab section: each must be a plain 32-bit
   absolute field.  */
static bool relocate_stabs(kodo_file *abfd, stab_line_cache *info, kodo_symbol **symbols, kodo_size_type stabsize) {
  long reloc_size = kodo_get_reloc_upper_bound(abfd, info->stabsec);
  if (reloc_size < 0) return false;
  kodo_reloc **reloc_vector = (kodo_reloc **)kodo_malloc(reloc_size ? reloc_size : 1);
  if (reloc_vector == nullptr) return false;
  long reloc_count = kodo_canonicalize_reloc(abfd, info->stabsec, reloc_vector, symbols);
  if (reloc_count < 0) {
    free(reloc_vector);
    return false;
  }
  for (long i = 0; i < reloc_count; i++) {
    kodo_reloc *r = reloc_vector[i];
    const kodo_reloc_howto *howto = r->howto;
    // No bits of the field would change, so there is nothing to apply.
    if (howto == nullptr || howto->dst_mask == 0) continue;
    if (howto->rightshift != 0 || howto->size != 2 || howto->bitsize != 32 || howto->pc_relative ||
        howto->bitpos != 0 || howto->dst_mask != 0xffffffff) {
      kodo_error_handler(_("Unsupported .stab relocation"));
      kodo_set_error(kodo_error_invalid_operation);
      free(reloc_vector);
      return false;
    }
    // The whole four-byte field must lie inside the section: with 24 bytes, address 20 is patched
    // and 21 is skipped.
    if (r->address > stabsize || stabsize - r->address < 4) continue;
    kodo_symbol *sym = *r->sym_ptr_ptr;
    uint8_t *field = info->stabs + r->address;
    kodo_vma val = kodo_get_32(abfd, field);
    // src_mask selects the part of the addend that is stored in the field itself. Adding the
    // section's vma matches the lookup, which adds section->vma to its offset, so both sides
    // compare the same kind of address.
    val = (val & howto->src_mask) + sym->value + sym->section->vma + r->addend;
    kodo_put_32(abfd, val, field);
  }
  free(reloc_vector);
  return true;
}

/* Reads and relocates the stabs and builds the index.  False on error;
   true with *READY false when there is nothing to index.  */
static bool build_index(kodo_file *abfd, stab_line_cache *info, kodo_symbol **symbols, bool *ready) {
  *ready = false;
  // A link may have shrunk size already; rawsize, when set, is the length of the bytes as they
  // were read in.
  kodo_size_type stabsize = info->stabsec->rawsize ? info->stabsec->rawsize : info->stabsec->size;
  kodo_size_type strsize = info->strsec->rawsize ? info->strsec->rawsize : info->strsec->size;
  /* Sections without bytes in the file hold nothing to index, whatever
     size their headers claim.  */
  if (stabsize == 0 || !(info->stabsec->flags & SEC_HAS_CONTENTS) || !(info->strsec->flags & SEC_HAS_CONTENTS))
    return true;
  // Done before the allocations, whose sizes come from the same headers.
  if (!kodo_section_contents_in_file(abfd, info->stabsec) || !kodo_section_contents_in_file(abfd, info->strsec))
    return false;
  info->stabs = (uint8_t *)kodo_alloc(abfd, stabsize ? stabsize : 1);
  info->strs = (char *)kodo_alloc(abfd, strsize + 1);
  if (info->stabs == nullptr || info->strs == nullptr) return false;
  if (!kodo_get_section_contents(abfd, info->stabsec, info->stabs, 0, stabsize) ||
      !kodo_get_section_contents(abfd, info->strsec, info->strs, 0, strsize))
    return false;
  info->strs[strsize] = '\0';
  info->strsize = strsize;
  if (!relocate_stabs(abfd, info, symbols, stabsize)) return false;

  const uint8_t *stabs = info->stabs;
  // A partial stab at the end is ignored: 30 bytes give 24, two whole stabs.
  const uint8_t *stabend = stabs + stabsize / STABSIZE * STABSIZE;
  info->stabend = stabend;

  /* Count the entries: one per function, one per file without one.  */
  int count = 0;
  // Starts true so that the first N_SO does not count a file before it.
  bool saw_fun = true;
  for (const uint8_t *stab = stabs; stab < stabend; stab += STABSIZE) {
    if (stab[TYPEOFF] == N_SO) {
      // An N_SO without a name closes a unit. It leaves saw_fun alone, so a file without functions
      // is counted at the next named N_SO or after the loop.
      if (kodo_get_32(abfd, stab + STRDXOFF) == 0) continue;
      if (!saw_fun) count++;
      saw_fun = false;
      if (stab + STABSIZE < stabend && stab[STABSIZE + TYPEOFF] == N_SO) stab += STABSIZE;
    } else if (stab[TYPEOFF] == N_FUN) {
      saw_fun = true;
      count++;
    }
  }
  if (!saw_fun) count++;
  if (count == 0) return true;
  // One more slot for the sentinel. The count is an upper limit, since the second pass skips
  // functions without a name.
  count++;

  stab_index_entry *table = (stab_index_entry *)kodo_zalloc2(abfd, (kodo_size_type)count, sizeof(stab_index_entry));
  if (table == nullptr) return false;

  int i = 0;
  const char *str = info->strs;
  kodo_vma stroff = 0;
  const char *directory_name = nullptr;
  const char *file_name = nullptr;
  const uint8_t *nul_fun = nullptr;
  const char *nul_str = nullptr;
  // Adds the pending file, if no function followed its N_SO. It reads directory_name and file_name
  // as they are at the call, so it must run before they are replaced. The bound keeps the last
  // slot free for the sentinel.
  auto add_file_entry = [&]() {
    if (nul_fun && i < count - 1) {
      table[i].val = kodo_get_32(abfd, nul_fun + VALOFF);
      table[i].stab = nul_fun;
      table[i].str = nul_str;
      table[i].directory_name = directory_name;
      table[i].file_name = file_name;
      table[i].function_name = nullptr;
      i++;
    }
  };
  for (const uint8_t *stab = stabs; stab < stabend; stab += STABSIZE) {
    switch (stab[TYPEOFF]) {
      case 0:
        /* A unit's header: its strings follow the previous unit's.  */
        if ((kodo_size_type)(info->strs + strsize - str) >= stroff) str += stroff;
        // Kept until the next header, which moves str by it. With string sizes 0x40 and 0x30, the
        // first unit's strings start at 0 and the second's at 0x40.
        stroff = kodo_get_32(abfd, stab + VALOFF);
        break;

      case N_SO:
        add_file_entry();
        directory_name = nullptr;
        if (kodo_get_32(abfd, stab + STRDXOFF) == 0) {
          file_name = nullptr;
          nul_fun = nullptr;
          break;
        }
        file_name = stab_string(info, str, kodo_get_32(abfd, stab + STRDXOFF));
        nul_fun = stab;
        nul_str = str;
        if (stab + STABSIZE < stabend && stab[STABSIZE + TYPEOFF] == N_SO) {
          /* A directory, then the file.  */
          stab += STABSIZE;
          directory_name = file_name;
          file_name = stab_string(info, str, kodo_get_32(abfd, stab + STRDXOFF));
        }
        break;

      // Functions that follow are filed under this name until the next N_SOL or N_SO.
      case N_SOL: file_name = stab_string(info, str, kodo_get_32(abfd, stab + STRDXOFF)); break;

      case N_FUN: {
        kodo_vma strx = kodo_get_32(abfd, stab + STRDXOFF);
        if (strx == 0) break;
        char *function_name = stab_string(info, str, strx);
        if (function_name == nullptr || function_name[0] == '\0') break;
        // A named function has been seen, so the file needs no entry of its own.
        nul_fun = nullptr;
        if (i < count - 1) {
          table[i].val = kodo_get_32(abfd, stab + VALOFF);
          table[i].stab = stab;
          table[i].str = str;
          table[i].directory_name = directory_name;
          table[i].file_name = file_name;
          table[i].function_name = function_name;
          i++;
        }
        break;
      }
    }
  }
  add_file_entry();

  // The sentinel has the highest possible address. It gives the last real entry an upper bound,
  // and lets the lookup read the entry after any match.
  table[i].val = ~(kodo_vma)0;
  table[i].stab = stabend;
  table[i].str = str;
  table[i].directory_name = nullptr;
  table[i].file_name = nullptr;
  table[i].function_name = nullptr;
  i++;

  // Stabs come in file order, while the search needs address order. Of entries with equal
  // addresses only the last can match, as the ranges of the others are empty.
  std::sort(table, table + i, [](const stab_index_entry &a, const stab_index_entry &b) { return a.val < b.val; });
  info->indextable = table;
  info->indextablesize = i;
  *ready = true;
  return true;
}

// Returns false on error only; an address without an entry gives true with *pfound false. *pline
// is written only when a stab supplies a value and *pfnname only for a function, so the caller
// must set both beforehand. The symbols matter only to the call that builds the index.
bool _kodo_stab_section_find_nearest_line(kodo_file *abfd, kodo_symbol **symbols, kodo_section *section,
                                          kodo_vma offset, bool *pfound, const char **pfilename, const char **pfnname,
                                          unsigned int *pline, stab_line_cache **pinfo) {
  *pfound = false;
  stab_line_cache *info = *pinfo;
  if (info != nullptr) {
    if (info->stabsec == nullptr || info->strsec == nullptr) return true;
  } else {
    info = (stab_line_cache *)kodo_zalloc(abfd, sizeof *info);
    if (info == nullptr) return false;
    info->stabsec = kodo_get_section_by_name(abfd, ".stab");
    info->strsec = kodo_get_section_by_name(abfd, ".stabstr");
    if (info->stabsec == nullptr || info->strsec == nullptr) {
      info->stabsec = kodo_get_section_by_name(abfd, "$QRX_SYMBOLS$");
      info->strsec = kodo_get_section_by_name(abfd, "$QRX_STRINGS$");
    }
    bool ready = false;
    bool ok = (info->stabsec != nullptr && info->strsec != nullptr ? build_index(abfd, info, symbols, &ready) : true);
    *pinfo = info;
    if (!ready) {
      /* Remembered as having no stabs: a failed read is reported once
         and not repeated, with its allocations, for every lookup.  */
      info->stabsec = info->strsec = nullptr;
      return ok;
    }
  }

  kodo_vma val = offset + section->vma;
  stab_index_entry *indexentry = nullptr;
  const uint8_t *stab;
  const char *file_name;
  // The line after the cached one is unknown here, so the walk restarts at the cached stab and
  // moves on if val lies in a later line.
  if (info->cached_indexentry != nullptr && val >= info->cached_offset && val < (info->cached_indexentry + 1)->val) {
    stab = info->cached_stab;
    indexentry = info->cached_indexentry;
    file_name = info->cached_file_name;
  } else {
    int low = 0, high = info->indextablesize - 1;
    // Since low < high, mid + 1 is a valid index. With entries at 0x100, 0x200 and the sentinel,
    // 0x1ff tries 0x200 first, then matches 0x100. An address below 0x100 leaves indexentry null.
    while (low < high) {
      int mid = (high + low) / 2;
      if (val >= info->indextable[mid].val && val < info->indextable[mid + 1].val) {
        indexentry = &info->indextable[mid];
        break;
      }
      if (info->indextable[mid].val > val)
        high = mid;
      else
        low = mid + 1;
    }
    if (indexentry == nullptr) return true;
    stab = indexentry->stab + STABSIZE;
    file_name = indexentry->file_name;
  }

  const char *directory_name = indexentry->directory_name;
  const char *str = indexentry->str;
  bool saw_line = false;
  bool saw_func = false;
  const uint8_t *limit = (indexentry + 1)->stab;
  if (limit > info->stabend) limit = info->stabend;
  for (; stab < limit; stab += STABSIZE) {
    bool done = false;
    switch (stab[TYPEOFF]) {
      case N_SOL:
        // This value is compared as it stands, without the function start that line stabs get
        // below.
        if (kodo_get_32(abfd, stab + VALOFF) <= val) {
          file_name = stab_string(info, str, kodo_get_32(abfd, stab + STRDXOFF));
          *pline = 0;
        }
        break;

      case N_SLINE:
      case N_DSLINE:
      case N_BSLINE: {
        // Inside a function, line stabs hold offsets from its start: 0x10 in a function at 0x1000
        // means 0x1010. In a file entry they are full addresses.
        kodo_vma lineval = kodo_get_32(abfd, stab + VALOFF) + (indexentry->function_name ? indexentry->val : 0);
        // The first line is taken even if it starts above val, so code ahead of it still gets a
        // line number.
        if (!saw_line || lineval <= val) {
          *pline = (unsigned int)kodo_get_16(abfd, stab + DESCOFF);
          info->cached_stab = stab;
          info->cached_offset = lineval;
          info->cached_file_name = file_name;
          info->cached_indexentry = indexentry;
        }
        if (lineval > val) done = true;
        saw_line = true;
        break;
      }

      case N_FUN:
      case N_SO:
        // One such stab is let through before any line is seen, as a file entry may begin with two
        // N_SO stabs. A later one belongs to something else.
        if (saw_func || saw_line) done = true;
        saw_func = true;
        break;
    }
    if (done) break;
  }

  *pfound = true;
  if (file_name == nullptr || file_name[0] == '/' || directory_name == nullptr)
    *pfilename = file_name;
  else {
    // Comparing pointers is enough, because both names stay in place in strs. The old composed
    // name is not freed, as callers may still hold it.
    if (info->filename == nullptr || info->filename_dir != directory_name || info->filename_file != file_name) {
      size_t dirlen = strlen(directory_name);
      // No separator is added, so the directory must bring its own slash: "/src/" and "a.c" need 5
      // + 3 + 1 bytes.
      size_t len = dirlen + strlen(file_name) + 1;
      char *composed = (char *)kodo_alloc(abfd, len);
      if (composed == nullptr) return false;
      memcpy(composed, directory_name, dirlen);
      strcpy(composed + dirlen, file_name);
      info->filename = composed;
      info->filename_dir = directory_name;
      info->filename_file = file_name;
    }
    *pfilename = info->filename;
  }

  if (indexentry->function_name != nullptr) {
    // The name is followed by type text: "main:F1" becomes "main". The cut is made in strs and
    // stays, so later lookups find no colon.
    char *colon = strchr(indexentry->function_name, ':');
    if (colon) *colon = '\0';
    *pfnname = indexentry->function_name;
  }
  return true;
}
