// The IEEE-695 debugging writer: the model written as IEEE-695 records
// into a new ".debug" section of an output file.  This half holds the
// output lists and item writers, compilation units, functions, blocks,
// variables, line numbers and address ranges; the types are in
// ieee-write-types.cc.
#include <cstring>

#include "lathe/ieee-write.h"
#include "lathe/lathecomm.h"

// Turns the callbacks made by debug_write into byte lists and joins them as the contents of one
// section. The item writers append to whichever list info->current points at, so a callback picks
// its list with ieee_change_buffer first. Type, variable, reference and line records of a unit
// gather in separate lists, since the callbacks mix them but their blocks must stay whole;
// finish_compilation_unit closes these blocks and moves them to data. Variables, functions and
// parameters pop their type from a stack that earlier type callbacks filled. Starting a unit
// finishes the one before it, and write_ieee_debugging_info finishes the last.
void ieee_internal_error(const char *function) { _kodo_abort(__FILE__, __LINE__, function); }

// Output lists and items.

void ieee_change_buffer(ieee_handle *info, ieee_buflist *list) {
  // The mark is set before a byte is written, so it does not show that the list holds data;
  // write_pending_line looks at the bytes themselves for that reason.
  list->begun = true;
  info->current = list;
}

// Moves the bytes: FROM is left cleared, so it can be filled again and a second append adds
// nothing. info->current is not changed and may still point at FROM.
void ieee_append_buffer(ieee_buflist *to, ieee_buflist *from) {
  if (from->empty()) return;
  to->begun = true;
  to->bytes.insert(to->bytes.end(), from->bytes.begin(), from->bytes.end());
  from->clear();
}

// Keeps the low eight bits of B. The result is true in every case, so some callers below drop it;
// it is there to let writes chain with &&.
bool ieee_write_byte(ieee_handle *info, unsigned int b) {
  info->current->bytes.push_back(uint8_t(b));
  return true;
}

bool ieee_write_2bytes(ieee_handle *info, unsigned int v) {
  return ieee_write_byte(info, (v >> 8) & 0xff) && ieee_write_byte(info, v & 0xff);
}

// Values up to 0x7f take one byte. Larger ones take 0x80 plus the count of digits, then the digits
// with the highest first and no leading zeros: 0x80 becomes 81 80, and 0x1234 becomes 82 12 34.
bool ieee_write_number(ieee_handle *info, uint64_t v) {
  if (v <= 0x7f) return ieee_write_byte(info, unsigned(v));
  uint8_t digits[8];
  int n = 0;
  // The digits come out lowest first, so the loop after the count writes them from the end of the
  // array.
  for (uint64_t x = v; x != 0; x >>= 8) digits[n++] = uint8_t(x & 0xff);
  ieee_write_byte(info, 0x80 + unsigned(n));
  while (n > 0) ieee_write_byte(info, digits[--n]);
  return true;
}

// The length decides the prefix: up to 127 it is a plain byte, up to 255 IEEE_ID_8 and one byte,
// up to 65535 IEEE_ID_16 and two bytes. A longer string fails before any of its bytes are written.
bool ieee_write_id(ieee_handle *info, const char *s) {
  size_t len = strlen(s);
  if (len < 0x80)
    ieee_write_byte(info, unsigned(len));
  else if (len < 0x100) {
    ieee_write_byte(info, IEEE_ID_8);
    ieee_write_byte(info, unsigned(len));
  } else if (len <= 0xffff) {
    ieee_write_byte(info, IEEE_ID_16);
    ieee_write_2bytes(info, unsigned(len));
  } else {
    fprintf(stderr, _("IEEE string length overflow: %u\n"), unsigned(len));
    return false;
  }
  for (size_t i = 0; i < len; i++) ieee_write_byte(info, uint8_t(s[i]));
  return true;
}

bool ieee_write_asn(ieee_handle *info, unsigned int indx, uint64_t val) {
  return ieee_write_2bytes(info, IEEE_ASN) && ieee_write_number(info, indx) && ieee_write_number(info, val);
}

bool ieee_write_atn65(ieee_handle *info, unsigned int indx, const char *s) {
  return ieee_write_2bytes(info, IEEE_ATN) && ieee_write_number(info, indx) && ieee_write_number(info, 0) &&
         ieee_write_number(info, 65) && ieee_write_id(info, s);
}

