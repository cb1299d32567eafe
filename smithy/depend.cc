// The --MD dependency file: the output name, then every source, included and
// .file name, quoted so that make reads each as one file name.
#include "smithy/as.h"

struct dependency_entry {
  char *file;
  dependency_entry *next;
};

static const char *dep_file;
static dependency_entry *dep_chain;
static int column;

void start_dependencies(const char *filename) { dep_file = filename; }

const char *dependencies_file() { return dep_file; }

// A name holding a line break cannot be written for make at all.
static bool breaks_lines(const char *name) {
  for (const char *p = name; *p; ++p)
    if (*p == '\n' || *p == '\r') return true;
  return false;
}

void register_dependency(const char *filename) {
  if (!dep_file) return;
  if (breaks_lines(filename)) {
    anvil_warn(_("a file name holding a line break is left out of the dependency file"));
    return;
  }
  for (dependency_entry *dep = dep_chain; dep; dep = dep->next)
    if (strcmp(filename, dep->file) == 0) return;
  auto *dep = static_cast<dependency_entry *>(xmalloc(sizeof(dependency_entry)));
  dep->file = xstrdup(filename);
  dep->next = dep_chain;
  dep_chain = dep;
}

// Writes (when f is given) and counts the quoted form of a name: a space or
// tab is preceded by a backslash, and every backslash right before one (or
// before the end) is doubled; "$" is doubled; "#" and ":", which make would
// read as a comment or a rule separator, get a backslash.
static int quote_string_for_make(FILE *f, const char *src) {
  int len = 0;
  for (const char *p = src;; ++p) {
    char c = *p;
    if (c == '\0' || c == ' ' || c == '\t') {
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
    } else if (c == '#' || c == ':') {
      if (f) putc('\\', f);
      ++len;
    }
    if (f) putc(c, f);
    ++len;
  }
}

static void wrap_output(FILE *f, const char *src, int spacer) {
  int len = quote_string_for_make(nullptr, src);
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
  quote_string_for_make(f, src);
  column += len;
  if (spacer == ':') {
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
  if (breaks_lines(out_file_name))
    anvil_warn(_("an object file name holding a line break leaves the dependency file without a rule"));
  else {
    column = 0;
    wrap_output(f, out_file_name, ':');
    for (dependency_entry *dep = dep_chain; dep; dep = dep->next) wrap_output(f, dep->file, ' ');
    putc('\n', f);
  }
  close_side_output(f, dep_file);
}
