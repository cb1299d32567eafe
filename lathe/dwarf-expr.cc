// Location expressions (DW_OP_* operations) as text, for attribute blocks,
// location lists and call-frame instructions.
#include "lathe/dwarf-display.h"

namespace {

// Operations printed by their bare name.
const char *bare_op_name(unsigned op) {
  // A null result sends decode_one_op on to the operations that take operands. A code with
  // operands must stay out of this list, or its operand bytes would be decoded as further
  // operations.
  switch (op) {
    case 0x06: return "DW_OP_deref";
    case 0x12: return "DW_OP_dup";
    case 0x13: return "DW_OP_drop";
    case 0x14: return "DW_OP_over";
    case 0x16: return "DW_OP_swap";
    case 0x17: return "DW_OP_rot";
    case 0x18: return "DW_OP_xderef";
    case 0x19: return "DW_OP_abs";
    case 0x1a: return "DW_OP_and";
    case 0x1b: return "DW_OP_div";
    case 0x1c: return "DW_OP_minus";
    case 0x1d: return "DW_OP_mod";
    case 0x1e: return "DW_OP_mul";
    case 0x1f: return "DW_OP_neg";
    case 0x20: return "DW_OP_not";
    case 0x21: return "DW_OP_or";
    case 0x22: return "DW_OP_plus";
    case 0x24: return "DW_OP_shl";
    case 0x25: return "DW_OP_shr";
    case 0x26: return "DW_OP_shra";
    case 0x27: return "DW_OP_xor";
    case 0x29: return "DW_OP_eq";
    case 0x2a: return "DW_OP_ge";
    case 0x2b: return "DW_OP_gt";
    case 0x2c: return "DW_OP_le";
    case 0x2d: return "DW_OP_lt";
    case 0x2e: return "DW_OP_ne";
    case 0x96: return "DW_OP_nop";
    case 0x97: return "DW_OP_push_object_address";
    case 0x9b: return "DW_OP_form_tls_address";
    case 0x9c: return "DW_OP_call_frame_cfa";
    case 0x9f: return "DW_OP_stack_value";
    // Two vendors share this code and the byte alone cannot tell which is meant, so both names are
    // printed.
    case 0xe0: return "DW_OP_GNU_push_tls_address or DW_OP_HP_unknown";
    case 0xe1: return "DW_OP_HP_is_value";
    case 0xe2: return "DW_OP_HP_fltconst4";
    case 0xe3: return "DW_OP_HP_fltconst8";
    case 0xe4: return "DW_OP_HP_mod_range";
    case 0xe5: return "DW_OP_HP_unmod_range";
    case 0xe6: return "DW_OP_HP_tls";
    case 0xf0: return "DW_OP_GNU_uninit";
    case 0xf8: return "DW_OP_PGI_omp_thread_num";
    default: return nullptr;
  }
}

// The operations with one number as their operand.
enum class operand_kind { u8, s8, u16, s16, u32, s32, uleb, sleb, address };

// One row of the table that drives both the read and the printing. The format is handed a single
// long, so it needs exactly one conversion, with an l modifier.
struct one_operand_op {
  unsigned op;
  const char *format;
  operand_kind kind;
  bool plus_cu_offset;  // the call operators name an entry of the unit
};

const one_operand_op one_operand_ops[] = {
    {0x03, "DW_OP_addr: %lx", operand_kind::address, false},
    {0x08, "DW_OP_const1u: %lu", operand_kind::u8, false},
    {0x09, "DW_OP_const1s: %ld", operand_kind::s8, false},
    {0x0a, "DW_OP_const2u: %lu", operand_kind::u16, false},
    {0x0b, "DW_OP_const2s: %ld", operand_kind::s16, false},
    {0x0c, "DW_OP_const4u: %lu", operand_kind::u32, false},
    {0x0d, "DW_OP_const4s: %ld", operand_kind::s32, false},
    {0x10, "DW_OP_constu: %lu", operand_kind::uleb, false},
    {0x11, "DW_OP_consts: %ld", operand_kind::sleb, false},
    {0x15, "DW_OP_pick: %ld", operand_kind::u8, false},
    {0x23, "DW_OP_plus_uconst: %lu", operand_kind::uleb, false},
    {0x28, "DW_OP_bra: %ld", operand_kind::s16, false},
    {0x2f, "DW_OP_skip: %ld", operand_kind::s16, false},
    {0x90, "DW_OP_regx: %lu", operand_kind::uleb, false},
    {0x91, "DW_OP_fbreg: %ld", operand_kind::sleb, false},
    {0x93, "DW_OP_piece: %lu", operand_kind::uleb, false},
    {0x94, "DW_OP_deref_size: %ld", operand_kind::u8, false},
    {0x95, "DW_OP_xderef_size: %ld", operand_kind::u8, false},
    {0x98, "DW_OP_call2: <%lx>", operand_kind::u16, true},
    {0x99, "DW_OP_call4: <%lx>", operand_kind::u32, true},
    {0x9a, "DW_OP_call_ref: <%lx>", operand_kind::u32, true},
};

// Signed kinds are widened with their sign into the unsigned result, so the caller's cast to long
// brings the sign back: an s8 byte of 0xff prints as -1 under %ld. A short read shows only in the
// cursor, which the caller tests before using the value.
uint64_t read_operand(operand_kind kind, kodo_cursor &c, unsigned pointer_size) {
  switch (kind) {
    case operand_kind::u8: return byte_get(c, 1);
    case operand_kind::s8: return (uint64_t)byte_get_signed(c, 1);
    case operand_kind::u16: return byte_get(c, 2);
    case operand_kind::s16: return (uint64_t)byte_get_signed(c, 2);
    case operand_kind::u32: return byte_get(c, 4);
    case operand_kind::s32: return (uint64_t)byte_get_signed(c, 4);
    case operand_kind::uleb: return read_uleb128(c);
    case operand_kind::sleb: return (uint64_t)read_sleb128(c);
    case operand_kind::address: return byte_get(c, (int)pointer_size);
  }
  return 0;
}

// Prints one operation whose code has been read; false when decoding
// ends (an unknown operation, or operands cut off by the section end).
bool decode_one_op(unsigned op, kodo_cursor &c, unsigned pointer_size, uint64_t cu_offset, const dwarf_section *section,
                   bool *frame_base) {
  if (const char *name = bare_op_name(op)) {
    printf("%s", name);
    return true;
  }
  // The number is part of the code itself, so no operand is read: 0x35 gives DW_OP_lit5. The
  // register range below works the same way.
  if (op >= 0x30 && op <= 0x4f) {
    printf("DW_OP_lit%d", op - 0x30);
    return true;
  }
  if (op >= 0x50 && op <= 0x6f) {
    printf("DW_OP_reg%d", op - 0x50);
    return true;
  }
  // The register comes from the code and the offset from the data: bytes 77 08 print "DW_OP_breg7:
  // 8". The offset is read before printing so that a cut-off operand leaves no half-written
  // operation.
  if (op >= 0x70 && op <= 0x8f) {
    int64_t offset = read_sleb128(c);
    if (!c.ok()) return false;
    printf("DW_OP_breg%d: %ld", op - 0x70, (long)offset);
    return true;
  }
  // Set before the operand is read and never cleared here, so one frame-base reference anywhere in
  // an expression marks the whole expression.
  if (op == 0x91) *frame_base = true;
  for (const one_operand_op &o : one_operand_ops)
    if (o.op == op) {
      uint64_t v = read_operand(o.kind, c, pointer_size);
      if (!c.ok()) return false;
      // The operand counts from the start of the unit, while entries are listed by section offset:
      // operand 0x20 in a unit at 0x100 prints as <120>.
      if (o.plus_cu_offset) v += cu_offset;
      printf(o.format, (long)v);
      return true;
    }

  uint64_t a = 0, b = 0;
  int64_t s = 0;
  switch (op) {
    // The 8-byte constant is shown as two 4-byte numbers in the order they are stored, not joined
    // into one value.
    case 0x0e:
    case 0x0f:
      a = byte_get(c, 4);
      b = byte_get(c, 4);
      if (c.ok())
        printf(op == 0x0e ? "DW_OP_const8u: %lu %lu" : "DW_OP_const8s: %ld %ld", (unsigned long)a, (unsigned long)b);
      break;
    case 0x92:
      a = read_uleb128(c);
      s = read_sleb128(c);
      if (c.ok()) printf("DW_OP_bregx: %lu %ld", (unsigned long)a, (long)s);
      break;
    case 0x9d:
      a = read_uleb128(c);
      b = read_uleb128(c);
      if (c.ok()) {
        printf("DW_OP_bit_piece: ");
        printf(_("size: %lu "), (unsigned long)a);
        printf(_("offset: %lu "), (unsigned long)b);
      }
      break;
    case 0x9e:
      a = read_uleb128(c);
      if (c.ok()) {
        printf("DW_OP_implicit_value");
        display_block(c, a);
      }
      break;
    case 0xf1: {
      // The encoding byte has to be read first, because it decides the size and the meaning of the
      // pointer that follows.
      int encoding = c.get8();
      a = read_encoded_pointer(section, c, encoding);
      if (c.ok()) {
        printf("DW_OP_GNU_encoded_addr: fmt:%02x addr:", encoding);
        print_dwarf_vma(a, pointer_size);
      }
    } break;
    default:
      // Without knowing how many operand bytes such a code has, the start of the next operation
      // cannot be found, so decoding ends here for both messages.
      if (op >= 0xe0)
        printf(_("(User defined location op)"));
      else
        printf(_("(Unknown location op)"));
      return false;
  }
  return c.ok();
}

}  // namespace

// The cursor is a copy, so the caller's position does not move and the caller must skip the block
// itself. The result tells whether DW_OP_fbreg was met, which display_attr_meaning uses to note a
// missing frame base.
bool decode_location_expression(kodo_cursor c, unsigned pointer_size, uint64_t length, uint64_t cu_offset,
                                const dwarf_section *section) {
  // The length comes from the data, so it is compared with what is left before being added to the
  // pointer. A longer block is cut at the cursor's end, and a length of zero prints nothing.
  const uint8_t *end = length < c.left() ? c.ptr + length : c.end;
  bool frame_base = false;
  while (c.ok() && c.ptr < end) {
    unsigned op = c.get8();
    if (!decode_one_op(op, c, pointer_size, cu_offset, section, &frame_base)) break;
    // The separator is written only when more bytes follow, giving "DW_OP_dup; DW_OP_plus" with
    // nothing after the last operation.
    if (c.ptr < end) printf("; ");
  }
  return frame_base;
}
