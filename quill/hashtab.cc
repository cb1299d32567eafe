// Open-addressing hash table with double hashing over a table of primes.
#include "quill/hashtab.h"

#include "quill/quill.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row per prime: the prime, the multipliers that divide by it and by
// prime - 2 without a division instruction, and the shift they go with.
struct prime_ent {
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  hashval_t shift;
};

// Bit length of x.
constexpr unsigned bit_length(uint64_t x) {
  unsigned n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

// For a divisor d with l = bit length of d - 1, the multiplier m for which
// x / d == (t + ((x - t) >> 1)) >> (l - 1) with t = (x * m) >> 32, for every
// 32-bit x: the largest one, floor((2^(32+l) + 2^l) / d) - 2^32.
constexpr hashval_t inverse(uint64_t d, unsigned l) {
  unsigned __int128 top = (static_cast<unsigned __int128>(1) << (32 + l)) + (uint64_t{1} << l);
  return static_cast<hashval_t>(top / d - (uint64_t{1} << 32));
}

constexpr prime_ent row(hashval_t p) {
  unsigned l = bit_length(p - 1);
  return prime_ent{p, inverse(p, l), inverse(p - 2, l), l - 1};
}

// The largest primes below 2^k for k = 3 to 32.
constexpr prime_ent prime_tab[] = {
    row(7),         row(13),        row(31),        row(61),         row(127),        row(251),
    row(509),       row(1021),      row(2039),      row(4093),       row(8191),       row(16381),
    row(32749),     row(65521),     row(131071),    row(262139),     row(524287),     row(1048573),
    row(2097143),   row(4194301),   row(8388593),   row(16777213),   row(33554393),   row(67108859),
    row(134217689), row(268435399), row(536870909), row(1073741789), row(2147483647), row(4294967291u),
};
constexpr unsigned prime_count = sizeof prime_tab / sizeof prime_tab[0];
static_assert(prime_count == 30);
static_assert(prime_tab[0].inv == 0x24924925 && prime_tab[0].inv_m2 == 0x9999999b && prime_tab[0].shift == 2);
static_assert(prime_tab[29].inv == 0x6 && prime_tab[29].inv_m2 == 0x8 && prime_tab[29].shift == 31);

// The row of the first prime not below n.
unsigned higher_prime_index(unsigned long n) {
  unsigned low = 0, high = prime_count;
  while (low != high) {
    unsigned mid = low + (high - low) / 2;
    if (n > prime_tab[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == prime_count) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    abort();
  }
  return low;
}

inline hashval_t mod_1(hashval_t x, hashval_t y, hashval_t inv, hashval_t shift) {
  hashval_t t1 = static_cast<hashval_t>((static_cast<uint64_t>(x) * inv) >> 32);
  hashval_t t2 = x - t1;
  hashval_t t3 = t2 >> 1;
  hashval_t t4 = t1 + t3;
  hashval_t q = t4 >> shift;
  return x - q * y;
}

inline hashval_t htab_mod(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->prime_index];
  return mod_1(hash, p.prime, p.inv, p.shift);
}

inline hashval_t htab_mod_m2(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->prime_index];
  return 1 + mod_1(hash, p.prime - 2, p.inv_m2, p.shift);
}

inline bool live(const void *entry) { return entry != HTAB_EMPTY_ENTRY && entry != HTAB_DELETED_ENTRY; }

void *alloc_slots(htab *table, size_t count) {
  if (table->alloc_with_arg_fn != nullptr) return table->alloc_with_arg_fn(table->alloc_arg, count, sizeof(void *));
  return table->alloc_fn(count, sizeof(void *));
}

// Frees a slot array or the record itself with the table's allocator.
void free_block(htab *table, void *block) {
  if (table->free_fn != nullptr)
    table->free_fn(block);
  else if (table->free_with_arg_fn != nullptr)
    table->free_with_arg_fn(table->alloc_arg, block);
}

// Gives a live slot's element to the delete function and marks the slot
// deleted.
void delete_entry(htab *table, void **slot) {
  if (table->delete_fn != nullptr) table->delete_fn(*slot);
  *slot = HTAB_DELETED_ENTRY;
  table->deleted_count++;
}

// Gives every live element to the delete function, last slot first.
void delete_live_entries(htab *table) {
  if (table->delete_fn != nullptr)
    for (size_t i = table->size; i-- > 0;)
      if (live(table->slots[i])) table->delete_fn(table->slots[i]);
}

// The first empty slot of hash's probe sequence, for rehashing into a fresh
// array that holds no deleted markers.
void **find_empty_slot_for_expand(htab *table, hashval_t hash) {
  hashval_t index = htab_mod(hash, table);
  size_t size = table->size;
  void **slot = table->slots + index;
  if (*slot == HTAB_EMPTY_ENTRY) return slot;
  if (*slot == HTAB_DELETED_ENTRY) abort();
  hashval_t step = htab_mod_m2(hash, table);
  for (;;) {
    index += step;
    if (index >= size) index -= static_cast<hashval_t>(size);
    slot = table->slots + index;
    if (*slot == HTAB_EMPTY_ENTRY) return slot;
    if (*slot == HTAB_DELETED_ENTRY) abort();
  }
}

