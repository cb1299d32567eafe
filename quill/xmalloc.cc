// Checked allocation and the single exit routine.
#include "quill/quill.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char **environ;

void (*xexit_cleanup)(int status) = nullptr;

namespace {

const char *program_name = "";
// Heap break when the program name was first registered; null until then.
char *first_break = nullptr;

}  // namespace

void xmalloc_set_program_name(const char *name) {
  program_name = name;
  if (first_break == nullptr) first_break = static_cast<char *>(sbrk(0));
}

void xmalloc_failed(size_t size) {
  char *base = first_break ? first_break : reinterpret_cast<char *>(&environ);
  uintptr_t now = reinterpret_cast<uintptr_t>(sbrk(0));
  unsigned long allocated = static_cast<unsigned long>(now - reinterpret_cast<uintptr_t>(base));
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", program_name,
          *program_name ? ": " : "", static_cast<unsigned long>(size), allocated);
  xexit(1);
}

void xexit(int status) {
  if (xexit_cleanup != nullptr) xexit_cleanup(status);
  exit(status);
}

void *xmalloc(size_t size) {
  if (size == 0) size = 1;
  void *block = malloc(size);
  if (block == nullptr) xmalloc_failed(size);
  return block;
}

void *xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void *block = calloc(count, size);
  if (block == nullptr) {
    // Report the product the host was asked for; one that does not even fit
    // the size type is reported as the largest size.
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) total = SIZE_MAX;
    xmalloc_failed(total);
  }
  return block;
}

void *xrealloc(void *block, size_t size) {
  if (size == 0) size = 1;
  void *moved = block ? realloc(block, size) : malloc(size);
  if (moved == nullptr) xmalloc_failed(size);
  return moved;
}

char *xstrdup(const char *text) {
  size_t length = strlen(text) + 1;
  return static_cast<char *>(memcpy(xmalloc(length), text, length));
}
