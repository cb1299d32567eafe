// The line-number programs of .debug_line: the raw form lists every header
// field and opcode, the decoded form runs the programs and prints the rows
// of the line table.
#include "lathe/dwarf-display.h"

#include <cstring>

namespace {

struct state_machine_regs_t {
  uint64_t address;
  unsigned file;
  int line;
  unsigned column;
  int is_stmt;
  int basic_block;
  int end_sequence;
  // Not a register of the DWARF machine but a counter of file entries. The raw form advances it
  // for each file table row, and both forms advance it when an extended opcode defines a file.
  int last_file_entry;
};

// One global set of registers shared by the raw and decoded forms. begin_line_unit resets it for
// each unit, so nothing carries over from one unit or form to the next.
state_machine_regs_t state_machine_regs;

// Runs at the start of a unit and again after each end of sequence. File and line start at 1, as
// DWARF prescribes, while is_stmt starts at the default from the unit's header.
void reset_state_machine(int is_stmt) {
  state_machine_regs.address = 0;
  state_machine_regs.file = 1;
  state_machine_regs.line = 1;
  state_machine_regs.column = 0;
  state_machine_regs.is_stmt = is_stmt;
  state_machine_regs.basic_block = 0;
  state_machine_regs.end_sequence = 0;
  state_machine_regs.last_file_entry = 0;
}

// Line numbers wrap as 32-bit numbers.
void advance_line(int64_t delta) {
  // Adding as unsigned makes the wrap well defined, where signed overflow would not be. A delta of
  // -1 becomes 0xffffffff, and 10 plus that wraps to 9.
  state_machine_regs.line = (int)(uint32_t)((uint32_t)state_machine_regs.line + (uint32_t)delta);
}

// The fixed part of a unit's header.
struct line_header {
  uint64_t offset;
  uint64_t length;
  unsigned initial_length_size;
  unsigned offset_size;
  int version;
  uint64_t prologue_length;
  unsigned min_insn_length;
  int default_is_stmt;
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  // Operand counts of the standard opcodes 1 .. opcode_base - 1.
  const uint8_t *standard_opcodes;
  uint64_t end;
};

enum class header_status { ok, corrupt, version, truncated };

// Fills h in stream order and stops at the first problem, so on any result but ok the later fields
// are unset. h->offset is set in every case, because the warnings need it.
header_status read_line_header(const dwarf_section *section, kodo_cursor &c, line_header *h) {
  // Taken before the length is read, since it marks the start of the unit and the end is worked
  // out from it.
  h->offset = section_offset(section, c);
  unit_length l = read_unit_length(c);
  h->length = l.length;
  h->initial_length_size = l.initial_size;
  h->offset_size = l.offset_size;
  if (!c.ok()) return header_status::truncated;
  h->end = unit_end(section, h->offset, l);
  // Checked before the version is read, so a unit that claims more than the section holds is
  // reported as corrupt rather than as unsupported or truncated.
  if (h->end > section->size) return header_status::corrupt;
  h->version = (int)byte_get(c, 2);
  if (!c.ok()) return header_status::truncated;
  if (h->version != 2 && h->version != 3) return header_status::version;
  // This field is as wide as an offset in the unit's DWARF format, so its size comes from the
  // initial length just read.
  h->prologue_length = byte_get(c, (int)h->offset_size);
  h->min_insn_length = c.get8();
  h->default_is_stmt = c.get8();
  // Read as signed because the smallest line advance is usually negative: a byte of 0xfb means -5.
  h->line_base = (int)byte_get_signed(c, 1);
  h->line_range = c.get8();
  h->opcode_base = c.get8();
  // There is one count byte for each standard opcode and opcode 0 has none, hence the minus 1. An
  // opcode_base of 0 must ask for no bytes, since 0 - 1 would wrap to a huge unsigned count.
  h->standard_opcodes = c.bytes(h->opcode_base ? h->opcode_base - 1 : 0);
  return c.ok() ? header_status::ok : header_status::truncated;
}

// A line range of 0 cannot divide the special opcodes; they are read with a
// range of 1.
unsigned usable_line_range(const line_header &h) {
  if (h.line_range != 0) return h.line_range;
  warn(_("Line range of 0 in the line program at offset 0x%lx; using 1\n"), (unsigned long)h.offset);
  return 1;
}

// Splits one opcode into an address and a line advance and applies both. With opcode_base 13,
// line_base -5, range 14 and min_insn_length 1, opcode 75 is adjusted to 62; 62 / 14 gives an
// address advance of 4, and the remainder 6 gives a line advance of 6 - 5 = 1. The range must not
// be 0.
void special_opcode(unsigned op, const line_header &h, unsigned range, uint64_t *address_advance, int *line_advance) {
  unsigned adjusted = op - h.opcode_base;
  *address_advance = (uint64_t)(adjusted / range) * h.min_insn_length;
  *line_advance = (int)(adjusted % range) + h.line_base;
  state_machine_regs.address += *address_advance;
  advance_line(*line_advance);
}

// The address advance that special opcode 255 would make, without its line advance. With
// opcode_base 10, range 14 and min_insn_length 1 it is 245 / 14 = 17.
uint64_t const_add_pc_advance(const line_header &h, unsigned range) {
  return (uint64_t)((255 - h.opcode_base) / range) * h.min_insn_length;
}

// "Unknown opcode" with the operands the header gives it.
void unknown_opcode(unsigned op, const line_header &h, kodo_cursor &c) {
  printf(_("  Unknown opcode %d with operands: "), op);
  // op is at least 1 and below opcode_base here, so the index is within the count table. The
  // counts let opcodes without a case of their own be stepped over.
  for (unsigned i = h.standard_opcodes[op - 1]; i > 0; --i) {
    uint64_t operand = read_uleb128(c);
    // The failure stays in c, which ends the caller's opcode loop and leads to its truncation
    // warning.
    if (!c.ok()) break;
    printf("0x%lx%s", (unsigned long)operand, i == 1 ? "" : ", ");
  }
  printf("\n");
}

// Width of the operand of DW_LNE_set_address with opcode length LEN.
int operand_width(uint64_t len) { return len - 1 > 0x7fffffff ? 0x7fffffff : (int)(len - 1); }

// Indexed by sub-opcode minus 0x11, so the order matters and the nine names must match the range
// 0x11 to 0x19 tested in raw_extended_op.
const char *const hp_extended_ops[] = {
    "DW_LNE_HP_negate_is_UV_update",   "DW_LNE_HP_push_context",         "DW_LNE_HP_pop_context",
    "DW_LNE_HP_set_file_line_column",  "DW_LNE_HP_set_routine_name",     "DW_LNE_HP_set_sequence",
    "DW_LNE_HP_negate_post_semantics", "DW_LNE_HP_negate_function_exit", "DW_LNE_HP_negate_front_end_logical",
};

// One extended opcode of the raw form; the cursor is after its 0 byte and
// ends after the opcode's LENGTH bytes.
void raw_extended_op(const dwarf_section *section, kodo_cursor &c, const line_header &h) {
  // The length counts the sub-opcode byte and its operands, but not the length field itself.
  uint64_t len = read_uleb128(c);
  if (!c.ok()) return;
  if (len == 0) {
    warn(_("badly formed extended line op encountered!\n"));
    return;
  }
  // Saturating: a length that runs past the section must not wrap back
  // into it.
  uint64_t after = unit_end(section, section_offset(section, c), unit_length{len, 0, 0});
  // Operands are read through a copy, so c can later be placed by the stated length, however much
  // of the opcode was read.
  kodo_cursor op = c;
  unsigned sub = op.get8();
  if (!op.ok()) {
    c = op;
    return;
  }
  printf(_("  Extended opcode %d: "), sub);
  switch (sub) {
    case 1:
      printf(_("End of Sequence\n\n"));
      reset_state_machine(h.default_is_stmt);
      break;
    case 2: {
      // The operand takes what the length leaves after the sub-opcode byte: a length of 9 gives an
      // 8-byte address. A length of 0 has already returned, so the subtraction in operand_width
      // cannot wrap.
      uint64_t address = byte_get(op, operand_width(len));
      printf(_("set Address to 0x%lx\n"), (unsigned long)address);
      state_machine_regs.address = address;
    } break;
    case 3: {
      printf(_("  define new File Table entry\n"));
      printf(_("  Entry\tDir\tTime\tSize\tName\n"));
      printf("   %d\t", ++state_machine_regs.last_file_entry);
      // The name comes first in the data but is printed in the last column, so it is held until
      // the three numbers have been read.
      const char *name = op.cstring();
      for (int i = 0; i < 3; i++) {
        uint64_t v = read_uleb128(op);
        if (op.ok()) printf("%lu\t", (unsigned long)v);
      }
      if (name != nullptr)
        printf("%s\n\n", name);
      else
        printf("\n\n");
    } break;
    case 4: printf(_("set Discriminator to %lu\n"), (unsigned long)read_uleb128(op)); break;
    case 0x20: printf("DW_LNE_HP_define_proc\n"); break;
    default:
      if (sub >= 0x11 && sub <= 0x19)
        printf("%s\n", hp_extended_ops[sub - 0x11]);
      else if (sub >= 0x80)
        printf(_("user defined: length %d\n"), (int)len);
      else
        printf(_("UNKNOWN: length %d\n"), (int)len);
      break;
  }
  // Moving by the length skips sub-opcodes whose operands were not read. A failed read is recorded
  // only in the copy, so it has to be passed on to c for the caller's loop to stop.
  seek_to(section, c, after);
  if (!op.ok()) c.error = true;
}

// directory_index is 0 for the compilation directory and otherwise counts from 1 into the
// directory table. The date and length are shown only by the raw form.
struct file_entry {
  const char *name;
  uint64_t directory_index;
  uint64_t modification_date;
  uint64_t length;
};

// Both vectors count from 0 while the line program counts from 1, so entry n is at index n - 1.
struct line_tables {
  std::vector<const char *> directories;
  std::vector<file_entry> files;
};

// The directory and file tables of a unit header; false when they run off
// the end of the section.
bool read_line_tables(kodo_cursor &c, line_tables *t) {
  for (;;) {
    const char *dir = c.cstring();
    if (dir == nullptr) return false;
    // An empty string ends the table and is not stored. The file table below ends the same way.
    if (*dir == '\0') break;
    t->directories.push_back(dir);
  }
  for (;;) {
    const char *name = c.cstring();
    if (name == nullptr) return false;
    if (*name == '\0') break;
    file_entry f;
    f.name = name;
    f.directory_index = read_uleb128(c);
    f.modification_date = read_uleb128(c);
    f.length = read_uleb128(c);
    // One check covers all three numbers, and an entry that was cut short is never added.
    if (!c.ok()) return false;
    t->files.push_back(f);
  }
  return true;
}

// Reads a unit's header and tables and resets the registers; false, after
// the form's warning, when the form ends here.
bool begin_line_unit(const dwarf_section *section, kodo_cursor &c, line_header *h, line_tables *t, bool decoded) {
  // Each failure ends the whole form, not just this unit: both callers return 0 when this function
  // returns false.
  switch (read_line_header(section, c, h)) {
    case header_status::ok: break;
    case header_status::corrupt:
      if (decoded)
        warn(_("The line info appears to be corrupt - the section is too small\n"));
      else
        warn(_("The information in section %s appears to be corrupt - the section is too small\n"), section->name);
      return false;
    case header_status::version:
      warn(_("Only DWARF version 2 and 3 line info is currently supported.\n"));
      return false;
    case header_status::truncated: warn_truncated(section, h->offset); return false;
  }
  // Needs default_is_stmt from the header, and must come before the raw form prints the file
  // table, because that counts its rows in last_file_entry.
  reset_state_machine(h->default_is_stmt);
  if (!read_line_tables(c, t)) {
    warn_truncated(section, h->offset);
    return false;
  }
  return true;
}

// What one opcode did to the registers.
struct line_step {
  unsigned op;  // the opcode; for a special opcode its adjusted value
  // Needed because an adjusted value can equal a standard opcode number: with opcode_base 10,
  // opcode 14 is stored as op 4.
  bool special;
  uint64_t value;    // the address advance or the operand
  int line_advance;  // special opcodes and DW_LNS_advance_line
};

// Runs the special or standard opcode OP read at the cursor; false for
// the extended opcode and the unknown ones, which the forms handle
// themselves.
bool run_line_opcode(unsigned op, const line_header &h, unsigned range, kodo_cursor &c, line_step *s) {
  s->op = op;
  // Tested before the switch because opcode_base decides where special opcodes begin. With an
  // opcode_base of 10, opcodes 10 to 12 are special and never reach their cases below.
  s->special = op >= h.opcode_base;
  s->value = 0;
  s->line_advance = 0;
  if (s->special) {
    special_opcode(op, h, range, &s->value, &s->line_advance);
    s->op = op - h.opcode_base;
    return true;
  }
  switch (op) {
    // Copy and the prologue and epilogue marks change no register here. The decoded form prints
    // the row for copy itself.
    case 1:
    case 10:
    case 11: return true;
    case 2:
      // The operand counts instructions of the minimum length, so it is scaled to bytes: 3 with a
      // min_insn_length of 4 advances by 12.
      s->value = read_uleb128(c) * h.min_insn_length;
      state_machine_regs.address += s->value;
      return true;
    case 3: {
      int64_t delta = read_sleb128(c);
      // The narrowed value is for printing. The register gets the full delta, which advance_line
      // reduces to 32 bits.
      s->line_advance = (int)delta;
      advance_line(delta);
    }
      return true;
    case 4:
      s->value = read_uleb128(c);
      state_machine_regs.file = (unsigned)s->value;
      return true;
    case 5:
      s->value = read_uleb128(c);
      state_machine_regs.column = (unsigned)s->value;
      return true;
    case 6: state_machine_regs.is_stmt = !state_machine_regs.is_stmt; return true;
    case 7: state_machine_regs.basic_block = 1; return true;
    case 8:
      s->value = const_add_pc_advance(h, range);
      state_machine_regs.address += s->value;
      return true;
    case 9:
      // A plain 2-byte amount that, unlike the operand of opcode 2, is not multiplied by
      // min_insn_length.
      s->value = byte_get(c, 2);
      state_machine_regs.address += s->value;
      return true;
    // No register holds the ISA; the value is only handed back for printing.
    case 12: s->value = read_uleb128(c); return true;
    // Reached by 0 and by standard opcodes above 12. No operand has been consumed yet, so the
    // caller's handler can read them from the start.
    default: return false;
  }
}

// The line range the unit's special opcodes divide by, checked once a
// unit when first needed.
struct line_range_check {
  unsigned range = 0;
  bool checked = false;

