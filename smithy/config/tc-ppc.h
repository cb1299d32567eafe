// The PowerPC target layer of the assembler: the hooks the generic assembler
// calls.
#ifndef SMITHY_CONFIG_TC_PPC_H
#define SMITHY_CONFIG_TC_PPC_H

struct long_option;

extern const char ppc_symbol_chars[];
extern const char *ppc_comment_chars;
extern const char ppc_line_comment_chars[];
extern const char ppc_line_separator_chars[];
extern const pseudo_op_entry md_pseudo_table[];
extern const char md_shortopts[];
extern const long_option md_longopts[];
extern const size_t md_longopts_size;

int md_parse_option(int c, const char *arg);
void md_show_usage(FILE *stream);
const char *ppc_target_format();
kodo_architecture ppc_arch();
unsigned long ppc_mach();
void md_begin();
void md_assemble(char *str);
void md_number_to_chars(char *buf, kodo_vma value, int n);
const char *md_atof(int type, char *lit, int *size);
asm_symbol *md_undefined_symbol(const char *name);
kodo_vma md_section_align(kodo_section *sec, kodo_vma size);
void md_convert_frag(kodo_file *file, kodo_section *sec, asm_frag *frag);
int md_estimate_size_before_relax(asm_frag *frag, kodo_section *sec);
int ppc_parse_name(const char *name, asm_expression *exp);
void md_apply_fix(asm_fixup *fix, kodo_vma *value, kodo_section *sec);
kodo_reloc *tc_gen_reloc(kodo_section *sec, asm_fixup *fix);
int ppc_force_relocation(asm_fixup *fix);
int ppc_fix_adjustable(asm_fixup *fix);
kodo_vma md_pcrel_from_section(asm_fixup *fix, kodo_section *sec);
void ppc_handle_align(asm_frag *frag);
void ppc_frob_file_before_adjust();
void ppc_cleanup();
// Call-frame information: the data alignment factor, DWARF register
// numbers of register names (-1 when none), the initial frame rule.
extern int ppc_cie_data_alignment;
int tc_ppc_regname_to_dw2regnum(const char *name);
void ppc_cfi_frame_initial_instructions();
// The dialect a new fixup records.
uint64_t ppc_fix_dialect();

#endif
