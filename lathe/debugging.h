// The format-neutral debugging-information model: readers build it through
// the operations below, strictly in file order; debug_write walks it and
// hands everything to a table of writer callbacks.
#ifndef LATHE_DEBUGGING_H
#define LATHE_DEBUGGING_H

#include <cstdint>

#include "kodo/kodo.h"

// Declares a model of types and symbols that a reader fills and a writer receives. A reader gets a
// handle from debug_init, makes simple types first, since the compound ones take handles of their
// component types, and records functions, blocks, lines and variables against the same handle.
// Recording depends on order, because many calls do not name the function or source they belong
// to. debug_write then runs through a debug_write_fns table, while the debug_find and debug_get
// calls read the model back without a writer.
struct debug_handle;

enum debug_type_kind
{
  // Zero is not a valid kind, so zero-filled storage does not pass for a real type. The values are
  // implicit: a kind inserted in the middle renumbers those after it, up to DEBUG_KIND_TAGGED, now
  // 23.
  DEBUG_KIND_ILLEGAL,
  DEBUG_KIND_INDIRECT,
  DEBUG_KIND_VOID,
  DEBUG_KIND_INT,
  DEBUG_KIND_FLOAT,
  DEBUG_KIND_COMPLEX,
  DEBUG_KIND_BOOL,
  DEBUG_KIND_STRUCT,
  DEBUG_KIND_UNION,
  DEBUG_KIND_CLASS,
  DEBUG_KIND_UNION_CLASS,
  DEBUG_KIND_ENUM,
  DEBUG_KIND_POINTER,
  DEBUG_KIND_FUNCTION,
  DEBUG_KIND_REFERENCE,
  DEBUG_KIND_RANGE,
  DEBUG_KIND_ARRAY,
  DEBUG_KIND_SET,
  DEBUG_KIND_OFFSET,
  DEBUG_KIND_METHOD,
  DEBUG_KIND_CONST,
  DEBUG_KIND_VOLATILE,
  DEBUG_KIND_NAMED,
  DEBUG_KIND_TAGGED
};

enum debug_var_kind
{
  DEBUG_VAR_ILLEGAL,
  DEBUG_VAR_GLOBAL,
  DEBUG_VAR_STATIC,
  DEBUG_VAR_LOCAL_STATIC,
  DEBUG_VAR_LOCAL,
  DEBUG_VAR_REGISTER
};

// As with debug_var_kind, the kind travels beside a uint64_t, both in debug_record_parameter and
// in the function_parameter callback, so a writer must look at the kind before interpreting the
// number.
enum debug_parm_kind
{
  DEBUG_PARM_ILLEGAL,
  DEBUG_PARM_STACK,
  DEBUG_PARM_REG,
  DEBUG_PARM_REFERENCE,
  DEBUG_PARM_REF_REG
};

// Unlike the enums above, this one has no illegal value at zero: a zero-filled visibility reads as
// public, so it has to be set explicitly.
enum debug_visibility
{
  DEBUG_VISIBILITY_PUBLIC,
  DEBUG_VISIBILITY_PROTECTED,
  DEBUG_VISIBILITY_PRIVATE,
  DEBUG_VISIBILITY_IGNORE
};

// These point to structs this header only declares, so its users can store, copy and compare the
// handles but must go through the debug_get calls to see inside. Being distinct types, they let
// the compiler reject a field passed where a type is wanted.
typedef struct debug_type_s *debug_type;
typedef struct debug_field_s *debug_field;
typedef struct debug_baseclass_s *debug_baseclass;
typedef struct debug_method_s *debug_method;
typedef struct debug_method_variant_s *debug_method_variant;

// The cast gives each null its own handle type, so one kind of null cannot stand in for another,
// as a bare nullptr could.
#define DEBUG_TYPE_NULL ((debug_type) nullptr)
#define DEBUG_FIELD_NULL ((debug_field) nullptr)
#define DEBUG_BASECLASS_NULL ((debug_baseclass) nullptr)
#define DEBUG_METHOD_NULL ((debug_method) nullptr)
#define DEBUG_METHOD_VARIANT_NULL ((debug_method_variant) nullptr)

