// The printers' state and type-text stack, shared by the C-like printer
// (prdbg.cc) and the tag-line printer (prdbg-tags.cc).
#ifndef LATHE_PRDBG_H
#define LATHE_PRDBG_H

#include <cstdio>
#include <string>

#include "lathe/debug.h"

// One type text under construction.  A text may hold one '|', the place
// where the declared name goes.
struct pr_type_entry {
  pr_type_entry *next;
  std::string text;
  debug_visibility visibility;
  // The method whose variants are being written (borrowed), or for the
  // tag-line printer the class part of a function's name.
  const char *method;
  std::string method_store;
  // Tag-line printer only.
  const char *kind_word;
  bool has_bases;
  std::string bases;
  int base_count;
};

typedef char *(*pr_demangle_fn)(kodo_file *, const char *, int);

struct pr_handle {
  FILE *f;
  int indent;
  pr_type_entry *stack;
  int param_count;
  // Tag-line printer only.
  bool has_source_name;
  std::string source_name;
  kodo_file *object_file;
  kodo_symbol **symbols;
  pr_demangle_fn demangle_fn;
};

// Text-stack operations; false when handed a null text.
bool pr_push_type(pr_handle *, const char *s);
std::string pr_pop_type(pr_handle *);
bool pr_prepend_type(pr_handle *, const char *s);
bool pr_append_type(pr_handle *, const char *s);
bool pr_append_parent(pr_handle *, const char *s);
bool pr_indent_type(pr_handle *);
bool pr_substitute_type(pr_handle *, const char *s);
void pr_indent(pr_handle *);
void pr_print_vma(kodo_vma value, char *buf, bool is_unsigned, bool hex);
const char *pr_visibility_name(debug_visibility);
bool pr_fix_visibility(pr_handle *, debug_visibility);
// The "%anon%u" name of an anonymous structure.
std::string pr_anon_name(unsigned int id);
std::string pr_tag_name(const char *name, unsigned int id, debug_type_kind kind);
// Stops the program: the walk never produces the state met.
[[noreturn]] void pr_internal_error(const char *function);

// Slots of the C-like printer that the tag-line printer shares.
bool pr_empty_type(void *);
bool pr_void_type(void *);
bool pr_int_type(void *, unsigned int, bool);
bool pr_float_type(void *, unsigned int);
bool pr_complex_type(void *, unsigned int);
bool pr_bool_type(void *, unsigned int);
bool pr_enum_type_text(pr_handle *, const char *tag, const char **names, int64_t *values);
bool pr_pointer_type(void *);
bool pr_function_type(void *, int, bool);
bool pr_reference_type(void *);
bool pr_range_type(void *, int64_t, int64_t);
bool pr_array_type(void *, int64_t, int64_t, bool);
bool pr_set_type(void *, bool);
bool pr_offset_type(void *);
bool pr_method_type(void *, bool, int, bool);
bool pr_const_type(void *);
bool pr_volatile_type(void *);
bool pr_class_start_method(void *, const char *);
bool pr_class_end_method(void *);
bool pr_typedef_type(void *, const char *);
bool pr_end_function(void *);

extern const debug_write_fns pr_fns;
extern const debug_write_fns tg_fns;

#endif