// Writes the part that the blocks here have in common. The caller must go on with the fields that
// belong to KIND, in the same list, and later close the block with IEEE_BE.
bool ieee_write_bb(ieee_handle *info, unsigned int kind, const char *name) {
  return ieee_write_byte(info, IEEE_BB) && ieee_write_byte(info, kind) && ieee_write_number(info, 0) &&
         ieee_write_id(info, name);
}

namespace {

ieee_handle *H(void *p) { return static_cast<ieee_handle *>(p); }

// The name of a file without its directories and its extension.
std::string module_name(const char *filename) {
  const char *base = strrchr(filename, '/');
  base = base != nullptr ? base + 1 : filename;
  // The dot is looked for after the last slash, so "lib.d/foo" gives "foo". Only the last
  // extension goes: "a/x.tar.gz" gives "x.tar".
  const char *dot = strrchr(base, '.');
  return dot != nullptr ? std::string(base, size_t(dot - base)) : std::string(base);
}

// Adds [LOW, HIGH) to a sorted list of ranges, merging those it
// overlaps or touches.
void add_range(std::vector<ieee_range> &list, kodo_vma low, kodo_vma high) {
  // An address of all ones and an empty range add nothing, so a variable whose size is 0 leaves
  // the list alone.
  if (low == ~kodo_vma(0) || high == ~kodo_vma(0) || low == high) return;
  for (size_t i = 0; i < list.size(); i++) {
    ieee_range &r = list[i];
    // Both tests include equality, so neighbours that just touch become one range.
    if (high >= r.low && low <= r.high) {
      if (low < r.low) r.low = low;
      if (high > r.high) r.high = high;
      // The grown range may now reach those after it. With [0x100,0x200) and [0x300,0x400) in the
      // list, adding [0x200,0x300) first extends the first range to 0x300, then takes in the
      // second, leaving [0x100,0x400).
      while (i + 1 < list.size() && list[i + 1].low <= r.high) {
        if (list[i + 1].high > r.high) r.high = list[i + 1].high;
        list.erase(list.begin() + long(i) + 1);
      }
      return;
    }
    // The first range that lies wholly above the new one marks its place, which keeps the list
    // sorted; later readers depend on that order.
    if (r.low > high) {
      list.insert(list.begin() + long(i), ieee_range{low, high});
      return;
    }
  }
  list.push_back(ieee_range{low, high});
}

// Code is tested first, so a read-only code section yields 1 and not 3.
unsigned int section_kind(const kodo_section *s) {
  if (s->flags & SEC_CODE) return 1;
  if (s->flags & SEC_READONLY) return 3;
  return 2;
}

// The start address stands inside the block, while the length follows its IEEE_BE. Section numbers
// are written from 1, hence the index plus one.
bool write_bb11(ieee_handle *info, const kodo_section *s, kodo_vma low, kodo_vma high) {
  return ieee_write_bb(info, 11, "") && ieee_write_number(info, section_kind(s)) &&
         ieee_write_number(info, s->index + 1) && ieee_write_number(info, low) && ieee_write_byte(info, IEEE_BE) &&
         ieee_write_number(info, high - low);
}

bool write_bb10(ieee_handle *info, const char *name) {
  return ieee_write_bb(info, 10, name) && ieee_write_id(info, "") && ieee_write_number(info, 0) &&
         ieee_write_id(info, "VEXA remold");
}

struct range_section_search {
  kodo_vma low;
  kodo_vma high;
  kodo_section *found;
};

// Keeps the first section that holds the whole range. A range that runs across two sections
// matches neither and leaves found null.
void find_range_section(kodo_file *, kodo_section *s, void *data) {
  range_section_search *r = static_cast<range_section_search *>(data);
  if (r->found == nullptr && s->vma <= r->low && r->high <= s->vma + s->size) r->found = s;
}

// Writes the line held back by ieee_lineno, if there is one. The unit's own file has an outer
// block and another file a block nested in it, with at most one nested block open at a time.
bool write_pending_line(ieee_handle *info) {
  if (!info->have_pending_line) return true;
  info->have_pending_line = false;
  ieee_change_buffer(info, &info->linenos);
  const char *pending = info->pending_lineno_filename;
  // The first line of a unit opens the block of the unit's own file, even when the line itself
  // comes from another file; the nested block is then opened below.
  if (info->linenos.bytes.empty()) {
    info->lineno_name_indx = info->name_indx++;
    if (!ieee_write_bb(info, 5, info->filename) || !ieee_write_byte(info, IEEE_NN) ||
        !ieee_write_number(info, info->lineno_name_indx) || !ieee_write_id(info, ""))
      return false;
    info->lineno_filename = info->filename;
  }
  // A change of file first closes the nested block, if one is open. Going from a.c to b.h and back
  // opens a block for b.h, closes it, and then needs just a fresh name index for a.c, whose block
  // is still open.
  if (strcmp(pending, info->lineno_filename) != 0) {
    if (strcmp(info->lineno_filename, info->filename) != 0 && !ieee_write_byte(info, IEEE_BE)) return false;
    info->lineno_name_indx = info->name_indx++;
    if (strcmp(pending, info->filename) == 0) {
      if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, info->lineno_name_indx) ||
          !ieee_write_id(info, ""))
        return false;
    } else if (!ieee_write_bb(info, 5, pending) || !ieee_write_byte(info, IEEE_NN) ||
               !ieee_write_number(info, info->lineno_name_indx) || !ieee_write_id(info, ""))
      return false;
    info->lineno_filename = pending;
  }
  return ieee_write_2bytes(info, IEEE_ATN) && ieee_write_number(info, info->lineno_name_indx) &&
         ieee_write_number(info, 0) && ieee_write_number(info, 7) && ieee_write_number(info, info->pending_lineno) &&
         ieee_write_number(info, 0) && ieee_write_asn(info, info->lineno_name_indx, info->pending_lineno_addr);
}

