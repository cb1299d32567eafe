// demangle: prints the demangled form of each name given, or of each line of
// standard input when no name is given; a name that does not demangle is
// printed unchanged.
//
//   demangle [-s STYLE] [-p] [-n] [-j] [-t] [-v] [-o BITS] [NAME...]
//
//   -s STYLE  demangling style by name (auto, vexa, ..., none)
//   -p        no parameter lists (drops the params bit)
//   -n        no ANSI qualifiers in legacy names (drops the ansi bit)
//   -j        Java output
//   -t        a name without "_Z" may be a bare type
//   -v        standard substitutions in full
//   -o BITS   option bits given as a number (replaces the defaults)
//
// The default options are those the tools pass: params and ansi.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quill/demangle.h"

static int usage(const char *program) {
  fprintf(stderr, "Usage: %s [-s STYLE] [-p] [-n] [-j] [-t] [-v] [-o BITS] [NAME...]\n", program);
  return 2;
}

static void print_one(const char *name, int options) {
  char *text = cplus_demangle(name, options);
  puts(text != nullptr ? text : name);
  free(text);
}

int main(int argc, char **argv) {
  int options = DEMANGLE_PARAMS | DEMANGLE_ANSI;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const char *opt = argv[i];
    if (strcmp(opt, "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(opt, "-s") == 0 || strcmp(opt, "-o") == 0) {
      if (i + 1 >= argc) return usage(argv[0]);
      const char *value = argv[++i];
      if (opt[1] == 'o') {
        char *end;
        options = static_cast<int>(strtol(value, &end, 0));
        if (*end != '\0') return usage(argv[0]);
        continue;
      }
      demangling_style style = cplus_demangle_name_to_style(value);
      if (style == unknown_demangling) {
        fprintf(stderr, "%s: unknown demangling style `%s'\n", argv[0], value);
        return 1;
      }
      cplus_demangle_set_style(style);
      continue;
    }
    for (const char *c = opt + 1; *c != '\0'; ++c) {
      switch (*c) {
        case 'p': options &= ~DEMANGLE_PARAMS; break;
        case 'n': options &= ~DEMANGLE_ANSI; break;
        case 'j': options |= DEMANGLE_JAVA; break;
        case 't': options |= DEMANGLE_TYPES; break;
        case 'v': options |= DEMANGLE_VERBOSE; break;
        default: return usage(argv[0]);
      }
    }
  }

  if (i < argc) {
    for (; i < argc; ++i) print_one(argv[i], options);
    return 0;
  }
  // One name per line; lines of any length.
  char *line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = getline(&line, &cap, stdin)) >= 0) {
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    print_one(line, options);
  }
  free(line);
  return 0;
}
