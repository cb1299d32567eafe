/* The script statement model: every script statement, command-line input
   and placement statement is a record on singly linked lists; the link
   driver and the placement, sizing and map code walk them.  */
#ifndef LNK_LNKLANG_H
#define LNK_LNKLANG_H

#include <cstddef>
#include <cstdint>

#include "kodo/kodo.h"
#include "lnk/lnkexp.h"

enum lang_statement_kind : unsigned int {
  lang_output_section_statement_enum = 0,
  lang_assignment_statement_enum = 1,
  lang_input_statement_enum = 2,
  lang_address_statement_enum = 3,
  lang_wild_statement_enum = 4,
  lang_input_section_enum = 5,
  lang_object_symbols_statement_enum = 6,
  lang_fill_statement_enum = 7,
  lang_data_statement_enum = 8,
  lang_reloc_statement_enum = 9,
  lang_target_statement_enum = 10,
  lang_output_statement_enum = 11,
  lang_padding_statement_enum = 12,
  lang_group_statement_enum = 13,
  lang_insert_statement_enum = 14,
  lang_constructors_statement_enum = 15
};

/* The header of every statement record.  */
struct lang_statement {
  lang_statement *next;
  lang_statement_kind kind;
};

struct lang_statement_list {
  lang_statement *head;
  lang_statement **tail;
};

/* Records are laid out with the header first, so a header pointer of the
   right kind converts to its record.  */
template <class T>
inline T *stmt_cast(lang_statement *s) {
  return reinterpret_cast<T *>(s);
}

struct lang_fill {
  size_t size;
  unsigned char data[1];
};

enum lang_section_type { normal_section = 0, overlay_section = 1, noload_section = 2, noalloc_section = 3 };

struct lang_name_list {
  lang_name_list *next;
  const char *name;
};

struct lang_memory_region;
struct lang_section_phdr;
struct lang_input_stmt;

struct lang_output_section_stmt {
  lang_statement header;
  lang_statement_list children;
  lang_output_section_stmt *next;
  lang_output_section_stmt *prev;
  const char *name;
  kodo_section *section;
  lang_memory_region *region;
  lang_memory_region *lma_region;
  lang_fill *fill;
  exp_tree *addr_tree;
  exp_tree *load_base;
  exp_tree *update_dot_tree;
  lang_section_phdr *phdrs;
  /* For an orphan put after a section that is loaded in a region of its
     own: that section, whose distance between address and load address
     the orphan keeps.  */
  lang_output_section_stmt *load_follows;
  uint32_t block_value;
  int subsection_alignment;
  int section_alignment;
  int constraint;
  unsigned int flags;
  lang_section_type sectype;
  unsigned int processed_vma : 1;
  unsigned int processed_lma : 1;
  unsigned int all_input_readonly : 1;
  unsigned int ignored : 1;
  unsigned int section_relative_symbol : 1;
  /* The missing-region message was given (sizing runs more than once).  */
  unsigned int region_reported : 1;
};

struct lang_assignment_stmt {
  lang_statement header;
  exp_tree *exp;
};

enum lang_input_file_kind {
  lang_input_file_is_l_enum = 0,
  lang_input_file_is_symbols_only_enum = 1,
  lang_input_file_is_marker_enum = 2,
  lang_input_file_is_fake_enum = 3,
  lang_input_file_is_search_file_enum = 4,
  lang_input_file_is_file_enum = 5
};

struct lang_input_stmt {
  lang_statement header;
  const char *filename;
  const char *symbol_name;
  kodo_file *file;
  lang_input_stmt *next_file;
  lang_input_stmt *next_real;
  const char *target;
  unsigned int is_archive : 1;
  unsigned int search_dirs : 1;
  unsigned int sysrooted : 1;
  unsigned int just_syms : 1;
  unsigned int dynamic : 1;
  unsigned int add_needed_dynamic : 1;
  unsigned int add_needed_regular : 1;
  unsigned int whole_archive : 1;
  unsigned int loaded : 1;
  unsigned int real : 1;
  unsigned int missing : 1;
  /* Why the file opened last is neither an archive nor an object, when
     the open found it so (no error when it did not look, or found one):
     the loading does not read it again to learn the same, nor report
     again what that reading reported.  */
  kodo_error unrecognized;
};