// Closes the lists of the current unit and moves them to data in the order types, variables,
// lines, followed by the blocks for its address ranges. It reads info->filename and info->modname,
// so it must run before these are replaced.
bool finish_compilation_unit(ieee_handle *info) {
  if (!info->types.empty()) {
    ieee_change_buffer(info, &info->types);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
  }
  // The reference records of globals, statics and functions were kept apart because they arise
  // while function blocks may be open in vars. Here they go inside a block of their own, placed
  // before vars is closed.
  if (!info->cxx.empty()) {
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_bb(info, 6, "__XRYCPP") || !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, info->highaddr - 1))
      return false;
    ieee_append_buffer(&info->vars, &info->cxx);
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, IEEE_BE) || !ieee_write_number(info, info->highaddr - 1)) return false;
  }
  if (!info->vars.empty()) {
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
  }
  // The held line must be written before linenos is tested, as it may be the unit's only one.
  if (!write_pending_line(info)) return false;
  if (!info->linenos.empty()) {
    ieee_change_buffer(info, &info->linenos);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
    // A second end is needed when the last line came from another file, whose nested block is
    // still open.
    if (strcmp(info->lineno_filename, info->filename) != 0 && !ieee_write_byte(info, IEEE_BE)) return false;
  }
  ieee_append_buffer(&info->data, &info->types);
  ieee_append_buffer(&info->data, &info->vars);
  ieee_append_buffer(&info->data, &info->linenos);

  ieee_change_buffer(info, &info->data);
  if (!write_bb10(info, info->modname.c_str())) return false;
  // The ranges are sorted and apart, so one pass can join them. A range that no section contains
  // is skipped. The inner loop leaves i at the first range it did not join.
  for (size_t i = 0; i < info->ranges.size();) {
    range_section_search r{info->ranges[i].low, info->ranges[i].high, nullptr};
    kodo_map_over_sections(info->abfd, find_range_section, &r);
    if (r.found == nullptr) {
      i++;
      continue;
    }
    kodo_vma low = r.low, high = r.high;
    kodo_vma end = r.found->vma + r.found->size;
    for (i++; i < info->ranges.size(); i++) {
      // Gaps up to 0x1000 are bridged as long as the next range ends in the same section:
      // [0x1000,0x1100) and [0x1800,0x1900) give one block for [0x1000,0x1900).
      if (info->ranges[i].low > high + 0x1000 || info->ranges[i].high > end) break;
      high = info->ranges[i].high;
    }
    if (!write_bb11(info, r.found, low, high)) return false;
    // The joined range is recorded, gaps included, so add_section_blocks does not describe the
    // bridged bytes again.
    add_range(info->global_ranges, low, high);
  }
  return ieee_write_byte(info, IEEE_BE);
}

// Slots of units, names, functions and blocks.

