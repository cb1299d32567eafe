// Call-frame information.  Each .cfi_startproc opens a frame description
// (FDE) on the current frag chain; the directives append call-frame
// instructions to it, preceded by an advance whenever the location moved.
// At the end the FDEs are written, sharing common information entries
// (CIEs) whose instructions equal an FDE's leading ones.
#include "smithy/dw2gencfi.h"

#include <strings.h>

#include <string>
#include <unordered_map>

#include "smithy/dwarf-emit.h"

// These values serve twice, as the kind stored in a cfi_insn and, below 0x100, as opcode bytes in
// the output. The writer's own kinds start at 0x100, so they cannot clash with an opcode byte. Of
// these, CFI_escape and CFI_val_encoded_addr are stored in instructions and translated by
// output_cfi_insn; the other four select a case in dot_cfi and never reach the instruction list.
// The opcodes 0x40, 0x80 and 0xc0 leave their low six bits free for a small operand.
enum {
  DW_CFA_nop = 0x00,
  DW_CFA_advance_loc1 = 0x02,
  DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04,
  DW_CFA_offset_extended = 0x05,
  DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07,
  DW_CFA_same_value = 0x08,
  DW_CFA_register = 0x09,
  DW_CFA_remember_state = 0x0a,
  DW_CFA_restore_state = 0x0b,
  DW_CFA_def_cfa = 0x0c,
  DW_CFA_def_cfa_register = 0x0d,
  DW_CFA_def_cfa_offset = 0x0e,
  DW_CFA_offset_extended_sf = 0x11,
  DW_CFA_def_cfa_sf = 0x12,
  DW_CFA_def_cfa_offset_sf = 0x13,
  DW_CFA_val_expression = 0x16,
  DW_CFA_GNU_window_save = 0x2d,
  DW_CFA_advance_loc = 0x40,
  DW_CFA_offset = 0x80,
  DW_CFA_restore = 0xc0,
  // The writer's own kinds.
  CFI_adjust_cfa_offset = 0x100,
  CFI_return_column = 0x101,
  CFI_rel_offset = 0x102,
  CFI_escape = 0x103,
  CFI_signal_frame = 0x104,
  CFI_val_encoded_addr = 0x105,
};

// Pointer encodings: the low bits give the format, 0x10 makes the value relative to its own
// position, and 0xff as a whole means that no pointer is present. Compare with DW_EH_PE_omit
// before masking, because 0xff & 7 would otherwise look like a format.
enum {
  DW_EH_PE_absptr = 0x00,
  DW_EH_PE_uleb128 = 0x01,
  DW_EH_PE_udata2 = 0x02,
  DW_EH_PE_udata4 = 0x03,
  DW_EH_PE_udata8 = 0x04,
  DW_EH_PE_sdata4 = 0x0b,
  DW_EH_PE_pcrel = 0x10,
  DW_EH_PE_omit = 0xff,
};

enum { DW_OP_addr = 0x03, DW_OP_GNU_encoded_addr = 0xf1 };

// CODE_ALIGNMENT is written into the CIE and also divides the advances in output_cfi_insn, so both
// uses must agree. FDE_ENCODING works out as 0x10 | 0x0b = 0x1b, which matches the four-byte
// pc-relative start address that output_fde writes in .eh_frame.
enum {
  CIE_VERSION = 1,
  CODE_ALIGNMENT = 4,
  DEFAULT_RETURN_COLUMN = 65,
  FDE_ENCODING = DW_EH_PE_pcrel | DW_EH_PE_sdata4,
};

// Bits of a mask, since both sections may be asked for at once.
enum { CFI_EMIT_eh_frame = 1, CFI_EMIT_debug_frame = 2 };

struct cfi_escape_data {
  cfi_escape_data *next;
  asm_expression exp;
};

// One recorded instruction. The kind decides which union member is valid: ri for a register with
// an offset, rr for two registers, r for one register, i for a lone offset, ll for an advance, esc
// for raw bytes and ea for an encoded address. A new kind with operands needs matching cases in
// output_cfi_insn, in cie_key if a CIE may hold it, and in cfi_change_reg_numbers if it names a
// register.
struct cfi_insn {
  cfi_insn *next;
  int kind;
  union {
    struct {
      unsigned reg;
      int64_t offset;
    } ri;
    struct {
      unsigned reg1;
      unsigned reg2;
    } rr;
    unsigned r;
    int64_t i;
    struct {
      asm_symbol *from;
      asm_symbol *to;
    } ll;
    cfi_escape_data *esc;
    struct {
      unsigned reg;
      unsigned encoding;
      asm_expression exp;
    } ea;
  } u;
};

// One procedure, from .cfi_startproc to .cfi_endproc. A null end_address marks it as still open,
// which close_open_fde relies on at the end of the input.
struct fde_record {
  fde_record *next;
  asm_symbol *start_address;
  asm_symbol *end_address;
  cfi_insn *instructions;
  // Points at the null link that the next instruction fills: first the instructions field itself,
  // later the next field of the last instruction. Because it can point into the record, the record
  // must not be copied or moved while instructions are being added.
  cfi_insn **tail;
  unsigned char personality_encoding;
  unsigned char lsda_encoding;
  asm_expression personality;
  asm_expression lsda;
  uint32_t return_column;
  uint32_t signal_frame;
};

// A CIE already written to the current section. It borrows its instructions from the FDE that
// first needed it: the range runs from first up to but not including end, and a null end means the
// whole list.
struct cie_record {
  cie_record *next;
  asm_symbol *start_address;
  uint32_t return_column;
  uint32_t signal_frame;
  unsigned char personality_encoding;
  unsigned char lsda_encoding;
  asm_expression personality;
  cfi_insn *first;
  cfi_insn *end;
};

struct saved_cfa_offset {
  saved_cfa_offset *next;
  int64_t cfa_offset;
};

