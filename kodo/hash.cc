/* The chained string hash table under every name table of the library, and
   the duplicate-free string table of output files.  */

#include "kodo/libkodo.h"
#include "quill/objalloc.h"

#include <cstdlib>
#include <cstring>

static unsigned int kodo_default_hash_table_size = 4051;

/* Growth sizes of a table.  */
static const unsigned long hash_size_primes[] = {
    127,     2039,     32749,    65521,    131071,    262139,    524287,    1048573,    2097143,    4194301,
    8388593, 16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291ul};

bool kodo_hash_table_init_in_pool(kodo_hash_table *table, objalloc *pool,
                                  kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                  unsigned int entry_size, unsigned int size) {
  size_t bytes = (size_t)size * sizeof(kodo_hash_entry *);
  kodo_hash_entry **buckets = (kodo_hash_entry **)objalloc_alloc(pool, bytes);
  if (buckets == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  memset(buckets, 0, bytes);
  table->pool = pool;
  table->buckets = buckets;
  table->size = size;
  table->entry_size = entry_size;
  table->count = 0;
  table->frozen = 0;
  table->newfunc = newfunc;
  table->index = nullptr;
  table->index_mask = 0;
  return true;
}

bool kodo_hash_table_init_n(kodo_hash_table *table,
                            kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *),
                            unsigned int entry_size, unsigned int size) {
  objalloc *pool = objalloc_create();
  if (pool == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  if (!kodo_hash_table_init_in_pool(table, pool, newfunc, entry_size, size)) {
    objalloc_free(pool);
    table->pool = nullptr;
    return false;
  }
  return true;
}

bool kodo_hash_table_init(kodo_hash_table *table,
                          kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *),
                          unsigned int entry_size) {
  return kodo_hash_table_init_n(table, newfunc, entry_size, kodo_default_hash_table_size);
}

void kodo_hash_table_free(kodo_hash_table *table) {
  if (table->pool) objalloc_free(table->pool);
  table->pool = nullptr;
  free(table->index);
  table->index = nullptr;
}

uint64_t kodo_hash_string(const char *string, size_t *length) {
  const unsigned char *s = (const unsigned char *)string;
  uint64_t hash = 0;
  unsigned int c;
  while ((c = *s++) != '\0') {
    hash += c + (c << 17);
    hash ^= hash >> 2;
  }
  size_t len = (size_t)(s - (const unsigned char *)string) - 1;
  hash += (uint32_t)(len + (len << 17));
  hash ^= hash >> 2;
  if (length) *length = len;
  return hash;
}

/* The second hash of a string: FNV-1a, never 0.  */
static uint32_t check_of(const char *string) {
  uint32_t fnv = 2166136261u;
  for (const unsigned char *s = (const unsigned char *)string; *s; s++) fnv = (fnv ^ *s) * 16777619u;
  return fnv != 0 ? fnv : 1;
}

/* The table's hash of string (as kodo_hash_string gives it), its length,
   and the second hash.  Names that differ in a few digits often share the
   first hash; the second tells most of them apart without reading the
   entry's string.  */
static uint64_t hash_string_and_check(const char *string, size_t *length, uint32_t *check) {
  const unsigned char *s = (const unsigned char *)string;
  uint64_t hash = 0;
  uint32_t fnv = 2166136261u;
  unsigned int c;
  while ((c = *s++) != '\0') {
    hash += c + (c << 17);
    hash ^= hash >> 2;
    fnv = (fnv ^ c) * 16777619u;
  }
  size_t len = (size_t)(s - (const unsigned char *)string) - 1;
  hash += (uint32_t)(len + (len << 17));
  hash ^= hash >> 2;
  *length = len;
  *check = fnv != 0 ? fnv : 1;
  return hash;
}

/* The index.  A slot's place comes from the second hash alone, so that
   the index grows without reading the entries.  */

static unsigned int first_slot(uint32_t check, unsigned int mask) {
  uint32_t k = check;
  k ^= k >> 16;
  k *= 0x7feb352du;
  k ^= k >> 15;
  k *= 0x846ca68bu;
  k ^= k >> 16;
  return k & mask;
}

/* The slot of the entry of string, or the free slot where it would go.  */
static kodo_hash_slot *index_slot(const kodo_hash_table *table, const char *string, uint64_t hash, uint32_t check) {
  unsigned int mask = table->index_mask;
  for (unsigned int i = first_slot(check, mask);; i = (i + 1) & mask) {
    kodo_hash_slot *slot = &table->index[i];
    if (slot->entry == nullptr ||
        (slot->check == check && slot->entry->hash == hash && strcmp(slot->entry->string, string) == 0))
      return slot;
  }
}

