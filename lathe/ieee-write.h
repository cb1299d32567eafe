// The IEEE-695 debugging writer's state, shared by its unit, function and
// variable half (ieee-write.cc) and its type and class half
// (ieee-write-types.cc).
#ifndef LATHE_IEEE_WRITE_H
#define LATHE_IEEE_WRITE_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lathe/debug.h"
#include "lathe/ieee.h"

// A list of output bytes.  Made current, it counts as begun even before
// anything is written to it.
struct ieee_buflist {
  bool begun = false;
  std::vector<uint8_t> bytes;
  // Answers from the flag, not from the vector's size, so a list that is begun but holds zero
  // bytes reports false. Look at bytes.empty() to learn whether there is output to copy.
  bool empty() const { return !begun; }
  // Both members go back together: emptying only the bytes would leave the list counted as begun.
  void clear() {
    begun = false;
    bytes.clear();
  }
};

// Declared ahead because ieee_write_type holds a shared_ptr to it, which an incomplete type
// allows; the definition follows below.
struct ieee_defined_class;

// One description on the type stack.
struct ieee_write_type {
  unsigned int indx = 0;
  unsigned int size = 0;
  const char *name = nullptr;
  bool unsignedp = false;
  bool referencep = false;
  bool localp = false;
  bool ignorep = false;
  // Shared pointers, so a copy of this entry, such as the one inside ieee_defined_typedef or
  // ieee_struct_entry, refers to the same lists and class state as its source. Bytes added through
  // one copy show in the others, and null means there is none.
  std::shared_ptr<ieee_buflist> strdef;
  std::shared_ptr<ieee_buflist> fndef;
  std::shared_ptr<ieee_defined_class> classdef;
};

// The plain members have no initialisers here, unlike those of ieee_write_type. Create one with
// empty braces or std::make_shared, which zero them; a bare local variable would start with
// indeterminate numbers and pointers.
struct ieee_defined_class {
  unsigned int indx;
  ieee_buflist items;
  unsigned int count;
  const char *vclass;
  bool ownvptr;
  kodo_vma voffset;
  const char *method;
  ieee_buflist refs;
};

struct ieee_defined_typedef {
  ieee_write_type type;
  bool localp;
};

struct ieee_struct_entry {
  unsigned int id;
  ieee_write_type type;
  debug_type_kind kind;  // 0 once defined
};

struct ieee_defined_enum {
  unsigned int indx;
  const char *tag;
  bool defined;
  // Both arrays are held as plain pointers: copying this entry copies no elements, and nothing
  // here frees them, so they must outlive it.
  const char **names;
  int64_t *values;
};

struct ieee_modified_array {
  unsigned int indx;
  int64_t low;
  int64_t high;
};

// The four numbers start at 0, which lies below the 256 where type_indx begins, so 0 can stand for
// a variant that has no type yet.
struct ieee_modified_type {
  unsigned int pointer = 0;
  unsigned int function = 0;
  unsigned int const_qualified = 0;
  unsigned int volatile_qualified = 0;
  std::vector<ieee_modified_array> arrays;
};

struct ieee_range {
  kodo_vma low;
  kodo_vma high;
};

struct ieee_pending_parm {
  const char *name;
  bool referencep;
  unsigned int type;
  debug_parm_kind kind;
  kodo_vma val;
};

struct ieee_handle {
  kodo_file *abfd = nullptr;
  // Borrowed, not owned: the list it points to must stay in place for as long as it is current.
  ieee_buflist *current = nullptr;
  ieee_buflist global_types;
  ieee_buflist data;
  ieee_buflist types;
  ieee_buflist vars;
  ieee_buflist cxx;
  ieee_buflist linenos;
  const char *filename = nullptr;
  std::string modname;
  std::vector<ieee_range> ranges;
  std::vector<ieee_range> global_ranges;
  std::vector<kodo_vma> pending_ranges;
  // Variable indexes start at 32 because the reader subtracts 32 to index its table; the first
  // name lands in slot 0.
  unsigned int name_indx = 32;
  // Type indexes start at 256 for the same reason: the reader files type 256 under 0 and type 300
  // under 44.
  unsigned int type_indx = 256;

  // A vector, so a push may move the entries: a reference to one of them must not be held across a
  // push.
  std::vector<ieee_write_type> type_stack;
  // Names to their lists, newest first; the order names were first met.
  std::unordered_map<std::string, std::list<ieee_defined_typedef>> typedefs;
  // Map values and list nodes stay where they are when other names or entries are added, so a
  // pointer to an entry remains good until that entry is erased.
  std::unordered_map<std::string, std::list<ieee_struct_entry>> tags;
  // An unordered_map is walked in an unspecified order; going by this vector instead gives the
  // same sequence on each run.
  std::vector<std::string> tag_order;
  std::vector<ieee_defined_enum> enums;
  std::unordered_map<unsigned int, ieee_modified_type> modified;
  unsigned int complex_float_index = 0;
  unsigned int complex_double_index = 0;

