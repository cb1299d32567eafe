// DWARF 2/3 line programs: the header's directory and file tables, the
// opcodes, the rows grouped into sequences, and the sorted sequence array
// that the lookup binary-searches.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/dwarf2-int.h"

// Turns a unit's line program into a table that maps addresses to files and lines.
// dwarf2_decode_line_info reads the header, runs the opcodes and hands each row to a line_builder,
// while each finished sequence also adds its address range to the unit. finish_sequences then
// orders and trims what was gathered, moving it from temporary vectors into the file's pool.
// Lookups work on the finished table and search twice, first for the sequence and then for the
// row. They may also write to the table, because file names are composed and cached when first
// asked for.
enum : uint8_t {
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9,

  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
  DW_LNE_set_discriminator = 4,
};

// Joins the parts with slashes in one pool block; a null B or C is left out together with its
// slash, but A must not be null. For "/src", "lib" and "a.c" the size is 4 + 4 + 4 + 1 = 13 bytes.
static char *pool_strdup3(kodo_file *file, const char *a, const char *b, const char *c) {
  size_t la = strlen(a), lb = b ? strlen(b) : 0, lc = c ? strlen(c) : 0;
  size_t n = la + (b ? lb + 1 : 0) + (c ? lc + 1 : 0) + 1;
  auto *s = (char *)kodo_alloc(file, n);
  if (s == nullptr) return nullptr;
  char *p = s;
  memcpy(p, a, la);
  p += la;
  if (b) {
    *p++ = '/';
    memcpy(p, b, lb);
    p += lb;
  }
  if (c) {
    *p++ = '/';
    memcpy(p, c, lc);
    p += lc;
  }
  *p = '\0';
  return s;
}

// The full name of file number FILE (1-based) of the table.  Names are
// composed once, in the pool of the table's file, and live as long as it.
const char *dwarf2_concat_filename(dwarf2_line_table *table, uint32_t file) {
  // Number 0 is the mark of a row whose file was already rejected, so it gives "<unknown>" without
  // a second report. DWARF2_NO_FILE would count as out of range here, so callers must filter it
  // out first.
  if (file == 0 || table == nullptr || file > table->num_files) {
    if (file != 0) kodo_error_handler(_("Dwarf Error: mangled line number section (bad file number)."));
    return "<unknown>";
  }
  if (table->names[file] != nullptr) return table->names[file];
  const dwarf2_fileinfo *f = &table->files[file - 1];
  const char *name = f->name;
  const char *r = name;
  // An absolute name is used as it stands, pointing into the line buffer; only relative names need
  // a directory in front.
  if (name[0] != '/') {
    const char *dir = nullptr;
    // A directory index past the table counts as none.
    if (f->dir != 0 && f->dir <= table->num_dirs) dir = table->dirs[f->dir - 1];
    const char *cd = table->comp_dir;
    if (dir != nullptr && dir[0] == '/')
      r = pool_strdup3(table->file, dir, name, nullptr);
    else if (dir != nullptr && cd != nullptr)
      r = pool_strdup3(table->file, cd, dir, name);
    else if (dir != nullptr)
      r = pool_strdup3(table->file, dir, name, nullptr);
    else if (cd != nullptr)
      r = pool_strdup3(table->file, cd, name, nullptr);
    // A failed allocation is not stored in names, so a later call tries again.
    if (r == nullptr) return "<unknown>";
  }
  table->names[file] = r;
  return r;
}

namespace {

// Rows of one sequence while the program is decoded.  The rows keep their
// order of insertion; `top` is the sequence's highest row.  Sorting them at
// the end (stably, highest first) gives the same order as inserting every
// row at its sorted place below the rows that sort equal to it, without the
// cost of that insertion for rows that arrive out of order.
struct building_sequence {
  kodo_vma low_pc;
  // An index rather than a pointer, because rows may move its storage as it grows.
  size_t top;
  std::vector<dwarf2_line_info> rows;
};

// At equal addresses a plain row sorts above an end row. Two rows with the same address and flag
// compare equal, so the stable sort leaves them in order of insertion.
bool sorts_above(const dwarf2_line_info &a, const dwarf2_line_info &b) {
  return a.address > b.address || (a.address == b.address && !a.end_sequence && b.end_sequence);
}

struct line_builder {
  std::vector<building_sequence> seqs;

