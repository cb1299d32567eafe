/* What the simple formats (S-records, Intel hex, Tektronix hex, raw binary,
   Verilog hex, PowerPC boot image) share: the slot pattern of their target
   vectors, the address-ordered list of output blocks, a buffered reader of
   text records and hex-digit helpers.  */
#ifndef KODO_SIMPLE_H
#define KODO_SIMPLE_H

#include "kodo/libkodo.h"
#include "quill/quill.h"

/* S-record writer settings, shared by every program: data bytes per
   record, and whether four-byte addresses are forced.  */
extern unsigned int Chunk;
extern bool S3Forced;

/* The slots every simple format shares; each format then fills its own.  */
constexpr kodo_target kodo_simple_target_pattern() {
  return kodo_target{
      .name = nullptr,
      .family = kodo_family_unknown,
      .data_order = kodo_endian_unknown,
      .header_order = kodo_endian_unknown,
      .file_flag_mask = 0,
      .section_flag_mask = 0,
      .leading_char = 0,
      .archive_pad_char = ' ',
      .archive_max_namelen = 16,
      .getx64 = kodo_getb64,
      .getx_signed_64 = kodo_getb_signed_64,
      .putx64 = kodo_putb64,
      .getx32 = kodo_getb32,
      .getx_signed_32 = kodo_getb_signed_32,
      .putx32 = kodo_putb32,
      .getx16 = kodo_getb16,
      .getx_signed_16 = kodo_getb_signed_16,
      .putx16 = kodo_putb16,
      .h_getx64 = kodo_getb64,
      .h_getx_signed_64 = kodo_getb_signed_64,
      .h_putx64 = kodo_putb64,
      .h_getx32 = kodo_getb32,
      .h_getx_signed_32 = kodo_getb_signed_32,
      .h_putx32 = kodo_putb32,
      .h_getx16 = kodo_getb16,
      .h_getx_signed_16 = kodo_getb_signed_16,
      .h_putx16 = kodo_putb16,
      .check_format = {_kodo_dummy_target, _kodo_dummy_target, _kodo_dummy_target, _kodo_dummy_target},
      .set_format = {kodo_false, kodo_false, _kodo_generic_mkarchive, kodo_false},
      .write_contents = {kodo_false, kodo_false, _kodo_write_archive_contents, kodo_false},
      .close_and_cleanup = kodo_true,
      .free_cached_info = kodo_true,
      .new_section_hook = _kodo_generic_new_section_hook,
      .get_section_contents = _kodo_generic_get_section_contents,
      .get_section_contents_in_window = _kodo_generic_get_section_contents_in_window,
      .copy_private_kodo_data = kodo_true,
      .merge_private_kodo_data = kodo_true,
      .init_private_section_data = _kodo_generic_init_private_section_data,
      .copy_private_section_data = kodo_true,
      .copy_private_symbol_data = kodo_true,
      .copy_private_header_data = kodo_true,
      .set_private_flags = kodo_true,
      .print_private_kodo_data = kodo_true,
      .core_file_failing_command = _kodo_nocore_core_file_failing_command,
      .core_file_failing_signal = _kodo_nocore_core_file_failing_signal,
      .core_file_matches_executable_p = _kodo_nocore_core_file_matches_executable_p,
      .slurp_armap = kodo_false,
      .slurp_extended_name_table = kodo_false,
      .construct_extended_name_table = kodo_false,
      .truncate_arname = kodo_void,
      .write_armap = kodo_false,
      .read_ar_hdr = kodo_nullvoidptr<kodo_archive_element_data, kodo_file *>,
      .write_ar_hdr = kodo_false,
      .openr_next_archived_file = kodo_nullvoidptr<kodo_file, kodo_file *, kodo_file *>,
      .get_elt_at_index = kodo_nullvoidptr<kodo_file, kodo_file *, kodo_symindex>,
      .stat_arch_elt = kodo_generic_stat_arch_elt,
      .update_armap_timestamp = kodo_false,
      .get_symtab_upper_bound = nullptr,
      .canonicalize_symtab = nullptr,
      .make_empty_symbol = _kodo_generic_make_empty_symbol,
      .print_symbol = nullptr,
      .get_symbol_info = nullptr,
      .is_local_label_name = kodo_generic_is_local_label_name,
      .is_special_symbol = kodo_false,
      .get_lineno = kodo_nullvoidptr<kodo_lineno, kodo_file *, kodo_symbol *>,
      .find_nearest_line = kodo_false,
      .find_line = _kodo_generic_find_line,
      .find_inliner_info = kodo_false,
      .make_debug_symbol = kodo_nullvoidptr<kodo_symbol, kodo_file *, void *, unsigned long>,
      .read_minisymbols = _kodo_generic_read_minisymbols,
      .minisymbol_to_symbol = _kodo_generic_minisymbol_to_symbol,
      .get_reloc_upper_bound = _kodo_norelocs_get_reloc_upper_bound,
      .canonicalize_reloc = _kodo_norelocs_canonicalize_reloc,
      .reloc_type_lookup = kodo_nullvoidptr<const kodo_reloc_howto, kodo_file *, kodo_reloc_code>,
      .reloc_name_lookup = kodo_nullvoidptr<const kodo_reloc_howto, kodo_file *, const char *>,
      .set_arch_mach = nullptr,
      .set_section_contents = nullptr,
      .sizeof_headers = kodo_0,
      .get_relocated_section_contents = kodo_generic_get_relocated_section_contents,
      .relax_section = kodo_generic_relax_section,
      .link_hash_table_create = _kodo_generic_link_hash_table_create,
      .link_hash_table_free = _kodo_generic_link_hash_table_free,
      .link_add_symbols = _kodo_generic_link_add_symbols,
      .link_just_syms = _kodo_generic_link_just_syms,
      .copy_link_hash_symbol_type = _kodo_generic_copy_link_hash_symbol_type,
      .final_link = _kodo_generic_final_link,
      .link_split_section = _kodo_generic_link_split_section,
      .gc_sections = kodo_generic_gc_sections,
      .merge_sections = kodo_generic_merge_sections,
      .is_group_section = kodo_generic_is_group_section,
      .discard_group = kodo_generic_discard_group,
      .section_already_linked = _kodo_generic_section_already_linked,
      .define_common_symbol = kodo_generic_define_common_symbol,
      .get_dynamic_symtab_upper_bound = _kodo_n1,
      .canonicalize_dynamic_symtab = _kodo_n1,
      .get_synthetic_symtab = _kodo_n1,
      .get_dynamic_reloc_upper_bound = _kodo_n1,
      .canonicalize_dynamic_reloc = _kodo_n1,
      .alternative_target = nullptr,
      .backend_data = nullptr,
  };
}

