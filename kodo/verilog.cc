/* Verilog memory hex, written only: for every block of loadable contents
   an "@" line with its address, then lines of up to 16 bytes.  */

#include "kodo/simple.h"

#include <cstdio>

// Gathers the contents of loadable sections as blocks tagged with their load address, then prints
// them as hex text when the object is written. The block list hangs off the file's format_data, so
// the object has to be made before contents are set, and contents set before the write step walks
// the list from its head. The target table at the end ties these functions to the generic file
// operations and fills many of the others with stubs.
struct verilog_data {
  simple_blocks blocks;
};

// The zeroed allocation doubles as initialisation: the list head starts null, so a file given no
// contents writes no lines and still succeeds.
static bool verilog_mkobject(kodo_file *file) {
  hex_init();
  auto *tdata = (verilog_data *)kodo_zalloc(file, sizeof(verilog_data));
  if (tdata == nullptr) return false;
  file->format_data = tdata;
  return true;
}

// An unknown architecture is accepted with the default description, since the output records no
// architecture.
static bool verilog_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  if (arch == kodo_arch_unknown) {
    kodo_set_arch_info(file, &kodo_default_arch_struct);
    return true;
  }
  return kodo_default_set_arch_mach(file, arch, mach);
}

static bool verilog_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                         kodo_file_ptr offset, kodo_size_type count) {
  // Skipped contents count as success, so a caller copying every section can carry on past
  // debugging data. A section needs both flags to be kept.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  auto *tdata = (verilog_data *)file->format_data;
  /* The address lines have 8 digits.  */
  if (!_kodo_section_fits_or_report(file, section, kodo_fit_load_addresses, section->lma + offset, count, 32))
    return false;
  return simple_store_block(file, &tdata->blocks, section->lma + offset, location, count);
}

static bool verilog_write_line(kodo_file *file, const char *buf, size_t len) {
  return kodo_bwrite(buf, len, file) == len;
}

static bool verilog_write_object_contents(kodo_file *file) {
  auto *tdata = (verilog_data *)file->format_data;
  for (simple_block *p = tdata->blocks.head; p != nullptr; p = p->next) {
    // Fits the longest line: 16 bytes at three characters each plus CR and LF take 50 of the 52.
    // The address line needs 12 with its terminator.
    char buf[16 * 3 + 4];
    int n = snprintf(buf, sizeof buf, "@%08X\r\n", (unsigned int)(p->where & 0xffffffff));
    if (!verilog_write_line(file, buf, (size_t)n)) return false;
    // The inner loop advances the count, so the last line may be short: 20 bytes give a line of 16
    // and one of 4.
    for (kodo_size_type done = 0; done < p->size;) {
      char *d = buf;
      for (unsigned int i = 0; i < 16 && done < p->size; i++, done++) {
        d = simple_put_hex2(d, p->data[done]);
        *d++ = ' ';
      }
      *d++ = '\r';
      *d++ = '\n';
      if (!verilog_write_line(file, buf, (size_t)(d - buf))) return false;
    }
  }
  return true;
}

// Entries not assigned here keep the value from the shared pattern.
static constexpr kodo_target verilog_target() {
  kodo_target t = kodo_simple_target_pattern();
  t.name = "verilog";
  t.family = kodo_family_verilog;
  t.file_flag_mask = (HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED);
  t.section_flag_mask = (SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS);
  t.check_format[kodo_object] = _kodo_dummy_target;
  t.set_format[kodo_object] = verilog_mkobject;
  t.set_format[kodo_archive] = kodo_false;
  t.write_contents[kodo_object] = verilog_write_object_contents;
  t.write_contents[kodo_archive] = kodo_false;
  t.get_section_contents = _kodo_generic_get_section_contents;
  t.get_symtab_upper_bound = _kodo_n1;
  t.canonicalize_symtab = _kodo_n1;
  t.read_minisymbols = _kodo_n1;
  t.print_symbol = kodo_void;
  t.get_symbol_info = kodo_void;
  t.is_local_label_name = kodo_false;
  t.minisymbol_to_symbol = kodo_nullvoidptr<kodo_symbol, kodo_file *, bool, const void *, kodo_symbol *>;
  t.set_arch_mach = verilog_set_arch_mach;
  t.set_section_contents = verilog_set_section_contents;
  t.sizeof_headers = kodo_0;
  t.get_relocated_section_contents =
      kodo_nullvoidptr<uint8_t, kodo_file *, kodo_link_info *, kodo_link_order *, uint8_t *, bool, kodo_symbol **>;
  t.relax_section = kodo_false;
  t.link_hash_table_create = kodo_nullvoidptr<kodo_link_hash_table, kodo_file *>;
  t.link_hash_table_free = kodo_void;
  t.link_add_symbols = kodo_false;
  t.link_just_syms = kodo_void;
  t.copy_link_hash_symbol_type = kodo_void;
  t.final_link = kodo_false;
  t.link_split_section = kodo_false;
  t.gc_sections = kodo_false;
  t.merge_sections = kodo_false;
  t.is_group_section = kodo_false;
  t.discard_group = kodo_false;
  t.section_already_linked = kodo_void;
  t.define_common_symbol = kodo_false;
  return t;
}

const kodo_target verilog_vec = verilog_target();