  void add(kodo_vma address, uint32_t file, uint32_t line, uint32_t column, int end_sequence) {
    dwarf2_line_info row{address, file, line, column, end_sequence};
    if (!seqs.empty()) {
      building_sequence &s = seqs.back();
      dwarf2_line_info &top = s.rows[s.top];
      // A later row with the same address and end flag as the top replaces it. Only the top is
      // checked, so duplicates further down stay.
      if (top.address == address && top.end_sequence == end_sequence) {
        top = row;
        return;
      }
      // A sequence takes rows until its top is an end row; the next differing row then opens a new
      // sequence.
      if (!top.end_sequence) {
        // Compared before the push_back, which may move the storage that the reference top points
        // into.
        bool above = sorts_above(row, top);
        s.rows.push_back(row);
        if (above) s.top = s.rows.size() - 1;
        if (address < s.low_pc) s.low_pc = address;
        return;
      }
    }
    seqs.push_back({address, 0, {row}});
  }
};

}  // namespace

// Sorts the sequences and removes overlaps, into the table's pool arrays.
static bool finish_sequences(dwarf2_line_table *table, line_builder &b) {
  kodo_file *file = table->file;
  std::vector<dwarf2_line_sequence> seqs;
  seqs.reserve(b.seqs.size());
  // Newest first, as the sequences were listed while decoding.
  for (size_t i = b.seqs.size(); i-- > 0;) {
    building_sequence &s = b.seqs[i];
    // The lookup's search within a sequence, and the use of rows[0] as the upper bound, both
    // depend on this order.
    std::stable_sort(s.rows.begin(), s.rows.end(), sorts_above);
    auto *rows = (dwarf2_line_info *)kodo_alloc2(file, s.rows.size(), sizeof(dwarf2_line_info));
    if (rows == nullptr) return false;
    std::copy(s.rows.begin(), s.rows.end(), rows);
    seqs.push_back({s.low_pc, rows, (uint32_t)s.rows.size()});
    // The swap releases the vector's memory at once, so the decoded rows are not all held twice.
    std::vector<dwarf2_line_info>().swap(s.rows);
  }
  // At equal starts the longer sequence comes first, so that the pass below drops the shorter one.
  // Full ties keep the newest first.
  std::stable_sort(seqs.begin(), seqs.end(), [](const dwarf2_line_sequence &x, const dwarf2_line_sequence &y) {
    if (x.low_pc != y.low_pc) return x.low_pc < y.low_pc;
    return x.rows[0].address > y.rows[0].address;
  });
  size_t kept = 0;
  if (!seqs.empty()) {
    kodo_vma last_high = seqs[0].rows[0].address;
    kept = 1;
    for (size_t i = 1; i < seqs.size(); ++i) {
      dwarf2_line_sequence s = seqs[i];
      kodo_vma high = s.rows[0].address;
      // Overlaps go to the sequence that starts first. After 0x100-0x200, a sequence 0x150-0x1f0
      // is dropped and 0x180-0x280 is cut to 0x200-0x280. Only low_pc moves; the rows below it
      // stay in the array, but the lookup does not reach them for lower addresses.
      if (s.low_pc < last_high) {
        if (high <= last_high) continue;
        s.low_pc = last_high;
      }
      seqs[kept++] = s;
      last_high = high;
    }
  }
  table->sequences = (dwarf2_line_sequence *)kodo_alloc2(file, kept ? kept : 1, sizeof(dwarf2_line_sequence));
  if (table->sequences == nullptr) return false;
  std::copy(seqs.begin(), seqs.begin() + kept, table->sequences);
  table->num_sequences = (uint32_t)kept;
  return true;
}

static void line_error(const char *msg) {
  kodo_error_handler("%s", msg);
  kodo_set_error(kodo_error_bad_value);
}

// Reads what follows the name, which the caller has already consumed. The entry is added only if
// all three numbers were read, and it keeps the name pointer without copying the text.
static bool read_file_entry(kodo_cursor &c, const char *name, std::vector<dwarf2_fileinfo> &files) {
  dwarf2_fileinfo f;
  f.name = name;
  f.dir = (uint32_t)c.uleb128();
  f.time = (uint32_t)c.uleb128();
  f.size = (uint32_t)c.uleb128();
  if (!c.ok()) return false;
  files.push_back(f);
  return true;
}

// Copies bytes, so T must be trivially copyable. An empty vector still gets room for one element,
// so null means only that the allocation failed.
template <typename T>
static T *pool_copy(kodo_file *file, const std::vector<T> &v) {
  auto *p = (T *)kodo_alloc2(file, v.empty() ? 1 : v.size(), sizeof(T));
  if (p != nullptr && !v.empty()) memcpy((void *)p, v.data(), v.size() * sizeof(T));
  return p;
}

