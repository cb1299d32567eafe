// The stabs writer: a walk of the debugging-information model turned into
// the contents of a ".stab" section (12-byte records in the output's byte
// order) and a ".stabstr" section (their strings, each stored once).  Types
// are built as stabs type strings on a stack, in the postfix order in which
// the walk delivers them.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lathe/copy-engine.h"
#include "lathe/debug.h"
#include "lathe/lathecomm.h"
#include "quill/quill.h"

namespace {

// Values for the type byte of a record, which tells a reader of the section how to take its
// string, desc and value.
enum stab_code {
  N_GSYM = 0x20,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_LBRAC = 0xc0,
  N_RBRAC = 0xe0
};

// Entry of both hash tables. In strhash, next links the strings in the order of their offsets; in
// typedef_hash, index and size describe the named type and next stays null. root has to come
// first, because the table hands out kodo_hash_entry pointers that are cast to this type.
struct stab_string_entry {
  kodo_hash_entry root;
  stab_string_entry *next;
  long index;  // offset in the string section, or type number
  unsigned int size;
};

// One type on the stack, as text. index is positive for a numbered type, 0 for text without a
// number and negative for a predefined type. definition means that the text assigns a number which
// later types may refer to, so the text must reach a symbol and not be dropped.
struct stab_type_entry {
  stab_type_entry *next;
  std::string string;
  long index;
  unsigned int size;
  bool definition;
  // While a structure or class is open.
  std::string fields;
  // Finished text of each base class, held back until the end of the class because their count is
  // written in front of them.
  std::vector<std::string> baseclasses;
  bool has_baseclasses = false;
  std::string methods;
  std::string vtable;
};

// What is known of the structure, class or other tagged type with a given id. An index of 0 marks
// a slot not yet in use.
struct stab_struct_slot {
  long index;
  const char *tag;
  debug_type_kind kind;
  unsigned int size;
};

// State shared by the writer slots during one walk. Type numbers start at 1, so a 0 in the caches
// means that the type has no number yet.
struct stab_write_handle {
  kodo_file *abfd;
  std::vector<uint8_t> symbols;
  stab_string_entry *strings;
  stab_string_entry *last_string;
  // Offset the next new string will get. It starts at 1, as offset 0 holds a lone null byte that
  // serves records without a string.
  kodo_size_type strings_size;
  kodo_hash_table strhash;
  kodo_hash_table typedef_hash;
  stab_type_entry *type_stack;
  long type_index;
  long void_type;
  // Indexed by size in bytes less one.
  long type_cache_signed[8];
  long type_cache_unsigned[8];
  long float_types[16];
  // Indexed by the number of the target type, giving the number of the pointer to it; the next two
  // vectors work the same way.
  std::vector<long> pointer_types;
  std::vector<long> function_types;
  std::vector<long> reference_types;
  std::vector<stab_struct_slot> struct_types;
  // Byte offsets in symbols of the N_SO and N_FUN records still waiting for an address, or -1. The
  // next stab_start_block fills them in.
  long so_offset;
  long fun_offset;
  // Highest address seen at a block end or a line; it becomes the value of the closing N_SO.
  uint64_t last_text_address;
  unsigned int nesting;
  // Address of the function's outermost block, which brace and line records are measured from.
  uint64_t fnaddr;
  // Offset from fnaddr of a block whose N_LBRAC is not yet written, or -1.
  int64_t pending_lbrac;
  // The pointer is kept, not a copy, so the name has to live as long as the walk.
  const char *lineno_filename;
};

stab_write_handle *handle(void *p) { return (stab_write_handle *)p; }

// Callers depend on this not returning: the default cases of the switches leave their results
// unset, and empty-stack checks go on to use the stack.
[[noreturn]] void walk_order_broken(int line) { _kodo_abort(__FILE__, line, "stabs writer"); }

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats into a small buffer first; a result of 256 characters or more is formatted again into a
// string of the exact length.
std::string format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  // An error from vsnprintf gives an empty string.
  if (n < (int)sizeof small) return std::string(small, n < 0 ? 0 : (size_t)n);
  std::string big((size_t)n, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(args, fmt);
  vsnprintf(&big[0], (size_t)n + 1, fmt, args);
  va_end(args);
  return big;
}

// Makes an entry for either table; a non-null entry is memory that the caller has already set
// aside.
kodo_hash_entry *string_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(stab_string_entry));
  if (entry == nullptr) return nullptr;
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    stab_string_entry *s = (stab_string_entry *)entry;
    s->next = nullptr;
    // -1 marks a string that has no offset yet, which stab_write_symbol tests for.
    s->index = -1;
    s->size = 0;
  }
  return entry;
}

