// The assembly listing: one record per source statement (and per listed
// macro-expansion line), tied to the frags the statement produced; printed
// after the object has been written.
#ifndef SMITHY_LISTING_H
#define SMITHY_LISTING_H

struct asm_frag;
struct list_file_info;

enum list_edict { EDICT_NONE, EDICT_SBTTL, EDICT_TITLE, EDICT_NOLIST, EDICT_LIST, EDICT_NOLIST_NEXT, EDICT_EJECT };

struct list_line_info {
  asm_frag *frag;  // current when the record was made
  unsigned line;
  list_file_info *file;
  char *contents;  // text to print instead of reading the file, or null
  list_line_info *next;
  list_file_info *hll_file;
  unsigned hll_line;
  char *message;  // "Error:" or "Warning:" and the last message of the line
  list_edict edict;
  char *edict_argument;
  int debugging;
};

extern list_line_info *listing_tail;

void listing_file(const char *name);
void listing_newline(char *text);
// The statement reader's per-statement call: macro-expansion lines are
// listed from their text (with the macro-expansion letter), other lines
// through listing_newline(null).  listing_forget_statement starts a buffer.
void listing_statement(char *position);
void listing_forget_statement();
void listing_source_file(const char *name);
void listing_source_line(unsigned line);
void listing_error(const char *message);
void listing_warning(const char *message);
void listing_print(const char *name, char **argv);

// Directive handlers.
void listing_eject(int arg);
void listing_list(int on);
void listing_psize(int width_only);
void listing_nopage(int arg);
void listing_title(int depth);

#endif
