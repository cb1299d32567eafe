// String tables that take strings known to be distinct without hashing
// them: duplicates of the hashed strings are still found, on either side,
// and the emitted bytes and places are those of hashed adds.
#include "test_util.h"

namespace {

std::string emit(kodo_strtab *tab) {
  kodo_file *f = kodo_create("strtab", nullptr);
  f->target = &tobj_vec;
  EXPECT_TRUE(kodo_make_writable(f));
  EXPECT_TRUE(_kodo_stringtab_emit(f, tab));
  kodo_in_memory *m = (kodo_in_memory *)f->stream;
  std::string out((char *)m->buffer, m->size);
  kodo_close_all_done(f);
  return out;
}

TEST(StrtabDistinct, SharesHashedStringsBothWays) {
  kodo_strtab *tab = _kodo_stringtab_init();
  EXPECT_EQ(_kodo_stringtab_add(tab, "loc", true, false), 0u);
  // A distinct string equal to an earlier hashed one takes its place.
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "loc", false), 0u);
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "g1", false), 4u);
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "g22", false), 7u);
  // A later hashed add finds the distinct strings too.
  EXPECT_EQ(_kodo_stringtab_add(tab, "g22", true, false), 7u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "g1", true, false), 4u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "new", true, false), 11u);
  // An unhashed add is never found; the distinct ones before it are.
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "g3", false), 15u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "x", false, true), 18u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "x", true, false), 20u);
  EXPECT_EQ(_kodo_stringtab_add(tab, "g3", true, false), 15u);
  EXPECT_EQ(_kodo_stringtab_size(tab), 22u);
  EXPECT_EQ(emit(tab), std::string("loc\0g1\0g22\0new\0g3\0x\0x\0", 22));
  _kodo_stringtab_free(tab);
}

TEST(StrtabDistinct, EmptyTableAndXcoffLengths) {
  kodo_strtab *tab = _kodo_stringtab_init();
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "a", false), 0u);
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "", false), 2u);
  EXPECT_EQ(_kodo_stringtab_add_distinct(tab, "bcd", true), 3u);
  EXPECT_EQ(emit(tab), std::string("a\0\0bcd\0", 7));
  _kodo_stringtab_free(tab);

  kodo_strtab *x = _kodo_xcoff_stringtab_init();
  EXPECT_EQ(_kodo_stringtab_add_distinct(x, "ab", false), 2u);
  EXPECT_EQ(_kodo_stringtab_add(x, "cdef", true, false), 7u);
  EXPECT_EQ(_kodo_stringtab_add(x, "ab", true, false), 2u);
  EXPECT_EQ(_kodo_stringtab_size(x), 12u);
  EXPECT_EQ(emit(x), std::string("\0\3ab\0\0\5cdef\0", 12));
  _kodo_stringtab_free(x);
}

}  // namespace