struct lang_address_stmt {
  lang_statement header;
  const char *section_name;
  exp_tree *address;
  segment_type *segment;
};

enum lang_sort_mode {
  sort_none = 0,
  by_name = 1,
  by_alignment = 2,
  by_name_alignment = 3,
  by_alignment_name = 4,
  /* By the number that ends the name (.init_array.N and the like).  */
  by_init_priority = 5
};

struct lang_wildcard {
  lang_wildcard *next;
  const char *name;
  lang_name_list *exclude;
  lang_sort_mode sorted;
};

/* What the grammar hands lang_add_wild for a file pattern.  */
struct wildcard_spec {
  const char *name;
  lang_name_list *exclude_name_list;
  lang_sort_mode sorted;
};

struct lang_section_tree {
  kodo_section *section;
  lang_input_stmt *file;
  lang_section_tree *left;
  lang_section_tree *right;
};

struct lang_wild_stmt;
typedef void (*wild_callback)(lang_wild_stmt *, lang_wildcard *, kodo_section *, lang_input_stmt *, void *);
typedef void (*wild_matcher)(lang_wild_stmt *, lang_input_stmt *, wild_callback, void *);

struct lang_wild_stmt {
  lang_statement header;
  const char *filename;
  int filenames_sorted;
  lang_wildcard *section_list;
  int keep_sections;
  lang_statement_list children;
  wild_matcher matcher;
  lang_wildcard *matcher_data[4];
  lang_section_tree *tree;
};

struct lang_input_section_stmt {
  lang_statement header;
  kodo_section *section;
};

struct lang_fill_stmt {
  lang_statement header;
  lang_fill *fill;
  kodo_section *output_section;
};

struct lang_data_stmt {
  lang_statement header;
  int type;
  exp_tree *exp;
  kodo_vma value;
  kodo_section *output_section;
  kodo_vma output_offset;
};

struct lang_reloc_stmt {
  lang_statement header;
  kodo_reloc_code reloc;
  const kodo_reloc_howto *howto;
  kodo_section *section;
  const char *name;
  exp_tree *addend_exp;
  kodo_vma addend_value;
  kodo_section *output_section;
  kodo_vma output_offset;
};

struct lang_target_stmt {
  lang_statement header;
  const char *target;
};

struct lang_output_stmt {
  lang_statement header;
  const char *name;
};

struct lang_padding_stmt {
  lang_statement header;
  kodo_vma output_offset;
  kodo_size_type size;
  kodo_section *output_section;
  lang_fill *fill;
};

struct lang_group_stmt {
  lang_statement header;
  lang_statement_list children;
};

struct lang_insert_stmt {
  lang_statement header;
  const char *where;
  int is_before;
};

/* Memory regions, program headers, overlays.  */
struct lang_memory_region {
  lang_name_list names;
  lang_memory_region *next;
  kodo_vma origin;
  kodo_vma length;
  kodo_vma current;
  lang_output_section_stmt *last_os;
  unsigned int flags;
  unsigned int not_flags;
  bool had_full_message;
};

struct lang_phdr {
  lang_phdr *next;
  const char *name;
  unsigned long type;
  bool filehdr;
  bool phdrs;
  exp_tree *at;
  exp_tree *flags;
};

struct lang_section_phdr {
  lang_section_phdr *next;
  const char *name;
  bool used;
};

struct lang_nocrossref {
  lang_nocrossref *next;
  const char *name;
};

struct lang_nocrossrefs {
  lang_nocrossrefs *next;
  lang_nocrossref *list;
};

