/* The statement model: allocation, lists, the statement stack, the generic
   constructors and recorders, the walkers and the DEFINED() table.  */
#include "lnk/lnklang.h"

#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkmisc.h"
#include "quill/obstack.h"
#include "quill/quill.h"

// Builds the linker's statement records and keeps the settings read beside them. Each statement
// constructor takes zeroed storage from one obstack and appends the record to the list stat_ptr
// points at, so nesting is expressed by pushing and popping stat_ptr. The other recorders write
// global settings, and each has its own rule for which of several values wins. lang_init has to
// run first, because it prepares the obstack, the list tails and the hash table. The walkers then
// follow either the nesting of statements or one of the two input file chains.
lang_statement_list statement_list;
lang_statement_list *stat_ptr = &statement_list;
lang_input_list file_chain;
lang_input_list input_file_chain;
lang_os_list lang_output_section_statement;
lang_output_section_stmt *abs_output_section;
lang_input_stmt *first_file;
lang_phdr *lang_phdr_list;
lang_nocrossrefs *nocrossref_list;
kodo_version_node *lang_elf_version_info;
kodo_sym_chain entry_symbol;
const char *entry_symbol_default = "start";
const char *entry_section = ".text";
bool entry_from_cmdline;
bool lang_has_input_file;
bool had_output_filename;
const char *startup_file;
int lang_statement_iteration;
bool delete_output_file_on_failure;
bool missing_file;
const char *current_target;
const char *output_target;
lang_name_list *unique_section_list;
lang_name_list *excluded_libs;

namespace {

obstack stat_obstack;
constexpr int stat_stack_size = 10;
// Holds the enclosing lists only; the list being filled is in stat_ptr itself.
lang_statement_list *stat_save[stat_stack_size];
int stat_save_ptr;

// The root has to stay the first member, since pointers to the table's entries are cast to this
// type and back.
struct definedness_entry {
  kodo_hash_entry root;
  // Stays -1 until lang_update_definedness stores the value of lang_statement_iteration.
  int iteration;
};
kodo_hash_table lang_definedness_table;

// Allocates the larger record only when no storage is passed in, lets kodo_hash_newfunc fill the
// root, then marks the name as having no recorded definition.
kodo_hash_entry *definedness_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *name) {
  definedness_entry *ret = reinterpret_cast<definedness_entry *>(entry);
  if (ret == nullptr) ret = static_cast<definedness_entry *>(kodo_hash_allocate(table, sizeof *ret));
  if (ret == nullptr) einfo(_("%P%F: kodo_hash_allocate failed creating symbol %s\n"), name);
  ret = reinterpret_cast<definedness_entry *>(kodo_hash_newfunc(&ret->root, table, name));
  ret->iteration = -1;
  return &ret->root;
}

}  // namespace

/* The output-section name table lives with the output section code.  */
void lang_output_section_table_init();

// Records are never freed one by one, so pointers between statements stay valid after the lists
// are rearranged.
void *stat_alloc(size_t size) { return obstack_alloc(&stat_obstack, size); }

// An empty list has its tail pointing at its own head, so appending needs no special case for the
// first element. A list that is merely zeroed is not ready for use.
void lang_list_init(lang_statement_list *list) {
  list->head = nullptr;
  list->tail = &list->head;
}

// The field argument is the address of the link inside element, which must already be null because
// nothing here ends the list. Appending A to an empty list stores A in head and moves tail to A's
// link; appending B then stores B in that link.
void lang_statement_append(lang_statement_list *list, lang_statement *element, lang_statement **field) {
  *list->tail = element;
  list->tail = field;
}

// The size is that of the whole record for the kind, header included. The record is on the list
// before the caller fills its own fields, and those the caller leaves alone read as zero or null.
lang_statement *new_statement(lang_statement_kind kind, size_t size, lang_statement_list *list) {
  lang_statement *s = static_cast<lang_statement *>(stat_alloc(size));
  memset(s, 0, size);
  s->kind = kind;
  s->next = nullptr;
  lang_statement_append(list, s, &s->next);
  return s;
}

// Ten lists can be saved: the tenth push fills slot 9 and an eleventh ends in FAIL.
void push_stat_ptr(lang_statement_list *list) {
  if (stat_save_ptr >= stat_stack_size) FAIL();
  stat_save[stat_save_ptr++] = stat_ptr;
  stat_ptr = list;
}

