// Chunked pool allocator: pointer-bump allocation inside fixed-size chunks,
// blocks of their own for large requests, freed all at once or back to a mark.
#ifndef QUILL_OBJALLOC_H
#define QUILL_OBJALLOC_H

#include <cstddef>
#include <cstdint>

struct objalloc {
  char *next_free;        // next free byte of the current small chunk
  uint32_t space_left;    // bytes left in the current small chunk after next_free
  uint32_t reserve_left;  // bytes left in the reserved block after reserve_next
  void *chunks;           // newest chunk; the chunks form a list to the oldest
  char *reserve_next;     // next free byte of the block objalloc_reserve made
};

// Every chunk starts with two pointer-sized fields: the next older chunk, and
// for a block of its own the pool's next_free when it was made (null for a
// small chunk).
inline constexpr size_t OBJALLOC_CHUNK_HEADER_SIZE = 2 * sizeof(void *);
inline constexpr size_t OBJALLOC_CHUNK_SIZE = 4096 - 32;
inline constexpr size_t OBJALLOC_CHUNK_PAYLOAD = OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE;
inline constexpr size_t OBJALLOC_BIG_REQUEST = 512;
inline constexpr size_t OBJALLOC_ALIGN = 8;

// A new pool with one empty small chunk; null when the host gives no memory.
objalloc *objalloc_create();
// The slow path of objalloc_alloc; null when the host gives no memory or the
// request cannot be represented (rounding or the chunk header would overflow).
void *_objalloc_alloc(objalloc *pool, size_t length);
// Frees every chunk and the pool.
void objalloc_free(objalloc *pool);
// Sets aside one block of length bytes for the records a caller is about to
// make with objalloc_alloc_reserved, so that many records of one size fill it
// whole instead of leaving the end of each small chunk unused.  What is left
// of an earlier reserved block is given up.  False when the host gives no
// memory.
bool objalloc_reserve(objalloc *pool, size_t length);
// Allocation from the reserved block while it has room, else objalloc_alloc.
void *objalloc_alloc_reserved(objalloc *pool, size_t length);
// Frees block and everything allocated after it; the pool allocates from the
// block's position again.  Aborts when the block is not from this pool.
void objalloc_free_block(objalloc *pool, void *block);

// Allocation: a comparison and a pointer bump in the common case.  A length of
// 0 takes 8 bytes; every length is rounded up to a multiple of 8.
inline void *objalloc_alloc(objalloc *pool, size_t length) {
  if (length > SIZE_MAX - (OBJALLOC_ALIGN - 1)) return _objalloc_alloc(pool, length);  // fails there
  size_t rounded = length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  if (rounded <= pool->space_left) {
    char *block = pool->next_free;
    pool->next_free += rounded;
    pool->space_left -= static_cast<uint32_t>(rounded);
    return block;
  }
  return _objalloc_alloc(pool, rounded);
}

#endif
