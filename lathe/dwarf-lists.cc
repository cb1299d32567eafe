// The range lists of .debug_ranges and the location lists of .debug_loc.
// Their entries have the address size and base address of the unit that
// names them, so both displays walk the lists the unit table records.
#include "lathe/dwarf-display.h"

#include <algorithm>

namespace {

// The empty-section notice and the unit table both displays need; false
// when there is nothing more to show.
bool lists_prologue(dwarf_section *section, kodo_file *file) {
  // Both displays return 0 on false, before any heading is printed. The size test comes first so
  // that an empty section does not cause .debug_info to be loaded.
  if (section->size == 0) {
    printf(_("\nThe %s section is empty.\n"), section->name);
    return false;
  }
  if (load_debug_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), section->name);
    return false;
  }
  return true;
}

// Hole and overlap between the end of the previous list and the next.
void check_list_gap(uint64_t previous_end, uint64_t next, const char *name) {
  // Equal values print nothing. With 4-byte addresses, a range list at 0 holding one range and its
  // terminator ends at 0x10, so a next list at 0x20 gives the hole [0x10 - 0x20] and one at 0x8
  // gives an overlap.
  if (previous_end < next)
    warn(_("There is a hole [0x%lx - 0x%lx] in %s section.\n"), (unsigned long)previous_end, (unsigned long)next, name);
  else if (previous_end > next)
    warn(_("There is an overlap [0x%lx - 0x%lx] in %s section.\n"), (unsigned long)previous_end, (unsigned long)next,
         name);
}

// A pair of list entry addresses, read sign-extended.
struct list_pair {
  // Sign extension turns an all-ones address of 4 bytes into the same (uint64_t)-1 as one of 8
  // bytes, so a single test finds the base-address marker at either width.
  uint64_t begin;
  uint64_t end;
};

// The begin address is stored first, so the two reads must keep this order. A width that byte_get
// does not handle is reported and yields 0 for both fields, which print_pair_start takes for the
// end of the list, so the walk still stops.
list_pair read_pair(kodo_cursor &c, unsigned pointer_size) {
  list_pair p;
  p.begin = (uint64_t)byte_get_signed(c, (int)pointer_size);
  p.end = (uint64_t)byte_get_signed(c, (int)pointer_size);
  return p;
}

// Only range leaves the output line open: the caller must still print the addresses and the
// newline.
enum class pair_kind { end_of_list, base_address, range };

// Prints the list's offset that starts every line, and the whole line of
// an end-of-list or base-address entry (which sets *BASE).
pair_kind print_pair_start(uint64_t offset, const list_pair &p, unsigned pointer_size, uint64_t *base) {
  printf("    %8.8lx ", (unsigned long)offset);
  if (p.begin == 0 && p.end == 0) {
    printf(_("<End of list>\n"));
    return pair_kind::end_of_list;
  }
  // A pair with both halves all ones does not count as a base entry and goes on as a range.
  if (p.begin == (uint64_t)-1 && p.end != (uint64_t)-1) {
    *base = p.end;
    print_dwarf_vma(p.begin, pointer_size);
    print_dwarf_vma(p.end, pointer_size);
    printf(_("(base address)\n"));
    return pair_kind::base_address;
  }
  return pair_kind::range;
}

// "(start == end)" or "(start > end)" for an empty or reversed range.
const char *range_remark(const list_pair &p) {
  // Null means there is nothing to remark, so callers test the result before printing it. The
  // stored addresses are compared, without the base: 0x10 and 0x10 are an empty range, 0x20 and
  // 0x10 a reversed one.
  if (p.begin == p.end) return _("(start == end)");
  if (p.begin > p.end) return _("(start > end)");
  return nullptr;
}

// Keeps a list offset together with the unit that names it, so that sorting does not lose the
// pointer size and base address the list is decoded with. The pointer leads into debug_information
// and is usable only as long as that table stays in place.
struct range_entry {
  uint64_t ranges_offset;
  const debug_info_entry *debug_info_p;
};

int range_entry_compar(const range_entry &a, const range_entry &b) {
  return a.ranges_offset < b.ranges_offset ? -1 : a.ranges_offset > b.ranges_offset ? 1 : 0;
}

}  // namespace

// Collects the offsets from all units, sorts them and walks the lists in section order, so that
// the end of one list can be compared with the start of the next.
int display_debug_ranges(dwarf_section *section, kodo_file *file) {
  if (!lists_prologue(section, file)) return 0;

  std::vector<range_entry> entries;
  for (int i = 0; i < num_debug_info_entries; i++)
    for (uint64_t offset : debug_information[i].range_lists) entries.push_back({offset, &debug_information[i]});
  if (entries.empty()) error(_("No range lists in .debug_info section!\n"));
  // The stable sort keeps lists with equal offsets in unit order. A list named by two units is
  // printed for both, since their base addresses may differ.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const range_entry &a, const range_entry &b) { return range_entry_compar(a, b) < 0; });
  if (!entries.empty() && entries[0].ranges_offset != section->address)
    warn(_("Range lists in %s section start at 0x%lx\n"), section->name, (unsigned long)entries[0].ranges_offset);

  printf(_("Contents of the %s section:\n\n"), section->name);
  printf(_("    Offset   Begin    End\n"));

  uint64_t position = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    unsigned pointer_size = entries[i].debug_info_p->pointer_size;
    // A fresh copy for each list, so that a base-address entry does not carry over into the next
    // list.
    uint64_t base_address = entries[i].debug_info_p->base_address;
    uint64_t offset = entries[i].ranges_offset;
    if (i > 0) check_list_gap(position, offset, section->name);
    // Set before the size test, so that the next gap check counts from this list even when it
    // cannot be read.
    position = offset;
    if (offset >= section->size) {
      warn(_("Offset 0x%lx is bigger than %s section size.\n"), (unsigned long)offset, section->name);
      continue;
    }
    kodo_cursor c = section_cursor_at(section, offset);
    for (;;) {
      list_pair p = read_pair(c, pointer_size);
      // Has to come before p is used. After a failed read, position still marks the end of the
      // last whole pair.
      if (!c.ok()) {
        warn_truncated(section, offset);
        break;
      }
      position = section_offset(section, c);
      pair_kind kind = print_pair_start(offset, p, pointer_size, &base_address);
      if (kind == pair_kind::end_of_list) break;
      if (kind == pair_kind::base_address) continue;
      print_dwarf_vma(p.begin + base_address, pointer_size);
      print_dwarf_vma(p.end + base_address, pointer_size);
      if (const char *remark = range_remark(p)) fputs(remark, stdout);
      putchar('\n');
    }
  }
  putchar('\n');
  return 1;
}

