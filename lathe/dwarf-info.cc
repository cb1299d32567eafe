// The debugging information entries of .debug_info and .debug_types, the
// abbreviation tables of .debug_abbrev, and the table of units with the
// location-list and range-list offsets their entries name.
#include "lathe/dwarf-display.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

// One element for each unit in section order, allocated by process_debug_info and released by
// free_debug_info.
debug_info_entry *debug_information;
// Zero while no table has been built, the number of units once it has, and -1 after
// load_debug_info failed, so that it does not try again.
int num_debug_info_entries;

namespace {

enum dwarf_form : uint64_t {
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
};

enum dwarf_attribute : uint64_t {
  DW_AT_location = 0x02,
  DW_AT_ordering = 0x09,
  DW_AT_low_pc = 0x11,
  DW_AT_language = 0x13,
  DW_AT_visibility = 0x17,
  DW_AT_import = 0x18,
  DW_AT_string_length = 0x19,
  DW_AT_inline = 0x20,
  DW_AT_lower_bound = 0x22,
  DW_AT_return_addr = 0x2a,
  DW_AT_upper_bound = 0x2f,
  DW_AT_accessibility = 0x32,
  DW_AT_calling_convention = 0x36,
  DW_AT_data_member_location = 0x38,
  DW_AT_encoding = 0x3e,
  DW_AT_frame_base = 0x40,
  DW_AT_identifier_case = 0x42,
  DW_AT_segment = 0x46,
  DW_AT_static_link = 0x48,
  DW_AT_use_location = 0x4a,
  DW_AT_virtuality = 0x4c,
  DW_AT_vtable_elem_location = 0x4d,
  DW_AT_allocated = 0x4e,
  DW_AT_associated = 0x4f,
  DW_AT_data_location = 0x50,
  DW_AT_stride = 0x51,
  DW_AT_ranges = 0x55,
};

const uint64_t DW_TAG_entry_point = 0x03;
const uint64_t DW_TAG_compile_unit = 0x11;
const uint64_t DW_TAG_subprogram = 0x2e;

// --- The current abbreviation set ------------------------------------------

struct abbrev_attr {
  uint64_t attribute;
  uint64_t form;
};

// The attributes lie in the shared abbrev_attrs vector, from first_attr on. An index is kept
// instead of a pointer because that vector moves as it grows.
struct abbrev_entry {
  uint64_t entry;
  uint64_t tag;
  // Non-zero when the entries that follow are one level deeper.
  int children;
  size_t first_attr;
  size_t num_attrs;
};

// Filled together with abbrev_attrs and abbrev_index, and emptied together with them by
// free_abbrevs.
std::vector<abbrev_entry> abbrevs;
std::vector<abbrev_attr> abbrev_attrs;
// Abbreviation number -> its first entry in the set.
std::unordered_map<uint64_t, size_t> abbrev_index;
// The .debug_abbrev offset the current set was read from, when it was read
// for a unit; units sharing a set then read it once.
bool abbrev_set_cached;
// Has a meaning only while abbrev_set_cached is true.
uint64_t abbrev_set_offset;

// The pointer is good until the set is changed or freed. If a number was defined twice, the first
// definition is returned.
const abbrev_entry *find_abbrev(uint64_t number) {
  auto it = abbrev_index.find(number);
  return it == abbrev_index.end() ? nullptr : &abbrevs[it->second];
}

// Reads one abbreviation set at the cursor into the (empty) current set.
// True when another set follows, the cursor then being at its start.
// *TRUNCATED is set when the data ended inside an entry.
bool process_abbrev_section(kodo_cursor &c, bool *truncated) {
  *truncated = false;
  // Refuses to mix two sets: callers must call free_abbrevs first.
  if (!abbrevs.empty()) return false;
  while (!c.at_end()) {
    uint64_t entry = read_uleb128(c);
    if (!c.ok()) break;
    // A zero number closes the set. Bytes after it mean another set, which display_debug_abbrev
    // goes on to read.
    if (entry == 0) return !c.at_end();
    uint64_t tag = read_uleb128(c);
    int children = c.get8();
    if (!c.ok()) break;
    // The current size of abbrev_attrs is where this entry's first attribute will be put, so it
    // has to be taken before the loop below adds to it.
    abbrev_entry e = {entry, tag, children, abbrev_attrs.size(), 0};
    for (;;) {
      uint64_t attribute = read_uleb128(c);
      uint64_t form = read_uleb128(c);
      // The list ends with a pair of zeros. The form is read before this test so that both are
      // consumed.
      if (!c.ok() || attribute == 0) break;
      abbrev_attrs.push_back({attribute, form});
      e.num_attrs++;
    }
    // The index is taken before the push, when the size equals the new entry's position. emplace
    // leaves an existing number alone, which makes the first definition win.
    abbrev_index.emplace(entry, abbrevs.size());
    abbrevs.push_back(e);
    // A cut-off entry is kept with the attributes read so far, so it can still be listed.
    if (!c.ok()) break;
  }
  *truncated = !c.ok();
  return false;
}

// Makes the set at OFFSET of .debug_abbrev current for a unit.
void load_unit_abbrevs(uint64_t offset) {
  if (abbrev_set_cached && abbrev_set_offset == offset) return;
  // If the offset turns out to be beyond the section, the set stays empty. Entries of the unit
  // then fail to find their abbreviation, instead of being decoded with the previous unit's set.
  free_abbrevs();
  const dwarf_section *sec = debug_section(dwarf_row::abbrev);
  if (offset < sec->size) {
    kodo_cursor c = section_cursor_at(sec, offset);
    bool truncated;
    process_abbrev_section(c, &truncated);
    abbrev_set_cached = true;
    abbrev_set_offset = offset;
  } else
    warn(_("Debug info is corrupted, abbrev offset (%lx) is larger than abbrev section size (%lx)\n"),
         (unsigned long)offset, (unsigned long)sec->size);
}

// --- Walk state ---------------------------------------------------------------

int need_base_address;
// Whether DW_AT_frame_base has been met since the last subprogram or entry point began. It is
// stored with each location list and decides the note after an expression that uses DW_OP_fbreg.
int have_frame_base;
// Units of the table that the walk that built it reached, a prefix of it.
int debug_info_units_seen;

// A text length for "%.*s".
int print_length(size_t n) { return n > 0x7fffffff ? 0x7fffffff : (int)n; }

// Reads a NUL-terminated string.  One with no NUL before the end of the
// section is the rest of the section, and the cursor is then failed.
const char *read_string(kodo_cursor &c, int *length) {
  // Kept because the cursor gives no string when the terminator is missing, and the text up to the
  // section end is then returned from here.
  const char *start = (const char *)c.ptr;
  const char *s = c.cstring();
  if (s != nullptr) {
    *length = print_length(strlen(s));
    return s;
  }
  *length = print_length(c.left());
  c.ptr = c.end;
  return start;
}

// The string at OFFSET of .debug_str, cut at the section end.
const char *fetch_indirect_string(uint64_t offset, int *length) {
  const dwarf_section *sec = debug_section(dwarf_row::str);
  if (sec->start == nullptr) {
    const char *text = _("<no .debug_str section>");
    *length = (int)strlen(text);
    return text;
  }
  // Offsets may include the section's address. One below that address wraps to a huge number and
  // is caught by the test that follows.
  offset -= sec->address;
  if (offset >= sec->size) {
    warn(_("DW_FORM_strp offset too big: %lx\n"), (unsigned long)offset);
    const char *text = _("<offset is too big>");
    *length = (int)strlen(text);
    return text;
  }
  const char *s = (const char *)sec->start + offset;
  *length = print_length(strnlen(s, sec->size - offset));
  return s;
}

// Shared by record_list_offsets and display_attr_meaning, so that an attribute shown as a location
// list is also one whose offset is recorded.
bool is_location_attribute(uint64_t attribute) {
  switch (attribute) {
    case DW_AT_frame_base:
    case DW_AT_location:
    case DW_AT_string_length:
    case DW_AT_return_addr:
    case DW_AT_data_member_location:
    case DW_AT_vtable_elem_location:
    case DW_AT_segment:
    case DW_AT_static_link:
    case DW_AT_use_location: return true;
    default: return false;
  }
}

void record_list_offsets(uint64_t attribute, uint64_t form, uint64_t uvalue, debug_info_entry *unit) {
  // With these forms the value is an offset into a list section. With a block form the expression
  // is stored in place and there is nothing to record.
  bool offset_form = form == DW_FORM_data4 || form == DW_FORM_data8;
  // Set before the push below, so a list that belongs to DW_AT_frame_base itself is recorded as
  // having a frame base.
  if (attribute == DW_AT_frame_base) have_frame_base = 1;
  if (is_location_attribute(attribute)) {
    if (offset_form) {
      unit->loc_offsets.push_back(uvalue);
      // Parallel to loc_offsets: element i tells about the list at offset i, so both must be
      // pushed together.
      unit->have_frame_base.push_back(have_frame_base);
    }
  } else if (attribute == DW_AT_low_pc) {
    if (need_base_address) unit->base_address = uvalue;
  } else if (attribute == DW_AT_ranges && offset_form)
    unit->range_lists.push_back(uvalue);
}

// Null for an unknown code, which lets the caller tell the implementation-defined range from the
// rest.
const char *language_name(uint64_t value) {
  switch (value) {
    case 1: return "(ANSI C)";
    case 2: return "(non-ANSI C)";
    case 3: return "(Ada)";
    case 4: return "(C++)";
    case 5: return "(Cobol 74)";
    case 6: return "(Cobol 85)";
    case 7: return "(FORTRAN 77)";
    case 8: return "(Fortran 90)";
    case 9: return "(ANSI Pascal)";
    case 10: return "(Modula 2)";
    case 11: return "(Java)";
    case 12: return "(ANSI C99)";
    case 13: return "(ADA 95)";
    case 14: return "(Fortran 95)";
    case 15: return "(PLI)";
    case 16: return "(Objective C)";
    case 17: return "(Objective C++)";
    case 18:
    case 0x8765: return "(Unified Parallel C)";
    case 19: return "(D)";
    case 20: return "(Python)";
    case 0x8001: return "(MIPS assembler)";
    default: return nullptr;
  }
}

const char *encoding_name(uint64_t value) {
  // Indexed directly by the value, so the order matters: 5 selects "(signed)".
  static const char *const names[] = {
      "(void)",          "(machine address)", "(boolean)",        "(complex float)",
      "(float)",         "(signed)",          "(signed char)",    "(unsigned)",
      "(unsigned char)", "(imaginary float)", "(packed_decimal)", "(numeric_string)",
      "(edited)",        "(signed_fixed)",    "(unsigned_fixed)", "(decimal float)",
  };
  static const char *const hp_names[] = {
      "(HP_float80)",      "(HP_complex_float80)",   "(HP_float128)",           "(HP_complex_float128)",
      "(HP_floathpintel)", "(HP_imaginary_float80)", "(HP_imaginary_float128)",
  };
  if (value < sizeof names / sizeof names[0]) return names[value];
  // Tested before the general user range, which contains these seven values from 0x80 to 0x86.
  if (value >= 0x80 && value < 0x80 + sizeof hp_names / sizeof hp_names[0]) return hp_names[value - 0x80];
  if (value >= 0x80 && value <= 0xff) return _("(user defined type)");
  return _("(unknown type)");
}

// Attributes whose values name one of a few choices.
struct value_names {
  // One row for each attribute whose values are consecutive numbers starting at first.
  uint64_t attribute;
  uint64_t first;  // the value of names[0]
  const char *const *names;
  size_t count;
  // The value is passed to this format even if it has no conversion for it; printf ignores the
  // extra argument.
  const char *other;  // a format for the value when it is none of them
};

const char *const inline_names[] = {
    N_("(not inlined)"),
    N_("(inlined)"),
    N_("(declared as inline but ignored)"),
    N_("(declared as inline and inlined)"),
};
const char *const accessibility_names[] = {
    N_("(public)"),
    N_("(protected)"),
    N_("(private)"),
};
const char *const visibility_names[] = {
    N_("(local)"),
    N_("(exported)"),
    N_("(qualified)"),
};
const char *const virtuality_names[] = {
    N_("(none)"),
    N_("(virtual)"),
    N_("(pure_virtual)"),
};
const char *const identifier_case_names[] = {
    N_("(case_sensitive)"),
    N_("(up_case)"),
    N_("(down_case)"),
    N_("(case_insensitive)"),
};

// Takes the count from the array itself, so names must be the array and not a pointer to it.
#define VALUE_NAMES(attribute, first, names, other) \
  { attribute, first, names, sizeof names / sizeof names[0], other }

const value_names attribute_values[] = {
    VALUE_NAMES(DW_AT_inline, 0, inline_names, N_("  (Unknown inline attribute value: %lx)")),
    VALUE_NAMES(DW_AT_accessibility, 1, accessibility_names, N_("(unknown accessibility)")),
    VALUE_NAMES(DW_AT_visibility, 1, visibility_names, N_("(unknown visibility)")),
    VALUE_NAMES(DW_AT_virtuality, 0, virtuality_names, N_("(unknown virtuality)")),
    VALUE_NAMES(DW_AT_identifier_case, 0, identifier_case_names, N_("(unknown case)")),
};

#undef VALUE_NAMES

// The explanation printed after a value, for the attributes that have one.
void display_attr_meaning(uint64_t attribute, uint64_t form, uint64_t uvalue, const kodo_cursor *block,
                          uint64_t block_length, uint64_t cu_offset, unsigned pointer_size, uint64_t value_offset,
                          const dwarf_section *section) {
  for (const value_names &v : attribute_values)
    if (v.attribute == attribute) {
      // The lower bound is tested first, so the subtraction cannot wrap. For DW_AT_visibility,
      // which starts at 1, the value 3 gives index 2, "(qualified)".
      if (uvalue >= v.first && uvalue - v.first < v.count)
        printf("%s", _(v.names[uvalue - v.first]));
      else
        printf(_(v.other), (unsigned long)uvalue);
      return;
    }

  switch (attribute) {
    case DW_AT_ordering:
      if (uvalue == 0)
        printf(_("(row major)"));
      else if (uvalue == 1)
        printf(_("(column major)"));
      else if (uvalue == (uint64_t)-1)
        printf(_("(undefined)"));
      return;

    case DW_AT_language:
      if (const char *name = language_name(uvalue))
        printf("%s", name);
      else if (uvalue >= 0x8000 && uvalue <= 0xffff)
        printf(_("(implementation defined: %lx)"), (unsigned long)uvalue);
      else
        printf(_("(Unknown: %lx)"), (unsigned long)uvalue);
      return;

    case DW_AT_encoding: printf("%s", encoding_name(uvalue)); return;

    case DW_AT_calling_convention:
      if (uvalue == 1)
        printf(_("(normal)"));
      else if (uvalue == 2)
        printf(_("(program)"));
      else if (uvalue == 3)
        printf(_("(nocall)"));
      else if (uvalue >= 0x40 && uvalue <= 0xff)
        printf(_("(user defined)"));
      else
        printf(_("(unknown convention)"));
      return;

    case DW_AT_import: {
      // This form holds a type signature and not an offset, so there is no entry to look up.
      if (form == DW_FORM_ref_sig8) return;
      uint64_t target = uvalue;
      // These forms count from the start of the unit, but the entry is read by section offset:
      // 0x2d in a unit at 0x100 becomes 0x12d.
      if (form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4) target += cu_offset;
      // The check has to come before the read below, which goes straight to the section's bytes.
      if (target >= section->size) {
        warn(_("Offset %lx used as value for DW_AT_import attribute of DIE at offset %lx is too big.\n"),
             (unsigned long)target, (unsigned long)value_offset);
        return;
      }
      // Decoded from the section rather than through the walk's cursor, so the walk's position is
      // not disturbed.
      uint64_t number =
          kodo_decode_leb128(section->start + target, section->start + section->size, false, nullptr, nullptr);
      printf(_("[Abbrev Number: %ld"), (long)number);
      if (const abbrev_entry *entry = find_abbrev(number)) printf(" (%s)", get_TAG_name(entry->tag));
      printf("]");
    }
      return;

    default: break;
  }

  bool location = is_location_attribute(attribute);
  // Set here as well because record_list_offsets runs only while the table is being built, and the
  // note below is needed in a plain listing too.
  if (attribute == DW_AT_frame_base) have_frame_base = 1;
  if (location && (form == DW_FORM_data4 || form == DW_FORM_data8)) printf(_("(location list)"));
  if (location || attribute == DW_AT_lower_bound || attribute == DW_AT_upper_bound || attribute == DW_AT_allocated ||
      attribute == DW_AT_associated || attribute == DW_AT_data_location || attribute == DW_AT_stride)
    if (block != nullptr) {
      printf("(");
      // The block cursor was taken before the value was printed, so it still points to the first
      // byte of the expression.
      bool frame_base = decode_location_expression(*block, pointer_size, block_length, cu_offset, section);
      printf(")");
      if (frame_base && !have_frame_base) printf(_(" [without DW_AT_frame_base]"));
    }
}

// Reads one attribute value at the cursor and, unless DO_LOC, prints it
// with its explanation.  UNIT, when set, receives the list offsets.
void read_and_display_attr_value(uint64_t attribute, uint64_t form, kodo_cursor &c, uint64_t cu_offset,
                                 unsigned pointer_size, unsigned offset_size, int dwarf_version, debug_info_entry *unit,
                                 bool do_loc, const dwarf_section *section) {
  // An indirect form stores the real form in front of the value, and that may be indirect again.
  // Each round consumes data or fails the cursor, so the loop ends.
  while (form == DW_FORM_indirect) {
    form = read_uleb128(c);
    if (!c.ok()) return;
    if (!do_loc) printf(" %s", get_FORM_name(form));
  }

  uint64_t value_offset = section_offset(section, c);
  uint64_t uvalue = 0;
  kodo_cursor block = c;
  bool have_block = false;
  uint64_t block_length = 0;

  switch (form) {
    case DW_FORM_ref_addr:
      // Version 2 gives this reference the size of an address; version 3 gives it the size of an
      // offset.
      uvalue = byte_get(c, dwarf_version == 2 ? (int)pointer_size : (int)offset_size);
      if (c.ok() && !do_loc) printf(" <0x%lx>", (unsigned long)uvalue);
      break;

    case DW_FORM_addr:
    case DW_FORM_data4:
      uvalue = byte_get(c, form == DW_FORM_addr ? (int)pointer_size : 4);
      if (c.ok() && !do_loc) printf(" 0x%lx", (unsigned long)uvalue);
      break;

    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref_udata:
      uvalue = form == DW_FORM_ref1   ? byte_get(c, 1)
               : form == DW_FORM_ref2 ? byte_get(c, 2)
               : form == DW_FORM_ref4 ? byte_get(c, 4)
                                      : read_uleb128(c);
      // Only the printed number is made a section offset. uvalue stays relative to the unit, and
      // DW_AT_import adds the unit's offset itself.
      if (c.ok() && !do_loc) printf(" <0x%lx>", (unsigned long)(uvalue + cu_offset));
      break;

    case DW_FORM_flag:
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_sdata:
    case DW_FORM_udata:
      uvalue = form == DW_FORM_data2   ? byte_get(c, 2)
               : form == DW_FORM_sdata ? (uint64_t)read_sleb128(c)
               : form == DW_FORM_udata ? read_uleb128(c)
                                       : byte_get(c, 1);
      if (c.ok() && !do_loc) printf(" %ld", (long)uvalue);
      break;

    case DW_FORM_data8:
    case DW_FORM_ref8: {
      // A copy taken before the two halves are read, so the same eight bytes can be read again as
      // one number.
      kodo_cursor whole = c;
      uint64_t first = byte_get(c, 4);
      uint64_t second = byte_get(c, 4);
      if (!c.ok()) break;
      if (!do_loc) printf(" 0x%lx 0x%lx", (unsigned long)first, (unsigned long)second);
      // The joined number serves the list offsets recorded for the table. The count is still zero
      // during the walk that builds it, because process_debug_info sets it at the end.
      if ((do_loc || do_debug_loc || do_debug_ranges) && num_debug_info_entries == 0) uvalue = byte_get(whole, 8);
    } break;

    case DW_FORM_string: {
      int length;
      const char *s = read_string(c, &length);
      if (!do_loc) printf(" %.*s", length, s);
    } break;

    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
      uvalue = form == DW_FORM_block    ? read_uleb128(c)
               : form == DW_FORM_block1 ? byte_get(c, 1)
               : form == DW_FORM_block2 ? byte_get(c, 2)
                                        : byte_get(c, 4);
      if (!c.ok()) break;
      // Marks the first content byte before the cursor passes the block, so the expression can be
      // decoded afterwards.
      block = c;
      have_block = true;
      block_length = uvalue;
      if (do_loc)
        c.skip(uvalue);
      else
        display_block(c, uvalue);
      break;

    case DW_FORM_strp:
      uvalue = byte_get(c, (int)offset_size);
      if (c.ok() && !do_loc) {
        int length;
        const char *s = fetch_indirect_string(uvalue, &length);
        printf(_(" (indirect string, offset: 0x%lx): %.*s"), (unsigned long)uvalue, length, s);
      }
      break;

    case DW_FORM_ref_sig8: {
      // Null when fewer than eight bytes are left. The signature is printed byte by byte in stored
      // order.
      const uint8_t *sig = c.bytes(8);
      if (sig != nullptr && !do_loc) {
        printf(" signature: ");
        for (int i = 0; i < 8; i++) printf("%02x", sig[i]);
      }
    } break;

    default: warn(_("Unrecognized form: %lu\n"), (unsigned long)form); break;
  }

  // A value that was cut off is neither recorded nor explained. The caller tests the same cursor
  // and ends the walk.
  if (!c.ok()) return;
  // Comes before the do_loc return, since collecting these offsets is what the silent walk is for.
  if (unit != nullptr) record_list_offsets(attribute, form, uvalue, unit);
  if (do_loc) return;
  printf("\t");
  display_attr_meaning(attribute, form, uvalue, have_block ? &block : nullptr, block_length, cu_offset, pointer_size,
                       value_offset, section);
}

// Offset of the last non-zero byte of the section plus one; 0 when every
// byte is zero.
uint64_t end_of_nonzero(const dwarf_section *section) {
  // In a section of 8 bytes whose last non-zero byte has index 4, this yields 5, and everything
  // from offset 5 on is zero.
  uint64_t n = section->size;
  while (n > 0 && section->start[n - 1] == 0) n--;
  return n;
}

void warn_bogus_end_of_siblings(uint64_t offset) {
  // Counted over the whole run, not for each unit or section.
  static unsigned warnings;
  if (warnings >= 3) return;
  warn(_("Bogus end-of-siblings marker detected at offset %lx in .debug_info section\n"), (unsigned long)offset);
  if (++warnings == 3) warn(_("Further warnings about bogus end-of-sibling markers suppressed\n"));
}

// Counts the units of the section for the table; 0 (after a report) when
// a unit length is reserved or corrupt.
unsigned count_units(const dwarf_section *section) {
  // Looks at the length fields only, because the table must be allocated at its full size before
  // the entries are walked.
  kodo_cursor c = section_cursor(section);
  unsigned units = 0;
  while (!c.at_end()) {
    uint64_t start = section_offset(section, c);
    unit_length l = read_unit_length(c);
    if (!c.ok()) break;
    // In the 32-bit format these lengths are reserved, and no unit end can be computed from them.
    if (l.initial_size == 4 && l.length >= 0xfffffff0) {
      warn(_("Reserved length value (%lx) found in section %s\n"), (unsigned long)l.length, section->name);
      return 0;
    }
    // The top bit is tested for 64-bit lengths because so large a number could wrap when added to
    // the unit's start.
    if (l.length == 0 || (l.initial_size == 12 && (l.length >> 63) != 0)) {
      warn(_("Corrupt unit length (%lx) found in section %s\n"), (unsigned long)l.length, section->name);
      return 0;
    }
    // Counted before the end is checked, so a last unit that runs past the section still has a
    // place in the table. The walk fills in its record before it finds this out.
    units++;
    uint64_t next = unit_end(section, start, l);
    if (next > section->size) break;
    seek_to(section, c, next);
  }
  if (units == 0) error(_("No comp units in %s section ?"), section->name);
  return units;
}

// Walks the entries of one unit up to NEXT; false when the display must
// stop (after its report), with *RESULT the value to return.
bool walk_unit_entries(kodo_cursor &c, const dwarf_section *section, uint64_t next, uint64_t cu_offset,
                       unsigned pointer_size, unsigned offset_size, int version, debug_info_entry *unit, bool do_loc,
                       uint64_t *nonzero_end, int *result) {
  int level = 0;
  while (section_offset(section, c) < next) {
    uint64_t die_offset = section_offset(section, c);
    uint64_t number = read_uleb128(c);
    if (!c.ok()) {
      warn_truncated(section, die_offset);
      *result = 1;
      return false;
    }
    if (number == 0) {
      // Zero bytes after the last unit's entries can be padding rather than end markers. If
      // nothing but zeros follows up to the section end, the unit is finished and no warnings are
      // given.
      if (level == 0 && next == section->size) {
        // Found at most once for a section: -1 means not yet computed, and the result is passed on
        // to later units.
        if (*nonzero_end == (uint64_t)-1) *nonzero_end = end_of_nonzero(section);
        if (*nonzero_end <= die_offset) return true;
      }
      // A zero number closes the current list of siblings. One too many is reported, but the walk
      // goes on with a negative level.
      if (--level < 0) warn_bogus_end_of_siblings(die_offset);
      continue;
    }

    if (!do_loc) printf(_(" <%d><%lx>: Abbrev Number: %lu"), level, (unsigned long)die_offset, (unsigned long)number);
    const abbrev_entry *entry = find_abbrev(number);
    if (entry == nullptr) {
      if (!do_loc) {
        printf("\n");
        // Pushes out the unfinished listing so that it appears before the warning.
        fflush(stdout);
      }
      // Without the abbreviation the size of the entry is unknown, so the next one cannot be
      // found. The result of 0 makes the whole display fail, whereas truncated data ends it with
      // 1.
      warn(_("DIE at offset %lx refers to abbreviation number %lu which does not exist\n"), (unsigned long)die_offset,
           (unsigned long)number);
      *result = 0;
      return false;
    }
    if (!do_loc) printf(" (%s)\n", get_TAG_name(entry->tag));

    if (entry->tag == DW_TAG_compile_unit)
      need_base_address = 1;
    else {
      need_base_address = 0;
      // A new function starts without a frame base until its own attribute is met.
      if (entry->tag == DW_TAG_subprogram || entry->tag == DW_TAG_entry_point) have_frame_base = 0;
    }

    // Values are stored without names or lengths, so they must be read in exactly the order of the
    // abbreviation.
    for (size_t i = 0; i < entry->num_attrs; i++) {
      const abbrev_attr &attr = abbrev_attrs[entry->first_attr + i];
      if (!do_loc)
        printf("    <%2lx>   %-18s:", (unsigned long)section_offset(section, c), get_AT_name(attr.attribute));
      read_and_display_attr_value(attr.attribute, attr.form, c, cu_offset, pointer_size, offset_size, version, unit,
                                  do_loc, section);
      if (!do_loc) printf("\n");
      if (!c.ok()) {
        warn_truncated(section, die_offset);
        *result = 1;
        return false;
      }
    }
    // Done after the attributes, so the deeper level applies from the next entry on.
    if (entry->children) level++;
  }
  return true;
}

int process_debug_info(dwarf_section *section, kodo_file *file, bool do_loc, bool do_types) {
  // The table is built as a by-product of whichever walk comes first and needs lists. The types
  // section does not take part in it.
  bool build = (do_loc || do_debug_loc || do_debug_ranges) && num_debug_info_entries == 0 && !do_types;
  unsigned num_units = 0;
  if (build) {
    // Returning here on a corrupt length leaves the existing table state as it was.
    num_units = count_units(section);
    if (num_units == 0) return 0;
    free_debug_info();
    // The parentheses zero the plain fields, so units the walk does not reach keep an offset of 0.
    debug_information = new (std::nothrow) debug_info_entry[num_units]();
    if (debug_information == nullptr) {
      error(_("Not enough memory for a debug info array of %u entries"), num_units);
      return 0;
    }
  }

  if (!do_loc) {
    printf(_("Contents of the %s section:\n\n"), section->name);
    // The result is not needed: fetch_indirect_string prints a placeholder when the section is
    // absent.
    load_debug_section(dwarf_row::str, file);
  }
  // The entries cannot be decoded without abbreviations, so this failure ends the display.
  if (!load_debug_section(dwarf_row::abbrev, file)) {
    warn(_("Unable to locate %s section!\n"), debug_section(dwarf_row::abbrev)->uncompressed_name);
    return 0;
  }

  kodo_cursor c = section_cursor(section);
  uint64_t nonzero_end = (uint64_t)-1;
  unsigned unit = 0;
  while (!c.at_end()) {
    uint64_t cu_offset = section_offset(section, c);
    // The header fields are read one after another without a test in between; the check of the
    // cursor below covers them together.
    unit_length l = read_unit_length(c);
    unsigned offset_size = l.offset_size;
    int version = (int)byte_get(c, 2);
    uint64_t abbrev_offset = byte_get(c, (int)offset_size);
    unsigned pointer_size = (unsigned)byte_get(c, 1);
    uint8_t signature[8];
    uint64_t type_offset = 0;
    if (do_types) {
      c.copy(signature, 8);
      type_offset = byte_get(c, (int)offset_size);
    }
    if (!c.ok()) {
      warn_truncated(section, cu_offset);
      break;
    }

    debug_info_entry *record = nullptr;
    // While no table is built the record stays null, and read_and_display_attr_value then records
    // nothing.
    if (build && unit < num_units) {
      record = &debug_information[unit];
      record->pointer_size = pointer_size;
      record->cu_offset = cu_offset;
      // Units are filled in order, so this count bounds the part that find_debug_info_for_offset
      // may search.
      debug_info_units_seen = (int)unit + 1;
    }

    if (!do_loc) {
      printf(_("  Compilation Unit @ offset 0x%lx:\n"), (unsigned long)cu_offset);
      printf(_("   Length:        0x%lx (%s)\n"), (unsigned long)l.length,
             l.initial_size == 12 ? _("64-bit") : _("32-bit"));
      printf(_("   Version:       %d\n"), version);
      printf(_("   Abbrev Offset: %ld\n"), (long)abbrev_offset);
      printf(_("   Pointer Size:  %d\n"), (int)pointer_size);
      if (do_types) {
        printf(_("   Signature:     "));
        for (uint8_t b : signature) printf("%02x", b);
        printf("\n");
        printf(_("   Type Offset:   0x%lx\n"), (unsigned long)type_offset);
      }
    }

    uint64_t next = unit_end(section, cu_offset, l);
    // Checked after the header has been printed, so the damaged unit is still visible. Leaving the
    // loop keeps what was recorded before.
    if (next > section->size) {
      warn(_("Debug info is corrupted, length of CU at %lx extends beyond end of section (length = %lx)\n"),
           (unsigned long)cu_offset, (unsigned long)l.length);
      break;
    }
    unit++;

    if (version != 2 && version != 3) {
      warn(_("CU at offset %lx contains corrupt or unsupported version number: %d.\n"), (unsigned long)cu_offset,
           version);
      // An unsupported unit is passed over by its length. Its record keeps the offset and pointer
      // size but gets no lists.
      seek_to(section, c, next);
      continue;
    }

    load_unit_abbrevs(abbrev_offset);
    int result = 1;
    if (!walk_unit_entries(c, section, next, cu_offset, pointer_size, offset_size, version, record, do_loc,
                           &nonzero_end, &result)) {
      // The count is still 0 on this path, so the table is not taken as built. The array is
      // released by the next free_debug_info.
      if (result == 0) return 0;
      break;
    }
    // The next unit starts where the length says, even if the entries ended earlier in padding.
    seek_to(section, c, next);
  }

  // Set only after the walk, because reading 8-byte values depends on it being 0 until then. It is
  // the number counted, even if the walk stopped early.
  if (build) num_debug_info_entries = (int)num_units;
  if (!do_loc) printf("\n");
  return 1;
}

}  // namespace

