// Intel hex: exact output, base and start records, reading back, reports.
#include "image.h"

namespace {

using ihex = in_scratch;

// Each case is checked both ways: the exact text written, then the same file reopened for its
// start address and bytes. In the 64 KiB case, 8 bytes from 0xfffc split after 4, at 0x10000. The
// base record 1000 means 0x1000 * 16 = 0x10000, so the remaining 4 bytes go out at offset 0. The
// linear case uses a type 4 record instead, whose 0010 is the upper half of 0x00100000.
TEST_F(ihex, BaseRecordsAndSplitting) {
  struct {
    const char *what;
    kodo_vma at;
    std::vector<uint8_t> data;
    // A start of 0 puts no start record in the expected text. 0x12345 goes out as the pair
    // 1000:2345, that is 0x1000 * 16 + 0x2345, while 0x123456 is written whole in a type 5 record.
    kodo_vma start;
    const char *text;
  } cases[] = {
      {"plain", 0x100, counting(20), 0,
       ":10010000000102030405060708090A0B0C0D0E0F77\r\n"
       ":0401100010111213A5\r\n:00000001FF\r\n"},
      {"segment", 0x12345, {1, 2, 3, 4}, 0, ":020000021000EC\r\n:04234500010203048A\r\n:00000001FF\r\n"},
      {"linear", 0x100000, {1, 2, 3, 4}, 0, ":020000040010EA\r\n:0400000001020304F2\r\n:00000001FF\r\n"},
      {"64 KiB boundary", 0xfffc, counting(8), 0,
       ":04FFFC0000010203FB\r\n:020000021000EC\r\n:0400000004050607E6\r\n"
       ":00000001FF\r\n"},
      {"segment start", 0x100, {}, 0x12345, ":040000031000234581\r\n:00000001FF\r\n"},
      {"linear start", 0x100, {}, 0x123456, ":04000005001234565B\r\n:00000001FF\r\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<image_section> secs;
    // The two start cases have no data, so no section is made and the file holds just the start
    // record and the end record.
    if (!c.data.empty()) secs.push_back({".data", c.at, c.data});
    EXPECT_EQ(write_image("out.hex", "ihex", secs, c.start), c.text);
    // No target is named here, so recognition itself has to settle on ihex.
    kodo_file *f = open_object("out.hex");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->target->name, "ihex");
    EXPECT_EQ(f->start_address, c.start);
    std::vector<read_section> got = sections_of(f);
    // The bytes are joined in section order, so the comparison does not depend on how many
    // sections the reader makes of them.
    std::vector<uint8_t> joined;
    for (auto &s : got) joined.insert(joined.end(), s.data.begin(), s.data.end());
    EXPECT_EQ(joined, c.data);
    if (!got.empty()) {
      EXPECT_EQ(got[0].vma, c.at);
    }
    kodo_close(f);
  }
}

// Blocks whose addresses go back below the base in force (overlapping
// sections, as an object's are) get a base record of their own.
TEST_F(ihex, BlockBelowTheBaseInForce) {
  // .a covers 0xfff0 to 0x1000f, so the base in force after it is 0x10000. The two bytes at 0xfff8
  // lie below that and an offset cannot be negative, hence the record that sets the base back to
  // 0.
  std::vector<uint8_t> low = {0xaa, 0xbb};
  EXPECT_EQ(write_image("out.hex", "ihex", {{".a", 0xfff0, counting(32)}, {".b", 0xfff8, low}}),
            ":10FFF000000102030405060708090A0B0C0D0E0F89\r\n:020000021000EC\r\n"
            ":10000000101112131415161718191A1B1C1D1E1F78\r\n:020000020000FC\r\n:02FFF800AABBA2\r\n"
            ":00000001FF\r\n");
  // The same overlap above 1 MiB takes linear bases: 0010, then 0011 once .a passes 0x110000, then
  // 0010 again for .b at offset FFF8.
  EXPECT_EQ(write_image("out.hex", "ihex", {{".a", 0x10fff0, counting(32)}, {".b", 0x10fff8, low}}),
            ":020000040010EA\r\n:10FFF000000102030405060708090A0B0C0D0E0F89\r\n:020000040011E9\r\n"
            ":10000000101112131415161718191A1B1C1D1E1F78\r\n:020000040010EA\r\n:02FFF800AABBA2\r\n"
            ":00000001FF\r\n");
}

// 0x100000000 is the first address that 32 bits cannot hold. Storing the byte still succeeds, as
// make_output expects, so the refusal has to come from the close.
TEST_F(ihex, AddressBeyondFourGigabytesIsRefused) {
  report_capture rep;
  kodo_file *f = make_output("out.hex", "ihex", {{".data", 0x100000000ull, {1}}});
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(kodo_close(f));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  ASSERT_EQ(rep.lines().size(), 1u);
  EXPECT_EQ(rep.lines()[0], "out.hex: address 0x0000000100000000 out of range for Intel Hex file");
  kodo_close_all_done(f);
}

// The four-byte type 3 record 00001000 is the pair 0000:1000 and gives 0x1000, as does the type 5
// record with the same bytes. A two-byte type 5 record supplies the upper half alone: 1234 becomes
// 0x12340000.
TEST_F(ihex, StartAddressRecords) {
  struct {
    const char *text;
    kodo_vma start;
    // Data records that follow on from each other share a section: the bytes at 0x10 and 0x11 in
    // the last case count as one.
    size_t sections;
  } cases[] = {
      {":00000001FF\r\n", 0, 0},
      {":0400000300001000E9\r\n:00000001FF\r\n", 0x1000, 0},
      {":0400000500001000E7\r\n:00000001FF\r\n", 0x1000, 0},
      {":020000051234B3\r\n:00000001FF\r\n", 0x12340000, 0},
      // A length-0 data record makes no section; the end record's address
      // is the start when none was set.
      {":00001000F0\r\n:00123401B9\r\n", 0x1234, 0},
      {":01001000AA45\r\n:01001100BB33\r\n:00000001FF\r\n", 0, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    spit("in.hex", c.text);
    kodo_file *f = open_object("in.hex");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start_address, c.start);
    EXPECT_EQ(f->section_count, c.sections);
    kodo_close(f);
  }
}

// In the checksum case the second record sums to 0x01 + 0x10 + 0xaa = 0xbb, so 0x45 (69) is due
// and 0x46 (70) is found. In the length case the two declared bytes use up AA and 45, which leaves
// the carriage return where the checksum belongs. The wrapping case has base 0xffff0000 and offset
// 0xfff8, so 16 bytes would run to 0x100000007.
TEST_F(ihex, BadRecordsAreReported) {
  struct {
    const char *what, *text, *message;
  } cases[] = {
      {"checksum", ":01000000AA55\n:01001000AA46\r\n",
       "in.hex:2: bad checksum in Intel Hex file (expected 69, found 70)"},
      {"data digit", ":01001000AX45\r\n", "in.hex:1: unexpected character `X' in Intel Hex file"},
      {"header digit", ":01000000AA55\r\n:0100G000AA45\r\n", "in.hex:2: unexpected character `G' in Intel Hex file"},
      {"length past the line", ":02001000AA45\r\n:00000001FF\r\n",
       "in.hex:1: unexpected character `\\015' in Intel Hex file"},
      {"type 6", ":01000000AA55\r\n:00000006FA\r\n", "in.hex:2: unrecognized ihex type 6 in Intel Hex file"},
      {"type 2 length", ":01000000AA55\r\n:0100000201FC\r\n",
       "in.hex:2: bad extended address record length in Intel Hex file"},
      {"type 3 length", ":01000000AA55\r\n:0100000301FB\r\n",
       "in.hex:2: bad extended start address length in Intel Hex file"},
      {"type 4 length", ":01000000AA55\r\n:0100000401FA\r\n",
       "in.hex:2: bad extended linear address record length in Intel Hex file"},
      {"type 5 length", ":01000000AA55\r\n:03000005010203F2\r\n",
       "in.hex:2: bad extended linear start address length in Intel Hex file"},
      {"wrapping address", ":02000004FFFFFC\r\n:10FFF800000102030405060708090A0B0C0D0E0F81\r\n",
       "in.hex:2: data wraps past the end of the address space in Intel Hex file"},
      {"stray character", ":01000000AA55\r\nx", "in.hex:2: unexpected character `x' in Intel Hex file"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    spit("in.hex", c.text);
    report_capture rep;
    kodo_file *f = kodo_openr("in.hex", "ihex");
    ASSERT_NE(f, nullptr);
    // The reader is called directly, so the error and the single message are those of ihex and no
    // other format is tried.
    EXPECT_EQ(f->target->check_format[kodo_object](f), nullptr);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    ASSERT_EQ(rep.lines().size(), 1u) << rep.all();
    EXPECT_EQ(rep.lines()[0], c.message);
    // Several cases begin with a good data record; a refusal further on must not leave a section
    // behind from it.
    EXPECT_EQ(f->sections, nullptr);
    kodo_close(f);
  }
}

// These are turned down as another format, not as damaged Intel hex, so that the error is
// wrong_format where the bad records above give bad_value.
TEST_F(ihex, ShortFilesAreNotIntelHex) {
  for (const char *text : {":0000", "", ":000000070A\r\n", "S1130000"}) {
    SCOPED_TRACE(text);
    spit("in.hex", text);
    kodo_file *f = kodo_openr("in.hex", "ihex");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->target->check_format[kodo_object](f), nullptr);
    EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
    kodo_close(f);
  }
}

TEST_F(ihex, TruncatedAndFlippedFilesOnlyFail) {
  // .a crosses 64 KiB, and .b and the start address lie at 2 MiB, so the file to be damaged holds
  // base and start records as well as data.
  std::string good =
      write_image("good.hex", "ihex", {{".a", 0xfff0, counting(40)}, {".b", 0x200000, counting(20)}}, 0x200000);
  // Damaged files can produce many reports; capturing them keeps them out of the test's output.
  report_capture quiet;
  // The bound includes the full length, so the undamaged file is read too. A flip of -1 leaves the
  // cut text unchanged.
  for (size_t cut = 0; cut <= good.size(); cut++)
    for (int flip = -1; flip < 2; flip++) {
      std::string m = good.substr(0, cut);
      if (flip >= 0 && cut > 0) m[(cut * 3 + flip) % cut] ^= flip ? 0x01 : 0x40;
      spit("m.hex", m);
      kodo_file *f = open_object("m.hex");
      // Either outcome is accepted. When a damaged file does open, sections_of still expects the
      // contents of its sections to be readable.
      if (f != nullptr) {
        sections_of(f);
        kodo_close(f);
      }
    }
}

}  // namespace
