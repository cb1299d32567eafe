// The records of the debugging-information model, shared by the model's
// builders (debug.cc) and its walk (debug-walk.cc).  Everything else sees
// the model only through lathe/debug.h.
#ifndef LATHE_DEBUG_INT_H
#define LATHE_DEBUG_INT_H

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lathe/debug.h"
#include "quill/objalloc.h"

struct debug_name;
struct debug_block;

enum debug_object_kind : unsigned int {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6
};

enum debug_linkage : unsigned int {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3
};

struct debug_namespace {
  debug_name *list;
  debug_name **tail;
  uint32_t count;
};

struct debug_file {
  debug_file *next;
  const char *filename;
  debug_namespace *globals;
  // Creation order over the whole handle; files are only ever appended at
  // the end of the last unit, so this is also the order of a search over
  // every unit's files.
  uint32_t seq;
};

struct debug_lineno;

struct debug_unit {
  debug_unit *next;
  debug_file *files;
  debug_file **files_tail;
  debug_lineno *linenos;
};

inline constexpr int DEBUG_LINENO_COUNT = 10;

struct debug_lineno {
  debug_lineno *next;
  debug_file *file;
  uint64_t linenos[DEBUG_LINENO_COUNT];
  kodo_vma addrs[DEBUG_LINENO_COUNT];
};

struct debug_variable {
  debug_var_kind kind;
  debug_type *type;
  kodo_vma val;
};

struct debug_parameter {
  debug_parameter *next;
  const char *name;
  debug_type *type;
  debug_parm_kind kind;
  kodo_vma val;
};

struct debug_block {
  debug_block *next;
  debug_block *parent;
  debug_block *children;
  debug_block **children_tail;
  kodo_vma start;
  kodo_vma end;
  debug_namespace *locals;
};

struct debug_function {
  debug_type *return_type;
  debug_parameter *parameters;
  debug_parameter **parameters_tail;
  debug_block *blocks;
};

struct debug_typed_constant {
  debug_type *type;
  kodo_vma val;
};

struct debug_name {
  debug_name *next;
  const char *name;
  uint32_t mark;
  debug_object_kind kind;
  debug_linkage linkage;
  // Position of the name: its file's seq and its place in the namespace.
  uint32_t file_seq;
  uint32_t index;
  union {
    debug_type *type;
    debug_type *tag;
    debug_variable *variable;
    debug_function *function;
    kodo_vma int_constant;
    double float_constant;
    debug_typed_constant *typed_constant;
  } u;
};

struct debug_indirect_type {
  debug_type **slot;
  const char *tag;
};

struct debug_class_type {
  debug_field **fields;
  uint32_t mark;
  uint32_t id;
  debug_baseclass **baseclasses;
  debug_method **methods;
  debug_type *vptrbase;
};

struct debug_enum_type {
  const char **names;
  int64_t *values;
};

struct debug_function_type {
  debug_type *return_type;
  debug_type **arg_types;
  bool varargs;
};

struct debug_range_type {
  debug_type *type;
  int64_t lower;
  int64_t upper;
};

struct debug_array_type {
  debug_type *element_type;
  debug_type *range_type;
  int64_t lower;
  int64_t upper;
  bool stringp;
};

struct debug_set_type {
  debug_type *type;
  bool bitstringp;
};

struct debug_offset_type {
  debug_type *base_type;
  debug_type *target_type;
};

struct debug_method_type {
  debug_type *return_type;
  debug_type *domain_type;
  debug_type **arg_types;
  bool varargs;
};

struct debug_named_type {
  debug_name *name;
  debug_type *type;
};

