// DWARF 2 line information.  Rows are labels (temporary symbols at the
// row's address) kept per section and subsection; at the end one line
// program per section is written through the ordinary frag, expression and
// fixup machinery, so every address in it is resolved or relocated like any
// other data.  Advances between rows of one frag are encoded at once, those
// across frags become variable frags sized during relaxation.
#include "smithy/dwarf2dbg.h"

#include <strings.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quill/getpwd.h"
#include "quill/safe-ctype.h"
#include "smithy/dwarf-emit.h"

// Parameters of the line program.
enum {
  // Version written to the line program header and matched by the header layout in out_debug_line.
  DWARF2_LINE_VERSION = 2,
  // Address advances are counted in units of this many bytes, so 8 bytes of code is an advance of
  // 2 units; scale_addr_delta does the division.
  DWARF2_LINE_MIN_INSN_LENGTH = 4,
  DWARF2_LINE_DEFAULT_IS_STMT = 1,
  // Together with the range below, this lets one special opcode move the line by -5 to +8; other
  // line deltas need DW_LNS_advance_line first.
  DWARF2_LINE_BASE = -5,
  DWARF2_LINE_RANGE = 14,
  // First special opcode. It must stay one more than the number of entries in opcode_lengths in
  // out_debug_line, since a reader uses it to find the end of that table.
  DWARF2_LINE_OPCODE_BASE = 13,
  // The address advance, in units, of special opcode 255, which is also what DW_LNS_const_add_pc
  // adds: (255 - 13) / 14 = 17 units, or 68 bytes.
  MAX_SPECIAL_ADDR_DELTA = (255 - DWARF2_LINE_OPCODE_BASE) / DWARF2_LINE_RANGE,
};

// The DW_LNS_ values are opcodes written directly. The DW_LNE_ values are extended opcodes: they
// follow a DW_LNS_extended_op byte and a length that counts the opcode byte and its operands.
enum {
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_set_prologue_end = 10,
  DW_LNS_set_epilogue_begin = 11,
  DW_LNS_set_isa = 12,
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_set_discriminator = 4,
};

enum {
  DW_TAG_compile_unit = 0x11,
  DW_CHILDREN_no = 0,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_producer = 0x25,
  DW_AT_ranges = 0x55,
  DW_FORM_addr = 0x01,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_string = 0x08,
  DW_LANG_Mips_Assembler = 0x8001,
};

// The end of a sequence, passed where a line advance goes (line advances
// themselves are 32-bit).
static constexpr int64_t end_of_sequence = INT64_MAX;

// File numbers above this are refused: the file table is an array indexed
// by number.
static constexpr int64_t max_file_number = 0xfffff;

static const char producer_version[] = "2.20.51";

// One row of the line table. The address is not stored as a number: process_entries reads it as
// the label's frag and offset, and frees the record once the row is written.
struct line_record {
  line_record *next;
  asm_symbol *label;
  dwarf_loc loc;
};

// The rows of one subsection, appended through ptail in the order they were made. It is created
// only when a row is about to be added, so its list is not empty by the time dwarf2_finish runs.
struct line_subsection {
  line_subsection *next;  // ascending subsection numbers
  int subseg;
  line_record *head;
  line_record **ptail;
};

// A code section with at least one row. It is found by name in all_segs_hash and then by seg along
// same_name, since different sections may share a name.
struct line_section {
  line_section *next;       // in the order sections first got a row
  line_section *same_name;  // other sections of the same name
  kodo_section *seg;
  line_subsection *head;
  // Both bounds stay null until make_text_bounds fills them in during the final writing.
  asm_symbol *text_start;
  asm_symbol *text_end;
};

// A null filename marks a number that has not been assigned. A dir of 0 means the name has no
// directory part; other values index dirs.
struct line_file {
  const char *filename;
  unsigned dir;
};

// Set while a .loc waits for the instruction or label that takes its row; dwarf2_consume_line_info
// clears it.
bool dwarf2_loc_directive_seen;
bool dwarf2_loc_mark_labels;

// Sections in the order they first got a row. The ranges, aranges and line program writers all
// walk this list, so they agree on order and count.
static line_section *all_segs;
static line_section **last_seg_ptr = &all_segs;
static asm_hash_table *all_segs_hash;

// Indexed directly by file number with entry 0 unused. files_in_use is one past the highest number
// entered, not a count, because .file may leave gaps.
static line_file *files;
static unsigned files_in_use;
static unsigned files_allocated;

static char **dirs;
static unsigned dirs_in_use;
static unsigned dirs_allocated;

// Set by dwarf2_finish before the writers run; they all take the width of an address from here.
static unsigned sizeof_address;

// Directory names and (directory, file name) pairs to their numbers.
static std::unordered_map<std::string_view, unsigned> dir_index;
// The key is the directory number, a slash and the base name: "src/a.s" with "src" as directory 1
// gives "1/a.s", and a plain "a.s" gives "0/a.s".
static std::unordered_map<std::string, unsigned> file_index;

// State set by .loc. It persists between directives apart from what dwarf2_consume_line_info
// resets, so is_stmt and isa hold until changed.
static dwarf_loc current = {1, 1, 0, 0, DWARF2_FLAG_IS_STMT, 0};

void dwarf2_init() {
  all_segs_hash = hash_new();
  all_segs = nullptr;
  last_seg_ptr = &all_segs;
}

