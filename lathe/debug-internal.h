// The records of the debugging-information model, shared by the model's
// operations and its walk.  All are zero-filled heap blocks that live as
// long as the program; names are borrowed from the callers.
#ifndef LATHE_DEBUG_INTERNAL_H
#define LATHE_DEBUG_INTERNAL_H

#include "lathe/debugging.h"

struct debug_namespace;
struct debug_name;
struct debug_block;
struct debug_lineno;

struct debug_file
{
  debug_file *next;
  const char *filename;
  // Null until the first name is added, since the namespace record is made on demand; readers test
  // this before walking the list.
  debug_namespace *globals;
};

// The files hang off the unit in order of first mention, and the line blocks in the order they
// were opened.
struct debug_unit
{
  debug_unit *next;
  debug_file *files;
  debug_lineno *linenos;
};

// Shared by the struct, union, class and union class kinds; a plain struct or union leaves the
// base classes, methods and vptrbase null.
struct debug_class_type
{
  debug_field *fields;
  unsigned int mark;
  unsigned int id;
  debug_baseclass *baseclasses;
  debug_method *methods;
  // For a class made with its own vptr this points back at the class type itself, so the type
  // graph can hold a direct cycle.
  debug_type vptrbase;
};

struct debug_enum_type
{
  const char **names;
  int64_t *values;
};

struct debug_function_type
{
  debug_type return_type;
  debug_type *arg_types;
  bool varargs;
};

struct debug_range_type
{
  debug_type type;
  int64_t lower;
  int64_t upper;
};

struct debug_array_type
{
  debug_type element_type;
  debug_type range_type;
  int64_t lower;
  int64_t upper;
  bool stringp;
};

struct debug_set_type
{
  debug_type type;
  bool bitstringp;
};

struct debug_offset_type
{
  debug_type base_type;
  debug_type target_type;
};

struct debug_method_type
{
  debug_type return_type;
  debug_type domain_type;
  debug_type *arg_types;
  bool varargs;
};

struct debug_named_type
{
  debug_name *name;
  debug_type type;
};

struct debug_indirect_type
{
  // Read afresh whenever the type is resolved, so a type stored here later is picked up; the
  // address must stay valid as long as the type is used.
  debug_type *slot;
  const char *tag;
};

struct debug_type_s
{
  debug_type_kind kind;
  unsigned int size;
  // The pointer type to this type, once one has been asked for, so that later requests return the
  // same record.
  debug_type pointer;
  union
  {
    debug_indirect_type *kindirect;
    bool kint;  // unsigned
    debug_class_type *kclass;
    debug_enum_type *kenum;
    debug_type kpointer;
    debug_function_type *kfunction;
    debug_type kreference;
    debug_range_type *krange;
    debug_array_type *karray;
    debug_set_type *kset;
    debug_offset_type *koffset;
    debug_method_type *kmethod;
    debug_type kconst;
    debug_type kvolatile;
    debug_named_type *knamed;
  } u;
};

struct debug_field_s
{
  const char *name;
  debug_type type;
  debug_visibility visibility;
  bool static_member;
  // static_member selects the live half: f for an ordinary member, s for a static one. Both share
  // storage, so the flag must be tested before either is read.
  union
  {
    struct
    {
      unsigned int bitpos;
      unsigned int bitsize;
    } f;
    struct
    {
      const char *physname;
    } s;
  } u;
};

struct debug_baseclass_s
{
  debug_type type;
  unsigned int bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

struct debug_method_s
{
  const char *name;
  debug_method_variant *variants;
};

struct debug_method_variant_s
{
  const char *physname;
  debug_type type;
  debug_visibility visibility;
  bool constp;
  bool volatilep;
  uint64_t voffset;  // all ones: a static method
  debug_type context;
};

struct debug_variable
{
  debug_var_kind kind;
  debug_type type;
  uint64_t val;
};

struct debug_parameter
{
  debug_parameter *next;
  const char *name;
  debug_type type;
  debug_parm_kind kind;
  uint64_t val;
};

struct debug_function
{
  debug_type return_type;
  debug_parameter *parameters;
  debug_block *blocks;
};

struct debug_typed_constant
{
  debug_type type;
  uint64_t val;
};

struct debug_block
{
  debug_block *next;
  // Null for a function's outermost block, which is how the end of a function and the end of a
  // nested block are told apart.
  debug_block *parent;
  debug_block *children;
  uint64_t start;
  uint64_t end;
  debug_namespace *locals;
};

enum { DEBUG_LINENO_COUNT = 10 };

struct debug_lineno
{
  debug_lineno *next;
  debug_file *file;
  unsigned long linenos[DEBUG_LINENO_COUNT];
  uint64_t addrs[DEBUG_LINENO_COUNT];
};

struct debug_namespace
{
  debug_name *list;
  // Address of the link the next name goes into: list itself while empty, else the last name's
  // next. It can point inside this record, so the record must not be copied.
  debug_name **tail;
};

enum debug_object_kind
{
  DEBUG_OBJECT_TYPE,
  DEBUG_OBJECT_TAG,
  DEBUG_OBJECT_VARIABLE,
  DEBUG_OBJECT_FUNCTION,
  DEBUG_OBJECT_INT_CONSTANT,
  DEBUG_OBJECT_FLOAT_CONSTANT,
  DEBUG_OBJECT_TYPED_CONSTANT
};

enum debug_object_linkage
{
  DEBUG_LINKAGE_AUTOMATIC,
  DEBUG_LINKAGE_STATIC,
  DEBUG_LINKAGE_GLOBAL,
  DEBUG_LINKAGE_NONE
};

struct debug_name
{
  debug_name *next;
  const char *name;
  unsigned int mark;
  debug_object_kind kind;
  debug_object_linkage linkage;
  // kind selects the live member; type and tag are both a debug_type, so one store serves either.
  union
  {
    debug_type type;
    debug_type tag;
    debug_variable *variable;
    debug_function *function;
    uint64_t int_constant;
    double float_constant;
    debug_typed_constant *typed_constant;
  } u;
};

// A structure given an id in the current walk.
struct debug_class_id
{
  debug_class_id *next;
  debug_type type;
  const char *tag;
};

// A pair of types under structural comparison.
struct debug_type_compare_list
{
  debug_type_compare_list *next;
  debug_type t1;
  debug_type t2;
};

struct debug_handle
{
  debug_unit *units;
  debug_unit *current_unit;
  debug_file *current_file;
  debug_function *current_function;
  // Null outside a function; names then fall to the current file's globals.
  debug_block *current_block;
  debug_lineno *current_lineno;
  unsigned int mark;
  unsigned int class_id;
  unsigned int base_id;
  debug_lineno *current_write_lineno;
  unsigned int current_write_lineno_index;
  debug_class_id *id_list;
  debug_type_compare_list *compare_list;
};

// Reports a rule violation: the message and a newline on standard error.
void debug_error (const char *message);

// The type with the naming kinds stripped, or none for a circular chain.
debug_type debug_get_real_type (debug_handle *, debug_type);

#endif