struct debug_type {
  debug_type_kind kind;
  unsigned int size;
  debug_type *pointer;
  union {
    debug_indirect_type *kindirect;
    bool kint_unsigned;
    debug_class_type *kclass;
    debug_enum_type *kenum;
    debug_type *kpointer;
    debug_function_type *kfunction;
    debug_type *kreference;
    debug_range_type *krange;
    debug_array_type *karray;
    debug_set_type *kset;
    debug_offset_type *koffset;
    debug_method_type *kmethod;
    debug_type *kconst;
    debug_type *kvolatile;
    debug_named_type *knamed;
  } u;
};

struct debug_field {
  const char *name;
  debug_type *type;
  debug_visibility visibility;
  bool static_member;
  union {
    struct {
      uint32_t bitpos;
      uint32_t bitsize;
    } f;
    struct {
      const char *physname;
    } s;
  } u;
};

struct debug_baseclass {
  debug_type *type;
  uint32_t bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

struct debug_method {
  const char *name;
  debug_method_variant **variants;
};

struct debug_method_variant {
  const char *physname;
  debug_type *type;
  debug_visibility visibility;
  bool constp;
  bool volatilep;
  kodo_vma voffset;
  debug_type *context;
};

// Equal structures share one id within a walk.  The id list is kept in
// buckets of structures that could compare equal (same kind, tag, size and
// field count), each newest first.
struct debug_class_id {
  debug_class_id *next;
  debug_type *type;
  const char *tag;
};

struct debug_id_key {
  debug_type_kind kind;
  std::string_view tag;
  bool has_tag;
  unsigned int size;
  int64_t field_count;
  bool operator==(const debug_id_key &) const = default;
};

struct debug_id_key_hash {
  size_t operator()(const debug_id_key &k) const {
    size_t h = std::hash<std::string_view>()(k.tag);
    h ^= (size_t(k.kind) << 1) ^ (size_t(k.size) << 7) ^ (size_t(k.field_count) << 17) ^ size_t(k.has_tag);
    return h;
  }
};

struct debug_unit_name_key {
  const debug_unit *unit;
  std::string_view name;
  bool operator==(const debug_unit_name_key &) const = default;
};

struct debug_unit_name_hash {
  size_t operator()(const debug_unit_name_key &k) const {
    return std::hash<std::string_view>()(k.name) ^ (std::hash<const void *>()(k.unit) << 1);
  }
};

struct debug_type_pair_hash {
  size_t operator()(const std::pair<debug_type *, debug_type *> &p) const {
    return std::hash<const void *>()(p.first) ^ (std::hash<const void *>()(p.second) * 31);
  }
};

struct debug_handle {
  objalloc *pool;
  std::vector<void *> kept;

  debug_unit *units;
  debug_unit *current_unit;
  debug_file *current_file;
  debug_function *current_function;
  debug_block *current_block;
  debug_lineno *current_lineno;
  uint32_t file_count;

  // The first typedef of each name in each unit, and the first tag of each
  // name over the whole handle, by position.
  std::unordered_map<debug_unit_name_key, debug_name *, debug_unit_name_hash> named_types;
  std::unordered_map<std::string_view, debug_name *> tagged_types;
  // The files of each unit by name.
  std::unordered_map<debug_unit_name_key, debug_file *, debug_unit_name_hash> unit_files;

  // Walk state.
  uint32_t mark;
  uint32_t class_id;
  uint32_t base_id;
  debug_lineno *current_write_lineno;
  unsigned int current_write_lineno_index;
  std::unordered_map<debug_id_key, debug_class_id *, debug_id_key_hash> id_list;
  std::unordered_set<std::pair<debug_type *, debug_type *>, debug_type_pair_hash> compare_list;
  unsigned int write_depth;
  unsigned int compare_depth;
};

// How deep the walk follows a type graph before it gives up; graphs from
// damaged input can nest without end.
inline constexpr unsigned int DEBUG_MAX_TYPE_DEPTH = 2000;

// A message of the model, translated, and a newline on standard error.
void debug_error(const char *message);

// The type behind indirect, named and tagged types; none for a cycle.
debug_type *debug_get_real_type(debug_handle *, debug_type *);

#endif
