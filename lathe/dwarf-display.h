// What the DWARF section displays share: the table of known debugging
// sections, their loading, the per-file reading state, the bounded readers,
// the unit table built from .debug_info and the small common printers.
#ifndef LATHE_DWARF_DISPLAY_H
#define LATHE_DWARF_DISPLAY_H

#include <cstdint>
#include <vector>

#include "kodo/cursor.h"
#include "lathe/dwarf.h"
#include "lathe/lathecomm.h"

// One debugging section as the displays see it.
struct dwarf_section {
  const char *uncompressed_name;
  const char *compressed_name;
  // Whichever of the two names the file's section had when it was loaded.
  const char *name;
  unsigned char *start;
  // Address of the section start: 0 unless the section is loaded.
  uint64_t address;
  uint64_t size;
};

// Rows of debug_displays.
enum class dwarf_row : int {
  abbrev,
  aranges,
  frame,
  info,
  line,
  pubnames,
  eh_frame,
  macinfo,
  str,
  loc,
  pubtypes,
  ranges,
  static_func,
  static_vars,
  types,
  weaknames,
  count
};

struct dwarf_section_display {
  dwarf_section section;
  int (*display)(dwarf_section *, kodo_file *);
  int *enabled;
  unsigned relocate : 1;
};

extern dwarf_section_display debug_displays[(int)dwarf_row::count];

inline dwarf_section *debug_section(dwarf_row row) { return &debug_displays[(int)row].section; }

int load_specific_debug_section(dwarf_row row, kodo_section *section, kodo_file *file);
int load_debug_section(dwarf_row row, kodo_file *file);
void free_debug_section(dwarf_row row);
void free_debug_memory(void);

// Per-file reading state, set by dump_dwarf.
extern int eh_addr_size;
extern int is_relocatable;

// A cursor over the whole of a loaded section, and one placed at OFFSET of
// it (failed when the offset is past the end).
kodo_cursor section_cursor(const dwarf_section *section);
kodo_cursor section_cursor_at(const dwarf_section *section, uint64_t offset);
// Offset of the cursor's position from the section start.
uint64_t section_offset(const dwarf_section *section, const kodo_cursor &c);
// Moves the cursor to OFFSET of the section; sets its error when that is
// past the end.
void seek_to(const dwarf_section *section, kodo_cursor &c, uint64_t offset);

// The length that opens a unit, set or entry: 4 bytes, or 0xffffffff and 8
// bytes in the 64-bit format.
struct unit_length {
  uint64_t length;
  unsigned initial_size;  // 4 or 12
  unsigned offset_size;   // 4 or 8
};
unit_length read_unit_length(kodo_cursor &c);
// Offset of the end of the unit whose length was read at OFFSET; beyond
// the section size (saturating) when the length runs past it.
uint64_t unit_end(const dwarf_section *section, uint64_t offset, const unit_length &l);

// SIZE bytes in the file's byte order.  Widths other than 1, 2, 3, 4 and 8
// are reported ("Unhandled data length") and read as 0; the bytes are still
// stepped over.
uint64_t byte_get(kodo_cursor &c, int size);
// The same, sign-extended from the top bit of the field.
int64_t byte_get_signed(kodo_cursor &c, int size);
uint64_t read_uleb128(kodo_cursor &c);
int64_t read_sleb128(kodo_cursor &c);

// DWARF pointer encodings.
const int DW_EH_PE_pcrel = 0x10;
int size_of_encoded_value(int encoding);
// An encoded pointer without its application bits.
uint64_t get_encoded_value(kodo_cursor &c, int encoding);
// ADDRESS cut to the file's address width.
uint64_t address_in_width(uint64_t address);
// An encoded pointer of SECTION at the cursor, a pc-relative one counted
// from the field's address, cut to the file's address width.  The other
// applications have no base here: their value is the stored one.
uint64_t read_encoded_pointer(const dwarf_section *section, kodo_cursor &c, int encoding);

// An address column: 16 hex digits and a space, 8 for BYTE_SIZE 4.
void print_dwarf_vma(uint64_t value, unsigned byte_size);
// " N byte block: " and the bytes; steps the cursor over the block.
void display_block(kodo_cursor &c, uint64_t length);

// "Data ... runs past the end" for the item at OFFSET of the section.
void warn_truncated(const dwarf_section *section, uint64_t offset);

// "r%d": no register name table fits the machines this system reads.
const char *regname(uint64_t reg, int row);

// Prints one location expression of LENGTH bytes at the cursor's position;
// true when it used DW_OP_fbreg.
bool decode_location_expression(kodo_cursor c, unsigned pointer_size, uint64_t length, uint64_t cu_offset,
                                const dwarf_section *section);

const char *get_TAG_name(uint64_t tag);
const char *get_AT_name(uint64_t attribute);
const char *get_FORM_name(uint64_t form);

// One unit of .debug_info with the list offsets its entries name.
struct debug_info_entry {
  unsigned pointer_size;
  uint64_t cu_offset;
  uint64_t base_address;
  std::vector<uint64_t> loc_offsets;
  std::vector<int> have_frame_base;
  std::vector<uint64_t> range_lists;
};

extern debug_info_entry *debug_information;
// 0: no table for this file yet; -1: building it failed; else units.
extern int num_debug_info_entries;

// Builds the unit table on first use; the number of units, 0 when the
// table cannot be built.
int load_debug_info(kodo_file *file);
void free_debug_info(void);
void free_abbrevs(void);
// The unit whose header is at OFFSET of .debug_info, or null.
const debug_info_entry *find_debug_info_for_offset(uint64_t offset);

int display_debug_abbrev(dwarf_section *, kodo_file *);
int display_debug_info(dwarf_section *, kodo_file *);
int display_debug_types(dwarf_section *, kodo_file *);
int display_debug_lines(dwarf_section *, kodo_file *);
int display_debug_aranges(dwarf_section *, kodo_file *);
int display_debug_pubnames(dwarf_section *, kodo_file *);
int display_debug_ranges(dwarf_section *, kodo_file *);
int display_debug_loc(dwarf_section *, kodo_file *);
int display_debug_str(dwarf_section *, kodo_file *);
int display_debug_macinfo(dwarf_section *, kodo_file *);
int display_debug_frames(dwarf_section *, kodo_file *);

#endif