// Parsing state of the open procedure. It hangs on the frag chain, and its mere presence is what
// tells the directives that a procedure is open there.
struct cfi_proc_state {
  fde_record *fde;
  asm_symbol *last_address;
  // The CFA offset in force after the last recorded instruction that set it. The relative
  // directives .cfi_adjust_cfa_offset and .cfi_rel_offset are turned into absolute values with it.
  int64_t cur_cfa_offset;
  saved_cfa_offset *cfa_save_stack;
};

static fde_record *all_fde_data;
// Appending through this pointer keeps the procedures in source order, and the first append fills
// all_fde_data without a special case.
static fde_record **last_fde_data = &all_fde_data;
static cie_record *cie_root;
static int cfi_sections = CFI_EMIT_eh_frame;

static inline cfi_proc_state *proc_state() { return frchain_now->cfi_data; }

static inline void skip_one_space() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

static unsigned address_size() { return kodo_arch_bits_per_address(stdoutput) == 64 ? 8 : 4; }

// ---- Recording ---------------------------------------------------------------------

static cfi_insn *alloc_cfi_insn() {
  // Zeroed memory gives a null next, so the list stays terminated after every append.
  auto *insn = static_cast<cfi_insn *>(xcalloc(1, sizeof(cfi_insn)));
  fde_record *fde = proc_state()->fde;
  *fde->tail = insn;
  fde->tail = &insn->next;
  return insn;
}

static void cfi_add_CFA_insn(int kind) { alloc_cfi_insn()->kind = kind; }

static void cfi_add_CFA_insn_reg(int kind, unsigned regno) {
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = kind;
  insn->u.r = regno;
}

static void cfi_add_CFA_insn_reg_offset(int kind, unsigned regno, int64_t offset) {
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = kind;
  insn->u.ri.reg = regno;
  insn->u.ri.offset = offset;
}

// Opens a procedure at the label. The encodings must be set to DW_EH_PE_omit explicitly, since the
// zero left by xcalloc would mean an absolute pointer and not a missing one. The label also
// becomes last_address, so the first advance counts from the start of the procedure.
void cfi_new_fde(asm_symbol *label) {
  auto *fde = static_cast<fde_record *>(xcalloc(1, sizeof(fde_record)));
  fde->tail = &fde->instructions;
  fde->personality_encoding = DW_EH_PE_omit;
  fde->lsda_encoding = DW_EH_PE_omit;
  fde->return_column = DEFAULT_RETURN_COLUMN;
  fde->start_address = label;
  *last_fde_data = fde;
  last_fde_data = &fde->next;

  auto *state = static_cast<cfi_proc_state *>(xcalloc(1, sizeof(cfi_proc_state)));
  state->fde = fde;
  state->last_address = label;
  frchain_now->cfi_data = state;
}

// Closes the procedure and frees its parsing state, including remembered offsets that were never
// restored. The fde_record itself stays on the list for cfi_finish. Clearing cfi_data is what
// allows the next .cfi_startproc on this chain.
void cfi_end_fde(asm_symbol *label) {
  cfi_proc_state *state = proc_state();
  state->fde->end_address = label;
  while (state->cfa_save_stack) {
    saved_cfa_offset *next = state->cfa_save_stack->next;
    free(state->cfa_save_stack);
    state->cfa_save_stack = next;
  }
  free(state);
  frchain_now->cfi_data = nullptr;
}

void cfi_set_return_column(unsigned regno) { proc_state()->fde->return_column = regno; }

void cfi_add_advance_loc(asm_symbol *label) {
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = DW_CFA_advance_loc;
  // The advance runs from the previous location to the new one, so from must be read before
  // last_address is replaced. Both ends are kept as symbols because the distance may not be known
  // until later.
  insn->u.ll.from = proc_state()->last_address;
  insn->u.ll.to = label;
  proc_state()->last_address = label;
}

void cfi_add_CFA_def_cfa(unsigned regno, int64_t offset) {
  cfi_add_CFA_insn_reg_offset(DW_CFA_def_cfa, regno, offset);
  proc_state()->cur_cfa_offset = offset;
}

void cfi_add_CFA_def_cfa_register(unsigned regno) { cfi_add_CFA_insn_reg(DW_CFA_def_cfa_register, regno); }

void cfi_add_CFA_def_cfa_offset(int64_t offset) {
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = DW_CFA_def_cfa_offset;
  insn->u.i = offset;
  proc_state()->cur_cfa_offset = offset;
}

void cfi_add_CFA_offset(unsigned regno, int64_t offset) {
  cfi_add_CFA_insn_reg_offset(DW_CFA_offset, regno, offset);
  // Saved offsets are written divided by the data alignment, so a remainder would be lost. With an
  // alignment of -8, an offset of -16 is stored as 2, while -12 is reported here. The instruction
  // has already been recorded by then, and the error does not remove it.
  unsigned abs_data_align =
      static_cast<unsigned>(ppc_cie_data_alignment < 0 ? -ppc_cie_data_alignment : ppc_cie_data_alignment);
  if (offset % abs_data_align) anvil_bad(_("register save offset not a multiple of %u"), abs_data_align);
}

void cfi_add_CFA_register(unsigned reg1, unsigned reg2) {
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = DW_CFA_register;
  insn->u.rr.reg1 = reg1;
  insn->u.rr.reg2 = reg2;
}

void cfi_add_CFA_restore(unsigned regno) { cfi_add_CFA_insn_reg(DW_CFA_restore, regno); }

void cfi_add_CFA_undefined(unsigned regno) { cfi_add_CFA_insn_reg(DW_CFA_undefined, regno); }

void cfi_add_CFA_same_value(unsigned regno) { cfi_add_CFA_insn_reg(DW_CFA_same_value, regno); }

