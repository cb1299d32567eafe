/* The PowerPC ELF emulation: the hooks that the three emulation records
   (elf32ppc, elf32ppclinux, elf32ppcsim) share.  */
#ifndef LNK_PPC32ELF_H
#define LNK_PPC32ELF_H

#include <cstdio>

#include "lnk/lnkemul.h"

void vlkelf32ppc_before_parse();
void ppc_after_open();
void ppc_before_allocation();
void vlkelf32ppc_after_allocation();
bool vlkelf32ppc_open_dynamic_archive(const char *arch, lnkfile_search_dir *, lang_input_stmt *);
lang_output_section_stmt *vlkelf32ppc_place_orphan(kodo_section *, const char *secname, int constraint);
void vlkelf32ppc_add_options(int, char **, int, long_option **, int, long_option **);
bool vlkelf32ppc_handle_option(int);
void vlkelf32ppc_list_options(FILE *);
bool vlkelf32ppc_load_symbols(lang_input_stmt *);

/* Pieces of the after-open hook with files of their own.  */
void vlkelf32ppc_create_build_id();
void vlkelf32ppc_search_needed();
/* Puts SHF_LINK_ORDER input sections in their final order; true when an
   order changed (the sections must be sized again).  */
bool elf_sort_link_order_sections();

/* Built-in scripts: the suffix the link configuration selects, and the
   text of the script with that suffix.  */
const char *elf32ppc_script_suffix();
const char *elf32ppc_builtin_script(const char *suffix);

extern const lnk_emulation lnk_elf32ppc_emulation;
extern const lnk_emulation lnk_elf32ppclinux_emulation;
extern const lnk_emulation lnk_elf32ppcsim_emulation;

#endif /* LNK_PPC32ELF_H */
