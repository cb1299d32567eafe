// Fragments of section contents and the per-(section, subsection) chains.
#ifndef SMITHY_FRAGS_H
#define SMITHY_FRAGS_H

extern int frags_chained;
extern asm_symbol *mri_common_symbol;

// Sections and subsections (subsegs.cc).
void subsegs_begin();
kodo_section *subseg_get(const char *name, int force_new);
kodo_section *subseg_new(const char *name, int subsection);
kodo_section *subseg_force_new(const char *name, int subsection);
void subseg_set(kodo_section *sec, int subsection);
void subseg_change(kodo_section *sec, int subsection);
asm_symbol *section_symbol(kodo_section *sec);
int seg_not_empty_p(kodo_section *sec);
int subseg_text_p(kodo_section *sec);
void record_alignment(kodo_section *sec, int power);
int get_recorded_alignment(kodo_section *sec);
void subsegs_finish();
void chain_frchains_together(kodo_file *file, kodo_section *sec, void *data);
void subsegs_print_statistics(FILE *file);

// Fragments (frags.cc).
void frag_init();
asm_frag *frag_alloc(obstack *ob);
int64_t frag_now_fix_octets();
int64_t frag_now_fix();
char *frag_more(size_t n);
void frag_grow(size_t n);
size_t frag_room();
void frag_append_1_char(int c);
char *frag_var(frag_kind kind, size_t max_chars, int64_t var, uint32_t subtype, asm_symbol *symbol, int64_t offset,
               char *opcode);
void frag_new(size_t reserved);
void frag_wane(asm_frag *frag);
void frag_align(int power, int fill, int max);
void frag_align_pattern(int power, const char *pattern, int length, int max);
void frag_align_code(int power, int max);
void frag_alloc_check(const obstack *ob);
bool frag_offset_fixed_p(const asm_frag *frag1, const asm_frag *frag2, int64_t *offset);

// Sections without contents (bss) keep only their size, so a value other than
// zero stored there would be lost: it is an error at the statement that
// stores it.  A mark taken before a statement and checked after it covers
// the fixed bytes; nobits_check_frag covers what is known only once a frag's
// size is final, nobits_check_fixup the values and relocations of fixups.
struct nobits_mark {
  kodo_section *sec;  // null: the statement began outside such a section
  frchain *chain;
  asm_frag *frag;
  int64_t fix;
};
nobits_mark nobits_mark_now();
void nobits_check_since(const nobits_mark &mark);
void nobits_check_frag(kodo_section *sec, const asm_frag *frag, int64_t fixed_before);
void nobits_check_fixup(kodo_section *sec, const asm_fixup *fix);
void nobits_relocation_error(kodo_section *sec, const char *file, unsigned line);

#endif