bool ieee_start_compilation_unit(void *p, const char *filename) {
  // The previous unit is finished first, while its name and lists are intact. The name and type
  // indexes are not reset, so they run on from unit to unit.
  ieee_handle *info = H(p);
  if (info->filename != nullptr && !finish_compilation_unit(info)) return false;
  info->filename = filename;
  info->modname = module_name(filename);
  info->types.clear();
  info->vars.clear();
  info->cxx.clear();
  info->linenos.clear();
  info->ranges.clear();
  info->lineno_filename = nullptr;
  info->highaddr = 0;

  // Both outer blocks are opened here and closed in finish_compilation_unit. The variable list is
  // left current.
  ieee_change_buffer(info, &info->types);
  if (!ieee_write_bb(info, 1, info->modname.c_str())) return false;
  info->name_indx++;
  ieee_change_buffer(info, &info->vars);
  return ieee_write_bb(info, 3, info->modname.c_str());
}

// Nothing needs writing, since ieee_lineno receives the file name with each line.
bool ieee_start_source(void *, const char *) { return true; }

bool ieee_int_constant(void *, const char *, kodo_vma) { return true; }

bool ieee_float_constant(void *, const char *, double) { return true; }

// A reference record: the name is of a reference type.
bool write_reference_record(ieee_handle *info, const char *name, unsigned int refkind) {
  // The number 3 counts the records that follow: two assignments and the name. The record goes to
  // the current list, which the caller must have chosen.
  unsigned int indx = info->name_indx++;
  return ieee_write_byte(info, IEEE_NN) && ieee_write_number(info, indx) && ieee_write_id(info, "") &&
         ieee_write_2bytes(info, IEEE_ATN) && ieee_write_number(info, indx) && ieee_write_number(info, 0) &&
         ieee_write_number(info, 62) && ieee_write_number(info, 80) && ieee_write_number(info, 3) &&
         ieee_write_asn(info, indx, 'R') && ieee_write_asn(info, indx, refkind) && ieee_write_atn65(info, indx, name);
}

// Renumbers registers for two architectures: on 2, register 18 becomes 16 while 17 stays as it is;
// on 4, register 0 becomes 1. Others pass through.
uint64_t map_register(ieee_handle *info, uint64_t reg) {
  unsigned int arch = unsigned(kodo_get_arch(info->abfd));
  if (arch == 2 && reg > 17) return reg - 2;
  if (arch == 4) return reg + 1;
  return reg;
}

bool ieee_variable(void *p, const char *name, debug_var_kind kind, kodo_vma val) {
  ieee_handle *info = H(p);
  if (info->filename == nullptr) ieee_internal_error("ieee_variable");
  // Size and reference flag are read from the top of the stack before the pop takes the entry
  // away.
  unsigned int size = ieee_top(info).size;
  bool referencep = ieee_top(info).referencep;
  unsigned int type = ieee_pop_type(info);

  ieee_change_buffer(info, &info->vars);
  unsigned int indx = info->name_indx++;
  if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, indx) || !ieee_write_id(info, name) ||
      !ieee_write_2bytes(info, IEEE_ATN) || !ieee_write_number(info, indx) || !ieee_write_number(info, type))
    return false;

  unsigned int refkind;
  switch (kind) {
    case DEBUG_VAR_GLOBAL:
    case DEBUG_VAR_STATIC:
    case DEBUG_VAR_LOCAL_STATIC:
      // Only variables with a fixed address add to the unit's ranges; VAL is a stack or register
      // value in the other cases.
      add_range(info->ranges, val, val + size);
      if (!ieee_write_number(info, kind == DEBUG_VAR_GLOBAL ? 8 : 3) || !ieee_write_asn(info, indx, val)) return false;
      refkind = kind == DEBUG_VAR_GLOBAL ? 0 : kind == DEBUG_VAR_STATIC ? 1 : 2;
      break;
    case DEBUG_VAR_LOCAL:
      if (!ieee_write_number(info, 1) || !ieee_write_number(info, val)) return false;
      refkind = 2;
      break;
    case DEBUG_VAR_REGISTER:
      if (!ieee_write_number(info, 2) || !ieee_write_number(info, map_register(info, val))) return false;
      refkind = 2;
      break;
    default: ieee_internal_error("ieee_variable");
  }

  if (referencep) {
    // Kind 2, used for locals, registers and local statics, stays in vars beside its variable,
    // inside the function's block. Globals and file statics go to cxx for the block made at the
    // end of the unit.
    if (refkind != 2) ieee_change_buffer(info, &info->cxx);
    if (!write_reference_record(info, name, refkind)) return false;
  }
  return true;
}

