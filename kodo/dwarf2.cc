// DWARF 2 and 3 line lookup: the per-file cache, section loading, units,
// abbreviations, attribute values, range lists, and the lookups by address
// and by symbol.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <new>
#include <vector>

#include "config.h"
#include "kodo/dwarf.h"
#include "kodo/dwarf2-int.h"
#include "kodo/elf-kodo.h"

// ------------------------------------------------------------ small readers

// A fixed-width value in the debug file's data byte order.
static uint64_t read_fixed(kodo_file *file, kodo_cursor &c, unsigned size) {
  const uint8_t *p = c.bytes(size);
  // A short read yields 0, which is also a legal value, so a caller must test c.ok() before it
  // relies on the result.
  if (p == nullptr) return 0;
  switch (size) {
    case 1: return p[0];
    case 2: return file->target->getx16(p);
    case 4: return file->target->getx32(p);
    // Callers pass only 2, 4 or 8 here; any other size would claim too few bytes for the 8-byte
    // read.
    default: return file->target->getx64(p);
  }
}

// The cursor is bounded by the unit's end and not by the buffer's, so a damaged entry cannot read
// on into the next unit. P must lie within the unit.
kodo_cursor dwarf2_unit_cursor(const dwarf2_comp_unit *unit, const uint8_t *p) {
  return kodo_cursor{p, unit->end_ptr, false};
}

kodo_vma dwarf2_read_address(const dwarf2_comp_unit *unit, kodo_cursor &c) {
  const kodo_target *t = unit->file->target;
  const uint8_t *p = c.bytes(unit->addr_size);
  if (p == nullptr) return 0;
  // On targets that sign-extend addresses, a 4-byte 0x80001000 becomes 0xffffffff80001000. Without
  // this, addresses read here would not compare equal to the section and symbol addresses of such
  // a file.
  bool sign = unit->stash->sign_extend;
  switch (unit->addr_size) {
    case 8: return sign ? (kodo_vma)t->getx_signed_64(p) : t->getx64(p);
    case 4: return sign ? (kodo_vma)t->getx_signed_32(p) : t->getx32(p);
    default: return sign ? (kodo_vma)t->getx_signed_16(p) : t->getx16(p);
  }
}

// Only reports and records the error; the caller still has to return its own failure value.
static void report_past_end(const char *what) {
  kodo_error_handler(_("Dwarf Error: %s runs past the end of its section."), what);
  kodo_set_error(kodo_error_bad_value);
}

// ------------------------------------------------------------ sections

static void ensure_placed();

