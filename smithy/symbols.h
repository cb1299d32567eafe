// The assembler's symbol table: full symbols bound to output symbols, small
// records for compiler-generated local labels, numbered and dollar labels,
// flag operations, cloning, and value resolution.
#ifndef SMITHY_SYMBOLS_H
#define SMITHY_SYMBOLS_H

// The ELF layer's fields of each symbol.
struct elf_obj_sy {
  int local;             // set by .local and .weak
  asm_expression *size;  // pending .size expression, or null
  char *versioned_name;  // .symver name, or null
};

// A full record and a local_symbol travel through the same asm_symbol pointer type, and the first
// word tells them apart. bsym must therefore stay the first member here, just as marker must stay
// first in local_symbol.
struct asm_symbol {
  kodo_symbol *bsym;  // never null in a full symbol; null marks a local_symbol
  asm_expression value;
  // Links of the doubly linked chain that runs from symbol_rootP to symbol_lastP. Its order is the
  // order in which set_symtab fills the output table.
  asm_symbol *next;
  asm_symbol *previous;
  asm_frag *frag;
  unsigned written : 1;
  unsigned resolved : 1;
  unsigned resolving : 1;
  // Keeps a non-external symbol in the output table that symbol_table_pass would otherwise drop,
  // so it has to be set before that pass reaches the symbol.
  unsigned used_in_reloc : 1;
  unsigned used : 1;
  unsigned is_volatile : 1;
  unsigned forward_ref : 1;
  unsigned mri_common : 1;
  unsigned weakrefr : 1;
  unsigned weakrefd : 1;
  elf_obj_sy obj;
  // For an expression symbol: the source position that made it.
  struct expr_symbol_line *where;
};

// A smaller record with no flags, expression or chain links. Code holding an asm_symbol pointer
// may read nothing past the first word until local_symbol_p has answered, because the two layouts
// differ from there on.
struct local_symbol {
  kodo_symbol *marker;    // always null
  // Also selects the live member of u: with the register section here u.real is valid, otherwise
  // u.frag is. Test it before reading the union.
  kodo_section *section;  // the register section here means "converted"
  const char *name;
  union {
    asm_frag *frag;    // null once resolved
    asm_symbol *real;  // after conversion
  } u;
  kodo_vma value;
};

// Reads only the first word, which both record kinds have, so it works on either one. The pointer
// itself must not be null.
inline bool local_symbol_p(const asm_symbol *s) { return s->bsym == nullptr; }
// A plain cast that checks and converts nothing. It is valid only where local_symbol_p has
// returned true.
inline local_symbol *as_local(asm_symbol *s) { return reinterpret_cast<local_symbol *>(s); }

// Depth bound of every recursion over symbol definitions (resolution,
// forward-reference cloning): a longer chain is reported instead of
// exhausting the stack.
inline constexpr int symbol_nesting_limit = 2000;

// Both ends of the chain are handed by address to the functions that edit it, because removing or
// adding at an end has to move them.
extern asm_symbol *symbol_rootP;
extern asm_symbol *symbol_lastP;
extern asm_symbol abs_symbol;
// write_object_file sets this to 1 right after set_symtab has passed the table to the library.
extern int symbol_table_frozen;
// Becomes 1 after relaxation and before the sizing and resolution passes of write_object_file,
// which work on final frag addresses.
extern int finalize_syms;
extern int symbols_case_sensitive;

// The name of expression and temporary symbols.
extern const char FAKE_LABEL_NAME[];

void symbol_begin();
asm_symbol *symbol_create(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag);
asm_symbol *symbol_new(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag);
asm_symbol *symbol_temp_new(kodo_section *sec, kodo_vma value, asm_frag *frag);
asm_symbol *symbol_temp_new_now();
asm_symbol *symbol_temp_make();
asm_symbol *symbol_make(const char *name);
asm_symbol *local_symbol_make(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag);
asm_symbol *local_symbol_convert(asm_symbol *local);
void symbol_table_insert(asm_symbol *s);
asm_symbol *symbol_find_exact_noref(const char *name, int noref);
asm_symbol *symbol_find_noref(const char *name, int noref);
asm_symbol *symbol_find(const char *name);
asm_symbol *symbol_find_exact(const char *name);
asm_symbol *symbol_find_or_make(const char *name);
void symbol_append(asm_symbol *s, asm_symbol *after, asm_symbol **root, asm_symbol **last);
void symbol_insert(asm_symbol *s, asm_symbol *before, asm_symbol **root, asm_symbol **last);
void symbol_remove(asm_symbol *s, asm_symbol **root, asm_symbol **last);
void symbol_clear_list_pointers(asm_symbol *s);
asm_symbol *symbol_next(asm_symbol *s);
asm_symbol *symbol_previous(asm_symbol *s);
void verify_symbol_chain(asm_symbol *root, asm_symbol *last);
asm_symbol *colon(const char *name);
void define_sym_at_dot(asm_symbol *s);
void symbol_set_value_now(asm_symbol *s);

