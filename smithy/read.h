// The statement reader, its parsing routines and the generic directives.
#ifndef SMITHY_READ_H
#define SMITHY_READ_H

// Declares what the statement reader shares with the directive handlers: the read position, its
// limit, the character tables and the routines that take operands apart. A handler parses from
// input_line_pointer and moves it forward as it goes. The stab handlers, for example, finish with
// demand_empty_rest_of_line when the operands were good and with ignore_rest_of_line when a comma
// was missing.
extern char *input_line_pointer;
// Has to be replaced and restored together with input_line_pointer when text from elsewhere is
// read; the stabs generator points it at the NUL that ends its text.
extern char *buffer_limit;
extern unsigned char is_end_of_line[256];
extern unsigned char lex_type[256];
extern obstack notes;
extern obstack cond_obstack;
extern asm_symbol *line_label;
extern int mri_pending_align;

// Separate bits, so a character can be allowed inside a name without being allowed to start one.
enum { LEX_NAME = 0x01, LEX_BEGIN_NAME = 0x02 };
// The cast keeps a negative char from indexing in front of the 256-entry table.
inline bool is_name_beginner(int c) { return (lex_type[static_cast<unsigned char>(c)] & LEX_BEGIN_NAME) != 0; }
inline bool is_part_of_name(int c) { return (lex_type[static_cast<unsigned char>(c)] & LEX_NAME) != 0; }

// The character next_char_of_string returns at the closing quote.
enum { NOT_A_CHAR = 256 };

// Statement reader (read.cc).
void read_begin();
void pop_insert(const pseudo_op_entry *table);
// The directive table's row for a name (without its "."), or null.
const pseudo_op_entry *pseudo_op_find(const char *name);
void read_a_source_file(const char *name);
int try_macro(char terminator, const char *line);
void ignore_rest_of_line();
void demand_empty_rest_of_line();
int is_it_end_of_statement();
void s_ignore(int arg);
char *find_end_of_line(char *s, int mri_string);
char *_find_end_of_line(char *s, int mri_string, int insn, int in_macro);
int64_t get_absolute_expression();
int64_t get_absolute_expr(asm_expression *exp);
// Leaves input_line_pointer behind the terminator it returns, so a caller that did not want that
// character steps back by one, as the stab operand reader does.
char get_absolute_expression_and_terminator(int64_t *value);
kodo_section *get_known_segmented_expression(asm_expression *exp);
void do_parse_cons_expression(asm_expression *exp);
int next_char_of_string();
char *demand_copy_string(int *length);
// Callers test for null before using the result. The copy lies on the notes obstack, so freeing it
// also frees whatever was allocated there later.
char *demand_copy_C_string(int *length);
void generate_lineno_debug();
size_t scrub_from_string(char *buffer, size_t size);
void input_scrub_insert_file(char *path);
void s_end(int arg);
void read_print_statistics(FILE *file);

// Data and storage directives (data-directives.cc).
extern int dwarf_file_string;
void cons(int size);
void s_rva(int size);
void emit_expr(asm_expression *exp, unsigned size);
void emit_expr_fix(asm_expression *exp, unsigned size, asm_frag *frag, char *where);
void stringer(int bits_and_zero);
void stringer_append_char(int c, int bits);
void float_cons(int type);
void s_float_space(int type);
int hex_float(int type, char *bytes);
void s_leb128(int sign);
// Relaxation sizes LEB128 frags with this. At seven bits a byte, an unsigned 127 takes one byte
// and 128 takes two.
int sizeof_leb128(kodo_vma value, int sign);
int output_leb128(char *buffer, kodo_vma value, int sign);
int output_big_leb128(char *buffer, const littlenum *bignum, int count, int sign);
void convert_to_bignum(asm_expression *exp);
void s_align_ptwo(int fill_size);
void s_align_bytes(int fill_size);
void do_align(int power, const char *fill, int fill_length, int max);
int64_t parse_align(int bytes);
void s_space(int unit);
void s_fill(int arg);
void s_org(int arg);
void do_org(kodo_section *sec, asm_expression *exp, int fill);
void s_incbin(int arg);
asm_symbol *s_comm_internal(int param, asm_symbol *(*extra_parser)(int, asm_symbol *, kodo_vma));
void s_comm(int param);
void bss_alloc(asm_symbol *symbol, kodo_vma size, int power);
void s_mri_common(int param);

// Source, section and control directives (control-directives.cc).
extern const char **include_dirs;
extern int include_dir_count;
extern int include_dir_maxlen;
void add_include_dir(char *path);
void s_include(int arg);
void s_text(int arg);
void s_data(int arg);
void s_struct(int arg);
void s_linkonce(int arg);
void s_app_line(int appline);
void s_app_file(int appfile);
void s_app_file_string(char *name, int appfile);
int get_linefile_number(int *value);
void s_func(int end);
void s_err(int arg);
void s_errwarn(int error);
void s_print(int arg);
void s_fail(int arg);
void s_abort(int arg);
int get_line_sb(string_buffer *buffer, int in_macro);
int get_macro_line_sb(string_buffer *buffer);
int get_non_macro_line_sb(string_buffer *buffer);
void s_reloc(int arg);
int s_vendor_attribute(int vendor);
void s_gnu_attribute(int arg);
void s_mri_sect(char *type);

// Symbol definition directives (symbol-directives.cc).
void equals(char *name, int reassign);
void s_set(int mode);
void assign_symbol(char *name, int mode);
void pseudo_set(asm_symbol *symbol);
void s_lsym(int arg);
void s_weakref(int arg);
void s_globl(int arg);

#endif
