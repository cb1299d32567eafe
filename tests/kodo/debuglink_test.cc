// Separate debugging files through ".gnu_debuglink", and the nearest-line
// lookup over stabs.
#include "test_util.h"

namespace {

// A TOBJ file whose bytes after the magic hold a section of the given name.
kodo_section *section_in_file(kodo_file *f, const char *name, kodo_file_ptr pos, size_t size) {
  // The section is only described, not checked: position and size are stored as given, which lets
  // tests claim more bytes than the file has. Positions count from the start of the file, so 5 is
  // the first byte after "TOBJ\n".
  kodo_section *s = kodo_make_section_with_flags(f, name, SEC_HAS_CONTENTS);
  s->filepos = pos;
  s->size = size;
  return s;
}

TEST(Debuglink, Crc) {
  EXPECT_EQ(kodo_calc_gnu_debuglink_crc32(0, (const uint8_t *)"123456789", 9), 0xcbf43926u);
  // The result of one call can be passed to the next as its starting value, so a file can be
  // summed in pieces: "1234" and then "56789" must equal "123456789" in one go.
  uint32_t part = kodo_calc_gnu_debuglink_crc32(0, (const uint8_t *)"1234", 4);
  EXPECT_EQ(kodo_calc_gnu_debuglink_crc32(part, (const uint8_t *)"56789", 5), 0xcbf43926u);
}

TEST(Debuglink, SectionOfAnOutput) {
  ScratchDir dir;
  std::string dbg = dir.file("a.debug");
  write_file(dbg, "123456789");
  kodo_file *out = kodo_create("out", nullptr);
  out->target = &tobj_vec;
  ASSERT_TRUE(kodo_make_writable(out));
  kodo_section *s = kodo_create_gnu_debuglink_section(out, dbg.c_str());
  ASSERT_NE(s, nullptr);
  // "a.debug" and its terminator take 8 bytes, already a multiple of 4, and the CRC adds 4. The
  // full path was passed in, so the size also shows that only the base name is kept.
  EXPECT_EQ(s->size, 12u);
  EXPECT_EQ(s->flags, SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING);
  // A file can have one such section; asking again gives null and leaves the first in place.
  EXPECT_EQ(kodo_create_gnu_debuglink_section(out, dbg.c_str()), nullptr);
  ASSERT_TRUE(kodo_fill_in_gnu_debuglink_section(out, s, dbg.c_str()));
  // The output was made writable in memory, so its stream is the buffer that the section's bytes
  // went into.
  kodo_in_memory *m = (kodo_in_memory *)out->stream;
  ASSERT_EQ(m->size, 12u);
  EXPECT_EQ(std::string((char *)m->buffer, 8), std::string("a.debug\0", 8));
  // The CRC follows the padded name and is stored in the byte order of the target, here
  // big-endian.
  EXPECT_EQ(kodo_getb32(m->buffer + 8), 0xcbf43926u);
  kodo_close_all_done(out);

  kodo_file *out2 = kodo_create("out2", nullptr);
  out2->target = &tobj_vec;
  // "ab.debug" needs 9 bytes with its terminator, which are padded to 12 before the CRC. The debug
  // file is not created by this test: making the section needs its name only, and the contents
  // matter when it is filled in.
  kodo_section *s3 = kodo_create_gnu_debuglink_section(out2, "dir/ab.debug");
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->size, 16u);
  kodo_close_all_done(out2);
}

TEST(Debuglink, OnlyTheBaseNameIsLookedFor) {
  ScratchDir dir;
  mkdir(dir.file("bin").c_str(), 0755);
  mkdir(dir.file("bin/.debug").c_str(), 0755);
  // The link names "../secret.debug"; a file there with the right CRC must
  // not be taken, the one under .debug/ must.
  write_file(dir.file("secret.debug"), "123456789");
  // The name is 15 characters and a terminator, so the CRC follows at 16 without padding, and the
  // section is 20 bytes long.
  std::string link = std::string("../secret.debug\0", 16) + std::string("\xcb\xf4\x39\x26", 4);
  std::string prog = dir.file("bin/prog");
  write_file(prog, "TOBJ\n" + link);
  kodo_file *f = open_with(prog, &tobj_vec);
  // Recognition comes first; the link section is then added by hand to the object it has set up.
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  section_in_file(f, ".gnu_debuglink", 5, link.size());
  // At this point the only file with the right CRC is the one above bin, so null shows that the
  // "../" was dropped before the search.
  EXPECT_EQ(kodo_follow_gnu_debuglink(f, "/nonexistent"), nullptr);
  write_file(dir.file("bin/.debug/secret.debug"), "123456789");
  char *found = kodo_follow_gnu_debuglink(f, "/nonexistent");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), dir.file("bin/.debug/secret.debug"));
  // The returned path belongs to the caller and is released with free.
  free(found);
  // A wrong CRC does not pass.
  write_file(dir.file("bin/.debug/secret.debug"), "12345678X");
  EXPECT_EQ(kodo_follow_gnu_debuglink(f, "/nonexistent"), nullptr);
  kodo_close(f);
}

// Builds one 12-byte big-endian entry: string offset at 0, type at 4, a zero byte at 5, desc at 6
// and value at 8.
std::string stab(uint32_t strx, uint8_t type, uint16_t desc, uint32_t value) {
  uint8_t b[12];
  kodo_putb32(strx, b);
  b[4] = type;
  b[5] = 0;
  kodo_putb16(desc, b + 6);
  kodo_putb32(value, b + 8);
  return std::string((char *)b, 12);
}