// Rehashes into a new array: larger when more than half full, smaller when
// less than an eighth full (and above 32 slots), else the same size, which only
// purges deleted markers.  False, with the table untouched, when allocation fails.
bool htab_expand(htab *table) {
  void **old_slots = table->slots;
  size_t old_size = table->size;
  size_t elements = table->used_count - table->deleted_count;
  unsigned new_index = table->prime_index;
  size_t new_size = old_size;
  if (elements * 2 > old_size || (elements * 8 < old_size && old_size > 32)) {
    new_index = higher_prime_index(elements * 2);
    new_size = prime_tab[new_index].prime;
  }
  void **new_slots = static_cast<void **>(alloc_slots(table, new_size));
  if (new_slots == nullptr) return false;
  table->slots = new_slots;
  table->size = new_size;
  table->prime_index = new_index;
  table->used_count = elements;
  table->deleted_count = 0;
  for (size_t i = 0; i < old_size; ++i) {
    void *entry = old_slots[i];
    if (live(entry)) *find_empty_slot_for_expand(table, table->hash_fn(entry)) = entry;
  }
  free_block(table, old_slots);
  return true;
}

hashval_t hash_pointer(const void *p) { return static_cast<hashval_t>(reinterpret_cast<uintptr_t>(p) >> 3); }
int eq_pointer(const void *a, const void *b) { return a == b; }

}  // namespace

htab_hash htab_hash_pointer = hash_pointer;
htab_eq htab_eq_pointer = eq_pointer;

namespace {

// Gives a new zeroed record, whose allocator is set, its slot array of the
// first prime not below size and its functions; frees the record and gives
// null when the array cannot be had.
htab_t finish_create(htab *table, unsigned index, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn) {
  size_t size = prime_tab[index].prime;
  table->slots = static_cast<void **>(alloc_slots(table, size));
  if (table->slots == nullptr) {
    free_block(table, table);
    return nullptr;
  }
  table->size = size;
  table->prime_index = index;
  table->hash_fn = hash_fn;
  table->equal_fn = equal_fn;
  table->delete_fn = delete_fn;
  return table;
}

}  // namespace

htab_t htab_create_alloc(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, htab_alloc alloc_fn,
                         htab_free free_fn) {
  unsigned index = higher_prime_index(size);
  htab *table = static_cast<htab *>(alloc_fn(1, sizeof(htab)));
  if (table == nullptr) return nullptr;
  table->alloc_fn = alloc_fn;
  table->free_fn = free_fn;
  return finish_create(table, index, hash_fn, equal_fn, delete_fn);
}

htab_t htab_create_alloc_ex(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, void *alloc_arg,
                            htab_alloc_with_arg alloc_with_arg_fn, htab_free_with_arg free_with_arg_fn) {
  unsigned index = higher_prime_index(size);
  htab *table = static_cast<htab *>(alloc_with_arg_fn(alloc_arg, 1, sizeof(htab)));
  if (table == nullptr) return nullptr;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_fn = alloc_with_arg_fn;
  table->free_with_arg_fn = free_with_arg_fn;
  return finish_create(table, index, hash_fn, equal_fn, delete_fn);
}

htab_t htab_create(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn) {
  return htab_create_alloc(size, hash_fn, equal_fn, delete_fn, xcalloc, free);
}

htab_t htab_try_create(size_t size, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn) {
  return htab_create_alloc(size, hash_fn, equal_fn, delete_fn, calloc, free);
}

void htab_set_functions_ex(htab_t table, htab_hash hash_fn, htab_eq equal_fn, htab_del delete_fn, void *alloc_arg,
                           htab_alloc_with_arg alloc_with_arg_fn, htab_free_with_arg free_with_arg_fn) {
  table->hash_fn = hash_fn;
  table->equal_fn = equal_fn;
  table->delete_fn = delete_fn;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_fn = alloc_with_arg_fn;
  table->free_with_arg_fn = free_with_arg_fn;
}

void *htab_find_with_hash(htab_t table, const void *key, hashval_t hash) {
  table->search_count++;
  size_t size = table->size;
  hashval_t index = htab_mod(hash, table);
  void *entry = table->slots[index];
  if (entry == HTAB_EMPTY_ENTRY || (entry != HTAB_DELETED_ENTRY && table->equal_fn(entry, key))) return entry;
  hashval_t step = htab_mod_m2(hash, table);
  for (;;) {
    table->collision_count++;
    index += step;
    if (index >= size) index -= static_cast<hashval_t>(size);
    entry = table->slots[index];
    if (entry == HTAB_EMPTY_ENTRY || (entry != HTAB_DELETED_ENTRY && table->equal_fn(entry, key))) return entry;
  }
}

void *htab_find(htab_t table, const void *key) { return htab_find_with_hash(table, key, table->hash_fn(key)); }