// The row list of the current section and subsection.
static line_subsection *get_line_subseg(kodo_section *seg, int subseg) {
  // Consecutive rows usually land in the same subsection, so the last answer is remembered and the
  // hash lookup and list walk are skipped.
  static kodo_section *last_seg;
  static int last_subseg;
  static line_subsection *last_line_subseg;
  if (last_line_subseg && seg == last_seg && subseg == last_subseg) return last_line_subseg;

  // The hash table holds one section per name, the first seen; later ones of that name are reached
  // through its same_name chain.
  auto *first = static_cast<line_section *>(hash_find(all_segs_hash, seg->name));
  line_section *s = first;
  while (s && s->seg != seg) s = s->same_name;
  if (!s) {
    s = static_cast<line_section *>(xmalloc(sizeof(line_section)));
    s->next = nullptr;
    s->seg = seg;
    s->head = nullptr;
    s->text_start = s->text_end = nullptr;
    *last_seg_ptr = s;
    last_seg_ptr = &s->next;
    if (first) {
      // The newcomer goes second in the chain, leaving the hash table's entry for the name
      // unchanged.
      s->same_name = first->same_name;
      first->same_name = s;
    } else {
      s->same_name = nullptr;
      hash_insert(all_segs_hash, seg->name, s);
    }
  }

  // Walking with a pointer to the link lets a new subsection be inserted in front of the first
  // larger number, at the head as well, without a special case. dwarf2_finish relies on the
  // ascending order when it joins the lists.
  line_subsection **pss = &s->head;
  while (*pss && (*pss)->subseg < subseg) pss = &(*pss)->next;
  line_subsection *ss = *pss;
  if (!ss || ss->subseg != subseg) {
    ss = static_cast<line_subsection *>(xmalloc(sizeof(line_subsection)));
    ss->next = *pss;
    ss->subseg = subseg;
    ss->head = nullptr;
    ss->ptail = &ss->head;
    *pss = ss;
  }
  last_seg = seg;
  last_subseg = subseg;
  last_line_subseg = ss;
  return ss;
}

// Appends a row at `label' to the current section and subsection. The location is copied, so the
// caller may reuse or change its own afterwards.
static void dwarf2_gen_line_info_1(asm_symbol *label, const dwarf_loc *loc) {
  line_subsection *ss = get_line_subseg(now_seg, now_subseg);
  auto *e = static_cast<line_record *>(xmalloc(sizeof(line_record)));
  e->next = nullptr;
  e->label = label;
  e->loc = *loc;
  *ss->ptail = e;
  ss->ptail = &e->next;
}

void dwarf2_gen_line_info(kodo_vma offset, dwarf_loc *loc) {
  static unsigned last_line = ~0u;
  static unsigned last_filenum = ~0u;
  if (loc->filenum == 0 || loc->line == 0) return;
  // One row per source line of assembler code; rows the compiler asked for
  // are all kept.
  if (debug_type == DEBUG_DWARF2 && loc->line == last_line && loc->filenum == last_filenum) return;
  last_line = loc->line;
  last_filenum = loc->filenum;
  dwarf2_gen_line_info_1(symbol_temp_new(now_seg, offset, frag_now), loc);
}

// The number of a file name, entered when new (number 0), or the name
// entered under the given number.
static unsigned get_filenum(const char *filename, unsigned num) {
  // Consecutive lookups tend to name the same file, so the last number is tried first, comparing
  // directory and base name in place without building a key. It stays 0 until a file has been
  // entered.
  static unsigned last_used;
  if (num == 0 && last_used) {
    const line_file &last = files[last_used];
    if (!last.dir) {
      if (strcmp(filename, last.filename) == 0) return last_used;
    } else {
      size_t dir_len = strlen(dirs[last.dir]);
      if (strncmp(filename, dirs[last.dir], dir_len) == 0 && filename[dir_len] == '/' &&
          strcmp(filename + dir_len + 1, last.filename) == 0)
        return last_used;
    }
  }

  const char *file = lbasename(filename);
  if (file == filename + 1) file = filename;  // "/a.s" stays whole
  size_t dir_len = static_cast<size_t>(file - filename);

  unsigned dir = 0;
  if (dir_len) {
    // Drops the slash between directory and base name: for "src/a.s" the length goes from 4 to 3,
    // leaving "src".
    --dir_len;
    auto found = dir_index.find(std::string_view(filename, dir_len));
    dir = found != dir_index.end() ? found->second : dirs_in_use < 1 ? 1 : dirs_in_use;  // entry 0 is not used
    // A number at or past dirs_in_use means the lookup failed and the directory is new.
    if (dir >= dirs_in_use) {
      if (dir >= dirs_allocated) {
        dirs_allocated = dir + 32;
        dirs = static_cast<char **>(xrealloc(dirs, dirs_allocated * sizeof(char *)));
      }
      dirs[dir] = static_cast<char *>(xmalloc(dir_len + 1));
      memcpy(dirs[dir], filename, dir_len);
      dirs[dir][dir_len] = '\0';
      dirs_in_use = dir + 1;
      // The map's key is a view of the string just allocated, not of the caller's buffer. Growing
      // dirs moves only the pointers, so the view stays valid as long as the string is not freed.
      dir_index.emplace(std::string_view(dirs[dir], dir_len), dir);
    }
  }

  unsigned i = num;
  std::string key = std::to_string(dir) + "/" + file;
  // A number given by .file skips this lookup: the same name may be entered under several numbers,
  // and each must appear in the table as the source asked.
  if (num == 0) {
    auto found = file_index.find(key);
    if (found != file_index.end()) {
      last_used = found->second;
      return last_used;
    }
    i = files_in_use < 1 ? 1 : files_in_use;  // entry 0 is not used
  }
  if (i >= files_allocated) {
    unsigned old = files_allocated;
    files_allocated = i + 32;
    files = static_cast<line_file *>(xrealloc(files, files_allocated * sizeof(line_file)));
    // New entries are cleared so that a null filename can tell unassigned numbers apart, as .file,
    // .loc and out_file_list all test for it.
    memset(files + old, 0, (files_allocated - old) * sizeof(line_file));
  }
  // A name from .file is kept by pointer, so that caller must pass storage that outlives the
  // table; names looked up with number 0 are copied.
  files[i].filename = num ? file : xstrdup(file);
  files[i].dir = dir;
  file_index.emplace(std::move(key), i);  // the first entry of a name is the one found
  // Numbers can arrive out of order. If .file 5 comes first, files_in_use becomes 6 and entries 1
  // to 4 stay unassigned until named.
  if (files_in_use < i + 1) files_in_use = i + 1;
  last_used = i;
  return i;
}