void cfi_add_CFA_remember_state() {
  cfi_add_CFA_insn(DW_CFA_remember_state);
  // The unwinder's state stack also brings back the CFA offset, so the parser keeps a matching
  // stack. Without it, a relative directive after .cfi_restore_state would count from the offset
  // of the abandoned path.
  auto *saved = static_cast<saved_cfa_offset *>(xmalloc(sizeof(saved_cfa_offset)));
  saved->cfa_offset = proc_state()->cur_cfa_offset;
  saved->next = proc_state()->cfa_save_stack;
  proc_state()->cfa_save_stack = saved;
}

void cfi_add_CFA_restore_state() {
  cfi_add_CFA_insn(DW_CFA_restore_state);
  saved_cfa_offset *saved = proc_state()->cfa_save_stack;
  if (saved) {
    proc_state()->cur_cfa_offset = saved->cfa_offset;
    proc_state()->cfa_save_stack = saved->next;
    free(saved);
  } else {
    anvil_bad(_("CFI state restore without previous remember"));
  }
}

// ---- Parsing -----------------------------------------------------------------------

static unsigned cfi_parse_reg() {
  int regno;
  skip_one_space();
  if (is_name_beginner(*input_line_pointer) ||
      (*input_line_pointer == '%' && is_name_beginner(input_line_pointer[1]))) {
    if (*input_line_pointer == '%') ++input_line_pointer;
    char *name = input_line_pointer;
    // The name is terminated in place within the input line; the displaced character must be put
    // back before parsing goes on, or the separator after the name would be lost.
    char c = get_symbol_end();
    regno = tc_ppc_regname_to_dw2regnum(name);
    *input_line_pointer = c;
  } else {
    asm_expression exp;
    expression_and_evaluate(&exp);
    regno = exp.op == EX_register || exp.op == EX_constant ? static_cast<int>(exp.add_number) : -1;
  }
  if (regno < 0) {
    anvil_bad(_("bad register expression"));
    regno = 0;
  }
  return static_cast<unsigned>(regno);
}

static void cfi_parse_separator() {
  skip_one_space();
  if (*input_line_pointer == ',')
    ++input_line_pointer;
  else
    anvil_bad(_("missing separator"));
}

static int64_t cfi_parse_const() { return get_absolute_expression(); }

// Refuses a procedure-less directive; true when a procedure is open.
static bool require_open_procedure() {
  if (proc_state()) return true;
  anvil_bad(_("CFI instruction used without previous .cfi_startproc"));
  ignore_rest_of_line();
  return false;
}

// Records an advance when the location moved since the last instruction.
// Frags closed with nothing in between (a listing closes one per
// statement) do not move it.
static void advance_to_current_location() {
  asm_symbol *last = proc_state()->last_address;
  asm_frag *frag = symbol_get_frag(last);
  int64_t here = frag_now_fix();
  int64_t distance = 0;
  // Within one frag the two offsets compare directly. Across frags they compare only if the
  // distance between the frags is already fixed; if it is not, an advance is recorded at once and
  // its size is settled when the frags are laid out.
  if (frag != frag_now && !frag_offset_fixed_p(frag, frag_now, &distance)) {
    cfi_add_advance_loc(symbol_temp_new_now());
    return;
  }
  if (S_GET_VALUE(last) != static_cast<kodo_vma>(here + distance)) cfi_add_advance_loc(symbol_temp_new_now());
}

static void dot_cfi(int arg) {
  if (!require_open_procedure()) return;
  // The advance has to be recorded before the directive's own instruction, which then takes effect
  // from the current location. It needs an open procedure, hence the check before it.
  advance_to_current_location();
  cfi_proc_state *state = proc_state();
  unsigned reg1, reg2;
  int64_t offset;
  switch (arg) {
    case DW_CFA_offset:
      reg1 = cfi_parse_reg();
      cfi_parse_separator();
      offset = cfi_parse_const();
      cfi_add_CFA_offset(reg1, offset);
      break;
    case CFI_rel_offset:
      reg1 = cfi_parse_reg();
      cfi_parse_separator();
      offset = cfi_parse_const();
      // The operand counts from the current CFA register's value, while a saved offset counts from
      // the CFA. With a CFA offset of 32, an operand of 8 is recorded as 8 - 32 = -24.
      cfi_add_CFA_offset(reg1, offset - state->cur_cfa_offset);
      break;
    case DW_CFA_def_cfa:
      reg1 = cfi_parse_reg();
      cfi_parse_separator();
      offset = cfi_parse_const();
      cfi_add_CFA_def_cfa(reg1, offset);
      break;
    case DW_CFA_register:
      reg1 = cfi_parse_reg();
      cfi_parse_separator();
      reg2 = cfi_parse_reg();
      cfi_add_CFA_register(reg1, reg2);
      break;
    case DW_CFA_def_cfa_register: cfi_add_CFA_def_cfa_register(cfi_parse_reg()); break;
    case DW_CFA_def_cfa_offset: cfi_add_CFA_def_cfa_offset(cfi_parse_const()); break;
    case CFI_adjust_cfa_offset:
      offset = cfi_parse_const();
      // The adjustment is recorded as an absolute offset, which also updates the state: after an
      // offset of 32, an adjustment of 16 records 48, and a further one of -16 records 32 again.
      cfi_add_CFA_def_cfa_offset(state->cur_cfa_offset + offset);
      break;
    case DW_CFA_restore:
    case DW_CFA_undefined:
      // These two directives take a comma-separated list, and each register becomes an instruction
      // of its own.
      for (;;) {
        reg1 = cfi_parse_reg();
        cfi_add_CFA_insn_reg(arg, reg1);
        skip_one_space();
        if (*input_line_pointer != ',') break;
        ++input_line_pointer;
      }
      break;
    case DW_CFA_same_value: cfi_add_CFA_same_value(cfi_parse_reg()); break;
    case CFI_return_column: cfi_set_return_column(cfi_parse_reg()); break;
    case DW_CFA_remember_state: cfi_add_CFA_remember_state(); break;
    case DW_CFA_restore_state: cfi_add_CFA_restore_state(); break;
    case DW_CFA_GNU_window_save: cfi_add_CFA_insn(DW_CFA_GNU_window_save); break;
    case CFI_signal_frame: state->fde->signal_frame = 1; break;
    default: anvil_internal();
  }
  demand_empty_rest_of_line();
}

