// Librarian scripts: a line-oriented command language read from standard
// input that builds one output archive at a time.  The scanner cuts the
// input into tokens; the parser below follows the table-driven grammar of
// the language state by state, so that a command runs exactly when that
// parser would run it (often before the newline that ends its line is
// read) and syntax errors are recovered from the same way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lathe/bale.h"
#include "lathe/lathecomm.h"
#include "quill/filenames.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"
#include "quill/xatexit.h"

namespace {

// --- Script state -------------------------------------------------------

kodo_file *okodo;
char *real_name;
// The archive OPEN read, held until SAVE has replaced it.
replaced_file opened_archive;
FILE *outfile;
int linenumber;

// Everything the script allocates stays reachable from here until the
// program ends: names and lists are borrowed by the commands.
std::vector<void *> *script_blocks;

// The archives read for the output's members, until it has been saved: past
// the open-file cache's limit nothing else reaches them.
std::vector<kodo_file *> *input_archives;

void remember_input(kodo_file *archive) {
  if (input_archives == nullptr) input_archives = new std::vector<kodo_file *>;
  input_archives->push_back(archive);
}

// Opens a file the script reads, which no output of the run may be.
kodo_file *open_input(const char *name) {
  outputs_note_input(name);
  return kodo_openr(name, nullptr);
}

template <typename T>
T *keep(T *block) {
  if (script_blocks == nullptr) script_blocks = new std::vector<void *>;
  script_blocks->push_back(block);
  return block;
}

struct bale_name_list {
  bale_name_list *next;
  char *name;
};

void prompt(void) {
  if (interactive) {
    printf("BALE >");
    fflush(stdout);
  }
}

void maybequit(void) {
  if (!interactive) xexit(9);
}

void yyerror(const char *) { printf(_("Syntax error in archive script, line %d\n"), linenumber + 1); }

// The members of the chain from FIRST by name, each name's in chain order.
std::unordered_map<std::string, std::vector<kodo_file *>> members_by_name(kodo_file *first) {
  std::unordered_map<std::string, std::vector<kodo_file *>> by_name;
  for (kodo_file *m = first; m != nullptr; m = m->next_member)
    if (m->filename != nullptr) by_name[m->filename].push_back(m);
  return by_name;
}

// Takes the members TAKEN out of the chain at *HEAD, whose order the others
// keep.
void take_out(kodo_file **head, const std::unordered_set<kodo_file *> &taken) {
  if (taken.empty()) return;
  while (*head != nullptr)
    if (taken.count(*head) != 0)
      *head = (*head)->next_member;
    else
      head = &(*head)->next_member;
}

// Applied to a member of an archive: whether it took the member out of the
// archive's chain (it may use the member's link).
typedef bool (*list_function)(kodo_file *member);

void map_over_list(kodo_file *archive, list_function function, bale_name_list *list) {
  // The chain as it was: a member taken out may be linked elsewhere.
  std::vector<kodo_file *> chain;
  for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member) chain.push_back(m);
  std::unordered_set<kodo_file *> taken;
  if (list == nullptr) {
    for (kodo_file *m : chain)
      if (function(m)) taken.insert(m);
  } else {
    auto by_name = members_by_name(archive->next_member);
    for (bale_name_list *node = list; node != nullptr; node = node->next) {
      bool found = false;
      auto it = by_name.find(node->name);
      if (it != by_name.end())
        for (kodo_file *m : it->second) {
          if (taken.count(m) != 0) continue;
          found = true;
          if (function(m)) taken.insert(m);
        }
      if (!found) fprintf(stderr, _("No entry %s in archive.\n"), node->name);
    }
  }
  if (taken.empty()) return;
  kodo_file **link = &archive->next_member;
  for (kodo_file *m : chain)
    if (taken.count(m) == 0) {
      *link = m;
      link = &m->next_member;
    }
  *link = nullptr;
}

// --- Commands -------------------------------------------------------------

// Closes the output archive without saving it and removes its temporary:
// unsaved work is discarded, also when the run ends before END.
void discard_output(void) {
  replaced_close(&opened_archive);
  if (okodo == nullptr) return;
  kodo_cache_close(okodo);
  outputs_remove(okodo->filename);
  // Its members may belong to archives still open: it is kept, not freed.
  keep(okodo);
  okodo = nullptr;
}

