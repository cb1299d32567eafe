// Joining null-terminated lists of texts.
#include "quill/quill.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Joins C strings in two passes over the arguments: vconcat_length measures, then vconcat_copy
// appends. concat and reconcat do both and allocate the result. concat_copy and concat_copy2 only
// copy, so the caller must supply room for the total from concat_length plus one byte, for
// concat_copy2 by setting this pointer.
char *quill_concat_ptr = nullptr;

namespace {

// A null first gives 0; the terminator is not counted.
size_t vconcat_length(const char *first, va_list args) {
  size_t length = 0;
  for (const char *text = first; text != nullptr; text = va_arg(args, const char *)) length += strlen(text);
  return length;
}

char *vconcat_copy(char *dst, const char *first, va_list args) {
  char *end = dst;
  for (const char *text = first; text != nullptr; text = va_arg(args, const char *)) {
    size_t length = strlen(text);
    // memcpy requires that dst overlaps none of the texts.
    memcpy(end, text, length);
    end += length;
  }
  *end = '\0';
  return dst;
}

}  // namespace

size_t concat_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  return length;
}

char *concat_copy(char *dst, const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(dst, first, args);
  va_end(args);
  return dst;
}

char *concat_copy2(const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(quill_concat_ptr, first, args);
  va_end(args);
  return quill_concat_ptr;
}

char *concat(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  char *joined = static_cast<char *>(xmalloc(length + 1));
  // The first pass used up args, so the list is started again.
  va_start(args, first);
  vconcat_copy(joined, first, args);
  va_end(args);
  return joined;
}

// old may be null, since free accepts that.
char *reconcat(char *old, const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  char *joined = static_cast<char *>(xmalloc(length + 1));
  va_start(args, first);
  vconcat_copy(joined, first, args);
  va_end(args);
  free(old);  // only now: old may have been one of the texts joined
  return joined;
}