// Gives the location for the next row. When the assembler makes its own line information this is
// the position in the assembler source, with isa and discriminator still taken from `current';
// otherwise it is what the last .loc set.
void dwarf2_where(dwarf_loc *loc) {
  if (debug_type == DEBUG_DWARF2) {
    const char *filename;
    unsigned line;
    anvil_where(&filename, &line);
    loc->filenum = get_filenum(filename ? filename : "", 0);
    loc->line = line;
    loc->column = 0;
    loc->flags = DWARF2_FLAG_IS_STMT;
    loc->isa = current.isa;
    loc->discriminator = current.discriminator;
  } else {
    *loc = current;
  }
}

void dwarf2_set_isa(unsigned isa) { current.isa = isa; }

// Called once a row has taken the pending location. The basic block, prologue and epilogue marks
// and the discriminator describe a single row and are dropped; is_stmt and isa stay.
void dwarf2_consume_line_info() {
  dwarf2_loc_directive_seen = false;
  current.flags &= ~(DWARF2_FLAG_BASIC_BLOCK | DWARF2_FLAG_PROLOGUE_END | DWARF2_FLAG_EPILOGUE_BEGIN);
  current.discriminator = 0;
}

// Call after the instruction's `size' bytes are in the current frag: the row's address is the
// current end less `size', the start of the instruction. A size of 0 puts the row at the current
// position.
void dwarf2_emit_insn(int size) {
  if (!dwarf2_loc_directive_seen && debug_type != DEBUG_DWARF2) return;
  dwarf_loc loc;
  dwarf2_where(&loc);
  dwarf2_gen_line_info(static_cast<kodo_vma>(frag_now_fix() - size), &loc);
  dwarf2_consume_line_info();
}

// Makes a row at a code label when .loc_mark_labels is on. The label itself becomes the row's
// symbol, and the row bypasses the repeated-line test of dwarf2_gen_line_info, so a label on the
// same source line still gets one.
void dwarf2_emit_label(asm_symbol *label) {
  if (!dwarf2_loc_mark_labels) return;
  if (S_GET_SEGMENT(label) != now_seg) return;
  if (!(now_seg->flags & SEC_CODE)) return;
  // With no file entered and no line information of the assembler's own, there is no file number a
  // row could refer to.
  if (files_in_use == 0 && debug_type != DEBUG_DWARF2) return;
  dwarf_loc loc;
  dwarf2_where(&loc);
  loc.flags |= DWARF2_FLAG_BASIC_BLOCK;
  dwarf2_gen_line_info_1(label, &loc);
  dwarf2_consume_line_info();
}

// ---- Directives ----------------------------------------------------------------------

void dwarf2_directive_file(int) {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (*input_line_pointer == '"') {
    s_app_file(0);
    return;
  }
  int64_t num = get_absolute_expression();
  int length;
  char *filename = demand_copy_C_string(&length);
  if (!filename) return;
  demand_empty_rest_of_line();

  if (num < 1) {
    anvil_bad(_("file number less than one"));
    return;
  }
  // The bound is tested before the number is narrowed and used as an index, since the table grows
  // to hold whatever number is given.
  if (num > max_file_number) {
    anvil_bad(_("file number %ld is too large"), static_cast<long>(num));
    return;
  }
  // The compiler supplies the line information from here on.
  debug_type = DEBUG_NONE;
  if (num < static_cast<int64_t>(files_in_use) && files[num].filename) {
    anvil_bad(_("file number %ld already allocated"), static_cast<long>(num));
    return;
  }
  get_filenum(filename, static_cast<unsigned>(num));
}

