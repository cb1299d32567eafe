// Argument vectors: splitting with shell-like quoting, copying, writing back,
// and the expansion of response files.
#include "quill/outputs.h"
#include "quill/quill.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char *skip_space(const char *p) {
  while (is_space(*p)) ++p;
  return p;
}

}  // namespace

char **buildargv(const char *text) {
  if (text == nullptr) return nullptr;
  char *scratch = static_cast<char *>(malloc(strlen(text) + 1));
  if (scratch == nullptr) return nullptr;

  char **argv = nullptr;
  int argc = 0, capacity = 0;
  const char *p = text;
  do {
    p = skip_space(p);
    if (argc >= capacity - 1) {
      int grown = capacity == 0 ? 8 : capacity * 2;
      char **bigger = static_cast<char **>(realloc(argv, grown * sizeof(char *)));
      if (bigger == nullptr) goto fail;
      argv = bigger;
      capacity = grown;
      argv[argc] = nullptr;
    }

    {
      // One argument: up to white space outside quotes.
      char *out = scratch;
      bool squote = false, dquote = false, escaped = false;
      for (; *p != '\0'; ++p) {
        char c = *p;
        if (escaped) {
          escaped = false;
          *out++ = c;
        } else if (c == '\\') {
          escaped = true;
        } else if (squote) {
          if (c == '\'')
            squote = false;
          else
            *out++ = c;
        } else if (dquote) {
          if (c == '"')
            dquote = false;
          else
            *out++ = c;
        } else if (is_space(c)) {
          break;
        } else if (c == '\'') {
          squote = true;
        } else if (c == '"') {
          dquote = true;
        } else {
          *out++ = c;
        }
      }
      *out = '\0';
      argv[argc] = strdup(scratch);
      if (argv[argc] == nullptr) goto fail;
      argv[++argc] = nullptr;
    }
    p = skip_space(p);
  } while (*p != '\0');

  free(scratch);
  return argv;

fail:
  free(scratch);
  freeargv(argv);
  return nullptr;
}

char **dupargv(char *const *vector) {
  if (vector == nullptr) return nullptr;
  size_t argc = 0;
  while (vector[argc] != nullptr) ++argc;
  char **copy = static_cast<char **>(malloc((argc + 1) * sizeof(char *)));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < argc; ++i) {
    copy[i] = strdup(vector[i]);
    if (copy[i] == nullptr) {
      copy[i] = nullptr;
      freeargv(copy);
      return nullptr;
    }
  }
  copy[argc] = nullptr;
  return copy;
}

void freeargv(char **vector) {
  if (vector == nullptr) return;
  for (char **p = vector; *p != nullptr; ++p) free(*p);
  free(vector);
}

int writeargv(char *const *vector, FILE *stream) {
  if (stream == nullptr) return 1;
  for (; vector != nullptr && *vector != nullptr; ++vector) {
    for (const char *p = *vector; *p != '\0'; ++p) {
      char c = *p;
      if ((is_space(c) || c == '\'' || c == '"' || c == '\\') && fputc('\\', stream) == EOF) return 1;
      if (fputc(c, stream) == EOF) return 1;
    }
    if (fputc('\n', stream) == EOF) return 1;
  }
  return 0;
}

namespace {

// The whole contents of a response file, NUL-terminated, or null when it
// cannot be opened, sized or read (the argument then stays as it is).  The
// file is one of the run's inputs, which no output may be.
char *read_response_file(const char *name) {
  FILE *f = fopen(name, "r");
  if (f == nullptr) return nullptr;
  outputs_note_input(name);
  char *buffer = nullptr;
  struct stat st;
  long length;
  // A directory opens, but its "length" means nothing.
  if (fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode) && fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 &&
      fseek(f, 0, SEEK_SET) == 0) {
    buffer = static_cast<char *>(xmalloc(static_cast<size_t>(length) + 1));
    size_t got = fread(buffer, 1, static_cast<size_t>(length), f);
    if (got < static_cast<size_t>(length) && ferror(f)) {
      free(buffer);
      buffer = nullptr;
    } else {
      buffer[got] = '\0';
    }
  }
  fclose(f);
  return buffer;
}

[[noreturn]] void out_of_memory() {
  fputs("\nout of memory\n", stderr);
  xexit(1);
}

}  // namespace

void expandargv(int *argcp, char ***argvp) {
  char **const original = *argvp;
  // End (exclusive) of the arguments taken from each response file being
  // expanded, innermost last; the depth of argument i is the number of these
  // regions that still contain it.
  std::vector<int> region_ends;

  for (int i = 1; i < *argcp;) {
    while (!region_ends.empty() && region_ends.back() <= i) region_ends.pop_back();
    const char *arg = (*argvp)[i];
    if (arg[0] != '@') {
      ++i;
      continue;
    }
    const char *name = arg + 1;
    char *buffer = read_response_file(name);
    if (buffer == nullptr) {
      ++i;
      continue;
    }
    if (region_ends.size() >= static_cast<size_t>(expandargv_max_depth)) {
      fprintf(stderr, "%s: response file `%s' nested too deeply (does it include itself?)\n", (*argvp)[0], name);
      xexit(1);
    }

    char **file_argv = nullptr;
    int n = 0;
    if (*skip_space(buffer) != '\0') {
      file_argv = buildargv(buffer);
      if (file_argv == nullptr) out_of_memory();
      while (file_argv[n] != nullptr) ++n;
    }

    // Never modify the caller's array or texts: work on a copy.
    if (*argvp == original) {
      *argvp = dupargv(*argvp);
      if (*argvp == nullptr) out_of_memory();
    }
    char **argv = *argvp;
    free(argv[i]);
    argv = static_cast<char **>(xrealloc(argv, (static_cast<size_t>(*argcp) + n + 1) * sizeof(char *)));
    memmove(argv + i + n, argv + i + 1, static_cast<size_t>(*argcp - i) * sizeof(char *));
    if (n != 0) memcpy(argv + i, file_argv, static_cast<size_t>(n) * sizeof(char *));
    *argcp += n - 1;
    *argvp = argv;
    free(file_argv);
    free(buffer);

    // The enclosing regions lose the "@" argument and gain the file's; the
    // file's own arguments are examined next, one level deeper.
    for (int &end : region_ends) end += n - 1;
    if (n != 0) region_ends.push_back(i + n);
  }
}
