// Obstacks: stacks of objects that grow in place inside chunks and are freed
// back to a mark.  The common operations are inline and compare two pointers.
#ifndef QUILL_OBSTACK_H
#define QUILL_OBSTACK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Chunk header; the contents start right after the two words.
struct _obstack_chunk {
  char *limit;           // end of the chunk
  _obstack_chunk *prev;  // next older chunk, or null
};

struct obstack {
  long chunk_size;        // preferred chunk size
  _obstack_chunk *chunk;  // current (newest) chunk
  char *object_base;      // start of the object being built
  char *next_free;        // end of the object being built
  char *chunk_limit;      // end of the current chunk
  union {
    size_t i;
    void *p;
  } temp;
  int alignment_mask;  // alignment - 1
  union {
    void *(*plain)(size_t);
    void *(*extra)(void *, size_t);
  } chunkfun;
  union {
    void (*plain)(void *);
    void (*extra)(void *, void *);
  } freefun;
  void *extra_arg;
  unsigned use_extra_arg : 1;       // the routines take extra_arg first
  unsigned maybe_empty_object : 1;  // the current chunk may hold an empty object
  unsigned alloc_failed : 1;        // kept 0
};

inline constexpr size_t OBSTACK_CHUNK_HEADER_SIZE = sizeof(_obstack_chunk);

// Starts an obstack: size 0 means 4072, alignment 0 means 8.  The first chunk
// comes from allocate(size); a null result goes to obstack_alloc_failed_handler.
// Returns 1.
int _obstack_begin(obstack *h, long size, int alignment, void *(*allocate)(size_t), void (*release)(void *));
// As _obstack_begin with routines that take arg as their first argument.
int _obstack_begin_1(obstack *h, long size, int alignment, void *(*allocate)(void *, size_t),
                     void (*release)(void *, void *), void *arg);
// Moves the object being built to a new chunk with room for length more bytes.
void _obstack_newchunk(obstack *h, size_t length);
// Frees every object allocated at or after obj; null frees everything (the
// obstack may be grown again afterwards).  Aborts when obj is not in h.
void _obstack_free(obstack *h, void *obj);

// Called when a chunk cannot be allocated; must not return.  By default prints
// "memory exhausted" and exits with obstack_exit_failure.
extern void (*obstack_alloc_failed_handler)();
extern int obstack_exit_failure;

// Starts h with the checked allocator and free(); size 0 means the default.
void obstack_begin(obstack *h, long size);
inline void obstack_init(obstack *h) { obstack_begin(h, 0); }

// The preferred size of chunks made from now on (assignable).
inline long &obstack_chunk_size(obstack *h) { return h->chunk_size; }
inline void *obstack_base(const obstack *h) { return h->object_base; }
inline void *obstack_next_free(const obstack *h) { return h->next_free; }
inline size_t obstack_object_size(const obstack *h) { return static_cast<size_t>(h->next_free - h->object_base); }
inline size_t obstack_room(const obstack *h) { return static_cast<size_t>(h->chunk_limit - h->next_free); }

inline void obstack_make_room(obstack *h, size_t length) {
  if (obstack_room(h) < length) _obstack_newchunk(h, length);
}

// Appending to the object being built.
inline void obstack_1grow_fast(obstack *h, char c) { *h->next_free++ = c; }
inline void obstack_blank_fast(obstack *h, size_t length) { h->next_free += length; }
inline void obstack_grow(obstack *h, const void *data, size_t length) {
  obstack_make_room(h, length);
  if (length != 0) memcpy(h->next_free, data, length);
  h->next_free += length;
}
inline void obstack_grow0(obstack *h, const void *data, size_t length) {
  obstack_make_room(h, length + 1);
  if (length != 0) memcpy(h->next_free, data, length);
  h->next_free += length;
  *h->next_free++ = '\0';
}
inline void obstack_1grow(obstack *h, char c) {
  obstack_make_room(h, 1);
  obstack_1grow_fast(h, c);
}
inline void obstack_ptr_grow(obstack *h, const void *p) {
  obstack_make_room(h, sizeof p);
  memcpy(h->next_free, &p, sizeof p);
  h->next_free += sizeof p;
}
inline void obstack_blank(obstack *h, size_t length) {
  obstack_make_room(h, length);
  h->next_free += length;
}

// Ends the object being built and returns its start; the next object begins at
// the next aligned address.
inline void *obstack_finish(obstack *h) {
  if (h->next_free == h->object_base) h->maybe_empty_object = 1;
  void *value = h->object_base;
  uintptr_t mask = static_cast<uintptr_t>(h->alignment_mask);
  uintptr_t at = reinterpret_cast<uintptr_t>(h->next_free);
  size_t pad = static_cast<size_t>(((at + mask) & ~mask) - at);
  if (pad > obstack_room(h))
    h->next_free = h->chunk_limit;
  else
    h->next_free += pad;
  h->object_base = h->next_free;
  return value;
}

inline void *obstack_alloc(obstack *h, size_t length) {
  obstack_blank(h, length);
  return obstack_finish(h);
}
inline void *obstack_copy(obstack *h, const void *data, size_t length) {
  obstack_grow(h, data, length);
  return obstack_finish(h);
}
inline void *obstack_copy0(obstack *h, const void *data, size_t length) {
  obstack_grow0(h, data, length);
  return obstack_finish(h);
}

// Frees obj and everything allocated after it; within the current chunk this
// only moves the free pointer.
inline void obstack_free(obstack *h, void *obj) {
  uintptr_t o = reinterpret_cast<uintptr_t>(obj);
  if (o > reinterpret_cast<uintptr_t>(h->chunk) && o < reinterpret_cast<uintptr_t>(h->chunk_limit))
    h->next_free = h->object_base = static_cast<char *>(obj);
  else
    _obstack_free(h, obj);
}

#endif
