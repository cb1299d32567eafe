// Chained string hash table of the assembler.
#include "smithy/as.h"

struct asm_hash_table {
  asm_hash_entry **buckets;
  unsigned long size;
  obstack memory;
  unsigned long count;   // entries, so that the chains stay short
  bool buckets_on_heap;  // grown arrays live outside the obstack, which deletions free back
};

static unsigned long smithy_hash_table_size = 65537;

void set_smithy_hash_table_size(unsigned long size) { smithy_hash_table_size = size; }

asm_hash_table *hash_new_sized(unsigned long size) {
  auto *table = static_cast<asm_hash_table *>(xmalloc(sizeof(asm_hash_table)));
  _obstack_begin(&table->memory, chunksize, 0, xmalloc, free);
  size_t bytes = size * sizeof(asm_hash_entry *);
  table->buckets = static_cast<asm_hash_entry **>(obstack_alloc(&table->memory, bytes));
  memset(table->buckets, 0, bytes);
  table->size = size;
  table->count = 0;
  table->buckets_on_heap = false;
  return table;
}

asm_hash_table *hash_new() {
  static const unsigned long sizes[] = {1021, 4051, 8599, 16699, 65537};
  unsigned long size = 65537;
  for (unsigned long s : sizes)
    if (s >= smithy_hash_table_size) {
      size = s;
      break;
    }
  return hash_new_sized(size);
}

void hash_die(asm_hash_table *table) {
  if (table->buckets_on_heap) free(table->buckets);
  obstack_free(&table->memory, nullptr);
  free(table);
}

unsigned long hash_bucket_count(asm_hash_table *table) { return table->size; }

// FNV-1a over the bytes taken as signed, with the high half folded in so
// that the bucket (the hash modulo the bucket count) sees every bit.  Names
// that differ in one character, such as sym1234 and sym1243, get different
// hashes, so a chain walk rarely compares strings that differ.
uint64_t hash_string(const char *key, size_t length) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(key[i])));
    h *= 0x100000001b3ull;
  }
  return h ^ (h >> 32);
}

// Finds the entry for the first n bytes of key, moving it to the front of its
// chain; hands back the bucket and hash so that an insertion need not hash again.
static asm_hash_entry *hash_lookup(asm_hash_table *table, const char *key, size_t n, asm_hash_entry ***plist,
                                   uint64_t *phash) {
  uint64_t h = hash_string(key, n);
  asm_hash_entry **list = table->buckets + (h % table->size);
  if (plist) *plist = list;
  if (phash) *phash = h;
  asm_hash_entry *prev = nullptr;
  for (asm_hash_entry *p = *list; p; prev = p, p = p->next) {
    if (p->hash == h && strncmp(p->key, key, n) == 0 && p->key[n] == '\0') {
      if (prev) {
        prev->next = p->next;
        p->next = *list;
        *list = p;
      }
      return p;
    }
  }
  return nullptr;
}

// More buckets once the chains grow long, so that a lookup stays cheap
// however many names the source has.
static void hash_grow(asm_hash_table *table) {
  unsigned long size = table->size * 2 + 1;
  auto **buckets = static_cast<asm_hash_entry **>(xcalloc(size, sizeof(asm_hash_entry *)));
  for (unsigned long i = 0; i < table->size; ++i) {
    // Walk each old chain from its tail so that the chains keep their order.
    asm_hash_entry *reversed = nullptr;
    for (asm_hash_entry *p = table->buckets[i], *next; p; p = next) {
      next = p->next;
      p->next = reversed;
      reversed = p;
    }
    for (asm_hash_entry *p = reversed, *next; p; p = next) {
      next = p->next;
      asm_hash_entry **list = buckets + (p->hash % size);
      p->next = *list;
      *list = p;
    }
  }
  if (table->buckets_on_heap) free(table->buckets);
  table->buckets = buckets;
  table->buckets_on_heap = true;
  table->size = size;
}

static void hash_add(asm_hash_table *table, asm_hash_entry **list, uint64_t h, const char *key, void *value) {
  auto *p = static_cast<asm_hash_entry *>(obstack_alloc(&table->memory, sizeof(asm_hash_entry)));
  p->key = key;
  p->hash = h;
  p->value = value;
  p->next = *list;
  *list = p;
  if (++table->count > table->size) hash_grow(table);
}

const char *hash_insert(asm_hash_table *table, const char *key, void *value) {
  asm_hash_entry **list;
  uint64_t h;
  if (hash_lookup(table, key, strlen(key), &list, &h)) return "exists";
  hash_add(table, list, h, key, value);
  return nullptr;
}

const char *hash_jam(asm_hash_table *table, const char *key, void *value) {
  asm_hash_entry **list;
  uint64_t h;
  asm_hash_entry *p = hash_lookup(table, key, strlen(key), &list, &h);
  if (p)
    p->value = value;
  else
    hash_add(table, list, h, key, value);
  return nullptr;
}

void *hash_replace(asm_hash_table *table, const char *key, void *value) {
  asm_hash_entry *p = hash_lookup(table, key, strlen(key), nullptr, nullptr);
  if (!p) return nullptr;
  void *old = p->value;
  p->value = value;
  return old;
}

void *hash_find(asm_hash_table *table, const char *key) {
  asm_hash_entry *p = hash_lookup(table, key, strlen(key), nullptr, nullptr);
  return p ? p->value : nullptr;
}

void *hash_find_n(asm_hash_table *table, const char *key, size_t length) {
  asm_hash_entry *p = hash_lookup(table, key, length, nullptr, nullptr);
  return p ? p->value : nullptr;
}

void *hash_delete(asm_hash_table *table, const char *key, int free_it) {
  asm_hash_entry **list;
  asm_hash_entry *p = hash_lookup(table, key, strlen(key), &list, nullptr);
  if (!p) return nullptr;
  if (p != *list) anvil_internal();
  *list = p->next;
  --table->count;
  void *value = p->value;
  if (free_it) obstack_free(&table->memory, p);
  return value;
}

void hash_traverse(asm_hash_table *table, void (*callback)(const char *, void *)) {
  for (unsigned long i = 0; i < table->size; ++i)
    for (asm_hash_entry *p = table->buckets[i]; p; p = p->next) callback(p->key, p->value);
}

void hash_print_statistics(FILE *, const char *, asm_hash_table *) {}