// The writer callbacks, in walk order of their use; each returns success.
struct debug_write_fns
{
  // The order of members matters to any table initialised by position: neighbours such as this one
  // and start_source share a signature, so a swap would compile without complaint.
  bool (*start_compilation_unit) (void *, const char *);
  bool (*start_source) (void *, const char *);
  bool (*empty_type) (void *);
  bool (*void_type) (void *);
  bool (*int_type) (void *, unsigned int, bool);
  bool (*float_type) (void *, unsigned int);
  bool (*complex_type) (void *, unsigned int);
  bool (*bool_type) (void *, unsigned int);
  // No count comes with the two arrays, so their end has to be marked in the data itself.
  bool (*enum_type) (void *, const char *, const char **, int64_t *);
  // No target type is passed here, nor to the reference, const and volatile callbacks. A writer
  // that needs it must have kept it, behind the void pointer, from callbacks that ran before.
  bool (*pointer_type) (void *);
  bool (*function_type) (void *, int, bool);
  bool (*reference_type) (void *);
  bool (*range_type) (void *, int64_t, int64_t);
  bool (*array_type) (void *, int64_t, int64_t, bool);
  bool (*set_type) (void *, bool);
  bool (*offset_type) (void *);
  bool (*method_type) (void *, bool, int, bool);
  bool (*const_type) (void *);
  bool (*volatile_type) (void *);
  bool (*start_struct_type) (void *, const char *, unsigned int, bool,
                             unsigned int);
  // The class callbacks below cover static members, base classes and methods but no plain data
  // field, which leaves this callback for the data fields of a class too.
  bool (*struct_field) (void *, const char *, uint64_t, uint64_t,
                        debug_visibility);
  bool (*end_struct_type) (void *);
  bool (*start_class_type) (void *, const char *, unsigned int, bool,
                            unsigned int, bool, bool);
  // Takes a second string where struct_field takes two numbers, matching debug_make_static_member:
  // a static member has no position inside the object.
  bool (*class_static_member) (void *, const char *, const char *,
                               debug_visibility);
  bool (*class_baseclass) (void *, uint64_t, bool, debug_visibility);
  bool (*class_start_method) (void *, const char *);
  bool (*class_method_variant) (void *, const char *, debug_visibility, bool,
                                bool, uint64_t, bool);
  bool (*class_static_method_variant) (void *, const char *, debug_visibility,
                                       bool, bool);
  bool (*class_end_method) (void *);
  bool (*end_class_type) (void *);
  bool (*typedef_type) (void *, const char *);
  bool (*tag_type) (void *, const char *, unsigned int, debug_type_kind);
  // Spelled without the e because typedef is a C++ keyword and cannot name a member.
  bool (*typdef) (void *, const char *);
  bool (*tag) (void *, const char *);
  bool (*int_constant) (void *, const char *, uint64_t);
  bool (*float_constant) (void *, const char *, double);
  bool (*typed_constant) (void *, const char *, uint64_t);
  bool (*variable) (void *, const char *, debug_var_kind, uint64_t);
  // Gets neither the debug_type nor the uint64_t that debug_record_function takes.
  bool (*start_function) (void *, const char *, bool);
  bool (*function_parameter) (void *, const char *, debug_parm_kind, uint64_t);
  bool (*start_block) (void *, uint64_t);
  bool (*end_block) (void *, uint64_t);
  bool (*end_function) (void *);
  bool (*lineno) (void *, const char *, unsigned long, uint64_t);
};

// --- Building ---------------------------------------------------------------

debug_handle *debug_init (void);
bool debug_set_filename (debug_handle *, const char *);
bool debug_start_source (debug_handle *, const char *);
// Opens a function that debug_end_function closes. Parameters and blocks do not say which function
// they belong to, so they must be recorded between the two calls.
bool debug_record_function (debug_handle *, const char *, debug_type, bool,
                            uint64_t);
bool debug_record_parameter (debug_handle *, const char *, debug_type,
                             debug_parm_kind, uint64_t);
bool debug_end_function (debug_handle *, uint64_t);
bool debug_start_block (debug_handle *, uint64_t);
bool debug_end_block (debug_handle *, uint64_t);
// Takes no file name although the lineno callback receives one, so the source has to be set before
// the lines that belong to it are recorded.
bool debug_record_line (debug_handle *, unsigned long, uint64_t);
// debug_write_fns has no callback for common blocks, nor one for the labels of debug_record_label.
bool debug_start_common_block (debug_handle *, const char *);
bool debug_end_common_block (debug_handle *, const char *);
bool debug_record_int_const (debug_handle *, const char *, uint64_t);
bool debug_record_float_const (debug_handle *, const char *, double);
bool debug_record_typed_const (debug_handle *, const char *, debug_type,
                               uint64_t);
