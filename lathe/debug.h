// The debugging-information library: a format-neutral model of the
// debugging information of one object file (compilation units, source
// files, names, functions, blocks, line numbers and a graph of types), the
// readers that build it, the walk that hands it to a writer through the
// table debug_write_fns, and the entry points the utilities call.
#ifndef LATHE_DEBUG_H
#define LATHE_DEBUG_H

#include <cstdint>
#include <cstdio>

#include "kodo/kodo.h"

// Declares how readers fill a handle and how writers and utilities get the content out again.
// Records are opaque here and passed by pointer. Calls follow the shape of the source:
// debug_set_filename opens a unit, debug_start_source switches files, debug_record_function opens
// a function with its outer block, and nested blocks are closed before debug_end_function. Types
// are built from the inside out, each maker returning a node for the next one to use. Recording
// calls report failure with false, and makers and lookups with null.
struct debug_handle;
struct debug_type;
struct debug_field;
struct debug_baseclass;
struct debug_method;
struct debug_method_variant;

// Kinds of type nodes.
enum debug_type_kind : unsigned int {
  // Also the answer of debug_get_type_kind for a null or circular type, and the request for any
  // kind in debug_find_tagged_type.
  DEBUG_KIND_ILLEGAL = 0,
  // A reference through a slot that may be filled later. debug_get_type_kind reports this kind
  // only while the slot is empty; otherwise it reports what lies behind it.
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  // Named and tagged nodes wrap another type. debug_get_type_kind looks through both, so it does
  // not return either of them.
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23
};

// The kind decides where debug_record_variable files the name: the first two real kinds go to the
// file, the others to the open block.
enum debug_var_kind : unsigned int {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_VAR_GLOBAL = 1,
  DEBUG_VAR_STATIC = 2,
  // Filed with the locals despite being static, because its name belongs to the block.
  DEBUG_VAR_LOCAL_STATIC = 3,
  DEBUG_VAR_LOCAL = 4,
  DEBUG_VAR_REGISTER = 5
};

// Stored as given with the parameter's value; debug_record_parameter does not check it.
enum debug_parm_kind : unsigned int {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK = 1,
  DEBUG_PARM_REG = 2,
  DEBUG_PARM_REFERENCE = 3,
  DEBUG_PARM_REF_REG = 4
};

enum debug_visibility : unsigned int {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED = 1,
  DEBUG_VISIBILITY_PRIVATE = 2,
  // Returned by debug_get_field_visibility for a null field, so that a missing field is not taken
  // for a public one.
  DEBUG_VISIBILITY_IGNORE = 3
};

// The writer interface.  Every slot takes the writer's state first and
// returns false to end the walk.  Types arrive in postfix order: a slot
// that builds on other types runs after those types were written.
struct debug_write_fns {
  bool (*start_compilation_unit)(void *, const char *filename);
  bool (*start_source)(void *, const char *filename);
  bool (*empty_type)(void *);
  bool (*void_type)(void *);
  bool (*int_type)(void *, unsigned int size, bool is_unsigned);
  bool (*float_type)(void *, unsigned int size);
  bool (*complex_type)(void *, unsigned int size);
  bool (*bool_type)(void *, unsigned int size);
  bool (*enum_type)(void *, const char *tag, const char **names, int64_t *values);
  // No target is passed, because it was written just before; a writer has to remember the types it
  // has received. The same holds for the other slots that build on a type.
  bool (*pointer_type)(void *);
  bool (*function_type)(void *, int argcount, bool varargs);
  bool (*reference_type)(void *);
  bool (*range_type)(void *, int64_t lower, int64_t upper);
  bool (*array_type)(void *, int64_t lower, int64_t upper, bool stringp);
  bool (*set_type)(void *, bool bitstringp);
  bool (*offset_type)(void *);
  bool (*method_type)(void *, bool domainp, int argcount, bool varargs);
  bool (*const_type)(void *);
  bool (*volatile_type)(void *);
  bool (*start_struct_type)(void *, const char *tag, unsigned int id, bool structp, unsigned int size);
  // The field's type comes before this call and is not an argument.
  bool (*struct_field)(void *, const char *name, kodo_vma bitpos, kodo_vma bitsize, debug_visibility);
  bool (*end_struct_type)(void *);
  bool (*start_class_type)(void *, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                           bool ownvptr);
  bool (*class_static_member)(void *, const char *name, const char *physname, debug_visibility);
  bool (*class_baseclass)(void *, kodo_vma bitpos, bool is_virtual, debug_visibility);
  bool (*class_start_method)(void *, const char *name);
  // The offset and the context flag are given only here; the static slot below has neither, since
  // static variants are stored without them.
  bool (*class_method_variant)(void *, const char *physname, debug_visibility, bool constp, bool volatilep,
                               kodo_vma voffset, bool context);
  bool (*class_static_method_variant)(void *, const char *physname, debug_visibility, bool constp, bool volatilep);
  bool (*class_end_method)(void *);
  bool (*end_class_type)(void *);
  bool (*typedef_type)(void *, const char *name);
  bool (*tag_type)(void *, const char *name, unsigned int id, debug_type_kind kind);
  bool (*typdef)(void *, const char *name);
  bool (*tag)(void *, const char *name);
  bool (*int_constant)(void *, const char *name, kodo_vma value);
  bool (*float_constant)(void *, const char *name, double value);
  // Takes the value only; the constant's type has been written before it.
  bool (*typed_constant)(void *, const char *name, kodo_vma value);
  bool (*variable)(void *, const char *name, debug_var_kind kind, kodo_vma value);
  // Carries no address. In the model a function's start and end are those of its outermost block.
  bool (*start_function)(void *, const char *name, bool global);
  bool (*function_parameter)(void *, const char *name, debug_parm_kind kind, kodo_vma value);
  bool (*start_block)(void *, kodo_vma address);
  bool (*end_block)(void *, kodo_vma address);
  bool (*end_function)(void *);
  bool (*lineno)(void *, const char *filename, unsigned long lineno, kodo_vma address);
};