// Appends one record: string offset in bytes 0 to 3, type in 4, zero in 5, desc in 6 and 7, value
// from 8. A null string gives offset 0. Returns false if the string can't be entered in the table.
bool stab_write_symbol(stab_write_handle *info, int type, int desc, uint64_t value, const char *string) {
  long strx = 0;
  if (string != nullptr) {
    stab_string_entry *h = (stab_string_entry *)kodo_hash_lookup(&info->strhash, string, true, true);
    if (h == nullptr) {
      non_fatal(_("string_hash_lookup failed: %s"), kodo_errmsg(kodo_get_error()));
      return false;
    }
    // First use of this string. It takes the next offset and goes to the end of the list, so list
    // order and offset order agree. If "main.c" comes first it gets offset 1, and with its null
    // byte takes 7 bytes, so the next new string gets 8.
    if (h->index == -1) {
      h->index = (long)info->strings_size;
      info->strings_size += strlen(string) + 1;
      if (info->last_string == nullptr)
        info->strings = h;
      else
        info->last_string->next = h;
      info->last_string = h;
    }
    strx = h->index;
  }
  uint8_t record[12];
  const kodo_target *t = info->abfd->target;
  t->putx32((kodo_vma)strx, record);
  record[4] = (uint8_t)type;
  record[5] = 0;
  t->putx16((kodo_vma)desc, record + 6);
  t->putx32(value, record + 8);
  info->symbols.insert(info->symbols.end(), record, record + 12);
  return true;
}

void stab_push_string(stab_write_handle *info, const std::string &string, long index, bool definition,
                      unsigned int size) {
  stab_type_entry *s = new stab_type_entry;
  s->string = string;
  s->index = index;
  s->definition = definition;
  s->size = size;
  s->next = info->type_stack;
  info->type_stack = s;
}

// Pushes a reference to a type that already has a number; the text is just that number.
void stab_push_defined_type(stab_write_handle *info, long index, unsigned int size) {
  stab_push_string(info, format("%ld", index), index, false, size);
}

// Removes the top entry and returns its text. The entry is deleted along with its fields, methods
// and flags, so a caller that needs those must read them first.
std::string stab_pop_type(stab_write_handle *info) {
  stab_type_entry *s = info->type_stack;
  if (s == nullptr) walk_order_broken(__LINE__);
  info->type_stack = s->next;
  std::string ret = std::move(s->string);
  delete s;
  return ret;
}

// Pops the top type and tells whether its text holds a definition.
std::string stab_pop_type(stab_write_handle *info, bool *definition, unsigned int *size = nullptr) {
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  *definition = info->type_stack->definition;
  if (size != nullptr) *size = info->type_stack->size;
  return stab_pop_type(info);
}

// The open structure or class below the types of its members.
stab_type_entry *open_struct(stab_write_handle *info) {
  // The member's own type must be popped before this is called, or that type would be taken for
  // the structure.
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  return info->type_stack;
}

// Makes index valid by doubling from 10, with new slots set to 0, meaning no type yet. Index 25 in
// an empty cache gives 40 slots.
void grow_cache(std::vector<long> &cache, size_t index) {
  if (index < cache.size()) return;
  size_t n = cache.empty() ? 10 : cache.size();
  while (n <= index) n *= 2;
  cache.resize(n, 0);
}

// Replaces the top type with one derived from it by putting mod in front. With int as type 1 and 2
// the next number, '*' gives "2=*1" and stores 2 under 1; the next pointer to int is then just
// "2".
bool stab_modify_type(stab_write_handle *info, char mod, unsigned int size, std::vector<long> *cache) {
  stab_type_entry *top = info->type_stack;
  if (top == nullptr) walk_order_broken(__LINE__);
  long targindex = top->index;
  // With no positive number there is nothing to index the cache by, and const and volatile pass no
  // cache. The result then stays unnumbered, and keeps the definition flag because the old text is
  // still inside it.
  if (targindex <= 0 || cache == nullptr) {
    bool definition = top->definition;
    std::string s = stab_pop_type(info);
    stab_push_string(info, format("%c%s", mod, s.c_str()), 0, definition, size);
    return true;
  }
  grow_cache(*cache, (size_t)targindex);
  long cached = (*cache)[targindex];
  // The cached number replaces the target's text, so this is done only when that text defines
  // nothing; otherwise the definition would be lost.
  if (cached != 0 && !top->definition) {
    stab_pop_type(info);
    stab_push_defined_type(info, cached, size);
    return true;
  }
  long n = info->type_index++;
  std::string s = stab_pop_type(info);
  // A target that is itself a definition is nested in the new one, which then carries both.
  stab_push_string(info, format("%ld=%c%s", n, mod, s.c_str()), n, true, size);
  (*cache)[targindex] = n;
  return true;
}

// Gives the type with this id its number, the same one whether a reference or the definition comes
// first. DEBUG_KIND_ILLEGAL is passed by the definition and stores *psize; other kinds are
// references and get the stored size back, which is 0 until the definition has started.
long stab_get_struct_index(stab_write_handle *info, const char *tag, unsigned int id, debug_type_kind kind,
                           unsigned int *psize) {
  if (id >= info->struct_types.size()) {
    size_t n = info->struct_types.empty() ? 10 : info->struct_types.size();
    while (n <= id) n *= 2;
    info->struct_types.resize(n, stab_struct_slot{0, nullptr, DEBUG_KIND_ILLEGAL, 0});
  }
  // Taken after the resize, which can move the slots.
  stab_struct_slot &slot = info->struct_types[id];
  if (slot.index == 0) {
    slot.index = info->type_index++;
    slot.tag = tag;
    slot.kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL) {
    slot.kind = DEBUG_KIND_ILLEGAL;
    slot.size = *psize;
  } else
    *psize = slot.size;
  return slot.index;
}

