// DWARF 1 line lookup: compilation units and functions from .debug, line
// tables from .line, read lazily into a per-file cache.
#include <algorithm>
#include <cstring>

#include "kodo/dwarf.h"
#include "kodo/kodo.h"
#include "kodo/libkodo.h"
#include "kodo/cursor.h"

namespace {

// Turns an address into a file, line and function by walking the entries of .debug only as far as
// lookups require. Each compilation unit met on the way is kept in a list in the stash, and the
// walk resumes where the previous lookup stopped. The unit that holds the address reads its line
// table and its functions on first use, then searches both. All of this memory comes from the
// file's pool, and the stash in the caller's slot ties the calls together.
enum : unsigned {
  TAG_entry_point = 0x03,
  TAG_global_subroutine = 0x06,
  TAG_compile_unit = 0x11,
  TAG_subroutine = 0x14,
  TAG_inlined_subroutine = 0x1d,

  AT_sibling = 0x0012,
  AT_name = 0x0038,
  AT_stmt_list = 0x0106,
  AT_low_pc = 0x0111,
  AT_high_pc = 0x0121,

  // The low four bits of an attribute code are one of these forms and tell how its value is
  // stored. AT_low_pc, 0x0111, ends in 1 and is an address; AT_name, 0x0038, ends in 8 and is a
  // string.
  FORM_ADDR = 1,
  FORM_REF = 2,
  FORM_BLOCK2 = 3,
  FORM_BLOCK4 = 4,
  FORM_DATA2 = 5,
  FORM_DATA4 = 6,
  FORM_DATA8 = 7,
  FORM_STRING = 8,
};

}  // namespace

struct dwarf1_linenumber {
  // Absolute: the table's base address has already been added.
  uint64_t addr;
  uint64_t linenumber;
};

// A function of one unit, covering [low_pc, high_pc). The list runs from the last entry read to
// the first.
struct dwarf1_func {
  dwarf1_func *prev;
  const char *name;
  kodo_vma low_pc;
  kodo_vma high_pc;
};

struct dwarf1_unit {
  dwarf1_unit *prev;
  const char *name;
  kodo_vma low_pc;
  kodo_vma high_pc;
  // Kept apart from the offset because 0 is a valid offset into .line.
  int has_stmt_list;
  uint64_t stmt_list_offset;
  // Null when the unit's entry has no children, in which case no functions are read.
  const uint8_t *first_child;
  uint64_t line_count;
  dwarf1_linenumber *linenumber_table;
  dwarf1_func *func_list;
  // Set once the line table, and the children, have been read; a table
  // whose addresses never decrease is searched by halving.
  bool lines_read;
  bool lines_sorted;
  bool funcs_read;
};

struct dwarf1_stash {
  kodo_file *file;
  // Kept from the first lookup, since .line is read and relocated only when some unit needs it.
  kodo_symbol **syms;
  dwarf1_unit *last_unit;
  // Null in an existing stash means that reading .debug failed; later lookups then give up at
  // once.
  const uint8_t *debug_section;
  const uint8_t *debug_section_end;
  const uint8_t *line_section;
  const uint8_t *line_section_end;
  // The first entry not yet walked. Each compilation unit before it is already in the list of
  // last_unit.
  const uint8_t *current_die;
};

struct dwarf1_die_info {
  // Counts its own four bytes.
  uint64_t length;
  // Offset from the start of .debug, or 0 when the entry has no such attribute.
  uint64_t sibling;
  kodo_vma low_pc;
  kodo_vma high_pc;
  uint64_t stmt_list_offset;
  const char *name;
  int has_stmt_list;
  unsigned tag;
};

// Reads 2 bytes when N is 2 and 4 bytes otherwise, in the target's byte order. The 0 returned when
// the bytes run out looks like a real value, so callers that care must ask the cursor.
static uint64_t read_n(kodo_file *file, kodo_cursor &c, unsigned n) {
  const uint8_t *p = c.bytes(n);
  if (p == nullptr) return 0;
  return n == 2 ? file->target->getx16(p) : file->target->getx32(p);
}