void kodo_hash_table_drop_index(kodo_hash_table *table) {
  free(table->index);
  table->index = nullptr;
  table->index_mask = 0;
}

/* Sizes the index for count entries and places every entry of the old
   one; without memory the table has no index.  */
static bool size_index(kodo_hash_table *table, size_t slots) {
  kodo_hash_slot *old = table->index;
  size_t old_slots = old != nullptr ? (size_t)table->index_mask + 1 : 0;
  kodo_hash_slot *index = (kodo_hash_slot *)calloc(slots, sizeof *index);
  if (index == nullptr || slots - 1 > 0xffffffffu) {
    free(index);
    kodo_hash_table_drop_index(table);
    return false;
  }
  unsigned int mask = (unsigned int)(slots - 1);
  for (size_t i = 0; i < old_slots; i++)
    if (old[i].entry != nullptr) {
      unsigned int j = first_slot(old[i].check, mask);
      while (index[j].entry != nullptr) j = (j + 1) & mask;
      index[j] = old[i];
    }
  free(old);
  table->index = index;
  table->index_mask = mask;
  return true;
}

/* Enters entry (of the given second hash) in the index; an entry of the
   same string gives its slot to the new one, as the newer entry is the
   one its chain finds first.  */
static void index_entry(kodo_hash_table *table, kodo_hash_entry *entry, uint32_t check) {
  if (table->index == nullptr) return;
  if ((size_t)table->count * 4 > ((size_t)table->index_mask + 1) * 3 &&
      !size_index(table, ((size_t)table->index_mask + 1) * 2))
    return;
  kodo_hash_slot *slot = index_slot(table, entry->string, entry->hash, check);
  slot->entry = entry;
  slot->check = check;
}

bool kodo_hash_table_rebuild_index(kodo_hash_table *table) {
  if (table->index == nullptr) return true;
  size_t slots = 1024;
  while (slots * 3 < (size_t)table->count * 4) slots *= 2;
  kodo_hash_table_drop_index(table);
  if (!size_index(table, slots)) return false;
  /* A chain holds the newer of two entries of a string first: the first
     one met keeps the slot.  */
  for (unsigned int i = 0; i < table->size; i++)
    for (kodo_hash_entry *p = table->buckets[i]; p; p = p->next) {
      uint32_t check = p->check != 0 ? p->check : check_of(p->string);
      p->check = check;
      kodo_hash_slot *slot = index_slot(table, p->string, p->hash, check);
      if (slot->entry == nullptr) {
        slot->entry = p;
        slot->check = check;
      }
    }
  return true;
}

bool kodo_hash_table_add_index(kodo_hash_table *table) {
  if (table->index != nullptr) return true;
  table->index_mask = 0;
  table->index = (kodo_hash_slot *)calloc(1, sizeof(kodo_hash_slot));
  if (table->index == nullptr) return false;
  return kodo_hash_table_rebuild_index(table);
}

/* Puts a new entry at the head of its chain.  */
static kodo_hash_entry *insert_entry(kodo_hash_table *table, const char *string, uint64_t hash, uint32_t check);

/* The look-up of a string whose hashes are known.  */
static kodo_hash_entry *lookup_hashed(kodo_hash_table *table, const char *string, uint64_t hash, uint32_t check,
                                      size_t len, bool create, bool copy) {
  if (table->index != nullptr) {
    kodo_hash_slot *slot = index_slot(table, string, hash, check);
    if (slot->entry != nullptr) return slot->entry;
  } else {
    for (kodo_hash_entry *entry = table->buckets[hash % table->size]; entry; entry = entry->next)
      if (entry->hash == hash && (entry->check == check || entry->check == 0) && strcmp(entry->string, string) == 0)
        return entry;
  }
  if (!create) return nullptr;
  if (copy) {
    char *key = (char *)objalloc_alloc(table->pool, len + 1);
    if (key == nullptr) {
      kodo_set_error(kodo_error_no_memory);
      return nullptr;
    }
    memcpy(key, string, len + 1);
    string = key;
  }
  return insert_entry(table, string, hash, check);
}

kodo_hash_entry *kodo_hash_lookup(kodo_hash_table *table, const char *string, bool create, bool copy) {
  size_t len;
  uint32_t check;
  uint64_t hash = hash_string_and_check(string, &len, &check);
  return lookup_hashed(table, string, hash, check, len, create, copy);
}