// Text put before a member's type. Public is the default and needs no mark.
const char *visibility_mark(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC: return "";
    case DEBUG_VISIBILITY_PROTECTED: return "/1";
    case DEBUG_VISIBILITY_PRIVATE: return "/0";
    default: walk_order_broken(__LINE__);
  }
}

// The digit for base classes and methods, where, unlike for fields, public is written out too.
char visibility_char(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC: return '2';
    case DEBUG_VISIBILITY_PROTECTED: return '1';
    case DEBUG_VISIBILITY_PRIVATE: return '0';
    default: walk_order_broken(__LINE__);
  }
}

// --- The writer slots -------------------------------------------------------

bool stab_start_compilation_unit(void *p, const char *filename) {
  // The main routine has already written the N_SO record, so the unit's name goes out as N_SOL.
  // Setting lineno_filename here is what lets stab_lineno run, as it aborts while the name is
  // null.
  stab_write_handle *info = handle(p);
  info->lineno_filename = filename;
  return stab_write_symbol(info, N_SOL, 0, 0, filename);
}

bool stab_start_source(void *p, const char *filename) { return stab_start_compilation_unit(p, filename); }

// Void, or a type that is not known: a type defined as itself.  Only void
// is remembered, as a definition.
bool push_void(stab_write_handle *info, bool is_void) {
  // Once void has a number, unknown types share it; before that, each unknown type gets a fresh
  // number.
  if (info->void_type != 0) {
    stab_push_defined_type(info, info->void_type, 0);
    return true;
  }
  long n = info->type_index++;
  if (is_void) info->void_type = n;
  stab_push_string(info, format("%ld=%ld", n, n), n, is_void, 0);
  return true;
}

bool stab_empty_type(void *p) { return push_void(handle(p), false); }

bool stab_void_type(void *p) { return push_void(handle(p), true); }

// Writes an integer as a range over itself, once per size and signedness. If a signed 4-byte int
// is the first type, it becomes "1=r1;-2147483648;2147483647;". Sizes outside 1 to 8 fail.
bool stab_int_type(void *p, unsigned int size, bool unsignedp) {
  stab_write_handle *info = handle(p);
  if (size == 0 || size > 8) {
    non_fatal(_("stab_int_type: bad size %u"), size);
    return false;
  }
  long *cache = unsignedp ? &info->type_cache_unsigned[size - 1] : &info->type_cache_signed[size - 1];
  if (*cache != 0) {
    stab_push_defined_type(info, *cache, size);
    return true;
  }
  long n = info->type_index++;
  *cache = n;
  std::string buf = format("%ld=r%ld;", n, n);
  if (unsignedp) {
    // The upper bound is 255 for size 1. For size 8 it would not fit in a signed 64-bit number, so
    // -1, all bits set, is written.
    buf += "0;";
    if (size < 8)
      buf += format("%" PRId64 ";", ((int64_t)1 << (size * 8)) - 1);
    else
      buf += "-1;";
  } else {
    // Size 2 gives -32768 and 32767. Size 8 uses the constants because the shifts would overflow.
    int64_t high = size < 8 ? ((int64_t)1 << (size * 8 - 1)) - 1 : INT64_MAX;
    int64_t low = size < 8 ? -((int64_t)1 << (size * 8 - 1)) : INT64_MIN;
    buf += format("%" PRId64 ";%" PRId64 ";", low, high);
  }
  stab_push_string(info, buf, n, true, size);
  return true;
}

// A float is a range over int whose low bound is its size in bytes and whose high bound is 0. With
// int as type 1 and 2 the next number, size 8 gives "2=r1;8;0;". Sizes 1 to 16 are cached; other
// sizes are defined anew each time.
bool stab_float_type(void *p, unsigned int size) {
  stab_write_handle *info = handle(p);
  if (size > 0 && size - 1 < 16 && info->float_types[size - 1] != 0) {
    stab_push_defined_type(info, info->float_types[size - 1], size);
    return true;
  }
  // Int is pushed just to get its text. If this is its first use, that text is the whole
  // definition and ends up inside the float's.
  if (!stab_int_type(info, 4, false)) return false;
  std::string int_type = stab_pop_type(info);
  long n = info->type_index++;
  if (size > 0 && size - 1 < 16) info->float_types[size - 1] = n;
  stab_push_string(info, format("%ld=r%s;%u;0;", n, int_type.c_str(), size), n, true, size);
  return true;
}

// Like a float, but a range over itself. The entry's size is doubled for the two parts of a
// complex value, and each call defines a new type.
bool stab_complex_type(void *p, unsigned int size) {
  stab_write_handle *info = handle(p);
  long n = info->type_index++;
  stab_push_string(info, format("%ld=r%ld;%u;0;", n, n, size), n, true, size * 2);
  return true;
}

// Negative numbers name types that the stabs format predefines, so no definition is written. As
// they aren't positive, pointers to them go uncached and stab_typdef gives them a new number.
bool stab_bool_type(void *p, unsigned int size) {
  long index;
  switch (size) {
    case 1: index = -21; break;
    case 2: index = -22; break;
    case 8: index = -33; break;
    default: index = -16; break;
  }
  stab_push_defined_type(handle(p), index, size);
  return true;
}

