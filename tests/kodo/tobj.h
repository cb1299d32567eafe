// A tiny object format of the tests and benchmarks ("TOBJ"), so that
// archives, recognition and the symbol map can be exercised without a real
// object format.
#ifndef TESTS_KODO_TOBJ_H
#define TESTS_KODO_TOBJ_H

#include "kodo/libkodo.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// The TOBJ format: "TOBJ\n" then one symbol per line; "U name" is an
// undefined reference, anything else a global definition in ".text".
struct tobj_data {
  // No code here reads this; it gives the record a size, so that the kodo_zalloc calls in
  // tobj_object_p and tobj_mkobject ask for a non-empty block.
  int dummy;
};

// Gives bytes, not a count, with one pointer more than there are symbols for the null that
// tobj_canonicalize_symtab writes last. Three symbols need four pointers, 32 bytes where a pointer
// has 8.
inline long tobj_symtab_upper_bound(kodo_file *abfd) {
  return (long)((abfd->symbol_count + 1) * sizeof(kodo_symbol *));
}

// Hands out pointers to the symbols that tobj_object_p built, not copies, so changing a symbol
// through OUT changes the file's own. OUT must have the room that tobj_symtab_upper_bound asks
// for; the count returned leaves out the closing null.
inline long tobj_canonicalize_symtab(kodo_file *abfd, kodo_symbol **out) {
  for (unsigned i = 0; i < abfd->symbol_count; i++) out[i] = abfd->output_symbols[i];
  out[abfd->symbol_count] = nullptr;
  return abfd->symbol_count;
}

// Checks the magic, reads the rest of the file into memory, then builds one .text section and one
// symbol for each non-empty line. Nothing of the file's state changes before the magic has
// matched. The match is reported as abfd->target, so the same probe serves both vectors made
// below.
inline const kodo_target *tobj_object_p(kodo_file *abfd) {
  char magic[5];
  // The length is tested first, so a file shorter than five bytes is of the wrong format and the
  // unfilled part of the buffer is not compared.
  if (kodo_bread(magic, 5, abfd) != 5 || memcmp(magic, "TOBJ\n", 5) != 0) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  std::string rest;
  char buf[256];
  for (;;) {
    kodo_size_type n = kodo_bread(buf, sizeof buf, abfd);
    // The -1 has to be caught along with 0 before the append, which would take it for an enormous
    // length.
    if (n == 0 || n == (kodo_size_type)-1) break;
    rest.append(buf, n);
  }
  // Like every probe, start from an empty section table and give it back
  // when the file is not ours.
  kodo_preserve preserve;
  if (!kodo_preserve_save(abfd, &preserve)) return nullptr;
  preserve.marker = kodo_alloc(abfd, 1);
  kodo_section *text = kodo_make_section_with_flags(abfd, ".text", SEC_CODE | SEC_HAS_CONTENTS | SEC_ALLOC);
  // From the save on, a way out without a match has to restore the file's state, and the match has
  // to end in kodo_preserve_finish.
  if (text == nullptr) {
    kodo_preserve_restore(abfd, &preserve);
    return nullptr;
  }
  std::vector<std::string> lines;
  std::istringstream in(rest);
  // Empty lines make no symbol: "main\n\nU puts\n" gives two, main as a global in .text and puts
  // as an undefined reference.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  // The extra zeroed entry keeps the array ended by a null, and gives a file of nothing but the
  // magic an array too.
  kodo_symbol **syms = (kodo_symbol **)kodo_zalloc(abfd, (lines.size() + 1) * sizeof(kodo_symbol *));
  for (size_t i = 0; i < lines.size(); i++) {
    kodo_symbol *s = abfd->target->make_empty_symbol(abfd);
    // A line shorter than two characters is compared as far as it goes, so a lone "U" does not
    // match and becomes a global definition named U.
    bool undef = lines[i].compare(0, 2, "U ") == 0;
    std::string name = undef ? lines[i].substr(2) : lines[i];
    // The name must outlive the vector of lines, which goes away on return, so it is copied with
    // its closing null into memory allocated on the file.
    char *copy = (char *)kodo_alloc(abfd, name.size() + 1);
    memcpy(copy, name.c_str(), name.size() + 1);
    s->name = copy;
    s->flags = undef ? 0 : SYM_GLOBAL;
    s->section = undef ? &kodo_und_section : text;
    syms[i] = s;
  }
  abfd->output_symbols = syms;
  abfd->symbol_count = (unsigned)lines.size();
  // Set on recognition as tobj_mkobject sets it for a new file, so an object has this record
  // whichever way it came about.
  abfd->format_data = kodo_zalloc(abfd, sizeof(tobj_data));
  abfd->flags |= HAS_SYMS;
  kodo_preserve_finish(abfd, &preserve);
  return abfd->target;
}

