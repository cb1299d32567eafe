// The stabs reader: its state, shared by the record reader (stabs.cc), the
// type-string parser (stabs-types.cc) and the decoder of stub methods'
// argument types (stabs-stubs.cc).
#ifndef LATHE_STABS_H
#define LATHE_STABS_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lathe/debug-read.h"

// Stab type codes the reader knows.
enum : int {
  N_GSYM = 0x20,
  N_FNAME = 0x22,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_MAIN = 0x2a,
  N_ROSYM = 0x2c,
  N_OBJ = 0x38,
  N_OPT = 0x3c,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_BINCL = 0x82,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_EINCL = 0xa2,
  N_LBRAC = 0xc0,
  N_EXCL = 0xc2,
  N_RBRAC = 0xe0,
  N_BCOMM = 0xe2,
  N_ECOMM = 0xe4,
  N_FN_SEQ = 0x0c,
  N_WARNING = 0x1e,
  N_FN = 0x1f,
  N_ENDM = 0x62
};

// The types of one file number: blocks of 16 slots made on demand.  The
// slots live in the model's pool, since placeholders point into them.
struct stab_type_table {
  std::unordered_map<uint64_t, debug_type **> blocks;
};

struct stab_bincl {
  stab_bincl *next;
  stab_bincl *next_stack;
  const char *name;
  kodo_vma hash;
  unsigned int file_number;
  stab_type_table *file_types;
};

struct stab_pending_var {
  stab_pending_var *next;
  const char *name;
  debug_type *type;
  debug_var_kind kind;
  kodo_vma val;
};

struct stab_tag {
  const char *name;
  debug_type_kind kind;
  debug_type *slot;
  debug_type *type;
  bool defined;
};

inline constexpr int STAB_XCOFF_TYPES = 34;

struct stab_handle {
  debug_handle *dhandle;
  kodo_file *file;
  bool sections;
  kodo_symbol **syms;
  long symcount;

  bool has_so_string;
  std::string so_string;
  kodo_vma so_value;
  kodo_vma file_start_offset;
  kodo_vma function_start_offset;
  int gcc_compiled;
  bool n_opt_found;
  const char *main_filename;

  stab_bincl *bincl_stack;
  stab_bincl *bincl_list;
  std::unordered_map<std::string_view, std::vector<stab_bincl *>> bincl_index;

  bool within_function;
  kodo_vma function_end;
  int block_depth;
  stab_pending_var *pending;

  std::vector<stab_type_table *> file_types;
  std::vector<stab_type_table *> all_tables;

  debug_type *xcoff_types[STAB_XCOFF_TYPES];

  // Tags referred to before their definition, in the order made, and by
  // name the one still undefined.
  std::vector<stab_tag *> tags;
  std::unordered_map<std::string_view, stab_tag *> undefined_tags;

  bool self_crossref;
  unsigned int depth;

  // The first symbol of each name, for global variables; built on first
  // use.
  bool symbol_index_built;
  std::unordered_map<std::string_view, kodo_symbol *> symbol_index;
};

// How deeply type strings may nest.
inline constexpr unsigned int STAB_MAX_DEPTH = 500;

stab_handle *start_stab(debug_handle *, kodo_file *, bool sections, kodo_symbol **syms, long symcount);
bool parse_stab(debug_handle *, stab_handle *, int type, int desc, kodo_vma value, const char *string);
bool finish_stab(debug_handle *, stab_handle *);
void free_stab(stab_handle *);

// Type strings.
debug_type *parse_stab_type(debug_handle *, stab_handle *, const char *type_name, const char **pp, debug_type ***slotp);
stab_type_table *stab_new_type_table(stab_handle *);
debug_type *stab_find_tagged_type(debug_handle *, stab_handle *, const char *name, size_t length, debug_type_kind kind);
debug_type *stab_find_type(debug_handle *, stab_handle *, const int64_t typenums[2]);

// The number reader: base 0, optional sign; on overflow *poverflow is set
// and 0 returned, or without an overflow flag a warning is printed.
int64_t parse_number(const char **pp, bool *poverflow);

// "Bad stab: %s\n" with the text, and "Warning: %s: %s\n" with a
// (translated) message and the text concerned.
void bad_stab(const char *text);
void warn_stab(const char *message, const char *text);

// Completes a stub method variant from its argument text (the mangled
// argument part of its linker name): its physical name and method type.
debug_type *parse_stab_argtypes(debug_handle *, stab_handle *, debug_type *class_type, const char *fieldname,
                                const char *tagname, debug_type *return_type, const char *argtypes, bool constp,
                                bool volatilep, const char **pphysname);

#endif
