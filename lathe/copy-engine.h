// The object-copying engine shared by the stripper and the copier mode: its
// settings, the per-section option records, the symbol-name tables and the
// functions that copy one file.
#ifndef LATHE_COPY_ENGINE_H
#define LATHE_COPY_ENGINE_H

#include <cstdint>

#include "kodo/kodo.h"
#include "quill/hashtab.h"

struct debug_handle;
struct replaced_file;

enum strip_level {
  STRIP_UNDEF = 0,
  STRIP_NONE = 1,
  STRIP_DEBUG = 2,
  STRIP_UNNEEDED = 3,
  STRIP_NONDEBUG = 4,  // keep only the debugging information
  STRIP_ALL = 5
};

enum locals_level {
  LOCALS_UNDEF = 0,
  LOCALS_START_L = 1,  // compiler-generated local labels
  LOCALS_ALL = 2
};

// How an option changes a section address.
enum change_kind { CHANGE_IGNORE = 0, CHANGE_MODIFY = 1, CHANGE_SET = 2 };

// One section name mentioned by an option.
struct section_list {
  section_list *next;
  const char *name;
  int used;
  int remove;
  int copy;
  int change_vma;
  kodo_vma vma_val;
  int change_lma;
  kodo_vma lma_val;
  int set_flags;
  unsigned int flags;
};

// A section added from a file (copier mode).
struct section_add {
  section_add *next;
  const char *name;
  const char *filename;
  kodo_size_type size;
  uint8_t *contents;
  kodo_section *section;
};

// A symbol renamed (copier mode), in command-line order.
struct redefine_node {
  redefine_node *next;
  char *source;
  char *target;
};

// A section renamed (copier mode), newest first.
struct section_rename {
  section_rename *next;
  const char *old_name;
  const char *new_name;
  int flags;  // -1: keep the section's own
};

// --- Settings ---------------------------------------------------------------

extern int is_strip;
extern strip_level strip_symbols;
extern locals_level discard_locals;
extern int keep_file_symbols;
extern int wildcard;
extern int preserve_dates;
extern int verbose;
extern int sections_removed;
extern int sections_copied;
extern int status;
// The name the user gave for the file copy_file writes, when it writes a
// scratch file that takes that file's place afterwards: messages name this
// one.  None: the output's own name.
extern const char *output_shown_as;

extern htab_t strip_specific_htab;
extern htab_t strip_unneeded_htab;
extern htab_t keep_specific_htab;
extern htab_t localize_specific_htab;
extern htab_t globalize_specific_htab;
extern htab_t keepglobal_specific_htab;
extern htab_t weaken_specific_htab;

extern section_list *change_sections;

// Copier mode only.
extern int copy_byte;
extern int interleave;
extern int extract_symbol;
extern kodo_vma set_start;
extern int set_start_set;
extern kodo_vma change_start;
extern kodo_vma change_section_address;
extern uint8_t gap_fill;
extern int gap_fill_set;
extern kodo_vma pad_to;
extern int pad_to_set;
extern int convert_debugging;
extern int localize_hidden;
extern int weaken;
extern int change_leading_char;
extern int remove_leading_char;
extern const char *prefix_symbols_string;
extern const char *prefix_sections_string;
extern const char *prefix_alloc_sections_string;
extern const char *gnu_debuglink_filename;
extern unsigned long use_alt_mach_code;
extern int reverse_bytes;
extern int long_section_names;
extern unsigned int kodo_flags_to_set;
extern unsigned int kodo_flags_to_clear;
extern section_add *add_sections;
extern redefine_node *redefine_sym_list;
extern section_rename *section_rename_list;

// --- Functions -------------------------------------------------------------

void create_symbol_htabs(void);
htab_t create_symbol_htab(void);
void add_specific_symbol(const char *name, htab_t table);
bool is_specified_symbol(const char *name, htab_t table);
section_list *find_section_list(const char *name, bool create);

// Copies INPUT to OUTPUT.  With HELD holding INPUT, which the caller is to
// replace, the input is read through HELD's descriptor, so that the file
// read is the file replaced; else it is opened by name.
void copy_file(const char *input, const char *output, const char *input_target, const char *output_target,
               const kodo_arch_info *input_arch, const replaced_file *held);
bool copy_object(kodo_file *ibfd, kodo_file *obfd, const kodo_arch_info *input_arch);

// Ends copy_file's work on TO, with DATES the input's when dates are
// preserved.  After a copy that succeeded, the file written takes TO's
// place: the scratch file SCRATCH replaces TO (smart_rename, with HELD),
// or, without SCRATCH, the output TO, written beside its name, is
// committed.  After a failure, SCRATCH goes.  The status afterwards.
int finish_copy(const char *scratch, const char *to, const struct stat *dates, const replaced_file *held);

// The programs' entry points.
int strip_main(int argc, char **argv);
int copy_main(int argc, char **argv);

// The stabs writer of the copier's debugging conversion.
bool write_stabs_in_sections_debugging_info(kodo_file *obfd, debug_handle *dhandle, uint8_t **syms,
                                            kodo_size_type *symsize, uint8_t **strings, kodo_size_type *stringsize);

#endif
