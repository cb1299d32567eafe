// Stabs debugging entries: the .stabs, .stabn, .stabd and .xstabs
// directives, and the generator of line, file and function entries for
// assembler source (--gstabs).
#ifndef SMITHY_STABS_H
#define SMITHY_STABS_H

enum { N_FUN = 0x24, N_SLINE = 0x44, N_SO = 0x64, N_LSYM = 0x80, N_SOL = 0x84 };

extern int outputting_stabs_line_debug;

void s_stab(int what);
void s_xstab(int what);
unsigned get_stab_string_offset(const char *string, const char *stabstr_secname);
void stabs_generate_asm_file();
void stabs_generate_asm_lineno();
void stabs_generate_asm_func(const char *funcname, const char *startlabname);
void stabs_generate_asm_endfunc(const char *funcname, const char *startlabname);

// Line entries for the ECOFF debugging setting (smithy/ecoff).
void ecoff_generate_asm_lineno();

#endif