bool stab_enum_type(void *p, const char *tag, const char **names, int64_t *vals) {
  stab_write_handle *info = handle(p);
  // No names means an enum known only by its tag, written as a cross-reference; such a type must
  // have a tag.
  if (names == nullptr) {
    if (tag == nullptr) walk_order_broken(__LINE__);
    stab_push_string(info, format("xe%s:", tag), 0, false, 4);
    return true;
  }
  long n = 0;
  std::string buf;
  if (tag != nullptr) {
    n = info->type_index++;
    buf = format("%s:T%ld=e", tag, n);
  } else
    buf = "e";
  // Tag "color" with number 3 and values red 0 and blue 1 becomes "color:T3=ered:0,blue:1,;".
  for (int i = 0; names[i] != nullptr; i++) buf += format("%s:%" PRId64 ",", names[i], vals[i]);
  buf += ";";
  // A tagged enum gets its own symbol at once and just its number is pushed. Without a tag the
  // whole text stays on the stack for whatever uses it.
  if (tag != nullptr) {
    if (!stab_write_symbol(info, N_LSYM, 0, 0, buf.c_str())) return false;
    stab_push_defined_type(info, n, 4);
  } else
    stab_push_string(info, buf, 0, false, 4);
  return true;
}

bool stab_pointer_type(void *p) {
  stab_write_handle *info = handle(p);
  return stab_modify_type(info, '*', 4, &info->pointer_types);
}

// The stabs function type holds just the return type, which lies below the arguments. The
// arguments are popped and dropped, but one whose text is a definition is first written as a
// nameless ":t" symbol, so that its number stays defined.
bool stab_function_type(void *p, int argcount, bool) {
  stab_write_handle *info = handle(p);
  for (int i = 0; i < argcount; i++) {
    if (info->type_stack == nullptr) walk_order_broken(__LINE__);
    bool definition = info->type_stack->definition;
    std::string s = stab_pop_type(info);
    if (definition && !stab_write_symbol(info, N_LSYM, 0, 0, format(":t%s", s.c_str()).c_str())) return false;
  }
  return stab_modify_type(info, 'f', 0, &info->function_types);
}

bool stab_reference_type(void *p) {
  stab_write_handle *info = handle(p);
  return stab_modify_type(info, '&', 4, &info->reference_types);
}

// Puts bounds on the type on top, keeping its size and definition flag.
bool stab_range_type(void *p, int64_t low, int64_t high) {
  stab_write_handle *info = handle(p);
  bool definition;
  unsigned int size;
  std::string s = stab_pop_type(info, &definition, &size);
  stab_push_string(info, format("r%s;%" PRId64 ";%" PRId64 ";", s.c_str(), low, high), 0, definition, size);
  return true;
}

// Expects the index type on top and the element type below it. Either may hold a definition, and
// the array then counts as one too.
bool stab_array_type(void *p, int64_t low, int64_t high, bool stringp) {
  stab_write_handle *info = handle(p);
  bool definition;
  std::string range = stab_pop_type(info, &definition);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  definition = definition || info->type_stack->definition;
  unsigned int element_size = info->type_stack->size;
  std::string element = stab_pop_type(info);

  std::string buf;
  long n = 0;
  // The string attribute "@S;" is written after a number, so a string array gets a number of its
  // own and becomes a definition.
  if (stringp) {
    n = info->type_index++;
    definition = true;
    buf = format("%ld=@S;", n);
  }
  buf += format("ar%s;%" PRId64 ";%" PRId64 ";%s", range.c_str(), low, high, element.c_str());
  // Bounds 0 to 9 of a 4-byte element give 40; an empty range gives 0.
  unsigned int size = high < low ? 0 : (unsigned int)(element_size * (high - low + 1));
  stab_push_string(info, buf, n, definition, size);
  return true;
}

bool stab_set_type(void *p, bool bitstringp) {
  stab_write_handle *info = handle(p);
  bool definition;
  std::string s = stab_pop_type(info, &definition);
  std::string buf;
  long n = 0;
  // As for string arrays, the attribute calls for a number.
  if (bitstringp) {
    n = info->type_index++;
    definition = true;
    buf = format("%ld=@S;", n);
  }
  buf += "S" + s;
  stab_push_string(info, buf, n, definition, 0);
  return true;
}

// The target type is on top and the base type below it, while the text has the base first:
// "@base,target".
bool stab_offset_type(void *p) {
  stab_write_handle *info = handle(p);
  bool definition;
  std::string target = stab_pop_type(info, &definition);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  definition = definition || info->type_stack->definition;
  std::string base = stab_pop_type(info);
  stab_push_string(info, "@" + base + "," + target, 0, definition, 0);
  return true;
}

// Pops the domain, then the arguments, then the return type, and writes "#domain,return,args;".
bool stab_method_type(void *p, bool domainp, int argcount, bool varargs) {
  stab_write_handle *info = handle(p);
  // Without a domain an unknown type is pushed in its place, so the pop below doesn't take an
  // argument or the return type.
  if (!domainp && !stab_empty_type(info)) return false;
  bool definition;
  std::string domain = stab_pop_type(info, &definition);

  std::vector<std::string> args;
  if (argcount > 0) {
    args.resize((size_t)argcount);
    // The last argument is on top, so the list is filled from its end.
    for (int i = argcount - 1; i >= 0; i--) {
      if (info->type_stack == nullptr) walk_order_broken(__LINE__);
      definition = definition || info->type_stack->definition;
      args[(size_t)i] = stab_pop_type(info);
    }
  }
  // A fixed argument list is closed with a void or unknown type; a list without it is one with
  // variable arguments.
  if (!varargs) {
    if (!stab_empty_type(info)) return false;
    definition = definition || info->type_stack->definition;
    args.push_back(stab_pop_type(info));
  }
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  definition = definition || info->type_stack->definition;
  std::string ret = stab_pop_type(info);

  std::string buf = "#" + domain + "," + ret;
  for (const std::string &a : args) buf += "," + a;
  buf += ";";
  stab_push_string(info, buf, 0, definition, 0);
  return true;
}

