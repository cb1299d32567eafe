// The open-addressing hash table.
#include "quill/hashtab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Elements whose hash is chosen by the test, so slots can be predicted.
struct item {
  hashval_t hash;
  // The only thing item_eq compares, so two items may share a hash yet be different elements; that
  // is how the tests force collisions.
  int key;
};
hashval_t item_hash(const void *e) { return static_cast<const item *>(e)->hash; }
int item_eq(const void *a, const void *b) {
  return static_cast<const item *>(a)->key == static_cast<const item *>(b)->key;
}

size_t slot_index(htab_t t, void **slot) { return static_cast<size_t>(slot - t->slots); }

// htab_find_slot only reserves a place; the caller has to store the pointer. The table keeps that
// pointer, so an item must stay at its address while the table is in use.
void insert(htab_t t, item *e) {
  void **slot = htab_find_slot(t, e, INSERT);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(*slot, nullptr) << "key " << e->key << " already present";
  *slot = e;
}

// Each is the largest prime below a power of two, from 2^3 to 2^32, so one step up about doubles a
// table.
const std::set<size_t> primes = {
    7,       13,       31,       61,       127,       251,       509,       1021,       2039,       4093,
    8191,    16381,    32749,    65521,    131071,    262139,    524287,    1048573,    2097143,    4194301,
    8388593, 16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

// A request gets the first of the primes not below it: 8 gives 13, and 131072 just misses 131071
// and gives 262139.
TEST(Htab, CreateRoundsUpToPrime) {
  struct {
    size_t request, size;
  } cases[] = {{0, 7}, {7, 7}, {8, 13}, {14, 31}, {131072, 262139}};
  for (auto &c : cases) {
    htab_t t = htab_create(c.request, item_hash, item_eq, nullptr);
    EXPECT_EQ(htab_size(t), c.size) << c.request;
    EXPECT_EQ(htab_elements(t), 0u);
    EXPECT_EQ(htab_collisions(t), 0.0);
    htab_delete(t);
  }
}

// Growth is decided before the new slot is taken. With five used, 5 * 4 = 20 is under 7 * 3 = 21
// and the sixth insert fits; with six, 24 passes it and the seventh insert moves to 13 slots.
TEST(Htab, SeventhInsertGrowsSevenSlotsToThirteen) {
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  item items[7];
  for (int i = 0; i < 7; ++i) {
    items[i] = {static_cast<hashval_t>(i * 1000003u), i};
    insert(t, &items[i]);
    EXPECT_EQ(htab_size(t), i < 6 ? 7u : 13u) << "after insert " << i + 1;
  }
  for (auto &e : items) EXPECT_EQ(htab_find(t, &e), &e);
  htab_delete(t);
}

// The count goes up when the slot is handed out, not when it is filled, so a caller who asks with
// INSERT must fill it.
TEST(Htab, ReservedSlotCountsAsUsed) {
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  item a{5, 1};
  void **slot = htab_find_slot(t, &a, INSERT);
  EXPECT_EQ(t->used_count, 1u);
  EXPECT_EQ(htab_elements(t), 1u);
  *slot = &a;
  htab_delete(t);
}

TEST(Htab, ProbesUseExactRemainders) {
  // The first probe is hash mod p, the step 1 + hash mod (p - 2), for hashes
  // across the whole 32-bit range and tables up to 2^22 slots.
  std::vector<hashval_t> hashes = {0, 1, 2, 6, 7, 8, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
  srand(7);
  for (int i = 0; i < 200; ++i)
    hashes.push_back(static_cast<hashval_t>(rand()) * 2654435761u ^ static_cast<hashval_t>(rand()));
  for (size_t p : primes) {
    if (p > 4194301) break;
    htab_t t = htab_create(p, item_hash, item_eq, nullptr);
    ASSERT_EQ(htab_size(t), p);
    for (hashval_t h : hashes) {
      // Same hash, different keys: b finds a in its first slot and has to take the step. a must be
      // stored before b is looked up, or its slot would still look empty.
      item a{h, 1}, b{h, 2};
      void **sa = htab_find_slot(t, &a, INSERT);
      *sa = &a;
      void **sb = htab_find_slot(t, &b, INSERT);
      // For p 7 and h 8 the first slot is 1, the step 1 + 8 mod 5 = 4, and the second slot 5. The
      // step lies between 1 and p - 2, so the two slots differ.
      size_t first = h % p, second = (first + 1 + h % (p - 2)) % p;
      ASSERT_EQ(slot_index(t, sa), first) << "p " << p << " h " << h;
      ASSERT_EQ(slot_index(t, sb), second) << "p " << p << " h " << h;
      *sa = HTAB_EMPTY_ENTRY;
      *sb = HTAB_EMPTY_ENTRY;
      // The slots are emptied by hand, so the count is reset too. Otherwise it would rise by two
      // per hash and the table would grow away from p.
      t->used_count = 0;
    }
    htab_delete(t);
  }
}

TEST(Htab, GrowsThroughPrimesAndFindsEverything) {
  const int n = 100000;
  std::vector<item> items(n);
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  std::set<size_t> sizes;
  for (int i = 0; i < n; ++i) {
    items[i] = {static_cast<hashval_t>(i) * 2654435761u, i};
    insert(t, &items[i]);
    sizes.insert(htab_size(t));
    ASSERT_LT(t->used_count * 4, htab_size(t) * 3 + 4);
  }
  for (size_t s : sizes) EXPECT_TRUE(primes.count(s)) << s;
  EXPECT_EQ(sizes.size(), 16u) << "7 up to 262139";
  EXPECT_EQ(htab_elements(t), static_cast<size_t>(n));
  for (auto &e : items) ASSERT_EQ(htab_find(t, &e), &e);
  item absent{12345, -1};
  EXPECT_EQ(htab_find(t, &absent), nullptr);
  EXPECT_EQ(htab_find_slot(t, &absent, NO_INSERT), nullptr);
  EXPECT_GT(htab_collisions(t), 0.0);
  htab_delete(t);
}

TEST(Htab, DeletionMarks) {
  // Three keys on one probe path in a 31-slot table.
  htab_t t = htab_create(31, item_hash, item_eq, nullptr);
  // 40 mod 31 is 9 and the step 1 + 40 mod 29 is 12, so the path runs 9, 21, 2, 14: a, b and c
  // take the first three, and 14 is the empty slot that ends it.
  item a{40, 1}, b{40, 2}, c{40, 3}, d{40, 4};
  insert(t, &a);
  insert(t, &b);
  insert(t, &c);
  void **sa = htab_find_slot(t, &a, NO_INSERT);
  void **sb = htab_find_slot(t, &b, NO_INSERT);
  void **sc = htab_find_slot(t, &c, NO_INSERT);

  htab_remove_elt(t, &a);
  htab_remove_elt(t, &b);
  EXPECT_EQ(*sa, HTAB_DELETED_ENTRY);
  // Elements are used_count less deleted_count, 3 - 2 here; a removed entry still counts as used.
  EXPECT_EQ(htab_elements(t), 1u);
  EXPECT_EQ(t->used_count, 3u);
  EXPECT_EQ(t->deleted_count, 2u);
  EXPECT_EQ(htab_find(t, &c), &c) << "lookups pass over deleted slots";

  // Removing a key that is not there changes nothing.
  htab_remove_elt(t, &d);
  EXPECT_EQ(t->deleted_count, 2u);

  // An insert takes the first deleted slot of its path, not the empty slot
  // that ends the path.
  void **sd = htab_find_slot(t, &d, INSERT);
  EXPECT_EQ(sd, sa);
  EXPECT_EQ(*sd, HTAB_EMPTY_ENTRY);
  EXPECT_EQ(t->deleted_count, 1u);
  EXPECT_EQ(t->used_count, 3u);
  *sd = &d;
  EXPECT_EQ(htab_find(t, &d), &d);
  EXPECT_EQ(*sb, HTAB_DELETED_ENTRY);

  htab_clear_slot(t, sc);
  EXPECT_EQ(htab_find(t, &c), nullptr);
  EXPECT_EQ(htab_elements(t), 1u);
  htab_delete(t);
}

TEST(Htab, ThreeInsertedOneRemoved) {
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  item e[3] = {{1, 1}, {2, 2}, {3, 3}};
  for (auto &x : e) insert(t, &x);
  htab_remove_elt(t, &e[1]);
  EXPECT_EQ(htab_elements(t), 2u);
  EXPECT_EQ(t->used_count, 3u);
  htab_delete(t);
}

// EXPECT_DEATH runs its statement in a child process, so the parent's table is untouched and the
// slot is still live when cleared below. The three bad slots are an empty one, one past the end,
// and one already deleted.
TEST(HtabDeathTest, ClearingANonLiveSlotAborts) {
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  item a{3, 1};
  insert(t, &a);
  void **slot = htab_find_slot(t, &a, NO_INSERT);
  EXPECT_DEATH(htab_clear_slot(t, t->slots + (slot_index(t, slot) + 1) % 7), "");
  EXPECT_DEATH(htab_clear_slot(t, t->slots + 7), "");
  htab_clear_slot(t, slot);
  EXPECT_DEATH(htab_clear_slot(t, slot), "");
  htab_delete(t);
}

int count_live(void **, void *arg) {
  ++*static_cast<int *>(arg);
  return 1;
}

// Seven elements in 61 slots fill less than an eighth (7 * 8 = 56), so the table shrinks to 31,
// the size a request for 14 gets. Eight (64) leave it alone.
TEST(Htab, TraverseShrinksSparseTables) {
  struct {
    int elements;
    size_t size_after;
  } cases[] = {{7, 31}, {8, 61}};
  for (auto &c : cases) {
    htab_t t = htab_create(61, item_hash, item_eq, nullptr);
    std::vector<item> items(c.elements);
    for (int i = 0; i < c.elements; ++i) {
      items[i] = {static_cast<hashval_t>(i), i};
      insert(t, &items[i]);
    }
    int seen = 0;
    htab_traverse(t, count_live, &seen);
    EXPECT_EQ(seen, c.elements);
    EXPECT_EQ(htab_size(t), c.size_after) << c.elements << " elements";
    for (auto &e : items) EXPECT_EQ(htab_find(t, &e), &e);
    htab_delete(t);
  }
}

struct walk_state {
  htab_t table;
  std::vector<int> order;
  int stop_after;
};

// Reads the key before clearing, as the slot then holds a marker instead of the element. Clearing
// the slot being visited is allowed during the walk.
int clear_odd(void **slot, void *arg) {
  walk_state *w = static_cast<walk_state *>(arg);
  item *e = static_cast<item *>(*slot);
  w->order.push_back(e->key);
  if (e->key % 2) htab_clear_slot(w->table, slot);
  return static_cast<int>(w->order.size()) != w->stop_after;
}

TEST(Htab, TraversalWhileDeleting) {
  htab_t t = htab_create(64, item_hash, item_eq, nullptr);
  std::vector<item> items(40);
  for (int i = 0; i < 40; ++i) {
    items[i] = {static_cast<hashval_t>(i), i};
    insert(t, &items[i]);
  }
  walk_state w{t, {}, -1};
  htab_traverse_noresize(t, clear_odd, &w);
  std::vector<int> in_slot_order(40);
  for (int i = 0; i < 40; ++i) in_slot_order[i] = i;  // hash i lands in slot i of a 127-slot table
  EXPECT_EQ(w.order, in_slot_order);
  EXPECT_EQ(htab_elements(t), 20u);
  for (auto &e : items) EXPECT_EQ(htab_find(t, &e) != nullptr, e.key % 2 == 0) << e.key;

  // A callback returning 0 stops the walk.
  walk_state w2{t, {}, 3};
  htab_traverse_noresize(t, clear_odd, &w2);
  EXPECT_EQ(w2.order, (std::vector<int>{0, 2, 4}));
  htab_delete(t);
}

std::vector<int> deleted_keys;
void record_delete(void *e) { deleted_keys.push_back(static_cast<item *>(e)->key); }

// Hashes 0, 1 and 2 fill slots 0, 1 and 2 of seven, so going from the last slot down gives 12, 11,
// 10. An emptied table can be used again.
TEST(Htab, EmptyAndDeleteCallDeleteLastSlotFirst) {
  htab_t t = htab_create(0, item_hash, item_eq, record_delete);
  item e[3] = {{0, 10}, {1, 11}, {2, 12}};
  for (auto &x : e) insert(t, &x);
  deleted_keys.clear();
  htab_empty(t);
  EXPECT_EQ(deleted_keys, (std::vector<int>{12, 11, 10}));
  EXPECT_EQ(htab_elements(t), 0u);
  EXPECT_EQ(htab_find(t, &e[0]), nullptr);
  insert(t, &e[1]);
  deleted_keys.clear();
  htab_delete(t);
  EXPECT_EQ(deleted_keys, (std::vector<int>{11}));

  // A huge table is emptied into one of the first prime of the table not below 128.
  htab_t big = htab_create(200000, item_hash, item_eq, nullptr);
  EXPECT_EQ(htab_size(big), 262139u);
  insert(big, &e[2]);
  htab_empty(big);
  EXPECT_EQ(htab_size(big), 251u);
  insert(big, &e[2]);
  EXPECT_EQ(htab_find(big, &e[2]), &e[2]);
  htab_delete(big);
}

// An allocator that fails after a given number of calls and counts frees.
int allocs_left;
int frees_seen;
// The counter is lowered on refused calls too and can go below zero, so it is set afresh before
// each part of the test. With 1, the record succeeds and the slot array fails.
void *failing_calloc(size_t n, size_t s) {
  if (allocs_left-- <= 0) return nullptr;
  return calloc(n, s);
}
void counting_free(void *p) {
  ++frees_seen;
  free(p);
}

TEST(Htab, AllocationFailures) {
  allocs_left = 1;
  frees_seen = 0;
  EXPECT_EQ(htab_create_alloc(0, item_hash, item_eq, nullptr, failing_calloc, counting_free), nullptr);
  EXPECT_EQ(frees_seen, 1) << "the record made first is given back";

  // A growing slot search that cannot allocate returns null and leaves the table.
  allocs_left = 2;
  htab_t t = htab_create_alloc(0, item_hash, item_eq, nullptr, failing_calloc, counting_free);
  ASSERT_NE(t, nullptr);
  std::vector<item> items(7);
  for (int i = 0; i < 6; ++i) {
    items[i] = {static_cast<hashval_t>(i), i};
    insert(t, &items[i]);
  }
  items[6] = {6, 6};
  void **old_slots = t->slots;
  // Six of seven slots are used, so this search has to grow first. The two allowed calls went on
  // the record and the first array.
  EXPECT_EQ(htab_find_slot(t, &items[6], INSERT), nullptr);
  EXPECT_EQ(t->slots, old_slots);
  EXPECT_EQ(htab_size(t), 7u);
  EXPECT_EQ(htab_elements(t), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(htab_find(t, &items[i]), &items[i]);
  htab_delete(t);
}

struct arena {
  int allocs = 0, frees = 0;
};
void *arena_alloc(void *a, size_t n, size_t s) {
  ++static_cast<arena *>(a)->allocs;
  return calloc(n, s);
}
void arena_free(void *a, void *p) {
  ++static_cast<arena *>(a)->frees;
  free(p);
}

TEST(Htab, AllocatorWithArgument) {
  arena a;
  htab_t t = htab_create_alloc_ex(0, item_hash, item_eq, nullptr, &a, arena_alloc, arena_free);
  std::vector<item> items(20);
  for (int i = 0; i < 20; ++i) {
    items[i] = {static_cast<hashval_t>(i * 7919), i};
    insert(t, &items[i]);
  }
  htab_delete(t);
  EXPECT_GT(a.allocs, 2) << "record, slots and the grown arrays";
  // Equal counts show that arrays replaced by growth are given back as well as the last one and
  // the record.
  EXPECT_EQ(a.allocs, a.frees);
}

TEST(Htab, PointerKeys) {
  htab_t t = htab_create(0, htab_hash_pointer, htab_eq_pointer, nullptr);
  int x, y;
  *htab_find_slot(t, &x, INSERT) = &x;
  EXPECT_EQ(htab_find(t, &x), &x);
  EXPECT_EQ(htab_find(t, &y), nullptr);
  // x and y can lie within the same eight bytes and so share a hash; htab_eq_pointer must then
  // tell them apart.
  EXPECT_EQ(htab_hash_pointer(&x), static_cast<hashval_t>(reinterpret_cast<uintptr_t>(&x) >> 3));
  htab_delete(t);
}

TEST(HashFunctions, StringAndLookup2) {
  EXPECT_EQ(htab_hash_string(""), 0u);
  EXPECT_EQ(htab_hash_string("a"), static_cast<hashval_t>(97 - 113));
  // Each byte c turns h into h * 67 + c - 113, starting at 0 and wrapping at 32 bits: -16 after a,
  // -1087 after ab.
  EXPECT_EQ(htab_hash_string("ab"), static_cast<hashval_t>((97u - 113) * 67 + 98 - 113));
  EXPECT_EQ(htab_hash_string("\xff"), 255u - 113) << "bytes are unsigned";

  const char *text = "Four score and seven years ago";
  // Values from a separate model of the algorithm.
  EXPECT_EQ(iterative_hash(text, 30, 0), 0x50f2424bu);
  EXPECT_EQ(iterative_hash(text, 30, 1), 0x89deae7eu);
  EXPECT_EQ(iterative_hash("", 0, 0), 0xbd49d10du);
  // The string is split because a hex escape takes in all hex digits that follow it, here abcdef.
  EXPECT_EQ(iterative_hash("\xff\x80"
                           "abcdefghi",
                           11, 0x12345678),
            0xedb0e2a5u)
      << "bytes are unsigned";
  // Every tail length, aligned and unaligned alike.
  alignas(8) char buf[64];
  // buf + 1 is an odd address, so its bytes do not start on a word boundary; 30 is the full length
  // of text.
  for (size_t len = 0; len <= 30; ++len) {
    memcpy(buf + 1, text, len);
    EXPECT_EQ(iterative_hash(buf + 1, len, 0), iterative_hash(text, len, 0)) << len;
  }
  EXPECT_NE(iterative_hash(text, 29, 0), iterative_hash(text, 30, 0));
}

}  // namespace
