// The macro processor: .macro definitions, macro invocations and the .irp,
// .irpc and .rept blocks, each turned into plain text that the input stack
// reads as a new expansion level.
#ifndef SMITHY_MACRO_H
#define SMITHY_MACRO_H

#include <cstddef>
#include <cstdint>

#include "smithy/sb.h"

struct asm_hash_table;

enum macro_formal_kind { FORMAL_OPTIONAL, FORMAL_REQUIRED, FORMAL_VARARG };

// Indexes of the formals that are not positional parameters.
enum { QUAL_INDEX = -1, NARG_INDEX = -2, LOCAL_INDEX = -3 };

struct macro_formal {
  macro_formal *next;
  string_buffer name;           // as written
  string_buffer default_value;  // text after "="
  string_buffer actual;         // argument of the current invocation
  int index;
  macro_formal_kind kind;
};

struct macro_entry {
  string_buffer body;
  int formal_count;
  macro_formal *formals;
  asm_hash_table *formal_hash;  // name -> macro_formal (also LOCAL names while expanding)
  const char *name;             // lower case
  const char *file;
  unsigned line;
};

// Supplies the next statement of the current input: appends it to the buffer
// without its end character and returns that character, or 0 at the end.
using line_supplier = int (*)(string_buffer *);
// Evaluates one expression of the argument text (the alternate-mode "%").
using macro_expr_callback = size_t (*)(const char *message, size_t index, string_buffer *text, int64_t *value);

extern int macro_defined;
extern int macro_number;

void macro_init(int alternate, int mri, int strip, macro_expr_callback expression);
void macro_set_alternate(int alternate);
void macro_mri_mode(int mri);
const char *define_macro(int index, string_buffer *in, string_buffer *label, line_supplier get_line, const char *file,
                         unsigned line, const char **name);
int check_macro(const char *line, string_buffer *expand, const char **error, macro_entry **info = nullptr);
void delete_macro(const char *name);
const char *expand_irp(int irpc, int index, string_buffer *in, string_buffer *out, line_supplier get_line);
int buffer_and_nest(const char *from, const char *to, string_buffer *buffer, line_supplier get_line);

// Directive handlers.
void s_macro(int arg);
void s_bad_end(int endr);
void s_mexit(int arg);
void s_purgem(int arg);
void s_irp(int irpc);
void s_rept(int arg);
void do_repeat(int64_t count, const char *start, const char *end);
void s_altmacro(int on);
void s_mri(int arg);

#endif