// Begins two things that later calls complete: the function's type in fntype, which still lacks
// its argument count, and its block in vars, which still lacks its start address. The return type
// must be on top of the stack.
bool ieee_start_function(void *p, const char *name, bool global) {
  ieee_handle *info = H(p);
  bool referencep = ieee_top(info).referencep;
  unsigned int retindx = ieee_pop_type(info);

  // The function's type, named by the function.
  info->fntype.clear();
  if (!ieee_define_named_type(info, name, -1, 0, false, true, &info->fntype)) return false;
  unsigned int fnindx = ieee_top(info).indx;
  // Just the index of the new type is wanted, so its stack entry is dropped again.
  ieee_pop_unused_type(info);
  if (!ieee_write_number(info, 'x') || !ieee_write_number(info, 0x40) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, 0) || !ieee_write_number(info, retindx))
    return false;
  info->fnargs.clear();
  info->fnargcount = 0;
  info->parms.clear();

  if (referencep) {
    ieee_change_buffer(info, &info->cxx);
    if (!write_reference_record(info, name, global ? 0 : 1)) return false;
  }

  info->fnname = name;
  ieee_change_buffer(info, &info->vars);
  if (!ieee_write_bb(info, global ? 4 : 6, name) || !ieee_write_number(info, 0) || !ieee_write_number(info, fnindx))
    return false;
  // Depth 1 means that the function is open but no block in it is; each open block adds one.
  info->block_depth = 1;
  return true;
}

// The type goes straight to the argument list, while the variable record has to wait: the
// function's block still needs its address, which arrives with ieee_start_block.
bool ieee_function_parameter(void *p, const char *name, debug_parm_kind kind, kodo_vma val) {
  ieee_handle *info = H(p);
  if (info->block_depth != 1) ieee_internal_error("ieee_function_parameter");
  bool referencep = ieee_top(info).referencep;
  unsigned int type = ieee_pop_type(info);
  ieee_change_buffer(info, &info->fnargs);
  if (!ieee_write_number(info, type)) return false;
  info->parms.push_back(ieee_pending_parm{name, referencep, type, kind, val});
  info->fnargcount++;
  return true;
}

bool ieee_start_block(void *p, kodo_vma addr) {
  ieee_handle *info = H(p);
  ieee_change_buffer(info, &info->vars);
  // The outermost block is the function's own, already opened by ieee_start_function, so it takes
  // just the address. Deeper blocks open a nameless block of kind 6.
  if (info->block_depth == 1) {
    if (!ieee_write_number(info, addr)) return false;
    unsigned int refcount = 0;
    for (const ieee_pending_parm &m : info->parms) {
      // ieee_variable takes its type from the stack, so the saved type and reference flag are put
      // back first. The size can be 0 because parameters become locals or registers, which add no
      // range.
      if (!ieee_push_type(info, m.type, 0, false, false)) return false;
      ieee_top(info).referencep = m.referencep;
      if (m.referencep) refcount++;
      debug_var_kind vkind =
          m.kind == DEBUG_PARM_REG || m.kind == DEBUG_PARM_REF_REG ? DEBUG_VAR_REGISTER : DEBUG_VAR_LOCAL;
      if (!ieee_variable(info, m.name, vkind, m.val)) return false;
    }
    if (refcount > 0) {
      // Which parameters are references.
      ieee_change_buffer(info, &info->vars);
      unsigned int indx = info->name_indx++;
      // The count is the reference parameters plus three for 'B', the function's name and the 0.
      // Positions start at 1 and count plain parameters too: for (int, int &, char &) the count is
      // 5 and the positions are 2 and 3.
      if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, indx) || !ieee_write_id(info, "") ||
          !ieee_write_2bytes(info, IEEE_ATN) || !ieee_write_number(info, indx) || !ieee_write_number(info, 0) ||
          !ieee_write_number(info, 62) || !ieee_write_number(info, 80) || !ieee_write_number(info, refcount + 3) ||
          !ieee_write_asn(info, indx, 'B') || !ieee_write_atn65(info, indx, info->fnname) ||
          !ieee_write_asn(info, indx, 0))
        return false;
      unsigned int position = 1;
      for (const ieee_pending_parm &m : info->parms) {
        if (m.referencep && !ieee_write_asn(info, indx, position)) return false;
        position++;
      }
    }
    info->parms.clear();
  } else if (!ieee_write_bb(info, 6, "") || !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
             !ieee_write_number(info, addr))
    return false;

  // Start addresses form a stack, so nested blocks meet their own start again in ieee_end_block.
  info->pending_ranges.push_back(addr);
  info->block_depth++;
  return true;
}

