// The operation slots every ELF vector shares, filled once per class and
// byte order; a family's vector starts from this and replaces its own slots.
#ifndef KODO_ELF_TARGET_H
#define KODO_ELF_TARGET_H

#include "kodo/elf-link.h"

// Link operations of the ELF vectors.
bool elf32_generic_link_add_symbols(kodo_file *, kodo_link_info *);
// elf_target_vector stores one of this pair in link_add_symbols, chosen by class, so both need a
// declaration ahead of it.
bool elf64_generic_link_add_symbols(kodo_file *, kodo_link_info *);

// A const object at namespace scope has internal linkage in C++ unless a declaration says extern.
// A definition that sees these lines can therefore be named from other source files, for instance
// as another vector's alternative.
extern const kodo_target kodo_elf32_powerpc_vec, kodo_elf32_powerpcle_vec, kodo_elf32_powerpc_vxworks_vec;
extern const kodo_target kodo_elf64_powerpc_vec, kodo_elf64_powerpcle_vec;
extern const kodo_target kodo_elf32_big_generic_vec, kodo_elf32_little_generic_vec;
extern const kodo_target kodo_elf64_big_generic_vec, kodo_elf64_little_generic_vec;

// What differs between two vectors before a family replaces slots of its own. Both pointers are
// stored as given, so the objects they point to must live as long as the vector.
struct elf_vector_params {
  const char *name;
  // Sets data_order and header_order alike, so a target whose headers and data differ in byte
  // order has to change one of them after the call.
  kodo_endian order;
  // Compared with 32 alone: 32 picks the elf32 functions, and every other value, 64 included,
  // picks the elf64 ones.
  unsigned arch_size;
  const kodo_target *alternative;
  // Must be a table built for the same arch_size. The vector picks its readers by class here,
  // while the writer takes record sizes and the ELF class from the table's size_info.
  const elf_backend_data *backend;
};

