// Checked allocation and the single exit routine.
#include "quill/quill.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "quill/outputs.h"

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

// The static initialisers of a program may run out of memory before its
// main registers its name: the name it was started under is registered
// before them, and with it the break the total counts from.
__attribute__((constructor(101))) static void register_invocation_name() {
  xmalloc_set_program_name(program_invocation_name);
}

void xmalloc_failed(size_t size) {
  // The clean-up hooks of the first report ran out of memory themselves:
  // the report is out, the run's files go and the process leaves at once.
  static bool reported = false;
  if (reported) {
    outputs_remove_unkept();
    _exit(1);
  }
  reported = true;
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

// C++ allocations fail as the checked allocators do: every container and
// every new of every program ends in the one report above, never in an
// exception nothing catches (which the runtime may not even have the memory
// to throw).  The forms that do not throw hand back null instead, as callers
// of them expect.  The address sanitizer's runtime brings its own operators,
// which check every new against its delete; that build keeps them.
#if defined(__SANITIZE_ADDRESS__)
#define QUILL_HOST_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_HOST_OPERATOR_NEW 1
#endif
#endif
#ifndef QUILL_HOST_OPERATOR_NEW

namespace {

void *aligned_block(size_t size, std::align_val_t alignment) {
  void *block = nullptr;
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void *)) align = sizeof(void *);
  if (posix_memalign(&block, align, size ? size : 1) != 0) return nullptr;
  return block;
}

void *checked_aligned_block(size_t size, std::align_val_t alignment) {
  void *block = aligned_block(size, alignment);
  if (block == nullptr) xmalloc_failed(size ? size : 1);
  return block;
}

}  // namespace

void *operator new(size_t size) { return xmalloc(size); }
void *operator new[](size_t size) { return xmalloc(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size ? size : 1); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return malloc(size ? size : 1); }
void *operator new(size_t size, std::align_val_t alignment) { return checked_aligned_block(size, alignment); }
void *operator new[](size_t size, std::align_val_t alignment) { return checked_aligned_block(size, alignment); }
void *operator new(size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return aligned_block(size, alignment);
}
void *operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return aligned_block(size, alignment);
}

void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { free(block); }
void operator delete(void *block, std::align_val_t) noexcept { free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { free(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { free(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { free(block); }

#endif
