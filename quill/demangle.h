// Symbol demangler: turns the encoded names that compilers write into object
// files back into source-level text.  One entry point, `cplus_demangle`,
// dispatches by style to the Itanium-ABI engine, the legacy engine or the Ada
// decoder; callers that want the parse tree get it from
// `cplus_demangle_v3_components` and print it with `cplus_demangle_print`.
#ifndef QUILL_DEMANGLE_H
#define QUILL_DEMANGLE_H

#include <cstddef>
#include <cstdint>

// Option bits.  The tools and the object-file library pass
// DEMANGLE_PARAMS | DEMANGLE_ANSI.
enum : int32_t {
  DEMANGLE_NO_OPTS = 0,
  DEMANGLE_PARAMS = 0x1,        // parse and print parameter lists
  DEMANGLE_ANSI = 0x2,          // legacy engine: print const, volatile, __restrict
  DEMANGLE_JAVA = 0x4,          // Java output; also the "java" style bit
  DEMANGLE_VERBOSE = 0x8,       // standard substitutions in full
  DEMANGLE_TYPES = 0x10,        // a text without "_Z" is parsed as a bare type
  DEMANGLE_RETURN_LAST = 0x20,  // function types print parameters before return type
  DEMANGLE_STYLE_MASK = 0xff04,
};

// Styles; each is also an option bit (or the mask of bits, for "none").
enum demangling_style : int32_t {
  no_demangling = -1,
  unknown_demangling = 0,
  auto_demangling = 0x100,
  vexa_demangling = 0x200,
  lucid_demangling = 0x400,
  arm_demangling = 0x800,
  hp_demangling = 0x1000,
  edg_demangling = 0x2000,
  vexa_v3_demangling = 0x4000,
  java_demangling = 0x4,
  ravel_demangling = 0x8000,
};

// One row of the style table: name, style value, description.
struct demangler_engine {
  const char *demangling_style_name;
  demangling_style style;
  const char *demangling_style_doc;
};

// The style table, ended by a row with a null name.
extern const demangler_engine quill_demanglers[];

// The style used when the options carry no style bit; starts as "auto".
extern demangling_style current_demangling_style;

// Output sink of the callback forms: consecutive pieces of the text, each at
// most 255 characters and NUL-terminated at its length, then a last piece.
typedef void (*demangle_callback)(const char *text, size_t length, void *opaque);

// Selection and the common entry point.  Results are heap text freed with free.
char *cplus_demangle(const char *mangled, int options);
demangling_style cplus_demangle_set_style(demangling_style style);
demangling_style cplus_demangle_name_to_style(const char *name);
void set_cplus_marker_for_demangling(int ch);

// Legacy operator names: the code of an operator text ("+" gives "plus", or
// "pl" with DEMANGLE_ANSI), and the readable name of an encoded operator
// written into the caller's buffer of `size` bytes (never past it).
const char *cplus_mangle_opname(const char *opname, int options);
int cplus_demangle_opname(const char *opname, char *result, size_t size, int options);

// Ada names of the "ravel" style; never null.
char *ada_demangle(const char *mangled, int options);

// Itanium-ABI engine, plain forms.
char *cplus_demangle_v3(const char *mangled, int options);
char *java_demangle_v3(const char *mangled);

// Itanium-ABI engine, callback forms: 1 when the name was demangled.
int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callback callback, void *opaque);
int java_demangle_v3_callback(const char *mangled, demangle_callback callback, void *opaque);

// Kinds of the nodes of a parsed Itanium name.
enum class demangle_component_kind : uint32_t {
  name,
  qualified_name,
  local_name,
  typed_name,
  template_,
  template_param,
  function_param,
  ctor,
  dtor,
  vtable,
  vtt,
  construction_vtable,
  typeinfo,
  typeinfo_name,
  typeinfo_fn,
  thunk,
  virtual_thunk,
  covariant_thunk,
  java_class,
  guard,
  reference_temporary,
  hidden_alias,
  standard_substitution,
  restrict_,
  volatile_,
  const_,
  restrict_this,
  volatile_this,
  const_this,
  vendor_qualifier,
  pointer,
  reference,
  rvalue_reference,
  complex,
  imaginary,
  builtin_type,
  vendor_type,
  function_type,
  array_type,
  pointer_to_member,
  fixed_point_type,
  vector_type,
  parameter_list,
  template_argument_list,
  operator_,
  extended_operator,
  cast,
  unary,
  binary,
  binary_operands,
  ternary,
  ternary_operands_1,
  ternary_operands_2,
  literal,
  negative_literal,
  java_resource,
  compound_name,
  character,
  number,
  decltype_,
  global_constructors,
  global_destructors,
  lambda,
  default_argument,
  unnamed_type,
  pack_expansion,
};