void kodo_hash_probe_start(const kodo_hash_table *table, const char *string, kodo_hash_probe *probe) {
  probe->string = string;
  probe->hash = hash_string_and_check(string, &probe->length, &probe->check);
  probe->at = nullptr;
  probe->stage = 0;
  /* The bucket is read too when the string is new to the table.  */
  if (table->index != nullptr) kodo_prefetch(&table->index[first_slot(probe->check, table->index_mask)]);
  kodo_prefetch(&table->buckets[probe->hash % table->size]);
}

void kodo_hash_probe_step(const kodo_hash_table *table, kodo_hash_probe *probe) {
  if (probe->stage == 0) {
    probe->stage = 1;
    if (table->index != nullptr) {
      /* The first entry of the same second hash; a look-up of a new
         string ends at a free slot.  */
      unsigned int mask = table->index_mask;
      for (unsigned int i = first_slot(probe->check, mask);; i = (i + 1) & mask) {
        const kodo_hash_slot *slot = &table->index[i];
        if (slot->entry == nullptr || slot->check == probe->check) {
          probe->at = slot->entry;
          break;
        }
      }
    } else
      probe->at = table->buckets[probe->hash % table->size];
  } else if (probe->stage == 1 && probe->at != nullptr) {
    const kodo_hash_entry *e = probe->at;
    if (e->hash == probe->hash && (e->check == probe->check || e->check == 0)) {
      /* Most likely the entry sought: its string is compared next.  */
      kodo_prefetch(e->string);
      probe->stage = 2;
      return;
    }
    probe->at = table->index != nullptr ? nullptr : e->next;
  }
  if (probe->stage == 1 && probe->at != nullptr) kodo_prefetch(probe->at);
}

kodo_hash_entry *kodo_hash_lookup_probed(kodo_hash_table *table, const kodo_hash_probe *probe, bool create, bool copy) {
  return lookup_hashed(table, probe->string, probe->hash, probe->check, probe->length, create, copy);
}

/* Moves every entry into a larger bucket array; a table that cannot grow
   is frozen and keeps its buckets.  */
static void grow(kodo_hash_table *table) {
  unsigned long newsize = 0;
  for (unsigned long p : hash_size_primes)
    if (p > table->size) {
      newsize = p;
      break;
    }
  size_t bytes = newsize * sizeof(kodo_hash_entry *);
  if (newsize == 0 || bytes / sizeof(kodo_hash_entry *) != newsize) {
    table->frozen = 1;
    return;
  }
  kodo_hash_entry **buckets = (kodo_hash_entry **)objalloc_alloc(table->pool, bytes);
  if (buckets == nullptr) {
    table->frozen = 1;
    return;
  }
  memset(buckets, 0, bytes);
  for (unsigned int i = 0; i < table->size; i++)
    while (table->buckets[i]) {
      /* Keep runs of equal hashes together and in order.  */
      kodo_hash_entry *first = table->buckets[i];
      kodo_hash_entry *last = first;
      while (last->next && last->next->hash == first->hash) last = last->next;
      table->buckets[i] = last->next;
      kodo_hash_entry **slot = &buckets[first->hash % newsize];
      last->next = *slot;
      *slot = first;
    }
  table->buckets = buckets;
  table->size = (unsigned int)newsize;
}

static kodo_hash_entry *insert_entry(kodo_hash_table *table, const char *string, uint64_t hash, uint32_t check) {
  kodo_hash_entry *entry = table->newfunc(nullptr, table, string);
  if (entry == nullptr) return nullptr;
  entry->string = string;
  entry->hash = hash;
  entry->check = check;
  unsigned int index = (unsigned int)(hash % table->size);
  entry->next = table->buckets[index];
  table->buckets[index] = entry;
  table->count++;
  if (!table->frozen && table->count > table->size * 3 / 4) grow(table);
  index_entry(table, entry, check);
  return entry;
}

kodo_hash_entry *kodo_hash_insert(kodo_hash_table *table, const char *string, uint64_t hash) {
  return insert_entry(table, string, hash, table->index != nullptr ? check_of(string) : 0);
}

