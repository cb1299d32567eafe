// Frame advance shrinking.  Compilers that write .eh_frame or .debug_frame
// by hand describe every advance as DW_CFA_advance_loc4 and a 4-byte
// distance; the data directives show each value to check_eh_frame, which
// follows the entries of the section and rewrites such an advance into its
// smallest form, at once for a known distance, else through a frag sized
// during relaxation.  The call-frame writer's own advances use that frag.
#include "smithy/ehopt.h"

#include "smithy/dwarf-emit.h"

enum {
  DW_CFA_advance_loc = 0x40,
  DW_CFA_advance_loc1 = 0x02,
  DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04,
};

enum frame_state {
  state_idle,
  state_saw_size,
  state_saw_cie_offset,
  state_saw_pc_begin,
  state_seeing_aug_size,
  state_skipping_aug,
  state_wait_loc4,
  state_saw_loc4,
  state_error,
};

struct frame_scan_state {
  frame_state state;
  int cie_info_ok;
  unsigned code_alignment;
  int z_augmentation;
  asm_symbol *size_end_symbol;
  asm_frag *advance_frag;
  int64_t advance_offset;
  int augmentation_length;
  int augmentation_shift;
};

static frame_scan_state eh_frame_data;
static frame_scan_state debug_frame_data;

// A position in the section's first frag chain, stepping across frags by
// their sizes (the open last frag counts with the bytes it holds so far, so
// that how often frags were closed, by a listing say, changes nothing).
struct frag_cursor {
  frchain *chain;
  asm_frag *frag;
  int64_t offset;

  int64_t size() const { return frag_bytes_so_far(frag, chain); }
  // Moves onto a frag that holds the offset; false past the last frag.
  bool settle() {
    while (frag && offset >= size()) {
      offset -= size();
      frag = frag->next;
    }
    return frag != nullptr;
  }
  char byte() const { return frag->literal[offset]; }
};