TEST(Stabs, NearestLine) {
  // The strings start at offsets 1, 6 and 10, and the entries below refer to them by these
  // numbers.
  std::string strs = std::string("\0src/\0a.c\0main:F(0,1)\0", 23);
  std::string stabs = stab(0, 0, 0, strs.size()) + stab(1, 0x64, 0, 0x1000) + stab(6, 0x64, 0, 0x1000) +
                      stab(10, 0x24, 0, 0x1000) + stab(0, 0x44, 10, 0) + stab(0, 0x44, 11, 8) +
                      stab(0, 0x44, 12, 0x10) + stab(0, 0x64, 0, 0);
  ScratchDir dir;
  std::string p = dir.file("s.o");
  write_file(p, "TOBJ\n" + stabs + strs);
  kodo_file *f = open_with(p, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  // This section comes from recognising the file; only the two stab sections are added by hand.
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  section_in_file(f, ".stab", 5, stabs.size());
  section_in_file(f, ".stabstr", 5 + stabs.size(), strs.size());
  stab_line_cache *cache = nullptr;
  struct {
    // An address between two lines belongs to the earlier one, so 0x100c still gives 11 while
    // 0x1010 gives 12. 0xfff lies just below the function and gives nothing.
    kodo_vma offset;
    bool found;
    unsigned line;
  } cases[] = {{0x1008, true, 11}, {0x100c, true, 11}, {0x1010, true, 12}, {0x1000, true, 10}, {0xfff, false, 0}};
  for (auto &c : cases) {
    bool found = false;
    const char *file = nullptr, *fn = nullptr;
    unsigned line = 0;
    // The return value says whether the lookup worked, not whether it found a line, so it is true
    // for 0xfff as well. All rounds share one cache.
    ASSERT_TRUE(_kodo_stab_section_find_nearest_line(f, nullptr, text, c.offset, &found, &file, &fn, &line, &cache));
    EXPECT_EQ(found, c.found) << std::hex << c.offset;
    if (c.found) {
      EXPECT_EQ(line, c.line) << std::hex << c.offset;
      EXPECT_STREQ(file, "src/a.c");
      // The name ends at the colon; the rest of "main:F(0,1)" is type information.
      EXPECT_STREQ(fn, "main");
    }
  }
  kodo_close(f);
}

// Stab sections that claim more than the file holds: a section without
// bytes in the file (its header may say anything) is nothing to index and
// is not allocated; a failed read is reported by the first lookup only.
TEST(Stabs, DamagedSectionsAreReadOnce) {
  // 2^40 bytes, far more than the test file holds, so an attempt to read a section of this size
  // cannot succeed.
  const kodo_size_type huge = (kodo_size_type)1 << 40;
  struct {
    const char *what;
    unsigned int stab_flags, str_flags;
    kodo_size_type stab_size, str_size;
    // Expected result of the first call. Only the last case fails, because there both sections
    // have contents and the strings must really be read.
    bool first_ok;
  } cases[] = {
      {"strings without contents", SEC_HAS_CONTENTS, SEC_ALLOC, 24, huge, true},
      {"stabs without contents", SEC_ALLOC, SEC_HAS_CONTENTS, huge, 4, true},
      {"no stabs, huge strings", SEC_HAS_CONTENTS, SEC_HAS_CONTENTS, 0, huge, true},
      {"strings past the end", SEC_HAS_CONTENTS, SEC_HAS_CONTENTS, 24, huge, false},
  };
  ScratchDir dir;
  std::string p = dir.file("s.o");
  write_file(p, "TOBJ\n" + stab(0, 0, 0, 4) + stab(1, 0x24, 0, 0) + std::string("\0f:F\0", 5));
  for (auto &c : cases) {
    kodo_file *f = open_with(p, &tobj_vec);
    ASSERT_TRUE(kodo_check_format(f, kodo_object));
    kodo_section *text = kodo_get_section_by_name(f, ".text");
    kodo_section *st = section_in_file(f, ".stab", 5, c.stab_size);
    // The two entries take 24 bytes from position 5, so the strings begin at 29.
    kodo_section *str = section_in_file(f, ".stabstr", 29, c.str_size);
    // Replaces the flags that section_in_file has set, which is how a section comes to claim a
    // size without having contents.
    st->flags = c.stab_flags;
    str->flags = c.str_flags;
    stab_line_cache *cache = nullptr;
    for (int call = 0; call < 2; call++) {
      // Starts as true so that the check below proves the call has written false.
      bool found = true;
      const char *file = nullptr, *fn = nullptr;
      unsigned line = 0;
      bool ok = _kodo_stab_section_find_nearest_line(f, nullptr, text, 0, &found, &file, &fn, &line, &cache);
      // The second call succeeds in every case, with nothing found. The cache exists even after a
      // failed read, so the failure is not tried and reported again.
      EXPECT_EQ(ok, call == 0 ? c.first_ok : true) << c.what << " call " << call;
      EXPECT_FALSE(found) << c.what;
      EXPECT_NE(cache, nullptr) << c.what;
    }
    kodo_close(f);
  }
}

}  // namespace