  unsigned get(const line_header &h, unsigned op) {
    // Only special opcodes and opcode 8 divide by the range. Waiting for one of them means a unit
    // that never divides gives no warning, and the flag keeps the warning to one per unit.
    if (!checked && (op >= h.opcode_base || op == 8)) {
      range = usable_line_range(h);
      checked = true;
    }
    // Before the check this can be a range of 0, but only for opcodes that do not divide by it.
    return checked ? range : h.line_range;
  }
};

// Returns 1 when every unit was dumped and 0 when a bad header or a failed read stopped it early.
int display_debug_lines_raw(dwarf_section *section) {
  printf(_("Raw dump of debug contents of section %s:\n\n"), section->name);
  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    line_header h;
    line_tables t;
    if (!begin_line_unit(section, c, &h, &t, false)) return 0;

    printf(_("  Offset:                      0x%lx\n"), (unsigned long)h.offset);
    printf(_("  Length:                      %ld\n"), (long)h.length);
    printf(_("  DWARF Version:               %d\n"), h.version);
    printf(_("  Prologue Length:             %d\n"), (int)h.prologue_length);
    printf(_("  Minimum Instruction Length:  %d\n"), (int)h.min_insn_length);
    printf(_("  Initial value of 'is_stmt':  %d\n"), h.default_is_stmt);
    printf(_("  Line Base:                   %d\n"), h.line_base);
    printf(_("  Line Range:                  %d\n"), (int)h.line_range);
    printf(_("  Opcode Base:                 %d\n"), (int)h.opcode_base);

    printf(_("\n Opcodes:\n"));
    for (unsigned i = 1; i < h.opcode_base; i++) printf(_("  Opcode %d has %d args\n"), i, h.standard_opcodes[i - 1]);
    if (t.directories.empty())
      printf(_("\n The Directory Table is empty.\n"));
    else {
      printf(_("\n The Directory Table:\n"));
      for (const char *dir : t.directories) printf("  %s\n", dir);
    }
    if (t.files.empty())
      printf(_("\n The File Name Table is empty.\n"));
    else {
      printf(_("\n The File Name Table:\n"));
      printf(_("  Entry\tDir\tTime\tSize\tName\n"));
      // Counting in last_file_entry lets a file defined later by the program continue the
      // numbering: after a table of two files it is shown as 3, unless an end of sequence has
      // reset the counter in between.
      for (const file_entry &f : t.files)
        printf("  %d\t%lu\t%lu\t%lu\t%s\n", ++state_machine_regs.last_file_entry, (unsigned long)f.directory_index,
               (unsigned long)f.modification_date, (unsigned long)f.length, f.name);
    }

    printf(_("\n Line Number Statements:\n"));
    // Declared inside the unit loop so that each unit checks its own line range.
    line_range_check range;
    while (c.ok() && section_offset(section, c) < h.end) {
      unsigned op = c.get8();
      line_step st;
      if (!run_line_opcode(op, h, range.get(h, op), c, &st)) {
        if (op == 0)
          raw_extended_op(section, c, h);
        else
          unknown_opcode(op, h, c);
        continue;
      }
      // An operand that could not be read is not printed; the warning after the loop reports it.
      if (!c.ok()) break;
      unsigned long value = (unsigned long)st.value;
      // Read after the opcode has run, so the text shows the address it advanced to.
      unsigned long address = (unsigned long)state_machine_regs.address;
      if (st.special) {
        printf(_("  Special opcode %d: advance Address by %lu to 0x%lx"), st.op, value, address);
        printf(_(" and Line by %d to %d\n"), st.line_advance, state_machine_regs.line);
        continue;
      }
      // Needs no default, because run_line_opcode returns true only for special opcodes, handled
      // above, and for 1 to 12.
      switch (op) {
        case 1: printf(_("  Copy\n")); break;
        case 2: printf(_("  Advance PC by %lu to 0x%lx\n"), value, address); break;
        case 3: printf(_("  Advance Line by %d to %d\n"), st.line_advance, state_machine_regs.line); break;
        case 4: printf(_("  Set File Name to entry %d in the File Name Table\n"), (int)value); break;
        case 5: printf(_("  Set column to %lu\n"), value); break;
        case 6: printf(_("  Set is_stmt to %d\n"), state_machine_regs.is_stmt); break;
        case 7: printf(_("  Set basic block\n")); break;
        case 8: printf(_("  Advance PC by constant %lu to 0x%lx\n"), value, address); break;
        case 9: printf(_("  Advance PC by fixed size amount %lu to 0x%lx\n"), value, address); break;
        case 10: printf(_("  Set prologue_end to true\n")); break;
        case 11: printf(_("  Set epilogue_begin to true\n")); break;
        case 12: printf(_("  Set ISA to %lu\n"), value); break;
      }
    }
    printf("\n");
    if (!c.ok()) {
      warn_truncated(section, h.offset);
      return 0;
    }
    // The next unit starts where this one's length says, wherever the last opcode left the cursor.
    seek_to(section, c, h.end);
  }
  return 1;
}