// Returns the vector by value, so a family can change slots in its own copy before making it a
// constant. Being constexpr, it can fill a table at compile time with no start-up code.
constexpr kodo_target elf_target_vector(const elf_vector_params &p) {
  const bool big = p.order == kodo_endian_big;
  const bool is32 = p.arch_size == 32;
  // Value-initialization zeroes the whole vector first, so a slot that is not assigned below is
  // null or zero and not indeterminate.
  kodo_target v{};
  v.name = p.name;
  v.family = kodo_family_elf;
  v.data_order = p.order;
  v.header_order = p.order;
  v.file_flag_mask = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | DYNAMIC | WP_TEXT | D_PAGED;
  v.section_flag_mask = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_DATA |
                        SEC_DEBUGGING | SEC_EXCLUDE | SEC_SORT_ENTRIES | SEC_SMALL_DATA | SEC_MERGE | SEC_STRINGS |
                        SEC_GROUP;
  v.leading_char = 0;
  v.archive_pad_char = '/';
  // The name field of an ar header has 16 bytes. The '/' that ends a name takes one of them, which
  // leaves 15 for the name itself.
  v.archive_max_namelen = 15;

  // One flag goes in twice because data and headers share p.order; it has to agree with data_order
  // and header_order set above.
  _kodo_set_byte_orders(v, big, big);

  // The three tables below are indexed by file format, so the entries for one format belong
  // together: check_format recognizes it, set_format prepares an output and write_contents
  // finishes it.
  v.check_format[kodo_unknown] = _kodo_dummy_target;
  v.check_format[kodo_object] = is32 ? kodo_elf32_object_p : kodo_elf64_object_p;
  v.check_format[kodo_archive] = kodo_generic_archive_p;
  v.check_format[kodo_core] = is32 ? kodo_elf32_core_file_p : kodo_elf64_core_file_p;
  v.set_format[kodo_unknown] = kodo_false;
  v.set_format[kodo_object] = kodo_elf_make_generic_object;
  v.set_format[kodo_archive] = _kodo_generic_mkarchive;
  v.set_format[kodo_core] = kodo_elf_mkcorefile;
  v.write_contents[kodo_unknown] = kodo_false;
  v.write_contents[kodo_object] = _kodo_elf_write_object_contents;
  v.write_contents[kodo_archive] = _kodo_write_archive_contents;
  v.write_contents[kodo_core] = _kodo_elf_write_corefile_contents;

  v.close_and_cleanup = _kodo_elf_close_and_cleanup;
  v.free_cached_info = _kodo_free_cached_info;
  v.new_section_hook = _kodo_elf_new_section_hook;
  v.get_section_contents = _kodo_generic_get_section_contents;
  v.get_section_contents_in_window = _kodo_generic_get_section_contents_in_window;

  v.copy_private_kodo_data = _kodo_elf_copy_private_kodo_data;
  // Merging private data and setting private flags use a shared stub with no ELF code behind it. A
  // family whose e_flags need checking or storing has to replace both slots.
  v.merge_private_kodo_data = kodo_true;
  v.init_private_section_data = _kodo_elf_init_private_section_data;
  v.copy_private_section_data = _kodo_elf_copy_private_section_data;
  v.copy_private_symbol_data = _kodo_elf_copy_private_symbol_data;
  v.copy_private_header_data = _kodo_elf_copy_private_header_data;
  v.set_private_flags = kodo_true;
  v.print_private_kodo_data = _kodo_elf_print_private_kodo_data;

  v.core_file_failing_command = is32 ? kodo_elf32_core_file_failing_command : kodo_elf64_core_file_failing_command;
  v.core_file_failing_signal = is32 ? kodo_elf32_core_file_failing_signal : kodo_elf64_core_file_failing_signal;
  v.core_file_matches_executable_p =
      is32 ? kodo_elf32_core_file_matches_executable_p : kodo_elf64_core_file_matches_executable_p;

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

  v.get_symtab_upper_bound = _kodo_elf_get_symtab_upper_bound;
  v.canonicalize_symtab = _kodo_elf_canonicalize_symtab;
  v.make_empty_symbol = _kodo_elf_make_empty_symbol;
  v.print_symbol = kodo_elf_print_symbol;
  v.get_symbol_info = _kodo_elf_get_symbol_info;
  v.is_local_label_name = _kodo_elf_is_local_label_name;
  v.is_special_symbol = kodo_false;
  v.get_lineno = _kodo_elf_get_lineno;
  v.find_nearest_line = _kodo_elf_find_nearest_line;
  v.find_line = _kodo_elf_find_line;
  v.find_inliner_info = _kodo_elf_find_inliner_info;
  // The stub is a template on the pointed-to type, so that each instance matches the return type
  // of the slot it fills; reloc_name_lookup uses the same one.
  v.make_debug_symbol = kodo_nullvoidptr<kodo_symbol>;
  v.read_minisymbols = _kodo_generic_read_minisymbols;
  v.minisymbol_to_symbol = _kodo_generic_minisymbol_to_symbol;

  v.get_reloc_upper_bound = _kodo_elf_get_reloc_upper_bound;
  v.canonicalize_reloc = _kodo_elf_canonicalize_reloc;
  v.reloc_type_lookup = kodo_default_reloc_type_lookup;
  v.reloc_name_lookup = kodo_nullvoidptr<const kodo_reloc_howto>;

  v.set_arch_mach = _kodo_elf_set_arch_mach;
  v.set_section_contents = _kodo_elf_set_section_contents;
  v.sizeof_headers = _kodo_elf_sizeof_headers;

  v.get_relocated_section_contents = kodo_generic_get_relocated_section_contents;
  v.relax_section = kodo_generic_relax_section;
  // Creating and freeing the hash table are a pair, and the slots that add symbols and do the
  // final link work on that table. A family that replaces one of them should look at the others
  // too.
  v.link_hash_table_create = _kodo_generic_link_hash_table_create;
  v.link_hash_table_free = _kodo_generic_link_hash_table_free;
  v.link_add_symbols = is32 ? elf32_generic_link_add_symbols : elf64_generic_link_add_symbols;
  v.link_just_syms = _kodo_elf_link_just_syms;
  v.copy_link_hash_symbol_type = _kodo_elf_copy_link_hash_symbol_type;
  v.final_link = _kodo_generic_final_link;
  v.link_split_section = _kodo_generic_link_split_section;
  v.gc_sections = kodo_elf_gc_sections;
  v.merge_sections = _kodo_elf_merge_sections;
  v.is_group_section = kodo_elf_is_group_section;
  v.discard_group = kodo_generic_discard_group;
  v.section_already_linked = _kodo_elf_section_already_linked;
  v.define_common_symbol = kodo_generic_define_common_symbol;

  v.get_dynamic_symtab_upper_bound = _kodo_elf_get_dynamic_symtab_upper_bound;
  v.canonicalize_dynamic_symtab = _kodo_elf_canonicalize_dynamic_symtab;
  v.get_synthetic_symtab = _kodo_elf_get_synthetic_symtab;
  v.get_dynamic_reloc_upper_bound = _kodo_elf_get_dynamic_reloc_upper_bound;
  v.canonicalize_dynamic_reloc = _kodo_elf_canonicalize_dynamic_reloc;

  v.alternative_target = p.alternative;
  // The slot takes a pointer to non-const, hence the cast. The table may still be a constant
  // object, and writing to it through this pointer would then be undefined behaviour.
  v.backend_data = const_cast<elf_backend_data *>(p.backend);
  return v;
}

