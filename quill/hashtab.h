// Open-addressing hash table of caller-owned element pointers: one slot array,
// double hashing, sizes from a fixed table of primes, growth and shrinking by
// rehashing into a new array.
#ifndef QUILL_HASHTAB_H
#define QUILL_HASHTAB_H

#include <cstddef>
#include <cstdint>

typedef uint32_t hashval_t;

typedef hashval_t (*htab_hash)(const void *element);
// Nonzero when the stored element matches the key given to a lookup.
typedef int (*htab_eq)(const void *stored, const void *key);
typedef void (*htab_del)(void *element);
// Called on a live slot; return 0 to stop the traversal.
typedef int (*htab_trav)(void **slot, void *argument);
// Zero-filling allocators of the record and the slot arrays, and their frees.
typedef void *(*htab_alloc)(size_t count, size_t size);
typedef void (*htab_free)(void *block);
typedef void *(*htab_alloc_with_arg)(void *argument, size_t count, size_t size);
typedef void (*htab_free_with_arg)(void *argument, void *block);

// Slot contents besides element pointers; elements are never 0 or 1.
#define HTAB_EMPTY_ENTRY (static_cast<void *>(nullptr))
#define HTAB_DELETED_ENTRY (reinterpret_cast<void *>(uintptr_t{1}))

struct htab {
  htab_hash hash_fn;
  htab_eq equal_fn;
  htab_del delete_fn;  // may be null
  void **slots;
  size_t size;           // a prime of the table
  size_t used_count;     // live elements plus deleted markers
  size_t deleted_count;  // deleted markers
  uint32_t search_count;
  uint32_t collision_count;
  htab_alloc alloc_fn;
  htab_free free_fn;
  void *alloc_arg;
  htab_alloc_with_arg alloc_with_arg_fn;
  htab_free_with_arg free_with_arg_fn;
  uint32_t prime_index;
};
typedef htab *htab_t;

// The insert argument of the slot search.
enum insert_option { NO_INSERT = 0, INSERT = 1 };

// Size is the first prime of the table not below the request.
htab_t htab_create_alloc(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, htab_alloc alloc_fn,
                         htab_free free_fn);
htab_t htab_create_alloc_ex(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, void *alloc_arg,
                            htab_alloc_with_arg alloc_with_arg_fn, htab_free_with_arg free_with_arg_fn);
// xcalloc and free: allocation failure is fatal.
htab_t htab_create(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn);
// The host's calloc and free: null on failure.
htab_t htab_try_create(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn);
void htab_set_functions_ex(htab_t table, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, void *alloc_arg,
                           htab_alloc_with_arg alloc_with_arg_fn, htab_free_with_arg free_with_arg_fn);

void *htab_find_with_hash(htab_t table, const void *key, hashval_t hash);
void *htab_find(htab_t table, const void *key);
// The slot holding an element equal to key; when there is none, null without
// insert, else a slot reserved for the key (the caller stores the element).
// Null also when growing the table fails.
void **htab_find_slot_with_hash(htab_t table, const void *key, hashval_t hash, int insert);
void **htab_find_slot(htab_t table, const void *key, int insert);
void htab_clear_slot(htab_t table, void **slot);
void htab_remove_elt_with_hash(htab_t table, const void *key, hashval_t hash);
void htab_remove_elt(htab_t table, const void *key);
// Shrinks a sparse table first, then visits every live slot in slot order.
void htab_traverse(htab_t table, htab_trav callback, void *argument);
void htab_traverse_noresize(htab_t table, htab_trav callback, void *argument);
void htab_empty(htab_t table);
void htab_delete(htab_t table);
size_t htab_size(htab_t table);
size_t htab_elements(htab_t table);
double htab_collisions(htab_t table);

// h = h * 67 + byte - 113 over the bytes of text, from 0.
hashval_t htab_hash_string(const void *text);
// Bob Jenkins' 1996 byte-string hash (lookup2).
hashval_t iterative_hash(const void *bytes, size_t length, hashval_t initial);

// For tables keyed by the element pointer itself: the address shifted right by
// 3, and address identity.
extern htab_hash htab_hash_pointer;
extern htab_eq htab_eq_pointer;

#endif