void kodo_hash_replace(kodo_hash_table *table, kodo_hash_entry *old, kodo_hash_entry *nw) {
  for (kodo_hash_entry **pph = &table->buckets[old->hash % table->size]; *pph; pph = &(*pph)->next)
    if (*pph == old) {
      *pph = nw;
      if (table->index != nullptr) {
        /* The new entry is of the same string.  */
        unsigned int mask = table->index_mask;
        for (unsigned int i = first_slot(old->check, mask); table->index[i].entry != nullptr; i = (i + 1) & mask)
          if (table->index[i].entry == old) {
            table->index[i].entry = nw;
            nw->check = old->check;
            break;
          }
      }
      return;
    }
  KODO_ABORT("kodo_hash_replace");
}

void *kodo_hash_allocate(kodo_hash_table *table, kodo_size_type size) {
  void *p = objalloc_alloc(table->pool, (size_t)size);
  if (p == nullptr && size != 0) kodo_set_error(kodo_error_no_memory);
  return p;
}

kodo_hash_entry *kodo_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *) {
  if (entry == nullptr) entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(*entry));
  return entry;
}

/* A stage of a walk's look-ahead: hands entry (loaded by the stage before)
   to ahead and starts loading the next entry of its chain, which it
   returns.  */
static const kodo_hash_entry *walk_ahead_step(const kodo_hash_entry *entry, void (*ahead)(const kodo_hash_entry *),
                                              unsigned int bytes) {
  if (ahead != nullptr) ahead(entry);
  const kodo_hash_entry *next = entry->next;
  if (next != nullptr) kodo_prefetch_bytes(next, bytes);
  return next;
}

void kodo_hash_traverse_reading(kodo_hash_table *table, bool (*func)(kodo_hash_entry *, void *), void *info,
                                const kodo_hash_walk_reads *reads) {
  table->frozen = 1;
  /* The entries lie wherever they were allocated.  Three stages run
     over the buckets ahead of the visits, each with what the one before
     it loaded: the first starts loading the first entry of each chain;
     the second hands that entry to ahead and starts loading the next one
     of its chain; the third does the same for that next entry.  Longer
     chains are few.  */
  enum { far = 96, mid = 64, late = 32, ring = 128 };
  unsigned int bytes = reads != nullptr ? reads->entry_bytes : table->entry_size;
  void (*ahead)(const kodo_hash_entry *) = reads != nullptr ? reads->ahead : nullptr;
  /* The second entry of each chain between the third stage and the
     second.  */
  const kodo_hash_entry *second[ring] = {};
  kodo_hash_entry **buckets = table->buckets;
  unsigned int size = table->size;
  for (unsigned int i = 0; i < size; i++) {
    if (i + far < size && buckets[i + far] != nullptr) kodo_prefetch_bytes(buckets[i + far], bytes);
    if (i + mid < size) {
      const kodo_hash_entry *p = buckets[i + mid];
      second[(i + mid) % ring] = p != nullptr ? walk_ahead_step(p, ahead, bytes) : nullptr;
    }
    if (const kodo_hash_entry *q = second[(i + late) % ring]; i + late < size && q != nullptr)
      walk_ahead_step(q, ahead, bytes);
    for (kodo_hash_entry *p = buckets[i]; p; p = p->next)
      if (!func(p, info)) goto out;
  }
out:
  table->frozen = 0;
}

void kodo_hash_traverse(kodo_hash_table *table, bool (*func)(kodo_hash_entry *, void *), void *info) {
  kodo_hash_traverse_reading(table, func, info, nullptr);
}

void kodo_hash_set_default_size(kodo_size_type hash_size) {
  static const unsigned int sizes[] = {251, 509, 1021, 2039, 4051, 8599, 16699, 32749};
  for (unsigned int s : sizes)
    if (hash_size <= s) {
      kodo_default_hash_table_size = s;
      return;
    }
  kodo_default_hash_table_size = 32749;
}

/* String tables.  */

static kodo_hash_entry *strtab_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(kodo_strtab_hash_entry));
  if (entry == nullptr) return nullptr;
  entry = kodo_hash_newfunc(entry, table, string);
  kodo_strtab_hash_entry *ret = (kodo_strtab_hash_entry *)entry;
  ret->index = ~(kodo_size_type)0;
  ret->next = nullptr;
  return entry;
}