// Makes two passes over the units: the first counts the lists and checks their order, the second
// decodes them. An address range is followed by a two-byte length and that many bytes of
// expression; the other two kinds of entry have neither, so they are dealt with before the length
// is read.
int display_debug_loc(dwarf_section *section, kodo_file *file) {
  if (!lists_prologue(section, file)) return 0;

  // The lists are shown in the order the units name them; they should
  // already be in ascending order.
  int first = -1;
  bool ascending = true, seen = false;
  uint64_t last_offset = 0, num_loclists = 0;
  for (int i = 0; i < num_debug_info_entries; i++) {
    const std::vector<uint64_t> &offsets = debug_information[i].loc_offsets;
    num_loclists += offsets.size();
    if (!offsets.empty() && first == -1) first = i;
    // Comparing stops at the first decrease, while the count above still covers all units. Offsets
    // 0x0, 0x20, 0x10 clear the flag at 0x10; equal offsets pass.
    for (size_t j = 0; ascending && j < offsets.size(); j++) {
      if (seen && last_offset > offsets[j]) ascending = false;
      last_offset = offsets[j];
      seen = true;
    }
  }
  if (!ascending) error(_("Location lists in .debug_info section aren't in ascending order!\n"));
  if (num_loclists == 0) error(_("No location lists in .debug_info section!\n"));
  if (first >= 0 && debug_information[first].loc_offsets[0] != section->address)
    warn(_("Location lists in %s section start at 0x%lx\n"), section->name,
         (unsigned long)debug_information[first].loc_offsets[0]);

  printf(_("Contents of the %s section:\n\n"), section->name);
  printf(_("    Offset   Begin    End      Expression\n"));

  // Where the previous list ended.
  uint64_t position = 0;
  bool seen_first = false;
  // Without any lists the loop starts at its limit and does not run, so position stays 0 and the
  // whole section is reported as unused.
  for (int i = first < 0 ? num_debug_info_entries : first; i < num_debug_info_entries; i++) {
    const debug_info_entry &unit = debug_information[i];
    unsigned pointer_size = unit.pointer_size;
    for (size_t j = 0; j < unit.loc_offsets.size(); j++) {
      uint64_t base_address = unit.base_address;
      uint64_t offset = unit.loc_offsets[j];
      if (seen_first) check_list_gap(position, offset, ".debug_loc");
      seen_first = true;
      position = offset;
      if (offset >= section->size) {
        warn(_("Offset 0x%lx is bigger than .debug_loc section size.\n"), (unsigned long)offset);
        continue;
      }
      kodo_cursor c = section_cursor_at(section, offset);
      for (;;) {
        position = section_offset(section, c);
        // Both addresses must fit, 8 bytes in all for 4-byte pointers and 16 for 8-byte ones,
        // before the pair is read and its line begun.
        if (c.left() < 2 * (uint64_t)pointer_size) {
          warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)offset);
          break;
        }
        list_pair p = read_pair(c, pointer_size);
        position = section_offset(section, c);
        pair_kind kind = print_pair_start(offset, p, pointer_size, &base_address);
        if (kind == pair_kind::end_of_list) break;
        if (kind == pair_kind::base_address) continue;
        if (c.left() < 2) {
          warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)offset);
          break;
        }
        uint64_t length = byte_get(c, 2);
        position = section_offset(section, c);
        // The length comes from the file, so it is held against the bytes left before the
        // expression is decoded or skipped.
        if (length > c.left()) {
          warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)offset);
          break;
        }
        print_dwarf_vma(p.begin + base_address, pointer_size);
        print_dwarf_vma(p.end + base_address, pointer_size);
        putchar('(');
        bool frame_base = decode_location_expression(c, pointer_size, length, unit.cu_offset, section);
        putchar(')');
        // have_frame_base runs parallel to loc_offsets, so it needs an element for each list.
        if (frame_base && !unit.have_frame_base[j]) printf(_(" [without DW_AT_frame_base]"));
        if (const char *remark = range_remark(p)) printf(" %s", remark);
        putchar('\n');
        c.skip(length);
      }
    }
  }
  // With a size of 0x40 and a last list that ended at 0x38, 8 bytes are reported.
  if (position < section->size)
    warn(_("There are %ld unused bytes at the end of section %s\n"), (long)(section->size - position), section->name);
  putchar('\n');
  return 1;
}