// The writing side's counterpart of the probe: a new object gets only its zeroed private record,
// and a failed allocation is passed on as false.
inline bool tobj_mkobject(kodo_file *abfd) {
  abfd->format_data = kodo_zalloc(abfd, sizeof(tobj_data));
  return abfd->format_data != nullptr;
}

// A vector of the TOBJ format with the generic archive operations.
constexpr kodo_target make_tobj_vector(const char *name, kodo_endian order) {
  const bool big = order == kodo_endian_big;
  // Value-initialised, so a hook that is not assigned below stays null, and the whole table can be
  // computed as a constant.
  kodo_target v{};
  v.name = name;
  v.family = kodo_family_unknown;
  v.data_order = order;
  v.header_order = order;
  v.file_flag_mask = HAS_SYMS | EXEC_P;
  v.section_flag_mask = 0xffffffff;
  v.archive_pad_char = '/';
  // The name field of an ar header has 16 bytes, so a name of 15 still leaves one for the '/'
  // after it.
  v.archive_max_namelen = 15;
  _kodo_set_byte_orders(v, big, big);
  // These three tables are indexed by the kind of file; only objects and archives get a real probe
  // and a real way to be set up.
  v.check_format[kodo_unknown] = _kodo_dummy_target;
  v.check_format[kodo_object] = tobj_object_p;
  v.check_format[kodo_archive] = kodo_generic_archive_p;
  v.check_format[kodo_core] = _kodo_dummy_target;
  v.set_format[kodo_unknown] = kodo_false;
  v.set_format[kodo_object] = tobj_mkobject;
  v.set_format[kodo_archive] = _kodo_generic_mkarchive;
  v.set_format[kodo_core] = kodo_false;
  v.write_contents[kodo_unknown] = kodo_false;
  v.write_contents[kodo_object] = kodo_true;
  v.write_contents[kodo_archive] = _kodo_write_archive_contents;
  v.write_contents[kodo_core] = kodo_false;
  v.close_and_cleanup = kodo_true;
  v.free_cached_info = kodo_true;
  v.new_section_hook = _kodo_generic_new_section_hook;
  v.get_section_contents = _kodo_generic_get_section_contents;
  v.get_section_contents_in_window = _kodo_generic_get_section_contents_in_window;
  v.copy_private_kodo_data = kodo_true;
  v.merge_private_kodo_data = kodo_true;
  v.init_private_section_data = _kodo_generic_init_private_section_data;
  v.copy_private_section_data = kodo_true;
  v.copy_private_symbol_data = kodo_true;
  v.copy_private_header_data = kodo_true;
  v.set_private_flags = kodo_true;
  v.print_private_kodo_data = kodo_true;
  v.core_file_failing_command = _kodo_nocore_core_file_failing_command;
  v.core_file_failing_signal = _kodo_nocore_core_file_failing_signal;
  v.core_file_matches_executable_p = _kodo_nocore_core_file_matches_executable_p;
  v.slurp_armap = kodo_slurp_armap;
  v.slurp_extended_name_table = _kodo_slurp_extended_name_table;
  v.construct_extended_name_table = _kodo_archive_coff_construct_extended_name_table;
  v.truncate_arname = kodo_dont_truncate_arname;
  v.write_armap = coff_write_armap;
  v.read_ar_hdr = _kodo_generic_read_ar_hdr;
  v.write_ar_hdr = _kodo_generic_write_ar_hdr;
  v.openr_next_archived_file = kodo_generic_openr_next_archived_file;
  v.get_elt_at_index = _kodo_generic_get_elt_at_index;
  v.stat_arch_elt = kodo_generic_stat_arch_elt;
  v.update_armap_timestamp = kodo_true;
  // These two belong together: the first gives the size of the array that the second fills and
  // ends with a null.
  v.get_symtab_upper_bound = tobj_symtab_upper_bound;
  v.canonicalize_symtab = tobj_canonicalize_symtab;
  v.make_empty_symbol = _kodo_generic_make_empty_symbol;
  v.print_symbol = kodo_void;
  v.get_symbol_info = kodo_void;
  v.is_local_label_name = kodo_generic_is_local_label_name;
  v.is_special_symbol = kodo_false;
  v.get_lineno = kodo_nullvoidptr<kodo_lineno>;
  v.find_nearest_line = kodo_false;
  v.find_line = _kodo_generic_find_line;
  v.find_inliner_info = kodo_false;
  v.make_debug_symbol = kodo_nullvoidptr<kodo_symbol>;
  v.read_minisymbols = _kodo_generic_read_minisymbols;
  v.minisymbol_to_symbol = _kodo_generic_minisymbol_to_symbol;
  v.get_reloc_upper_bound = _kodo_norelocs_get_reloc_upper_bound;
  v.canonicalize_reloc = _kodo_norelocs_canonicalize_reloc;
  v.reloc_type_lookup = kodo_default_reloc_type_lookup;
  v.reloc_name_lookup = kodo_nullvoidptr<const kodo_reloc_howto>;
  v.set_arch_mach = kodo_default_set_arch_mach;
  v.set_section_contents = _kodo_generic_set_section_contents;
  v.sizeof_headers = kodo_0;
  v.get_relocated_section_contents = kodo_generic_get_relocated_section_contents;
  v.relax_section = kodo_generic_relax_section;
  v.link_hash_table_create = _kodo_generic_link_hash_table_create;
  v.link_hash_table_free = _kodo_generic_link_hash_table_free;
  v.link_add_symbols = kodo_false;
  v.link_just_syms = _kodo_generic_link_just_syms;
  v.copy_link_hash_symbol_type = _kodo_generic_copy_link_hash_symbol_type;
  v.final_link = kodo_false;
  v.link_split_section = _kodo_generic_link_split_section;
  v.gc_sections = kodo_generic_gc_sections;
  v.merge_sections = kodo_generic_merge_sections;
  v.is_group_section = kodo_generic_is_group_section;
  v.discard_group = kodo_generic_discard_group;
  v.section_already_linked = kodo_void;
  v.define_common_symbol = kodo_generic_define_common_symbol;
  v.get_dynamic_symtab_upper_bound = _kodo_n1<long>;
  v.canonicalize_dynamic_symtab = _kodo_n1<long>;
  v.get_synthetic_symtab = _kodo_n1<long>;
  v.get_dynamic_reloc_upper_bound = _kodo_n1<long>;
  v.canonicalize_dynamic_reloc = _kodo_n1<long>;
  return v;
}

// One object for the whole program, so vectors can be compared by address, and initialised before
// any code runs. The magic tells no byte order: a TOBJ file matches this vector and the
// little-endian one alike.
inline constinit const kodo_target tobj_vec = make_tobj_vector("tobj", kodo_endian_big);
inline constinit const kodo_target tobj_le_vec = make_tobj_vector("tobj-le", kodo_endian_little);

#endif
