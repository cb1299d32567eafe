// The assembler's shared records and process-wide settings.  Every module of
// smithy/ includes this header; the records are the ones the modules hand to
// each other (expressions, symbols, frags, frag chains, fixups, directive rows).
#ifndef SMITHY_AS_H
#define SMITHY_AS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kodo/kodo.h"
#include "quill/obstack.h"
#include "quill/quill.h"

#include <libintl.h>
#undef _
#undef N_
#define _(text) dgettext("smithy", text)
#define N_(text) text

#include "smithy/messages.h"

struct asm_symbol;
struct asm_frag;
struct asm_fixup;
struct frchain;
struct list_line_info;
struct cfi_proc_state;
struct line_seg;

// ---- Expressions --------------------------------------------------------------

enum expr_operator : uint8_t {
  EX_illegal,
  EX_absent,
  EX_constant,
  EX_symbol,
  EX_symbol_rva,
  EX_register,
  EX_big,
  EX_uminus,
  EX_bit_not,
  EX_logical_not,
  EX_multiply,
  EX_divide,
  EX_modulus,
  EX_left_shift,
  EX_right_shift,
  EX_bit_inclusive_or,
  EX_bit_or_not,
  EX_bit_exclusive_or,
  EX_bit_and,
  EX_add,
  EX_subtract,
  EX_eq,
  EX_ne,
  EX_lt,
  EX_le,
  EX_ge,
  EX_gt,
  EX_logical_and,
  EX_logical_or,
  EX_index,
  EX_md1,  // 30-61: kinds reserved for target layers
  EX_md32 = EX_md1 + 31,
  EX_max
};

struct asm_expression {
  asm_symbol *add_symbol;
  asm_symbol *op_symbol;
  int64_t add_number;
  expr_operator op;
  unsigned is_unsigned : 1;
  unsigned md : 16;
};

enum expr_mode { expr_evaluate, expr_normal, expr_defer };

// ---- Fragments ------------------------------------------------------------------

enum class frag_kind : uint8_t {
  dummy,
  fill,
  align,
  align_code,
  align_test,
  org,
  broken_word,
  machine_dependent,
  space,
  leb128,
  cfa,
  dwarf2dbg
};

struct asm_frag {
  kodo_vma address;
  kodo_vma last_address;
  int64_t fix;
  int64_t var;
  int64_t offset;
  asm_symbol *symbol;
  char *opcode;
  asm_frag *next;
  const char *file;
  unsigned line;
  list_line_info *listing_line;
  unsigned region : 16;
  unsigned relax_marker : 1;
  unsigned has_code : 1;
  unsigned insn_addr : 6;
  unsigned padding_reported : 1;  // the alignment-padding error was given
  frag_kind kind;
  uint32_t subtype;
  char literal[];  // the fixed part, then the variable part
};

// The bytes of a frag start right after this much of its record.
inline constexpr size_t frag_header_size = offsetof(asm_frag, literal);

// One (section, subsection) frag chain.
struct frchain {
  asm_frag *root;
  asm_frag *last;
  frchain *next;
  int subseg;
  asm_fixup *fix_root;
  asm_fixup *fix_tail;
  obstack frag_obstack;
  asm_frag *frag_now;
  cfi_proc_state *cfi_data;
};

// Target's per-section data.
struct tc_segment_info {
  int unused;
};

// The assembler's record of one section, hung on the section's user data.
struct segment_info {
  frchain *frchain_root;
  unsigned hadone : 1;
  unsigned bss : 1;
  int user_stuff;
  asm_fixup *fix_root;
  asm_fixup *fix_tail;
  asm_symbol *dot;
  line_seg *lineno_list_head;
  line_seg *lineno_list_tail;
  kodo_section *section;
  asm_symbol *sym;
  union {
    unsigned long stab_string_size;
    char *p;
  } stabu;
  tc_segment_info tc_segment_info_data;
};

inline segment_info *seg_info(kodo_section *sec) { return static_cast<segment_info *>(sec->user_data); }

// ---- Fixups -------------------------------------------------------------------

struct asm_fixup {
  unsigned pcrel : 1;
  unsigned im_disp : 2;
  unsigned tcbit : 1;
  unsigned tcbit2 : 1;
  unsigned done : 1;
  unsigned no_overflow : 1;
  unsigned is_signed : 1;
  int8_t pcrel_adjust;
  uint8_t size;
  asm_frag *frag;
  int64_t where;
  asm_symbol *add_symbol;
  asm_symbol *sub_symbol;
  int64_t offset;
  int64_t dot_value;
  asm_fixup *next;
  void *bit_fixup;
  kodo_reloc_code code;
  int64_t addnumber;
  const char *file;
  unsigned line;
  uint64_t target_data;  // the target dialect in force when the fixup was made
};

