// Fixups: pending patches of section bytes that become relocations when the
// assembler cannot resolve them; and the .reloc list.
#ifndef SMITHY_FIXUPS_H
#define SMITHY_FIXUPS_H

// One .reloc entry: parsed form first, output form after resolution.
struct reloc_list_entry {
  reloc_list_entry *next;
  union {
    struct {
      asm_symbol *offset_sym;
      const kodo_reloc_howto *howto;
      asm_symbol *sym;
      int64_t addend;
    } a;
    struct {
      kodo_section *sec;
      kodo_symbol *s;
      kodo_reloc r;
    } b;
  } u;
  const char *file;
  unsigned line;
};

extern reloc_list_entry *reloc_list;
extern asm_symbol *abs_section_sym;
extern int n_fixups;

asm_fixup *fix_new_exp(asm_frag *frag, int64_t where, int size, asm_expression *exp, int pcrel, kodo_reloc_code code);
asm_fixup *fix_new(asm_frag *frag, int64_t where, int size, asm_symbol *add_symbol, int64_t offset, int pcrel,
                   kodo_reloc_code code);
asm_fixup *fix_new_internal(asm_frag *frag, int64_t where, int size, asm_symbol *add_symbol, asm_symbol *sub_symbol,
                            int64_t offset, int pcrel, kodo_reloc_code code, int at_beginning);
int generic_force_reloc(asm_fixup *fix);
void print_fixup(asm_fixup *fix);
void adjust_reloc_syms(kodo_file *file, kodo_section *sec, void *data);
void fix_segment(kodo_file *file, kodo_section *sec, void *data);
void write_relocs(kodo_file *file, kodo_section *sec, void *data);
void install_reloc(kodo_section *sec, kodo_reloc *reloc, asm_frag *frag, const char *file, unsigned line);

#endif