// Loads a section once into *BUFFER and *SIZE and checks OFFSET against it on every call. A
// non-null *BUFFER is the mark for "loaded", so both must start out zero. The buffer belongs to
// the stash and is released with free() in the cleanup.
bool dwarf2_read_section(kodo_file *file, const char *name, const char *compressed_name, kodo_symbol **syms,
                         uint64_t offset, uint8_t **buffer, uint64_t *size) {
  if (*buffer == nullptr) {
    ensure_placed();
    bool compressed = false;
    kodo_section *msec = kodo_get_section_by_name(file, name);
    // The compressed name is a fallback: it is tried only when the plain section is absent, and
    // only a hit here makes the contents go through decompression below.
    if (msec == nullptr && compressed_name != nullptr) {
      msec = kodo_get_section_by_name(file, compressed_name);
      compressed = msec != nullptr;
    }
    if (msec == nullptr) {
      kodo_error_handler(_("Dwarf Error: Can't find %s section."), name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    uint64_t amount = msec->rawsize != 0 ? msec->rawsize : msec->size;
    uint8_t *contents;
    if (amount == 0) {
      // An empty section still gets a buffer, so that it is loaded once.
      contents = (uint8_t *)kodo_zmalloc(1);
      if (contents == nullptr) return false;
    } else if (syms != nullptr) {
      // With symbols at hand the contents come back relocated. In a relocatable file the offsets
      // from one debugging section into another are only right after that. The null buffer
      // argument asks for a newly allocated one.
      contents = kodo_simple_get_relocated_section_contents(file, msec, nullptr, syms);
      if (contents == nullptr) return false;
    } else {
      // Checked before the allocation, so that a damaged header with a huge size fails here
      // instead of asking for that much memory.
      if (!kodo_section_contents_in_file(file, msec)) return false;
      contents = (uint8_t *)kodo_malloc(amount);
      if (contents == nullptr) return false;
      if (!kodo_get_section_contents(file, msec, contents, 0, amount)) {
        free(contents);
        return false;
      }
    }
    if (compressed && amount != 0) {
      kodo_size_type inflated = amount;
      if (!kodo_uncompress_section_contents(&contents, &inflated)) {
        kodo_error_handler(_("Dwarf Error: unable to decompress %s section."), compressed_name);
        kodo_set_error(kodo_error_bad_value);
        free(contents);
        return false;
      }
      // From here on the size is that of the expanded data, since that is what offsets in other
      // sections refer to.
      amount = inflated;
    }
    *buffer = contents;
    *size = amount;
  }
  // Offset 0 passes even for an empty section, so a caller that reads at once must check the size
  // itself, as read_indirect_string does. With a size of 16, offset 15 passes and 16 fails. A
  // failure here keeps the loaded buffer for later calls with better offsets.
  if (offset != 0 && offset >= *size) {
    kodo_error_handler(_("Dwarf Error: Offset (%lu) greater than or equal "
                         "to %s size (%lu)."),
                       (unsigned long)offset, name, (unsigned long)*size);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}

static bool is_info_name(const char *name) {
  // The third name is a prefix of 17 characters; whatever follows it is accepted.
  return strcmp(name, ".debug_info") == 0 || strcmp(name, ".zdebug_info") == 0 ||
         strncmp(name, ".gnu.linkonce.wi.", 17) == 0;
}

// Works as an iterator: null for AFTER starts at the first section, otherwise the search goes on
// strictly behind AFTER. Passing each result back in visits the info sections in file order.
static kodo_section *find_debug_info(kodo_file *file, kodo_section *after) {
  for (kodo_section *s = after != nullptr ? after->next : file->sections; s != nullptr; s = s->next)
    if (is_info_name(s->name)) return s;
  return nullptr;
}

// Joins every info section of the debug file into the stash's buffer.
static bool join_debug_info(dwarf2_stash *stash, kodo_section *first) {
  // The branches for several sections below read contents without dwarf2_read_section, so the
  // temporary addresses have to be in place from here on.
  ensure_placed();
  kodo_file *file = stash->debug_file;
  kodo_section *second = find_debug_info(file, first);
  uint64_t total = 0;

  if (second == nullptr) {
    if (!dwarf2_read_section(file, ".debug_info", ".zdebug_info", stash->syms, 0, &stash->info_ptr_memory, &total))
      return false;
  } else {
    bool any_compressed = false;
    uint64_t sum = 0, slack = 0;
    // The first pass adds up the sizes and looks for compressed members, which decides whether one
    // allocation can hold the result.
    for (kodo_section *s = first; s != nullptr; s = find_debug_info(file, s)) {
      if (strcmp(s->name, ".zdebug_info") == 0) any_compressed = true;
      if (!kodo_section_contents_in_file(file, s)) return false;
      sum += s->size;
      // The reader fills the raw size, which may exceed the cooked one.
      if (s->rawsize > s->size && s->rawsize - s->size > slack) slack = s->rawsize - s->size;
    }
    if (!any_compressed) {
      // Each section is written where the cooked bytes of the one before end, so surplus raw bytes
      // are overwritten by the next section, and only the largest surplus needs extra room. Sizes
      // 0x100 (raw 0x120) and 0x80 give sum 0x180 and slack 0x20, hence 0x1a1 bytes. The extra 1
      // keeps the request above zero.
      uint8_t *joined = (uint8_t *)kodo_malloc(sum + slack + 1);
      if (joined == nullptr) return false;
      for (kodo_section *s = first; s != nullptr; s = find_debug_info(file, s)) {
        if (s->size == 0) continue;
        if (kodo_simple_get_relocated_section_contents(file, s, joined + total, stash->syms) == nullptr) {
          free(joined);
          return false;
        }
        total += s->size;
      }
      stash->info_ptr_memory = joined;
    } else {
      // The expanded sizes are not known beforehand, so each section is read into a buffer of its
      // own and appended to a joined one that grows with it.
      uint8_t *joined = nullptr;
      for (kodo_section *s = first; s != nullptr; s = find_debug_info(file, s)) {
        if (s->size == 0) continue;
        uint8_t *part = kodo_simple_get_relocated_section_contents(file, s, nullptr, stash->syms);
        if (part == nullptr) {
          free(joined);
          return false;
        }
        kodo_size_type part_size = s->size;
        // Compressed and plain sections may be mixed; a plain one is appended as it was read.
        if (strcmp(s->name, ".zdebug_info") == 0 && !kodo_uncompress_section_contents(&part, &part_size)) {
          free(part);
          free(joined);
          return false;
        }
        uint8_t *grown = (uint8_t *)kodo_realloc(joined, total + part_size + 1);
        // A failed realloc leaves the old block allocated, so both buffers have to be released
        // here.
        if (grown == nullptr) {
          free(part);
          free(joined);
          return false;
        }
        joined = grown;
        memcpy(joined + total, part, part_size);
        total += part_size;
        free(part);
      }
      // Reached with null when every section was empty. The buffer must still be non-null, because
      // find_line takes a null info_ptr as "no information"; with a total of 0 its reading loop
      // then simply does not run.
      if (joined == nullptr) joined = (uint8_t *)kodo_zmalloc(1);
      if (joined == nullptr) return false;
      stash->info_ptr_memory = joined;
    }
  }
  stash->info_ptr = stash->info_ptr_memory;
  stash->info_ptr_end = stash->info_ptr_memory + total;
  // These two fields follow the read position: the section it is in, and where that section begins
  // in the joined buffer. track_info_section moves them on.
  stash->sec = first;
  stash->sec_info_ptr = stash->info_ptr_memory;
  return true;
}

// ------------------------------------------------------------ abbreviations

dwarf2_abbrev *dwarf2_lookup_abbrev(uint32_t number, dwarf2_abbrev **abbrevs) {
  for (dwarf2_abbrev *a = abbrevs[number % ABBREV_HASH_SIZE]; a != nullptr; a = a->next)
    if (a->number == number) return a;
  return nullptr;
}

// Parses the abbreviation table at OFFSET into a hash table for one unit. Everything is allocated
// from the file's pool, so the early returns have nothing to release.
static dwarf2_abbrev **read_abbrevs(kodo_file *file, uint64_t offset, dwarf2_stash *stash) {
  if (!dwarf2_read_section(file, ".debug_abbrev", ".zdebug_abbrev", stash->syms, offset, &stash->dwarf_abbrev_buffer,
                           &stash->dwarf_abbrev_size))
    return nullptr;
  // The memory must be zeroed, as a null bucket is what ends a chain.
  auto **abbrevs = (dwarf2_abbrev **)kodo_zalloc2(file, ABBREV_HASH_SIZE, sizeof(dwarf2_abbrev *));
  if (abbrevs == nullptr) return nullptr;

  const uint8_t *base = stash->dwarf_abbrev_buffer;
  kodo_cursor c{base + offset, base + stash->dwarf_abbrev_size, false};
  std::vector<dwarf2_attr_abbrev> attrs;
  uint32_t number = (uint32_t)c.uleb128();
  while (number != 0 && c.ok()) {
    auto *cur = (dwarf2_abbrev *)kodo_zalloc(file, sizeof(dwarf2_abbrev));
    if (cur == nullptr) return nullptr;
    cur->number = number;
    cur->tag = (uint32_t)c.uleb128();
    cur->has_children = c.get8();
    attrs.clear();
    for (;;) {
      uint32_t name = (uint32_t)c.uleb128();
      uint32_t form = (uint32_t)c.uleb128();
      // The list ends with a pair of zeros. Both halves are read before the test, so that the
      // cursor stands behind the pair when the next number is read. The bytes 03 08 11 01 00 00
      // give two entries, (3, 8) and (0x11, 1).
      if (!c.ok() || name == 0) break;
      attrs.push_back({name, form});
    }
    if (!attrs.empty()) {
      cur->attrs = (dwarf2_attr_abbrev *)kodo_alloc2(file, attrs.size(), sizeof(dwarf2_attr_abbrev));
      if (cur->attrs == nullptr) return nullptr;
      // The vector is reused for the next abbreviation, so the finished list is copied into the
      // pool, where it lives as long as the table.
      memcpy(cur->attrs, attrs.data(), attrs.size() * sizeof attrs[0]);
      cur->num_attrs = (uint32_t)attrs.size();
    }
    unsigned bucket = number % ABBREV_HASH_SIZE;
    cur->next = abbrevs[bucket];
    abbrevs[bucket] = cur;

    // Lists that are not terminated stop at the section end, at a zero or
    // at a number already read.
    if (c.left() == 0) break;
    number = (uint32_t)c.uleb128();
    // Zero is never stored, so the lookup returns null for it and the loop condition ends the
    // reading. For a repeated number the first definition is the one that stays.
    if (dwarf2_lookup_abbrev(number, abbrevs) != nullptr) break;
  }
  return abbrevs;
}

// ------------------------------------------------------------ attributes

static const char *read_indirect_string(dwarf2_comp_unit *unit, uint64_t offset) {
  dwarf2_stash *stash = unit->stash;
  if (!dwarf2_read_section(unit->file, ".debug_str", ".zdebug_str", stash->syms, offset, &stash->dwarf_str_buffer,
                           &stash->dwarf_str_size))
    return nullptr;
  // Offset 0 into an empty section gets past dwarf2_read_section, so the size is tested again
  // before any byte is looked at.
  if (offset >= stash->dwarf_str_size) return nullptr;
  kodo_cursor c{stash->dwarf_str_buffer + offset, stash->dwarf_str_buffer + stash->dwarf_str_size, false};
  const char *s = c.cstring();
  if (s == nullptr) {
    report_past_end(_("a string of .debug_str"));
    return nullptr;
  }
  // An empty string counts as no string, the same as for DW_FORM_string, so users of a name have
  // only null to test for. The result points into the stash's buffer and is not a copy.
  return *s != '\0' ? s : nullptr;
}

// The block is not copied: data points into the info buffer and is valid only as long as that is.
// The callers ignore the result, because a short read also shows in the cursor, which
// read_attribute_value tests at its end.
static bool read_block(dwarf2_attribute *attr, kodo_cursor &c, uint64_t size) {
  const uint8_t *p = c.bytes(size);
  if (p == nullptr) return false;
  attr->blk.size = (uint32_t)size;
  attr->blk.data = p;
  return true;
}

static bool read_attribute_value(dwarf2_attribute *attr, uint32_t form, dwarf2_comp_unit *unit, kodo_cursor &c) {
  kodo_file *file = unit->file;
  // All three value fields are reset, so a reader that looks at the one its form did not fill
  // finds 0 or null and not the value of an earlier attribute.
  attr->val = 0;
  attr->str = nullptr;
  attr->blk = {0, nullptr};
  // An indirect form names the real form in the data; every hop consumes
  // bytes, so the loop ends at the unit's end at the latest.
  for (;;) {
    attr->form = form;
    switch (form) {
      case DW_FORM_ref_addr:
        // DWARF 2 gives this form the size of an address, DWARF 3 the size of an offset. With
        // 8-byte addresses and 4-byte offsets, version 2 takes 8 bytes and version 3 takes 4; the
        // wrong choice would put every later attribute out of step.
        if (unit->version == 3)
          attr->val = read_fixed(file, c, unit->offset_size);
        else
          attr->val = dwarf2_read_address(unit, c);
        break;
      case DW_FORM_addr: attr->val = dwarf2_read_address(unit, c); break;
      case DW_FORM_block2: read_block(attr, c, read_fixed(file, c, 2)); break;
      case DW_FORM_block4: read_block(attr, c, read_fixed(file, c, 4)); break;
      case DW_FORM_block: read_block(attr, c, c.uleb128()); break;
      case DW_FORM_block1: read_block(attr, c, c.get8()); break;
      case DW_FORM_data2:
      case DW_FORM_ref2: attr->val = read_fixed(file, c, 2); break;
      case DW_FORM_data4:
      case DW_FORM_ref4: attr->val = read_fixed(file, c, 4); break;
      case DW_FORM_data8:
      case DW_FORM_ref8:
      case DW_FORM_ref_sig8: attr->val = read_fixed(file, c, 8); break;
      case DW_FORM_string: {
        const char *s = c.cstring();
        attr->str = s != nullptr && *s != '\0' ? s : nullptr;
        break;
      }
      case DW_FORM_strp: {
        uint64_t offset = read_fixed(file, c, unit->offset_size);
        // A string that cannot be found leaves str null but does not fail the attribute; the
        // cursor is already behind the offset, so the unit can be read on.
        if (c.ok()) attr->str = read_indirect_string(unit, offset);
        break;
      }
      case DW_FORM_data1:
      case DW_FORM_flag:
      case DW_FORM_ref1: attr->val = c.get8(); break;
      // Kept as a bit pattern: -1 is stored as all ones, and a user of a signed value has to cast
      // it back.
      case DW_FORM_sdata: attr->val = (uint64_t)c.sleb128(); break;
      case DW_FORM_udata:
      case DW_FORM_ref_udata: attr->val = c.uleb128(); break;
      case DW_FORM_indirect:
        form = (uint32_t)c.uleb128();
        // This leaves the switch, then the loop, and the shared check below reports the short
        // read.
        if (!c.ok()) break;
        continue;
      // The length of an unknown form is unknown too, so there is no way to find the next
      // attribute and the read has to fail.
      default:
        kodo_error_handler(_("Dwarf Error: Invalid or unhandled FORM value: %u."), form);
        kodo_set_error(kodo_error_bad_value);
        return false;
    }
    break;
  }
  if (!c.ok()) {
    report_past_end(_("an attribute value"));
    return false;
  }
  return true;
}

// Reads one attribute and leaves the cursor at the next one. The values carry no tags of their
// own, so a caller must go through the abbreviation's attributes in order, including those it has
// no use for.
bool dwarf2_read_attribute(dwarf2_attribute *attr, const dwarf2_attr_abbrev *abbrev_attr, dwarf2_comp_unit *unit,
                           kodo_cursor &c) {
  attr->name = abbrev_attr->name;
  return read_attribute_value(attr, abbrev_attr->form, unit, c);
}

// ------------------------------------------------------------ units

// Steps the stash's current info section on when the read position reached
// its end; it never steps past the last one.
static void track_info_section(dwarf2_stash *stash) {
  if (stash->sec == nullptr) return;
  // The step happens only on an exact match. With sections of 0x40 and 0x30 bytes, a unit ending
  // at 0x40 makes the second section current, starting at 0x40. Behind the last section sec
  // becomes null and the test above leaves it so.
  if ((uint64_t)(stash->info_ptr - stash->sec_info_ptr) == stash->sec->size) {
    stash->sec = find_debug_info(stash->debug_file, stash->sec);
    stash->sec_info_ptr = stash->info_ptr;
  }
}

// Removes a host prefix: "host.:/src" becomes "/src", while "C:/src" stays whole because no dot
// stands before the colon. The result points into DIR.
static const char *trim_comp_dir(const char *dir) {
  if (dir == nullptr) return nullptr;
  const char *colon = strchr(dir, ':');
  if (colon != nullptr && colon != dir && colon[-1] == '.' && colon[1] == '/') return colon + 1;
  return dir;
}

// Reads the unit at the read position.  On success *out is the unit, or
// null for a unit of length 0.  A bad header fails; the read position then
// stands after the unit (or at the end when its length cannot be trusted),
// so that later lookups go on with the next unit.
static bool read_comp_unit(dwarf2_stash *stash, dwarf2_comp_unit **out) {
  *out = nullptr;
  kodo_file *file = stash->debug_file;
  const uint8_t *start = stash->info_ptr;
  kodo_cursor c{start, stash->info_ptr_end, false};
  uint64_t length = read_fixed(file, c, 4);
  unsigned offset_size = 4;
  // This value announces a 64-bit unit: the true length follows in 8 bytes, and offsets inside the
  // unit are 8 bytes wide as well.
  if (length == 0xffffffff) {
    length = read_fixed(file, c, 8);
    offset_size = 8;
  } else if (length == 0) {
    // A zero first word is taken as the upper half of an 8-byte length. The words 0 and 0x120 give
    // a length of 0x120 with 8-byte offsets; two zero words give a length of 0, which yields no
    // unit.
    length = read_fixed(file, c, 4);
    offset_size = 8;
  }
  // The length is compared with the bytes left before it is added to a pointer, so that end cannot
  // lie outside the buffer.
  if (!c.ok() || length > c.left()) {
    stash->info_ptr = stash->info_ptr_end;
    report_past_end(_("a compilation unit"));
    return false;
  }
  const uint8_t *body = c.ptr;
  const uint8_t *end = body + length;
  // The unit's DW_FORM_ref_addr base is the section it starts in.
  const uint8_t *sec_start = stash->sec_info_ptr;
  // The read position moves on before the header is looked at. That is why each failure below can
  // just return: the next call starts at the following unit.
  stash->info_ptr = end;
  // sec_start had to be taken before this call, which moves sec_info_ptr to the next section when
  // this unit is the last of its own.
  track_info_section(stash);
  if (length == 0) return true;

  kodo_cursor uc{body, end, false};
  unsigned version = (unsigned)read_fixed(file, uc, 2);
  uint64_t abbrev_offset = read_fixed(file, uc, offset_size);
  unsigned addr_size = uc.get8();
  if (!uc.ok()) {
    report_past_end(_("a compilation unit header"));
    return false;
  }
  if (version != 2 && version != 3) {
    kodo_error_handler(_("Dwarf Error: found dwarf version '%u', this reader "
                         "only handles version 2 and 3 information."),
                       version);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  if (addr_size > 8) {
    kodo_error_handler(_("Dwarf Error: found address size '%u', this reader "
                         "can not handle sizes greater than '%u'."),
                       addr_size, 8u);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  // dwarf2_read_address relies on this check, as it treats every size other than 8 and 4 as 2.
  if (addr_size != 2 && addr_size != 4 && addr_size != 8) {
    kodo_error_handler(
        "Dwarf Error: found address size '%u', this reader "
        "can only handle address sizes '2', '4' and '8'.",
        addr_size);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }

  dwarf2_abbrev **abbrevs = read_abbrevs(file, abbrev_offset, stash);
  if (abbrevs == nullptr) return false;
  uint32_t abbrev_number = (uint32_t)uc.uleb128();
  if (!uc.ok()) {
    report_past_end(_("a compilation unit header"));
    return false;
  }
  // Number 0 marks a null entry, and a unit has to begin with a real one that carries its
  // attributes.
  if (abbrev_number == 0) {
    kodo_error_handler(_("Dwarf Error: Bad abbrev number: %u."), abbrev_number);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  dwarf2_abbrev *abbrev = dwarf2_lookup_abbrev(abbrev_number, abbrevs);
  if (abbrev == nullptr) {
    kodo_error_handler(_("Dwarf Error: Could not find abbrev number %u."), abbrev_number);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }

  // The unit is linked into the stash only at the end, so a failure on the way leaves it unused in
  // the pool, and no later lookup meets a half-read one.
  auto *unit = (dwarf2_comp_unit *)kodo_zalloc(file, sizeof(dwarf2_comp_unit));
  if (unit == nullptr) return false;
  unit->file = file;
  unit->version = (int)version;
  unit->addr_size = (uint8_t)addr_size;
  unit->offset_size = (uint8_t)offset_size;
  unit->abbrevs = abbrevs;
  unit->end_ptr = end;
  unit->stash = stash;
  // This is the first byte of the length field and not of the body, because references within a
  // unit count from the start of its header.
  unit->info_ptr_unit = start;
  unit->sec_info_ptr = sec_start;

  kodo_vma low_pc = 0, high_pc = 0;
  for (uint32_t i = 0; i < abbrev->num_attrs; ++i) {
    dwarf2_attribute attr;
    if (!dwarf2_read_attribute(&attr, &abbrev->attrs[i], unit, uc)) return false;
    switch (attr.name) {
      case DW_AT_stmt_list:
        // A flag of its own is needed, since 0 is a valid offset into the line section.
        unit->stmtlist = 1;
        unit->line_offset = attr.val;
        break;
      case DW_AT_name: unit->name = attr.str; break;
      case DW_AT_low_pc:
        low_pc = attr.val;
        unit->base_address = low_pc;
        break;
      case DW_AT_high_pc: high_pc = attr.val; break;
      case DW_AT_ranges:
        if (!dwarf2_read_rangelist(unit, &unit->arange, attr.val)) return false;
        break;
      case DW_AT_comp_dir: unit->comp_dir = trim_comp_dir(attr.str); break;
      default: break;
    }
  }
  // The bounds are joined only after the loop, because the attributes may come in any order.
  // Without a high bound or a range list, arange.high stays 0, which find_line reads as "ranges
  // unknown".
  if (high_pc != 0 && !dwarf2_arange_add(stash, file, &unit->arange, low_pc, high_pc)) return false;
  // The cursor now stands behind the last attribute of the unit's own entry, which is where its
  // first child begins. This holds only because the loop consumed every attribute.
  unit->first_child_die_ptr = uc.ptr;

  // The list runs from the newest unit to the oldest. The first unit read finds it empty and so
  // becomes the last one for good.
  unit->next_older = stash->all_comp_units;
  if (stash->all_comp_units != nullptr)
    stash->all_comp_units->next_newer = unit;
  else
    stash->last_comp_unit = unit;
  stash->all_comp_units = unit;
  unit->seq = stash->units_read++;
  // Called only when the ranges, the links and seq have their final values.
  dwarf2_unit_ranges_changed(unit);
  *out = unit;
  return true;
}

static bool comp_unit_find_nearest_line(dwarf2_comp_unit *unit, kodo_vma addr, const char **filename,
                                        const char **functionname, unsigned *line) {
  if (unit->error) return false;
  // Line information is decoded on demand, the first time an address leads to this unit. It has to
  // come before the two searches below.
  if (!dwarf2_comp_unit_maybe_decode_line_info(unit, unit->stash)) return false;
  dwarf2_funcinfo *func = dwarf2_lookup_function(unit, addr);
  if (func != nullptr) {
    *functionname = func->name;
    // Remembered so that _kodo_dwarf2_find_inliner_info can walk outwards from here. For an
    // ordinary function the chain stays null, as find_line cleared it.
    if (func->tag == DW_TAG_inlined_subroutine) unit->stash->inliner_chain = func;
  }
  bool line_found = dwarf2_lookup_address_in_line_table(unit->line_table, addr, filename, line);
  // Either half is enough: a function without a matching line still counts as an answer.
  return line_found || func != nullptr;
}

// ------------------------------------------------------------ section places

static kodo_vma section_size(const kodo_section *s) { return s->rawsize != 0 ? s->rawsize : s->size; }

static bool is_placed_section(const kodo_section *s) {
  // Sections that already have an address keep it, and empty ones cannot collide. As only sections
  // at address 0 are chosen, unplace_sections can restore them by writing 0.
  if (s->vma != 0 || section_size(s) == 0) return false;
  return strcmp(s->name, ".debug_info") == 0 || strncmp(s->name, ".gnu.linkonce.wi.", 17) == 0 ||
         (s->flags & SEC_LOAD) != 0;
}

// Gives the sections of a relocatable file distinct temporary addresses, so
// that code and data at equal offsets of different sections do not meet.
//
// The addresses are worked out on the first lookup and recorded.  They are
// put into the sections only while a lookup reads debugging sections (whose
// relocations must see them); otherwise a lookup takes the address of the
// section it asks about from the record, so that a lookup costs no time in
// proportion to the number of sections.
static bool place_sections(kodo_file *file, dwarf2_stash *stash) {
  // A count above 0 means that the record exists; the work is done once per stash.
  if (stash->adjusted_section_count != 0) return true;
  unsigned count = 0;
  for (kodo_section *s = file->sections; s != nullptr; s = s->next)
    if (is_placed_section(s)) ++count;
  if (count == 0) return true;
  // Two copies of the record: adj in file order for putting the addresses in and out, and
  // by_section sorted by pointer for the search in lookup_address_of.
  auto *adj = (dwarf2_adjusted_section *)kodo_alloc2(file, count, sizeof(dwarf2_adjusted_section));
  auto *by_section = (dwarf2_adjusted_section *)kodo_alloc2(file, count, sizeof(dwarf2_adjusted_section));
  // The count is set only behind this test, so a failed attempt is not taken for a finished
  // record.
  if (adj == nullptr || by_section == nullptr) return false;
  stash->adjusted_sections = adj;
  stash->adjusted_section_count = count;

  kodo_vma last_vma = 0, last_dwarf = 0;
  bool first = true;
  unsigned i = 0;
  for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
    if (!is_placed_section(s)) continue;
    kodo_vma sz = section_size(s);
    bool is_info = strcmp(s->name, ".debug_info") == 0 || strncmp(s->name, ".gnu.linkonce.wi.", 17) == 0;
    if (is_info) {
      // The info sections are joined end to end, so an alignment in a
      // (damaged) header has no say in where each one starts.
      s->vma = last_dwarf;
      last_dwarf += sz;
    } else if (first) {
      // The first loaded section keeps its address 0, and the next one starts behind it.
      first = false;
      last_vma = sz;
    } else {
      // Info sections and loaded sections are counted separately. After a first section of 0x13
      // bytes, one with alignment power 3 goes to (0x13 + 7) & ~7 = 0x18; with a size of 8 it
      // moves last_vma to 0x20. A power of 64 or more cannot be shifted and means no alignment.
      kodo_vma align = s->alignment_power < 64 ? (kodo_vma)1 << s->alignment_power : 0;
      if (align > 1) last_vma = (last_vma + align - 1) & ~(align - 1);
      s->vma = last_vma;
      last_vma += sz;
    }
    adj[i].section = s;
    adj[i].adj_vma = s->vma;
    ++i;
  }
  // The loop has just written the addresses into the sections, so ensure_placed has nothing to do
  // during this first lookup.
  stash->sections_placed = true;

  std::copy(adj, adj + count, by_section);
  std::sort(by_section, by_section + count, [](const dwarf2_adjusted_section &a, const dwarf2_adjusted_section &b) {
    // std::less orders pointers to unrelated objects, which the plain operator does not promise.
    // The search in lookup_address_of must use the same order.
    return std::less<const kodo_section *>()(a.section, b.section);
  });
  stash->adjusted_by_section = by_section;
  return true;
}

static void unplace_sections(dwarf2_stash *stash) {
  if (!stash->sections_placed) return;
  for (unsigned i = 0; i < stash->adjusted_section_count; ++i) stash->adjusted_sections[i].section->vma = 0;
  stash->sections_placed = false;
}

// The stash of the lookup in progress in a relocatable file: its sections
// take their temporary addresses before any debugging section is read.
static dwarf2_stash *placing_stash;

static void ensure_placed() {
  dwarf2_stash *stash = placing_stash;
  // Does nothing outside a lookup in a relocatable file, or when the addresses are already in
  // place, so every reader may call it.
  if (stash == nullptr || stash->sections_placed) return;
  for (unsigned i = 0; i < stash->adjusted_section_count; ++i)
    stash->adjusted_sections[i].section->vma = stash->adjusted_sections[i].adj_vma;
  stash->sections_placed = true;
}

// The address of section S during a lookup through STASH.
static kodo_vma lookup_address_of(const dwarf2_stash *stash, kodo_section *s) {
  // In these cases the section's own vma is right: the file is not relocatable, the addresses are
  // in the sections at the moment, or none were recorded.
  if (stash != placing_stash || stash->sections_placed || stash->adjusted_by_section == nullptr) return s->vma;
  const dwarf2_adjusted_section *end = stash->adjusted_by_section + stash->adjusted_section_count;
  const dwarf2_adjusted_section *it =
      std::lower_bound((const dwarf2_adjusted_section *)stash->adjusted_by_section, end, s,
                       [](const dwarf2_adjusted_section &a, const kodo_section *sec) {
                         return std::less<const kodo_section *>()(a.section, sec);
                       });
  // lower_bound only gives the first entry not below S, so it has to be compared; a section that
  // was not placed is not in the record and keeps its own address.
  return it != end && it->section == s ? it->adj_vma : s->vma;
}

// ------------------------------------------------------------ set-up

// First lookup: find the info sections (here or in the debug-link file)
// and join them.  Failure leaves the stash without information.
static void setup_stash(kodo_file *file, dwarf2_stash *stash, kodo_symbol **syms) {
  kodo_file *debug_file = file;
  kodo_section *msec = find_debug_info(file, nullptr);
  if (msec == nullptr) {
    char *name = kodo_follow_gnu_debuglink(file, DEBUGDIR);
    if (name == nullptr) return;
    debug_file = kodo_openr(name, nullptr);
    if (debug_file == nullptr) {
      free(name);
      return;
    }
    // The linked file is of use only if it is an object file with an info section of its own.
    // Otherwise it is closed here, as the stash does not own it yet.
    if (!kodo_check_format(debug_file, kodo_object) || (msec = find_debug_info(debug_file, nullptr)) == nullptr) {
      kodo_close(debug_file);
      free(name);
      return;
    }
    // From here on the stash owns the file and its name, and the cleanup releases them even if a
    // later step fails.
    stash->separate_debug_file = debug_file;
    stash->separate_debug_name = name;
  }
  stash->debug_file = debug_file;
  // The pointer is kept for sections that are loaded in later lookups, so the symbol table of the
  // first call has to stay valid as long as the stash.
  stash->syms = syms;
  stash->heap = dwarf2_new_heap();
  if (stash->heap == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return;
  }
  stash->sign_extend =
      is_elf_file(debug_file) && elf_bed_flag(get_elf_backend_data(debug_file), ELF_BED_SIGN_EXTEND_VMA);
  // A null info_ptr is the sign of a stash without information; find_line then gives up early in
  // this and every later lookup.
  if (!join_debug_info(stash, msec)) {
    free(stash->info_ptr_memory);
    stash->info_ptr_memory = nullptr;
    stash->info_ptr = nullptr;
  }
}

// ------------------------------------------------------------ lookups

static bool find_line(kodo_file *file, kodo_section *section, kodo_vma offset, kodo_symbol *symbol, kodo_symbol **syms,
                      const char **filename, const char **functionname, unsigned *line, unsigned addr_size,
                      void **slot) {
  bool do_line = symbol != nullptr;
  // Only two kinds of call are allowed: section, offset and a place for the function name, or a
  // symbol alone. The code below picks its way by the symbol and does not check the rest again.
  if (!((section != nullptr && symbol == nullptr && functionname != nullptr) ||
        (section == nullptr && offset == 0 && symbol != nullptr && functionname == nullptr)))
    _kodo_abort(__FILE__, __LINE__, "find_line");
  if (addr_size != 0 && addr_size != 4 && addr_size != 8) KODO_ASSERT(addr_size == 4 || addr_size == 8);

  auto *stash = (dwarf2_stash *)*slot;
  /* A lookup that fails tells why; one that finds nothing for want of
     memory leaves every later one failing so.  */
  if (stash != nullptr && stash->out_of_memory) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  // Cleared so that an out-of-memory error seen at the end must come from this lookup and not from
  // earlier work.
  kodo_set_error(kodo_error_no_error);
  bool first_lookup = stash == nullptr;
  if (first_lookup) {
    stash = (dwarf2_stash *)kodo_zalloc(file, sizeof(dwarf2_stash));
    if (stash == nullptr) return false;
  }

  /* The temporary addresses go back to 0 however the lookup ends.  */
  struct placement {
    dwarf2_stash *stash = nullptr;
    // The destructor also runs when std::bad_alloc passes through on its way to find_line_guarded,
    // which a plain call before the returns would miss.
    ~placement() {
      if (stash != nullptr) {
        unplace_sections(stash);
        placing_stash = nullptr;
      }
    }
  } placed;
  // Neither executable nor dynamic means relocatable, where sections usually all start at address
  // 0.
  if ((file->flags & (EXEC_P | DYNAMIC)) == 0) {
    if (!place_sections(file, stash)) {
      // The slot has not been set yet, so the next call begins with a new stash.
      if (first_lookup) kodo_release(file, stash);
      return false;
    }
    placed.stash = stash;
    placing_stash = stash;
  }

  kodo_vma addr;
  if (do_line) {
    section = symbol->section;
    addr = symbol->value;
  } else {
    addr = offset;
    *functionname = nullptr;
  }
  // A section that has been put into an output file is looked up at its place there: output
  // address 0x1000, offset 0x200 and value 0x10 give 0x1210.
  if (section->output_section != nullptr)
    addr += section->output_section->vma + section->output_offset;
  else
    addr += lookup_address_of(stash, section);
  *filename = nullptr;
  *line = 0;

  bool found = false;
  // The slot is filled before the set-up, so a file without usable information is searched for it
  // only once.
  if (first_lookup) {
    *slot = stash;
    setup_stash(file, stash, syms);
  }
  if (stash->info_ptr == nullptr) goto done;

  // The chain of an earlier lookup must go, or _kodo_dwarf2_find_inliner_info would answer for the
  // wrong address.
  stash->inliner_chain = nullptr;

  if (!do_line) {
    // Units that were read before are asked first; the loop further down reads new ones only if
    // none of them has the answer.
    for (dwarf2_comp_unit *u : dwarf2_units_holding(stash, addr))
      if (comp_unit_find_nearest_line(u, addr, filename, functionname, line)) {
        found = true;
        goto done;
      }
  } else {
    // Building the tables pays off only for many symbol lookups. The first 100 see counts 0 to 99
    // and scan the units; the 101st sees 100 and builds them. Status 0 means not in use yet, 1 in
    // use and 2 given up.
    if (stash->info_hash_status == 0 && stash->info_hash_count++ >= 100) {
      stash->funcinfo_hash_table = dwarf2_create_info_hash_table(file);
      stash->varinfo_hash_table = dwarf2_create_info_hash_table(file);
      if (stash->funcinfo_hash_table == nullptr || stash->varinfo_hash_table == nullptr)
        stash->info_hash_status = 2;
      else if (dwarf2_stash_maybe_update_info_hash_tables(stash))
        stash->info_hash_status = 1;
    }
    // Units may have been read since the tables were last filled, and they have to be entered
    // first. The status is tested again afterwards, so that a change made by this call sends the
    // lookup to the scans below.
    if (stash->info_hash_status == 1) dwarf2_stash_maybe_update_info_hash_tables(stash);
    if (stash->info_hash_status == 1) {
      if ((symbol->flags & SYM_FUNCTION) != 0
              ? dwarf2_info_hash_lookup_funcinfo(stash->funcinfo_hash_table, symbol, addr, filename, line)
              : dwarf2_info_hash_lookup_varinfo(stash->varinfo_hash_table, symbol, addr, filename, line)) {
        found = true;
        goto done;
      }
    } else if ((symbol->flags & SYM_FUNCTION) != 0) {
      for (dwarf2_comp_unit *u : dwarf2_units_holding(stash, addr))
        if (dwarf2_comp_unit_find_line(u, symbol, addr, filename, line)) {
          found = true;
          goto done;
        }
    } else {
      // A unit's ranges describe its code and say nothing about where its variables are, so every
      // unit has to be asked.
      for (dwarf2_comp_unit *u = stash->all_comp_units; u != nullptr; u = u->next_older)
        if (dwarf2_comp_unit_find_line(u, symbol, addr, filename, line)) {
          found = true;
          goto done;
        }
    }
  }

  // Units are read one at a time and only until one has the answer. The read position stays in the
  // stash, and the next lookup that needs more goes on from there.
  while (stash->info_ptr < stash->info_ptr_end) {
    dwarf2_comp_unit *unit;
    // A bad unit ends this lookup without a result, but the read position is already past it.
    if (!read_comp_unit(stash, &unit)) goto done;
    if (unit == nullptr) continue;
    // A unit without known ranges may cover any address, so it has to be searched instead of being
    // passed over.
    bool empty = unit->arange.high == 0;
    if (do_line) {
      if ((symbol->flags & SYM_FUNCTION) == 0 || empty || dwarf2_arange_contains(&unit->arange, addr))
        found = dwarf2_comp_unit_find_line(unit, symbol, addr, filename, line);
    } else if (empty || dwarf2_arange_contains(&unit->arange, addr)) {
      found = comp_unit_find_nearest_line(unit, addr, filename, functionname, line);
    }
    if (found) goto done;
  }

done:
  // Recorded only when nothing was found: the tables may be incomplete then, and a later "not
  // found" could not be relied on.
  if (!found && kodo_get_error() == kodo_error_no_memory) stash->out_of_memory = true;
  return found;
}

/* Memory for the tables grows with the input; running out of it fails the
   lookup instead of leaving the library.  */
static bool find_line_guarded(kodo_file *file, kodo_section *section, kodo_vma offset, kodo_symbol *symbol,
                              kodo_symbol **syms, const char **filename, const char **functionname, unsigned *line,
                              unsigned addr_size, void **slot) {
  try {
    return find_line(file, section, offset, symbol, syms, filename, functionname, line, addr_size, slot);
  } catch (const std::bad_alloc &) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
}

bool _kodo_dwarf2_find_nearest_line(kodo_file *file, kodo_section *section, kodo_symbol **syms, kodo_vma offset,
                                    const char **filename, const char **functionname, unsigned *line,
                                    unsigned addr_size, void **slot) {
  // The null symbol selects the lookup by address.
  return find_line_guarded(file, section, offset, nullptr, syms, filename, functionname, line, addr_size, slot);
}

bool _kodo_dwarf2_find_line(kodo_file *file, kodo_symbol **syms, kodo_symbol *symbol, const char **filename,
                            unsigned *line, unsigned addr_size, void **slot) {
  // A null section, offset 0 and a null functionname are what find_line demands for a lookup by
  // symbol.
  return find_line_guarded(file, nullptr, 0, symbol, syms, filename, nullptr, line, addr_size, slot);
}

// Each call reports one caller and moves the chain outwards. With g inlined into f and f into
// main, a lookup that found g is followed by f, then main, then false. It continues the last
// lookup, so a new one starts the chain again.
bool _kodo_dwarf2_find_inliner_info(kodo_file *, const char **filename, const char **functionname, unsigned *line,
                                    void **slot) {
  auto *stash = (dwarf2_stash *)*slot;
  if (stash == nullptr) return false;
  dwarf2_funcinfo *func = stash->inliner_chain;
  // A function without a caller is the outermost one; the outputs are then left untouched.
  if (func == nullptr || func->caller == nullptr) return false;
  *filename = func->caller_file;
  *functionname = func->caller->name;
  *line = func->caller_line;
  stash->inliner_chain = func->caller;
  return true;
}

// Releases what the stash holds outside the pools. The stash itself lies in the file's pool and is
// not freed here; clearing the slot makes a second call do nothing and a later lookup start from
// scratch.
void _kodo_dwarf2_cleanup_debug_info(kodo_file *file, void **slot) {
  if (file == nullptr || slot == nullptr || *slot == nullptr) return;
  auto *stash = (dwarf2_stash *)*slot;
  dwarf2_delete_heap(stash->heap);
  stash->heap = nullptr;
  dwarf2_free_info_hash_table(stash->funcinfo_hash_table);
  dwarf2_free_info_hash_table(stash->varinfo_hash_table);
  // Strings and blocks read from attributes point into these buffers, so names taken from them
  // must not be used after this.
  free(stash->dwarf_abbrev_buffer);
  free(stash->dwarf_line_buffer);
  free(stash->dwarf_str_buffer);
  free(stash->dwarf_ranges_buffer);
  free(stash->info_ptr_memory);
  stash->dwarf_abbrev_buffer = stash->dwarf_line_buffer = nullptr;
  stash->dwarf_str_buffer = stash->dwarf_ranges_buffer = nullptr;
  stash->info_ptr_memory = nullptr;
  stash->info_ptr = nullptr;
  if (stash->separate_debug_file != nullptr) {
    // Units, names and file names live in that file's pool.
    kodo_close(stash->separate_debug_file);
    stash->separate_debug_file = nullptr;
  }
  free(stash->separate_debug_name);
  stash->separate_debug_name = nullptr;
  *slot = nullptr;
}
