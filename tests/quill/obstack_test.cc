// Obstacks.
#include "quill/obstack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Chunk allocator that records the size of every live chunk.
std::map<void *, size_t> live_chunks;
int chunks_freed;
void *record_alloc(size_t size) {
  void *p = malloc(size);
  live_chunks[p] = size;
  return p;
}
// The entry goes before the memory does, so whatever is left in live_chunks is a chunk the obstack
// has not given back.
void record_free(void *p) {
  live_chunks.erase(p);
  ++chunks_freed;
  free(p);
}

// SetUp only clears the records, so a test must call begin() before it uses ob, and TearDown
// relies on that as well. Freeing to null gives back every chunk, and the empty map that must
// follow makes each test a leak check too.
struct recorded : testing::Test {
  obstack ob;
  void SetUp() override {
    live_chunks.clear();
    chunks_freed = 0;
  }
  // Zero for size or alignment asks for the default, which Defaults pins down as a 4072-byte chunk
  // and 8-byte alignment (mask 7).
  void begin(long size = 0, int alignment = 0) { _obstack_begin(&ob, size, alignment, record_alloc, record_free); }
  void TearDown() override {
    obstack_free(&ob, nullptr);
    EXPECT_TRUE(live_chunks.empty());
  }
};

using Obstack = recorded;

TEST_F(Obstack, Defaults) {
  begin();
  ASSERT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(live_chunks.begin()->second, 4072u);
  EXPECT_EQ(ob.chunk_limit - reinterpret_cast<char *>(ob.chunk), 4072);
  EXPECT_EQ(ob.alignment_mask, 7);
  EXPECT_EQ(ob.object_base, reinterpret_cast<char *>(ob.chunk) + 16);
  EXPECT_EQ(obstack_object_size(&ob), 0u);
}

TEST_F(Obstack, ObjectsAreAligned) {
  begin(0, 16);
  char *a = static_cast<char *>(obstack_alloc(&ob, 3));
  char *b = static_cast<char *>(obstack_copy0(&ob, "xyz", 3));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  EXPECT_GE(b, a + 3);
  EXPECT_STREQ(b, "xyz");
  obstack_free(&ob, nullptr);
  // With alignment 1 nothing is padded, so the second object starts right after the 3 bytes of the
  // first. The obstack was emptied before this second begin(), or its old chunk would be lost.
  begin(0, 1);
  a = static_cast<char *>(obstack_alloc(&ob, 3));
  b = static_cast<char *>(obstack_alloc(&ob, 1));
  EXPECT_EQ(b, a + 3);
}

TEST_F(Obstack, GrowingPastTheChunkMovesTheObject) {
  begin(200);
  char *first = static_cast<char *>(obstack_copy(&ob, "keep", 4));
  obstack_grow(&ob, "abcdefgh", 8);
  // "keep" is already finished, so only the 8 bytes being grown count here.
  size_t s = obstack_object_size(&ob);
  _obstack_chunk *old_chunk = ob.chunk;
  obstack_blank(&ob, 500);
  ASSERT_NE(ob.chunk, old_chunk);
  // With s at 8 this asks for at least 8 + 1 + 500 + 100 = 609 bytes: the object, an eighth of it,
  // the new bytes and 100 to spare.
  EXPECT_GE(live_chunks[ob.chunk], s + s / 8 + 500 + 100);
  EXPECT_EQ(memcmp(obstack_base(&ob), "abcdefgh", 8), 0);
  EXPECT_EQ(live_chunks.size(), 2u) << "the old chunk also holds an earlier object";
  EXPECT_EQ(memcmp(first, "keep", 4), 0);

  // An object that was alone in its chunk leaves it empty: the chunk goes back.
  obstack_finish(&ob);
  obstack_blank(&ob, 5000);  // moves to a chunk of its own
  old_chunk = ob.chunk;
  size_t before = live_chunks.size();
  obstack_blank(&ob, 10000);  // and moves on, leaving that chunk empty
  EXPECT_EQ(live_chunks.count(old_chunk), 0u);
  // One chunk was added and one given back, so the count stands still.
  EXPECT_EQ(live_chunks.size(), before);
}

// An empty object has the same address as the object after it, so a moving object that starts its
// chunk cannot tell by position whether the chunk is otherwise unused. maybe_empty_object records
// the doubt, and the chunk is then kept, because freeing it would leave the caller's pointer
// dangling.
TEST_F(Obstack, EmptyObjectKeepsItsChunk) {
  begin(200);
  char *empty = static_cast<char *>(obstack_finish(&ob));
  EXPECT_TRUE(ob.maybe_empty_object);
  obstack_blank(&ob, 1000);
  EXPECT_EQ(live_chunks.size(), 2u) << "the chunk may hold the empty object, so it stays";
  obstack_finish(&ob);
  obstack_free(&ob, empty);
  EXPECT_EQ(live_chunks.size(), 1u);
}

