// The --MD dependency file: the output name, then every source, included and
// .file name, quoted so that make reads each as one file name.
#include "smithy/as.h"

#include <string_view>
#include <unordered_set>

struct dependency_entry {
  char *file;
  dependency_entry *next;
};

static const char *dep_file;
static dependency_entry *dep_chain;
// The names on the chain, so that a name given again is found at once.
static std::unordered_set<std::string_view> *dep_names;
static int column;

void start_dependencies(const char *filename) { dep_file = filename; }

const char *dependencies_file() { return dep_file; }

// Why make cannot read NAME back as the same file, or null when it can.  A
// line break ends the rule; ";" starts a recipe and "=" makes an assignment
// in spite of any quoting; "*", "?" and "[" are patterns make matches against
// the files that exist; a leading "~" is a home directory and "(...)" at the
// end an archive member.  In the target a tab, even quoted, becomes a space.
static const char *unwritable_for_make(const char *name, bool target) {
  if (strpbrk(name, "\n\r")) return _("a line break");
  if (strchr(name, ';')) return _("`;'");
  if (strchr(name, '=')) return _("`='");
  if (strpbrk(name, "*?[")) return _("a wildcard character");
  if (name[0] == '~') return _("a leading `~'");
  size_t len = strlen(name);
  if (len && name[len - 1] == ')' && strchr(name, '(')) return _("an archive member's parentheses");
  if (target && strchr(name, '\t')) return _("a tab");
  return nullptr;
}

void register_dependency(const char *filename) {
  if (!dep_file) return;
  if (const char *why = unwritable_for_make(filename, false)) {
    anvil_warn(_("a file name holding %s is left out of the dependency file"), why);
    return;
  }
  if (!dep_names) dep_names = new std::unordered_set<std::string_view>;
  if (dep_names->count(filename)) return;
  auto *dep = static_cast<dependency_entry *>(xmalloc(sizeof(dependency_entry)));
  dep->file = xstrdup(filename);
  dep->next = dep_chain;
  dep_chain = dep;
  dep_names->insert(dep->file);
}

// Writes (when f is given) and counts the quoted form of a name, a target
// or a prerequisite: "$" is doubled; a backslash goes before a space, a tab
// (in a prerequisite), "#" and ":", which make would read as a separator or
// a comment, before "%" in the target, which would make it a pattern, and
// before "|" in a prerequisite, which would start the order-only ones; every
// backslash right before such a quoting backslash or the end is doubled.
static int quote_string_for_make(FILE *f, const char *src, bool target) {
  int len = 0;
  // make reads "define" or "undefine" first after the colon as the start of
  // a variable of the target; it drops a leading "./" from any name.
  if (!target && (strcmp(src, "define") == 0 || strcmp(src, "undefine") == 0)) {
    if (f) fputs("./", f);
    len += 2;
  }
  for (const char *p = src;; ++p) {
    char c = *p;
    bool quoted =
        c == ' ' || c == '#' || c == ':' || (c == '\t' && !target) || (c == '%' && target) || (c == '|' && !target);
    if (c == '\0' || quoted) {
      for (const char *q = p - 1; q >= src && *q == '\\'; --q) {
        if (f) putc('\\', f);
        ++len;
      }
      if (c == '\0') return len;
      if (f) putc('\\', f);
      ++len;
    } else if (c == '$') {
      if (f) putc('$', f);
      ++len;
    }
    if (f) putc(c, f);
    ++len;
  }
}

static void wrap_output(FILE *f, const char *src, int spacer) {
  bool target = spacer == ':';
  int len = quote_string_for_make(nullptr, src, target);
  if (len == 0) return;
  if (column && column + len >= 70) {
    fputs(" \\\n ", f);
    column = 0;
    if (spacer == ' ') spacer = '\0';
  }
  if (spacer == ' ') {
    putc(spacer, f);
    ++column;
  }
  quote_string_for_make(f, src, target);
  column += len;
  if (target) {
    // "&:" would make the rule one of grouped targets.
    if (src[strlen(src) - 1] == '&') {
      putc(' ', f);
      ++column;
    }
    putc(spacer, f);
    ++column;
  }
}

void print_dependencies() {
  if (!dep_file) return;
  FILE *f = open_side_output(dep_file);
  if (!f) {
    anvil_warn(_("can't open `%s' for writing"), dep_file);
    return;
  }
  // No rule names a target make could not read: the file is left empty.
  if (const char *why = unwritable_for_make(out_file_name, true))
    anvil_warn(_("an object file name holding %s leaves the dependency file without a rule"), why);
  else {
    column = 0;
    wrap_output(f, out_file_name, ':');
    for (dependency_entry *dep = dep_chain; dep; dep = dep->next) wrap_output(f, dep->file, ' ');
    putc('\n', f);
  }
  close_side_output(f, dep_file);
}
