// The interfaces through which the generic assembler reaches the macro
// processor, conditional assembly, the listing, DWARF line information,
// call-frame information, frame-advance shrinking and stabs.
#ifndef SMITHY_LATER_H
#define SMITHY_LATER_H

// Macros.
struct macro_entry;
extern int macro_defined;
void macro_init(int alternate, int mri, int strip, size_t (*expr)(const char *, size_t, string_buffer *, int64_t *));
int check_macro(const char *line, string_buffer *expand, const char **error, macro_entry **info = nullptr);
void s_macro(int arg);
void s_bad_end(int endr);
void s_mexit(int arg);
void s_purgem(int arg);
void s_irp(int irpc);
void s_rept(int arg);
void s_altmacro(int on);
void s_mri(int arg);

// Conditional assembly.
void s_if(int arg);
void s_ifdef(int test_defined);
void s_ifc(int arg);
void s_ifeqs(int arg);
void s_ifb(int test_blank);
void s_elseif(int arg);
void s_else(int arg);
void s_endif(int arg);
void cond_finish_check(int nest);
int ignore_input();
// True for the conditional directives, which are exempt from the pending MRI alignment.
bool cond_handler_exempt_from_mri_align(void (*handler)(int));

// Listing.
extern list_line_info *listing_tail;
void listing_file(const char *name);
void listing_newline(char *line);
void listing_statement(char *position);
void listing_error(const char *message);
void listing_warning(const char *message);
void listing_source_line(unsigned line);
void listing_source_file(const char *name);
void listing_print(const char *name, char **argv);
void listing_eject(int arg);
void listing_list(int on);
void listing_psize(int width_only);
void listing_nopage(int arg);
void listing_title(int depth);

// DWARF line information.
void dwarf2_init();
void dwarf2_finish();
void dwarf2_emit_label(asm_symbol *label);
void dwarf2_emit_insn(int size);
void dwarf2_directive_file(int arg);
void dwarf2_directive_loc(int arg);
void dwarf2_directive_loc_mark_labels(int arg);
int dwarf2dbg_estimate_size_before_relax(asm_frag *frag);
int dwarf2dbg_relax_frag(asm_frag *frag);
void dwarf2dbg_convert_frag(asm_frag *frag);

// Call-frame information.
extern const pseudo_op_entry cfi_pseudo_table[];
void cfi_finish();
void cfi_add_CFA_def_cfa(unsigned reg, int64_t offset);

// Frame-advance shrinking.
int check_eh_frame(asm_expression *exp, unsigned *size);
int eh_frame_estimate_size_before_relax(asm_frag *frag);
int eh_frame_relax_frag(asm_frag *frag);
void eh_frame_convert_frag(asm_frag *frag);

// Stabs.
void s_stab(int what);
void s_xstab(int what);
void stabs_generate_asm_file();
void stabs_generate_asm_lineno();
void stabs_generate_asm_func(const char *name, const char *label);
void stabs_generate_asm_endfunc(const char *name, const char *label);
unsigned get_stab_string_offset(const char *string, const char *stabstr_secname);

#endif
