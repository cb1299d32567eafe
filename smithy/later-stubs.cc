// Stand-ins for the macro processor, conditional assembly, the listing, DWARF
// line information, call-frame information, frame-advance shrinking and
// stabs, in the least form the rest of the assembler calls: no macro is
// ever defined, no line is ever skipped, nothing is listed, no debugging
// data is generated.  Their directives report that they are not available.
#include "smithy/as.h"

// Answers calls into the macro, conditional, listing and debug modules with fixed results and
// keeps no state beyond two globals that stay empty. Directive handlers either report through
// not_available or silently drop their operands; both ways use ignore_rest_of_line, so the reader
// gets past the operands. Hooks called during ordinary assembly do nothing or return a neutral
// value. The frag estimate, relax and convert routines stop through anvil_internal, because
// nothing here creates a frag that would need them.
static void not_available(const char *directive) {
  anvil_bad(_("directive %s is not available"), directive);
  ignore_rest_of_line();
}

int macro_defined;
void macro_init(int, int, int, size_t (*)(const char *, size_t, string_buffer *, int64_t *)) { macro_defined = 0; }
// A result of 0 means the line is no macro call. The expansion buffer, the error and the entry are
// left untouched, so a caller must not read them after 0.
int check_macro(const char *, string_buffer *, const char **, macro_entry **) { return 0; }
void s_macro(int) { not_available(".macro"); }
void s_bad_end(int endr) { not_available(endr ? ".endr" : ".endm"); }
void s_mexit(int) { not_available(".exitm"); }
void s_purgem(int) { not_available(".purgem"); }
void s_irp(int irpc) { not_available(irpc ? ".irpc" : ".irp"); }
void s_rept(int) { not_available(".rept"); }
void s_altmacro(int on) { not_available(on ? ".altmacro" : ".noaltmacro"); }
void s_mri(int) { not_available(".mri"); }

void s_if(int) { not_available(".if"); }
void s_ifdef(int) { not_available(".ifdef"); }
void s_ifc(int) { not_available(".ifc"); }
void s_ifeqs(int) { not_available(".ifeqs"); }
void s_ifb(int) { not_available(".ifb"); }
void s_elseif(int) { not_available(".elseif"); }
void s_else(int) { not_available(".else"); }
void s_endif(int) { not_available(".endif"); }
void cond_finish_check(int) {}
int ignore_input() { return 0; }
// Compares handler addresses, so the name under which a directive was found does not matter. s_ifb
// and s_elseif are not in the test and give false.
bool cond_handler_exempt_from_mri_align(void (*h)(int)) {
  return h == s_if || h == s_ifdef || h == s_ifc || h == s_ifeqs || h == s_else || h == s_endif;
}

// Stays null here, so code that reads it has to test it first.
list_line_info *listing_tail;
void listing_file(const char *) {}
void listing_newline(char *) {}
void listing_statement(char *) {}
void listing_error(const char *) {}
void listing_warning(const char *) {}
void listing_source_line(unsigned) {}
void listing_source_file(const char *) {}
void listing_print(const char *, char **) {}
// The listing directives are accepted without a message, unlike those that go through
// not_available.
void listing_eject(int) { ignore_rest_of_line(); }
void listing_list(int) { ignore_rest_of_line(); }
void listing_psize(int) { ignore_rest_of_line(); }
void listing_nopage(int) { ignore_rest_of_line(); }
void listing_title(int) { ignore_rest_of_line(); }

void dwarf2_init() {}
void dwarf2_finish() {}
void dwarf2_emit_label(asm_symbol *) {}
void dwarf2_emit_insn(int) {}
void dwarf2_directive_file(int) { s_app_file(0); }
void dwarf2_directive_loc(int) { ignore_rest_of_line(); }
void dwarf2_directive_loc_mark_labels(int) { ignore_rest_of_line(); }
// There is no return statement: this relies on anvil_internal not coming back.
int dwarf2dbg_estimate_size_before_relax(asm_frag *) { anvil_internal(); }
int dwarf2dbg_relax_frag(asm_frag *) { anvil_internal(); }
void dwarf2dbg_convert_frag(asm_frag *) { anvil_internal(); }

// Holds just the null terminator, so a walk over the table ends at once.
const pseudo_op_entry cfi_pseudo_table[] = {{nullptr, nullptr, 0}};
void cfi_finish() {}
void cfi_add_CFA_def_cfa(unsigned, int64_t) {}

int check_eh_frame(asm_expression *, unsigned *) { return 0; }
int eh_frame_estimate_size_before_relax(asm_frag *) { anvil_internal(); }
int eh_frame_relax_frag(asm_frag *) { anvil_internal(); }
void eh_frame_convert_frag(asm_frag *) { anvil_internal(); }

void s_stab(int) { not_available(".stabs"); }
void s_xstab(int) { not_available(".xstabs"); }
void stabs_generate_asm_file() {}
void stabs_generate_asm_lineno() {}
void stabs_generate_asm_func(const char *, const char *) {}
void stabs_generate_asm_endfunc(const char *, const char *) {}
unsigned get_stab_string_offset(const char *, const char *) { return 1; }