void **htab_find_slot_with_hash(htab_t table, const void *key, hashval_t hash, int insert) {
  if (insert == INSERT && table->used_count * 4 >= table->size * 3 && !htab_expand(table)) return nullptr;

  table->search_count++;
  size_t size = table->size;
  hashval_t index = htab_mod(hash, table);
  hashval_t step = 0;
  void **first_deleted = nullptr;
  for (;;) {
    void **slot = table->slots + index;
    void *entry = *slot;
    if (entry == HTAB_EMPTY_ENTRY) {
      if (insert != INSERT) return nullptr;
      if (first_deleted != nullptr) {
        table->deleted_count--;
        *first_deleted = HTAB_EMPTY_ENTRY;
        return first_deleted;
      }
      table->used_count++;
      return slot;
    }
    if (entry == HTAB_DELETED_ENTRY) {
      if (first_deleted == nullptr) first_deleted = slot;
    } else if (table->equal_fn(entry, key)) {
      return slot;
    }
    if (step == 0) step = htab_mod_m2(hash, table);
    table->collision_count++;
    index += step;
    if (index >= size) index -= static_cast<hashval_t>(size);
  }
}

void **htab_find_slot(htab_t table, const void *key, int insert) {
  return htab_find_slot_with_hash(table, key, table->hash_fn(key), insert);
}

void htab_clear_slot(htab_t table, void **slot) {
  if (slot < table->slots || slot >= table->slots + table->size || !live(*slot)) abort();
  delete_entry(table, slot);
}

void htab_remove_elt_with_hash(htab_t table, const void *key, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(table, key, hash, NO_INSERT);
  if (slot == nullptr) return;
  delete_entry(table, slot);
}

void htab_remove_elt(htab_t table, const void *key) { htab_remove_elt_with_hash(table, key, table->hash_fn(key)); }

void htab_traverse_noresize(htab_t table, htab_trav callback, void *argument) {
  void **slot = table->slots;
  void **limit = slot + table->size;
  for (; slot < limit; ++slot)
    if (live(*slot) && !callback(slot, argument)) break;
}

void htab_traverse(htab_t table, htab_trav callback, void *argument) {
  size_t elements = table->used_count - table->deleted_count;
  if (elements * 8 < table->size && table->size > 32) htab_expand(table);  // a failed shrink is harmless
  htab_traverse_noresize(table, callback, argument);
}

void htab_empty(htab_t table) {
  size_t size = table->size;
  void **slots = table->slots;
  delete_live_entries(table);

  bool cleared = false;
  if (size > 1024 * 1024 / 8) {
    // Give a huge array back; the smaller one is made before the old one is
    // freed, so a failed allocation keeps (and clears) the old array instead.
    unsigned index = higher_prime_index(1024 / 8);
    size_t new_size = prime_tab[index].prime;
    void **new_slots = static_cast<void **>(alloc_slots(table, new_size));
    if (new_slots != nullptr) {
      free_block(table, slots);
      table->slots = new_slots;
      table->size = new_size;
      table->prime_index = index;
      cleared = true;
    }
  }
  if (!cleared) memset(slots, 0, size * sizeof(void *));
  table->used_count = 0;
  table->deleted_count = 0;
}

void htab_delete(htab_t table) {
  delete_live_entries(table);
  free_block(table, table->slots);
  free_block(table, table);
}

size_t htab_size(htab_t table) { return table->size; }

size_t htab_elements(htab_t table) { return table->used_count - table->deleted_count; }

double htab_collisions(htab_t table) {
  if (table->search_count == 0) return 0.0;
  return static_cast<double>(table->collision_count) / table->search_count;
}

hashval_t htab_hash_string(const void *text) {
  const unsigned char *p = static_cast<const unsigned char *>(text);
  hashval_t h = 0;
  for (; *p != 0; ++p) h = h * 67 + *p - 113;
  return h;
}

namespace {

inline void mix(hashval_t &a, hashval_t &b, hashval_t &c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

inline hashval_t word_le(const unsigned char *k) {
  return k[0] | hashval_t{k[1]} << 8 | hashval_t{k[2]} << 16 | hashval_t{k[3]} << 24;
}

}  // namespace

hashval_t iterative_hash(const void *bytes, size_t length, hashval_t initial) {
  const unsigned char *k = static_cast<const unsigned char *>(bytes);
  hashval_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial;
  size_t left = length;
  for (; left >= 12; left -= 12, k += 12) {
    a += word_le(k);
    b += word_le(k + 4);
    c += word_le(k + 8);
    mix(a, b, c);
  }
  c += static_cast<hashval_t>(length);
  switch (left) {  // c's lowest byte is left to the length
    case 11: c += hashval_t{k[10]} << 24; [[fallthrough]];
    case 10: c += hashval_t{k[9]} << 16; [[fallthrough]];
    case 9: c += hashval_t{k[8]} << 8; [[fallthrough]];
    case 8: b += hashval_t{k[7]} << 24; [[fallthrough]];
    case 7: b += hashval_t{k[6]} << 16; [[fallthrough]];
    case 6: b += hashval_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += hashval_t{k[3]} << 24; [[fallthrough]];
    case 3: a += hashval_t{k[2]} << 16; [[fallthrough]];
    case 2: a += hashval_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  mix(a, b, c);
  return c;
}