/* One orphan place of the ELF emulation's table.  */
struct lang_orphan_place {
  const char *name;
  unsigned int flags;
  lang_output_section_stmt *os;
  kodo_section **section;
  lang_statement **stmt;
  lang_output_section_stmt **os_tail;
};

/* Lists linked through other fields than the statement header.  */
struct lang_input_list {
  lang_input_stmt *head;
  lang_input_stmt **tail;
};

struct lang_os_list {
  lang_output_section_stmt *head;
  lang_output_section_stmt **tail;
};

/* ---- Global state --------------------------------------------------- */

extern lang_statement_list statement_list;
extern lang_statement_list *stat_ptr;
extern lang_input_list file_chain;
extern lang_input_list input_file_chain;
extern lang_os_list lang_output_section_statement;
extern lang_output_section_stmt *abs_output_section;
extern lang_input_stmt *first_file;
extern lang_memory_region *lang_memory_region_list;
extern lang_memory_region **lang_memory_region_list_tail;
extern lang_phdr *lang_phdr_list;
extern lang_nocrossrefs *nocrossref_list;
extern kodo_version_node *lang_elf_version_info;
/* The entry symbol: its name, and as next the list of names to be made
   undefined (-u, EXTERN), newest first.  The record doubles as the list of
   garbage-collection roots.  */
extern kodo_sym_chain entry_symbol;
extern const char *entry_symbol_default;
extern const char *entry_section;
extern bool entry_from_cmdline;
extern bool lang_has_input_file;
extern bool had_output_filename;
extern const char *startup_file;
extern int lang_statement_iteration;
extern bool delete_output_file_on_failure;
extern bool missing_file;
extern const char *current_target;
extern const char *output_target;
extern bool lnklang_sysrooted_script;
extern lang_output_section_stmt *current_section;
extern lang_output_section_stmt *default_common_section;
extern lang_statement_list constructor_list;
extern bool constructors_sorted;
extern lang_fill *lang_zero_fill;
extern int opb_shift;
extern bool excluded_output_sections_stripped;
extern lang_name_list *unique_section_list;
extern lang_name_list *excluded_libs;

/* units(x): octets to address units; octets(x): the reverse.  */
inline kodo_vma TO_ADDR(kodo_vma x) { return x >> opb_shift; }
inline kodo_vma TO_SIZE(kodo_vma x) { return x << opb_shift; }

/* ---- Allocation, lists, stack ---------------------------------------- */

void *stat_alloc(size_t size);
lang_statement *new_statement(lang_statement_kind kind, size_t size, lang_statement_list *list);
void lang_list_init(lang_statement_list *list);
void lang_statement_append(lang_statement_list *list, lang_statement *element, lang_statement **field);
void push_stat_ptr(lang_statement_list *list);
void pop_stat_ptr();

/* ---- Initialisation ---------------------------------------------------- */

void lang_init();
void lang_finish();
void lang_final();

/* ---- Constructors of statements and settings ---------------------------- */

lang_assignment_stmt *lang_add_assignment(exp_tree *exp);
void lang_add_attribute(lang_statement_kind kind);
void lang_add_fill(lang_fill *fill);
void lang_add_target(const char *name);
lang_address_stmt *lang_section_start(const char *name, exp_tree *address, segment_type *segment);
void lang_add_data(int type, exp_tree *exp);
void lang_add_reloc(kodo_reloc_code reloc, const kodo_reloc_howto *howto, kodo_section *section, const char *name,
                    exp_tree *addend);
void lang_add_insert(const char *where, int is_before);
void lang_enter_group();
void lang_leave_group();
void lang_add_output(const char *name, bool from_script);
void lang_add_output_format(const char *format, const char *big, const char *little, bool from_script);
void lang_add_entry(const char *name, bool from_cmdline);
void lang_default_entry(const char *name);
void lang_add_map(const char *name);
void lang_float(bool maybe);
void lang_startup(const char *name);
void lang_add_nocrossref(lang_nocrossref *list);
void lang_add_unique(const char *pattern);
void add_excluded_libs(const char *list);
void lnklang_add_undef(const char *name);

