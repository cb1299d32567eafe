// Error texts that are never null.
#include "quill/quill.h"

#include <cstring>

namespace {

// Large enough for "undocumented error #" and any int.
char error_text[43];

}  // namespace

const char *xstrerror(int errnum) {
  const char *text = strerror(errnum);
  if (text == nullptr) {
    snprintf(error_text, sizeof error_text, "undocumented error #%d", errnum);
    text = error_text;
  }
  return text;
}
