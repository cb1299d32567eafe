// The pool's reserved block: records taken from it fill it whole, the small
// chunk stays current for everything else, and freeing back past it gives
// it up.
#include "quill/objalloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks through addresses and the pool's reserve_left and next_free that reserved requests are
// served in sequence from the reserved block while plain requests go on in the small chunk. The
// two helpers only cast the results to char pointers, so that placement can be tested by
// arithmetic. Each test works on a pool of its own, and the order of its requests matters, because
// every expected address follows from the sizes asked for before it.
char *reserved(objalloc *pool, size_t n) { return static_cast<char *>(objalloc_alloc_reserved(pool, n)); }
char *alloc(objalloc *pool, size_t n) { return static_cast<char *>(objalloc_alloc(pool, n)); }

TEST(ObjallocReserve, RecordsFillTheBlockWholeThenComeFromThePool) {
  objalloc *pool = objalloc_create();
  ASSERT_NE(pool, nullptr);
  char *small = alloc(pool, 16);
  ASSERT_TRUE(objalloc_reserve(pool, 15 * 272 + 3));  // rounded up to 4088
  EXPECT_EQ(pool->reserve_left, 4088u);
  EXPECT_EQ(pool->next_free, small + 16) << "the small chunk stays current";
  char *first = reserved(pool, 272);
  // 270 rounds up to 272, so these records stay 272 bytes apart. Fifteen of them use 4080 of the
  // 4088 bytes, which leaves exactly 8 for the next request.
  for (int i = 1; i < 15; i++) EXPECT_EQ(reserved(pool, 270), first + 272 * i) << i;
  EXPECT_EQ(reserved(pool, 8), first + 15 * 272) << "the rounding's room is used too";
  EXPECT_EQ(pool->reserve_left, 0u);
  EXPECT_EQ(alloc(pool, 8), small + 16) << "plain requests never take from the block";
  char *spill = reserved(pool, 272);
  EXPECT_EQ(spill, small + 24) << "an exhausted block sends records to the small chunk";
  memset(first, 0x5a, 15 * 272 + 8);  // all of it is the caller's (checked under ASan)
  objalloc_free(pool);
}

TEST(ObjallocReserve, FreeingBackPastTheBlockGivesItUp) {
  objalloc *pool = objalloc_create();
  char *mark = alloc(pool, 8);
  ASSERT_TRUE(objalloc_reserve(pool, 1024));
  char *r = reserved(pool, 100);
  ASSERT_NE(r, nullptr);
  // The mark is older than the reserve, so the block goes with everything made after it, and r
  // must not be used from here on.
  objalloc_free_block(pool, mark);
  EXPECT_EQ(pool->reserve_left, 0u);
  EXPECT_EQ(pool->next_free, mark) << "the pool allocates from the mark again";
  EXPECT_EQ(reserved(pool, 40), mark) << "with no block, records come from the small chunk";
  objalloc_free(pool);
}

TEST(ObjallocReserve, ANewReserveGivesUpWhatTheOldOneHasLeft) {
  objalloc *pool = objalloc_create();
  ASSERT_TRUE(objalloc_reserve(pool, 512));
  char *a = reserved(pool, 64);
  ASSERT_TRUE(objalloc_reserve(pool, 256));
  char *b = reserved(pool, 64);
  // The new block may lie at a lower or a higher address. a is the first record of the old block,
  // so a + 512 is where that block ends.
  EXPECT_TRUE(b < a || b >= a + 512) << "the second block is a block of its own";
  EXPECT_EQ(pool->reserve_left, 192u);
  ASSERT_TRUE(objalloc_reserve(pool, 0));
  EXPECT_EQ(pool->reserve_left, 0u) << "a reserve of nothing only gives up the old block";
  EXPECT_FALSE(objalloc_reserve(pool, SIZE_MAX)) << "a size the block cannot count is refused";
  objalloc_free(pool);
}

}  // namespace
