// A walk that loads ahead of its visits: it visits every entry once, in
// the order of the buckets and their chains, whatever it loads ahead and
// however small or crowded the table; the entries it hands to ahead are
// its own, each at most once and before its visit.
#include <map>

#include "test_util.h"

namespace {

struct seen {
  std::vector<const kodo_hash_entry *> visits;
  std::map<const kodo_hash_entry *, int> aheads;
  std::map<const kodo_hash_entry *, bool> visited;
  bool late_ahead = false;
  size_t stop_after = SIZE_MAX;
};

seen *current;

bool visit(kodo_hash_entry *e, void *data) {
  seen *s = static_cast<seen *>(data);
  s->visits.push_back(e);
  s->visited[e] = true;
  return s->visits.size() < s->stop_after;
}

void ahead(const kodo_hash_entry *e) {
  current->aheads[e]++;
  if (current->visited.count(e) != 0) current->late_ahead = true;
}

// The order a walk must give: bucket by bucket, each chain from its head.
std::vector<const kodo_hash_entry *> chain_order(const kodo_hash_table *t) {
  std::vector<const kodo_hash_entry *> order;
  for (unsigned int i = 0; i < t->size; i++)
    for (const kodo_hash_entry *p = t->buckets[i]; p; p = p->next) order.push_back(p);
  return order;
}

// A table of the size given, kept from growing so that its chains grow
// long, with count names in it.
struct filled {
  kodo_hash_table t;
  filled(unsigned int size, int count) {
    EXPECT_TRUE(kodo_hash_table_init_n(&t, kodo_hash_newfunc, sizeof(kodo_hash_entry), size));
    t.frozen = 1;
    for (int i = 0; i < count; i++) {
      std::string n = "m" + std::to_string(i) + "_f" + std::to_string(i % 40);
      EXPECT_NE(kodo_hash_lookup(&t, n.c_str(), true, true), nullptr);
    }
    t.frozen = 0;
  }
  ~filled() { kodo_hash_table_free(&t); }
};

TEST(HashWalk, VisitsInChainOrderWhateverItLoads) {
  // Tables smaller than the distances the walk loads ahead by, and larger;
  // sparse ones, and ones with chains of many entries.
  const struct {
    unsigned int size;
    int count;
  } cases[] = {{1, 5}, {7, 3}, {31, 200}, {127, 60}, {1021, 700}, {1021, 6000}, {4051, 2700}};
  for (const auto &c : cases) {
    filled f(c.size, c.count);
    ASSERT_EQ(f.t.size, c.size);
    std::vector<const kodo_hash_entry *> want = chain_order(&f.t);
    ASSERT_EQ(want.size(), static_cast<size_t>(c.count));
    const kodo_hash_walk_reads reads[] = {{0, nullptr}, {sizeof(kodo_hash_entry), ahead}, {200, ahead}};
    for (const kodo_hash_walk_reads &r : reads) {
      seen s;
      current = &s;
      kodo_hash_traverse_reading(&f.t, visit, &s, &r);
      EXPECT_EQ(s.visits, want) << c.size << " " << c.count;
      EXPECT_FALSE(s.late_ahead) << c.size << " " << c.count;
      for (const auto &[e, n] : s.aheads) {
        EXPECT_EQ(n, 1) << e->string;
        EXPECT_EQ(kodo_hash_lookup(&f.t, e->string, false, false), e) << e->string;
      }
      if (r.ahead == nullptr) {
        EXPECT_TRUE(s.aheads.empty());
      } else if (c.size >= 1021) {
        // Far from the ends of a large table, the first two entries of
        // every chain are handed to ahead.
        for (unsigned int i = 200; i < c.size; i++) {
          const kodo_hash_entry *p = f.t.buckets[i];
          for (int k = 0; p != nullptr && k < 2; k++, p = p->next) EXPECT_EQ(s.aheads.count(p), 1u) << p->string;
        }
      }
    }
    seen plain;
    kodo_hash_traverse(&f.t, visit, &plain);
    EXPECT_EQ(plain.visits, want);
    EXPECT_EQ(f.t.frozen, 0u);
  }
}

TEST(HashWalk, StopsWhereTheVisitSays) {
  filled f(1021, 3000);
  std::vector<const kodo_hash_entry *> want = chain_order(&f.t);
  for (size_t stop : {size_t{1}, size_t{2}, size_t{777}, want.size()}) {
    seen s;
    s.stop_after = stop;
    current = &s;
    kodo_hash_walk_reads r{sizeof(kodo_hash_entry), ahead};
    kodo_hash_traverse_reading(&f.t, visit, &s, &r);
    ASSERT_EQ(s.visits.size(), stop);
    EXPECT_TRUE(std::equal(s.visits.begin(), s.visits.end(), want.begin()));
    // The table takes entries again after a walk cut short.
    EXPECT_EQ(f.t.frozen, 0u);
  }
}

}  // namespace