TEST_F(Obstack, LargeObjectsKeepTheirBytes) {
  begin();
  std::string want;
  // All these bytes belong to one object that is never finished in the loop, so each move must
  // carry everything written so far.
  for (int i = 0; i < 200000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    obstack_1grow(&ob, c);
    want += c;
  }
  obstack_grow0(&ob, "!", 1);
  char *big = static_cast<char *>(obstack_finish(&ob));
  EXPECT_EQ(std::string(big), want + "!");
  EXPECT_LE(live_chunks.size(), 2u) << "emptied chunks went back along the way";
  void *p = nullptr;
  // This stores the pointer's own value, the address of p, as the bytes of a new object. Finishing
  // the 200002-byte string before it moved the start to an aligned place, so the cell can be read
  // as a void *.
  obstack_ptr_grow(&ob, &p);
  void **cell = static_cast<void **>(obstack_finish(&ob));
  EXPECT_EQ(*cell, &p);
}

TEST_F(Obstack, FreeBackToAMark) {
  begin(300);
  char *first = static_cast<char *>(obstack_alloc(&ob, 10));
  char *second = static_cast<char *>(obstack_alloc(&ob, 10));
  // Within the current chunk only the pointers move.
  obstack_free(&ob, second);
  EXPECT_EQ(ob.next_free, second);
  EXPECT_EQ(obstack_alloc(&ob, 10), second);
  // Each object takes 104 bytes once rounded, so chunks of about 300 bytes fill after two or so
  // and many are needed.
  for (int i = 0; i < 40; ++i) obstack_alloc(&ob, 100);
  ASSERT_GT(live_chunks.size(), 5u);
  // first lies in the oldest chunk, so every newer chunk is released on the way back to it.
  obstack_free(&ob, first);
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(ob.object_base, first);
  EXPECT_EQ(ob.next_free, first);
  EXPECT_EQ(obstack_object_size(&ob), 0u);
  EXPECT_EQ(obstack_alloc(&ob, 10), first);
}

TEST_F(Obstack, FreeEverythingThenGrowAgain) {
  begin(100);
  for (int i = 0; i < 10; ++i) obstack_alloc(&ob, 80);
  obstack_free(&ob, nullptr);
  EXPECT_TRUE(live_chunks.empty());
  // Freeing to null leaves no chunk but keeps the routines and settings, so growing again needs no
  // new begin().
  char *again = static_cast<char *>(obstack_copy0(&ob, "again", 5));
  EXPECT_STREQ(again, "again");
  EXPECT_EQ(live_chunks.size(), 1u);
}

TEST_F(Obstack, ChunkSizeIsAssignable) {
  begin(100);
  // The macro yields an lvalue. The new size applies to chunks made later, and the 200-byte
  // request forces one because it cannot fit the first chunk of 100.
  obstack_chunk_size(&ob) = 8000;
  obstack_alloc(&ob, 200);
  EXPECT_GE(live_chunks[ob.chunk], 8000u);
}

struct arena {
  int allocs = 0, frees = 0;
};
// The obstack hands its extra argument to both routines as the first parameter. Equal counts at
// the end show that allocation and release reached the same arena.
void *arena_alloc(void *a, size_t n) {
  ++static_cast<arena *>(a)->allocs;
  return malloc(n);
}
void arena_free(void *a, void *p) {
  ++static_cast<arena *>(a)->frees;
  free(p);
}

TEST(ObstackExtraArg, RoutinesGetTheArgument) {
  arena a;
  obstack ob;
  _obstack_begin_1(&ob, 100, 0, arena_alloc, arena_free, &a);
  for (int i = 0; i < 10; ++i) obstack_alloc(&ob, 90);
  obstack_free(&ob, nullptr);
  EXPECT_GT(a.allocs, 5);
  EXPECT_EQ(a.allocs, a.frees);
}

void *no_memory(size_t) { return nullptr; }

TEST(ObstackDeathTest, Failures) {
  // Running out of memory ends the process with status 1, so each case runs in a child.
  EXPECT_EXIT(
      {
        obstack ob;
        _obstack_begin(&ob, 0, 0, no_memory, free);
      },
      testing::ExitedWithCode(1), "^memory exhausted\n$");
  // SIZE_MAX - 50 plus the 100 spare bytes would wrap around to 49, so the size must be refused
  // before a chunk that small is asked for.
  EXPECT_EXIT(
      {
        obstack ob;
        obstack_init(&ob);
        obstack_blank(&ob, SIZE_MAX - 50);
      },
      testing::ExitedWithCode(1), "memory exhausted\n$");
  // A local variable lies in no chunk, so the search back through the chunks runs out without
  // finding it and the process dies.
  EXPECT_DEATH(
      {
        obstack ob;
        obstack_init(&ob);
        int elsewhere;
        obstack_free(&ob, &elsewhere);
      },
      "");
}

}  // namespace
