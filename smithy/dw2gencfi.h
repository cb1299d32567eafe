// Call-frame information: the .cfi_* directives record one frame
// description per procedure; at the end they are written as .eh_frame
// and/or .debug_frame with shared common information entries.
#ifndef SMITHY_DW2GENCFI_H
#define SMITHY_DW2GENCFI_H

#include <cstdint>

struct asm_symbol;
struct pseudo_op_entry;

// The per-frag-chain state of an open procedure.
struct cfi_proc_state;

extern const pseudo_op_entry cfi_pseudo_table[];

void cfi_new_fde(asm_symbol *label);
void cfi_end_fde(asm_symbol *label);
void cfi_add_advance_loc(asm_symbol *label);
void cfi_add_CFA_def_cfa(unsigned regno, int64_t offset);
void cfi_add_CFA_def_cfa_register(unsigned regno);
void cfi_add_CFA_def_cfa_offset(int64_t offset);
void cfi_add_CFA_offset(unsigned regno, int64_t offset);
void cfi_add_CFA_register(unsigned reg1, unsigned reg2);
void cfi_add_CFA_restore(unsigned regno);
void cfi_add_CFA_undefined(unsigned regno);
void cfi_add_CFA_same_value(unsigned regno);
void cfi_add_CFA_remember_state();
void cfi_add_CFA_restore_state();
void cfi_set_return_column(unsigned regno);
void cfi_finish();

#endif
