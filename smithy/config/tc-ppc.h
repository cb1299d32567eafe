// The assembler's PowerPC layer: options and CPU dialect, the opcode and
// macro tables, registers, the PowerPC directives, instruction assembly,
// operand fixups and relocations, and the APUinfo note.  The generic
// assembler calls these hooks by name.
#ifndef SMITHY_CONFIG_TC_PPC_H
#define SMITHY_CONFIG_TC_PPC_H

#include <cstdint>
#include <cstdio>

#include "kodo/kodo.h"
#include "opcodes/ppc.h"

struct asm_expression;
struct asm_symbol;
struct asm_frag;
struct asm_fixup;
struct asm_hash_table;
struct long_option;
struct pseudo_op_entry;

// ---------------------------------------------------------------- state

extern ppc_cpu_t ppc_cpu;           // current dialect
extern int ppc_obj64;               // 64-bit ELF output (-a64)
extern int set_target_endian;       // an option fixed the byte order
extern uint32_t ppc_flags;          // ELF header flags for the output
extern int reg_names_p;             // register names without "%"
extern int msolaris;                // Solaris conventions
extern int cr_operand;              // a condition-register operand is parsed
extern int ppc_cie_data_alignment;  // call-frame data alignment factor

// How the output is meant to be loaded.
enum ppc_shlib_kind { SHLIB_NONE = 0, SHLIB_PIC = 1, SHLIB_MRELOCATABLE = 2 };
extern ppc_shlib_kind shlib;

// Characters of the source language.
extern const char *ppc_comment_chars;  // "#", "#!" under -msolaris
extern const char ppc_line_comment_chars[];
extern const char ppc_line_separator_chars[];
extern const char EXP_CHARS[];
extern const char FLT_CHARS[];
extern const char ppc_symbol_chars[];  // may also start a symbol

// ------------------------------------------------------- driver hooks

extern const char md_shortopts[];
extern const long_option md_longopts[];  // no rows, only the terminator
extern const size_t md_longopts_size;
int md_parse_option(int c, const char *arg);
void md_show_usage(FILE *stream);
const char *ppc_target_format();
kodo_architecture ppc_arch();
unsigned long ppc_mach();
void md_begin();

// ------------------------------------------------------ reader hooks

extern const pseudo_op_entry md_pseudo_table[];
int ppc_parse_name(const char *name, asm_expression *exp);
int tc_ppc_regname_to_dw2regnum(const char *name);
void ppc_cfi_frame_initial_instructions();
void ppc_apuinfo_section_add(unsigned apu, unsigned version);

asm_symbol *md_undefined_symbol(const char *name);
kodo_vma md_section_align(kodo_section *sec, kodo_vma size);
void md_number_to_chars(char *buf, kodo_vma value, int n);
const char *md_atof(int type, char *lit, int *size);
void md_convert_frag(kodo_file *abfd, kodo_section *sec, asm_frag *frag);
int md_estimate_size_before_relax(asm_frag *frag, kodo_section *sec);

// The directives of the layer, for the tests and the ELF layer.
void ppc_byte(int);
void ppc_elf_cons(int nbytes);
void ppc_elf_rdata(int);
void ppc_elf_lcomm(int);
void ppc_tc(int);
void ppc_machine(int);

// Register tables: {name, value}, sorted by name.
struct pd_reg {
  const char *name;
  int value;
};
extern const pd_reg pre_defined_registers[];
extern const size_t pre_defined_register_count;
extern const pd_reg cr_names[];
extern const size_t cr_name_count;
int reg_name_search(const pd_reg *regs, size_t count, const char *name);

// ------------------------------------------------ instruction assembly

void md_assemble(char *str);
extern asm_hash_table *ppc_hash;        // mnemonic -> powerpc_opcode
extern asm_hash_table *ppc_macro_hash;  // macro name -> powerpc_macro
uint64_t ppc_insert_operand(uint64_t insn, const powerpc_operand *operand, int64_t value, ppc_cpu_t cpu,
                            const char *file, unsigned line);
kodo_reloc_code ppc_elf_suffix(char **str_p, asm_expression *exp);

// -------------------------------------------------- fixups and output

void md_apply_fix(asm_fixup *fix, kodo_vma *value, kodo_section *sec);
kodo_reloc *tc_gen_reloc(kodo_section *sec, asm_fixup *fix);
int ppc_force_relocation(asm_fixup *fix);
int ppc_fix_adjustable(asm_fixup *fix);
kodo_vma md_pcrel_from_section(asm_fixup *fix, kodo_section *sec);
void ppc_handle_align(asm_frag *frag);
void ppc_frob_file_before_adjust();
void ppc_cleanup();
// The dialect a new fixup records.
uint64_t ppc_fix_dialect();

#endif
