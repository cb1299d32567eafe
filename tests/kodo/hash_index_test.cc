// The index of a string hash table: look-ups through it find what the
// chains find, and the chains (which give the order of a walk) are the
// same with and without it.
#include "test_util.h"

namespace {

bool collect(kodo_hash_entry *e, void *data) {
  static_cast<std::vector<const kodo_hash_entry *> *>(data)->push_back(e);
  return true;
}

std::vector<const kodo_hash_entry *> walk(kodo_hash_table *t) {
  std::vector<const kodo_hash_entry *> order;
  kodo_hash_traverse(t, collect, &order);
  return order;
}

// Names like a large link's, which often share the table's hash.
std::vector<std::string> link_names(int objects) {
  std::vector<std::string> names;
  for (int i = 0; i < objects; i++) {
    for (int k = 0; k < 40; k++) names.push_back("m" + std::to_string(i) + "_f" + std::to_string(k));
    names.push_back("m" + std::to_string(i) + "_table");
  }
  return names;
}

struct tables {
  kodo_hash_table plain, indexed;
  tables() {
    EXPECT_TRUE(kodo_hash_table_init_n(&plain, kodo_hash_newfunc, sizeof(kodo_hash_entry), 127));
    EXPECT_TRUE(kodo_hash_table_init_n(&indexed, kodo_hash_newfunc, sizeof(kodo_hash_entry), 127));
    EXPECT_TRUE(kodo_hash_table_add_index(&indexed));
  }
  ~tables() {
    kodo_hash_table_free(&plain);
    kodo_hash_table_free(&indexed);
  }
  // Both tables find the same strings, and walk them in the same order.
  void expect_same(const std::vector<std::string> &names) {
    for (const std::string &n : names) {
      kodo_hash_entry *a = kodo_hash_lookup(&plain, n.c_str(), false, false);
      kodo_hash_entry *b = kodo_hash_lookup(&indexed, n.c_str(), false, false);
      ASSERT_EQ(a == nullptr, b == nullptr) << n;
      if (a != nullptr) {
        EXPECT_EQ(a->string, b->string) << n;
      }
    }
    std::vector<const kodo_hash_entry *> wa = walk(&plain), wb = walk(&indexed);
    ASSERT_EQ(wa.size(), wb.size());
    for (size_t i = 0; i < wa.size(); i++) EXPECT_EQ(wa[i]->string, wb[i]->string) << i;
  }
};

TEST(HashIndex, AgreesWithChainsThroughGrowth) {
  tables t;
  std::vector<std::string> names = link_names(600);
  // Each name is first looked up, then entered, in an order that mixes
  // old and new names, as symbol adding does.
  for (size_t i = 0; i < names.size(); i++) {
    const std::string &n = names[(i * 7919) % names.size()];
    kodo_hash_entry *a = kodo_hash_lookup(&t.plain, n.c_str(), true, false);
    kodo_hash_entry *b = kodo_hash_lookup(&t.indexed, n.c_str(), true, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->string, b->string);
    EXPECT_EQ(kodo_hash_lookup(&t.indexed, n.c_str(), true, false), b);
  }
  EXPECT_EQ(t.plain.count, t.indexed.count);
  EXPECT_EQ(t.plain.size, t.indexed.size);
  EXPECT_GT(t.indexed.index_mask + 1u, t.indexed.count);
  std::vector<std::string> probes = names;
  probes.push_back("m600_f0");
  probes.push_back("");
  probes.push_back("m1_f400");
  t.expect_same(probes);

  // Without its index the table finds the same entries.
  kodo_hash_entry *before = kodo_hash_lookup(&t.indexed, "m17_f3", false, false);
  kodo_hash_table_drop_index(&t.indexed);
  EXPECT_EQ(t.indexed.index, nullptr);
  EXPECT_EQ(kodo_hash_lookup(&t.indexed, "m17_f3", false, false), before);
  t.expect_same(probes);
}

TEST(HashIndex, DuplicatesReplacementAndRebuild) {
  tables t;
  static const char *const strings[] = {"alpha", "beta", "alpha", "gamma", "beta"};
  // Entered directly, a string may be in a table twice: the newer entry
  // is the one found.
  for (kodo_hash_table *h : {&t.plain, &t.indexed})
    for (const char *s : strings) ASSERT_NE(kodo_hash_insert(h, s, kodo_hash_string(s, nullptr)), nullptr);
  for (const char *s : {"alpha", "beta", "gamma"}) {
    kodo_hash_entry *a = kodo_hash_lookup(&t.plain, s, false, false);
    kodo_hash_entry *b = kodo_hash_lookup(&t.indexed, s, false, false);
    ASSERT_NE(b, nullptr);
    // The chains hold the newer entry first.
    EXPECT_EQ(walk(&t.indexed).size(), 5u);
    EXPECT_EQ(a->next == nullptr, b->next == nullptr);
    for (const kodo_hash_entry *e = b->next; e != nullptr; e = e->next) EXPECT_NE(e, b);
    kodo_hash_entry *head = t.indexed.buckets[b->hash % t.indexed.size];
    while (strcmp(head->string, s) != 0) head = head->next;
    EXPECT_EQ(head, b) << s;
  }

  // A replacement is found in place of the entry it replaced.
  kodo_hash_entry *old = kodo_hash_lookup(&t.indexed, "gamma", false, false);
  kodo_hash_entry *nw = kodo_hash_newfunc(nullptr, &t.indexed, "gamma");
  *nw = *old;
  kodo_hash_replace(&t.indexed, old, nw);
  EXPECT_EQ(kodo_hash_lookup(&t.indexed, "gamma", false, false), nw);

  // The chains changed behind the index's back: made again from them, it
  // finds what they hold.
  kodo_hash_entry *beta = kodo_hash_lookup(&t.indexed, "beta", false, false);
  kodo_hash_entry **slot = &t.indexed.buckets[beta->hash % t.indexed.size];
  while (*slot != beta) slot = &(*slot)->next;
  *slot = beta->next;
  t.indexed.count--;
  ASSERT_TRUE(kodo_hash_table_rebuild_index(&t.indexed));
  kodo_hash_entry *older = kodo_hash_lookup(&t.indexed, "beta", false, false);
  ASSERT_NE(older, nullptr);
  EXPECT_NE(older, beta);
  EXPECT_STREQ(older->string, "beta");
  EXPECT_EQ(kodo_hash_lookup(&t.indexed, "delta", false, false), nullptr);
}

TEST(HashIndex, StepwiseLookUpsWhileTheTableChanges) {
  for (bool indexed : {false, true}) {
    kodo_hash_table t;
    ASSERT_TRUE(kodo_hash_table_init_n(&t, kodo_hash_newfunc, sizeof(kodo_hash_entry), 127));
    if (indexed) {
      ASSERT_TRUE(kodo_hash_table_add_index(&t));
    }
    std::vector<std::string> names = link_names(100);
    for (size_t i = 0; i < names.size(); i += 2) kodo_hash_lookup(&t, names[i].c_str(), true, false);
    // Probes started and stepped, then the table grows through many
    // entries, then the look-ups are made.
    std::vector<kodo_hash_probe> probes(names.size());
    for (size_t i = 0; i < names.size(); i++) {
      kodo_hash_probe_start(&t, names[i].c_str(), &probes[i]);
      for (int k = 0; k < 3; k++) kodo_hash_probe_step(&t, &probes[i]);
    }
    std::vector<std::string> more = link_names(300);
    for (size_t i = names.size(); i < more.size(); i++) kodo_hash_lookup(&t, more[i].c_str(), true, false);
    for (size_t i = 0; i < names.size(); i++) {
      kodo_hash_entry *e = kodo_hash_lookup_probed(&t, &probes[i], true, false);
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->string, names[i].c_str());
      EXPECT_EQ(kodo_hash_lookup(&t, names[i].c_str(), false, false), e);
    }
    EXPECT_EQ(t.count, more.size());
    kodo_hash_table_free(&t);
  }
}

}  // namespace
