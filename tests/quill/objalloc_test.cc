// The chunked pool allocator.
#include "quill/objalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct chunk_header {
  chunk_header *next;
  char *saved_next_free;
};

chunk_header *newest(objalloc *pool) { return static_cast<chunk_header *>(pool->chunks); }
int chunk_count(objalloc *pool) {
  int n = 0;
  for (chunk_header *c = newest(pool); c != nullptr; c = c->next) ++n;
  return n;
}
char *alloc(objalloc *pool, size_t n) { return static_cast<char *>(objalloc_alloc(pool, n)); }

TEST(Objalloc, RoundsEveryRequestToEightBytes) {
  objalloc *pool = objalloc_create();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->space_left, 4048u);
  char *start = pool->next_free;
  for (size_t n = 0; n <= 8; ++n) EXPECT_EQ(alloc(pool, n), start + 8 * n) << n;
  EXPECT_EQ(alloc(pool, 9), start + 72);
  EXPECT_EQ(pool->next_free, start + 88);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 8, 0u);
  EXPECT_EQ(static_cast<char *>(_objalloc_alloc(pool, 3)), start + 88) << "the slow path rounds too";
  objalloc_free(pool);
}

TEST(Objalloc, SmallChunksAndBlocksOfTheirOwn) {
  objalloc *pool = objalloc_create();
  char *a = alloc(pool, 1000);
  EXPECT_EQ(chunk_count(pool), 1) << "1000 bytes fit the first chunk";
  alloc(pool, 4048 - 1000 - 96);
  ASSERT_EQ(pool->space_left, 96u);

  // 505 rounds to 512: a block of its own, leaving the small chunk current.
  char *next = pool->next_free;
  char *big = alloc(pool, 505);
  EXPECT_EQ(chunk_count(pool), 2);
  EXPECT_EQ(newest(pool)->saved_next_free, next);
  EXPECT_EQ(big, reinterpret_cast<char *>(newest(pool)) + 16);
  EXPECT_EQ(pool->space_left, 96u);
  EXPECT_EQ(alloc(pool, 8), next) << "small requests continue after the earlier ones";
  memset(big, 0x5a, 512);

  // 504 does not fit the 88 bytes left and is below 512: a new small chunk.
  char *c = alloc(pool, 504);
  EXPECT_EQ(chunk_count(pool), 3);
  EXPECT_EQ(newest(pool)->saved_next_free, nullptr);
  EXPECT_EQ(c, reinterpret_cast<char *>(newest(pool)) + 16);
  EXPECT_EQ(pool->space_left, 4048u - 504);
  memset(a, 1, 1000);
  objalloc_free(pool);
}

TEST(Objalloc, OversizedRequestsFail) {
  objalloc *pool = objalloc_create();
  char *next = pool->next_free;
  uint32_t left = pool->space_left;
  void *chunks = pool->chunks;
  // Near the top of the size type, rounding or the 16-byte header would wrap
  // around to a short block.
  for (size_t n : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX - 8, SIZE_MAX - 15, SIZE_MAX - 23, SIZE_MAX - 24}) {
    EXPECT_EQ(objalloc_alloc(pool, n), nullptr) << n;
    EXPECT_EQ(_objalloc_alloc(pool, n), nullptr) << n;
  }
  EXPECT_EQ(pool->next_free, next);
  EXPECT_EQ(pool->space_left, left);
  EXPECT_EQ(pool->chunks, chunks);
  EXPECT_NE(alloc(pool, 16), nullptr);
  objalloc_free(pool);
}

TEST(Objalloc, FreeBackToFirstBlock) {
  objalloc *pool = objalloc_create();
  char *first = alloc(pool, 24);
  for (int i = 0; i < 200; ++i) {
    alloc(pool, 400);
    if (i % 3 == 0) alloc(pool, 1000);  // a block of its own whenever it does not fit
  }
  ASSERT_GT(chunk_count(pool), 20);
  objalloc_free_block(pool, first);
  EXPECT_EQ(chunk_count(pool), 1);
  EXPECT_EQ(pool->next_free, first);
  EXPECT_EQ(pool->space_left, 4048u);
  EXPECT_EQ(alloc(pool, 8), first);
  objalloc_free(pool);
}

TEST(Objalloc, FreeBackToBlockInOlderChunk) {
  objalloc *pool = objalloc_create();
  alloc(pool, 8);
  alloc(pool, 4048 - 8 - 96);
  ASSERT_EQ(pool->space_left, 96u);
  char *before = alloc(pool, 600);  // block of its own made before the mark
  memset(before, 0x11, 600);
  char *mark = alloc(pool, 16);
  alloc(pool, 700);   // block of its own made after the mark
  alloc(pool, 400);   // a new small chunk
  alloc(pool, 3700);  // and a block of its own after it
  ASSERT_EQ(chunk_count(pool), 5);
  objalloc_free_block(pool, mark);
  EXPECT_EQ(chunk_count(pool), 2) << "the first chunk and the block made before the mark";
  EXPECT_EQ(newest(pool)->saved_next_free, mark);
  EXPECT_EQ(pool->next_free, mark);
  EXPECT_EQ(pool->space_left, 96u);
  EXPECT_EQ(before[599], 0x11);
  EXPECT_EQ(alloc(pool, 16), mark);
  objalloc_free(pool);
}

TEST(Objalloc, FreeBackToBlockOfItsOwn) {
  objalloc *pool = objalloc_create();
  char *kept = alloc(pool, 40);
  alloc(pool, 4048 - 40 - 96);
  char *next = pool->next_free;
  char *big = alloc(pool, 1024);
  ASSERT_EQ(newest(pool)->saved_next_free, next);
  char *after = alloc(pool, 40);
  alloc(pool, 400);
  alloc(pool, 2048);
  ASSERT_EQ(chunk_count(pool), 3);
  objalloc_free_block(pool, big);
  EXPECT_EQ(chunk_count(pool), 1);
  EXPECT_EQ(pool->next_free, next) << "back to where it stood when the block was made";
  EXPECT_EQ(pool->space_left, 96u);
  EXPECT_EQ(alloc(pool, 40), after) << "allocations after the block are given out again";
  kept[39] = 1;
  objalloc_free(pool);
}

TEST(ObjallocDeathTest, ForeignBlockAborts) {
  objalloc *pool = objalloc_create();
  alloc(pool, 4000);
  char *big = alloc(pool, 1024);
  ASSERT_NE(newest(pool)->saved_next_free, nullptr);
  int outside;
  EXPECT_DEATH(objalloc_free_block(pool, &outside), "");
  // Inside a block of its own but not its start.
  EXPECT_DEATH(objalloc_free_block(pool, big + 8), "");
  objalloc_free(pool);
}

}  // namespace