static void dot_cfi_escape(int) {
  if (!require_open_procedure()) return;
  advance_to_current_location();
  cfi_escape_data *head = nullptr;
  cfi_escape_data **tail = &head;
  do {
    auto *e = static_cast<cfi_escape_data *>(xcalloc(1, sizeof(cfi_escape_data)));
    do_parse_cons_expression(&e->exp);
    *tail = e;
    tail = &e->next;
  } while (*input_line_pointer++ == ',');
  // The loop condition steps past the character it tests, so the one that ended the list is given
  // back here for the end-of-line check.
  --input_line_pointer;
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = CFI_escape;
  insn->u.esc = head;
  demand_empty_rest_of_line();
}

// A pointer encoding the writer supports: absolute or pc-relative, of 2, 4
// or 8 bytes or the address size.
static bool encoding_supported(int64_t encoding) {
  // Rejects negative values and values wider than one byte. For example, 0x1b passes: 0x1b & 0x70
  // is 0x10, pc-relative, and 0x1b & 7 is 3, four bytes. 0x01 and 0x09 both leave a format of 1, a
  // variable-length number, and are refused. The bits 0x08 and 0x80 are not tested.
  if ((encoding & 0xff) != encoding) return false;
  if ((encoding & 0x70) != 0 && (encoding & 0x70) != DW_EH_PE_pcrel) return false;
  int format = static_cast<int>(encoding & 7);
  return format != DW_EH_PE_uleb128 && format <= DW_EH_PE_udata8;
}

// The operand after an encoding: a symbol, or a constant when the encoding
// is not pc-relative.
static bool pointer_operand_ok(const asm_expression *exp, unsigned encoding) {
  if (exp->op == EX_symbol) return true;
  return exp->op == EX_constant && (encoding & 0x70) != DW_EH_PE_pcrel;
}