// Reads the entry at POS.  An entry must end at or before END; attributes
// that run past the entry's end stop its reading.
static bool parse_die(kodo_file *file, dwarf1_die_info *die, const uint8_t *pos, const uint8_t *end) {
  *die = {};
  kodo_cursor c{pos, end, false};
  uint64_t length = read_n(file, c, 4);
  // A zero length would keep the walk on the same entry for ever, and a length beyond END would
  // carry it out of the section.
  if (!c.ok() || length == 0 || length > (uint64_t)(end - pos)) return false;
  die->length = length;
  // Four bytes of length and two of tag make 6. A shorter entry has no tag; it keeps tag 0 and is
  // merely stepped over.
  if (length < 6) return true;
  kodo_cursor e{pos + 4, pos + length, false};
  die->tag = (unsigned)read_n(file, e, 2);
  while (e.left() != 0 && e.ok()) {
    unsigned attr = (unsigned)read_n(file, e, 2);
    switch (attr & 0xf) {
      case FORM_ADDR: {
        kodo_vma v = read_n(file, e, 4);
        if (attr == AT_low_pc)
          die->low_pc = v;
        else if (attr == AT_high_pc)
          die->high_pc = v;
        break;
      }
      case FORM_REF:
      case FORM_DATA4: {
        uint64_t v = read_n(file, e, 4);
        if (attr == AT_sibling)
          die->sibling = v;
        else if (attr == AT_stmt_list) {
          die->stmt_list_offset = v;
          die->has_stmt_list = 1;
        }
        break;
      }
      // Blocks hold nothing needed here, but their bytes must be passed to reach the next
      // attribute.
      case FORM_BLOCK2: e.bytes(read_n(file, e, 2)); break;
      case FORM_BLOCK4: e.bytes(read_n(file, e, 4)); break;
      case FORM_DATA2: e.bytes(2); break;
      case FORM_DATA8: e.bytes(8); break;
      case FORM_STRING: {
        const char *s = e.cstring();
        if (s != nullptr && attr == AT_name) die->name = s;
        break;
      }
      default: break;
    }
  }
  return true;
}

// Where the walk goes after the entry at POS: its sibling, or past it.  A
// sibling that does not lie beyond the entry would make the walk loop, so
// such an entry counts as malformed (null).
static const uint8_t *next_die(const dwarf1_stash *stash, const uint8_t *pos, const dwarf1_die_info &die) {
  // The length covers only the entry itself, so without a sibling the next position may be that of
  // its first child.
  if (die.sibling == 0) return pos + die.length;
  if (die.sibling <= (uint64_t)(pos - stash->debug_section)) return nullptr;
  if (die.sibling >= (uint64_t)(stash->debug_section_end - stash->debug_section)) return stash->debug_section_end;
  return stash->debug_section + die.sibling;
}

static bool is_function_tag(unsigned tag) {
  return tag == TAG_entry_point || tag == TAG_global_subroutine || tag == TAG_subroutine ||
         tag == TAG_inlined_subroutine;
}

// Reads a section with its relocations applied into the file's pool.
static const uint8_t *read_relocated(kodo_file *file, const char *name, kodo_symbol **syms, const uint8_t **end) {
  kodo_section *msec = kodo_get_section_by_name(file, name);
  if (msec == nullptr) return nullptr;
  if (!kodo_section_contents_in_file(file, msec)) return nullptr;
  uint64_t size = msec->rawsize != 0 ? msec->rawsize : msec->size;
  uint64_t room = std::max(msec->rawsize, msec->size);
  // One byte is asked for even when the section is empty, so that null always means failure. An
  // empty section then gives a start equal to its end, and the walk finds nothing.
  auto *buf = (uint8_t *)kodo_alloc(file, room ? room : 1);
  if (buf == nullptr) return nullptr;
  if (size != 0 && kodo_simple_get_relocated_section_contents(file, msec, buf, syms) == nullptr) return nullptr;
  *end = buf + size;
  return buf;
}