  unsigned int block_depth = 0;
  const char *fnname = nullptr;
  ieee_buflist fntype;
  ieee_buflist fnargs;
  unsigned int fnargcount = 0;
  std::vector<ieee_pending_parm> parms;

  bool have_pending_line = false;
  const char *pending_lineno_filename = nullptr;
  unsigned long pending_lineno = 0;
  kodo_vma pending_lineno_addr = 0;
  const char *lineno_filename = nullptr;
  unsigned int lineno_name_indx = 0;
  kodo_vma highaddr = 0;
  bool error = false;

  // Strings the writer makes and keeps for the walk.
  std::list<std::string> strings;
  // The returned pointer stays good as long as the handle does, provided nothing erases the entry.
  // This depends on strings being a std::list: a vector would move its elements when it grows, and
  // a short string kept inside its own object would change address.
  const char *keep(std::string s) {
    strings.push_back(std::move(s));
    return strings.back().c_str();
  }
};

// Item writers, to the current list.
void ieee_change_buffer(ieee_handle *, ieee_buflist *);
void ieee_append_buffer(ieee_buflist *to, ieee_buflist *from);
bool ieee_write_byte(ieee_handle *, unsigned int b);
bool ieee_write_2bytes(ieee_handle *, unsigned int v);
bool ieee_write_number(ieee_handle *, uint64_t v);
bool ieee_write_id(ieee_handle *, const char *s);
bool ieee_write_asn(ieee_handle *, unsigned int indx, uint64_t val);
bool ieee_write_atn65(ieee_handle *, unsigned int indx, const char *s);
// The header of a block: BB, its type, 0 and the name.
bool ieee_write_bb(ieee_handle *, unsigned int kind, const char *name);

// The type stack.
bool ieee_push_type(ieee_handle *, unsigned int indx, unsigned int size, bool unsignedp, bool localp);
unsigned int ieee_pop_type(ieee_handle *);
void ieee_pop_unused_type(ieee_handle *);
ieee_write_type &ieee_top(ieee_handle *);
bool ieee_define_named_type(ieee_handle *, const char *name, int64_t indx, unsigned int size, bool unsignedp,
                            bool localp, ieee_buflist *list);
bool ieee_define_type(ieee_handle *, unsigned int size, bool unsignedp, bool localp);
// The unit's or the global types list, begun with its block header.
ieee_buflist *ieee_types_list(ieee_handle *, bool localp);
bool ieee_write_undefined_tags(ieee_handle *);

// The attribute lets a function that must return a value end in this call without a return
// statement after it.
[[noreturn]] void ieee_internal_error(const char *function);

extern const debug_write_fns ieee_fns;

// Slots of the type half, used by ieee_fns.
bool ieee_empty_type(void *);
bool ieee_void_type(void *);
bool ieee_int_type(void *, unsigned int, bool);
bool ieee_float_type(void *, unsigned int);
bool ieee_complex_type(void *, unsigned int);
bool ieee_bool_type(void *, unsigned int);
bool ieee_enum_type(void *, const char *, const char **, int64_t *);
bool ieee_pointer_type(void *);
bool ieee_function_type(void *, int, bool);
bool ieee_reference_type(void *);
bool ieee_range_type(void *, int64_t, int64_t);
bool ieee_array_type(void *, int64_t, int64_t, bool);
bool ieee_set_type(void *, bool);
bool ieee_offset_type(void *);
bool ieee_method_type(void *, bool, int, bool);
bool ieee_const_type(void *);
bool ieee_volatile_type(void *);
bool ieee_start_struct_type(void *, const char *, unsigned int, bool, unsigned int);
bool ieee_struct_field(void *, const char *, kodo_vma, kodo_vma, debug_visibility);
bool ieee_end_struct_type(void *);
bool ieee_start_class_type(void *, const char *, unsigned int, bool, unsigned int, bool, bool);
bool ieee_class_static_member(void *, const char *, const char *, debug_visibility);
bool ieee_class_baseclass(void *, kodo_vma, bool, debug_visibility);
bool ieee_class_start_method(void *, const char *);
bool ieee_class_method_variant(void *, const char *, debug_visibility, bool, bool, kodo_vma, bool);
bool ieee_class_static_method_variant(void *, const char *, debug_visibility, bool, bool);
bool ieee_class_end_method(void *);
bool ieee_end_class_type(void *);
bool ieee_typedef_type(void *, const char *);
bool ieee_tag_type(void *, const char *, unsigned int, debug_type_kind);
bool ieee_typdef(void *, const char *);
bool ieee_tag(void *, const char *);
bool ieee_typed_constant(void *, const char *, kodo_vma);

#endif
