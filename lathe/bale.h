// The archiver's settings and the functions its command letters, its
// librarian scripts and its emulation hooks share.
#ifndef LATHE_BALE_H
#define LATHE_BALE_H

#include <cstdio>

#include "kodo/kodo.h"

enum bale_operation {
  bale_op_none = 0,
  bale_op_delete = 1,
  bale_op_replace = 2,
  bale_op_table = 3,
  bale_op_print = 4,
  bale_op_extract = 5,
  bale_op_move = 6,
  bale_op_quick_append = 7
};

enum bale_position { pos_default = 0, pos_before = 1, pos_after = 2, pos_end = 3 };

extern int silent_create;
extern int verbose;
extern int preserve_dates;
extern int newer_only;
extern int write_armap;
extern int deterministic;
extern const char *posname;
extern bale_position postype;
extern int interactive;
extern int operation_alters_arch;
extern int is_balemap;
extern int counted_name_mode;
extern int counted_name_counter;
extern int bale_truncate;
extern int full_pathname;
extern int make_thin_archive;
extern int mri_mode;
extern const char *output_filename;
extern FILE *output_file;
extern kodo_file *output_kodo;

// Set when a member could not be handled without stopping the run (an
// unsafe member name); the run then ends with status 1.
extern int bale_failed;

kodo_file *open_inarch(const char *archive_name, const char *file);
void extract_file(kodo_file *member);
void write_archive(kodo_file *archive);
// Whether a file added under this name would become a member that readers
// take for an archive index ("__.SYMDEF").
bool is_index_name(const char *file);
// Refuses, before anything is written, a member of the chain from FIRST on
// whose name ARCHIVE, about to be written, would not give back.
void check_member_names(kodo_file *archive, kodo_file *first);
// Closes the files of an archive chain that were opened to be added.
void close_added_files(kodo_file *chain);
int balemap_only(const char *archive_name);
[[noreturn]] void usage(int help);

// The librarian script run from standard input.
void mri_emul(void);

// The emulation hooks (the configured record is the default one).
struct bale_emulation {
  void (*usage)(FILE *);
  bool (*append)(kodo_file **link, const char *file_name, bool verbose, bool flatten);
  bool (*replace)(kodo_file **link, const char *file_name, bool verbose);
  bool (*parse_arg)(char *argument);
};

extern const bale_emulation bin_vanilla_emulation;

void bale_emul_usage(FILE *stream);
bool bale_emul_append(kodo_file **link, const char *file_name, bool verbose, bool flatten);
bool bale_emul_replace(kodo_file **link, const char *file_name, bool verbose);
bool bale_emul_parse_arg(char *argument);

#endif
