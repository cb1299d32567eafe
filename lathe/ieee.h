// IEEE-695 debugging records: the reader's state, shared by the record
// reader (ieee-read.cc) and the reader of the C++ records carried in
// attribute records (ieee-read-cxx.cc), and the record codes both the
// reader and the writer use.
#ifndef LATHE_IEEE_H
#define LATHE_IEEE_H

#include <cstdint>
#include <map>
#include <vector>

#include "lathe/debug.h"

// Record and item codes.
enum : unsigned int {
  IEEE_NN = 0xf0,     // variable name
  IEEE_TY = 0xf2,     // type definition
  IEEE_BB = 0xf8,     // block begin
  IEEE_BE = 0xf9,     // block end
  IEEE_ATN = 0xf1ce,  // attribute
  IEEE_ASN = 0xe2ce,  // assignment
  IEEE_NUMBER_END = 0x88,
  IEEE_ID_8 = 0xde,
  IEEE_ID_16 = 0xdf,
  IEEE_PLUS = 0xa5,
  IEEE_MINUS = 0xa6,
  IEEE_EXPR_END = 0x90,
  IEEE_SECTION_ADDRESS = 0xd2,
  IEEE_CE = 0xce
};

// Variable kinds of the reader.
enum ieee_var_kind : unsigned int {
  IEEE_UNKNOWN = 0,
  IEEE_EXTERNAL = 1,
  IEEE_GLOBAL = 2,
  IEEE_STATIC = 3,
  IEEE_LOCAL = 4,
  IEEE_FUNCTION = 5
};

struct ieee_var {
  const char *name;  // into the data, not terminated
  uint64_t namlen;
  debug_type *type;
  debug_type **pslot;  // a pointer type's slot, for a C++ reference
  ieee_var_kind kind;
};

struct ieee_type {
  debug_type *type;
  debug_type **pslot;  // a forward reference's slot
  // A function type's argument slots (null for an argument that is no
  // pointer) and their count.
  debug_type ***arg_slots;
  uint64_t arg_count;
  uint64_t bitsize;  // of a bit-field type
};

struct ieee_tag {
  ieee_tag *next;
  const char *name;
  debug_type *type;     // the tagged type
  debug_type *slot;     // the structure's type; a class replaces it
  debug_type **fslots;  // per field, for fields of pointer type
  // The structure's own fields, which the field slots follow (a class
  // made from it has other fields).
  debug_field **struct_fields;
};

struct ieee_block {
  unsigned int kind;
  const char *filename;
  int64_t fnindx;
  bool skip;
};

inline constexpr int IEEE_BLOCKSTACK_SIZE = 16;
inline constexpr int IEEE_BUILTIN_TYPE_COUNT = 60;

struct ieee_info {
  debug_handle *dhandle;
  kodo_file *file;
  const uint8_t *bytes;
  const uint8_t *pend;
  ieee_block blocks[IEEE_BLOCKSTACK_SIZE];
  int block_count;
  bool saw_filename;
  // Indexed by variable index minus 32 and type index minus 256; sparse,
  // since the indexes come from the data.
  std::map<uint64_t, ieee_var> vars;
  bool have_global_vars;
  std::map<uint64_t, ieee_var> global_vars;
  std::map<uint64_t, ieee_type> types;
  bool have_global_types;
  std::map<uint64_t, ieee_type> global_types;
  debug_type *builtins[IEEE_BUILTIN_TYPE_COUNT];
  ieee_tag *tags;
};

// "%s: 0x%lx: %s (0x%x)\n" at P, or "%s: %s\n" without a position.
void ieee_error(ieee_info *, const uint8_t *p, const char *message);
void ieee_eof(ieee_info *);

bool ieee_read_number(ieee_info *, const uint8_t **pp, uint64_t *v);
bool ieee_read_optional_number(ieee_info *, const uint8_t **pp, uint64_t *v, bool *present);
bool ieee_read_id(ieee_info *, const uint8_t **pp, const char **name, uint64_t *namlen);
bool ieee_read_optional_id(ieee_info *, const uint8_t **pp, const char **name, uint64_t *namlen, bool *present);
bool ieee_read_expression(ieee_info *, const uint8_t **pp, uint64_t *v);
bool ieee_read_type_index(ieee_info *, const uint8_t **pp, debug_type **ptype);
bool ieee_require_asn(ieee_info *, const uint8_t **pp, uint64_t *v);
bool ieee_require_atn65(ieee_info *, const uint8_t **pp, const char **name, uint64_t *namlen);
debug_type *ieee_builtin_type(ieee_info *, const uint8_t *p, unsigned int indx);
// A copy of an id, kept with the model.
const char *ieee_savestring(ieee_info *, const char *name, uint64_t namlen);

// A C++ record (ATN 62 with the number 80) of COUNT items.
bool ieee_read_cxx_misc(ieee_info *, const uint8_t **pp, uint64_t count);

#endif