// Passing no cache means the result gets no number; the size stays that of the type below.
bool stab_const_type(void *p) {
  stab_write_handle *info = handle(p);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  return stab_modify_type(info, 'k', info->type_stack->size, nullptr);
}

bool stab_volatile_type(void *p) {
  stab_write_handle *info = handle(p);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  return stab_modify_type(info, 'B', info->type_stack->size, nullptr);
}

// Pushes the head of the structure, such as "5=s8" for number 5 and 8 bytes. The entry must stay
// below the member types until the end call, as members are added to it. With id 0 it has no
// number and isn't a definition at first.
bool stab_start_struct_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  stab_write_handle *info = handle(p);
  std::string buf;
  long n = 0;
  bool definition = false;
  if (id != 0) {
    n = stab_get_struct_index(info, tag, id, DEBUG_KIND_ILLEGAL, &size);
    if (n < 0) return false;
    buf = format("%ld=", n);
    definition = true;
  }
  buf += format("%c%u", structp ? 's' : 'u', size);
  stab_push_string(info, buf, n, definition, size);
  info->type_stack->fields.clear();
  return true;
}

// Pops the field's type, which brings the open structure to the top, and adds text such as
// "x:1,0,32;" for a public 32-bit field of type 1 at bit 0.
bool stab_struct_field(void *p, const char *name, uint64_t bitpos, uint64_t bitsize, debug_visibility visibility) {
  stab_write_handle *info = handle(p);
  bool definition;
  unsigned int size;
  std::string s = stab_pop_type(info, &definition, &size);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  // A field the reader marked to be ignored (bit position and size 0) is
  // written the way it was read, so that it reads back the same.
  bool ignored = visibility == DEBUG_VISIBILITY_IGNORE;
  const char *vis = ignored ? "" : visibility_mark(visibility);
  // Size 0 means the field fills its type, so a 4-byte type gives 32 bits.
  if (bitsize == 0 && !ignored) {
    bitsize = (uint64_t)size * 8;
    if (bitsize == 0) non_fatal(_("%s: warning: unknown size for field `%s' in struct"), info->abfd->filename, name);
  }
  info->type_stack->fields += format("%s:%s%s,%ld,%ld;", name, vis, s.c_str(), (long)bitpos, (long)bitsize);
  // The field's text is now part of the structure's, so the flag has to move with it.
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_end_struct_type(void *p) {
  stab_write_handle *info = handle(p);
  stab_type_entry *top = info->type_stack;
  if (top == nullptr) walk_order_broken(__LINE__);
  bool definition = top->definition;
  long n = top->index;
  unsigned int size = top->size;
  // Copied before the pop, which deletes the entry.
  std::string fields = top->fields;
  std::string s = stab_pop_type(info);
  stab_push_string(info, s + fields + ";", n, definition, size);
  return true;
}

// Opens a class as a structure and notes where its virtual table pointer lives, for
// stab_end_class_type to write last.
bool stab_start_class_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                           bool ownvptr) {
  stab_write_handle *info = handle(p);
  bool definition = false;
  std::string vstring;
  // The pointer belongs to another class, whose type is on top. It must come off before the class
  // entry is pushed over it.
  if (vptr && !ownvptr) {
    if (info->type_stack == nullptr) walk_order_broken(__LINE__);
    definition = info->type_stack->definition;
    vstring = stab_pop_type(info);
  }
  if (!stab_start_struct_type(p, tag, id, structp, size)) return false;
  if (vptr) {
    if (ownvptr) {
      // The class names itself as the holder, so it needs a number; one with id 0 aborts here.
      if (info->type_stack->index <= 0) walk_order_broken(__LINE__);
      info->type_stack->vtable = format("~%%%ld", info->type_stack->index);
    } else
      info->type_stack->vtable = "~%" + vstring;
  }
  // Set late because the class entry didn't exist when the type was popped.
  if (definition) info->type_stack->definition = true;
  return true;
}

// A static member has its physical name after a second colon, in place of a bit position and size.
bool stab_class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  stab_write_handle *info = handle(p);
  bool definition;
  std::string s = stab_pop_type(info, &definition);
  open_struct(info)->fields += format("%s:%s%s:%s;", name, visibility_mark(visibility), s.c_str(), physname);
  if (definition) info->type_stack->definition = true;
  return true;
}

// Builds a virtual digit, a visibility digit, the bit position and the type: a public, non-virtual
// base of type 3 at bit 0 is "020,3;".
bool stab_class_baseclass(void *p, uint64_t bitpos, bool is_virtual, debug_visibility visibility) {
  stab_write_handle *info = handle(p);
  bool definition;
  std::string s = stab_pop_type(info, &definition);
  open_struct(info);
  std::string buf = is_virtual ? "1" : "0";
  buf += visibility_char(visibility);
  buf += format("%ld,%s;", (long)bitpos, s.c_str());
  info->type_stack->baseclasses.push_back(buf);
  info->type_stack->has_baseclasses = true;
  if (definition) info->type_stack->definition = true;
  return true;
}