void bale_open(const char *name, int create) {
  discard_output();
  real_name = keep(xstrdup(name));

  // A fresh file of a unique name beside the archive, made by this run:
  // nothing that stood there before is removed or written through.
  char *temp = make_tempname(name);
  if (temp == nullptr) {
    fprintf(stderr, _("%s: Can't open output archive %s: %s\n"), program_name, name, xstrerror(errno));
    maybequit();
    return;
  }
  keep(temp);
  okodo = kodo_openw(temp, nullptr);
  if (okodo == nullptr) {
    outputs_remove(temp);
    fprintf(stderr, _("%s: Can't open output archive %s\n"), program_name, temp);
    maybequit();
    return;
  }
  kodo_set_format(okodo, kodo_archive);
  okodo->has_armap = 1;
  if (create) return;

  // Held from the read to its replacement, and read through the
  // descriptor that holds it.
  outputs_note_input(name);
  kodo_file *arch = nullptr;
  if (replaced_open(name, &opened_archive)) arch = replaced_read(&opened_archive, name, nullptr);
  if (arch != nullptr) remember_input(arch);
  if (arch == nullptr) {
    fprintf(stderr, _("%s: Can't open input archive %s\n"), program_name, name);
    maybequit();
    return;
  }
  if (!kodo_check_format(arch, kodo_archive)) {
    // A file the library could not read (memory ran out, the system
    // failed) is a failure of the run, not an answer about the file.
    kodo_error error = kodo_get_error();
    if (error != kodo_error_file_not_recognized && error != kodo_error_file_ambiguously_recognized) kodo_fatal(name);
    fprintf(stderr, _("%s: file %s is not an archive\n"), program_name, name);
    maybequit();
    return;
  }
  kodo_file **last = &okodo->archive_head;
  kodo_set_error(kodo_error_no_error);
  for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m != nullptr;
       m = kodo_openr_next_archived_file(arch, m)) {
    *last = m;
    last = &m->next_member;
  }
  *last = nullptr;
  if (kodo_get_error() != kodo_error_no_more_archived_files) kodo_fatal(name);
}

bool have_output(const char *message) {
  if (okodo != nullptr) return true;
  fprintf(stderr, message, program_name);
  maybequit();
  return false;
}

// A module of the index's name is not added: readers would take it for the
// index.
bool refused_index_name(const char *name) {
  if (!is_index_name(name)) return false;
  fprintf(stderr, _("%s: %s: not added: a member of this name would be taken for an archive index\n"), program_name,
          name);
  bale_failed = 1;
  maybequit();
  return true;
}

void bale_addmod(bale_name_list *list) {
  if (!have_output(_("%s: no open output archive\n"))) return;
  for (; list != nullptr; list = list->next) {
    if (refused_index_name(list->name)) continue;
    kodo_file *file = open_input(list->name);
    if (file == nullptr) {
      fprintf(stderr, _("%s: can't open file %s\n"), program_name, list->name);
      maybequit();
      continue;
    }
    file->next_member = okodo->archive_head;
    okodo->archive_head = file;
  }
}

void bale_delete(bale_name_list *list) {
  if (!have_output(_("%s: no open output archive\n"))) return;
  auto by_name = members_by_name(okodo->archive_head);
  std::unordered_set<kodo_file *> taken;
  for (; list != nullptr; list = list->next) {
    bool found = false;
    auto it = by_name.find(list->name);
    if (it != by_name.end()) {
      for (kodo_file *m : it->second) found |= taken.insert(m).second;
      // Every member of the name goes at once.
      by_name.erase(it);
    }
    if (!found) {
      fprintf(stderr, _("%s: can't find module file %s\n"), program_name, list->name);
      maybequit();
    }
  }
  take_out(&okodo->archive_head, taken);
}