void fb_label_instance_inc(long n);
char *fb_label_name(long n, long augend);
void define_dollar_label(long n);
int dollar_label_defined(long n);
char *dollar_label_name(long n, int augend);
void dollar_label_clear();

asm_symbol *symbol_clone(asm_symbol *s, int replace);
asm_symbol *symbol_clone_if_forward_ref(asm_symbol *s, int is_forward);
int S_IS_LOCAL(asm_symbol *s);
// symbol_table_pass compares the result with its argument by pointer, not by text. A name that
// encodes no local label must come back as the very same pointer, since an equal copy would count
// as a decoded label.
const char *decode_local_label_name(const char *name);
void symbol_print_statistics(FILE *file);
void print_symbol_value(asm_symbol *s);
void print_expr(asm_expression *exp);

// Flag operations (either record kind).
const char *S_GET_NAME(asm_symbol *s);
void S_SET_NAME(asm_symbol *s, const char *name);
kodo_section *S_GET_SEGMENT(asm_symbol *s);
void S_SET_SEGMENT(asm_symbol *s, kodo_section *sec);
kodo_vma S_GET_VALUE(asm_symbol *s);
void S_SET_VALUE(asm_symbol *s, kodo_vma value);
asm_frag *symbol_get_frag(asm_symbol *s);
void symbol_set_frag(asm_symbol *s, asm_frag *frag);
int64_t *symbol_X_add_number(asm_symbol *s);
int S_IS_DEFINED(asm_symbol *s);
int S_IS_COMMON(asm_symbol *s);
int S_IS_EXTERNAL(asm_symbol *s);
int S_IS_WEAK(asm_symbol *s);
int S_IS_DEBUG(asm_symbol *s);
int S_IS_FUNCTION(asm_symbol *s);
int symbol_section_p(asm_symbol *s);
int S_IS_STABD(asm_symbol *s);
int S_IS_VOLATILE(asm_symbol *s);
int S_IS_FORWARD_REF(asm_symbol *s);
int S_IS_WEAKREFR(asm_symbol *s);
int S_IS_WEAKREFD(asm_symbol *s);
int symbol_written_p(asm_symbol *s);
int symbol_used_in_reloc_p(asm_symbol *s);
int symbol_mri_common_p(asm_symbol *s);
int symbol_used_p(asm_symbol *s);
int symbol_resolved_p(asm_symbol *s);
void symbol_mark_resolved(asm_symbol *s);
void symbol_mark_used(asm_symbol *s);
void symbol_mark_written(asm_symbol *s);
void symbol_clear_written(asm_symbol *s);
void symbol_clear_used_in_reloc(asm_symbol *s);
void symbol_clear_mri_common(asm_symbol *s);
void S_CLEAR_VOLATILE(asm_symbol *s);
void S_CLEAR_WEAKREFR(asm_symbol *s);
void symbol_mark_used_in_reloc(asm_symbol *s);
void symbol_clear_used(asm_symbol *s);
void symbol_mark_mri_common(asm_symbol *s);
void S_SET_VOLATILE(asm_symbol *s);
void S_SET_FORWARD_REF(asm_symbol *s);
int symbol_equated_p(asm_symbol *s);
// Symbols for which this holds leave the chain in symbol_table_pass and so get no entry of their
// own in the output table.
int symbol_equated_reloc_p(asm_symbol *s);
int symbol_constant_p(asm_symbol *s);
int symbol_shadow_p(asm_symbol *s);
asm_expression *symbol_get_value_expression(asm_symbol *s);
void symbol_set_value_expression(asm_symbol *s, const asm_expression *exp);
elf_obj_sy *symbol_get_obj(asm_symbol *s);
void symbol_set_obj(asm_symbol *s, const elf_obj_sy *obj);
kodo_symbol *symbol_get_kodosym(asm_symbol *s);
void symbol_set_kodosym(asm_symbol *s, kodo_symbol *k);
void S_SET_EXTERNAL(asm_symbol *s);
void S_CLEAR_EXTERNAL(asm_symbol *s);
void S_SET_WEAK(asm_symbol *s);
void S_SET_WEAKREFR(asm_symbol *s);
void S_SET_WEAKREFD(asm_symbol *s);
void S_CLEAR_WEAKREFD(asm_symbol *s);
void S_SET_THREAD_LOCAL(asm_symbol *s);
int S_FORCE_RELOC(asm_symbol *s, int strict);
int symbol_same_p(asm_symbol *a, asm_symbol *b);
void copy_symbol_attributes(asm_symbol *dest, asm_symbol *src);

// Value resolution.
kodo_vma resolve_symbol_value(asm_symbol *s);
int snapshot_symbol(asm_symbol **symp, kodo_vma *valuep, kodo_section **segp, asm_frag **fragp);
// Small local records have no chain links, so a walk from symbol_rootP cannot reach them. That is
// why write_object_file calls this in addition to resolving the chain.
void resolve_local_symbol_values();

#endif
