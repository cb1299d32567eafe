// Call-frame information of .debug_frame and .eh_frame: every CIE and FDE
// with its instructions, or with -WF the table of rules they build, one row
// per code location.
#include "lathe/dwarf-display.h"

#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

namespace {

// Register rules: the codes of the instructions that set them.
const int DW_CFA_unreferenced = -1;
// The rule values double as opcodes, and several opcodes can lead to one rule. They are stored as
// int16_t in col_type, so a new value must fit there and differ from the -1 of an unreferenced
// column.
const int DW_CFA_undefined = 0x07;
const int DW_CFA_same_value = 0x08;
const int DW_CFA_register = 0x09;
const int DW_CFA_expression = 0x10;
const int DW_CFA_val_offset = 0x14;
const int DW_CFA_val_expression = 0x16;
// This is the opcode with its low six bits clear, since those bits hold the register. The
// extended, signed and negative forms of the instruction store this same rule.
const int DW_CFA_offset = 0x80;

// Register numbers from here on are bad registers: their columns could not
// be held, and no machine numbers its registers that high.
const uint64_t frame_register_limit = 4096;

// Remembered states beyond this depth drop the oldest one, so that a
// section of nothing but DW_CFA_remember_state stays small.
const size_t remembered_state_limit = 1024;

// The state of one CIE or FDE while its instructions run: the rules of the current row and the
// location where that row starts. Both ways of making a chunk zero its scalar fields, and the code
// relies on that, for example for fde_encoding and the factors.
struct frame_chunk {
  uint64_t chunk_start;
  // Number of register columns.  Columns are stored only up to the highest
  // one that has been given a rule; the rest are unreferenced.
  int ncols;
  // Indexed by register number and kept the same length as col_offset by set_rule. Its length may
  // be less than ncols, so reads go through rule_of or test the size.
  std::vector<int16_t> col_type;
  // What the number means depends on the rule: an offset from the CFA for the offset rules, a
  // register number for DW_CFA_register, and nothing of use for the expression rules.
  std::vector<int32_t> col_offset;
  // Not owned by the chunk. An FDE shares the pointer of its CIE, or has an empty literal when its
  // CIE was not found.
  const char *augmentation;
  unsigned code_factor;
  int data_factor;
  // The location of the row being built. The advance instructions move it, so after a run it no
  // longer holds the start of the FDE.
  uint64_t pc_begin;
  uint64_t pc_range;
  int cfa_reg;
  int cfa_offset;
  // Non-zero while the CFA is given by an expression. The row then shows "exp" and ignores cfa_reg
  // and cfa_offset.
  int cfa_exp;
  int ra;
  // How code addresses are encoded in the FDEs of this CIE, from the 'R' augmentation. Zero means
  // none was given, and the range then has the plain address size.
  int fde_encoding;
};

// A copy of the register columns as DW_CFA_remember_state found them, kept apart so that later
// instructions cannot change it.
struct saved_state {
  int ncols;
  std::vector<int16_t> col_type;
  std::vector<int32_t> col_offset;
};

int rule_of(const frame_chunk &fc, uint64_t reg) {
  return reg < fc.col_type.size() ? fc.col_type[reg] : DW_CFA_unreferenced;
}

int32_t operand_of(const frame_chunk &fc, uint64_t reg) { return reg < fc.col_offset.size() ? fc.col_offset[reg] : 0; }

// The register must already have passed frame_need_space or has_column, because the vectors are
// grown to reg + 1 elements. Storing register 7 in a chunk with three stored columns makes eight,
// with 3 to 6 left unreferenced.
void set_rule(frame_chunk &fc, uint64_t reg, int rule, int32_t operand) {
  if (reg >= fc.col_type.size()) {
    fc.col_type.resize(reg + 1, DW_CFA_unreferenced);
    fc.col_offset.resize(reg + 1, 0);
  }
  fc.col_type[reg] = (int16_t)rule;
  fc.col_offset[reg] = operand;
}

// Grows the columns to hold REG: 0 when they already do, 1 when they grew,
// -1 when REG cannot have a column.
int frame_need_space(frame_chunk &fc, uint64_t reg) {
  // Only the count changes here; storage waits until set_rule is called. Both tests are made in 64
  // bits, before the cast, so a huge register number from the data cannot turn into a small or
  // negative int.
  if (reg < (uint64_t)fc.ncols) return 0;
  if (reg >= frame_register_limit) return -1;
  fc.ncols = (int)reg + 1;
  return 1;
}

void need_max_regs(frame_chunk &fc, int max_regs) {
  // Zero means no row has been printed yet, and subtracting one from it would wrap to the largest
  // register number.
  if (max_regs > 0) frame_need_space(fc, (uint64_t)max_regs - 1);
}

// A register below the chunk's column count.
bool has_column(const frame_chunk &fc, uint64_t reg) { return reg < (uint64_t)fc.ncols; }

// Prints the rules that hold from pc_begin on. It must therefore run before an advance changes
// pc_begin, and once more after the last instruction. The heading is written with the first row of
// an entry, from the columns that have a rule at that moment.
void frame_display_row(frame_chunk &fc, int *need_col_headers, int *max_regs) {
  // The widest count is carried to later entries, which start with at least as many columns.
  if (*max_regs < fc.ncols) *max_regs = fc.ncols;
  if (*need_col_headers) {
    *need_col_headers = 0;
    // Two hex digits for each address byte, so 8-byte addresses take 16 characters here and in the
    // row below.
    printf("%-*s CFA      ", eh_addr_size * 2, "   LOC");
    for (uint64_t r = 0; r < (uint64_t)*max_regs && r < fc.col_type.size(); r++)
      if (fc.col_type[r] != DW_CFA_unreferenced) {
        // The unsigned cast turns a negative return column into a number far above the register
        // limit, so it matches no column.
        if (r == (uint64_t)(unsigned)fc.ra)
          printf("ra      ");
        else
          printf("%-5s ", regname(r, 1));
      }
    printf("\n");
  }

  printf("%0*lx ", eh_addr_size * 2, (unsigned long)fc.pc_begin);
  char tmp[100];
  // The sign is printed in both directions, so a register rsp with offset 8 shows as "rsp+8".
  if (fc.cfa_exp)
    strcpy(tmp, "exp");
  else
    snprintf(tmp, sizeof tmp, "%s%+d", regname((uint64_t)fc.cfa_reg, 1), fc.cfa_offset);
  printf("%-8s ", tmp);
  for (uint64_t r = 0; r < (uint64_t)fc.ncols && r < fc.col_type.size(); r++) {
    switch (fc.col_type[r]) {
      // This continues the loop over registers rather than leaving the switch, so no cell is
      // printed. The heading skips the same columns, which keeps the two lined up.
      case DW_CFA_unreferenced: continue;
      case DW_CFA_undefined: strcpy(tmp, "u"); break;
      case DW_CFA_same_value: strcpy(tmp, "s"); break;
      // A "c" cell says the register was saved at that distance from the CFA, as in "c-16". A "v"
      // cell says its value is the CFA plus the offset.
      case DW_CFA_offset: snprintf(tmp, sizeof tmp, "c%+d", fc.col_offset[r]); break;
      case DW_CFA_val_offset: snprintf(tmp, sizeof tmp, "v%+d", fc.col_offset[r]); break;
      // Going through uint32_t keeps a register number with its top bit set from being
      // sign-extended into a 64-bit one.
      case DW_CFA_register: snprintf(tmp, sizeof tmp, "%s", regname((uint64_t)(uint32_t)fc.col_offset[r], 0)); break;
      case DW_CFA_expression: strcpy(tmp, "exp"); break;
      case DW_CFA_val_expression: strcpy(tmp, "vexp"); break;
      default: strcpy(tmp, "n/a"); break;
    }
    printf("%-5s ", tmp);
  }
  printf("\n");
}

// Offset product as the instructions print it: signed 64-bit.
int64_t factored(uint64_t n, int factor) { return (int64_t)(n * (uint64_t)(int64_t)factor); }

// The instructions that give a register a rule.
enum class register_operand {
  none,
  uleb,          // n x data factor
  sleb,          // n x data factor
  negated_uleb,  // -n x data factor
  second_register,
  block  // a location expression
};

// Marks the restores in the table below. It is never stored as a column's rule, because
// run_register_op replaces it by the rule the CIE holds.
const int from_cie = -2;

// Both the prescan and the real run read operands by this row. A wrong operand kind would make
// both passes lose their place in the instructions.
struct register_op {
  unsigned op;
  const char *name;
  // An opcode byte of 0x86 is looked up as 0x80 and names register 6. Registers above 63 do not
  // fit and need an extended form.
  bool reg_in_opcode;  // the low 6 bits of the opcode
  register_operand operand;
  int rule;  // from_cie for the restores
  // The columns grow to the register first, so that only a register that
  // can have no column is a bad one.
  bool grows;
};

const register_op register_ops[] = {
    {0x80, "DW_CFA_offset", true, register_operand::uleb, DW_CFA_offset, false},
    {0x05, "DW_CFA_offset_extended", false, register_operand::uleb, DW_CFA_offset, false},
    {0x14, "DW_CFA_val_offset", false, register_operand::uleb, DW_CFA_val_offset, false},
    {0x11, "DW_CFA_offset_extended_sf", false, register_operand::sleb, DW_CFA_offset, true},
    {0x15, "DW_CFA_val_offset_sf", false, register_operand::sleb, DW_CFA_val_offset, true},
    {0x2f, "DW_CFA_GNU_negative_offset_extended", false, register_operand::negated_uleb, DW_CFA_offset, true},
    {0xc0, "DW_CFA_restore", true, register_operand::none, from_cie, false},
    {0x06, "DW_CFA_restore_extended", false, register_operand::none, from_cie, false},
    {0x07, "DW_CFA_undefined", false, register_operand::none, DW_CFA_undefined, false},
    {0x08, "DW_CFA_same_value", false, register_operand::none, DW_CFA_same_value, false},
    {0x09, "DW_CFA_register", false, register_operand::second_register, DW_CFA_register, false},
    {0x10, "DW_CFA_expression", false, register_operand::block, DW_CFA_expression, false},
    {0x16, "DW_CFA_val_expression", false, register_operand::block, DW_CFA_val_expression, false},
};

// Null means the opcode is not a register instruction, and the caller's own switch deals with it.
const register_op *find_register_op(unsigned op) {
  for (const register_op &r : register_ops)
    if (r.op == op) return &r;
  return nullptr;
}

// The register and operand of a register instruction; a block operand is
// its length, the cursor staying at the block.
struct register_args {
  uint64_t reg;
  // Still as read from the data, before the data alignment factor is applied.
  uint64_t n;
};

// The register comes first in the data, then the operand. The result means nothing if the cursor
// failed, so callers test it before using either number.
register_args read_register_args(const register_op &r, unsigned opa, kodo_cursor &c) {
  register_args a;
  a.reg = r.reg_in_opcode ? opa : read_uleb128(c);
  switch (r.operand) {
    case register_operand::none: a.n = 0; break;
    case register_operand::sleb: a.n = (uint64_t)read_sleb128(c); break;
    // Negating an unsigned number wraps, and factored reads the product as signed again: an
    // operand of 2 with a factor of -8 becomes 16.
    case register_operand::negated_uleb: a.n = -read_uleb128(c); break;
    // Covers the plain offsets, the second register's number and the length of a block.
    default: a.n = read_uleb128(c); break;
  }
  return a;
}

// Runs one register instruction; the line is printed in the raw form, and
// in both forms for a bad register.
void run_register_op(const register_op &r, const register_args &a, kodo_cursor &c, frame_chunk &fc,
                     const frame_chunk &cie, bool interp, const dwarf_section *section) {
  // A restore needs the register in the CIE as well as in this chunk, since the rule is copied
  // from there. If the CIE has 17 columns, restoring register 20 is reported as bad even though
  // the prescan gave this chunk that column.
  bool bad;
  if (r.grows)
    bad = frame_need_space(fc, a.reg) < 0;
  else if (r.rule == from_cie)
    bad = !has_column(cie, a.reg) || !has_column(fc, a.reg);
  else
    bad = !has_column(fc, a.reg);
  // Computed for each kind of instruction but used only by those whose operand is an offset.
  int64_t offset = factored(a.n, fc.data_factor);

  if (!interp || bad) {
    printf("  %s: %s%s", r.name, bad ? _("bad register: ") : "", regname(a.reg, 0));
    switch (r.operand) {
      case register_operand::none: printf("\n"); break;
      case register_operand::second_register:
        printf(" in ");
        puts(regname(a.n, 0));
        break;
      case register_operand::block:
        printf(" (");
        // The callee works on a copy of the cursor, so c still stands at the block afterwards.
        // There is no unit here to count offsets from, hence the zero.
        decode_location_expression(c, (unsigned)eh_addr_size, a.n, 0, section);
        printf(")\n");
        break;
      default: printf(" at cfa%+ld\n", (long)offset); break;
    }
  }

  // A bad register is reported but changes no rule, and the run goes on with the next instruction.
  if (!bad) switch (r.operand) {
      case register_operand::none:
        if (r.rule == from_cie)
          set_rule(fc, a.reg, rule_of(cie, a.reg), operand_of(cie, a.reg));
        else
          set_rule(fc, a.reg, r.rule, 0);
        break;
      case register_operand::second_register: set_rule(fc, a.reg, r.rule, (int32_t)a.n); break;
      // The table shows just "exp" or "vexp" for these rules, so the previous operand is left as
      // it was.
      case register_operand::block: set_rule(fc, a.reg, r.rule, operand_of(fc, a.reg)); break;
      default: set_rule(fc, a.reg, r.rule, (int32_t)offset); break;
    }
  // The block is passed over even for a bad register, or its bytes would be run as instructions.
  if (r.operand == register_operand::block) c.skip(a.n);
}

// The pass over an entry's instructions that makes a column, with rule
// "undefined", for every register they name.
void prescan_instructions(kodo_cursor c, uint64_t block_end, frame_chunk &fc, const dwarf_section *section) {
  // The heading is printed with the first row, before later instructions have run, so the
  // registers they name need columns beforehand. Until its instruction runs, such a register shows
  // as "u". The cursor is a copy, and the real run starts again from the same place.
  while (c.ok() && section_offset(section, c) < block_end) {
    unsigned op = c.get8();
    unsigned opa = op & 0x3f;
    // Opcodes with either of the top two bits set carry an operand in the low six: 0x41 becomes
    // opcode 0x40 with operand 1. Others keep their full value.
    if (op & 0xc0) op &= 0xc0;
    if (const register_op *r = find_register_op(op)) {
      register_args a = read_register_args(*r, opa, c);
      if (r->operand == register_operand::block) c.skip(a.n);
      // The test of the cursor comes first, so a number cut off by the section end does not create
      // a column.
      if (c.ok() && frame_need_space(fc, a.reg) >= 0) set_rule(fc, a.reg, DW_CFA_undefined, operand_of(fc, a.reg));
      continue;
    }
    switch (op) {
      // From here on the operands are only stepped over. The sizes must match what
      // run_instructions reads, or the two passes would see different instructions.
      case 0x01: c.skip((uint64_t)size_of_encoded_value(fc.fde_encoding)); break;
      case 0x02: c.skip(1); break;
      case 0x03: c.skip(2); break;
      case 0x04: c.skip(4); break;
      case 0x1d: c.skip(8); break;
      case 0x0c:  // def_cfa
        read_uleb128(c);
        read_uleb128(c);
        break;
      case 0x0d:  // def_cfa_register
      case 0x0e:  // def_cfa_offset
      case 0x2e:  // GNU_args_size
        read_uleb128(c);
        break;
      case 0x0f:  // def_cfa_expression
        // The length is read in full before skip begins, so the bytes skipped are those after it.
        c.skip(read_uleb128(c));
        break;
      case 0x12:  // def_cfa_sf
        read_uleb128(c);
        read_sleb128(c);
        break;
      case 0x13:  // def_cfa_offset_sf
        read_sleb128(c);
        break;
      default: break;
    }
  }
}

// What outlives a single entry while the section is walked.
struct frame_walk {
  const dwarf_section *section;
  // States are pushed and popped at the back, while the limit drops them at the front, hence a
  // deque.
  std::deque<saved_state> remembered;
  // The largest column count printed so far. Rows are printed only in the table form, so in the
  // raw form it stays zero.
  int max_regs = 0;
};

// Runs (and in the raw form prints) the instructions of one entry up to
// BLOCK_END; false when they ran off the end of the section.
bool run_instructions(frame_walk &w, kodo_cursor c, uint64_t block_end, frame_chunk &fc, const frame_chunk &cie,
                      int *need_col_headers) {
  const dwarf_section *section = w.section;
  const bool interp = do_debug_frames_interp != 0;
  bool stop = false;
  while (!stop && c.ok() && section_offset(section, c) < block_end) {
    unsigned op = c.get8();
    unsigned opa = op & 0x3f;
    if (op & 0xc0) op &= 0xc0;
    if (const register_op *r = find_register_op(op)) {
      register_args a = read_register_args(*r, opa, c);
      // If the operands were cut off, nothing runs; the loop then ends and the caller gets false.
      if (c.ok()) run_register_op(*r, a, c, fc, cie, interp, section);
      continue;
    }
    uint64_t reg, n;
    int64_t s;

    switch (op) {
      case 0x40:  // advance_loc
      {
        // The delta sits in the opcode and counts code units: with a factor of 4, opcode byte 0x44
        // moves the location by 16.
        uint64_t delta = (uint64_t)(uint32_t)(opa * fc.code_factor);
        uint64_t to = address_in_width(fc.pc_begin + delta);
        if (!interp)
          printf("  DW_CFA_advance_loc: %d to %08lx\n", (int)delta, (unsigned long)to);
        else
          frame_display_row(fc, need_col_headers, &w.max_regs);
        // Moved only after the row was printed, because that row belongs to the location where its
        // rules began. The other location instructions keep the same order.
        fc.pc_begin = to;
      } break;

      case 0x01:  // set_loc
      {
        uint64_t vma = read_encoded_pointer(section, c, fc.fde_encoding);
        if (!c.ok()) break;
        if (!interp)
          printf("  DW_CFA_set_loc: %08lx\n", (unsigned long)vma);
        else
          frame_display_row(fc, need_col_headers, &w.max_regs);
        fc.pc_begin = vma;
      } break;

      case 0x02:
      case 0x03:
      case 0x04:
      case 0x1d: {
        int width = op == 0x02 ? 1 : op == 0x03 ? 2 : op == 0x04 ? 4 : 8;
        // Unlike the short form, the product is formed in 64 bits, since the operand can be up to
        // 8 bytes wide.
        uint64_t delta = byte_get(c, width) * fc.code_factor;
        if (!c.ok()) break;
        uint64_t to = address_in_width(fc.pc_begin + delta);
        if (!interp)
          printf(op == 0x02   ? "  DW_CFA_advance_loc1: %ld to %08lx\n"
                 : op == 0x03 ? "  DW_CFA_advance_loc2: %ld to %08lx\n"
                 : op == 0x04 ? "  DW_CFA_advance_loc4: %ld to %08lx\n"
                              : "  DW_CFA_MIPS_advance_loc8: %ld to %08lx\n",
                 (long)delta, (unsigned long)to);
        else
          frame_display_row(fc, need_col_headers, &w.max_regs);
        fc.pc_begin = to;
      } break;

      case 0x0a:  // remember_state
        if (!interp) printf("  DW_CFA_remember_state\n");
        w.remembered.push_back({fc.ncols, fc.col_type, fc.col_offset});
        // Dropping the oldest state leaves the innermost ones intact, so restores still match
        // until more than 1024 levels are unwound.
        if (w.remembered.size() > remembered_state_limit) w.remembered.pop_front();
        break;

      case 0x0b:  // restore_state
        if (!interp) printf("  DW_CFA_restore_state\n");
        if (!w.remembered.empty()) {
          // A reference into the deque, so the state must be copied out completely before pop_back
          // below.
          saved_state &rs = w.remembered.back();
          need_max_regs(fc, rs.ncols);
          for (size_t r = 0; r < rs.col_type.size(); r++) set_rule(fc, r, rs.col_type[r], rs.col_offset[r]);
          // Columns the saved state counted but did not store had no rule then, so whatever they
          // hold now is withdrawn.
          for (size_t r = rs.col_type.size(); r < (size_t)rs.ncols && r < fc.col_type.size(); r++)
            set_rule(fc, r, DW_CFA_unreferenced, 0);
          w.remembered.pop_back();
        } else if (interp)
          printf("Mismatched DW_CFA_restore_state\n");
        break;

      case 0x0c:  // def_cfa
      case 0x12:  // def_cfa_sf
        reg = read_uleb128(c);
        // Only the _sf form is signed and scaled: an operand of -2 with a factor of -8 gives an
        // offset of 16, while the plain form takes its number as it is.
        s = op == 0x0c ? (int64_t)read_uleb128(c) : factored((uint64_t)read_sleb128(c), fc.data_factor);
        if (!c.ok()) break;
        fc.cfa_reg = (int)reg;
        fc.cfa_offset = (int)s;
        // A register and offset replace an earlier CFA expression, so the row stops showing "exp".
        fc.cfa_exp = 0;
        if (!interp)
          printf(op == 0x0c ? "  DW_CFA_def_cfa: %s ofs %d\n" : "  DW_CFA_def_cfa_sf: %s ofs %d\n", regname(reg, 0),
                 fc.cfa_offset);
        break;

      case 0x0d:  // def_cfa_register
        reg = read_uleb128(c);
        if (!c.ok()) break;
        fc.cfa_reg = (int)reg;
        fc.cfa_exp = 0;
        if (!interp) printf("  DW_CFA_def_cfa_register: %s\n", regname(reg, 0));
        break;

      case 0x0e:  // def_cfa_offset
      case 0x13:  // def_cfa_offset_sf
        s = op == 0x0e ? (int64_t)read_uleb128(c) : factored((uint64_t)read_sleb128(c), fc.data_factor);
        if (!c.ok()) break;
        fc.cfa_offset = (int)s;
        if (!interp)
          printf(op == 0x0e ? "  DW_CFA_def_cfa_offset: %d\n" : "  DW_CFA_def_cfa_offset_sf: %d\n", fc.cfa_offset);
        break;

      case 0x00:
        if (!interp) printf("  DW_CFA_nop\n");
        break;

      case 0x0f:  // def_cfa_expression
        n = read_uleb128(c);
        if (!c.ok()) break;
        if (!interp) {
          printf("  DW_CFA_def_cfa_expression (");
          decode_location_expression(c, (unsigned)eh_addr_size, n, 0, section);
          printf(")\n");
        }
        fc.cfa_exp = 1;
        // Needed in both forms, because printing used a copy of the cursor and the table form did
        // not look at the expression at all.
        c.skip(n);
        break;

      case 0x2d:
        if (!interp) printf("  DW_CFA_GNU_window_save\n");
        break;

      case 0x2e:
        // The operand is read in the table form too, although it changes no rule, to reach the
        // next instruction.
        n = read_uleb128(c);
        if (!c.ok()) break;
        if (!interp) printf("  DW_CFA_GNU_args_size: %ld\n", (long)n);
        break;

      default:
        if (op >= 0x1c && op <= 0x3f)
          printf(_("  DW_CFA_??? (User defined call frame op: %#x)\n"), op);
        else
          warn(_("unsupported or unknown Dwarf Call Frame Instruction number: %#x\n"), op);
        // The operand length of this instruction is unknown, so the rest of the entry cannot be
        // decoded. The cursor is still good, so the entry counts as complete and the display goes
        // on with the next one.
        stop = true;
        break;
    }
  }
  return c.ok();
}

// Reads augmentation data of LENGTH bytes at the cursor, cut at the end of
// its entry.
kodo_cursor read_augmentation_data(kodo_cursor &c, uint64_t length, uint64_t block_end, const dwarf_section *section,
                                   uint64_t entry) {
  // The start is measured after the length field has been read. If the cursor is already past the
  // entry's end, the room is zero rather than a wrapped difference.
  uint64_t here = section_offset(section, c);
  uint64_t room = block_end > here ? block_end - here : 0;
  if (length > room) {
    warn(_("Augmentation data of the entry at 0x%lx runs past its end\n"), (unsigned long)entry);
    length = room;
  }
  // The callers take c from here on as standing at the first instruction.
  return c.sub(length);
}

void print_augmentation_data(const kodo_cursor &data) {
  printf(_("  Augmentation data:    "));
  for (const uint8_t *p = data.ptr; p < data.end; p++) printf(" %02x", *p);
  putchar('\n');
}

}  // namespace

