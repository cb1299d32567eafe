// Temporary files: the directory chosen once from the environment and a fixed
// list, and new files created exclusively in it.
#include "quill/quill.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char *memoized_tmpdir;

// A directory the process may read, write and search.
bool usable_dir(const char *dir) {
  struct stat st;
  return dir != nullptr && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, R_OK | W_OK | X_OK) == 0;
}

}  // namespace

const char *choose_tmpdir() {
  if (memoized_tmpdir != nullptr) return memoized_tmpdir;
  const char *candidates[] = {getenv("TMPDIR"), getenv("TMP"), getenv("TEMP"), "/var/tmp/",
                              "/var/tmp",       "/usr/tmp",    "/tmp"};
  const char *chosen = ".";
  for (const char *dir : candidates) {
    if (usable_dir(dir)) {
      chosen = dir;
      break;
    }
  }
  memoized_tmpdir = concat(chosen, "/", nullptr);
  return memoized_tmpdir;
}

char *make_temp_file(const char *suffix) {
  if (suffix == nullptr) suffix = "";
  const char *dir = choose_tmpdir();
  char *name = concat(dir, "ccXXXXXX", suffix, nullptr);
  // The host fills in the X's and creates the file with O_CREAT | O_EXCL and
  // mode 0600, so an existing file or a planted link is never opened.
  int fd = mkstemps(name, static_cast<int>(strlen(suffix)));
  if (fd < 0) {
    fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, strerror(errno));
    abort();
  }
  if (close(fd) != 0) {
    int e = errno;
    unlink(name);
    fprintf(stderr, "Cannot close temporary file %s: %s\n", name, strerror(e));
    abort();
  }
  return name;
}
