// Internal interface of the Itanium-ABI demangler, shared by its parser,
// printer and entry points.
#ifndef QUILL_CP_DEMANGLE_H
#define QUILL_CP_DEMANGLE_H

#include "quill/demangle.h"

// Deepest nesting of productions (parser) or of printed components (printer)
// that a name may need; deeper input fails instead of exhausting the stack.
enum { DEMANGLE_RECURSION_LIMIT = 1024 };

// Parse state over one mangled text.
struct demangle_parse_info {
  const char *start;
  const char *end;
  int options;
  const char *cursor;
  demangle_component *comps;
  int next_comp;
  int num_comps;
  demangle_component **subs;
  int next_sub;
  int num_subs;
  demangle_component *last_name;
  int depth;
};

// A row of the standard abbreviations ("St", "Sa", "Ss" ...).
struct demangle_standard_sub {
  char code;
  const char *simple;
  int simple_len;
  const char *full;
  int full_len;
  const char *ctor_name;
  int ctor_len;
};

// The options of the Java entry points.
enum { demangle_java_options = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RETURN_LAST };

enum { DEMANGLE_NUM_OPERATORS = 52, DEMANGLE_NUM_BUILTIN_TYPES = 32 };

void cplus_demangle_init_info(const char *text, int options, size_t length, demangle_parse_info *di);
demangle_component *cplus_demangle_mangled_name(demangle_parse_info *di, int top_level);
demangle_component *cplus_demangle_type(demangle_parse_info *di);
demangle_component *d_make_comp(demangle_parse_info *di, demangle_component_kind kind, demangle_component *left,
                                demangle_component *right);
demangle_component *d_make_name(demangle_parse_info *di, const char *text, int length);

// Print a tree through the callback, giving up once *budget steps (printed
// components and characters) have been spent; *budget is left with what
// remains.
int d_print_callback_budget(int options, const demangle_component *tree, demangle_callback callback, void *opaque,
                            uint64_t *budget);

// The default printing budget for a tree that came from a text of `length`.
uint64_t d_print_budget_for(size_t length);

// Growable output of the plain forms.
struct growable_string {
  char *buf;
  size_t len;
  size_t alc;
  int allocation_failure;
};

void d_growable_string_init(growable_string *dgs, size_t estimate);
void d_growable_string_callback_adapter(const char *s, size_t l, void *opaque);

// The callback and plain forms behind the entry points.  A null budget is
// the default for the text's length; otherwise printing spends from it.
int d_demangle_callback(const char *mangled, int options, demangle_callback callback, void *opaque, uint64_t *budget);
char *d_demangle(const char *mangled, int options, size_t *allocated, uint64_t *budget);

// Accessors used by parser and printer.
inline demangle_component *d_left(const demangle_component *dc) { return dc->u.children.left; }
inline demangle_component *d_right(const demangle_component *dc) { return dc->u.children.right; }

#endif