void free_abbrevs(void) {
  abbrevs.clear();
  abbrev_attrs.clear();
  abbrev_index.clear();
  // Without this, load_unit_abbrevs would take the emptied set for the one it read last.
  abbrev_set_cached = false;
}

void free_debug_info(void) {
  // Deleting a null pointer does nothing, so this may be called with no table. It also clears the
  // -1 of an earlier failure.
  delete[] debug_information;
  debug_information = nullptr;
  num_debug_info_entries = 0;
  debug_info_units_seen = 0;
}

int load_debug_info(kodo_file *file) {
  if (num_debug_info_entries == -1) return 0;
  if (num_debug_info_entries > 0) return num_debug_info_entries;
  // Walks the section silently, with do_loc set, just to fill the table.
  if (load_debug_section(dwarf_row::info, file) &&
      process_debug_info(debug_section(dwarf_row::info), file, true, false))
    return num_debug_info_entries;
  // Remembers the failure, so later calls return at once without repeating the messages.
  num_debug_info_entries = -1;
  return 0;
}

const debug_info_entry *find_debug_info_for_offset(uint64_t offset) {
  // Covers both a missing table and the -1 left by a failed load.
  if (num_debug_info_entries <= 0) return nullptr;
  // Units the walk never reached keep offset 0, like the first unit.
  if (offset == 0) return &debug_information[0];
  const debug_info_entry *begin = debug_information;
  const debug_info_entry *end = debug_information + debug_info_units_seen;
  // The binary search needs ascending offsets. The walk stores them in section order, and the
  // unreached records, which hold 0, are left out of the range.
  const debug_info_entry *p =
      std::lower_bound(begin, end, offset, [](const debug_info_entry &e, uint64_t o) { return e.cu_offset < o; });
  // Only the exact start of a unit matches; an offset inside a unit gives null.
  return p != end && p->cu_offset == offset ? p : nullptr;
}