// Parses `.loc FILE LINE [COLUMN] [options]' into `current'. No row is made here for this
// directive: it is left pending for the next instruction, label or .loc.
void dwarf2_directive_loc(int) {
  // Two .loc in a row: the first gets its row now.
  if (dwarf2_loc_directive_seen) dwarf2_emit_insn(0);

  int64_t filenum = get_absolute_expression();
  if (*input_line_pointer == ' ') ++input_line_pointer;
  int64_t line = get_absolute_expression();

  if (filenum < 1) {
    anvil_bad(_("file number less than one"));
    ignore_rest_of_line();
    return;
  }
  // The test uses the 64-bit value, before the cast to 32 bits below, so a huge number cannot wrap
  // round to a valid one.
  if (filenum >= static_cast<int64_t>(files_in_use) || !files[filenum].filename) {
    anvil_bad(_("unassigned file number %ld"), static_cast<long>(filenum));
    ignore_rest_of_line();
    return;
  }

  current.filenum = static_cast<uint32_t>(filenum);
  current.line = static_cast<uint32_t>(line);
  // A discriminator belongs to one .loc, so it starts again at 0 unless an option below sets it.
  current.discriminator = 0;

  if (listing) {
    const line_file &f = files[filenum];
    if (f.dir)
      listing_source_file((std::string(dirs[f.dir]) + "/" + f.filename).c_str());
    else
      listing_source_file(f.filename);
    listing_source_line(static_cast<unsigned>(line));
  }

  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (ISDIGIT(*input_line_pointer)) {
    current.column = static_cast<uint32_t>(get_absolute_expression());
    if (*input_line_pointer == ' ') ++input_line_pointer;
  }

  while (ISALPHA(*input_line_pointer)) {
    char *word = input_line_pointer;
    // get_symbol_end ends the word in the input buffer and returns the character it replaced. The
    // word is copied before that character is put back, because afterwards the word is no longer
    // terminated.
    char c = get_symbol_end();
    std::string name = word;
    *input_line_pointer = c;
    const char *error = nullptr;
    if (name == "basic_block") {
      current.flags |= DWARF2_FLAG_BASIC_BLOCK;
    } else if (name == "prologue_end") {
      current.flags |= DWARF2_FLAG_PROLOGUE_END;
    } else if (name == "epilogue_begin") {
      current.flags |= DWARF2_FLAG_EPILOGUE_BEGIN;
    } else if (name == "is_stmt") {
      int64_t value = get_absolute_expression();
      if (value == 0)
        current.flags &= ~DWARF2_FLAG_IS_STMT;
      else if (value == 1)
        current.flags |= DWARF2_FLAG_IS_STMT;
      else
        error = _("is_stmt value not 0 or 1");
    } else if (name == "isa") {
      int64_t value = get_absolute_expression();
      if (value >= 0)
        current.isa = static_cast<uint32_t>(value);
      else
        error = _("isa number less than zero");
    } else if (name == "discriminator") {
      int64_t value = get_absolute_expression();
      if (value >= 0)
        current.discriminator = static_cast<uint32_t>(value);
      else
        error = _("discriminator less than zero");
    } else {
      anvil_bad(_("unknown .loc sub-directive `%s'"), name.c_str());
      ignore_rest_of_line();
      return;
    }
    if (error) {
      anvil_bad("%s", error);
      ignore_rest_of_line();
      return;
    }
    if (*input_line_pointer == ' ') ++input_line_pointer;
  }

  demand_empty_rest_of_line();
  // Set only after the whole directive has parsed; the error paths above return without leaving a
  // row pending.
  dwarf2_loc_directive_seen = true;
  debug_type = DEBUG_NONE;
}

void dwarf2_directive_loc_mark_labels(int) {
  int64_t value = get_absolute_expression();
  if (value != 0 && value != 1) {
    anvil_bad(_("expected 0 or 1"));
    ignore_rest_of_line();
  } else {
    dwarf2_loc_mark_labels = value != 0;
    demand_empty_rest_of_line();
  }
}

// ---- Advances ------------------------------------------------------------------------

static kodo_vma scale_addr_delta(kodo_vma addr_delta) {
  static bool reported;
  if (addr_delta % DWARF2_LINE_MIN_INSN_LENGTH != 0 && !reported) {
    anvil_bad(_("unaligned opcodes detected in executable segment"));
    reported = true;
  }
  return addr_delta / DWARF2_LINE_MIN_INSN_LENGTH;
}