// Must pair with an earlier push_stat_ptr; later statements again go to the enclosing list.
void pop_stat_ptr() {
  if (stat_save_ptr <= 0) FAIL();
  stat_ptr = stat_save[--stat_save_ptr];
}

void lang_init() {
  _obstack_begin(&stat_obstack, 1000, 0, xmalloc, free);
  stat_ptr = &statement_list;
  lang_output_section_table_init();
  // Without this the tail would still be null from static initialisation, and the first append
  // would write through it.
  lang_list_init(stat_ptr);
  input_file_chain.head = nullptr;
  input_file_chain.tail = &input_file_chain.head;
  lang_output_section_statement.head = nullptr;
  lang_output_section_statement.tail = &lang_output_section_statement.head;
  file_chain.head = nullptr;
  file_chain.tail = &file_chain.head;
  // A nameless marker made ahead of other inputs; lang_startup later turns this same record into a
  // real file.
  first_file = lang_add_input_file(nullptr, lang_input_file_is_marker_enum, nullptr);
  abs_output_section = lang_output_section_statement_lookup("*ABS*", 0, true);
  abs_output_section->section = kodo_abs_section_ptr;
  if (!kodo_hash_table_init_n(&lang_definedness_table, definedness_newfunc, sizeof(definedness_entry), 3))
    einfo(_("%P%F: can not create hash table: %E\n"));
}

void lang_finish() { lang_output_section_table_free(); }

// Takes the value output_filename has now, so a later lang_add_output does not change this
// statement.
void lang_final() {
  lang_output_stmt *s =
      stmt_cast<lang_output_stmt>(new_statement(lang_output_statement_enum, sizeof(lang_output_stmt), stat_ptr));
  s->name = output_filename;
}

/* ---- Generic constructors ---------------------------------------------- */

lang_assignment_stmt *lang_add_assignment(exp_tree *exp) {
  lang_assignment_stmt *s = stmt_cast<lang_assignment_stmt>(
      new_statement(lang_assignment_statement_enum, sizeof(lang_assignment_stmt), stat_ptr));
  s->exp = exp;
  return s;
}

// Only for kinds that need no more than the header; a kind with fields of its own would be read
// beyond its allocation.
void lang_add_attribute(lang_statement_kind kind) { new_statement(kind, sizeof(lang_statement), stat_ptr); }

void lang_add_fill(lang_fill *fill) {
  lang_fill_stmt *s =
      stmt_cast<lang_fill_stmt>(new_statement(lang_fill_statement_enum, sizeof(lang_fill_stmt), stat_ptr));
  s->fill = fill;
}

void lang_add_target(const char *name) {
  lang_target_stmt *s =
      stmt_cast<lang_target_stmt>(new_statement(lang_target_statement_enum, sizeof(lang_target_stmt), stat_ptr));
  s->target = name;
}

lang_address_stmt *lang_section_start(const char *name, exp_tree *address, segment_type *segment) {
  lang_address_stmt *s =
      stmt_cast<lang_address_stmt>(new_statement(lang_address_statement_enum, sizeof(lang_address_stmt), stat_ptr));
  s->section_name = name;
  s->address = address;
  s->segment = segment;
  return s;
}

void lang_add_data(int type, exp_tree *exp) {
  lang_data_stmt *s =
      stmt_cast<lang_data_stmt>(new_statement(lang_data_statement_enum, sizeof(lang_data_stmt), stat_ptr));
  s->type = type;
  s->exp = exp;
}

void lang_add_reloc(kodo_reloc_code reloc, const kodo_reloc_howto *howto, kodo_section *section, const char *name,
                    exp_tree *addend) {
  lang_reloc_stmt *s =
      stmt_cast<lang_reloc_stmt>(new_statement(lang_reloc_statement_enum, sizeof(lang_reloc_stmt), stat_ptr));
  s->reloc = reloc;
  s->howto = howto;
  s->section = section;
  s->name = name;
  s->addend_exp = addend;
  s->addend_value = 0;
  s->output_section = nullptr;
  s->output_offset = 0;
}