bool debug_record_label (debug_handle *, const char *, debug_type, uint64_t);
bool debug_record_variable (debug_handle *, const char *, debug_type,
                            debug_var_kind, uint64_t);

debug_type debug_make_indirect_type (debug_handle *, debug_type *, const char *);
debug_type debug_make_void_type (debug_handle *);
debug_type debug_make_int_type (debug_handle *, unsigned int, bool);
debug_type debug_make_float_type (debug_handle *, unsigned int);
debug_type debug_make_bool_type (debug_handle *, unsigned int);
debug_type debug_make_complex_type (debug_handle *, unsigned int);
// The field list comes without a count, so it must mark its own end. The same goes for the lists
// of base classes, methods, variants and parameter types below.
debug_type debug_make_struct_type (debug_handle *, bool, uint64_t,
                                   debug_field *);
debug_type debug_make_object_type (debug_handle *, bool, uint64_t,
                                   debug_field *, debug_baseclass *,
                                   debug_method *, debug_type, bool);
debug_type debug_make_enum_type (debug_handle *, const char **, int64_t *);
debug_type debug_make_pointer_type (debug_handle *, debug_type);
debug_type debug_make_function_type (debug_handle *, debug_type, debug_type *,
                                     bool);
debug_type debug_make_reference_type (debug_handle *, debug_type);
debug_type debug_make_range_type (debug_handle *, debug_type, int64_t, int64_t);
debug_type debug_make_array_type (debug_handle *, debug_type, debug_type,
                                  int64_t, int64_t, bool);
debug_type debug_make_set_type (debug_handle *, debug_type, bool);
debug_type debug_make_offset_type (debug_handle *, debug_type, debug_type);
debug_type debug_make_method_type (debug_handle *, debug_type, debug_type,
                                   debug_type *, bool);
debug_type debug_make_const_type (debug_handle *, debug_type);
debug_type debug_make_volatile_type (debug_handle *, debug_type);
// Takes just a name and a kind, no members, so a reader can refer to a tagged type before its
// definition turns up.
debug_type debug_make_undefined_tagged_type (debug_handle *, const char *,
                                             debug_type_kind);
debug_baseclass debug_make_baseclass (debug_handle *, debug_type, uint64_t,
                                      bool, debug_visibility);
debug_field debug_make_field (debug_handle *, const char *, debug_type,
                              uint64_t, uint64_t, debug_visibility);
debug_field debug_make_static_member (debug_handle *, const char *, debug_type,
                                      const char *, debug_visibility);
debug_method debug_make_method (debug_handle *, const char *,
                                debug_method_variant *);
debug_method_variant debug_make_method_variant (debug_handle *, const char *,
                                                debug_type, debug_visibility,
                                                bool, bool, uint64_t,
                                                debug_type);
debug_method_variant debug_make_static_method_variant (debug_handle *,
                                                       const char *,
                                                       debug_type,
                                                       debug_visibility, bool,
                                                       bool);
debug_type debug_name_type (debug_handle *, const char *, debug_type);
debug_type debug_tag_type (debug_handle *, const char *, debug_type);
bool debug_record_type_size (debug_handle *, debug_type, unsigned int);

// --- Reading ------------------------------------------------------------------

debug_type debug_find_named_type (debug_handle *, const char *);
debug_type debug_find_tagged_type (debug_handle *, const char *,
                                   debug_type_kind);
debug_type_kind debug_get_type_kind (debug_handle *, debug_type);
const char *debug_get_type_name (debug_handle *, debug_type);
uint64_t debug_get_type_size (debug_handle *, debug_type);
debug_type debug_get_return_type (debug_handle *, debug_type);
const debug_type *debug_get_parameter_types (debug_handle *, debug_type,
                                             bool *);
debug_type debug_get_target_type (debug_handle *, debug_type);
const debug_field *debug_get_fields (debug_handle *, debug_type);
debug_type debug_get_field_type (debug_handle *, debug_field);
const char *debug_get_field_name (debug_handle *, debug_field);
uint64_t debug_get_field_bitpos (debug_handle *, debug_field);
uint64_t debug_get_field_bitsize (debug_handle *, debug_field);
debug_visibility debug_get_field_visibility (debug_handle *, debug_field);
// debug_make_field takes no second string, so it is the fields from debug_make_static_member that
// were given one.
const char *debug_get_field_physname (debug_handle *, debug_field);

// --- Walking ------------------------------------------------------------------

bool debug_write (debug_handle *, const debug_write_fns *, void *);

#endif
