// The assembler's string-keyed hash table: chained, move-to-front on every
// successful lookup, entries carved from the table's own obstack.
#ifndef SMITHY_HASH_H
#define SMITHY_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct asm_hash_entry {
  asm_hash_entry *next;
  const char *key;  // the caller's string, not copied
  uint64_t hash;
  void *value;
};

struct asm_hash_table;

asm_hash_table *hash_new();
asm_hash_table *hash_new_sized(unsigned long size);
void hash_die(asm_hash_table *table);
const char *hash_insert(asm_hash_table *table, const char *key, void *value);
const char *hash_jam(asm_hash_table *table, const char *key, void *value);
void *hash_replace(asm_hash_table *table, const char *key, void *value);
void *hash_find(asm_hash_table *table, const char *key);
void *hash_find_n(asm_hash_table *table, const char *key, size_t length);
void *hash_delete(asm_hash_table *table, const char *key, int free_it);
void hash_traverse(asm_hash_table *table, void (*callback)(const char *key, void *value));
void hash_print_statistics(FILE *file, const char *name, asm_hash_table *table);
void set_smithy_hash_table_size(unsigned long size);
// Bucket count of a table (for tests and statistics).
unsigned long hash_bucket_count(asm_hash_table *table);
uint64_t hash_string(const char *key, size_t length);

#endif