bool ieee_end_block(void *p, kodo_vma addr) {
  ieee_handle *info = H(p);
  if (info->pending_ranges.empty()) ieee_internal_error("ieee_end_block");
  ieee_change_buffer(info, &info->vars);
  // ADDR is the first address past the block, but the record takes the last one inside: a block
  // from 0x100 to 0x180 ends with 0x17f, while its range stays [0x100,0x180).
  if (!ieee_write_byte(info, IEEE_BE) || !ieee_write_number(info, addr - 1)) return false;
  kodo_vma start = info->pending_ranges.back();
  info->pending_ranges.pop_back();
  add_range(info->ranges, start, addr);
  info->block_depth--;
  // The highest end seen in the unit becomes the end address of the block for the reference
  // records.
  if (addr > info->highaddr) info->highaddr = addr;
  return true;
}

// Depth must be back at 1, with the blocks all closed. The argument count is final now, so it ends
// fntype, and a 0 ends fnargs. Two parameters therefore give the count 2, their two type indexes
// and 0 once both lists are joined in types.
bool ieee_end_function(void *p) {
  ieee_handle *info = H(p);
  if (info->block_depth != 1) ieee_internal_error("ieee_end_function");
  info->block_depth = 0;
  ieee_change_buffer(info, &info->fntype);
  if (!ieee_write_number(info, info->fnargcount)) return false;
  ieee_change_buffer(info, &info->fnargs);
  if (!ieee_write_number(info, 0)) return false;
  ieee_types_list(info, true);
  ieee_append_buffer(&info->types, &info->fntype);
  ieee_append_buffer(&info->types, &info->fnargs);
  info->fnname = nullptr;
  info->fnargcount = 0;
  return true;
}

bool ieee_lineno(void *p, const char *filename, unsigned long lineno, kodo_vma addr) {
  ieee_handle *info = H(p);
  if (info->filename == nullptr) ieee_internal_error("ieee_lineno");
  // Of several lines at one address only the last is written.
  if (info->have_pending_line && info->pending_lineno_addr != addr && !write_pending_line(info)) return false;
  info->have_pending_line = true;
  info->pending_lineno_filename = filename;
  info->pending_lineno = lineno;
  info->pending_lineno_addr = addr;
  return true;
}

// Section blocks for the parts of sections no unit covers.
struct section_blocks {
  ieee_handle *info;
  bool written;
};