void bale_replace(bale_name_list *list) {
  if (!have_output(_("%s: no open output archive\n"))) return;
  for (; list != nullptr; list = list->next) {
    if (refused_index_name(list->name)) continue;
    // Every member of the name gets a file of its own opened for it; of
    // those replaced, the first place keeps the last file opened and the
    // others leave the chain.
    kodo_file **first = nullptr;
    bool found = false;
    kodo_file **link = &okodo->archive_head;
    while (*link != nullptr) {
      kodo_file *member = *link;
      if (member->filename == nullptr || filename_cmp(member->filename, list->name) != 0) {
        link = &member->next_member;
        continue;
      }
      found = true;
      kodo_file *file = open_input(list->name);
      if (file == nullptr) {
        fprintf(stderr, _("%s: can't open file %s\n"), program_name, list->name);
        maybequit();
        link = &member->next_member;
        continue;
      }
      if (first == nullptr) {
        file->next_member = member->next_member;
        *link = file;
        first = link;
        link = &file->next_member;
        continue;
      }
      *link = member->next_member;
      kodo_file *kept = *first;
      file->next_member = kept->next_member;
      *first = file;
      if (link == &kept->next_member) link = &file->next_member;
    }
    if (found) continue;

    kodo_file *file = open_input(list->name);
    fprintf(stderr, _("%s: can't find module file %s\n"), program_name, list->name);
    if (file != nullptr) {
      kodo_file **end = &okodo->archive_head;
      while (*end != nullptr) end = &(*end)->next_member;
      *end = file;
      file->next_member = nullptr;
    } else {
      fprintf(stderr, _("%s: can't open file %s\n"), program_name, list->name);
      maybequit();
    }
  }
}

void bale_extract(bale_name_list *list) {
  if (!have_output(_("%s: no open archive\n"))) return;
  auto by_name = members_by_name(okodo->archive_head);
  for (; list != nullptr; list = list->next) {
    auto it = by_name.find(list->name);
    if (it != by_name.end())
      extract_file(it->second.front());
    else
      fprintf(stderr, _("%s: can't find module file %s\n"), program_name, list->name);
  }
}

void bale_clear(void) {
  if (okodo != nullptr) okodo->archive_head = nullptr;
}

bool bale_directory_doer(kodo_file *member) {
  print_arelt_descr(outfile, member, verbose != 0);
  return false;
}

void bale_list(void) {
  if (!have_output(_("%s: no open output archive\n"))) return;
  outfile = stdout;
  verbose = 1;
  // The archive as the script named it: the output is written under a
  // scratch name beside it until SAVE.
  printf(_("Current open archive is %s\n"), real_name);
  for (kodo_file *m = okodo->archive_head; m != nullptr; m = m->next_member) bale_directory_doer(m);
}

void bale_directory(const char *name, bale_name_list *list, const char *listing) {
  kodo_file *arch = open_inarch(name, nullptr);
  if (arch == nullptr) {
    maybequit();
    return;
  }
  FILE *opened = nullptr;
  outfile = stdout;
  if (listing != nullptr) {
    if (const char *same = outputs_input_named(listing)) {
      non_fatal(_("%s: refusing to write over `%s', which this run reads"), listing, same);
      bale_failed = 1;
      kodo_close(arch);
      maybequit();
      return;
    }
    opened = outputs_fopen(listing);
    if (opened == nullptr)
      fprintf(stderr, _("Can't open file %s\n"), listing);
    else
      outfile = opened;
  }
  map_over_list(arch, bale_directory_doer, list);
  kodo_close(arch);
  if (opened != nullptr) {
    if (int error = outputs_fclose(opened, listing)) {
      non_fatal("%s: %s", listing, xstrerror(error));
      maybequit();
    }
  }
  outfile = stdout;
}

bool bale_addlib_doer(kodo_file *member) {
  member->next_member = okodo->archive_head;
  okodo->archive_head = member;
  return true;
}

void bale_addlib(const char *name, bale_name_list *list) {
  if (!have_output(_("%s: no output archive specified yet\n"))) return;
  kodo_file *library = open_inarch(name, nullptr);
  if (library == nullptr) {
    maybequit();
    return;
  }
  remember_input(library);
  map_over_list(library, bale_addlib_doer, list);
}

