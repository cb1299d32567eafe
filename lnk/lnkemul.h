/* Emulations: the linker's target personalities, one record of hooks per
   emulation, and the dispatch through which the rest of the linker calls
   the selected one.  */
#ifndef LNK_LNKEMUL_H
#define LNK_LNKEMUL_H

#include <cstdio>

#include "kodo/kodo.h"

/* Defines the record of function pointers and names that describes one emulation, and declares the
   calls that dispatch to the selected record. lnkemul_choose_mode has to succeed before the
   dispatching calls are used. The default hooks match the pointer types of the record, so a record
   can name them directly. */
struct lang_input_stmt;
struct lang_output_section_stmt;
struct long_option;
struct lnkfile_search_dir;

/* Member order matters to any record written as a plain list of initialisers: a new member in the
   middle shifts the ones after it, while one at the end is null in records that leave it out. */
struct lnk_emulation {
  /* The hooks from here to finish are called without a null test and must be set. */
  void (*before_parse)();
  void (*syslib)(const char *);
  void (*hll)(const char *);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char *(*choose_target)(int, char **);
  void (*before_allocation)();
  const char *(*get_script)(int *isfile);
  /* Matched in full by lnkemul_choose_mode, so it has to differ between emulations; with equal
     names the earlier record wins. */
  const char *emulation_name;
  const char *target_name;
  void (*finish)();
  /* From here on a hook may be null, and the dispatching function then supplies a neutral result. */
  void (*create_output_section_statements)();
  bool (*open_dynamic_archive)(const char *arch, lnkfile_search_dir *, lang_input_stmt *);
  lang_output_section_stmt *(*place_orphan)(kodo_section *, const char *, int);
  void (*set_symbols)();
  bool (*parse_args)(int, char **);
  void (*add_options)(int, char **, int, long_option **, int, long_option **);
  bool (*handle_option)(int);
  bool (*unrecognized_file)(lang_input_stmt *);
  /* Records that point to the same function are listed together, under one heading. */
  void (*list_options)(FILE *);
  bool (*recognized_file)(lang_input_stmt *);
  int (*find_potential_libraries)(const char *, lang_input_stmt *);
  kodo_version_pattern *(*new_vers_pattern)(kodo_version_pattern *);
};

/* Ends with a null pointer; loops stop there and need no count. */
extern const lnk_emulation *const lnk_emulations[];

void lnkemul_before_parse();
void lnkemul_syslib(const char *);
void lnkemul_hll(const char *);
void lnkemul_after_parse();
void lnkemul_after_open();
void lnkemul_after_allocation();
void lnkemul_set_output_arch();
const char *lnkemul_choose_target(int, char **);
void lnkemul_before_allocation();
const char *lnkemul_get_script(int *isfile);
void lnkemul_finish();
void lnkemul_create_output_section_statements();
bool lnkemul_open_dynamic_archive(const char *, lnkfile_search_dir *, lang_input_stmt *);
lang_output_section_stmt *lnkemul_place_orphan(kodo_section *, const char *, int);
void lnkemul_set_symbols();
bool lnkemul_parse_args(int, char **);
void lnkemul_add_options(int, char **, int, long_option **, int, long_option **);
bool lnkemul_handle_option(int);
bool lnkemul_unrecognized_file(lang_input_stmt *);
bool lnkemul_recognized_file(lang_input_stmt *);
int lnkemul_find_potential_libraries(const char *, lang_input_stmt *);
kodo_version_pattern *lnkemul_new_vers_pattern(kodo_version_pattern *);

/* Accepts the name with or without a leading "vlk". */
void lnkemul_choose_mode(const char *target);
void lnkemul_list_emulations(FILE *);
void lnkemul_list_emulation_options(FILE *);
void lnkversion(int noisy);
/* The name of the selected emulation.  */
const char *lnkemul_name();

/* Default hooks.  */
void syslib_default(const char *);
/* Default hooks can be stored in a record as they are; set_output_arch_default and
   lnkemul_default_target also read linker-wide state when called. */
void hll_default(const char *);
void after_parse_default();
void after_open_default();
void after_allocation_default();
void set_output_arch_default();
const char *lnkemul_default_target(int, char **);
void before_allocation_default();
void finish_default();

#endif /* LNK_LNKEMUL_H */