// Walks the sorted global ranges and writes what lies between them in this section. The callback
// returns nothing, so a failure is kept in info->error, which also stops the work on later
// sections.
void add_section_blocks(kodo_file *abfd, kodo_section *s, void *data) {
  section_blocks *sb = static_cast<section_blocks *>(data);
  ieee_handle *info = sb->info;
  if (info->error) return;
  kodo_vma low = s->vma, high = s->vma + s->size;
  auto write = [&](kodo_vma from, kodo_vma to) {
    ieee_change_buffer(info, &info->vars);
    // The enclosing block is opened once, at the first gap found in the file;
    // write_ieee_debugging_info closes it if written is set.
    if (!sb->written) {
      sb->written = true;
      std::string name = module_name(abfd->filename);
      if (!write_bb10(info, name.c_str())) info->error = true;
    }
    if (!write_bb11(info, s, from, to)) info->error = true;
  };
  for (const ieee_range &r : info->global_ranges) {
    if (r.high <= low) continue;
    if (r.low >= high) break;
    // Gaps of 256 bytes or less between ranges are passed over. The first test keeps the unsigned
    // subtraction from wrapping when a range starts before low.
    if (r.low > low && r.low - low > 256) write(low, r.low);
    low = r.high;
    if (low >= high) break;
  }
  // The tail is written whatever its size. In a section [0,0x1000) with ranges [0x80,0x400) and
  // [0x600,0x800), the gap at 0 is too small, and blocks for [0x400,0x600) and [0x800,0x1000) are
  // written.
  if (low < high) write(low, high);
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of debug_write_fns.
const debug_write_fns ieee_fns = {
    ieee_start_compilation_unit,
    ieee_start_source,
    ieee_empty_type,
    ieee_void_type,
    ieee_int_type,
    ieee_float_type,
    ieee_complex_type,
    ieee_bool_type,
    ieee_enum_type,
    ieee_pointer_type,
    ieee_function_type,
    ieee_reference_type,
    ieee_range_type,
    ieee_array_type,
    ieee_set_type,
    ieee_offset_type,
    ieee_method_type,
    ieee_const_type,
    ieee_volatile_type,
    ieee_start_struct_type,
    ieee_struct_field,
    ieee_end_struct_type,
    ieee_start_class_type,
    ieee_class_static_member,
    ieee_class_baseclass,
    ieee_class_start_method,
    ieee_class_method_variant,
    ieee_class_static_method_variant,
    ieee_class_end_method,
    ieee_end_class_type,
    ieee_typedef_type,
    ieee_tag_type,
    ieee_typdef,
    ieee_tag,
    ieee_int_constant,
    ieee_float_constant,
    ieee_typed_constant,
    ieee_variable,
    ieee_start_function,
    ieee_function_parameter,
    ieee_start_block,
    ieee_end_block,
    ieee_end_function,
    ieee_lineno,
};

bool write_ieee_debugging_info(kodo_file *abfd, debug_handle *dhandle) {
  ieee_handle info;
  info.abfd = abfd;

  if (!debug_write(dhandle, &ieee_fns, &info)) return false;
  // No further unit will start and finish the last one, so it is done here. The filename stays
  // null if there was no unit.
  if (info.filename != nullptr && !finish_compilation_unit(&info)) return false;
  if (!ieee_write_undefined_tags(&info)) return false;

  if (!info.global_types.empty()) {
    ieee_change_buffer(&info, &info.global_types);
    unsigned int nindx = info.name_indx++;
    unsigned int tindx = info.type_indx++;
    if (!ieee_write_byte(&info, IEEE_NN) || !ieee_write_number(&info, nindx) || !ieee_write_id(&info, "") ||
        !ieee_write_byte(&info, IEEE_TY) || !ieee_write_number(&info, tindx) || !ieee_write_byte(&info, IEEE_CE) ||
        !ieee_write_number(&info, nindx) || !ieee_write_number(&info, 'P') || !ieee_write_number(&info, 33) ||
        !ieee_write_byte(&info, IEEE_BE))
      return false;
    // The global types must come before the units, so data is appended to them and the two lists
    // are swapped, which leaves the whole output in data.
    ieee_append_buffer(&info.global_types, &info.data);
    std::swap(info.global_types, info.data);
  }

  // Blocks for the parts of sections no unit covers; a handle without
  // units writes nothing at all.
  info.vars.clear();
  section_blocks sb{&info, false};
  // This runs before the new section is made, so that section gets no block of its own.
  if (!info.data.empty()) kodo_map_over_sections(abfd, add_section_blocks, &sb);
  if (info.error) return false;
  if (sb.written) {
    ieee_change_buffer(&info, &info.vars);
    if (!ieee_write_byte(&info, IEEE_BE)) return false;
    ieee_append_buffer(&info.data, &info.vars);
  }

  if (info.data.empty()) return true;

  const char *failed = nullptr;
  // The section is created once the bytes are complete, because its size has to be set before its
  // contents.
  kodo_section *s = kodo_make_section_with_flags(abfd, ".debug", SEC_HAS_CONTENTS | SEC_DEBUGGING);
  if (s == nullptr)
    failed = "kodo_make_section";
  else if (!kodo_set_section_size(abfd, s, info.data.bytes.size()))
    failed = "kodo_set_section_size";
  else if (!kodo_set_section_contents(abfd, s, info.data.bytes.data(), 0, info.data.bytes.size()))
    failed = "kodo_set_section_contents";
  // The steps above stop at the first failure, so the message names the call that set the error.
  if (failed != nullptr) {
    fprintf(stderr, "%s: %s: %s\n", abfd->filename, failed, kodo_errmsg(kodo_get_error()));
    return false;
  }
  return true;
}