/* Inputs.  */
lang_input_stmt *lang_add_input_file(const char *name, lang_input_file_kind kind, const char *target);
lang_input_stmt *lookup_name(const char *name);
bool load_symbols(lang_input_stmt *entry, lang_statement_list *place);
void open_input_kodos(lang_statement *s, bool force);
void lnklang_add_file(lang_input_stmt *entry);
lang_input_stmt *new_afile(const char *name, lang_input_file_kind kind, const char *target, bool add_to_list);

/* Section matching and mapping.  */
void lang_add_wild(wildcard_spec *filespec, lang_wildcard *section_list, bool keep_sections);
void update_wild_statements(lang_statement *s);
void walk_wild(lang_wild_stmt *s, wild_callback callback, void *data);
void lang_add_section(lang_statement_list *ptr, kodo_section *section, lang_output_section_stmt *output);
void init_os(lang_output_section_stmt *s, kodo_section *isec, unsigned int flags);
void exp_init_os(exp_tree *exp);
void map_input_to_output_sections(lang_statement *s, const char *target, lang_output_section_stmt *os);
void lang_gc_sections_1(lang_statement *s);
bool unique_section_p(const kodo_section *sec);
lang_statement **insert_os_after(lang_output_section_stmt *after);
void process_insert_statements();
int name_match(const char *pattern, const char *name);
bool wildcardp(const char *pattern);

/* Output section statements and orphans.  */
lang_output_section_stmt *lang_output_section_statement_lookup(const char *name, int constraint, bool create);
lang_output_section_stmt *lang_output_section_find(const char *name);
lang_output_section_stmt *next_matching_output_section_statement(lang_output_section_stmt *os, int constraint);
lang_output_section_stmt *lang_enter_output_section_statement(const char *name, exp_tree *address,
                                                              lang_section_type sectype, exp_tree *align,
                                                              exp_tree *subalign, exp_tree *at, int constraint);
void lang_leave_output_section_statement(lang_fill *fill, const char *memspec, lang_section_phdr *phdrs,
                                         const char *lma_memspec);
typedef bool (*lang_match_sec_type_func)(kodo_file *, const kodo_section *, kodo_file *, const kodo_section *);
lang_output_section_stmt *lang_output_section_find_by_flags(const kodo_section *sec, lang_output_section_stmt **exact,
                                                            lang_match_sec_type_func match_type);
kodo_section *output_prev_sec_find(lang_output_section_stmt *os);
lang_output_section_stmt *lang_insert_orphan(kodo_section *s, const char *secname, int constraint,
                                             lang_output_section_stmt *after, lang_orphan_place *place,
                                             exp_tree *address, lang_statement_list *add_child);
void lang_place_orphans();
void strip_excluded_output_sections();
void lang_abs_symbol_at_beginning_of(const char *secname, const char *name);
void lang_abs_symbol_at_end_of(const char *secname, const char *name);
void lang_output_section_table_free();

/* Memory regions, overlays, program headers.  */
lang_memory_region *lang_memory_region_lookup(const char *name, bool create);
void lang_memory_region_alias(const char *alias, const char *region_name);
void lang_set_flags(lang_memory_region *region, const char *flags, bool invert);
void lang_get_regions(lang_memory_region **region, lang_memory_region **lma_region, const char *memspec,
                      const char *lma_memspec, bool have_lma, bool have_vma);