// Starts the group of one method name; the variants follow and stab_class_end_method closes it
// with a semicolon.
bool stab_class_start_method(void *p, const char *name) {
  stab_write_handle *info = handle(p);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  info->type_stack->methods += format("%s::", name);
  return true;
}

// Adds one variant to the open method. The method type is on top, with the context type below it
// if contextp is set, and the class must come next.
bool class_method_var(stab_write_handle *info, const char *physname, debug_visibility visibility, bool staticp,
                      bool constp, bool volatilep, uint64_t voffset, bool contextp) {
  bool definition;
  std::string type = stab_pop_type(info, &definition);
  std::string context;
  if (contextp) {
    if (info->type_stack == nullptr) walk_order_broken(__LINE__);
    definition = definition || info->type_stack->definition;
    context = stab_pop_type(info);
  }
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  // 'A' is plain, 'B' const, 'C' volatile and 'D' both. The kind is '?' for static, '*' for a
  // variant with a context and '.' for the rest; '*' is followed by the offset and the context
  // type.
  char qualifier = (char)('A' + (constp ? 1 : 0) + (volatilep ? 2 : 0));
  char kind = staticp ? '?' : contextp ? '*' : '.';
  std::string &methods = info->type_stack->methods;
  methods += format("%s:%s;%c%c%c", type.c_str(), physname, visibility_char(visibility), qualifier, kind);
  if (contextp) methods += format("%ld;%s;", (long)voffset, context.c_str());
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp, bool volatilep,
                               uint64_t voffset, bool contextp) {
  return class_method_var(handle(p), physname, visibility, false, constp, volatilep, voffset, contextp);
}

bool stab_class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                      bool volatilep) {
  return class_method_var(handle(p), physname, visibility, true, constp, volatilep, 0, false);
}

bool stab_class_end_method(void *p) {
  stab_write_handle *info = handle(p);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  info->type_stack->methods += ";";
  return true;
}

// Joins the parts in the order the format wants: head, base count and bases, fields, methods, the
// closing semicolon, then the table pointer. The entry is changed in place, so it keeps its
// number, size and flag.
bool stab_end_class_type(void *p) {
  stab_write_handle *info = handle(p);
  stab_type_entry *top = info->type_stack;
  if (top == nullptr) walk_order_broken(__LINE__);
  std::string buf = top->string;
  if (top->has_baseclasses) {
    buf += format("!%u,", (unsigned)top->baseclasses.size());
    for (const std::string &b : top->baseclasses) buf += b;
  }
  buf += top->fields;
  buf += top->methods;
  buf += ";";
  buf += top->vtable;
  top->string = buf;
  return true;
}

// Refers to a typedef by number. stab_typdef must already have seen the name, or this aborts.
bool stab_typedef_type(void *p, const char *name) {
  stab_write_handle *info = handle(p);
  stab_string_entry *h = (stab_string_entry *)kodo_hash_lookup(&info->typedef_hash, name, false, false);
  if (h == nullptr || h->index <= 0) walk_order_broken(__LINE__);
  stab_push_defined_type(info, h->index, h->size);
  return true;
}

// Refers to a tagged type by id, before or after its definition; before it, the size pushed is 0.
bool stab_tag_type(void *p, const char *name, unsigned int id, debug_type_kind kind) {
  stab_write_handle *info = handle(p);
  unsigned int size = 0;
  long n = stab_get_struct_index(info, name, id, kind, &size);
  if (n < 0) return false;
  stab_push_defined_type(info, n, size);
  return true;
}

bool stab_typdef(void *p, const char *name) {
  stab_write_handle *info = handle(p);
  if (info->type_stack == nullptr) walk_order_broken(__LINE__);
  long n = info->type_stack->index;
  unsigned int size = info->type_stack->size;
  std::string s = stab_pop_type(info);
  std::string buf;
  // A numbered type is written as it stands, be it "5" or a full definition. Other text is given a
  // number here, so that the typedef can be referred to later.
  if (n > 0)
    buf = format("%s:t%s", name, s.c_str());
  else {
    n = info->type_index++;
    buf = format("%s:t%ld=%s", name, n, s.c_str());
  }
  if (!stab_write_symbol(info, N_LSYM, 0, 0, buf.c_str())) return false;
  stab_string_entry *h = (stab_string_entry *)kodo_hash_lookup(&info->typedef_hash, name, true, true);
  if (h == nullptr) {
    non_fatal(_("string_hash_lookup failed: %s"), kodo_errmsg(kodo_get_error()));
    return false;
  }
  // If the name was defined before, later references now get this type.
  h->index = n;
  h->size = size;
  return true;
}

bool stab_tag(void *p, const char *tag) {
  stab_write_handle *info = handle(p);
  std::string s = stab_pop_type(info);
  return stab_write_symbol(info, N_LSYM, 0, 0, format("%s:T%s", tag, s.c_str()).c_str());
}

