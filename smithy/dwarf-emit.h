// Small writers of DWARF data into the current frag, shared by the line
// and call-frame writers.
#ifndef SMITHY_DWARF_EMIT_H
#define SMITHY_DWARF_EMIT_H

#include "smithy/as.h"

inline void out_byte(int byte) { *frag_more(1) = static_cast<char>(byte); }

inline void out_two(kodo_vma value) { md_number_to_chars(frag_more(2), value, 2); }

inline void out_four(kodo_vma value) { md_number_to_chars(frag_more(4), value, 4); }

inline void out_leb128(kodo_vma value, int sign) {
  char *p = frag_more(static_cast<size_t>(sizeof_leb128(value, sign)));
  output_leb128(p, value, sign);
}

inline void out_uleb128(kodo_vma value) { out_leb128(value, 0); }

inline void out_sleb128(int64_t value) { out_leb128(static_cast<kodo_vma>(value), 1); }

// A value of `size' bytes that is `symbol' plus nothing: relocated when the
// symbol's section is not known at the end.
inline void out_symbol(asm_symbol *symbol, unsigned size) {
  asm_expression exp;
  memset(&exp, 0, sizeof exp);
  exp.op = EX_symbol;
  exp.add_symbol = symbol;
  emit_expr(&exp, size);
}

// A value of `size' bytes that is to - from + addend.
inline void out_difference(asm_symbol *to, asm_symbol *from, int64_t addend, unsigned size) {
  asm_expression exp;
  memset(&exp, 0, sizeof exp);
  exp.op = EX_subtract;
  exp.add_symbol = to;
  exp.op_symbol = from;
  exp.add_number = addend;
  emit_expr(&exp, size);
}

// The bytes a frag holds so far: its fixed size, or for the last frag of a
// chain (still open, its size not yet fixed) the bytes of the chain's storage.
inline int64_t frag_bytes_so_far(const asm_frag *frag, frchain *chain) {
  if (frag != chain->last) return frag->fix;
  return static_cast<char *>(obstack_next_free(&chain->frag_obstack)) - frag->literal;
}

#endif
