// File-name comparison.
#include "quill/filenames.h"

#include <cstring>

int filename_cmp(const char *a, const char *b) {
  return strcmp(a, b);
}