// Reads what the advances of the section depend on from the CIE at its
// start: the code alignment factor and whether the augmentation starts with
// "z".
static bool get_cie_info(frame_scan_state *d) {
  frchain *chain = seg_info(now_seg)->frchain_root;
  char cie_id = strcmp(now_seg->name, ".debug_frame") == 0 ? static_cast<char>(0xff) : 0;

  frag_cursor at{chain, chain->root, 4};
  if (!at.settle() || at.size() - at.offset < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (at.frag->literal[at.offset + i] != cie_id) return false;

  at.offset += 4;
  if (!at.settle() || at.byte() != 1) return false;

  char augmentation[10];
  size_t length = 0;
  ++at.offset;
  for (;;) {
    if (!at.settle()) return false;
    while (at.offset < at.size() && at.byte() != '\0') {
      if (length < sizeof augmentation - 1) augmentation[length++] = at.byte();
      ++at.offset;
    }
    if (at.offset < at.size()) break;
  }
  augmentation[length] = '\0';
  ++at.offset;
  if (!at.settle()) return false;

  if (augmentation[0] == '\0') {
    // no augmentation
  } else if (strcmp(augmentation, "eh") == 0) {
    // A pointer of the size its fixup says.
    asm_fixup *fix = chain->fix_root;
    while (fix && (fix->frag != at.frag || fix->where != at.offset)) fix = fix->next;
    at.offset += fix ? fix->size : 4;
    if (!at.settle()) return false;
  } else if (augmentation[0] != 'z') {
    return false;
  }

  unsigned code_alignment = static_cast<unsigned char>(at.byte());
  d->code_alignment = (code_alignment & 0x80) ? 0 : code_alignment;
  d->z_augmentation = augmentation[0] == 'z';
  return true;
}

// The distance operand of an advance after the advance_loc4 opcode.
static int shrink_advance(frame_scan_state *d, asm_expression *exp, unsigned *pnbytes) {
  if (*pnbytes != 4) return 0;
  char &opcode = d->advance_frag->literal[d->advance_offset];
  if (exp->op == EX_constant) {
    kodo_vma value = static_cast<kodo_vma>(exp->add_number);
    if (value < 0x40) {
      opcode = static_cast<char>(DW_CFA_advance_loc | value);
      return 1;
    }
    if (value < 0x100) {
      *pnbytes = 1;
      opcode = DW_CFA_advance_loc1;
    } else if (value < 0x10000) {
      *pnbytes = 2;
      opcode = DW_CFA_advance_loc2;
    }
    return 0;
  }
  if (exp->op == EX_subtract && d->code_alignment == 1) {
    frag_var(frag_kind::cfa, 4, 0, 1 << 3, make_expr_symbol(exp), d->advance_offset,
             reinterpret_cast<char *>(d->advance_frag));
    return 1;
  }
  if ((exp->op == EX_divide || exp->op == EX_right_shift) && d->code_alignment > 1) {
    asm_symbol *divisor = exp->op_symbol;
    if (local_symbol_p(exp->add_symbol) || !symbol_constant_p(divisor) || S_GET_SEGMENT(divisor) != absolute_section())
      return 0;
    int64_t n = *symbol_X_add_number(divisor);
    int64_t scale = exp->op == EX_divide ? n : (n >= 0 && n < 63 ? int64_t{1} << n : 0);
    if (scale != static_cast<int64_t>(d->code_alignment)) return 0;
    asm_expression *dividend = symbol_get_value_expression(exp->add_symbol);
    if (dividend->op != EX_subtract) return 0;
    frag_var(frag_kind::cfa, 4, 0, d->code_alignment << 3, make_expr_symbol(dividend), d->advance_offset,
             reinterpret_cast<char *>(d->advance_frag));
    return 1;
  }
  return 0;
}

int check_eh_frame(asm_expression *exp, unsigned *pnbytes) {
  if (flag_traditional_format) return 0;
  frame_scan_state *d;
  if (strcmp(now_seg->name, ".eh_frame") == 0)
    d = &eh_frame_data;
  else if (strcmp(now_seg->name, ".debug_frame") == 0)
    d = &debug_frame_data;
  else
    return 0;

  // The entry ended: this may be the next one's length.
  if (d->state >= state_saw_size && S_IS_DEFINED(d->size_end_symbol)) d->state = state_idle;

  bool leb128 = *pnbytes == static_cast<unsigned>(-1);
  switch (d->state) {
    case state_idle:
      // An entry length written as a symbol, or a difference, whose end is
      // not yet defined; its definition marks the end of the entry.
      if (*pnbytes == 4 && (exp->op == EX_symbol || exp->op == EX_subtract) && !S_IS_DEFINED(exp->add_symbol)) {
        d->state = state_saw_size;
        d->size_end_symbol = exp->add_symbol;
      }
      break;
    case state_saw_size:
    case state_saw_cie_offset: d->state = static_cast<frame_state>(d->state + 1); break;
    case state_saw_pc_begin:
      if (!d->cie_info_ok && !(d->cie_info_ok = get_cie_info(d))) {
        d->state = state_error;
      } else if (d->z_augmentation) {
        d->state = state_seeing_aug_size;
        d->augmentation_length = 0;
        d->augmentation_shift = 0;
      } else {
        d->state = state_wait_loc4;
      }
      break;
    case state_seeing_aug_size:
      if (leb128 && exp->op == EX_constant) {
        d->augmentation_length = static_cast<int>(exp->add_number);
        d->state = state_skipping_aug;
      } else if (*pnbytes == 1 && exp->op == EX_constant) {
        unsigned byte = static_cast<unsigned>(exp->add_number) & 0xff;
        if (d->augmentation_shift < 31)
          d->augmentation_length |= static_cast<int>((byte & 0x7f) << d->augmentation_shift);
        d->augmentation_shift += 7;
        if ((byte & 0x80) == 0) d->state = state_skipping_aug;
      } else {
        d->state = state_error;
      }
      if (d->state == state_skipping_aug && d->augmentation_length == 0) d->state = state_wait_loc4;
      break;
    case state_skipping_aug:
      if (leb128) {
        d->state = state_error;
      } else {
        d->augmentation_length -= static_cast<int>(*pnbytes);
        if (d->augmentation_length == 0)
          d->state = state_wait_loc4;
        else if (d->augmentation_length < 0)
          d->state = state_error;
      }
      break;
    case state_wait_loc4:
      if (*pnbytes == 1 && exp->op == EX_constant && exp->add_number == DW_CFA_advance_loc4) {
        // The opcode byte goes into the current frag; remember where.
        frag_grow(1);
        d->state = state_saw_loc4;
        d->advance_frag = frag_now;
        d->advance_offset = frag_now_fix();
      }
      break;
    case state_saw_loc4: d->state = state_wait_loc4; return shrink_advance(d, exp, pnbytes);
    case state_error: break;
  }
  return 0;
}

// ---- Relaxation of the advance frags -----------------------------------------------

// The distance in units of the frag's scale; a negative one keeps the
// 4-byte form.
static int64_t scaled_distance(asm_frag *frag) {
  int64_t scale = frag->subtype >> 3;
  if (scale <= 0) anvil_internal();
  return static_cast<int64_t>(resolve_symbol_value(frag->symbol)) / scale;
}

static int operand_size(int64_t distance) {
  kodo_vma d = static_cast<kodo_vma>(distance);
  return d < 0x40 ? 0 : d < 0x100 ? 1 : d < 0x10000 ? 2 : 4;
}

int eh_frame_estimate_size_before_relax(asm_frag *frag) {
  int size = operand_size(scaled_distance(frag));
  frag->subtype = (frag->subtype & ~7u) | static_cast<uint32_t>(size);
  return size;
}

int eh_frame_relax_frag(asm_frag *frag) {
  int old_size = static_cast<int>(frag->subtype & 7);
  return eh_frame_estimate_size_before_relax(frag) - old_size;
}

void eh_frame_convert_frag(asm_frag *frag) {
  auto *opcode_frag = reinterpret_cast<asm_frag *>(frag->opcode);
  char &opcode = opcode_frag->literal[frag->offset];
  int64_t distance = scaled_distance(frag);
  int size = static_cast<int>(frag->subtype & 7);
  if (operand_size(distance) > size) anvil_internal();
  char *operand = frag->literal + frag->fix;
  switch (size) {
    case 0: opcode = static_cast<char>(DW_CFA_advance_loc | distance); break;
    case 1:
      opcode = DW_CFA_advance_loc1;
      *operand = static_cast<char>(distance);
      break;
    case 2:
      opcode = DW_CFA_advance_loc2;
      md_number_to_chars(operand, static_cast<kodo_vma>(distance), 2);
      break;
    default: md_number_to_chars(operand, static_cast<kodo_vma>(distance), 4); break;
  }
  frag->fix += size;
  frag->kind = frag_kind::fill;
  frag->subtype = 0;
  frag->offset = 0;
}