void bale_save(void) {
  if (!have_output(_("%s: no open output archive\n"))) return;
  check_member_names(okodo, okodo->archive_head);
  char *temp = xstrdup(okodo->filename);
  kodo_file *members = okodo->archive_head;
  // Closing releases the output whether or not it succeeds.
  kodo_file *output = okodo;
  okodo = nullptr;
  if (!kodo_close(output)) {
    outputs_remove(temp);
    kodo_fatal(real_name);
  }
  close_added_files(members);
  if (input_archives != nullptr) {
    for (kodo_file *archive : *input_archives) kodo_close(archive);
    input_archives->clear();
  }
  // A save that could not be put in place makes the run fail.
  if (smart_rename(temp, real_name, 0, &opened_archive) != 0) bale_failed = 1;
  replaced_close(&opened_archive);
  free(temp);
}

void bale_end(void) { discard_output(); }

// --- Scanner ------------------------------------------------------------------

enum token {
  tok_eof,
  tok_newline,
  tok_name,
  tok_lparen,
  tok_rparen,
  tok_comma,
  tok_addlib,
  tok_addmod,
  tok_clear,
  tok_create,
  tok_delete,
  tok_directory,
  tok_end,
  tok_extract,
  tok_fulldir,
  tok_help,
  tok_list,
  tok_open,
  tok_replace,
  tok_save,
  tok_verbose
};

struct keyword {
  const char *upper;
  const char *lower;
  token value;
};

const keyword keywords[] = {
    {"ADDLIB", "addlib", tok_addlib},
    {"ADDMOD", "addmod", tok_addmod},
    {"CLEAR", "clear", tok_clear},
    {"CREATE", "create", tok_create},
    {"DELETE", "delete", tok_delete},
    {"DIRECTORY", "directory", tok_directory},
    {"END", "end", tok_end},
    {"EXTRACT", "extract", tok_extract},
    {"FULLDIR", "fulldir", tok_fulldir},
    {"HELP", "help", tok_help},
    {"LIST", "list", tok_list},
    {"OPEN", "open", tok_open},
    {"REPLACE", "replace", tok_replace},
    {"SAVE", "save", tok_save},
    {"VERBOSE", "verbose", tok_verbose},
};

bool is_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("$-./:\\_", c) != nullptr;
}

// The text of the last name token.
std::string token_text;

token yylex(void) {
  for (;;) {
    int c = getchar();
    // A script that cannot be read to its end is not run as if it ended.
    if (c == EOF && ferror(stdin)) fatal(_("standard input: %s"), xstrerror(errno));
    if (c == EOF) return tok_eof;
    if (c != '\0' && is_name_char(c)) {
      token_text.clear();
      while (c != EOF && c != '\0' && is_name_char(c)) {
        token_text += (char)c;
        c = getchar();
      }
      if (c != EOF) ungetc(c, stdin);
      for (const keyword &k : keywords)
        if (token_text == k.upper || token_text == k.lower) return k.value;
      return tok_name;
    }
    switch (c) {
      case '(': return tok_lparen;
      case ')': return tok_rparen;
      case ',': return tok_comma;
      case '\n': linenumber++; return tok_newline;
      case ' ': continue;
      case '*':
      case ';':
        while ((c = getchar()) != EOF && c != '\n')
          ;
        if (c == '\n') ungetc(c, stdin);
        continue;
      case '+':
        c = getchar();
        if (c == '\n') {
          linenumber++;
          continue;
        }
        if (c != EOF) ungetc(c, stdin);
        putchar('+');
        continue;
      default: putchar(c); continue;
    }
  }
}

// --- Parser -----------------------------------------------------------------------

// The parser's position within the table-driven grammar is kept implicitly
// by the code; what it keeps explicitly is what the table-driven parser
// keeps: the lookahead token (read only when a state needs it) and the
// count of tokens still to be accepted before syntax errors are reported
// again.
struct parser {
  bool have_lookahead = false;
  token lookahead = tok_eof;
  char *lookahead_text = nullptr;
  int errstatus = 0;

  token peek() {
    if (!have_lookahead) {
      lookahead = yylex();
      lookahead_text = lookahead == tok_name ? keep(xstrdup(token_text.c_str())) : nullptr;
      have_lookahead = true;
    }
    return lookahead;
  }

  // Accepts the lookahead token; returns the text of a name.
  char *shift() {
    have_lookahead = false;
    if (errstatus > 0) errstatus--;
    return lookahead_text;
  }
};

enum class step { next_line, stop };

