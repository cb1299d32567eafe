/* The linker's process-wide settings: the two settings records, the link
   configuration handed to the object-file library, and the state that the
   driver, the options and the scripts share.  */
#ifndef LNK_LNK_H
#define LNK_LNK_H

#include <libintl.h>

#include <cstdint>
#include <cstdio>

#include "kodo/kodo.h"

/* Messages of the linker are translated in the "lnk" domain (the ELF
   headers of the library bring its own definition, which this replaces).  */
#undef _
#undef N_
#define _(text) dgettext("lnk", text)
#define N_(text) (text)

enum lnk_sort_common { sort_common_none = 0, sort_common_ascending = 1, sort_common_descending = 2 };

struct lnk_config {
  bool magic_demand_paged;
  bool make_executable;
  bool dynamic_link;
  bool has_shared;
  bool build_constructors;
  bool warn_constructors;
  bool warn_common;
  bool warn_once;
  bool warn_multiple_gp;
  bool warn_section_align;
  bool fatal_warnings;
  int sort_common;
  bool text_read_only;
  bool stats;
  bool unique_orphan_sections;
  bool only_cmd_line_lib_dirs;
  char rpath_separator;
  const char *map_filename;
  FILE *map_file;
  uint32_t split_by_reloc;
  uint64_t split_by_file;
  uint64_t hash_table_size;
  kodo_vma maxpagesize;
  kodo_vma commonpagesize;
};

enum lnk_endian { ENDIAN_UNSET = 0, ENDIAN_BIG = 1, ENDIAN_LITTLE = 2 };
enum lnk_symbolic { symbolic_unset = 0, symbolic = 1, symbolic_functions = 2 };
enum lnk_dynamic_list { dynamic_list_unset = 0, dynamic_list_data = 1, dynamic_list = 2 };

struct lnk_command_line {
  bool force_common_definition;
  bool inhibit_common_definition;
  int relax;
  bool embedded_relocs;
  bool force_exe_suffix;
  bool cref;
  bool warn_mismatch;
  bool warn_search_mismatch;
  signed char check_section_addresses;
  bool accept_unknown_input_arch;
  int endian;
  int symbolic;
  int dynamic_list;
  const char *interpreter;
  const char *soname;
  char *rpath;
  char *rpath_link;
  const char *filter_shlib;
  const char **auxiliary_filters;
  const char *version_exports_section;
  const char *default_script;
};

/* Relaxation runs only when command_line.relax is this value.  */
inline bool relaxation_enabled() {
  extern lnk_command_line command_line;
  return command_line.relax == 0;
}

extern lnk_config config;
extern lnk_command_line command_line;
extern kodo_link_info link_info;

extern const char *program_name;
extern const char *output_filename;
extern const char *default_target;
extern bool demangling;
extern bool trace_files;
extern bool trace_file_tries;
extern bool version_printed;
extern bool force_make_executable;
extern int overflow_cutoff_limit;
extern const char *lnk_sysroot;
extern char *lnk_canon_sysroot;
extern int lnk_canon_sysroot_len;
extern unsigned int g_switch_value;
extern bool add_DT_NEEDED_for_dynamic;
extern bool add_DT_NEEDED_for_regular;
extern bool whole_archive;
/* --sort-section: 0 none, 1 name, 2 alignment.  */
extern int sort_section;
extern FILE *saved_script_handle;
extern FILE *previous_script_handle;

/* Which start symbol the next parse uses.  */
enum lnk_parser_input {
  input_none = 0,
  input_script = 1,
  input_mri_script = 2,
  input_version_script = 3,
  input_dynamic_list = 4,
  input_defsym = 5
};
extern int parser_input;
extern const char *lex_string;
extern bool parsing_defsym;

/* The linker's link callbacks (lnkcallbacks.cc).  */
extern const kodo_link_callbacks link_callbacks;
void add_keepsyms_file(const char *filename);
void add_wrap(const char *name);
void add_ysym(const char *name);

/* The program (lnkmain.cc); lnk.cc holds only main.  */
int lnk_main(int argc, char **argv);
void remove_output();

/* Refuses (fatally) to write NAME when it is an input of the link or another
   of its outputs; otherwise claims it.  */
void claim_output_file(const char *name);
/* The same for the link's output, which may be claimed again by name, and
   its --force-exe-suffix copy.  */
void claim_link_output(const char *name);
/* The name of the --force-exe-suffix copy of the output NAME (to be freed),
   or null when none is made.  */
char *exe_copy_name(const char *name);
char *get_relative_sysroot(const char *bin_directory);

/* Options (lnkopts.cc).  */
void parse_args(unsigned int argc, char **argv);
void set_segment_start(const char *section, const char *address);
/* Appends TEXT to the list *LIST of components separated by
   config.rpath_separator unless it is one of them already.  */
void append_unique_component(char **list, const char *text);

#endif /* LNK_LNK_H */