int display_debug_info(dwarf_section *section, kodo_file *file) {
  return process_debug_info(section, file, false, false);
}

int display_debug_types(dwarf_section *section, kodo_file *file) {
  return process_debug_info(section, file, false, true);
}

int display_debug_abbrev(dwarf_section *section, kodo_file *) {
  printf(_("Contents of the %s section:\n\n"), section->name);
  kodo_cursor c = section_cursor(section);
  bool more;
  do {
    // process_abbrev_section reads only into an empty set, so each round has to start by clearing
    // the previous one.
    free_abbrevs();
    uint64_t set_offset = section_offset(section, c);
    bool truncated;
    more = process_abbrev_section(c, &truncated);
    // A set with no entries prints no heading.
    if (!abbrevs.empty()) {
      printf(_("  Number TAG\n"));
      for (const abbrev_entry &entry : abbrevs) {
        printf("   %ld      %s    [%s]\n", (long)entry.entry, get_TAG_name(entry.tag),
               entry.children ? _("has children") : _("no children"));
        for (size_t i = 0; i < entry.num_attrs; i++) {
          const abbrev_attr &attr = abbrev_attrs[entry.first_attr + i];
          printf("    %-18s %s\n", get_AT_name(attr.attribute), get_FORM_name(attr.form));
        }
      }
    }
    // Reported after the entries that could be read have been listed, with the offset where their
    // set began.
    if (truncated) warn_truncated(section, set_offset);
  } while (more);
  free_abbrevs();
  printf("\n");
  return 1;
}