// The handle.  Records are allocated from the handle's own pool, so
// debug_free releases everything at once; names handed to the model are
// borrowed and must live as long as the handle (debug_strdup and
// debug_keep give them that life).
debug_handle *debug_init(void);
// Accepts null. No pointer obtained through the handle may be used afterwards.
void debug_free(debug_handle *);
// Returns zeroed memory that lives until debug_free and must not be freed by the caller.
void *debug_xzalloc(debug_handle *, size_t size);
char *debug_strdup(debug_handle *, const char *text);
// Copies exactly length bytes and adds a terminator, so the text itself need not be terminated.
char *debug_strndup(debug_handle *, const char *text, size_t length);
// Frees the heap block BLOCK when the handle is freed.
void debug_keep(debug_handle *, void *block);

// Units, files, functions, blocks and lines.
bool debug_set_filename(debug_handle *, const char *name);
// Makes a file of the current unit current, reusing its record if the name was seen in this unit
// before. Needs an earlier debug_set_filename.
bool debug_start_source(debug_handle *, const char *name);
// A null return type makes the call fail; use debug_make_void_type for functions that return
// nothing. A null name is stored as an empty one.
bool debug_record_function(debug_handle *, const char *name, debug_type *return_type, bool global, kodo_vma address);
// Call it between debug_record_function and debug_end_function, in the order of the parameter
// list.
bool debug_record_parameter(debug_handle *, const char *name, debug_type *type, debug_parm_kind kind, kodo_vma value);
// Fails while nested blocks are still open.
bool debug_end_function(debug_handle *, kodo_vma address);
bool debug_start_block(debug_handle *, kodo_vma address);
// Closes nested blocks only; the function's outer block is closed by debug_end_function.
bool debug_end_block(debug_handle *, kodo_vma address);
// The line belongs to the file that is current at the time of the call, so switch files first.
bool debug_record_line(debug_handle *, unsigned long lineno, kodo_vma address);
bool debug_start_common_block(debug_handle *, const char *name);
bool debug_end_common_block(debug_handle *, const char *name);
bool debug_record_label(debug_handle *, const char *name, debug_type *type, kodo_vma address);

// Names.
bool debug_record_int_const(debug_handle *, const char *name, kodo_vma value);
bool debug_record_float_const(debug_handle *, const char *name, double value);
bool debug_record_typed_const(debug_handle *, const char *name, debug_type *type, kodo_vma value);
bool debug_record_variable(debug_handle *, const char *name, debug_type *type, debug_var_kind kind, kodo_vma value);
// Returns a new node that carries the name; use it instead of the type passed in wherever the name
// should show.
debug_type *debug_name_type(debug_handle *, const char *name, debug_type *type);
// Tagging an already tagged type succeeds only with the same name and then returns the node
// unchanged.
debug_type *debug_tag_type(debug_handle *, const char *name, debug_type *type);

// Types.
debug_type *debug_make_indirect_type(debug_handle *, debug_type **slot, const char *tag);
debug_type *debug_make_void_type(debug_handle *);
// The size given here is what debug_get_type_size returns; 0 counts as unknown.
debug_type *debug_make_int_type(debug_handle *, unsigned int size, bool is_unsigned);
debug_type *debug_make_float_type(debug_handle *, unsigned int size);
debug_type *debug_make_complex_type(debug_handle *, unsigned int size);
debug_type *debug_make_bool_type(debug_handle *, unsigned int size);
// The field array is kept by pointer and must live as long as the handle, like the arrays passed
// to the other makers.
debug_type *debug_make_struct_type(debug_handle *, bool structp, kodo_vma size, debug_field **fields);
debug_type *debug_make_object_type(debug_handle *, bool structp, kodo_vma size, debug_field **fields,
                                   debug_baseclass **baseclasses, debug_method **methods, debug_type *vptrbase,
                                   bool ownvptr);
