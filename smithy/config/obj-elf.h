// The assembler's ELF layer: the .section family, the section stack,
// section groups and stab headers; the ELF symbol directives (.type, .size,
// .weak, visibility, .symver, common symbols, .ident, .version ...) and the
// hooks through which the object writer lets the layer finish symbols.
#ifndef SMITHY_CONFIG_OBJ_ELF_H
#define SMITHY_CONFIG_OBJ_ELF_H

#include <cstdint>

#include "kodo/kodo.h"

struct asm_expression;
struct asm_symbol;
struct pseudo_op_entry;

extern const pseudo_op_entry elf_pseudo_table[];
void elf_pop_insert();
void elf_begin();

// Sections.
void obj_elf_section(int push);
void obj_elf_change_section(const char *name, unsigned type, uint64_t attr, int entsize, const char *group_name,
                            int linkonce, int push);
char *obj_elf_section_name();
unsigned obj_elf_section_type(const char *str, size_t len, bool warn);
void obj_elf_section_change_hook();
void obj_elf_init_stab_section(kodo_section *sec);
void elf_frob_file();

// PowerPC section letters, words, types and flags.
uint64_t ppc_section_letter(int letter, const char **message);
uint64_t ppc_section_word(const char *word, size_t len);
int ppc_section_type(const char *word, size_t len);
unsigned ppc_section_flags(unsigned flags, uint64_t attr, unsigned type);

// Symbols.
void elf_obj_symbol_new_hook(asm_symbol *sym);
void elf_copy_symbol_attributes(asm_symbol *dest, asm_symbol *src);
asm_symbol *elf_file_symbol(const char *name, int appfile);
void elf_frob_file_before_adjust();
void elf_frob_symbol(asm_symbol *sym, int *punt);
void elf_frob_file_after_relocs();
asm_symbol *elf_common_parse(int ignore, asm_symbol *sym, uint64_t size);

// The ELF fields of a symbol's library record.
uint64_t S_GET_SIZE(asm_symbol *sym);
void S_SET_SIZE(asm_symbol *sym, uint64_t size);
unsigned S_GET_OTHER(asm_symbol *sym);
void S_SET_OTHER(asm_symbol *sym, unsigned other);
void S_SET_ALIGN(asm_symbol *sym, uint64_t align);
// The same, by the names the generic directives use.
void elf_set_symbol_size(asm_symbol *sym, kodo_vma size);
void elf_set_symbol_alignment(asm_symbol *sym, kodo_vma align);

#endif
