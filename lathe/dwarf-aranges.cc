// The address range sets of .debug_aranges and the name tables of
// .debug_pubnames and .debug_pubtypes.
#include "lathe/dwarf-display.h"

namespace {

// Warns when the unit table is there and names no unit at INFO_OFFSET.
void check_unit_offset(uint64_t info_offset, const dwarf_section *section) {
  // The count is 0 without a unit table and -1 when building it failed. Every lookup would then
  // find nothing, so no offset is reported.
  if (num_debug_info_entries > 0 && find_debug_info_for_offset(info_offset) == nullptr)
    warn(_(".debug_info offset of 0x%lx in %s section does not point to a CU header.\n"), (unsigned long)info_offset,
         section->name);
}

// The fields every address range set and name set starts with.
struct table_set {
  uint64_t start;
  unit_length l;
  int version;
  uint64_t info_offset;
  // Lies beyond the section size when the length runs past it, so compare it with the size before
  // using it as a position.
  uint64_t end;
};

// Does not check the cursor, so callers test c.ok() before using the fields. These take 4 + 2 + 4
// = 10 bytes in the 32-bit format and 12 + 2 + 8 = 22 in the 64-bit one.
table_set read_set_start(const dwarf_section *section, kodo_cursor &c) {
  table_set t;
  t.start = section_offset(section, c);
  t.l = read_unit_length(c);
  t.version = (int)byte_get(c, 2);
  t.info_offset = byte_get(c, (int)t.l.offset_size);
  t.end = unit_end(section, t.start, t.l);
  return t;
}

// Moves to the set after T; false, after a warning, when T runs past the
// end of the section.
bool next_set(const dwarf_section *section, kodo_cursor &c, const table_set &t) {
  if (t.end > section->size) {
    warn_truncated(section, t.start);
    return false;
  }
  // Goes by the set's own length, not by where reading stopped, which skips padding and bodies
  // that were not decoded.
  seek_to(section, c, t.end);
  return true;
}

}  // namespace

int display_debug_aranges(dwarf_section *section, kodo_file *file) {
  printf(_("Contents of the %s section:\n\n"), section->name);
  load_debug_info(file);

  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    table_set t = read_set_start(section, c);
    unsigned pointer_size = c.get8();
    unsigned segment_size = c.get8();
    if (!c.ok()) {
      warn_truncated(section, t.start);
      break;
    }
    check_unit_offset(t.info_offset, section);
    if (t.version != 2 && t.version != 3) {
      warn(_("Only DWARF 2 and 3 aranges are currently supported.\n"));
      break;
    }

    printf(_("  Length:                   %ld\n"), (long)t.l.length);
    printf(_("  Version:                  %d\n"), t.version);
    printf(_("  Offset into .debug_info:  0x%lx\n"), (unsigned long)t.info_offset);
    printf(_("  Pointer Size:             %d\n"), pointer_size);
    printf(_("  Segment Size:             %d\n"), segment_size);

    unsigned address_size = (pointer_size + segment_size) & 0xff;
    // Zero must be refused because the tuple size is a divisor below. 8 + 0 = 8 passes, 4 + 1 = 5
    // fails since 5 & 4 is nonzero, and 128 + 128 is masked to 0 and fails.
    if (address_size == 0 || (address_size & (address_size - 1)) != 0) {
      warn(_("Pointer size + Segment size is not a power of two.\n"));
      break;
    }
    if (address_size > 4)
      printf(_("\n    Address            Length\n"));
    else
      printf(_("\n    Address    Length\n"));

    // Tuples start at a multiple of their own size from the set start.
    uint64_t tuple_size = 2 * (uint64_t)address_size;
    uint64_t first = section_offset(section, c) - t.start;
    // In the 32-bit format the header ends at 12; 8-byte addresses make 16-byte tuples, so first
    // goes from 12 to 16.
    if (first % tuple_size != 0) first += tuple_size - first % tuple_size;
    // A set cut off by the section end still shows its whole tuples; next_set warns about it
    // afterwards.
    uint64_t limit = t.end < section->size ? t.end : section->size;
    for (uint64_t pos = t.start + first; pos + tuple_size <= limit; pos += tuple_size) {
      // This t is a cursor that hides the set of the same name inside the loop; c stays behind the
      // header until next_set moves it.
      kodo_cursor t = section_cursor_at(section, pos);
      uint64_t address = byte_get(t, (int)address_size);
      uint64_t length = byte_get(t, (int)address_size);
      printf("    ");
      print_dwarf_vma(address, address_size);
      print_dwarf_vma(length, address_size);
      printf("\n");
    }
    if (!next_set(section, c, t)) break;
  }
  printf("\n");
  return 1;
}

int display_debug_pubnames(dwarf_section *section, kodo_file *file) {
  // Static, so the warning appears once per run, however many sets or calls meet such a version;
  // next_set still steps over each of those sets.
  static bool version_warned;
  load_debug_info(file);
  printf(_("Contents of the %s section:\n\n"), section->name);

  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    table_set t = read_set_start(section, c);
    uint64_t info_size = byte_get(c, (int)t.l.offset_size);
    if (!c.ok()) {
      warn_truncated(section, t.start);
      break;
    }
    check_unit_offset(t.info_offset, section);

    if (t.version != 2 && t.version != 3) {
      if (!version_warned) {
        warn(_("Only DWARF 2 and 3 pubnames are currently supported\n"));
        version_warned = true;
      }
    } else {
      printf(_("  Length:                              %ld\n"), (long)t.l.length);
      printf(_("  Version:                             %d\n"), t.version);
      printf(_("  Offset into .debug_info section:     0x%lx\n"), (unsigned long)t.info_offset);
      printf(_("  Size of area in .debug_info section: %ld\n"), (long)info_size);
      printf(_("\n    Offset\tName\n"));
      for (;;) {
        uint64_t offset = byte_get(c, (int)t.l.offset_size);
        // The zero offset that closes the list has no name after it. Testing c.ok() first keeps a
        // failed read from passing for that end, so it is reported below.
        if (c.ok() && offset == 0) break;
        const char *name = c.cstring();
        if (name == nullptr) break;
        printf("    %-6lx\t%s\n", (unsigned long)offset, name);
      }
      if (!c.ok()) {
        warn_truncated(section, t.start);
        break;
      }
    }
    if (!next_set(section, c, t)) break;
  }
  printf("\n");
  return 1;
}
