// Obstacks: chunk management behind the inline operations of obstack.h.
#include "quill/obstack.h"

#include "quill/quill.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

int obstack_exit_failure = 1;

namespace {

[[noreturn]] void print_and_abort() {
  fputs("memory exhausted\n", stderr);
  exit(obstack_exit_failure);
}

// The handler must not return; one that does cannot be allowed to let the
// caller write into a chunk that was never made.
[[noreturn]] void alloc_failed() {
  obstack_alloc_failed_handler();
  abort();
}

// What a 4096-byte allocation block holds after the allocator's own overhead.
constexpr long default_chunk_size = 4096 - 24;

char *contents(_obstack_chunk *chunk) { return reinterpret_cast<char *>(chunk) + OBSTACK_CHUNK_HEADER_SIZE; }

_obstack_chunk *call_chunkfun(obstack *h, size_t size) {
  void *p = h->use_extra_arg ? h->chunkfun.extra(h->extra_arg, size) : h->chunkfun.plain(size);
  return static_cast<_obstack_chunk *>(p);
}

void call_freefun(obstack *h, _obstack_chunk *chunk) {
  if (h->use_extra_arg)
    h->freefun.extra(h->extra_arg, chunk);
  else
    h->freefun.plain(chunk);
}

int begin(obstack *h, long size, int alignment) {
  if (alignment == 0) alignment = 8;
  if (size <= 0) size = default_chunk_size;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;
  _obstack_chunk *chunk = call_chunkfun(h, static_cast<size_t>(size));
  if (chunk == nullptr) alloc_failed();
  h->chunk = chunk;
  h->object_base = h->next_free = contents(chunk);
  h->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + size;
  chunk->prev = nullptr;
  return 1;
}

}  // namespace

void (*obstack_alloc_failed_handler)() = print_and_abort;

int _obstack_begin(obstack *h, long size, int alignment, void *(*allocate)(size_t), void (*release)(void *)) {
  h->chunkfun.plain = allocate;
  h->freefun.plain = release;
  h->extra_arg = nullptr;
  h->use_extra_arg = 0;
  return begin(h, size, alignment);
}

int _obstack_begin_1(obstack *h, long size, int alignment, void *(*allocate)(void *, size_t),
                     void (*release)(void *, void *), void *arg) {
  h->chunkfun.extra = allocate;
  h->freefun.extra = release;
  h->extra_arg = arg;
  h->use_extra_arg = 1;
  return begin(h, size, alignment);
}

void obstack_begin(obstack *h, long size) { _obstack_begin(h, size, 0, xmalloc, free); }

void _obstack_newchunk(obstack *h, size_t length) {
  _obstack_chunk *old_chunk = h->chunk;
  size_t object_size = static_cast<size_t>(h->next_free - h->object_base);

  // Room for the object, an eighth more, the request and a margin; a size that
  // does not fit the size type is a failed allocation, not a short chunk.
  size_t new_size = object_size + (object_size >> 3) + 100;
  if (new_size < object_size || __builtin_add_overflow(new_size, length, &new_size) ||
      new_size > static_cast<size_t>(LONG_MAX) - OBSTACK_CHUNK_HEADER_SIZE)
    alloc_failed();
  if (new_size < static_cast<size_t>(h->chunk_size)) new_size = static_cast<size_t>(h->chunk_size);

  _obstack_chunk *new_chunk = call_chunkfun(h, new_size);
  if (new_chunk == nullptr) alloc_failed();
  h->chunk = new_chunk;
  new_chunk->prev = old_chunk;
  new_chunk->limit = h->chunk_limit = reinterpret_cast<char *>(new_chunk) + new_size;

  char *object = contents(new_chunk);
  if (object_size != 0) memcpy(object, h->object_base, object_size);

  // The object was all the old chunk held: give that chunk back.
  if (old_chunk != nullptr && !h->maybe_empty_object && h->object_base == contents(old_chunk)) {
    new_chunk->prev = old_chunk->prev;
    call_freefun(h, old_chunk);
  }
  h->object_base = object;
  h->next_free = object + object_size;
  h->maybe_empty_object = 0;
}

void _obstack_free(obstack *h, void *obj) {
  uintptr_t o = reinterpret_cast<uintptr_t>(obj);
  _obstack_chunk *chunk = h->chunk;
  while (chunk != nullptr &&
         (reinterpret_cast<uintptr_t>(chunk) >= o || reinterpret_cast<uintptr_t>(chunk->limit) < o)) {
    _obstack_chunk *prev = chunk->prev;
    call_freefun(h, chunk);
    chunk = prev;
    // The object may have been empty and now sit at the end of an older chunk.
    h->maybe_empty_object = 1;
  }
  if (chunk != nullptr) {
    h->object_base = h->next_free = static_cast<char *>(obj);
    h->chunk_limit = chunk->limit;
    h->chunk = chunk;
  } else if (obj != nullptr) {
    abort();
  } else {
    // Everything is gone; the next growth starts a new chunk.
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}