// The values the generic column gives for every back-end table; families
// start from these.
constexpr uint32_t ELF_BED_GENERIC_FLAGS = ELF_BED_MAY_USE_RELA_P | ELF_BED_DEFAULT_USE_RELA_P |
                                           ELF_BED_RELA_PLTS_AND_COPIES_P | elf_bed_plt_alignment(2) |
                                           ELF_BED_WANT_GOT_SYM | ELF_BED_WANT_DYNBSS | ELF_BED_DEFAULT_EXECSTACK;

// A back-end table with the generic values of every field; the ELF linker's
// own hooks are filled when that layer is present.
constexpr elf_backend_data elf_generic_backend(unsigned arch_size) {
  // Hooks not set below stay null. The writer tests begin_write_processing, fake_sections,
  // section_processing and similar hooks before calling them, so null there means no extra step.
  elf_backend_data b{};
  b.arch = kodo_arch_unknown;
  b.elf_machine_code = EM_NONE;
  b.elf_osabi = ELFOSABI_NONE;
  // One is the neutral alignment: rounding a number up to a multiple of 1 leaves it unchanged. A
  // family with paged memory puts in its real page sizes.
  b.maxpagesize = 1;
  b.minpagesize = 1;
  b.commonpagesize = 1;
  b.dynamic_sec_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  b.section_from_shdr = _kodo_elf_make_section_from_shdr;
  b.get_sec_type_attr = _kodo_elf_get_sec_type_attr;
  b.section_from_phdr = _kodo_elf_make_section_from_phdr;
  b.init_index_section = kodo_void;
  b.reloc_type_class = _kodo_elf_reloc_type_class;
  b.is_function_type = _kodo_elf_is_function_type;
  // assign_section_numbers reports broken SHF_LINK_ORDER links through this hook; setting it to
  // null drops the messages but not the failure.
  b.link_order_error_handler = _kodo_default_error_handler;
  b.kodo_from_remote_memory =
      arch_size == 32 ? _kodo_elf32_kodo_from_remote_memory : _kodo_elf64_kodo_from_remote_memory;
  // The writer reads the ELF class, the header, symbol and relocation sizes, the file alignment
  // and the functions that swap records out through this pointer.
  b.size_info = arch_size == 32 ? &kodo_elf32_size_info : &kodo_elf64_size_info;
  b.obj_attrs_section_type = SHT_GNU_ATTRIBUTES;
  b.archive_symbol_lookup = _kodo_elf_archive_symbol_lookup;
  b.omit_section_dynsym = _kodo_elf_link_omit_section_dynsym;
  b.relocs_compatible = _kodo_elf_default_relocs_compatible;
  b.gc_keep = _kodo_elf_gc_keep;
  b.gc_mark_dynamic_ref = kodo_elf_gc_mark_dynamic_ref_symbol;
  b.gc_mark_hook = _kodo_elf_gc_mark_hook;
  b.copy_indirect_symbol = _kodo_elf_link_hash_copy_indirect;
  b.hide_symbol = _kodo_elf_link_hash_hide_symbol;
  b.emit_relocs = _kodo_elf_link_output_relocs;
  b.action_discarded = _kodo_elf_default_action_discarded;
  b.eh_frame_address_size = _kodo_elf_eh_frame_address_size;
  b.can_make_relative_eh_frame = _kodo_elf_can_make_relative;
  b.can_make_lsda_relative_eh_frame = _kodo_elf_can_make_relative;
  b.encode_eh_address = _kodo_elf_encode_eh_address;
  b.common_definition = _kodo_elf_common_definition;
  b.common_section_index = _kodo_elf_common_section_index;
  b.common_section = _kodo_elf_common_section;
  b.elf_hash_symbol = _kodo_elf_hash_symbol;
  b.got_elt_size = _kodo_elf_default_got_elt_size;
  // RELA is allowed here and REL is not, so elf_fake_sections fills sh_entsize for an SHT_RELA
  // section and leaves that of an SHT_REL section alone. A REL family has to change the flags.
  b.flags = ELF_BED_GENERIC_FLAGS;
  return b;
}

#endif