static bool read_line_table(dwarf1_stash *stash, dwarf1_unit *unit) {
  kodo_file *file = stash->file;
  if (stash->line_section == nullptr) {
    stash->line_section = read_relocated(file, ".line", stash->syms, &stash->line_section_end);
    if (stash->line_section == nullptr) return false;
  }
  // An offset outside .line leaves the unit without lines but is no failure, so the functions can
  // still be searched.
  if (unit->stmt_list_offset >= (uint64_t)(stash->line_section_end - stash->line_section)) return true;
  kodo_cursor c{stash->line_section + unit->stmt_list_offset, stash->line_section_end, false};
  uint64_t tlength = read_n(file, c, 4);
  kodo_vma base = read_n(file, c, 4);
  // The length includes the 8 bytes of header read above, and each entry takes 10: 4 for the line,
  // 2 skipped, 4 for the address. A length of 38 gives (38 - 8) / 10 = 3 entries. Below 8 the
  // unsigned subtraction would wrap.
  uint64_t count = tlength < 8 ? 0 : (tlength - 8) / 10;
  // Entries that the section does not hold are not read.
  count = std::min<uint64_t>(count, c.left() / 10);
  auto *table = (dwarf1_linenumber *)kodo_alloc2(file, count ? count : 1, sizeof(dwarf1_linenumber));
  if (table == nullptr) return false;
  bool sorted = true;
  for (uint64_t i = 0; i < count; ++i) {
    table[i].linenumber = read_n(file, c, 4);
    c.bytes(2);
    table[i].addr = base + read_n(file, c, 4);
    if (i > 0 && table[i].addr < table[i - 1].addr) sorted = false;
  }
  unit->linenumber_table = table;
  unit->line_count = count;
  unit->lines_sorted = sorted;
  unit->lines_read = true;
  return true;
}

// Follows the sibling chain from the unit's first child, so functions nested inside other entries
// are not collected.
static bool read_functions(dwarf1_stash *stash, dwarf1_unit *unit) {
  kodo_file *file = stash->file;
  const uint8_t *pos = unit->first_child;
  while (pos < stash->debug_section_end) {
    dwarf1_die_info die;
    if (!parse_die(file, &die, pos, stash->debug_section_end)) return false;
    if (is_function_tag(die.tag)) {
      auto *f = (dwarf1_func *)kodo_zalloc(file, sizeof(dwarf1_func));
      if (f == nullptr) return false;
      f->name = die.name;
      f->low_pc = die.low_pc;
      f->high_pc = die.high_pc;
      f->prev = unit->func_list;
      unit->func_list = f;
    }
    // An entry without a sibling ends the chain. Stepping past it by its length could enter its
    // children or the next unit.
    if (die.sibling == 0) break;
    pos = next_die(stash, pos, die);
    if (pos == nullptr) break;
  }
  unit->funcs_read = true;
  return true;
}

// Line table entry I covers [addr of I, addr of I+1); the last one covers
// nothing.  The first such entry in table order is the answer.
static const dwarf1_linenumber *find_line_entry(const dwarf1_unit *unit, kodo_vma addr) {
  const dwarf1_linenumber *t = unit->linenumber_table;
  uint64_t n = unit->line_count;
  // The last entry only marks an end, so one entry alone covers no address.
  if (n < 2) return nullptr;
  if (unit->lines_sorted) {
    // Finds the first entry above the address; the one before it covers it. With entries at 0x10,
    // 0x20 and 0x30, address 0x25 stops at 0x30 and gives 0x20, while 0x30 runs off the table and
    // gives nothing. Of entries with equal addresses the last is taken, as in the linear search
    // below.
    const dwarf1_linenumber *j =
        std::partition_point(t, t + n, [addr](const dwarf1_linenumber &e) { return e.addr <= addr; });
    if (j == t || j == t + n) return nullptr;
    return j - 1;
  }
  for (uint64_t i = 0; i + 1 < n; ++i)
    if (t[i].addr <= addr && addr < t[i + 1].addr) return &t[i];
  return nullptr;
}

