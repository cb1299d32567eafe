// Internal records of the DWARF 2/3 line-lookup cache, shared by the unit
// reader (dwarf2.cc), the line-program decoder (dwarf2-line.cc) and the DIE
// scan (dwarf2-func.cc).
#ifndef KODO_DWARF2_INT_H
#define KODO_DWARF2_INT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kodo/kodo.h"
#include "kodo/libkodo.h"
#include "kodo/cursor.h"

// The DWARF codes the lookup uses.
enum : uint32_t {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,

  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b,
  DW_AT_external = 0x3f,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_MIPS_linkage_name = 0x2007,

  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_ref_sig8 = 0x20,

  DW_OP_addr = 0x03,
};

constexpr unsigned ABBREV_HASH_SIZE = 121;

struct dwarf2_arange {
  dwarf2_arange *next;
  kodo_vma low;
  kodo_vma high;  // exclusive; 0 in the first node marks an empty list
};

struct dwarf2_attr_abbrev {
  uint32_t name;
  uint32_t form;
};

struct dwarf2_abbrev {
  uint32_t number;
  uint32_t tag;
  uint32_t has_children;
  uint32_t num_attrs;
  dwarf2_attr_abbrev *attrs;
  dwarf2_abbrev *next;
};

struct dwarf2_block {
  uint32_t size;
  const uint8_t *data;  // inside a section buffer
};

// One attribute value.  Only the member that the form gives is set; the
// others stay zero, so a number read from a string form is 0.
struct dwarf2_attribute {
  uint32_t name;
  uint32_t form;
  uint64_t val;
  const char *str;
  dwarf2_block blk;
};

// File index of a row: a file-table number, DWARF2_NO_FILE for none, or 0
// for a number that was out of range when the row was made ("<unknown>").
constexpr uint32_t DWARF2_NO_FILE = 0xffffffff;

struct dwarf2_line_info {
  kodo_vma address;
  uint32_t file;
  uint32_t line;
  uint32_t column;
  int32_t end_sequence;
};

// A sequence after decoding: its rows in descending order of address (a row
// without the end flag above one with it at the same address), so rows[0]
// is the sequence's highest row.
struct dwarf2_line_sequence {
  kodo_vma low_pc;
  dwarf2_line_info *rows;
  uint32_t num_rows;
};

struct dwarf2_fileinfo {
  const char *name;  // inside the line buffer
  uint32_t dir;
  uint32_t time;
  uint32_t size;
};

struct dwarf2_line_table {
  kodo_file *file;
  uint32_t num_files;
  uint32_t num_dirs;
  uint32_t num_sequences;
  const char *comp_dir;
  const char **dirs;
  dwarf2_fileinfo *files;
  dwarf2_line_sequence *sequences;  // sorted by address, non-overlapping
  const char **names;               // composed file names, made on first use
};

struct dwarf2_funcinfo {
  dwarf2_funcinfo *next;
  dwarf2_funcinfo *caller;
  const char *caller_file;
  uint32_t caller_line;
  const char *file;
  uint32_t line;
  uint32_t tag;
  const char *name;
  dwarf2_arange arange;
  kodo_section *sec;
};

struct dwarf2_varinfo {
  dwarf2_varinfo *next;
  const char *file;
  uint32_t line;
  uint32_t tag;
  const char *name;
  kodo_vma addr;
  kodo_section *sec;
  unsigned stack : 1;
};

// Index over the address ranges of a unit's function entries, so that the
// function of an address is found without walking every entry.
struct dwarf2_func_index;

struct dwarf2_stash;

struct dwarf2_comp_unit {
  dwarf2_comp_unit *next_older;
  dwarf2_comp_unit *next_newer;
  kodo_file *file;
  dwarf2_arange arange;
  const char *name;
  dwarf2_abbrev **abbrevs;
  int error;
  const char *comp_dir;
  int stmtlist;
  const uint8_t *info_ptr_unit;  // the unit's length field
  const uint8_t *sec_info_ptr;   // base of DW_FORM_ref_addr
  uint64_t line_offset;
  const uint8_t *first_child_die_ptr;
  const uint8_t *end_ptr;
  dwarf2_line_table *line_table;
  dwarf2_funcinfo *function_table;
  dwarf2_varinfo *variable_table;
  dwarf2_stash *stash;
  int version;
  uint8_t addr_size;
  uint8_t offset_size;
  kodo_vma base_address;
  int cached;
  dwarf2_func_index *func_index;
  /* Place among the units read (0 for the first) and the version of its
     ranges in the unit index.  */
  uint32_t seq;
  uint32_t index_version;
};

struct dwarf2_adjusted_section {
  kodo_section *section;
  kodo_vma adj_vma;
};

struct dwarf2_info_hash_table;