// A syntax error at the lookahead token: report it unless errors are
// suppressed, then drop tokens up to the newline that ends the line.  A
// syntax error at the end of the input ends the script.
step syntax_error(parser &p) {
  if (p.errstatus == 0)
    yyerror("syntax error");
  else if (p.errstatus == 3) {
    if (p.lookahead == tok_eof) return step::stop;
    p.have_lookahead = false;
  }
  for (;;) {
    p.errstatus = 3;
    // The error token stands for the command; the line must end now.
    token t = p.peek();
    if (t == tok_newline) {
      p.shift();
      prompt();
      return step::next_line;
    }
    if (t == tok_eof) return step::stop;
    p.have_lookahead = false;
  }
}

// The rest of a line after a complete command: its newline.
step end_of_command(parser &p) {
  if (p.peek() != tok_newline) return syntax_error(p);
  p.shift();
  prompt();
  return step::next_line;
}

// Names separated by blanks or single commas, up to the first token that
// can follow no name; the list runs in reverse order of the text.  False
// after a syntax error (already recovered from into *result).
bool name_list(parser &p, bale_name_list **list, step *result) {
  *list = nullptr;
  for (;;) {
    token t = p.peek();
    if (t == tok_comma) {
      p.shift();
      if (p.peek() != tok_name) {
        *result = syntax_error(p);
        return false;
      }
    } else if (t != tok_name)
      return true;
    bale_name_list *node = keep((bale_name_list *)xmalloc(sizeof *node));
    node->name = p.shift();
    node->next = *list;
    *list = node;
  }
}

// An optional "(" list ")"; false after a syntax error.
bool paren_list(parser &p, bale_name_list **list, bool *had_parens, step *result) {
  *list = nullptr;
  *had_parens = false;
  if (p.peek() != tok_lparen) return true;
  p.shift();
  if (!name_list(p, list, result)) return false;
  if (p.peek() != tok_rparen) {
    *result = syntax_error(p);
    return false;
  }
  p.shift();
  *had_parens = true;
  return true;
}

// A name token; false after a syntax error.
bool expect_name(parser &p, char **name, step *result) {
  if (p.peek() != tok_name) {
    *result = syntax_error(p);
    return false;
  }
  *name = p.shift();
  return true;
}

step parse_line(parser &p) {
  token t = p.peek();
  step result = step::next_line;
  bale_name_list *list;
  char *name;
  switch (t) {
    case tok_eof: return step::stop;
    case tok_newline: return end_of_command(p);
    case tok_name:
      p.shift();
      yyerror("lone name");
      return end_of_command(p);
    case tok_end:
      p.shift();
      bale_end();
      return step::stop;
    case tok_open:
    case tok_create:
      p.shift();
      if (!expect_name(p, &name, &result)) return result;
      bale_open(name, t == tok_create);
      return end_of_command(p);
    case tok_verbose:
      p.shift();
      verbose = !verbose;
      return end_of_command(p);
    case tok_clear:
      p.shift();
      bale_clear();
      return end_of_command(p);
    case tok_save:
      p.shift();
      bale_save();
      return end_of_command(p);
    case tok_list:
      p.shift();
      bale_list();
      return end_of_command(p);
    case tok_extract:
    case tok_replace:
    case tok_delete:
    case tok_addmod:
      p.shift();
      if (!name_list(p, &list, &result)) return result;
      if (t == tok_extract)
        bale_extract(list);
      else if (t == tok_replace)
        bale_replace(list);
      else if (t == tok_delete)
        bale_delete(list);
      else
        bale_addmod(list);
      return end_of_command(p);
    case tok_addlib: {
      p.shift();
      bool parens;
      if (!expect_name(p, &name, &result) || !paren_list(p, &list, &parens, &result)) return result;
      bale_addlib(name, list);
      return end_of_command(p);
    }
    case tok_directory: {
      p.shift();
      bool parens;
      if (!expect_name(p, &name, &result) || !paren_list(p, &list, &parens, &result)) return result;
      char *listing = nullptr;
      if (p.peek() == tok_name) listing = p.shift();
      bale_directory(name, list, listing);
      return end_of_command(p);
    }
    default: return syntax_error(p);
  }
}

}  // namespace

void mri_emul(void) {
  interactive = isatty(fileno(stdin));
  xatexit(discard_output);
  prompt();
  parser p;
  while (parse_line(p) == step::next_line)
    ;
}