lang_memory_region *lang_memory_default(kodo_section *section);
void os_region_check(lang_output_section_stmt *os, lang_memory_region *region, exp_tree *tree, kodo_vma base);
void lang_reset_memory_regions();
void lang_enter_overlay(exp_tree *vma_expr, exp_tree *subalign);
void lang_enter_overlay_section(const char *name);
void lang_leave_overlay_section(lang_fill *fill, lang_section_phdr *phdrs);
void lang_leave_overlay(exp_tree *lma_expr, int nocrossrefs, lang_fill *fill, const char *memspec,
                        lang_section_phdr *phdrs, const char *lma_memspec);
void lang_new_phdr(const char *name, exp_tree *type, bool filehdr, bool phdrs, exp_tree *at, exp_tree *flags);
void lang_record_phdrs();
bool lnklang_override_segment_assignment(kodo_link_info *, kodo_file *, kodo_section *current, kodo_section *previous,
                                         bool new_segment);

/* Common symbols.  */
void lang_common();

/* Version scripts and dynamic lists.  */
kodo_version_pattern *lang_new_vers_pattern(kodo_version_pattern *orig, const char *pattern, const char *lang,
                                            bool literal_p);
kodo_version_node *lang_new_vers_node(kodo_version_pattern *globals, kodo_version_pattern *locals);
kodo_version_dep *lang_add_vers_depend(kodo_version_dep *list, const char *name);
void lang_register_vers_node(const char *name, kodo_version_node *version, kodo_version_dep *deps);
void lang_finalize_version_expr_head(kodo_version_pattern_head *head);
kodo_version_pattern *lang_vers_match(kodo_version_pattern_head *head, kodo_version_pattern *prev, const char *sym);
void lang_append_dynamic_list(kodo_version_pattern *dynamic);
void lang_append_dynamic_list_cpp_new();
void lang_append_dynamic_list_cpp_typeinfo();
void lang_do_version_exports_section();

/* Map file.  */
void lang_map();
void print_statement_list(lang_statement *s, lang_output_section_stmt *os);
void print_statement(lang_statement *s, lang_output_section_stmt *os);
void dprint_statement(lang_statement *s, int n);
void init_map_userdata(kodo_file *file, kodo_section *sec, void *data);

/* Link driver and output writing.  */
void lang_process();
const char *lang_get_output_target();
void lnkwrite();
void insert_undefined(const char *name);

/* Sizing and addresses.  */
void init_opb();
void one_lang_size_sections_pass(bool *relax, bool check_regions);
void lang_size_sections(bool *relax, bool check_regions);
void lang_relax_sections(bool need_layout);
void lang_do_assignments();
void lang_find_relro_sections();
void lang_set_startof();
/* Whether every output section's size, addresses and load addresses fit the
   output's address width; each that does not is reported.  */
bool lang_check_section_ranges();
void lang_check_section_addresses();

/* Walkers.  */
void lang_for_each_statement(void (*func)(lang_statement *));
void lang_for_each_statement_worker(void (*func)(lang_statement *), lang_statement *s);
void lang_for_each_input_file(void (*func)(lang_input_stmt *));
void lang_for_each_file(void (*func)(lang_input_stmt *));

/* DEFINED() tracking.  */
void lang_track_definedness(const char *name);
int lang_symbol_definition_iteration(const char *name);
void lang_update_definedness(const char *name, kodo_link_hash_entry *h);

/* The per-section symbol lists of the map file (user data of sections).  */
struct lnk_map_symbol {
  lnk_map_symbol *next;
  kodo_link_hash_entry *entry;
};
struct lnk_section_userdata {
  lnk_map_symbol *head;
  lnk_map_symbol **tail;
  unsigned long count;
};

/* The user data of an output section: its map-file symbols.  (The input
   sections placed in it are chained through map_head.s of the output
   section and of each input section, until excluded sections are
   stripped.)  */
struct lnk_output_section_data {
  lnk_section_userdata symbols;
};

inline lnk_output_section_data *output_section_data(kodo_section *s) {
  return static_cast<lnk_output_section_data *>(s->user_data);
}

#endif /* LNK_LNKLANG_H */
