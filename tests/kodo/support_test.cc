// Byte order, LEB128 with end bounds, the bounded cursor, checked
// allocation, error texts and the report function.
#include "test_util.h"

#include <dirent.h>
#include <unistd.h>

#include "kodo/cursor.h"
#include "quill/outputs.h"

namespace {

TEST(ByteOrder, ReadsAndWrites) {
  const uint8_t fffe[] = {0xff, 0xfe};
  EXPECT_EQ(kodo_getb_signed_16(fffe), -2);
  EXPECT_EQ(kodo_getb16(fffe), 65534u);
  const uint8_t w80[] = {0, 0, 0, 0x80};
  EXPECT_EQ(kodo_getl_signed_32(w80), -2147483648LL);
  EXPECT_EQ(kodo_getl32(w80), 2147483648ULL);
  uint8_t b[8];
  kodo_putb64(0x0102030405060708ULL, b);
  EXPECT_EQ(std::string((char *)b, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  kodo_putl64(0x0102030405060708ULL, b);
  EXPECT_EQ(std::string((char *)b, 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
  // Only three bytes take part. In little order the first, 08, is the lowest, hence 0x060708; the
  // big-endian store that follows puts ab and cd first.
  EXPECT_EQ(kodo_get_bits(b, 24, false), 0x060708u);
  kodo_put_bits(0xabcdef, b, 24, true);
  EXPECT_EQ(kodo_getb16(b), 0xabcdu);
  // The logarithm is rounded down, so 4097 gives 12 like 4096, and zero gives 0.
  EXPECT_EQ(kodo_log2(0), 0u);
  EXPECT_EQ(kodo_log2(1), 0u);
  EXPECT_EQ(kodo_log2(4096), 12u);
  EXPECT_EQ(kodo_log2(4097), 12u);
}

// Every width and order at every alignment: each byte lands at its place,
// a store keeps only the low bytes of a wider value and touches nothing
// beyond its width.
TEST(ByteOrder, EveryWidthAtEveryAlignment) {
  struct accessor {
    unsigned width;
    bool big;
    kodo_vma (*get)(const void *);
    kodo_signed_vma (*get_signed)(const void *);
    void (*put)(kodo_vma, void *);
  };
  const accessor table[] = {
      {2, true, kodo_getb16, kodo_getb_signed_16, kodo_putb16},
      {2, false, kodo_getl16, kodo_getl_signed_16, kodo_putl16},
      {4, true, kodo_getb32, kodo_getb_signed_32, kodo_putb32},
      {4, false, kodo_getl32, kodo_getl_signed_32, kodo_putl32},
      {8, true, kodo_getb64, kodo_getb_signed_64, kodo_putb64},
      {8, false, kodo_getl64, kodo_getl_signed_64, kodo_putl64},
  };
  for (const accessor &a : table)
    for (unsigned at = 0; at < 8; at++) {
      SCOPED_TRACE(testing::Message() << a.width << (a.big ? " big" : " little") << " at " << at);
      uint8_t buf[24];
      memset(buf, 0xee, sizeof buf);
      // Bytes 0x81, 0x82, ... in memory order: the sign bit is set either way.
      for (unsigned i = 0; i < a.width; i++) buf[at + i] = (uint8_t)(0x81 + i);
      kodo_vma want = 0;
      for (unsigned i = 0; i < a.width; i++) {
        // k walks from the most significant byte to the least. Bytes 81 82 give 0x8182 in big
        // order and 0x8281 in little.
        unsigned k = a.big ? i : a.width - 1 - i;
        want = (want << 8) | buf[at + k];
      }
      EXPECT_EQ(a.get(buf + at), want);
      // The top bit is set, so the signed value is the unsigned one less 2 to the power of the
      // field's width: 0x8182 - 0x10000 = -32382. Eight bytes are cast directly, because a shift
      // by 64 is undefined.
      kodo_signed_vma signed_want =
          a.width == 8 ? (kodo_signed_vma)want : (kodo_signed_vma)want - ((kodo_signed_vma)1 << (8 * a.width));
      EXPECT_EQ(a.get_signed(buf + at), signed_want);
      EXPECT_EQ(kodo_get_bits(buf + at, (int)(8 * a.width), a.big), want);

      uint8_t out[24];
      memset(out, 0xee, sizeof out);
      // Ones are set above the field's width, and the compare covers the whole buffer: a store
      // that let them through or reached the bytes around the field would differ from buf.
      a.put(want | (a.width == 8 ? 0 : ~(kodo_vma)0 << (8 * a.width)), out + at);
      EXPECT_EQ(memcmp(out, buf, sizeof out), 0);
      memset(out, 0xee, sizeof out);
      kodo_put_bits(want, out + at, (int)(8 * a.width), a.big);
      EXPECT_EQ(memcmp(out, buf, sizeof out), 0);
    }
}

// A byte gives seven bits, lowest group first: e5 8e 26 is 0x65 + (0x0e << 7) + (0x26 << 14) =
// 624485. Signed reading extends bit 6 of the last byte read, also when the end cuts the number
// off, so a lone ff is -1.
TEST(Leb128, DecodesAndStopsAtTheEnd) {
  struct {
    // The strings are built from literals without a length, so a case with a zero byte would be
    // cut short there.
    std::string bytes;
    bool sign;
    int64_t value;
    unsigned length;
  } cases[] = {
      {"\x7f", true, -1, 1},
      {"\x80\x01", false, 128, 2},
      {"\xe5\x8e\x26", false, 624485, 3},
      {"\xc0\xbb\x78", true, -123456, 3},
      // Runs into the end: what was there, and no byte more.
      {"\x80\x80", false, 0, 2},
      {"\xff", true, -1, 1},
  };
  for (auto &c : cases) {
    const uint8_t *p = (const uint8_t *)c.bytes.data();
    unsigned len = 99;
    int64_t v = c.sign ? read_signed_leb128(nullptr, p, p + c.bytes.size(), &len)
                       : (int64_t)read_unsigned_leb128(nullptr, p, p + c.bytes.size(), &len);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(len, c.length);
  }
  // An end at the start reads nothing.
  const uint8_t one[] = {0x05};
  unsigned len = 9;
  EXPECT_EQ(read_unsigned_leb128(nullptr, one, one, &len), 0u);
  EXPECT_EQ(len, 0u);
}

// The reads consume the array in turn: two bytes big-endian, two little-endian, the string with
// its terminator, one byte through sub and the unfinished 0x81. Failure is kept per cursor:
// overrunning sub leaves c usable.
TEST(Cursor, BoundedReadsSetTheErrorOnce) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 'a', 'b', 0, 'c', 0x81};
  kodo_cursor c = kodo_cursor::make(data, sizeof data);
  EXPECT_EQ(c.getb16(), 0x1234u);
  EXPECT_EQ(c.getl16(), 0x7856u);
  EXPECT_STREQ(c.cstring(), "ab");
  kodo_cursor sub = c.sub(1);
  EXPECT_EQ(sub.get8(), 'c');
  EXPECT_EQ(sub.get8(), 0);
  EXPECT_FALSE(sub.ok());
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.uleb128(), 0u);  // 0x81 has no end
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.getb32(), 0u);
  kodo_cursor s = kodo_cursor::make("abc", 3);
  EXPECT_EQ(s.cstring(), nullptr);
  EXPECT_FALSE(kodo_cursor::range(data, sizeof data, 8, 2).ok());
  EXPECT_TRUE(kodo_cursor::range(data, sizeof data, 8, 1).ok());
  // The array is 8 bytes with its final zero. A size of 7 leaves that zero out, so the second
  // string has no end within the table; offset 8 is the end itself.
  const char table[] = "one\0two";
  EXPECT_STREQ(kodo_string_at(table, 8, 4), "two");
  EXPECT_EQ(kodo_string_at(table, 7, 4), nullptr);
  EXPECT_EQ(kodo_string_at(table, 8, 8), nullptr);
}

TEST(Allocation, OverflowIsRefusedBeforeAllocating) {
  kodo_set_error(kodo_error_no_error);
  // 2^33 times 2^31 is 2^64, which wraps to 0, so a look at the product alone would not show the
  // overflow.
  EXPECT_EQ(kodo_malloc2(1ULL << 33, 1ULL << 31), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_no_memory);
  void *p = kodo_malloc2(1 << 20, 16);
  EXPECT_NE(p, nullptr);
  free(p);
  EXPECT_EQ(kodo_zmalloc2(~0ULL, 2), nullptr);
  EXPECT_EQ(kodo_realloc2(nullptr, ~0ULL, 2), nullptr);
  kodo_file *f = kodo_create("pool", nullptr);
  EXPECT_EQ(kodo_alloc2(f, 1ULL << 40, 1ULL << 40), nullptr);
  char *a = (char *)kodo_zalloc(f, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[9], 0);
  kodo_close_all_done(f);
}

TEST(Errors, MessagesOfTheCodes) {
  EXPECT_STREQ(kodo_errmsg(kodo_error_no_error), "No error");
  EXPECT_STREQ(kodo_errmsg(kodo_error_no_armap), "Archive has no index; run balemap to add one");
  EXPECT_STREQ(kodo_errmsg((kodo_error)25), "#<Invalid error code>");
  kodo_file *f = kodo_create("x.o", nullptr);
  // This code wraps another: the message is put together from the file's name and the inner
  // error's text, so it is fetched before the file is closed.
  kodo_set_error(kodo_error_on_input, f, kodo_error_malformed_archive);
  EXPECT_STREQ(kodo_errmsg(kodo_get_error()), "Error reading x.o: Malformed archive");
  kodo_close_all_done(f);
  testing::internal::CaptureStderr();
  kodo_set_error(kodo_error_bad_value);
  kodo_perror("prog");
  kodo_perror(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: Bad value\nBad value\n");
}

TEST(Report, DefaultHandlerSubstitutesFilesAndSections) {
  // The name holds a conversion of its own. It must print as it is and not use up the 7 meant for
  // the format's %d.
  kodo_file *f = kodo_create("a%d.o", nullptr);
  kodo_section *s = kodo_make_section(f, ".text");
  kodo_set_error_program_name(nullptr);
  testing::internal::CaptureStderr();
  kodo_error_handler("%B: section %A: %d%%", f, s, 7);
  kodo_set_error_program_name("tool");
  kodo_error_handler("plain %s", "text");
  kodo_assert("here.cc", 12);
  std::string out = testing::internal::GetCapturedStderr();
  // The program name outlives the test, so it is cleared; without one the reports begin with KODO.
  kodo_set_error_program_name(nullptr);
  EXPECT_EQ(out,
            "KODO: a%d.o: section .text: 7%\n"
            "tool: plain text\n"
            "tool: KODO " KODO_VERSION_TEXT " assertion fail here.cc:12\n");
  kodo_close_all_done(f);
}

TEST(Report, LongNamesAreCutToTheSpaceLeft) {
  // 1000 bytes less the format's 10 are left: the first name is cut to
  // them, the second gets what the first gave back.
  std::string name(1200, 'n');
  // The format and its terminator take 10 bytes, so 990 letters fit; the two bytes of the first %B
  // then make room for the final nn.
  kodo_file *f = kodo_create(name.c_str(), nullptr);
  testing::internal::CaptureStderr();
  kodo_error_handler("%B and %B", f, f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KODO: " + std::string(990, 'n') + " and nn\n");
  kodo_close_all_done(f);
  // A '%' whose double does not fit is dropped, and nothing is left.
  std::string pct = std::string(989, 'n') + "%%";
  // After 989 letters one byte of the 990 remains, and a literal percent sign needs two.
  f = kodo_create(pct.c_str(), nullptr);
  testing::internal::CaptureStderr();
  kodo_error_handler("%B and %B", f, f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KODO: " + std::string(989, 'n') + " and **\n");
  kodo_close_all_done(f);
}

TEST(Report, ReplaceableHandler) {
  ReportCapture capture;
  kodo_error_handler("value %d", 3);
  EXPECT_EQ(ReportCapture::text(), "value 3\n");
  EXPECT_EQ(kodo_get_error_handler(), ReportCapture::handler);
}

// An internal abort ends the process without its exit hooks: what the run
// made goes, with the earlier file an output was to replace, as when a run
// fails.
TEST(ReportDeathTest, AbortRemovesWhatTheRunMade) {
  ScratchDir dir;
  std::string out = dir.path + "/out", made = dir.path + "/made";
  write_file(out, "earlier");
  // The statement runs in a child process, so the abort ends only that one and the directory can
  // be read afterwards. Exit code 2 sets a failed start apart from the expected 1.
  EXPECT_EXIT(
      {
        if (outputs_begin(out.c_str(), output_kind::object) != 0) _exit(2);
        write_file(outputs_written_at(out.c_str()), "half");
        write_file(made, "half");
        outputs_created(made.c_str());
        _kodo_abort("here.cc", 7, "f");
      },
      testing::ExitedWithCode(1), "internal error, aborting at here.cc line 7 in f\n.*Please report this bug");
  DIR *d = opendir(dir.path.c_str());
  ASSERT_NE(d, nullptr);
  std::string left;
  // Dot names are skipped, which takes out the directory's own two entries; what is left names
  // files the abort did not remove.
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') left += std::string(e->d_name) + " ";
  closedir(d);
  EXPECT_EQ(left, "");
}

}  // namespace