void lang_add_insert(const char *where, int is_before) {
  lang_insert_stmt *s =
      stmt_cast<lang_insert_stmt>(new_statement(lang_insert_statement_enum, sizeof(lang_insert_stmt), stat_ptr));
  s->where = where;
  s->is_before = is_before;
  /* The built-in script is still read, and the INSERT acts on it.  */
  saved_script_handle = previous_script_handle;
}

void lang_enter_group() {
  lang_group_stmt *g =
      stmt_cast<lang_group_stmt>(new_statement(lang_group_statement_enum, sizeof(lang_group_stmt), stat_ptr));
  // Needed before the push, since the zeroed record has a null tail. The group itself is already
  // on the enclosing list.
  lang_list_init(&g->children);
  push_stat_ptr(&g->children);
}

void lang_leave_group() { pop_stat_ptr(); }

/* ---- Recorders of settings ------------------------------------------------ */

void lang_add_output(const char *name, bool from_script) {
  // A name from a script counts only when none is set yet, so the first script name wins, while a
  // name from elsewhere replaces what is there.
  if (!had_output_filename || !from_script) {
    output_filename = name;
    had_output_filename = true;
  }
}

void lang_add_output_format(const char *format, const char *big, const char *little, bool from_script) {
  if (output_target != nullptr && from_script) return;
  // The endian choice replaces the default only if a matching name was given: with ENDIAN_BIG and
  // a null big, format is kept even when little is set.
  if (command_line.endian == ENDIAN_BIG && big != nullptr)
    format = big;
  else if (command_line.endian == ENDIAN_LITTLE && little != nullptr)
    format = little;
  output_target = format;
}

void lang_add_entry(const char *name, bool from_cmdline) {
  // Command-line names override everything, and a script name is refused only after one of them.
  // Between two script names the later wins, the reverse of lang_add_output.
  if (entry_symbol.name == nullptr || from_cmdline || !entry_from_cmdline) {
    entry_symbol.name = name;
    entry_from_cmdline = from_cmdline;
  }
}

void lang_default_entry(const char *name) { entry_symbol_default = name; }

void lang_add_map(const char *) {}

void lang_float(bool) {}

void lang_startup(const char *name) {
  if (startup_file != nullptr) einfo(_("%P%F: multiple STARTUP files\n"));
  first_file->filename = name;
  first_file->symbol_name = name;
  first_file->real = true;
  startup_file = name;
}

// Takes over the given list without copying it and puts it in front of the earlier ones.
void lang_add_nocrossref(lang_nocrossref *list) {
  lang_nocrossrefs *n = static_cast<lang_nocrossrefs *>(xmalloc(sizeof *n));
  n->next = nocrossref_list;
  n->list = list;
  nocrossref_list = n;
  link_info.notice_all = 1;
}

// Patterns are compared as plain text, so two different spellings that match the same sections are
// both kept.
void lang_add_unique(const char *pattern) {
  for (lang_name_list *u = unique_section_list; u != nullptr; u = u->next)
    if (strcmp(u->name, pattern) == 0) return;
  lang_name_list *n = static_cast<lang_name_list *>(xmalloc(sizeof *n));
  n->name = xstrdup(pattern);
  n->next = unique_section_list;
  unique_section_list = n;
}

// Splits at commas and colons and puts each piece in front, so "a,b:c" leaves c, b, a from the
// head. Empty pieces are recorded too: an empty list adds one empty name.
void add_excluded_libs(const char *list) {
  const char *p = list;
  for (;;) {
    const char *end = p;
    while (*end != '\0' && *end != ',' && *end != ':') ++end;
    lang_name_list *n = static_cast<lang_name_list *>(xmalloc(sizeof *n));
    size_t len = static_cast<size_t>(end - p);
    char *name = static_cast<char *>(xmalloc(len + 1));
    memcpy(name, p, len);
    name[len] = '\0';
    n->name = name;
    n->next = excluded_libs;
    excluded_libs = n;
    // Tested before moving on, as end + 1 would lie past the terminator.
    if (*end == '\0') break;
    p = end + 1;
  }
}

// Links the name behind entry_symbol, whose own name is untouched. Once the output file exists the
// name is also entered at once through insert_undefined.
void lnklang_add_undef(const char *name) {
  kodo_sym_chain *n = static_cast<kodo_sym_chain *>(stat_alloc(sizeof *n));
  n->next = entry_symbol.next;
  n->name = xstrdup(name);
  entry_symbol.next = n;
  if (link_info.output_file != nullptr) insert_undefined(n->name);
}