/* One block of output contents kept until the file is written.  */
struct simple_block {
  simple_block *next;
  uint8_t *data;
  kodo_vma where;
  kodo_size_type size;
};

struct simple_blocks {
  simple_block *head;
  simple_block *tail;
};

/* Copies COUNT bytes at WHERE into the file's pool and keeps them in
   address order (a block at or above the last one is appended, any other
   goes before the first block not below it).  False on allocation
   failure.  */
bool simple_store_block(kodo_file *, simple_blocks *, kodo_vma where, const void *data, kodo_size_type count);

/* A reader of a file's bytes from a position on, for the text formats: a
   byte at a time, or a run of bytes, through a buffer.  */
struct simple_input {
  kodo_file *file;
  kodo_file_ptr start; /* file position of buf[0] */
  size_t pos;
  size_t len;
  bool at_eof; /* the last read came back short */
  uint8_t buf[8192];
};

/* False when the seek fails.  */
bool simple_input_start(simple_input *, kodo_file *, kodo_file_ptr where);
/* The next byte, or -1 at the end of the file or after a read error (the
   library error then tells which: kodo_error_file_truncated for the end).  */
int simple_getc(simple_input *);
/* Reads up to N bytes; the count read.  */
size_t simple_read(simple_input *, uint8_t *dest, size_t n);
/* The file position of the next byte.  */
inline kodo_file_ptr simple_tell(const simple_input *in) { return in->start + (kodo_file_ptr)in->pos; }

inline bool simple_ishex(int c) { return c >= 0 && c < 256 && hex_value[c] != 99; }

/* The bytes of 2 * N hex digits; false at the first character that is not
   a hex digit, whose index goes to *BAD.  */
bool simple_decode_hex(const uint8_t *digits, size_t n, uint8_t *out, size_t *bad);

/* Two upper-case hex digits of a byte.  */
inline char *simple_put_hex2(char *dst, unsigned int byte) {
  static const char digits[] = "0123456789ABCDEF";
  dst[0] = digits[(byte >> 4) & 0xf];
  dst[1] = digits[byte & 0xf];
  return dst + 2;
}

/* The character as a report shows it: itself when printable, else a
   backslash and three octal digits.  BUF holds at least 5 bytes.  */
const char *simple_show_char(int c, char *buf);

/* Reports the unexpected character C at line LINENO with MESSAGE (taking
   the file, the line and the character as shown by simple_show_char).  At
   the end of the file (C < 0) nothing is reported: the error becomes
   kodo_error_file_truncated unless the read failed.  */
void simple_bad_byte(kodo_file *, unsigned int lineno, int c, const char *message);

/* Adds COUNT bytes at ADDR, found at file position FILEPOS, to the run of
   data being built in *SEC: it grows when the bytes continue it, else a
   new section ".secN" (N the section count plus one) is made and becomes
   the one being built; with EMPTY_TOO false no section is made for 0
   bytes.  False when the section cannot be made.  */
bool simple_data_run(kodo_file *, kodo_section **sec, kodo_vma addr, kodo_size_type count, kodo_file_ptr filepos,
                     bool empty_too);

/* The name PREFIX + "_" + the file's name + "_" + SUFFIX ("_binary_%s_%s"
   and the like) in the file's pool, every character that is not an ASCII
   letter or digit turned into "_"; empty when the allocation fails.  */
const char *simple_mangle_name(kodo_file *, const char *prefix, const char *suffix);

/* Three symbols over a file's one section: start (0), end (the section
   size) and size (absolute), named through simple_mangle_name; the array
   is null-terminated.  False when the symbols cannot be allocated.  */
bool simple_start_end_size_symbols(kodo_file *, kodo_section *, const char *prefix, kodo_symbol **);

#endif /* KODO_SIMPLE_H */