// ---- Directive tables ------------------------------------------------------------

struct pseudo_op_entry {
  const char *name;
  void (*handler)(int);
  int arg;
};

// ---- Process-wide settings of the driver -----------------------------------------

extern const char *out_file_name;
extern kodo_file *stdoutput;
extern int flag_always_generate_output;
extern int flag_debug;
extern int flag_signed_overflow_ok;
extern int flag_keep_locals;
extern int flag_mri;
extern int flag_no_comments;
extern int flag_no_warnings;
extern int flag_fatal_warnings;
extern int flag_readonly_data_in_text;
extern int flag_print_statistics;
extern int flag_strip_local_absolute;
extern int flag_traditional_format;
extern int flag_execstack;
extern int flag_noexecstack;
extern int flag_macro_alternate;
extern int listing;
extern const char *listing_filename;
extern int listing_lhs_width;
extern int listing_lhs_width_second;
extern int listing_rhs_width;
extern int listing_lhs_cont_lines;
extern int debug_type;
extern int use_vexa_debug_info_extensions;
extern int max_macro_nest;
extern int chunksize;
extern int verbose;
extern const char *myname;
extern int64_t start_time;
extern int need_pass_2;
extern int target_big_endian;

enum { DEBUG_UNSPECIFIED, DEBUG_NONE, DEBUG_STABS, DEBUG_ECOFF, DEBUG_DWARF, DEBUG_DWARF2 };

// Listing bits.
enum {
  listing_on = 0x01,
  listing_symbols = 0x02,
  listing_no_forms = 0x04,
  listing_high_level = 0x08,
  listing_no_debug = 0x10,
  listing_no_false_conds = 0x20,
  listing_macro_expansions = 0x40,
  listing_general = 0x80,
  listing_default = listing_on | listing_high_level | listing_symbols
};

// Standard sections.
extern kodo_section *text_section;
extern kodo_section *data_section;
extern kodo_section *bss_section;
extern kodo_section *reg_section;
extern kodo_section *expr_section;
kodo_section *absolute_section();
kodo_section *undefined_section();

// Current position.
extern kodo_section *now_seg;
extern int now_subseg;
extern frchain *frchain_now;
extern asm_frag *frag_now;
extern asm_frag zero_address_frag_storage;
extern asm_frag *const zero_address_frag;
extern asm_frag *const bss_address_frag;
extern int64_t abs_section_offset;

// A section that is neither absolute, undefined, register nor expression.
bool seg_normal(kodo_section *sec);

// Driver entry points used by other modules.
void output_file_create(const char *name);
// The listing and the dependency file: opened for writing (null when that
// fails), and closed with every write checked; a failure is fatal and
// removes the file.  A null name is standard output.
FILE *open_side_output(const char *name);
void close_side_output(FILE *stream, const char *name);
void output_file_close(const char *name);
void print_version_id();
void register_dependency(const char *file);
void start_dependencies(const char *file);
// The --MD file name, or null.
const char *dependencies_file();
void print_dependencies();
void add_debug_prefix_map(const char *arg);
const char *remap_debug_filename(const char *name);
size_t macro_expr(const char *message, size_t index, struct string_buffer *buffer, int64_t *value);
int anvil_main(int argc, char **argv);
// Start-up steps of the driver: the modules, then (with the output open) the
// standard sections and the target and ELF layers.
void start_modules();
void make_standard_sections();
// True once output_file_create has made the output file in this run.
bool output_file_was_created();
// Removes the output file when this run created it.
void output_file_remove();
// A source or included file just opened as STREAM under NAME: when it is
// one of the outputs (the object, the listing, the dependency file), the
// run fails and the file the object's name held before is put back.
void output_file_check_source(FILE *stream, const char *name);

#include "smithy/hash.h"
#include "smithy/sb.h"
#include "smithy/input.h"
#include "smithy/expr.h"
#include "smithy/symbols.h"
#include "smithy/frags.h"
#include "smithy/fixups.h"
#include "smithy/read.h"
#include "smithy/write.h"
#include "smithy/later.h"
#include "smithy/config/tc-ppc.h"
#include "smithy/config/obj-elf.h"

#endif