// The directory a file entry names: "." for the compilation directory.
const char *directory_text(const line_tables &t, uint64_t index, char *buf, size_t size) {
  if (index == 0) return ".";
  if (index <= t.directories.size()) return t.directories[index - 1];
  // The result may point into buf, so the caller must keep buf alive while using it. The longest
  // text is 40 characters, which fits the 64-byte buffers passed in.
  snprintf(buf, size, "<unknown directory %lu>", (unsigned long)index);
  return buf;
}

void print_row(const line_tables &t) {
  char buf[64];
  const char *name;
  // The register holds whatever operand the program gave, including 0 or a number beyond the
  // table, so it is checked before it is used as an index.
  unsigned file = state_machine_regs.file;
  if (file >= 1 && file <= t.files.size())
    name = t.files[file - 1].name;
  else {
    snprintf(buf, sizeof buf, "<unknown file %u>", file);
    name = buf;
  }
  size_t len = strlen(name);
  // Keeps the last 35 characters so the columns stay aligned and the end of the path stays
  // visible: a name of 40 characters loses its first 5.
  if (len > 35) name += len - 35;
  printf("%-35s  %11d  %#18lx\n", name, state_machine_regs.line, (unsigned long)state_machine_regs.address);
}

void print_file_change(const line_tables &t) {
  unsigned file = state_machine_regs.file;
  if (file < 1 || file > t.files.size()) {
    printf("\n<unknown file %u>:\n", file);
    return;
  }
  const file_entry &f = t.files[file - 1];
  if (f.directory_index == 0)
    printf("\n./%s:[++]\n", f.name);
  else {
    char buf[64];
    printf("\n%s/%s:\n", directory_text(t, f.directory_index, buf, sizeof buf), f.name);
  }
}