// Writes the advance of `line_delta' lines and `addr_delta' bytes into p
// when p is not null; returns its size either way.
static int encode_inc_line_addr(int64_t line_delta, kodo_vma addr_delta, char *p) {
  int len = 0;
  auto put = [&](int byte) {
    if (p) p[len] = static_cast<char>(byte);
    ++len;
  };
  auto put_leb = [&](kodo_vma value, int sign) {
    if (p)
      len += output_leb128(p + len, value, sign);
    else
      len += sizeof_leb128(value, sign);
  };

  // The encodings below work in units, not bytes.
  kodo_vma units = scale_addr_delta(addr_delta);
  if (line_delta == end_of_sequence) {
    // The one-byte DW_LNS_const_add_pc covers exactly 17 units (68 bytes); other distances take
    // DW_LNS_advance_pc with a LEB128 operand.
    if (units == MAX_SPECIAL_ADDR_DELTA) {
      put(DW_LNS_const_add_pc);
    } else {
      put(DW_LNS_advance_pc);
      put_leb(units, 0);
    }
    put(DW_LNS_extended_op);
    // Length of the extended operation: the opcode byte alone, with no operands.
    put(1);
    put(DW_LNE_end_sequence);
    return len;
  }

  bool need_copy = false;
  // The unsigned cast turns deltas below -5 into large values, so the single comparison below
  // catches both ends of the range: -5 gives 0, +8 gives 13, and +9 or -6 fails.
  unsigned tmp = static_cast<unsigned>(line_delta - DWARF2_LINE_BASE);
  if (tmp >= DWARF2_LINE_RANGE) {
    put(DW_LNS_advance_line);
    put_leb(static_cast<kodo_vma>(line_delta), 1);
    line_delta = 0;
    // The line has already been moved, so what follows must encode a line delta of 0, which is 0 -
    // -5 = 5 above the base. A delta of +20 with 4 bytes becomes advance_line 20, then special
    // opcode 5 + 13 + 14 = 32.
    tmp = 0 - DWARF2_LINE_BASE;
    need_copy = true;
  }
  if (line_delta == 0 && units == 0) {
    put(DW_LNS_copy);
    return len;
  }
  tmp += DWARF2_LINE_OPCODE_BASE;
  // A special opcode moves line and address and appends the row. For +1 line and 8 bytes, tmp is 6
  // + 13 = 19 and the opcode is 19 + 2 * 14 = 47. The bound keeps the multiplication from
  // overflowing for large distances.
  if (units < 256 + MAX_SPECIAL_ADDR_DELTA) {
    kodo_vma opcode = tmp + units * DWARF2_LINE_RANGE;
    if (opcode <= 255) {
      put(static_cast<int>(opcode));
      return len;
    }
    // Too far for one opcode, so const_add_pc takes 17 units first: +1 line and 80 bytes is 20
    // units, giving const_add_pc and 19 + 3 * 14 = 61. The subtraction cannot wrap, as fewer than
    // 17 units always fit the single opcode above.
    opcode = tmp + (units - MAX_SPECIAL_ADDR_DELTA) * DWARF2_LINE_RANGE;
    if (opcode <= 255) {
      put(DW_LNS_const_add_pc);
      put(static_cast<int>(opcode));
      return len;
    }
  }
  put(DW_LNS_advance_pc);
  put_leb(units, 0);
  // The address is already moved, so the row needs an opcode with no address advance: DW_LNS_copy
  // when the line was moved too, otherwise the special opcode for the line delta alone. For +1
  // line and 400 bytes that is advance_pc 100, then 19.
  put(need_copy ? DW_LNS_copy : static_cast<int>(tmp));
  return len;
}

// Runs the encoder without a buffer, so that size and contents come from the same decisions and
// cannot drift apart.
static int size_inc_line_addr(int64_t line_delta, kodo_vma addr_delta) {
  return encode_inc_line_addr(line_delta, addr_delta, nullptr);
}

// Writes the advance into p, which has room for exactly `len' bytes.
static void emit_inc_line_addr(int64_t line_delta, kodo_vma addr_delta, char *p, int len) {
  // A different length would overrun the space reserved or leave part of it unwritten, so it is an
  // internal error.
  if (encode_inc_line_addr(line_delta, addr_delta, p) != len) anvil_internal();
}

// For a distance already known: measures the encoding, reserves exactly that many bytes in the
// current frag and writes it there.
static void out_inc_line_addr(int64_t line_delta, kodo_vma addr_delta) {
  int len = size_inc_line_addr(line_delta, addr_delta);
  emit_inc_line_addr(line_delta, addr_delta, frag_more(static_cast<size_t>(len)), len);
}

// An advance whose distance is known after relaxation: a frag with room for
// the largest encoding of its line advance.
static void relax_inc_line_addr(int64_t line_delta, asm_symbol *to, asm_symbol *from) {
  asm_expression exp;
  memset(&exp, 0, sizeof exp);
  exp.op = EX_subtract;
  exp.add_symbol = to;
  exp.op_symbol = from;
  // The unsigned form of -4 is the largest multiple of 4, so it gives the longest address operand
  // without setting off the alignment error in scale_addr_delta.
  int max_chars = size_inc_line_addr(line_delta, static_cast<kodo_vma>(-DWARF2_LINE_MIN_INSN_LENGTH));
  // The frag carries what the relaxation functions need: its symbol is the distance expression and
  // its offset the line delta. The size chosen is kept later in subtype.
  frag_var(frag_kind::dwarf2dbg, static_cast<size_t>(max_chars), max_chars, 1, make_expr_symbol(&exp), line_delta,
           nullptr);
}

// Sizes the advance with the symbol values known at this point and records the size in subtype,
// where dwarf2dbg_relax_frag and dwarf2dbg_convert_frag read it.
int dwarf2dbg_estimate_size_before_relax(asm_frag *frag) {
  kodo_vma addr_delta = resolve_symbol_value(frag->symbol);
  int size = size_inc_line_addr(frag->offset, addr_delta);
  frag->subtype = static_cast<uint32_t>(size);
  return size;
}

// Returns how much the frag grew since the last pass, negative if it shrank. The old size must be
// read first, because the estimate overwrites subtype.
int dwarf2dbg_relax_frag(asm_frag *frag) {
  int old_size = static_cast<int>(frag->subtype);
  return dwarf2dbg_estimate_size_before_relax(frag) - old_size;
}

// Writes the final bytes after the frag's fixed part and turns it into an ordinary fill frag.
// Sizes must have settled by now: a length other than the one in subtype would shift everything
// after it.
void dwarf2dbg_convert_frag(asm_frag *frag) {
  kodo_vma addr_diff = resolve_symbol_value(frag->symbol);
  // Rows are in address order, and the frag was made with room for the
  // largest encoding.
  if (static_cast<int64_t>(addr_diff) < 0 || frag->var < static_cast<int64_t>(frag->subtype)) anvil_internal();
  int size = size_inc_line_addr(frag->offset, addr_diff);
  if (size != static_cast<int>(frag->subtype)) anvil_internal();
  emit_inc_line_addr(frag->offset, addr_diff, frag->literal + frag->fix, size);
  frag->fix += frag->subtype;
  frag->kind = frag_kind::fill;
  frag->var = 0;
  frag->offset = 0;
}