bool stab_int_constant(void *p, const char *name, uint64_t val) {
  return stab_write_symbol(handle(p), N_LSYM, 0, 0, format("%s:c=i%ld", name, (long)val).c_str());
}

bool stab_float_constant(void *p, const char *name, double val) {
  return stab_write_symbol(handle(p), N_LSYM, 0, 0, format("%s:c=f%g", name, val).c_str());
}

bool stab_typed_constant(void *p, const char *name, uint64_t val) {
  stab_write_handle *info = handle(p);
  std::string s = stab_pop_type(info);
  return stab_write_symbol(info, N_LSYM, 0, 0, format("%s:c=e%s,%ld", name, s.c_str(), (long)val).c_str());
}

bool stab_variable(void *p, const char *name, debug_var_kind kind, uint64_t val) {
  stab_write_handle *info = handle(p);
  std::string s = stab_pop_type(info);
  int type;
  const char *kindstr;
  switch (kind) {
    case DEBUG_VAR_GLOBAL:
      type = N_GSYM;
      kindstr = "G";
      break;
    case DEBUG_VAR_STATIC:
      type = N_STSYM;
      kindstr = "S";
      break;
    case DEBUG_VAR_LOCAL_STATIC:
      type = N_STSYM;
      kindstr = "V";
      break;
    case DEBUG_VAR_LOCAL:
      type = N_LSYM;
      kindstr = "";
      // A local has no letter after the colon, so a type starting with something else than a digit
      // would be misread as a symbol kind. It is given a number: "*5" becomes "7=*5" when 7 is
      // next.
      if (s.empty() || s[0] < '0' || s[0] > '9') s = format("%ld=%s", info->type_index++, s.c_str());
      break;
    case DEBUG_VAR_REGISTER:
      type = N_RSYM;
      kindstr = "r";
      break;
    default: walk_order_broken(__LINE__);
  }
  return stab_write_symbol(info, type, 0, val, format("%s:%s%s", name, kindstr, s.c_str()).c_str());
}

// Writes N_FUN with value 0 and notes where it is, so that the first block can fill in the
// address. The function before must have closed its blocks and received its own address.
bool stab_start_function(void *p, const char *name, bool globalp) {
  stab_write_handle *info = handle(p);
  if (info->nesting != 0 || info->fun_offset != -1) walk_order_broken(__LINE__);
  std::string rettype = stab_pop_type(info);
  info->fun_offset = (long)info->symbols.size();
  return stab_write_symbol(info, N_FUN, 0, 0, format("%s:%c%s", name, globalp ? 'F' : 'f', rettype.c_str()).c_str());
}

// The letter and record type tell stack from register and value from reference; val goes into the
// record's value unchanged.
bool stab_function_parameter(void *p, const char *name, debug_parm_kind kind, uint64_t val) {
  stab_write_handle *info = handle(p);
  std::string s = stab_pop_type(info);
  int type;
  char kindc;
  switch (kind) {
    case DEBUG_PARM_STACK:
      type = N_PSYM;
      kindc = 'p';
      break;
    case DEBUG_PARM_REG:
      type = N_RSYM;
      kindc = 'P';
      break;
    case DEBUG_PARM_REFERENCE:
      type = N_PSYM;
      kindc = 'v';
      break;
    case DEBUG_PARM_REF_REG:
      type = N_RSYM;
      kindc = 'a';
      break;
    default: walk_order_broken(__LINE__);
  }
  return stab_write_symbol(info, type, 0, val, format("%s:%c%s", name, kindc, s.c_str()).c_str());
}

// Sets the value field of the record at OFFSET.
void set_record_value(stab_write_handle *info, long offset, uint64_t value) {
  // Records are found by offset and not by pointer, because symbols can move as it grows.
  info->abfd->target->putx32(value, info->symbols.data() + offset + 8);
}

// Fills in the addresses that N_SO and N_FUN are waiting for, then opens a block.
bool stab_start_block(void *p, uint64_t addr) {
  stab_write_handle *info = handle(p);
  if (info->so_offset != -1) {
    set_record_value(info, info->so_offset, addr);
    info->so_offset = -1;
  }
  if (info->fun_offset != -1) {
    set_record_value(info, info->fun_offset, addr);
    info->fun_offset = -1;
  }
  info->nesting++;
  // The outermost block is the function itself: it sets the base address and gets no brace
  // records.
  if (info->nesting == 1) {
    info->fnaddr = addr;
    return true;
  }
  // A left brace is written only once its block has an inner block or an
  // end.
  if (info->pending_lbrac != -1 && !stab_write_symbol(info, N_LBRAC, 0, (uint64_t)info->pending_lbrac, nullptr))
    return false;
  // For a function at 0x100, a block at 0x110 is held as 16.
  info->pending_lbrac = (int64_t)(addr - info->fnaddr);
  return true;
}

bool stab_end_block(void *p, uint64_t addr) {
  stab_write_handle *info = handle(p);
  if (addr > info->last_text_address) info->last_text_address = addr;
  // The held left brace must go out before this block's right brace to keep the pairs in order.
  if (info->pending_lbrac != -1) {
    if (!stab_write_symbol(info, N_LBRAC, 0, (uint64_t)info->pending_lbrac, nullptr)) return false;
    info->pending_lbrac = -1;
  }
  if (info->nesting == 0) walk_order_broken(__LINE__);
  info->nesting--;
  // Matches stab_start_block, which wrote no left brace for the outermost block.
  if (info->nesting == 0) return true;
  return stab_write_symbol(info, N_RBRAC, 0, addr - info->fnaddr, nullptr);
}

