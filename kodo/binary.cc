/* Raw binary: a file that is nothing but bytes.  Read, it is one .data
   section holding the whole file; written, the loadable sections are laid
   out by their load addresses from the lowest one on.  */

#include "kodo/simple.h"

#include <cstring>

// Implements the raw binary target, whose functions binary_target puts into one table over the
// simple target pattern. On reading, the format check makes the single section and keeps it in
// format_data, from which the symbol table is later built. On writing, the first non-empty write
// fixes the file offsets of all sections, and that write and later ones go through the generic
// writer.
static bool binary_mkobject(kodo_file *) { return true; }

static const kodo_target *binary_object_p(kodo_file *file) {
  /* Any file would do, so only a file opened as raw binary is one.  */
  if (file->target_defaulted) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  // Must agree with the count binary_canonicalize_symtab returns and with the 3 in the upper
  // bound.
  file->symbol_count = 3;
  struct stat st;
  if (kodo_stat(file, &st) != 0) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  kodo_section *sec = kodo_make_section_with_flags(file, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  if (sec == nullptr) return nullptr;
  sec->vma = 0;
  sec->size = (kodo_size_type)st.st_size;
  sec->filepos = 0;
  file->format_data = sec;
  return file->target;
}

static bool binary_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                                        kodo_size_type count) {
  if (kodo_seek(file, section->filepos + offset, SEEK_SET) != 0) return false;
  // A short read counts as failure, even though some bytes may already have reached location.
  return kodo_bread(location, count, file) == count;
}

static long binary_get_symtab_upper_bound(kodo_file *) { return (long)((3 + 1) * sizeof(kodo_symbol *)); }

static long binary_canonicalize_symtab(kodo_file *file, kodo_symbol **alocation) {
  auto *sec = (kodo_section *)file->format_data;
  if (!simple_start_end_size_symbols(file, sec, "_binary", alocation)) return -1;
  return 3;
}

static void binary_get_symbol_info(kodo_file *, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
}

static bool binary_set_section_contents(kodo_file *file, kodo_section *sec, const void *data, kodo_file_ptr offset,
                                        kodo_size_type size) {
  // An empty write returns before the layout, so it does not fix any offsets.
  if (size == 0) return true;

  // The layout runs once, so sizes, flags and load addresses must be final before the first
  // non-empty write.
  if (!file->output_has_begun) {
    bool found_low = false;
    kodo_vma low = 0;
    const unsigned int loaded = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
    /* The image is the memory of the file's architecture: a section
       beyond its addresses would land at a wrapped one there.  */
    unsigned int bits = kodo_arch_bits_per_address(file);
    for (kodo_section *s = file->sections; s != nullptr; s = s->next)
      if ((s->flags & loaded) == loaded && (s->flags & SEC_NEVER_LOAD) == 0 && s->size > 0) {
        // Failing here leaves output_has_begun unset, so a later write checks the layout again.
        if (!_kodo_section_fits_or_report(file, s, kodo_fit_load_addresses, s->lma, s->size, bits)) return false;
        // found_low is needed because 0 is a valid lowest address and cannot mark "none yet".
        if (!found_low || s->lma < low) {
          low = s->lma;
          found_low = true;
        }
      }
    for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
      // With loadable sections at 0x1000 and 0x1400, low is 0x1000 and the offsets are 0 and
      // 0x400. A section without SEC_LOAD does not lower low, so one at 0x800 gets -0x800; if it
      // is allocated and has contents, the warning below reports it.
      s->filepos = (kodo_file_ptr)(s->lma - low);
      if ((s->flags & (SEC_HAS_CONTENTS | SEC_ALLOC)) == (SEC_HAS_CONTENTS | SEC_ALLOC) &&
          (s->flags & SEC_NEVER_LOAD) == 0 && s->size > 0 && s->filepos < 0)
        kodo_error_handler(_("Warning: Writing section `%s' to huge (ie "
                             "negative) file offset 0x%lx."),
                           s->name, (unsigned long)s->filepos);
    }
    file->output_has_begun = true;
  }

  // Sections neither loaded nor allocated, such as debugging data, have no place in the image:
  // their bytes are dropped and the write reports success.
  if ((sec->flags & (SEC_LOAD | SEC_ALLOC)) == 0 || (sec->flags & SEC_NEVER_LOAD) != 0) return true;
  return _kodo_generic_set_section_contents(file, sec, data, offset, size);
}

static int binary_sizeof_headers(kodo_file *, kodo_link_info *) { return 0; }

static constexpr kodo_target binary_target() {
  kodo_target t = kodo_simple_target_pattern();
  t.name = "binary";
  t.family = kodo_family_unknown;
  t.file_flag_mask = EXEC_P;
  t.section_flag_mask = (SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS);
  t.check_format[kodo_object] = binary_object_p;
  t.set_format[kodo_object] = binary_mkobject;
  t.set_format[kodo_archive] = kodo_false;
  // Nothing remains to be written at the end, since the section writes have already put the bytes
  // in place and there are no headers.
  t.write_contents[kodo_object] = kodo_true;
  t.write_contents[kodo_archive] = kodo_false;
  t.get_section_contents = binary_get_section_contents;
  t.get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t.canonicalize_symtab = binary_canonicalize_symtab;
  t.print_symbol = kodo_void;
  t.get_symbol_info = binary_get_symbol_info;
  t.set_arch_mach = kodo_default_set_arch_mach;
  t.set_section_contents = binary_set_section_contents;
  t.sizeof_headers = binary_sizeof_headers;
  return t;
}

const kodo_target binary_vec = binary_target();
