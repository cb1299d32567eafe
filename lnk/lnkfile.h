/* Finding and opening the linker's files: inputs, libraries along the
   search path, and scripts.  */
#ifndef LNK_LNKFILE_H
#define LNK_LNKFILE_H

#include <cstdio>

#include "kodo/kodo.h"

struct lang_input_stmt;

struct lnkfile_search_dir {
  lnkfile_search_dir *next;
  const char *name;
  bool cmdline;
  bool sysrooted;
};

struct lnkfile_search_arch {
  lnkfile_search_arch *next;
  const char *name;
};

extern lnkfile_search_dir *search_head;
extern const char *lnkfile_input_filename;
extern bool lnkfile_assumed_script;
extern kodo_architecture lnkfile_output_architecture;
extern unsigned long lnkfile_output_machine;
extern const char *lnkfile_output_machine_name;

void lnkfile_add_library_path(const char *name, bool cmdline);
void lnkfile_add_arch(const char *name);
void lnkfile_set_output_arch(const char *name, kodo_architecture default_arch);
void lnkfile_open_file(lang_input_stmt *entry);
bool lnkfile_open_file_search(const char *arch, lang_input_stmt *entry, const char *lib, const char *suffix);
bool lnkfile_try_open_kodo(const char *attempt, lang_input_stmt *entry);
/* NAME was opened to be read: when it is a file this link writes (an input
   met after the outputs were begun, such as one a script names or a search
   finds), the link fails, with the outputs gone and every file of their
   names as it was.  */
void lnkfile_note_input(const char *name);
/* The same for the files a thin archive names, before any is read for
   its symbols.  */
void lnkfile_note_thin_members(kodo_file *archive);
/* The member of ARCHIVE after MEMBER (the first for null), or null at its
   end; a walk that cannot go on (the archive shrank, a header is damaged)
   fails the link.  */
kodo_file *lnkfile_next_member(kodo_file *archive, kodo_file *member);
void lnkfile_open_command_file(const char *name);
void lnkfile_open_default_command_file(const char *name);
bool is_sysrooted_pathname(const char *name, bool notsame);
bool check_for_scripts_dir(const char *dir);
FILE *try_open(const char *name, const char *exten);

#endif /* LNK_LNKFILE_H */