// ---- Writing -------------------------------------------------------------------------

static asm_frag *first_frag_for_seg(kodo_section *seg) { return seg_info(seg)->frchain_root->root; }

// Each subsection has its own chain of frags. The end of the section is in the last chain, so the
// chains are followed to their end first.
static asm_frag *last_frag_for_seg(kodo_section *seg) {
  frchain *f = seg_info(seg)->frchain_root;
  while (f->next) f = f->next;
  return f->last;
}

// The bytes of the last frag of a section so far.
static int64_t get_frag_fix(asm_frag *frag, kodo_section *seg) {
  // A frag with a successor is closed and its fixed size is final. One without is the last of some
  // chain, which has to be found to measure its storage.
  if (frag->next) return frag->fix;
  for (frchain *fr = seg_info(seg)->frchain_root; fr; fr = fr->next)
    if (fr->last == frag) return frag_bytes_so_far(frag, fr);
  anvil_internal();
}

// Sets the address register from a symbol, so it can be relocated. The length counts the opcode
// byte and the address: 9 for 8-byte addresses.
static void out_set_addr(asm_symbol *sym) {
  out_byte(DW_LNS_extended_op);
  out_uleb128(sizeof_address + 1);
  out_byte(DW_LNE_set_address);
  out_symbol(sym, sizeof_address);
}

// Writes one section's rows as a complete sequence and frees them on the way, so a row list can be
// processed just once. The locals mirror the registers of the line program, and an opcode is
// written only where a row differs from them.
static void process_entries(kodo_section *seg, line_record *e) {
  // These are the register values a reader assumes at the start of a sequence, so they must be
  // reset for each section.
  unsigned filenum = 1;
  unsigned line = 1;
  unsigned column = 0;
  unsigned isa = 0;
  unsigned flags = DWARF2_LINE_DEFAULT_IS_STMT ? DWARF2_FLAG_IS_STMT : 0;
  asm_frag *last_frag = nullptr;
  kodo_vma last_frag_ofs = 0;
  asm_symbol *last_lab = nullptr;

  while (e) {
    if (filenum != e->loc.filenum) {
      filenum = e->loc.filenum;
      out_byte(DW_LNS_set_file);
      out_uleb128(filenum);
    }
    if (column != e->loc.column) {
      column = e->loc.column;
      out_byte(DW_LNS_set_column);
      out_uleb128(column);
    }
    // Not compared with the previous row: the discriminator register goes back to 0 after a row is
    // appended, so a nonzero value is written for each row that has one.
    if (e->loc.discriminator != 0) {
      out_byte(DW_LNS_extended_op);
      out_leb128(static_cast<kodo_vma>(1 + sizeof_leb128(e->loc.discriminator, 0)), 1);
      out_byte(DW_LNE_set_discriminator);
      out_uleb128(e->loc.discriminator);
    }
    if (isa != e->loc.isa) {
      isa = e->loc.isa;
      out_byte(DW_LNS_set_isa);
      out_uleb128(isa);
    }
    // DW_LNS_negate_stmt toggles the register, so it may be written only when the flag really
    // changes.
    if ((e->loc.flags ^ flags) & DWARF2_FLAG_IS_STMT) {
      flags = e->loc.flags;
      out_byte(DW_LNS_negate_stmt);
    }
    if (e->loc.flags & DWARF2_FLAG_BASIC_BLOCK) out_byte(DW_LNS_set_basic_block);
    if (e->loc.flags & DWARF2_FLAG_PROLOGUE_END) out_byte(DW_LNS_set_prologue_end);
    if (e->loc.flags & DWARF2_FLAG_EPILOGUE_BEGIN) out_byte(DW_LNS_set_epilogue_begin);

    // Every row is written, even one that repeats the previous row.
    int64_t line_delta = static_cast<int32_t>(e->loc.line - line);
    asm_symbol *lab = e->label;
    asm_frag *frag = symbol_get_frag(lab);
    kodo_vma frag_ofs = S_GET_VALUE(lab);
    // The first row sets an absolute address, so its advance has address distance 0. Within one
    // frag the distance is a plain difference of offsets. Between frags it depends on sizes still
    // to be settled and is left to relaxation.
    if (!last_frag) {
      out_set_addr(lab);
      out_inc_line_addr(line_delta, 0);
    } else if (frag == last_frag) {
      out_inc_line_addr(line_delta, frag_ofs - last_frag_ofs);
    } else {
      relax_inc_line_addr(line_delta, lab, last_lab);
    }
    line = e->loc.line;
    last_lab = lab;
    last_frag = frag;
    last_frag_ofs = frag_ofs;

    line_record *next = e->next;
    free(e);
    e = next;
  }

  // The sequence ends at the end of the section's contents, not at the last row, so the last row
  // covers the code that follows it.
  asm_frag *frag = last_frag_for_seg(seg);
  kodo_vma frag_ofs = static_cast<kodo_vma>(get_frag_fix(frag, seg));
  if (frag == last_frag) {
    out_inc_line_addr(end_of_sequence, frag_ofs - last_frag_ofs);
  } else {
    asm_symbol *lab = symbol_temp_new(seg, frag_ofs, frag);
    relax_inc_line_addr(end_of_sequence, lab, last_lab);
  }
}

