// Shrinking of the DW_CFA_advance_loc4 instructions that hand-written
// .eh_frame and .debug_frame data contain, and the relaxation of the
// call-frame advance frags.
#ifndef SMITHY_EHOPT_H
#define SMITHY_EHOPT_H

struct asm_expression;
struct asm_frag;

// Called for every value a data directive is about to store, with its size
// in bytes ((unsigned) -1 for a LEB128 value).  1: the value has been dealt
// with; the size may have been lowered to 1 or 2.
int check_eh_frame(asm_expression *exp, unsigned *pnbytes);

int eh_frame_estimate_size_before_relax(asm_frag *frag);
int eh_frame_relax_frag(asm_frag *frag);
void eh_frame_convert_frag(asm_frag *frag);

#endif
