// The ELF object-format layer of the assembler: the hooks the generic
// assembler calls.
#ifndef SMITHY_CONFIG_OBJ_ELF_H
#define SMITHY_CONFIG_OBJ_ELF_H

extern const pseudo_op_entry elf_pseudo_table[];

void elf_begin();
void elf_obj_symbol_new_hook(asm_symbol *sym);
void elf_copy_symbol_attributes(asm_symbol *dest, asm_symbol *src);
asm_symbol *elf_file_symbol(const char *name, int appfile);
void elf_frob_file_before_adjust();
void elf_frob_symbol(asm_symbol *sym, int *punt);
void elf_frob_file();
void elf_frob_file_after_relocs();
void obj_elf_section_change_hook();
// Writes the header entry of a stab section on its first use.
void obj_elf_init_stab_section(kodo_section *seg);
// The ELF size and, for a common symbol, the alignment of a symbol.
void elf_set_symbol_size(asm_symbol *sym, kodo_vma size);
void elf_set_symbol_alignment(asm_symbol *sym, kodo_vma align);

#endif
