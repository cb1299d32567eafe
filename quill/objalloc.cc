// Chunked pool allocator.
#include "quill/objalloc.h"

#include <cstdlib>

namespace {

struct objalloc_chunk {
  objalloc_chunk *next;   // next older chunk
  char *saved_next_free;  // null for a small chunk; else the pool's next_free when made
};
static_assert(sizeof(objalloc_chunk) == OBJALLOC_CHUNK_HEADER_SIZE);

char *chunk_start(objalloc_chunk *chunk) { return reinterpret_cast<char *>(chunk); }
char *payload(objalloc_chunk *chunk) { return chunk_start(chunk) + OBJALLOC_CHUNK_HEADER_SIZE; }
uintptr_t address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

objalloc_chunk *newest(objalloc *pool) { return static_cast<objalloc_chunk *>(pool->chunks); }

// Makes chunk the current small chunk with its whole payload free.
void start_small_chunk(objalloc *pool, objalloc_chunk *chunk) {
  pool->next_free = payload(chunk);
  pool->space_left = static_cast<uint32_t>(OBJALLOC_CHUNK_PAYLOAD);
}

// Space left in small chunk from next_free to its end.
uint32_t space_to_end(objalloc_chunk *chunk, const char *next_free) {
  return static_cast<uint32_t>(address(chunk) + OBJALLOC_CHUNK_SIZE - address(next_free));
}

}  // namespace

objalloc *objalloc_create() {
  objalloc *pool = static_cast<objalloc *>(malloc(sizeof(objalloc)));
  if (pool == nullptr) return nullptr;
  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(malloc(OBJALLOC_CHUNK_SIZE));
  if (chunk == nullptr) {
    free(pool);
    return nullptr;
  }
  chunk->next = nullptr;
  chunk->saved_next_free = nullptr;
  pool->chunks = chunk;
  pool->reserve_next = nullptr;
  pool->reserve_left = 0;
  start_small_chunk(pool, chunk);
  return pool;
}

bool objalloc_reserve(objalloc *pool, size_t length) {
  pool->reserve_next = nullptr;
  pool->reserve_left = 0;
  if (length == 0) return true;
  if (length > UINT32_MAX - (OBJALLOC_ALIGN - 1)) return false;
  length = (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  // A block of its own, whatever its size: the small chunk stays current.
  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(malloc(OBJALLOC_CHUNK_HEADER_SIZE + length));
  if (chunk == nullptr) return false;
  chunk->next = newest(pool);
  chunk->saved_next_free = pool->next_free;
  pool->chunks = chunk;
  pool->reserve_next = payload(chunk);
  pool->reserve_left = static_cast<uint32_t>(length);
  return true;
}

void *objalloc_alloc_reserved(objalloc *pool, size_t length) {
  size_t rounded = length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  if (length > SIZE_MAX - (OBJALLOC_ALIGN - 1) || rounded > pool->reserve_left) return objalloc_alloc(pool, length);
  char *block = pool->reserve_next;
  pool->reserve_next += rounded;
  pool->reserve_left -= static_cast<uint32_t>(rounded);
  return block;
}

void *_objalloc_alloc(objalloc *pool, size_t length) {
  // A request whose rounding or header does not fit the size type fails rather
  // than wrapping around to a short block.
  if (length > SIZE_MAX - (OBJALLOC_ALIGN - 1) - OBJALLOC_CHUNK_HEADER_SIZE) return nullptr;
  length = length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

  if (length <= pool->space_left) {
    char *block = pool->next_free;
    pool->next_free += length;
    pool->space_left -= static_cast<uint32_t>(length);
    return block;
  }

  if (length >= OBJALLOC_BIG_REQUEST) {
    objalloc_chunk *chunk = static_cast<objalloc_chunk *>(malloc(OBJALLOC_CHUNK_HEADER_SIZE + length));
    if (chunk == nullptr) return nullptr;
    chunk->next = newest(pool);
    chunk->saved_next_free = pool->next_free;
    pool->chunks = chunk;
    return payload(chunk);
  }

  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(malloc(OBJALLOC_CHUNK_SIZE));
  if (chunk == nullptr) return nullptr;
  chunk->next = newest(pool);
  chunk->saved_next_free = nullptr;
  pool->chunks = chunk;
  start_small_chunk(pool, chunk);
  char *block = pool->next_free;
  pool->next_free += length;
  pool->space_left -= static_cast<uint32_t>(length);
  return block;
}

void objalloc_free(objalloc *pool) {
  objalloc_chunk *chunk = newest(pool);
  while (chunk != nullptr) {
    objalloc_chunk *older = chunk->next;
    free(chunk);
    chunk = older;
  }
  free(pool);
}

void objalloc_free_block(objalloc *pool, void *block) {
  uintptr_t b = address(block);
  // The reserved block may go with the blocks freed; what it has left is
  // given up either way.
  pool->reserve_next = nullptr;
  pool->reserve_left = 0;

  // Find the chunk holding the block, remembering the last small chunk passed.
  objalloc_chunk *small_passed = nullptr;
  objalloc_chunk *holder = nullptr;
  for (objalloc_chunk *chunk = newest(pool); chunk != nullptr; chunk = chunk->next) {
    if (chunk->saved_next_free == nullptr) {
      if (b > address(chunk) && b < address(chunk) + OBJALLOC_CHUNK_SIZE) {
        holder = chunk;
        break;
      }
      small_passed = chunk;
    } else if (b == address(payload(chunk))) {
      holder = chunk;
      break;
    }
  }
  if (holder == nullptr) abort();

  if (holder->saved_next_free == nullptr) {
    // Everything down to the last small chunk newer than the holder was made
    // after the block.  Older blocks of their own were made while the holder
    // was current: free those made after the block, keep the rest.
    objalloc_chunk *chunk = newest(pool);
    if (small_passed != nullptr) {
      for (;;) {
        objalloc_chunk *older = chunk->next;
        bool last = chunk == small_passed;
        free(chunk);
        chunk = older;
        if (last) break;
      }
    }
    while (chunk != holder && address(chunk->saved_next_free) > b) {
      objalloc_chunk *older = chunk->next;
      free(chunk);
      chunk = older;
    }
    pool->chunks = chunk;
    pool->next_free = static_cast<char *>(block);
    pool->space_left = space_to_end(holder, pool->next_free);
    return;
  }

  // A block of its own: free it and everything newer.
  char *saved = holder->saved_next_free;
  objalloc_chunk *chunk = newest(pool);
  for (;;) {
    objalloc_chunk *older = chunk->next;
    bool last = chunk == holder;
    free(chunk);
    chunk = older;
    if (last) break;
  }
  pool->chunks = chunk;
  pool->next_free = saved;
  objalloc_chunk *small = chunk;
  while (small != nullptr && small->saved_next_free != nullptr) small = small->next;
  // The pool always keeps its first small chunk, so one is found.
  pool->space_left = space_to_end(small, saved);
}