// One extended opcode of the decoded form.
void decoded_extended_op(const dwarf_section *section, kodo_cursor &c, const line_header &h, const line_tables &t) {
  // The length is also read through the copy here, unlike in the raw form, so c stays just after
  // the 0 byte until the end of the opcode is known.
  kodo_cursor op = c;
  uint64_t len = read_uleb128(op);
  if (!op.ok()) {
    c = op;
    return;
  }
  if (len == 0) {
    // The length is read again as the next opcode.
    warn(_("badly formed extended line op encountered!\n"));
    return;
  }
  uint64_t after = unit_end(section, section_offset(section, op), unit_length{len, 0, 0});
  unsigned sub = op.get8();
  switch (sub) {
    case 1: reset_state_machine(h.default_is_stmt); break;
    case 2: state_machine_regs.address = byte_get(op, operand_width(len)); break;
    case 3: {
      ++state_machine_regs.last_file_entry;
      // The name is read only to reach the directory index, the one field this form prints.
      op.cstring();
      uint64_t dir = read_uleb128(op);
      read_uleb128(op);
      read_uleb128(op);
      if (op.ok()) {
        char buf[64];
        printf("%s:\n", directory_text(t, dir, buf, sizeof buf));
      }
    } break;
    default:
      // A failed read of the sub-opcode may also land here, so the message is printed only if the
      // read worked.
      if (op.ok()) printf(_("UNKNOWN: length %d\n"), (int)len);
      break;
  }
  seek_to(section, c, after);
  if (!op.ok()) c.error = true;
}

