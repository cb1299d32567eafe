// The current directory, found once.
#include "quill/getpwd.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char *pwd;          // the answer, once found
int failure_errno;  // errno of a failed attempt, 0 when none

}  // namespace

char *getpwd() {
  if (pwd != nullptr) return pwd;
  if (failure_errno != 0) {
    errno = failure_errno;
    return nullptr;
  }

  // $PWD keeps the name the user sees (through symbolic links) when it really
  // names this directory.
  char *env = getenv("PWD");
  struct stat dot, named;
  if (env != nullptr && env[0] == '/' && stat(env, &named) == 0 && stat(".", &dot) == 0 && named.st_dev == dot.st_dev &&
      named.st_ino == dot.st_ino) {
    pwd = env;
    return pwd;
  }

  for (size_t size = 1025;; size *= 2) {
    char *buf = static_cast<char *>(malloc(size));
    if (buf == nullptr) {
      failure_errno = errno = ENOMEM;
      return nullptr;
    }
    if (getcwd(buf, size) != nullptr) {
      pwd = buf;
      return pwd;
    }
    int e = errno;
    free(buf);
    if (e != ERANGE) {
      failure_errno = errno = e;
      return nullptr;
    }
  }
}