bool stab_end_function(void *) { return true; }

// Writes N_SOL first when the file changes. That record has the absolute address, while N_SLINE
// has the line in desc and the offset from the function's start as value.
bool stab_lineno(void *p, const char *file, unsigned long lineno, uint64_t addr) {
  stab_write_handle *info = handle(p);
  if (info->lineno_filename == nullptr) walk_order_broken(__LINE__);
  if (addr > info->last_text_address) info->last_text_address = addr;
  if (strcmp(file, info->lineno_filename) != 0) {
    if (!stab_write_symbol(info, N_SOL, 0, addr, file)) return false;
    info->lineno_filename = file;
  }
  return stab_write_symbol(info, N_SLINE, (int)lineno, addr - info->fnaddr, nullptr);
}

// The entries are matched by position, so their order must be that of the members of
// debug_write_fns.
const debug_write_fns stab_fns = {
    stab_start_compilation_unit,
    stab_start_source,
    stab_empty_type,
    stab_void_type,
    stab_int_type,
    stab_float_type,
    stab_complex_type,
    stab_bool_type,
    stab_enum_type,
    stab_pointer_type,
    stab_function_type,
    stab_reference_type,
    stab_range_type,
    stab_array_type,
    stab_set_type,
    stab_offset_type,
    stab_method_type,
    stab_const_type,
    stab_volatile_type,
    stab_start_struct_type,
    stab_struct_field,
    stab_end_struct_type,
    stab_start_class_type,
    stab_class_static_member,
    stab_class_baseclass,
    stab_class_start_method,
    stab_class_method_variant,
    stab_class_static_method_variant,
    stab_class_end_method,
    stab_end_class_type,
    stab_typedef_type,
    stab_tag_type,
    stab_typdef,
    stab_tag,
    stab_int_constant,
    stab_float_constant,
    stab_typed_constant,
    stab_variable,
    stab_start_function,
    stab_function_parameter,
    stab_start_block,
    stab_end_block,
    stab_end_function,
    stab_lineno,
};

// A walk that stops early can leave types on the stack.
void free_stack(stab_write_handle *info) {
  while (info->type_stack != nullptr) stab_pop_type(info);
}

}  // namespace

// Runs the walk and returns the two sections in memory from xmalloc, which passes to the caller.
// On failure it returns false and leaves the four outputs untouched.
bool write_stabs_in_sections_debugging_info(kodo_file *abfd, debug_handle *dhandle, uint8_t **psyms,
                                            kodo_size_type *psymsize, uint8_t **pstrings, kodo_size_type *pstringsize) {
  stab_write_handle info{};
  info.abfd = abfd;
  info.symbols.reserve(500);
  info.strings_size = 1;
  info.type_index = 1;
  info.so_offset = -1;
  info.fun_offset = -1;
  info.pending_lbrac = -1;

  if (!kodo_hash_table_init(&info.strhash, string_hash_newfunc, sizeof(stab_string_entry)) ||
      !kodo_hash_table_init(&info.typedef_hash, string_hash_newfunc, sizeof(stab_string_entry))) {
    non_fatal("kodo_hash_table_init_failed: %s", kodo_errmsg(kodo_get_error()));
    return false;
  }

  // The first record is a header; its value, the size of the string section, is filled in after
  // the walk.
  bool ok = stab_write_symbol(&info, 0, 0, 0, nullptr);
  if (ok) {
    // Noted before the write, so it is the offset at which N_SO will start.
    info.so_offset = (long)info.symbols.size();
    ok = stab_write_symbol(&info, N_SO, 0, 0, abfd->filename);
  }
  ok = ok && debug_write(dhandle, &stab_fns, &info);
  if (ok && info.pending_lbrac != -1) walk_order_broken(__LINE__);
  // An N_SO without a name closes the unit at the highest address seen.
  ok = ok && stab_write_symbol(&info, N_SO, 0, info.last_text_address, nullptr);
  free_stack(&info);
  if (!ok) {
    kodo_hash_table_free(&info.strhash);
    kodo_hash_table_free(&info.typedef_hash);
    return false;
  }

  // No string is added after this point, so the size is final.
  set_record_value(&info, 0, info.strings_size);
  *psymsize = info.symbols.size();
  *psyms = (uint8_t *)xmalloc(info.symbols.size());
  memcpy(*psyms, info.symbols.data(), info.symbols.size());

  *pstringsize = info.strings_size;
  uint8_t *strings = (uint8_t *)xmalloc(info.strings_size);
  strings[0] = 0;
  uint8_t *at = strings + 1;
  // The list is in offset order, so copying the strings end to end puts each one where its records
  // point.
  for (stab_string_entry *h = info.strings; h != nullptr; h = h->next) {
    size_t len = strlen(h->root.string) + 1;
    memcpy(at, h->root.string, len);
    at += len;
  }
  *pstrings = strings;
  // Freed only now, because the entries just walked were allocated from this table.
  kodo_hash_table_free(&info.strhash);
  kodo_hash_table_free(&info.typedef_hash);
  return true;
}
