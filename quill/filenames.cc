// File-name comparison and relative install prefixes.
#include "quill/filenames.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "quill/quill.h"

// Works out where a configured directory lies relative to the place a program is installed.
// relative_prefix finds the program's path, splits it and the two configured prefixes into
// elements, then joins the program's directory, a climb of "../" steps and the rest of the target.
// Each element keeps its trailing slashes, so plain concatenation rebuilds a path. Lists and
// results are heap blocks, and a null result means failure or nothing to relocate.
int filename_cmp(const char *a, const char *b) { return strcmp(a, b); }

char *save_string(const char *text, size_t length) {
  char *copy = static_cast<char *>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void free_split_directories(char **dirs) {
  if (dirs == nullptr) return;
  for (char **p = dirs; *p != nullptr; ++p) free(*p);
  free(dirs);
}

// Slashes stay with the element before them: "/usr/bin/x" gives "/", "usr/", "bin/" and "x".
// Elements are later compared as text, so "bin" and "bin/" differ. On a null return count is not
// written.
char **split_directories(const char *name, int *count) {
  if (name == nullptr || *name == '\0') return nullptr;
  // Upper bound of the element count: one per separator run, plus the tail.
  size_t n = 2;
  for (const char *p = name; *p != '\0'; ++p)
    if (*p == '/') ++n;
  char **dirs = static_cast<char **>(malloc(n * sizeof(char *)));
  if (dirs == nullptr) return nullptr;
  int used = 0;
  const char *start = name;
  const char *p = name;
  while (*p != '\0') {
    if (*p == '/') {
      while (*p == '/') ++p;
      dirs[used] = save_string(start, static_cast<size_t>(p - start));
      if (dirs[used] == nullptr) {
        // The failed slot is null and so ends the list, which frees just the elements stored so
        // far.
        free_split_directories((dirs[used] = nullptr, dirs));
        return nullptr;
      }
      ++used;
      start = p;
    } else
      ++p;
  }
  if (p != start) {
    dirs[used] = save_string(start, static_cast<size_t>(p - start));
    if (dirs[used] == nullptr) {
      free_split_directories((dirs[used] = nullptr, dirs));
      return nullptr;
    }
    ++used;
  }
  dirs[used] = nullptr;
  if (count != nullptr) *count = used;
  return dirs;
}

namespace {

// The program's path: progname as given when it has a "/", else the first
// executable match along PATH, else progname itself.
char *full_program_path(const char *progname) {
  if (strchr(progname, '/') != nullptr) return xstrdup(progname);
  const char *path = getenv("PATH");
  if (path != nullptr) {
    size_t plen = strlen(progname);
    const char *p = path;
    for (;;) {
      const char *end = strchr(p, ':');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
      char *candidate;
      // An empty PATH element, as in "/bin::/usr/bin", stands for the current directory.
      if (len == 0)
        candidate = concat("./", progname, nullptr);
      else {
        bool slash = p[len - 1] == '/';
        candidate = static_cast<char *>(xmalloc(len + 1 + plen + 1));
        memcpy(candidate, p, len);
        size_t at = len;
        if (!slash) candidate[at++] = '/';
        memcpy(candidate + at, progname, plen + 1);
      }
      if (access(candidate, X_OK) == 0) return candidate;
      free(candidate);
      if (end == nullptr) break;
      p = end + 1;
    }
  }
  return xstrdup(progname);
}

// For a program at /opt/q/bin/tool, bin_prefix "/usr/bin/" and prefix "/usr/lib/" share two
// leading elements, so the result is "/opt/q/bin/../lib/".
char *relative_prefix(const char *progname, const char *bin_prefix, const char *prefix, bool resolve_links) {
  if (progname == nullptr || bin_prefix == nullptr || prefix == nullptr) return nullptr;
  char *full = full_program_path(progname);
  char *resolved = resolve_links ? lrealpath(full) : xstrdup(full);
  free(full);
  if (resolved == nullptr) return nullptr;

  int prog_num = 0, bin_num = 0, prefix_num = 0;
  char **prog_dirs = split_directories(resolved, &prog_num);
  free(resolved);
  char **bin_dirs = split_directories(bin_prefix, &bin_num);
  // Set before the first goto, since the code at done uses both on every path.
  char *result = nullptr;
  char **prefix_dirs = nullptr;
  if (prog_dirs == nullptr || bin_dirs == nullptr) goto done;
  // Only the count drops; the name stays in the list and is freed with it.
  --prog_num;  // the program's own name

  if (prog_num == bin_num) {
    int i = 0;
    while (i < bin_num && strcmp(prog_dirs[i], bin_dirs[i]) == 0) ++i;
    // The program sits in its configured directory, so nothing needs relocating.
    if (bin_num == 0 || i == bin_num) goto done;
  }

  prefix_dirs = split_directories(prefix, &prefix_num);
  if (prefix_dirs == nullptr) goto done;
  {
    int common = 0;
    while (common < bin_num && common < prefix_num && strcmp(bin_dirs[common], prefix_dirs[common]) == 0) ++common;
    // Without a shared leading element, climbing from bin_prefix has no common directory to reach.
    if (common == 0) goto done;

    size_t needed = 1;
    for (int i = 0; i < prog_num; ++i) needed += strlen(prog_dirs[i]);
    // Three bytes for each "../"; the initial 1 covers the terminator.
    needed += 3 * static_cast<size_t>(bin_num - common);
    for (int i = common; i < prefix_num; ++i) needed += strlen(prefix_dirs[i]);
    result = static_cast<char *>(malloc(needed));
    if (result == nullptr) goto done;
    char *out = result;
    for (int i = 0; i < prog_num; ++i) out = stpcpy(out, prog_dirs[i]);
    for (int i = common; i < bin_num; ++i) out = stpcpy(out, "../");
    for (int i = common; i < prefix_num; ++i) out = stpcpy(out, prefix_dirs[i]);
    *out = '\0';
  }

done:
  free_split_directories(prog_dirs);
  free_split_directories(bin_dirs);
  free_split_directories(prefix_dirs);
  return result;
}

}  // namespace

char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix) {
  return relative_prefix(progname, bin_prefix, prefix, true);
}

// If /usr/bin/tool links to /opt/q/bin/tool, this form works from /usr/bin/, the other from
// /opt/q/bin/.
char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix, const char *prefix) {
  return relative_prefix(progname, bin_prefix, prefix, false);
}