debug_type *debug_make_enum_type(debug_handle *, const char **names, int64_t *values);
// Returns the same node each time for the same target, and null for a null target, so a failed
// inner type carries through.
debug_type *debug_make_pointer_type(debug_handle *, debug_type *target);
debug_type *debug_make_function_type(debug_handle *, debug_type *return_type, debug_type **arg_types, bool varargs);
debug_type *debug_make_reference_type(debug_handle *, debug_type *target);
debug_type *debug_make_range_type(debug_handle *, debug_type *base, int64_t lower, int64_t upper);
debug_type *debug_make_array_type(debug_handle *, debug_type *element, debug_type *range, int64_t lower, int64_t upper,
                                  bool stringp);
debug_type *debug_make_set_type(debug_handle *, debug_type *element, bool bitstringp);
debug_type *debug_make_offset_type(debug_handle *, debug_type *base, debug_type *target);
debug_type *debug_make_method_type(debug_handle *, debug_type *return_type, debug_type *domain, debug_type **arg_types,
                                   bool varargs);
debug_type *debug_make_const_type(debug_handle *, debug_type *target);
debug_type *debug_make_volatile_type(debug_handle *, debug_type *target);
// Accepts the struct, union, class, union class and enum kinds. The result is already tagged, so
// it must not be given another tag.
debug_type *debug_make_undefined_tagged_type(debug_handle *, const char *name, debug_type_kind kind);
// The type must not be null. A conflicting size is reported on stderr, and the new one is kept.
bool debug_record_type_size(debug_handle *, debug_type *type, unsigned int size);

// Members of structures and classes.
debug_field *debug_make_field(debug_handle *, const char *name, debug_type *type, kodo_vma bitpos, kodo_vma bitsize,
                              debug_visibility);
// Has a physical name where an ordinary field has a bit position and size; the getters for the
// other form return all ones or null.
debug_field *debug_make_static_member(debug_handle *, const char *name, debug_type *type, const char *physname,
                                      debug_visibility);
debug_baseclass *debug_make_baseclass(debug_handle *, debug_type *type, kodo_vma bitpos, bool is_virtual,
                                      debug_visibility);
debug_method *debug_make_method(debug_handle *, const char *name, debug_method_variant **variants);
debug_method_variant *debug_make_method_variant(debug_handle *, const char *physname, debug_type *type,
                                                debug_visibility, bool constp, bool volatilep, kodo_vma voffset,
                                                debug_type *context);
debug_method_variant *debug_make_static_method_variant(debug_handle *, const char *physname, debug_type *type,
                                                       debug_visibility, bool constp, bool volatilep);

// Finding and reading.
debug_type *debug_find_named_type(debug_handle *, const char *name);
// Searches every unit, while debug_find_named_type sees only the typedefs of the current unit.
debug_type *debug_find_tagged_type(debug_handle *, const char *name, debug_type_kind kind);
debug_type_kind debug_get_type_kind(debug_handle *, debug_type *);
// Null for a type with no name of its own, such as a plain pointer; the result is borrowed from
// the model.
const char *debug_get_type_name(debug_handle *, debug_type *);
// 0 means the size is not known.
kodo_vma debug_get_type_size(debug_handle *, debug_type *);
debug_type *debug_get_return_type(debug_handle *, debug_type *);
// The flag is set only when the type is a function or method, so give it a value before the call.
debug_type **debug_get_parameter_types(debug_handle *, debug_type *, bool *varargs);
debug_type *debug_get_target_type(debug_handle *, debug_type *);
// Null both for types that have no members and for tags that are still undefined.
debug_field **debug_get_fields(debug_handle *, debug_type *);
debug_type *debug_get_field_type(debug_handle *, debug_field *);
const char *debug_get_field_name(debug_handle *, debug_field *);
// All ones for a null or static field; test for it before using the value as a position.
kodo_vma debug_get_field_bitpos(debug_handle *, debug_field *);
kodo_vma debug_get_field_bitsize(debug_handle *, debug_field *);
debug_visibility debug_get_field_visibility(debug_handle *, debug_field *);
const char *debug_get_field_physname(debug_handle *, debug_field *);

// Walks the handle and describes it through the writer table.
bool debug_write(debug_handle *, const debug_write_fns *, void *state);

// Reads the file's debugging information; null when there is none or the
// read failed.
debug_handle *read_debugging_info(kodo_file *file, kodo_symbol **symbols, long symcount, bool no_messages);

// Prints the information as C-like text or as tag lines; false on failure.
bool print_debugging_info(FILE *stream, debug_handle *handle, kodo_file *file, kodo_symbol **symbols,
                          char *(*demangler)(kodo_file *, const char *, int), bool as_tags);

// Writes the information as IEEE-695 records into a new ".debug" section of
// an output file.
bool write_ieee_debugging_info(kodo_file *file, debug_handle *handle);

#endif