enum ctor_kind : int32_t {
  not_ctor = 0,
  complete_object_ctor = 1,
  base_object_ctor = 2,
  complete_object_allocating_ctor = 3,
};

enum dtor_kind : int32_t {
  not_dtor = 0,
  deleting_dtor = 1,
  complete_object_dtor = 2,
  base_object_dtor = 3,
};

// How a literal of a builtin type prints.
enum builtin_print_class : int32_t {
  print_default,
  print_int,
  print_unsigned,
  print_long,
  print_unsigned_long,
  print_long_long,
  print_unsigned_long_long,
  print_bool,
  print_float,
  print_void,
};

// A row of the operator table: code, text, text length, operand count.
struct demangle_operator_info {
  const char *code;
  const char *name;
  int32_t len;
  int32_t args;
};

// A row of the builtin-type table.
struct demangle_builtin_type_info {
  const char *name;
  int32_t len;
  const char *java_name;
  int32_t java_len;
  builtin_print_class print;
};

extern const demangle_operator_info cplus_demangle_operators[];
extern const demangle_builtin_type_info cplus_demangle_builtin_types[];

// One node of a parsed name.  Names point into the mangled text (which must
// outlive the tree) or into the constant tables.
struct demangle_component {
  demangle_component_kind kind;
  union {
    struct {
      const char *text;
      int32_t length;
    } name;
    struct {
      demangle_component *left;
      demangle_component *right;
    } children;
    struct {
      const demangle_operator_info *op;
    } op;
    struct {
      int32_t args;
      demangle_component *name;
    } extended_operator;
    struct {
      ctor_kind kind;
      demangle_component *name;
    } ctor;
    struct {
      dtor_kind kind;
      demangle_component *name;
    } dtor;
    struct {
      const demangle_builtin_type_info *type;
    } builtin;
    struct {
      int64_t number;
    } number;
    struct {
      int32_t character;
    } character;
    struct {
      demangle_component *length;
      int16_t accum;
      int16_t sat;
    } fixed;
    struct {
      demangle_component *sub;
      int32_t num;
    } unary_num;
  } u;
};

// Parse a name into a tree.  On success *mem is the heap block holding every
// component, freed by the caller with free once the tree is no longer needed.
demangle_component *cplus_demangle_v3_components(const char *mangled, int options, void **mem);

// Print a tree.  *allocated_size is the size of the returned text's buffer,
// 1 when an allocation failed and 0 when printing failed (both give null).
char *cplus_demangle_print(int options, const demangle_component *tree, int estimated_length, size_t *allocated_size);
int cplus_demangle_print_callback(int options, const demangle_component *tree, demangle_callback callback,
                                  void *opaque);

// Fill components for callers that build trees themselves; 1 on success.
int cplus_demangle_fill_name(demangle_component *p, const char *text, int length);
int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name);
int cplus_demangle_fill_ctor(demangle_component *p, ctor_kind kind, demangle_component *name);
int cplus_demangle_fill_dtor(demangle_component *p, dtor_kind kind, demangle_component *name);
int cplus_demangle_fill_component(demangle_component *p, demangle_component_kind kind, demangle_component *left,
                                  demangle_component *right);
int cplus_demangle_fill_operator(demangle_component *p, const char *opname, int args);
int cplus_demangle_fill_builtin_type(demangle_component *p, const char *type_name);

// The constructor or destructor kind a mangled name denotes, or 0.
ctor_kind is_vexa_v3_mangled_ctor(const char *mangled);
dtor_kind is_vexa_v3_mangled_dtor(const char *mangled);

#endif