kodo_strtab *_kodo_stringtab_init(void) {
  kodo_strtab *table = (kodo_strtab *)kodo_malloc(sizeof *table);
  if (table == nullptr) return nullptr;
  if (!kodo_hash_table_init(&table->table, strtab_hash_newfunc, sizeof(kodo_strtab_hash_entry))) {
    free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->unhashed = nullptr;
  table->xcoff = false;
  return table;
}

kodo_strtab *_kodo_xcoff_stringtab_init(void) {
  kodo_strtab *table = _kodo_stringtab_init();
  if (table) table->xcoff = true;
  return table;
}

void _kodo_stringtab_free(kodo_strtab *table) {
  kodo_hash_table_free(&table->table);
  free(table);
}

/* A new entry of str at the end of the list, not in the hash table.  */
static kodo_strtab_hash_entry *stringtab_new_entry(kodo_strtab *tab, const char *str, bool copy) {
  kodo_strtab_hash_entry *entry = (kodo_strtab_hash_entry *)kodo_hash_allocate(&tab->table, sizeof(*entry));
  if (entry == nullptr) return nullptr;
  if (copy) {
    size_t len = strlen(str) + 1;
    char *n = (char *)kodo_hash_allocate(&tab->table, len);
    if (n == nullptr) return nullptr;
    memcpy(n, str, len);
    str = n;
  }
  entry->root.string = str;
  entry->root.next = nullptr;
  entry->root.hash = 0;
  entry->root.check = 0;
  entry->index = ~(kodo_size_type)0;
  entry->next = nullptr;
  return entry;
}

/* Gives entry the next place in the table.  */
static kodo_size_type stringtab_append(kodo_strtab *tab, kodo_strtab_hash_entry *entry) {
  entry->index = tab->size;
  tab->size += strlen(entry->root.string) + 1;
  if (tab->xcoff) {
    entry->index += 2;
    tab->size += 2;
  }
  if (tab->first == nullptr)
    tab->first = entry;
  else
    tab->last->next = entry;
  tab->last = entry;
  return entry->index;
}

/* Enters the strings added as distinct in the hash table, each under the
   place it has.  */
static bool stringtab_hash_distinct(kodo_strtab *tab) {
  for (kodo_strtab_hash_entry *e = tab->unhashed; e; e = e->next) {
    kodo_strtab_hash_entry *h = (kodo_strtab_hash_entry *)kodo_hash_lookup(&tab->table, e->root.string, true, false);
    if (h == nullptr) return false;
    h->index = e->index;
  }
  tab->unhashed = nullptr;
  return true;
}

kodo_size_type _kodo_stringtab_add(kodo_strtab *tab, const char *str, bool hash, bool copy) {
  kodo_strtab_hash_entry *entry;
  if (hash) {
    if (tab->unhashed != nullptr && !stringtab_hash_distinct(tab)) return ~(kodo_size_type)0;
    entry = (kodo_strtab_hash_entry *)kodo_hash_lookup(&tab->table, str, true, copy);
    if (entry == nullptr) return ~(kodo_size_type)0;
    if (entry->index != ~(kodo_size_type)0) return entry->index;
  } else {
    /* The strings before it go into the hash table; this one stays out.  */
    if (tab->unhashed != nullptr && !stringtab_hash_distinct(tab)) return ~(kodo_size_type)0;
    entry = stringtab_new_entry(tab, str, copy);
    if (entry == nullptr) return ~(kodo_size_type)0;
  }
  return stringtab_append(tab, entry);
}

kodo_size_type _kodo_stringtab_add_distinct(kodo_strtab *tab, const char *str, bool copy) {
  if (tab->table.count != 0) {
    kodo_strtab_hash_entry *known = (kodo_strtab_hash_entry *)kodo_hash_lookup(&tab->table, str, false, false);
    if (known != nullptr) return known->index;
  }
  kodo_strtab_hash_entry *entry = stringtab_new_entry(tab, str, copy);
  if (entry == nullptr) return ~(kodo_size_type)0;
  if (tab->unhashed == nullptr) tab->unhashed = entry;
  return stringtab_append(tab, entry);
}

kodo_size_type _kodo_stringtab_size(kodo_strtab *tab) { return tab->size; }

bool _kodo_stringtab_emit(kodo_file *file, kodo_strtab *tab) {
  for (kodo_strtab_hash_entry *entry = tab->first; entry; entry = entry->next) {
    const char *str = entry->root.string;
    /* The places tell the lengths (an XCOFF string has its two bytes
       of length in front).  */
    kodo_size_type lead = tab->xcoff ? 2 : 0;
    kodo_size_type end = entry->next ? entry->next->index - lead : tab->size;
    size_t len = (size_t)(end - (entry->index - lead) - lead);
    if (tab->xcoff) {
      uint8_t buf[2];
      kodo_put_16(file, (kodo_vma)len, buf);
      if (kodo_bwrite(buf, 2, file) != 2) return false;
    }
    if (kodo_bwrite(str, len, file) != len) return false;
  }
  return true;
}