// Returns null on failure, though ranges of sequences decoded before it stay in the unit. The unit
// index is not refreshed here, so the caller has to follow up with dwarf2_unit_ranges_changed.
dwarf2_line_table *dwarf2_decode_line_info(dwarf2_comp_unit *unit, dwarf2_stash *stash) {
  kodo_file *file = unit->file;
  if (!dwarf2_read_section(file, ".debug_line", ".zdebug_line", stash->syms, unit->line_offset,
                           &stash->dwarf_line_buffer, &stash->dwarf_line_size))
    return nullptr;
  if (unit->line_offset >= stash->dwarf_line_size) {
    line_error(
        _("Dwarf Error: line number program runs past the end of "
          ".debug_line."));
    return nullptr;
  }
  auto *table = (dwarf2_line_table *)kodo_zalloc(file, sizeof(dwarf2_line_table));
  if (table == nullptr) return nullptr;
  table->file = file;
  table->comp_dir = unit->comp_dir;

  const uint8_t *base = stash->dwarf_line_buffer;
  kodo_cursor hc{base + unit->line_offset, base + stash->dwarf_line_size, false};
  const kodo_target *t = file->target;
  // Gives 0 when the bytes run out, so the cursor must be checked before the value is relied on.
  auto fixed = [&](kodo_cursor &c, unsigned n) -> uint64_t {
    const uint8_t *p = c.bytes(n);
    if (p == nullptr) return 0;
    return n == 2 ? t->getx16(p) : n == 4 ? t->getx32(p) : t->getx64(p);
  };
  uint64_t total_length = fixed(hc, 4);
  unsigned offset_size = 4;
  // The value 0xffffffff announces an 8-byte length. With 8-byte addresses, a zero first word is
  // taken as the upper half of a big-endian 8-byte length, and the next word holds the length
  // itself.
  if (total_length == 0xffffffff) {
    total_length = fixed(hc, 8);
    offset_size = 8;
  } else if (total_length == 0 && unit->addr_size == 8) {
    total_length = fixed(hc, 4);
    offset_size = 8;
  }
  if (!hc.ok() || total_length > hc.left()) {
    line_error(
        _("Dwarf Error: line number program runs past the end of "
          ".debug_line."));
    return nullptr;
  }
  // A cursor of its own keeps decoding inside this program, even when another follows in the
  // section.
  kodo_cursor c{hc.ptr, hc.ptr + total_length, false};
  fixed(c, 2);            // version
  fixed(c, offset_size);  // header length
  unsigned min_inst_length = c.get8();
  c.get8();  // default is_stmt
  // The base is signed: a byte of 0xfb means -5.
  int line_base = (int8_t)c.get8();
  unsigned line_range = c.get8();
  unsigned opcode_base = c.get8();
  // Entry i holds the operand count of opcode i + 1. With an opcode base of 1 there are no
  // standard opcodes, and the null pointer is never indexed.
  const uint8_t *std_lengths = opcode_base > 1 ? c.bytes(opcode_base - 1) : nullptr;
  if (!c.ok()) {
    line_error(_("Dwarf Error: line number program header runs past its end."));
    return nullptr;
  }
  // The range is a divisor in the special opcodes and in DW_LNS_const_add_pc.
  if (line_range == 0) {
    line_error(_("Dwarf Error: line number program has a line range of 0."));
    return nullptr;
  }

  std::vector<const char *> dirs;
  std::vector<dwarf2_fileinfo> files;
  for (;;) {
    const char *s = c.cstring();
    if (s == nullptr) {
      line_error(_("Dwarf Error: line number program header runs past its end."));
      return nullptr;
    }
    if (*s == '\0') break;
    dirs.push_back(s);
  }
  for (;;) {
    const char *s = c.cstring();
    if (s == nullptr || (*s != '\0' && !read_file_entry(c, s, files))) {
      line_error(_("Dwarf Error: line number program header runs past its end."));
      return nullptr;
    }
    if (*s == '\0') break;
  }

  line_builder rows;
  // Decoding stops where an operand would run past the program's end.
  while (c.left() != 0 && c.ok()) {
    // The registers start afresh for each sequence, whereas the file list carries over.
    kodo_vma address = 0;
    uint32_t line = 1, column = 0;
    uint32_t file_index = files.empty() ? DWARF2_NO_FILE : 1;
    kodo_vma low_pc = ~(kodo_vma)0, high_pc = 0;
    bool end_sequence = false;
    auto emit = [&](int end) {
      rows.add(address, file_index, line, column, end);
      if (address < low_pc) low_pc = address;
      if (address > high_pc) high_pc = address;
    };
    while (!end_sequence && c.left() != 0) {
      unsigned op = c.get8();
      if (op >= opcode_base) {
        // One byte advances both address and line, then emits a row. With opcode base 13, line
        // base -3, line range 12 and instruction length 1, opcode 75 gives adj 62: the address
        // grows by 5 and the line changes by -3 + 2 = -1.
        unsigned adj = op - opcode_base;
        address += (kodo_vma)(adj / line_range) * min_inst_length;
        line += (uint32_t)(line_base + (int)(adj % line_range));
        emit(0);
        continue;
      }
      switch (op) {
        case DW_LNS_extended_op: {
          c.get8();  // the length is not used
          unsigned ext = c.get8();
          // This leaves only the switch; the check after it ends the inner loop.
          if (!c.ok()) break;
          switch (ext) {
            case DW_LNE_end_sequence:
              emit(1);
              // The end row's address takes part in high_pc, which serves as the exclusive end. A
              // sequence cut off before its end opcode adds no range, although its rows still
              // reach the table.
              if (!dwarf2_arange_add(stash, file, &unit->arange, low_pc, high_pc)) return nullptr;
              end_sequence = true;
              break;
            case DW_LNE_set_address: address = dwarf2_read_address(unit, c); break;
            // The new file takes the next number, so a later DW_LNS_set_file can select it.
            case DW_LNE_define_file: {
              const char *s = c.cstring();
              if (s != nullptr) read_file_entry(c, s, files);
              break;
            }
            case DW_LNE_set_discriminator: c.uleb128(); break;
            default: line_error(_("Dwarf Error: mangled line number section.")); return nullptr;
          }
          break;
        }
        case DW_LNS_copy: emit(0); break;
        case DW_LNS_advance_pc: address += c.uleb128() * min_inst_length; break;
        // A negative step wraps in unsigned arithmetic, which amounts to a subtraction.
        case DW_LNS_advance_line: line += (uint32_t)c.sleb128(); break;
        case DW_LNS_set_file: {
          uint64_t n = c.uleb128();
          if (n == 0 || n > files.size()) {
            if (n != 0)
              kodo_error_handler(
                  _("Dwarf Error: mangled line number section (bad "
                    "file number)."));
            file_index = 0;
          } else {
            file_index = (uint32_t)n;
          }
          break;
        }
        case DW_LNS_set_column: column = (uint32_t)c.uleb128(); break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block: break;
        // Advances the address as special opcode 255 would, but leaves the line alone and emits no
        // row.
        case DW_LNS_const_add_pc: address += (kodo_vma)((255 - opcode_base) / line_range) * min_inst_length; break;
        // Unlike DW_LNS_advance_pc, the operand is not scaled by the instruction length.
        case DW_LNS_fixed_advance_pc: address += fixed(c, 2); break;
        default:
          // Standard opcodes this reader does not know are skipped by
          // their operand counts.
          for (unsigned i = 0; i < std_lengths[op - 1] && c.ok(); ++i) c.uleb128();
          break;
      }
      if (!c.ok()) break;
    }
  }

  table->dirs = pool_copy(file, dirs);
  table->files = pool_copy(file, files);
  // Zeroed, since null means not yet composed, with one extra slot because file numbers start at
  // 1.
  table->names = (const char **)kodo_zalloc2(file, files.size() + 1, sizeof(const char *));
  if (table->dirs == nullptr || table->files == nullptr || table->names == nullptr) return nullptr;
  table->num_dirs = (uint32_t)dirs.size();
  table->num_files = (uint32_t)files.size();
  if (!finish_sequences(table, rows)) return nullptr;
  return table;
}