static bool dwarf1_unit_find_nearest_line(dwarf1_stash *stash, dwarf1_unit *unit, kodo_vma addr, const char **filename,
                                          const char **functionname, unsigned *line) {
  // A unit without a line table offset answers nothing, not even a function name.
  if (!(unit->low_pc <= addr && addr < unit->high_pc) || !unit->has_stmt_list) return false;
  if (!unit->lines_read && !read_line_table(stash, unit)) return false;
  if (!unit->funcs_read && unit->first_child != nullptr && unit->first_child < stash->debug_section_end &&
      !read_functions(stash, unit))
    return false;

  // Either half is enough for success; the outputs of the other keep the values the caller set.
  bool line_found = false, func_found = false;
  if (const dwarf1_linenumber *e = find_line_entry(unit, addr)) {
    *filename = unit->name;
    *line = (unsigned)e->linenumber;
    line_found = true;
  }
  for (dwarf1_func *f = unit->func_list; f != nullptr; f = f->prev)
    if (f->low_pc <= addr && addr < f->high_pc) {
      *functionname = f->name;
      func_found = true;
      break;
    }
  return line_found || func_found;
}

bool _kodo_dwarf1_find_nearest_line(kodo_file *file, kodo_section *section, kodo_symbol **syms, kodo_vma offset,
                                    const char **filename, const char **functionname, unsigned *line, void **slot) {
  kodo_vma addr = offset + section->vma;
  *filename = nullptr;
  *functionname = nullptr;
  *line = 0;

  auto *stash = (dwarf1_stash *)*slot;
  if (stash == nullptr) {
    stash = (dwarf1_stash *)kodo_zalloc(file, sizeof(dwarf1_stash));
    if (stash == nullptr) return false;
    *slot = stash;
    stash->debug_section = read_relocated(file, ".debug", syms, &stash->debug_section_end);
    if (stash->debug_section == nullptr) return false;
    stash->current_die = stash->debug_section;
    stash->file = file;
    stash->syms = syms;
  }
  // The stash goes into the slot before .debug is read, so a failed first read is remembered and
  // not tried again.
  if (stash->debug_section == nullptr) return false;

  // The first known unit that holds the address decides the result, even when it finds nothing.
  for (dwarf1_unit *u = stash->last_unit; u != nullptr; u = u->prev)
    if (u->low_pc <= addr && addr < u->high_pc)
      return dwarf1_unit_find_nearest_line(stash, u, addr, filename, functionname, line);

  while (stash->current_die < stash->debug_section_end) {
    const uint8_t *pos = stash->current_die;
    dwarf1_die_info die;
    // The walk has not moved on here, so later lookups that get this far stop at the same entry.
    if (!parse_die(file, &die, pos, stash->debug_section_end)) return false;
    const uint8_t *next = next_die(stash, pos, die);
    if (next == nullptr) return false;
    // The walk moves on before the unit is searched, so that the unit is
    // made once however many lookups pass this entry.
    stash->current_die = next;
    if (die.tag != TAG_compile_unit) continue;
    auto *unit = (dwarf1_unit *)kodo_zalloc(file, sizeof(dwarf1_unit));
    if (unit == nullptr) return false;
    unit->name = die.name;
    unit->low_pc = die.low_pc;
    unit->high_pc = die.high_pc;
    unit->has_stmt_list = die.has_stmt_list;
    unit->stmt_list_offset = die.stmt_list_offset;
    // Children follow their parent directly, so the entry has some only when its sibling lies
    // further on. For a unit at offset 0 with length 0x30, a sibling of 0x30 means no children,
    // and one of 0x200 puts the first child at 0x30.
    const uint8_t *after = pos + die.length;
    if (die.sibling != 0 && after < stash->debug_section_end && (uint64_t)(after - stash->debug_section) != die.sibling)
      unit->first_child = after;
    unit->prev = stash->last_unit;
    stash->last_unit = unit;
    if (unit->low_pc <= addr && addr < unit->high_pc)
      return dwarf1_unit_find_nearest_line(stash, unit, addr, filename, functionname, line);
  }
  return false;
}
