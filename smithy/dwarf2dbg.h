// DWARF 2 line information: rows recorded from .loc and, with --gdwarf2,
// from the assembler's own source positions; written at the end as
// .debug_line with, when the source has no .debug_info of its own, a
// minimal compilation unit.
#ifndef SMITHY_DWARF2DBG_H
#define SMITHY_DWARF2DBG_H

#include <cstdint>

#include "kodo/kodo.h"

struct asm_symbol;
struct asm_frag;

enum {
  DWARF2_FLAG_IS_STMT = 1,
  DWARF2_FLAG_BASIC_BLOCK = 2,
  DWARF2_FLAG_PROLOGUE_END = 4,
  DWARF2_FLAG_EPILOGUE_BEGIN = 8
};

struct dwarf_loc {
  uint32_t filenum;
  uint32_t line;
  uint32_t column;
  uint32_t isa;
  uint32_t flags;
  uint32_t discriminator;
};

extern bool dwarf2_loc_directive_seen;
extern bool dwarf2_loc_mark_labels;

void dwarf2_init();
void dwarf2_finish();
void dwarf2_emit_insn(int size);
void dwarf2_emit_label(asm_symbol *label);
void dwarf2_where(dwarf_loc *loc);
void dwarf2_gen_line_info(kodo_vma offset, dwarf_loc *loc);
void dwarf2_consume_line_info();
void dwarf2_set_isa(unsigned isa);

// Directive handlers (.file with a number, .loc, .loc_mark_labels).
void dwarf2_directive_file(int arg);
void dwarf2_directive_loc(int arg);
void dwarf2_directive_loc_mark_labels(int arg);

// Relaxation of the line-advance frags.
int dwarf2dbg_estimate_size_before_relax(asm_frag *frag);
int dwarf2dbg_relax_frag(asm_frag *frag);
void dwarf2dbg_convert_frag(asm_frag *frag);

#endif