struct dwarf2_stash {
  dwarf2_comp_unit *all_comp_units;  // newest
  dwarf2_comp_unit *last_comp_unit;  // oldest
  const uint8_t *info_ptr;           // null: no information
  const uint8_t *info_ptr_end;
  kodo_file *debug_file;
  kodo_section *sec;
  const uint8_t *sec_info_ptr;
  uint8_t *info_ptr_memory;
  kodo_symbol **syms;
  uint8_t *dwarf_abbrev_buffer;
  uint64_t dwarf_abbrev_size;
  uint8_t *dwarf_line_buffer;
  uint64_t dwarf_line_size;
  uint8_t *dwarf_str_buffer;
  uint64_t dwarf_str_size;
  uint8_t *dwarf_ranges_buffer;
  uint64_t dwarf_ranges_size;
  dwarf2_funcinfo *inliner_chain;
  unsigned adjusted_section_count;
  dwarf2_adjusted_section *adjusted_sections;
  dwarf2_adjusted_section *adjusted_by_section;  // sorted by section
  bool sections_placed;                          // the temporary addresses are in the sections
  int32_t info_hash_count;
  dwarf2_info_hash_table *funcinfo_hash_table;
  dwarf2_info_hash_table *varinfo_hash_table;
  dwarf2_comp_unit *hash_units_head;
  int info_hash_status;
  // Set up once from the debug file: addresses sign-extended, and the file
  // opened through the debug link (closed by the clean-up).
  bool sign_extend;
  kodo_file *separate_debug_file;
  char *separate_debug_name;
  /* Indexes kept on the heap; freed by the clean-up.  */
  struct dwarf2_heap *heap;
  uint32_t units_read;
  // A lookup ran out of memory: the tables it left half made answer no
  // lookup any more, and each fails with that error.
  bool out_of_memory;
};

// dwarf2.cc: sections, readers, units, ranges.
bool dwarf2_read_section(kodo_file *file, const char *name, const char *compressed_name, kodo_symbol **syms,
                         uint64_t offset, uint8_t **buffer, uint64_t *size);
kodo_cursor dwarf2_unit_cursor(const dwarf2_comp_unit *unit, const uint8_t *p);
kodo_vma dwarf2_read_address(const dwarf2_comp_unit *unit, kodo_cursor &c);
bool dwarf2_read_attribute(dwarf2_attribute *attr, const dwarf2_attr_abbrev *abbrev_attr, dwarf2_comp_unit *unit,
                           kodo_cursor &c);
dwarf2_abbrev *dwarf2_lookup_abbrev(uint32_t number, dwarf2_abbrev **abbrevs);

// dwarf2-ranges.cc: ranges and the index of unit ranges.
bool dwarf2_arange_add(dwarf2_stash *stash, kodo_file *file, dwarf2_arange *first, kodo_vma low, kodo_vma high);
bool dwarf2_arange_contains(const dwarf2_arange *first, kodo_vma addr);
bool dwarf2_read_rangelist(dwarf2_comp_unit *unit, dwarf2_arange *arange, uint64_t offset);
dwarf2_heap *dwarf2_new_heap(void);
void dwarf2_delete_heap(dwarf2_heap *heap);
// To be called whenever a unit's ranges may have changed.
void dwarf2_unit_ranges_changed(dwarf2_comp_unit *unit);
// The units not in error whose ranges hold ADDR, newest first; valid until
// the next call.
const std::vector<dwarf2_comp_unit *> &dwarf2_units_holding(dwarf2_stash *stash, kodo_vma addr);

// dwarf2-line.cc: line programs and file names.
dwarf2_line_table *dwarf2_decode_line_info(dwarf2_comp_unit *unit, dwarf2_stash *stash);
const char *dwarf2_concat_filename(dwarf2_line_table *table, uint32_t file);
// Line of an address in a decoded table: true with the row's file and line,
// false when no sequence or row covers it.
bool dwarf2_lookup_address_in_line_table(dwarf2_line_table *table, kodo_vma addr, const char **filename,
                                         unsigned *line);

// dwarf2-func.cc: functions, variables and name tables.
bool dwarf2_comp_unit_maybe_decode_line_info(dwarf2_comp_unit *unit, dwarf2_stash *stash);
dwarf2_funcinfo *dwarf2_lookup_function(dwarf2_comp_unit *unit, kodo_vma addr);
bool dwarf2_stash_maybe_update_info_hash_tables(dwarf2_stash *stash);
dwarf2_info_hash_table *dwarf2_create_info_hash_table(kodo_file *file);
void dwarf2_free_info_hash_table(dwarf2_info_hash_table *table);
bool dwarf2_info_hash_lookup_funcinfo(dwarf2_info_hash_table *table, kodo_symbol *sym, kodo_vma addr,
                                      const char **filename, unsigned *line);
bool dwarf2_info_hash_lookup_varinfo(dwarf2_info_hash_table *table, kodo_symbol *sym, kodo_vma addr,
                                     const char **filename, unsigned *line);
bool dwarf2_comp_unit_find_line(dwarf2_comp_unit *unit, kodo_symbol *sym, kodo_vma addr, const char **filename,
                                unsigned *line);

#endif