static void out_string(const char *text) {
  size_t size = strlen(text) + 1;
  memcpy(frag_more(size), text, size);
}

// The directory list, then the file list, each closed by a zero byte. Position is the number in
// both, so entries must be written in order from 1 with no gaps.
static void out_file_list() {
  for (unsigned i = 1; i < dirs_in_use; ++i) out_string(remap_debug_filename(dirs[i]));
  out_byte(0);

  for (unsigned i = 1; i < files_in_use; ++i) {
    if (!files[i].filename) {
      anvil_bad(_("unassigned file number %ld"), static_cast<long>(i));
      // After the error an empty name takes the place, which keeps later numbers in position and
      // gives out_debug_info a name it can read for file 1.
      files[i].filename = "";
    }
    out_string(files[i].filename);
    out_uleb128(files[i].dir);
    out_uleb128(0);  // modification time
    out_uleb128(0);  // length
  }
  out_byte(0);
}

// Writes the header, the file tables and one sequence per section. The end symbols are created
// without a position and placed when the writing reaches them, so both length fields can be
// written before the lengths are known.
static void out_debug_line(kodo_section *line_seg) {
  subseg_set(line_seg, 0);
  asm_symbol *line_start = symbol_temp_new_now();
  asm_symbol *prologue_end = symbol_temp_make();
  asm_symbol *line_end = symbol_temp_make();

  // The length does not include its own 4 bytes.
  out_difference(line_end, line_start, -4, 4);
  out_two(DWARF2_LINE_VERSION);
  // This length counts from just after its own field: 4 bytes of total length, 2 of version and 4
  // of this field come before that point.
  out_difference(prologue_end, line_start, -(4 + 2 + 4), 4);
  out_byte(DWARF2_LINE_MIN_INSN_LENGTH);
  out_byte(DWARF2_LINE_DEFAULT_IS_STMT);
  out_byte(DWARF2_LINE_BASE);
  out_byte(DWARF2_LINE_RANGE);
  out_byte(DWARF2_LINE_OPCODE_BASE);
  // Operand counts of the standard opcodes 1 to 12.
  static const unsigned char opcode_lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  for (unsigned char n : opcode_lengths) out_byte(n);
  out_file_list();
  symbol_set_value_now(prologue_end);

  for (line_section *s = all_segs; s; s = s->next) process_entries(s->seg, s->head->head);
  symbol_set_value_now(line_end);
}

// The start and end of a code section's contents.
static void make_text_bounds(line_section *s) {
  // Both the range writers call this, so the symbols are made on the first call and reused.
  if (s->text_start) return;
  s->text_start = symbol_temp_new(s->seg, 0, first_frag_for_seg(s->seg));
  asm_frag *frag = last_frag_for_seg(s->seg);
  s->text_end = symbol_temp_new(s->seg, static_cast<kodo_vma>(get_frag_fix(frag, s->seg)), frag);
}

static void out_zeros(unsigned count) {
  for (unsigned i = 0; i < count; ++i) out_byte(0);
}

// Lists each section's start and end for a unit with several code sections. The first entry
// selects base address 0, so the pairs that follow are read as full addresses; a pair of zeros
// ends the list.
static void out_debug_ranges(kodo_section *ranges_seg) {
  subseg_set(ranges_seg, 0);
  for (unsigned i = 0; i < sizeof_address; ++i) out_byte(0xff);  // base address entry
  out_zeros(sizeof_address);
  for (line_section *s = all_segs; s; s = s->next) {
    make_text_bounds(s);
    out_symbol(s->text_start, sizeof_address);
    out_symbol(s->text_end, sizeof_address);
  }
  out_zeros(2 * sizeof_address);
}

static void out_debug_aranges(kodo_section *aranges_seg, kodo_section *info_seg) {
  unsigned addr_size = sizeof_address;
  kodo_vma size = 4 + 2 + 4 + 1 + 1;
  // The first address pair must start at a multiple of twice the address size. The header is 12
  // bytes, so 8-byte addresses need 16 - (12 & 15) = 4 bytes of padding.
  kodo_vma skip = 2 * addr_size - (size & (2 * addr_size - 1));
  // The formula gives a full step when the header is already aligned, where no padding is wanted.
  if (skip == 2 * addr_size) skip = 0;
  size += skip;
  // One start and length pair per section, plus the closing pair of zeros. This must match what is
  // written below, since the length field is a plain number.
  for (line_section *s = all_segs; s; s = s->next) size += 2 * addr_size;
  size += 2 * addr_size;

  subseg_set(aranges_seg, 0);
  out_four(size - 4);
  out_two(2);
  out_symbol(section_symbol(info_seg), 4);
  out_byte(static_cast<int>(addr_size));
  out_byte(0);
  // Has to produce exactly the `skip' bytes already counted. This depends on the alignment
  // dwarf2_finish records for the section.
  if (skip) frag_align(ffs(static_cast<int>(2 * addr_size)) - 1, 0, 0);
  for (line_section *s = all_segs; s; s = s->next) {
    make_text_bounds(s);
    out_symbol(s->text_start, addr_size);
    out_difference(s->text_end, s->text_start, 0, addr_size);
  }
  out_zeros(2 * addr_size);
}