/* ---- Walkers ----------------------------------------------------------------- */

void lang_for_each_statement_worker(void (*func)(lang_statement *), lang_statement *s) {
  // The callback sees a statement before its children, and next is read only after both, so a
  // statement the callback links in right behind s is visited as well.
  for (; s != nullptr; s = s->next) {
    func(s);
    switch (s->kind) {
      // The children are in the global constructor_list, not in the record, so each such statement
      // walks the same list.
      case lang_constructors_statement_enum: lang_for_each_statement_worker(func, constructor_list.head); break;
      case lang_output_section_statement_enum: {
        /* A statement left out (a failed ONLY_IF test, the unused one of a
           pair of alternatives) takes part in nothing: what it holds,
           assignments among them, is not visited.  */
        lang_output_section_stmt *os = stmt_cast<lang_output_section_stmt>(s);
        // A negative constraint marks the statement as left out, though func has already been
        // called for the section statement itself.
        if (os->constraint >= 0) lang_for_each_statement_worker(func, os->children.head);
      } break;
      case lang_wild_statement_enum:
        lang_for_each_statement_worker(func, stmt_cast<lang_wild_stmt>(s)->children.head);
        break;
      case lang_group_statement_enum:
        lang_for_each_statement_worker(func, stmt_cast<lang_group_stmt>(s)->children.head);
        break;
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_object_symbols_statement_enum:
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_section_enum:
      case lang_input_statement_enum:
      case lang_assignment_statement_enum:
      case lang_padding_statement_enum:
      case lang_address_statement_enum:
      case lang_fill_statement_enum:
      case lang_insert_statement_enum: break;
      // A new statement kind has to be added above, with a walk of its children if it holds any.
      default: FAIL();
    }
  }
}

void lang_for_each_statement(void (*func)(lang_statement *)) {
  lang_for_each_statement_worker(func, statement_list.head);
}

// Follows next_real, whereas lang_for_each_file follows next_file; separate links let one record
// be on both chains.
void lang_for_each_input_file(void (*func)(lang_input_stmt *)) {
  for (lang_input_stmt *f = input_file_chain.head; f != nullptr; f = f->next_real) func(f);
}

void lang_for_each_file(void (*func)(lang_input_stmt *)) {
  for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file) func(f);
}

// A negative n prints the whole list from s on; otherwise at most n statements are printed, so 2
// gives s and its successor and 0 gives nothing. The map file is switched to stderr meanwhile and
// restored at the end.
void dprint_statement(lang_statement *s, int n) {
  FILE *map_save = config.map_file;
  config.map_file = stderr;
  if (n < 0)
    print_statement_list(s, abs_output_section);
  else
    while (s != nullptr && --n >= 0) {
      print_statement(s, abs_output_section);
      s = s->next;
    }
  config.map_file = map_save;
}

/* ---- DEFINED() ------------------------------------------------------------------ */

void lang_track_definedness(const char *name) {
  if (kodo_hash_lookup(&lang_definedness_table, name, true, false) == nullptr)
    einfo(_("%P%F: kodo_hash_lookup failed creating symbol %s\n"), name);
}

// The name must have been registered by lang_track_definedness. A result of -1 means no definition
// has been recorded for it.
int lang_symbol_definition_iteration(const char *name) {
  definedness_entry *d =
      reinterpret_cast<definedness_entry *>(kodo_hash_lookup(&lang_definedness_table, name, false, false));
  if (d == nullptr) FAIL();
  return d->iteration;
}

void lang_update_definedness(const char *name, kodo_link_hash_entry *h) {
  definedness_entry *d =
      reinterpret_cast<definedness_entry *>(kodo_hash_lookup(&lang_definedness_table, name, false, false));
  if (d == nullptr) return;
  // A symbol already defined while its entry is still -1 got its definition elsewhere, so it keeps
  // -1. One that was undefined in iteration 1 is stamped 1, and in iteration 2, though defined by
  // then, it passes this test and is stamped 2.
  if (h->type != kodo_link_hash_new && h->type != kodo_link_hash_undefined && h->type != kodo_link_hash_common &&
      d->iteration == -1)
    return;
  d->iteration = lang_statement_iteration;
}
