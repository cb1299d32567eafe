// Path utilities: last component, canonical form, removal of ordinary files.
#include "quill/quill.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char *lbasename(const char *path) {
  const char *base = strrchr(path, '/');
  return base ? base + 1 : path;
}

char *lrealpath(const char *path) {
  // The host allocates a result of whatever length the path needs.
  char *resolved = realpath(path, nullptr);
  if (resolved != nullptr) return resolved;
  return strdup(path);
}

int unlink_if_ordinary(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0) return 1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 1;
  return unlink(path);
}