static void out_abbrev(int name, int form) {
  out_uleb128(static_cast<kodo_vma>(name));
  out_uleb128(static_cast<kodo_vma>(form));
}

// Describes the single entry of .debug_info. The attributes must match the values out_debug_info
// writes, in the same order and with the same test for a single section.
static void out_debug_abbrev(kodo_section *abbrev_seg) {
  subseg_set(abbrev_seg, 0);
  out_uleb128(1);
  out_uleb128(DW_TAG_compile_unit);
  out_byte(DW_CHILDREN_no);
  out_abbrev(DW_AT_stmt_list, DW_FORM_data4);
  if (!all_segs->next) {
    out_abbrev(DW_AT_low_pc, DW_FORM_addr);
    out_abbrev(DW_AT_high_pc, DW_FORM_addr);
  } else {
    out_abbrev(DW_AT_ranges, DW_FORM_data4);
  }
  out_abbrev(DW_AT_name, DW_FORM_string);
  out_abbrev(DW_AT_comp_dir, DW_FORM_string);
  out_abbrev(DW_AT_producer, DW_FORM_string);
  out_abbrev(DW_AT_language, DW_FORM_data2);
  out_abbrev(0, 0);
  out_byte(0);
}

// Writes the compilation unit described by out_debug_abbrev. It must run after out_debug_line,
// which fills in missing file names, and after out_debug_aranges, which makes the text bounds used
// here.
static void out_debug_info(kodo_section *info_seg, kodo_section *abbrev_seg, kodo_section *line_seg,
                           kodo_section *ranges_seg) {
  subseg_set(info_seg, 0);
  asm_symbol *info_start = symbol_temp_new_now();
  asm_symbol *info_end = symbol_temp_make();

  out_difference(info_end, info_start, -4, 4);
  out_two(2);
  out_symbol(section_symbol(abbrev_seg), 4);
  out_byte(static_cast<int>(sizeof_address));
  out_uleb128(1);
  out_symbol(section_symbol(line_seg), 4);
  // One section is described by its low and high address, several by a reference to their list in
  // .debug_ranges.
  if (!all_segs->next) {
    out_symbol(all_segs->text_start, sizeof_address);
    out_symbol(all_segs->text_end, sizeof_address);
  } else {
    out_symbol(section_symbol(ranges_seg), 4);
  }

  // The name: file 1, taken as the main source.
  if (files_in_use < 2) anvil_internal();
  std::string name;
  if (files[1].dir) name = std::string(remap_debug_filename(dirs[files[1].dir])) + "/";
  name += files[1].filename;
  out_string(name.c_str());
  out_string(remap_debug_filename(getpwd()));
  std::string producer = std::string("VEXA ANVIL ") + producer_version;
  out_string(producer.c_str());
  out_two(DW_LANG_Mips_Assembler);

  symbol_set_value_now(info_end);
}

static void set_debugging_flags(kodo_section *sec) {
  kodo_set_section_flags(stdoutput, sec, SEC_READONLY | SEC_DEBUGGING);
}

// Call once, when the code is complete. Joins the rows of each section, writes the line program,
// then adds the other debug sections unless the input supplied .debug_info itself.
void dwarf2_finish() {
  kodo_section *info_seg = kodo_get_section_by_name(stdoutput, ".debug_info");
  // Contents already in .debug_info mean the source describes its own compilation unit, so only
  // .debug_line is added. It is then written even with no rows, leaving a header and file table.
  bool emit_other_sections = !info_seg || !seg_not_empty_p(info_seg);
  if (!all_segs && emit_other_sections) return;

  sizeof_address = static_cast<unsigned>(kodo_arch_bits_per_address(stdoutput) / 8);

  kodo_section *line_seg = subseg_new(".debug_line", 0);
  set_debugging_flags(line_seg);

  // Each section's rows, subsection after subsection.
  for (line_section *s = all_segs; s; s = s->next) {
    line_subsection *ss = s->head;
    // Each subsection's last link is pointed at the next one's first row, so the section's whole
    // list can be read from its first subsection. Subsections are in ascending order, which keeps
    // the rows in address order.
    line_record **ptail = ss->ptail;
    while ((ss = ss->next) != nullptr) {
      *ptail = ss->head;
      ptail = ss->ptail;
    }
  }

  out_debug_line(line_seg);

  if (emit_other_sections) {
    info_seg = subseg_new(".debug_info", 0);
    kodo_section *abbrev_seg = subseg_new(".debug_abbrev", 0);
    kodo_section *aranges_seg = subseg_new(".debug_aranges", 0);
    set_debugging_flags(info_seg);
    set_debugging_flags(abbrev_seg);
    set_debugging_flags(aranges_seg);
    // As a power of two: 8-byte addresses give ffs(16) - 1 = 4, an alignment of 16 bytes.
    int alignment = ffs(static_cast<int>(2 * sizeof_address)) - 1;
    record_alignment(aranges_seg, alignment);

    kodo_section *ranges_seg = nullptr;
    if (all_segs->next) {
      ranges_seg = subseg_new(".debug_ranges", 0);
      set_debugging_flags(ranges_seg);
      record_alignment(ranges_seg, alignment);
      out_debug_ranges(ranges_seg);
    }
    out_debug_aranges(aranges_seg, info_seg);
    out_debug_abbrev(abbrev_seg);
    out_debug_info(info_seg, abbrev_seg, line_seg, ranges_seg);
  }
}