int display_debug_frames(dwarf_section *section, kodo_file *) {
  // The two sections differ in how a CIE is marked and in how an FDE points to its CIE.
  const bool is_eh = strcmp(section->name, ".eh_frame") == 0;
  const bool interp = do_debug_frames_interp != 0;
  printf(_("Contents of the %s section:\n"), section->name);

  frame_walk w;
  w.section = section;
  // Keeps the CIEs alive for the whole walk. Each is allocated on its own, so the plain pointers
  // in cie_at stay valid when this vector grows.
  std::vector<std::unique_ptr<frame_chunk>> cies;
  // Keyed by the section offset of the CIE. An FDE can find only a CIE that came before it in the
  // section.
  std::unordered_map<uint64_t, frame_chunk *> cie_at;
  frame_chunk fde_fc;

  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    uint64_t saved_start = section_offset(section, c);
    int need_col_headers = 1;
    int encoded_ptr_size = eh_addr_size;

    uint64_t length = byte_get(c, 4);
    if (!c.ok()) {
      warn_truncated(section, saved_start);
      break;
    }
    // The walk goes on after a terminator, because more entries can follow it.
    if (length == 0) {
      printf("\n%08lx ZERO terminator\n\n", (unsigned long)saved_start);
      continue;
    }
    unit_length l = {length, 4, 4};
    // The value 0xffffffff announces the 64-bit format: the real length follows in 8 bytes, which
    // makes 12 bytes of length field and 8-byte offsets.
    if (length == 0xffffffff) l = {byte_get(c, 8), 12, 8};
    uint64_t block_end = unit_end(section, saved_start, l);
    if (c.ok() && block_end > section->size) {
      warn(_("Invalid length %#08lx in FDE at %#08lx\n"), (unsigned long)l.length, (unsigned long)saved_start);
      block_end = section->size;
    }
    uint64_t cie_id = byte_get(c, (int)l.offset_size);
    if (!c.ok()) {
      warn_truncated(section, saved_start);
      break;
    }

    frame_chunk *fc;
    const frame_chunk *cie;
    // A CIE is marked by 0 in .eh_frame and by 0xffffffff in .debug_frame. Other values are read
    // as pointers to a CIE.
    if (is_eh ? cie_id == 0 : cie_id == 0xffffffff) {
      auto chunk = std::make_unique<frame_chunk>();
      fc = chunk.get();
      fc->chunk_start = saved_start;
      need_max_regs(*fc, w.max_regs);
      int version = c.get8();
      const char *augmentation = c.cstring();
      if (augmentation == nullptr) {
        warn_truncated(section, saved_start);
        break;
      }
      fc->augmentation = augmentation;
      // This old augmentation puts one address-sized field before the alignment factors, and the
      // factors would be misread if it were not skipped.
      if (strcmp(augmentation, "eh") == 0) c.skip((uint64_t)eh_addr_size);
      fc->code_factor = (unsigned)read_uleb128(c);
      fc->data_factor = (int)read_sleb128(c);
      // Version 1 stores the return address register as a single byte, later versions as a LEB128
      // number.
      fc->ra = version == 1 ? c.get8() : (int)read_uleb128(c);
      // An empty range, so the tests of left() below also work for a CIE without a 'z'
      // augmentation.
      kodo_cursor aug_data = kodo_cursor::make(c.ptr, 0);
      if (augmentation[0] == 'z')
        aug_data = read_augmentation_data(c, read_uleb128(c), block_end, section, saved_start);
      if (!c.ok()) {
        warn_truncated(section, saved_start);
        break;
      }

      if (!interp) {
        printf("\n%08lx %08lx %08lx CIE\n", (unsigned long)saved_start, (unsigned long)l.length, (unsigned long)cie_id);
        printf("  Version:               %d\n", version);
        printf("  Augmentation:          \"%s\"\n", augmentation);
        printf("  Code alignment factor: %u\n", fc->code_factor);
        printf("  Data alignment factor: %d\n", fc->data_factor);
        printf("  Return address column: %d\n", fc->ra);
        if (aug_data.left() != 0) print_augmentation_data(aug_data);
        putchar('\n');
      } else
        printf("\n%08lx %08lx %08lx CIE \"%s\" cf=%d df=%d ra=%d\n", (unsigned long)saved_start,
               (unsigned long)l.length, (unsigned long)cie_id, augmentation, (int)fc->code_factor, fc->data_factor,
               fc->ra);

      if (aug_data.left() != 0) {
        // The letters after 'z' describe the data bytes in order, so each known letter must
        // consume its own part before the next is looked at. With "zR" the single byte goes to
        // fde_encoding. An unknown letter, or the end of the string, stops the scan.
        for (const char *p = augmentation + 1; aug_data.ok(); p++) {
          if (*p == 'L')
            aug_data.skip(1);
          else if (*p == 'P') {
            int encoding = aug_data.get8();
            aug_data.skip((uint64_t)size_of_encoded_value(encoding));
          } else if (*p == 'R') {
            int encoding = aug_data.get8();
            if (aug_data.ok()) fc->fde_encoding = encoding;
          } else if (*p != 'S')
            break;
        }
        if (fc->fde_encoding) encoded_ptr_size = size_of_encoded_value(fc->fde_encoding);
      }
      frame_need_space(*fc, (uint64_t)(unsigned)fc->ra);
      // Registered only once the header has been read completely, so an FDE cannot find a
      // half-filled CIE.
      cie_at[saved_start] = fc;
      cies.push_back(std::move(chunk));
      cie = fc;
    } else {
      // In .eh_frame the pointer counts back from its own field.
      uint64_t field_end = section_offset(section, c);
      // For a field at 0x1c that holds 0x1c, field_end is 0x20, and 0x20 - 4 - 0x1c leads to the
      // CIE at offset 0.
      uint64_t look_for = is_eh ? field_end - 4 - cie_id : cie_id;
      auto found = cie_at.find(look_for);
      fc = &fde_fc;
      *fc = frame_chunk();
      if (found == cie_at.end()) {
        warn(_("Invalid CIE pointer %#08lx in FDE at %#08lx\n"), (unsigned long)cie_id, (unsigned long)saved_start);
        // The FDE stands for its own CIE.
        fc->chunk_start = saved_start;
        fc->augmentation = "";
        need_max_regs(*fc, w.max_regs);
        // Restores then copy the chunk's own rules onto themselves. The factors are zero, so
        // factored advances do not move the location.
        cie = fc;
      } else {
        // The FDE starts from the rules the CIE's instructions left behind. They are copied, so
        // the CIE stays unchanged for its other FDEs and for restores.
        const frame_chunk *parent = found->second;
        fc->chunk_start = saved_start;
        fc->ncols = parent->ncols;
        fc->col_type = parent->col_type;
        fc->col_offset = parent->col_offset;
        fc->augmentation = parent->augmentation;
        fc->code_factor = parent->code_factor;
        fc->data_factor = parent->data_factor;
        fc->cfa_reg = parent->cfa_reg;
        fc->cfa_offset = parent->cfa_offset;
        fc->ra = parent->ra;
        fc->fde_encoding = parent->fde_encoding;
        need_max_regs(*fc, w.max_regs);
        cie = parent;
      }
      if (fc->fde_encoding) encoded_ptr_size = size_of_encoded_value(fc->fde_encoding);

      fc->pc_begin = read_encoded_pointer(section, c, fc->fde_encoding);
      // The range is a plain length, with the size of the encoded start address but without its
      // base.
      fc->pc_range = byte_get(c, encoded_ptr_size);
      kodo_cursor aug_data = kodo_cursor::make(c.ptr, 0);
      if (cie->augmentation[0] == 'z')
        aug_data = read_augmentation_data(c, read_uleb128(c), block_end, section, saved_start);
      if (!c.ok()) {
        warn_truncated(section, saved_start);
        break;
      }

      printf("\n%08lx %08lx %08lx FDE cie=%08lx pc=%08lx..%08lx\n", (unsigned long)saved_start, (unsigned long)l.length,
             (unsigned long)cie_id, (unsigned long)cie->chunk_start, (unsigned long)fc->pc_begin,
             (unsigned long)address_in_width(fc->pc_begin + fc->pc_range));
      if (!interp && aug_data.left() != 0) {
        print_augmentation_data(aug_data);
        putchar('\n');
      }
    }

    prescan_instructions(c, block_end, *fc, section);
    bool complete = run_instructions(w, c, block_end, *fc, *cie, &need_col_headers);
    // Advances print the row before them, so the rules after the last advance, or of an entry with
    // none, are still waiting to be shown.
    if (interp) frame_display_row(*fc, &need_col_headers, &w.max_regs);
    if (!complete) {
      warn_truncated(section, saved_start);
      break;
    }
    // Instructions may stop early at an unknown opcode, so the next entry is found from the length
    // and not from where decoding ended.
    seek_to(section, c, block_end);
  }
  printf("\n");
  return 1;
}