// .cfi_personality and .cfi_lsda.
static void dot_cfi_pointer(unsigned char *encoding_field, asm_expression *value, const char *bad_encoding,
                            const char *missing, const char *wrong) {
  // The encoding is read first, since DW_EH_PE_omit ends the directive without a second operand
  // and withdraws a pointer given earlier. The encoding field is set to a real encoding only once
  // the operand has proved usable; a wrong operand leaves it at DW_EH_PE_omit, so the writer skips
  // the pointer.
  int64_t encoding = cfi_parse_const();
  if (encoding == DW_EH_PE_omit) {
    *encoding_field = DW_EH_PE_omit;
    demand_empty_rest_of_line();
    return;
  }
  if (!encoding_supported(encoding)) {
    anvil_bad("%s", bad_encoding);
    ignore_rest_of_line();
    return;
  }
  if (*input_line_pointer != ',') {
    anvil_bad("%s", missing);
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  expression_and_evaluate(value);
  *encoding_field = static_cast<unsigned char>(pointer_operand_ok(value, static_cast<unsigned>(encoding))
                                                   ? static_cast<unsigned>(encoding)
                                                   : unsigned{DW_EH_PE_omit});
  if (*encoding_field == DW_EH_PE_omit) {
    anvil_bad("%s", wrong);
    ignore_rest_of_line();
    return;
  }
  demand_empty_rest_of_line();
}

static void dot_cfi_personality(int) {
  if (!require_open_procedure()) return;
  fde_record *fde = proc_state()->fde;
  dot_cfi_pointer(
      &fde->personality_encoding, &fde->personality, _("invalid or unsupported encoding in .cfi_personality"),
      _(".cfi_personality requires encoding and symbol arguments"), _("wrong second argument to .cfi_personality"));
}

static void dot_cfi_lsda(int) {
  if (!require_open_procedure()) return;
  fde_record *fde = proc_state()->fde;
  dot_cfi_pointer(&fde->lsda_encoding, &fde->lsda, _("invalid or unsupported encoding in .cfi_lsda"),
                  _(".cfi_lsda requires encoding and symbol arguments"), _("wrong second argument to .cfi_lsda"));
}

static void dot_cfi_val_encoded_addr(int) {
  if (!require_open_procedure()) return;
  advance_to_current_location();
  cfi_insn *insn = alloc_cfi_insn();
  insn->kind = CFI_val_encoded_addr;
  insn->u.ea.reg = cfi_parse_reg();
  cfi_parse_separator();
  int64_t encoding = cfi_parse_const();
  unsigned accepted = encoding_supported(encoding) ? static_cast<unsigned>(encoding) : unsigned{DW_EH_PE_omit};
  cfi_parse_separator();
  expression_and_evaluate(&insn->u.ea.exp);
  if (!pointer_operand_ok(&insn->u.ea.exp, accepted)) accepted = DW_EH_PE_omit;
  // A refused operand still leaves its instruction in the list, but with DW_EH_PE_omit as the
  // encoding, which makes output_cfi_insn write nothing for it.
  insn->u.ea.encoding = accepted;
  if (accepted == DW_EH_PE_omit) {
    anvil_bad(_("wrong third argument to .cfi_val_encoded_addr"));
    ignore_rest_of_line();
    return;
  }
  demand_empty_rest_of_line();
}

static void dot_cfi_startproc(int) {
  if (proc_state()) {
    anvil_bad(_("previous CFI entry not closed (missing .cfi_endproc)"));
    ignore_rest_of_line();
    return;
  }
  // The procedure is opened before the operand is parsed, so a bad operand still leaves it open
  // and later directives do not each complain about a missing .cfi_startproc.
  cfi_new_fde(symbol_temp_new_now());
  bool simple = false;
  skip_one_space();
  if (is_name_beginner(*input_line_pointer)) {
    char *name = input_line_pointer;
    char c = get_symbol_end();
    if (strcmp(name, "simple") == 0) {
      simple = true;
      *input_line_pointer = c;
    } else {
      *input_line_pointer = c;
      // Any word other than "simple" is handed back whole, so that the end-of-line check reports
      // it.
      input_line_pointer = name;
    }
  }
  demand_empty_rest_of_line();
  proc_state()->cur_cfa_offset = 0;
  // A "simple" procedure starts with no instructions; any other gets the target's initial ones.
  if (!simple) ppc_cfi_frame_initial_instructions();
}

static void dot_cfi_endproc(int) {
  if (!proc_state()) {
    anvil_bad(_(".cfi_endproc without corresponding .cfi_startproc"));
    ignore_rest_of_line();
    return;
  }
  cfi_end_fde(symbol_temp_new_now());
  demand_empty_rest_of_line();
}

static void dot_cfi_sections(int) {
  // The set starts empty and replaces the former choice at the end, so the last .cfi_sections in
  // the input decides for all procedures. Without operands it selects neither section, and
  // cfi_finish then writes nothing.
  int sections = 0;
  skip_one_space();
  if (is_name_beginner(*input_line_pointer)) {
    for (;;) {
      char *name = input_line_pointer;
      char c = get_symbol_end();
      if (strcmp(name, ".eh_frame") == 0) {
        sections |= CFI_EMIT_eh_frame;
      } else if (strcmp(name, ".debug_frame") == 0) {
        sections |= CFI_EMIT_debug_frame;
      } else {
        *input_line_pointer = c;
        input_line_pointer = name;
        break;
      }
      *input_line_pointer = c;
      skip_one_space();
      if (*input_line_pointer != ',') break;
      char *comma = input_line_pointer++;
      skip_one_space();
      if (!is_name_beginner(*input_line_pointer)) {
        // A comma not followed by a name is handed back, so that the end-of-line check complains
        // about the comma.
        input_line_pointer = comma;
        break;
      }
    }
  }
  demand_empty_rest_of_line();
  cfi_sections = sections;
}

const pseudo_op_entry cfi_pseudo_table[] = {
    {"cfi_sections", dot_cfi_sections, 0},
    {"cfi_startproc", dot_cfi_startproc, 0},
    {"cfi_endproc", dot_cfi_endproc, 0},
    {"cfi_def_cfa", dot_cfi, DW_CFA_def_cfa},
    {"cfi_def_cfa_register", dot_cfi, DW_CFA_def_cfa_register},
    {"cfi_def_cfa_offset", dot_cfi, DW_CFA_def_cfa_offset},
    {"cfi_adjust_cfa_offset", dot_cfi, CFI_adjust_cfa_offset},
    {"cfi_offset", dot_cfi, DW_CFA_offset},
    {"cfi_rel_offset", dot_cfi, CFI_rel_offset},
    {"cfi_register", dot_cfi, DW_CFA_register},
    {"cfi_return_column", dot_cfi, CFI_return_column},
    {"cfi_restore", dot_cfi, DW_CFA_restore},
    {"cfi_undefined", dot_cfi, DW_CFA_undefined},
    {"cfi_same_value", dot_cfi, DW_CFA_same_value},
    {"cfi_remember_state", dot_cfi, DW_CFA_remember_state},
    {"cfi_restore_state", dot_cfi, DW_CFA_restore_state},
    {"cfi_window_save", dot_cfi, DW_CFA_GNU_window_save},
    {"cfi_escape", dot_cfi_escape, 0},
    {"cfi_signal_frame", dot_cfi, CFI_signal_frame},
    {"cfi_personality", dot_cfi_personality, 0},
    {"cfi_lsda", dot_cfi_lsda, 0},
    {"cfi_val_encoded_addr", dot_cfi_val_encoded_addr, 0},
    {nullptr, nullptr, 0},
};

// ---- Writing -----------------------------------------------------------------------

static unsigned encoding_size(unsigned encoding) {
  // Absence has to be tested first: 0xff & 7 is 7, which the switch treats as an internal error.
  // For 0x1b the masked format is 3, giving four bytes.
  if (encoding == DW_EH_PE_omit) return 0;
  switch (encoding & 7) {
    case DW_EH_PE_absptr: return address_size();
    case DW_EH_PE_udata2: return 2;
    case DW_EH_PE_udata4: return 4;
    case DW_EH_PE_udata8: return 8;
    default: anvil_internal();
  }
}

// A pointer in its encoding: pc-relative ones count from where they stand.
static void out_encoded_pointer(asm_expression exp, unsigned encoding, unsigned size) {
  // Taking the expression by value lets it be rewritten here without touching the recorded one.
  // The subtracted symbol must be made right before the value is emitted, as it marks the position
  // the pointer counts from.
  if ((encoding & 0x70) == DW_EH_PE_pcrel) {
    exp.op = EX_subtract;
    exp.op_symbol = symbol_temp_new_now();
  }
  emit_expr(&exp, size);
}

static void output_cfi_insn(cfi_insn *insn) {
  int64_t offset;
  unsigned regno;
  switch (insn->kind) {
    case DW_CFA_advance_loc: {
      asm_symbol *from = insn->u.ll.from;
      asm_symbol *to = insn->u.ll.to;
      // In one frag the distance is known, so the shortest form is chosen right away. Eight bytes
      // scale to 2 and give the single byte 0x42; 256 bytes scale to 64, just above 0x3f, and give
      // 0x02 0x40.
      if (symbol_get_frag(to) == symbol_get_frag(from)) {
        kodo_vma scaled = (S_GET_VALUE(to) - S_GET_VALUE(from)) / CODE_ALIGNMENT;
        if (scaled <= 0x3f) {
          out_byte(static_cast<int>(DW_CFA_advance_loc + scaled));
        } else if (scaled <= 0xff) {
          out_byte(DW_CFA_advance_loc1);
          out_byte(static_cast<int>(scaled));
        } else if (scaled <= 0xffff) {
          out_byte(DW_CFA_advance_loc2);
          out_two(scaled);
        } else {
          out_byte(DW_CFA_advance_loc4);
          out_four(scaled);
        }
      } else {
        asm_expression exp;
        memset(&exp, 0, sizeof exp);
        exp.op = EX_subtract;
        exp.add_symbol = to;
        exp.op_symbol = from;
        // The opcode byte goes first, as in hand-written data; the frag
        // rewrites it once the distance is known.
        out_byte(DW_CFA_advance_loc4);
        // Four bytes are reserved, enough for the longest operand. The frag also gets the offset
        // of the opcode byte just written, frag_now_fix() - 1, and the frag holding it, because
        // the opcode can change along with the operand's size.
        frag_var(frag_kind::cfa, 4, 0, CODE_ALIGNMENT << 3, make_expr_symbol(&exp), frag_now_fix() - 1,
                 reinterpret_cast<char *>(frag_now));
      }
      break;
    }
    case DW_CFA_def_cfa:
      offset = insn->u.ri.offset;
      // The plain form takes an unsigned, unscaled offset. A negative one needs the signed form,
      // whose operand is divided by the data alignment: with an alignment of -8, an offset of -16
      // is written as 2.
      if (offset < 0) {
        out_byte(DW_CFA_def_cfa_sf);
        out_uleb128(insn->u.ri.reg);
        out_sleb128(offset / ppc_cie_data_alignment);
      } else {
        out_byte(DW_CFA_def_cfa);
        out_uleb128(insn->u.ri.reg);
        out_uleb128(static_cast<kodo_vma>(offset));
      }
      break;
    case DW_CFA_def_cfa_register:
    case DW_CFA_undefined:
    case DW_CFA_same_value:
      out_byte(insn->kind);
      out_uleb128(insn->u.r);
      break;
    case DW_CFA_def_cfa_offset:
      offset = insn->u.i;
      if (offset < 0) {
        out_byte(DW_CFA_def_cfa_offset_sf);
        out_sleb128(offset / ppc_cie_data_alignment);
      } else {
        out_byte(DW_CFA_def_cfa_offset);
        out_uleb128(static_cast<kodo_vma>(offset));
      }
      break;
    case DW_CFA_restore:
      regno = insn->u.r;
      // Registers up to 63 fit in the low six bits of the opcode: register 31 gives 0xc0 + 31 =
      // 0xdf. Register 65 needs the extended form, 0x06 followed by 0x41.
      if (regno <= 0x3f) {
        out_byte(static_cast<int>(DW_CFA_restore + regno));
      } else {
        out_byte(DW_CFA_restore_extended);
        out_uleb128(regno);
      }
      break;
    case DW_CFA_offset:
      regno = insn->u.ri.reg;
      // The sign is tested after the division. With a negative data alignment, a save below the
      // CFA becomes positive and takes a short form, while one above it becomes negative and needs
      // the signed form.
      offset = insn->u.ri.offset / ppc_cie_data_alignment;
      if (offset < 0) {
        out_byte(DW_CFA_offset_extended_sf);
        out_uleb128(regno);
        out_sleb128(offset);
      } else if (regno <= 0x3f) {
        out_byte(static_cast<int>(DW_CFA_offset + regno));
        out_uleb128(static_cast<kodo_vma>(offset));
      } else {
        out_byte(DW_CFA_offset_extended);
        out_uleb128(regno);
        out_uleb128(static_cast<kodo_vma>(offset));
      }
      break;
    case DW_CFA_register:
      out_byte(DW_CFA_register);
      out_uleb128(insn->u.rr.reg1);
      out_uleb128(insn->u.rr.reg2);
      break;
    case DW_CFA_remember_state:
    case DW_CFA_restore_state:
    case DW_CFA_GNU_window_save: out_byte(insn->kind); break;
    case CFI_escape:
      for (cfi_escape_data *e = insn->u.esc; e; e = e->next) emit_expr(&e->exp, 1);
      break;
    case CFI_val_encoded_addr: {
      unsigned encoding = insn->u.ea.encoding;
      if (encoding == DW_EH_PE_omit) break;
      out_byte(DW_CFA_val_expression);
      out_uleb128(insn->u.ea.reg);
      // The expression's length precedes it and counts the operator, the encoding byte if there is
      // one, and the address. With encoding 0x1b that is 2 + 4 = 6; an absolute address of eight
      // bytes gives 1 + 8 = 9.
      unsigned size = encoding_size(encoding);
      if (encoding == DW_EH_PE_absptr) {
        out_uleb128(1 + size);
        out_byte(DW_OP_addr);
      } else {
        out_uleb128(2 + size);
        out_byte(DW_OP_GNU_encoded_addr);
        out_byte(static_cast<int>(encoding));
      }
      out_encoded_pointer(insn->u.ea.exp, encoding, size);
      break;
    }
    default: anvil_internal();
  }
}

static void output_cie(cie_record *cie, bool eh_frame, int align) {
  // The start must be marked before the length field, because the FDEs refer back to this point.
  cie->start_address = symbol_temp_new_now();
  asm_symbol *after_size_address = symbol_temp_make();
  asm_symbol *end_address = symbol_temp_make();

  out_difference(end_address, after_size_address, 0, 4);
  symbol_set_value_now(after_size_address);
  // This word tells a CIE from an FDE, and the two sections use different values for it.
  out_four(eh_frame ? 0 : 0xffffffffu);
  out_byte(CIE_VERSION);
  // The letters announce the augmentation data further down, whose items must follow in the same
  // order: personality, LSDA encoding, FDE encoding. "S" has no data. The leading "z" promises a
  // size before the data, which lets a reader skip it.
  if (eh_frame) {
    out_byte('z');
    if (cie->personality_encoding != DW_EH_PE_omit) out_byte('P');
    if (cie->lsda_encoding != DW_EH_PE_omit) out_byte('L');
    out_byte('R');
    if (cie->signal_frame) out_byte('S');
  }
  out_byte(0);
  out_uleb128(CODE_ALIGNMENT);
  out_sleb128(ppc_cie_data_alignment);
  out_byte(static_cast<int>(cie->return_column));
  if (eh_frame) {
    // Counts the FDE encoding byte, the LSDA encoding byte if present, and the personality's
    // encoding byte and pointer. With 0x1b for both the personality and the LSDA this is 1 + 1 + 1
    // + 4 = 7.
    unsigned augmentation_size = 1 + (cie->lsda_encoding != DW_EH_PE_omit);
    if (cie->personality_encoding != DW_EH_PE_omit) augmentation_size += 1 + encoding_size(cie->personality_encoding);
    out_uleb128(augmentation_size);
    if (cie->personality_encoding != DW_EH_PE_omit) {
      out_byte(cie->personality_encoding);
      out_encoded_pointer(cie->personality, cie->personality_encoding, encoding_size(cie->personality_encoding));
    }
    if (cie->lsda_encoding != DW_EH_PE_omit) out_byte(cie->lsda_encoding);
    out_byte(FDE_ENCODING);
  }
  for (cfi_insn *i = cie->first; i != cie->end; i = i->next) output_cfi_insn(i);
  // The padding lies before end_address and so counts in the record's length; DW_CFA_nop makes it
  // harmless to a reader of the instructions.
  frag_align(align, DW_CFA_nop, 0);
  symbol_set_value_now(end_address);
}

static void output_fde(fde_record *fde, cie_record *cie, bool eh_frame, cfi_insn *first, int align) {
  asm_symbol *after_size_address = symbol_temp_make();
  asm_symbol *end_address = symbol_temp_make();

  out_difference(end_address, after_size_address, 0, 4);
  symbol_set_value_now(after_size_address);
  unsigned addr_size;
  if (eh_frame) {
    // In .eh_frame the CIE is found by the distance back from this field, which after_size_address
    // marks. In .debug_frame the field holds the CIE's offset in the section instead.
    out_difference(after_size_address, cie->start_address, 0, 4);
    out_difference(fde->start_address, symbol_temp_new_now(), 0, 4);
    addr_size = 4;
  } else {
    out_symbol(cie->start_address, 4);
    addr_size = address_size();
    out_symbol(fde->start_address, addr_size);
  }
  out_difference(fde->end_address, fde->start_address, 0, addr_size);

  // The size is 0 without an LSDA pointer. The size byte is still written in .eh_frame, as each
  // CIE there has the "z" augmentation.
  unsigned augmentation_size = encoding_size(fde->lsda_encoding);
  if (eh_frame) out_uleb128(augmentation_size);
  if (fde->lsda_encoding != DW_EH_PE_omit) out_encoded_pointer(fde->lsda, fde->lsda_encoding, augmentation_size);

  // Starts at the first instruction the CIE does not hold; what comes before is taken from the CIE
  // and must not be repeated here.
  for (; first; first = first->next) output_cfi_insn(first);
  frag_align(align, DW_CFA_nop, 0);
  symbol_set_value_now(end_address);
}

// Instructions that end the part of an FDE a CIE can hold.
static bool ends_cie_part(const cfi_insn *insn) {
  return insn->kind == DW_CFA_advance_loc || insn->kind == DW_CFA_remember_state || insn->kind == CFI_escape ||
         insn->kind == CFI_val_encoded_addr;
}

// What a CIE shares with the FDEs that use it, as one text: the return
// column, the signal-frame flag, the pointer encodings, the personality and
// the instructions before the first that ends a CIE's part.  A CIE serves an
// FDE exactly when their keys are equal, so a hash table finds it in one
// lookup however many CIEs the section holds.  `end' receives the first
// instruction the CIE does not hold.
static std::string cie_key(const fde_record *fde, cfi_insn **end) {
  std::string key;
  // Each value takes eight bytes, and a kind fixes how many operands follow it, so two different
  // instruction sequences cannot yield the same text.
  auto put = [&key](uint64_t value) { key.append(reinterpret_cast<const char *>(&value), sizeof value); };
  put(fde->return_column);
  put(fde->signal_frame);
  put(fde->personality_encoding);
  put(fde->lsda_encoding);
  if (fde->personality_encoding != DW_EH_PE_omit) {
    const asm_expression &p = fde->personality;
    put(p.op);
    put(static_cast<uint64_t>(p.add_number));
    if (p.op == EX_constant)
      put(p.is_unsigned);
    else if (p.op == EX_symbol)
      put(reinterpret_cast<uintptr_t>(p.add_symbol));
    else
      anvil_internal();
  }
  cfi_insn *i = fde->instructions;
  for (; i && !ends_cie_part(i); i = i->next) {
    put(static_cast<uint64_t>(i->kind));
    switch (i->kind) {
      case DW_CFA_offset:
      case DW_CFA_def_cfa:
        put(i->u.ri.reg);
        put(static_cast<uint64_t>(i->u.ri.offset));
        break;
      case DW_CFA_register:
        put(i->u.rr.reg1);
        put(i->u.rr.reg2);
        break;
      case DW_CFA_def_cfa_register:
      case DW_CFA_restore:
      case DW_CFA_undefined:
      case DW_CFA_same_value: put(i->u.r); break;
      case DW_CFA_def_cfa_offset: put(static_cast<uint64_t>(i->u.i)); break;
      default:  // restore-state and window-save have no operands
        break;
    }
  }
  *end = i;
  return key;
}

// Holds the CIEs of the section being written. Whether that is .eh_frame is not part of the key,
// so forget_cies must run before another section is started.
static std::unordered_map<std::string, cie_record *> cie_index;

// Returns the matching CIE or writes a new one on the spot. It must therefore be called before any
// byte of the FDE goes out, or the CIE would land inside that record. pfirst is set in either
// case, to the point in this FDE's own list where its private part begins.
static cie_record *select_cie_for_fde(fde_record *fde, bool eh_frame, cfi_insn **pfirst, int align) {
  std::string key = cie_key(fde, pfirst);
  auto found = cie_index.find(key);
  if (found != cie_index.end()) return found->second;

  auto *cie = static_cast<cie_record *>(xmalloc(sizeof(cie_record)));
  cie->next = cie_root;
  cie_root = cie;
  cie->return_column = fde->return_column;
  cie->signal_frame = fde->signal_frame;
  cie->personality_encoding = fde->personality_encoding;
  cie->lsda_encoding = fde->lsda_encoding;
  cie->personality = fde->personality;
  cie->first = fde->instructions;
  cie->end = *pfirst;
  cie_index.emplace(std::move(key), cie);
  output_cie(cie, eh_frame, align);
  return cie;
}

// Frees the records but not the instructions they point to, which belong to the FDEs.
static void forget_cies() {
  cie_index.clear();
  while (cie_root) {
    cie_record *next = cie_root->next;
    free(cie_root);
    cie_root = next;
  }
}

// In .debug_frame the condition register is numbered 64.
static unsigned debug_frame_regno(unsigned regno) { return regno == 70 ? 64 : regno; }

// Renumbers the recorded instructions in place, so it must not run until .eh_frame has been
// written with the original numbers. Raw bytes from .cfi_escape are left as they were given.
static void cfi_change_reg_numbers(cfi_insn *insn) {
  for (; insn; insn = insn->next) switch (insn->kind) {
      case DW_CFA_def_cfa:
      case DW_CFA_offset: insn->u.ri.reg = debug_frame_regno(insn->u.ri.reg); break;
      case DW_CFA_def_cfa_register:
      case DW_CFA_undefined:
      case DW_CFA_same_value:
      case DW_CFA_restore: insn->u.r = debug_frame_regno(insn->u.r); break;
      case DW_CFA_register:
        insn->u.rr.reg1 = debug_frame_regno(insn->u.rr.reg1);
        insn->u.rr.reg2 = debug_frame_regno(insn->u.rr.reg2);
        break;
      case CFI_val_encoded_addr: insn->u.ea.reg = debug_frame_regno(insn->u.ea.reg); break;
      default: break;
    }
}

static void close_open_fde(fde_record *fde) {
  if (fde->end_address) return;
  anvil_bad(_("open CFI at the end of file; missing .cfi_endproc directive"));
  // Gives the unfinished procedure an empty range so that the writer has a valid end symbol. It
  // also keeps the error from being repeated when the second section is written.
  fde->end_address = fde->start_address;
}

void cfi_finish() {
  if (!all_fde_data) return;

  // .eh_frame has to come first, since the pass for .debug_frame clears the pointer encodings and
  // renumbers registers in the same records.
  if (cfi_sections & CFI_EMIT_eh_frame) {
    // Alignments are powers of two: 3 stands for 8 bytes, 2 for 4.
    int section_align = address_size() == 8 ? 3 : 2;
    kodo_section *seg = subseg_new(".eh_frame", 0);
    kodo_set_section_flags(stdoutput, seg, SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA);
    subseg_set(seg, 0);
    record_alignment(seg, section_align);
    // The advance shrinking for hand-written data must leave this alone.
    int saved_traditional = flag_traditional_format;
    flag_traditional_format = 1;
    for (fde_record *fde = all_fde_data; fde; fde = fde->next) {
      close_open_fde(fde);
      cfi_insn *first;
      cie_record *cie = select_cie_for_fde(fde, true, &first, 2);
      // Records inside the section are padded to four bytes; the last FDE is padded to the
      // section's full alignment, which fills the section up with no-ops that belong to a record.
      output_fde(fde, cie, true, first, fde->next ? 2 : section_align);
    }
    flag_traditional_format = saved_traditional;
  }

  if (cfi_sections & CFI_EMIT_debug_frame) {
    forget_cies();
    // Turns the address size into a power of two: ffs(8) - 1 = 3 and ffs(4) - 1 = 2.
    int align = ffs(static_cast<int>(address_size())) - 1;
    kodo_section *seg = subseg_new(".debug_frame", 0);
    kodo_set_section_flags(stdoutput, seg, SEC_READONLY | SEC_DEBUGGING);
    subseg_set(seg, 0);
    record_alignment(seg, align);
    for (fde_record *fde = all_fde_data; fde; fde = fde->next) {
      close_open_fde(fde);
      // .debug_frame carries no augmentation, so the pointers are dropped before the key is built.
      // Procedures that differed just in personality or LSDA encoding can then share a CIE.
      fde->personality_encoding = DW_EH_PE_omit;
      fde->lsda_encoding = DW_EH_PE_omit;
      cfi_change_reg_numbers(fde->instructions);
      cfi_insn *first;
      cie_record *cie = select_cie_for_fde(fde, false, &first, align);
      output_fde(fde, cie, false, first, align);
    }
  }
  forget_cies();
}