int display_debug_lines_decoded(dwarf_section *section) {
  printf(_("Decoded dump of debug contents of section %s:\n\n"), section->name);
  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    line_header h;
    line_tables t;
    if (!begin_line_unit(section, c, &h, &t, true)) return 0;

    // The heading names the first file, with the first directory if there is one. With no files,
    // both it and the column titles are left out.
    if (!t.files.empty()) {
      if (!t.directories.empty()) {
        if (strlen(t.directories[0]) < 76)
          printf(_("CU: %s/%s:\n"), t.directories[0], t.files[0].name);
        else
          printf("%s:\n", t.files[0].name);
      } else
        printf(_("CU: %s:\n"), t.files[0].name);
      printf(_("File name                            Line number    Starting address\n"));
    }

    line_range_check range;
    while (c.ok() && section_offset(section, c) < h.end) {
      unsigned op = c.get8();
      line_step st;
      if (!run_line_opcode(op, h, range.get(h, op), c, &st)) {
        if (op == 0)
          decoded_extended_op(section, c, h, t);
        else
          unknown_opcode(op, h, c);
        continue;
      }
      if (!c.ok()) break;
      // op is still the raw opcode. With an opcode_base of 4 or less, 4 would be a special opcode
      // and must not be taken for a file change.
      if (!st.special && op == 4)
        print_file_change(t);
      else if (!st.special && op == 12)
        printf(_("  Set ISA to %lu\n"), (unsigned long)st.value);
      // Special opcodes and DW_LNS_copy add a row; an opcode (or
      // adjusted opcode) of 1 is followed by an empty line.
      if (st.special || op == 1) {
        print_row(t);
        if (st.op == 1) printf("\n");
      }
    }
    printf("\n");
    // Covers both a failed opcode read and an error passed on by an extended opcode, and ends the
    // form before the seek to the next unit.
    if (!c.ok()) {
      warn_truncated(section, h.offset);
      return 0;
    }
    seek_to(section, c, h.end);
  }
  return 1;
}

}  // namespace

int display_debug_lines(dwarf_section *section, kodo_file *file) {
  if (load_debug_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), section->name);
    return 0;
  }
  // The bits are independent: a value of 3 prints the raw form and then the decoded one. The
  // results are not used, so a raw dump that stops early does not prevent the decoded one.
  if (do_debug_lines & 1) display_debug_lines_raw(section);
  if (do_debug_lines & 2) display_debug_lines_decoded(section);
  return 1;
}