bool dwarf2_lookup_address_in_line_table(dwarf2_line_table *table, kodo_vma addr, const char **filename,
                                         unsigned *line) {
  if (table == nullptr) return false;
  uint32_t low = 0, high = table->num_sequences;
  const dwarf2_line_sequence *seq = nullptr;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    const dwarf2_line_sequence *s = &table->sequences[mid];
    if (addr < s->low_pc)
      high = mid;
    else if (addr >= s->rows[0].address)
      low = mid + 1;
    else {
      seq = s;
      break;
    }
  }
  if (seq == nullptr) return false;
  // The first row from the top whose address is at or below ADDR.
  const dwarf2_line_info *begin = seq->rows, *end = seq->rows + seq->num_rows;
  // With rows at 0x410, 0x408 and 0x400, address 0x40a finds the row at 0x408.
  const dwarf2_line_info *row =
      std::partition_point(begin, end, [addr](const dwarf2_line_info &r) { return r.address > addr; });
  if (row == end) {
    *filename = nullptr;
    return false;
  }
  // An end row only marks where code stops, so it gives no line for the addresses after it.
  if (row->end_sequence) return false;
  *filename = row->file == DWARF2_NO_FILE ? nullptr : dwarf2_concat_filename(table, row->file);
  *line = row->line;
  return true;
}
