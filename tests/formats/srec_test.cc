// S-records: exact output, reading back, and the reports for bad records.
#include "image.h"

namespace {

using srec = in_scratch;

// Compares the library's S-record output with exact text, then reads it back and compares the
// sections found with those written. Other tests start from hand-written text and check sections,
// error codes and captured reports. A record is S, a type digit, a count byte, an address, data
// and a checksum, with the count covering what follows it. Here the count 0B is 11: 2 address
// bytes, the 8 bytes of out.srec and the checksum.
const char *const header = "S00B00006F75742E73726563C1\r\n";

// S1, S2 and S3 carry 2, 3 and 4 address bytes and end with S9, S8 and S7. Twenty bytes split into
// 16 and 4, so the second S1 record has count 07 and address 1010. Its checksum is the complement
// of the sum's low byte: 07+10+10+10+11+12+13 is 6D, giving 92.
TEST_F(srec, RecordTypeFollowsTheHighestAddress) {
  struct {
    kodo_vma at;
    const char *records;
  } cases[] = {
      {0x1000,
       "S1131000000102030405060708090A0B0C0D0E0F64\r\n"
       "S10710101011121392\r\n"
       "S9030000FC\r\n"},
      {0x10000,
       "S214010000000102030405060708090A0B0C0D0E0F72\r\n"
       "S20801001010111213A0\r\n"
       "S804000000FB\r\n"},
      {0x1000000,
       "S31501000000000102030405060708090A0B0C0D0E0F71\r\n"
       "S30901000010101112139F\r\n"
       "S70500000000FA\r\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.at);
    std::string text = write_image("out.srec", "srec", {{".text", c.at, counting(20)}});
    EXPECT_EQ(text, std::string(header) + c.records);
    kodo_file *f = open_object("out.srec");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->target->name, "srec");
    // The records carry no section names, so .text comes back as .sec1.
    std::vector<read_section> want = {{".sec1", c.at, counting(20)}};
    EXPECT_EQ(sections_of(f), want);
    kodo_close(f);
  }
}

// Count 2B is 43: 2 address bytes, 40 of the 45 letters and the checksum. With no sections there
// is no data record, and the start address goes into the S9 record.
TEST_F(srec, HeaderCarriesFortyBytesOfTheName) {
  std::string name(45, 'a');
  std::string text = write_image(name.c_str(), "srec", {}, 0x1234);
  EXPECT_EQ(text,
            "S02B0000616161616161616161616161616161616161616161616161616161616161"
            "61616161616161616161AC\r\nS9031234B6\r\n");
}

// Symbol values are relative to the section but written as addresses: 0x2000 plus -0x2000 wraps to
// 0. The symbol .Llocal is left out of the block.
TEST_F(srec, SymbolBlockComesFirst) {
  std::string text = write_image("out.srec", "symbolsrec", {{".text", 0x2000, {1, 2, 3, 4}}}, 0,
                                 {{"start", 0}, {"zero", (kodo_vma)-0x2000}, {".Llocal", 4, SYM_LOCAL}});
  EXPECT_EQ(text,
            "$$ out.srec\r\n"
            "  start $2000\r\n"
            "  zero $0\r\n"
            "$$ \r\n" +
                std::string(header) +
                "S107200001020304CE\r\n"
                "S9030000FC\r\n");
  kodo_file *f = open_object("out.srec");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "symbolsrec");
  EXPECT_TRUE(f->flags & HAS_SYMS);
  long size = f->target->get_symtab_upper_bound(f);
  // The bound is in bytes and has to include the null pointer after the two symbols, which is read
  // below as syms[2].
  std::vector<kodo_symbol *> syms(size / sizeof(kodo_symbol *));
  ASSERT_EQ(f->target->canonicalize_symtab(f, syms.data()), 2);
  EXPECT_STREQ(syms[0]->name, "start");
  EXPECT_EQ(syms[0]->value, 0x2000u);
  EXPECT_EQ(syms[0]->section, kodo_abs_section_ptr);
  EXPECT_STREQ(syms[1]->name, "zero");
  EXPECT_EQ(syms[1]->value, 0u);
  EXPECT_EQ(syms[2], nullptr);
  kodo_close(f);
}

// Record a covers 0x0000 to 0x000F and b starts at 0x0010, so they join into 32 bytes. Blank lines
// between them change nothing, but a $$ line, a symbol line or an S5 record starts a new section.
// Text after the S9 record is not parsed.
TEST_F(srec, RunsOfRecordsMakeSections) {
  const std::string a = "S1130000000102030405060708090A0B0C0D0E0F74\r\n";
  const std::string b = "S1130010101112131415161718191A1B1C1D1E1F64\r\n";
  const std::string far = "S1050100AABB94\r\n";
  struct {
    const char *what;
    std::string text;
    std::vector<size_t> sizes;
  } cases[] = {
      {"contiguous", "S00600004844521B\r\n" + a + b + far, {32, 2}},
      {"blank lines", a + "\n\r\n" + b, {32}},
      {"dollar line", a + "$$ x\r\n" + b, {16, 16}},
      {"symbol line", a + "  sym $10\r\n" + b, {16, 16}},
      {"count record", a + "S5030001FB\r\n" + b, {16, 16}},
      {"after the end", a + "S9030000FC\r\n" + "garbage", {16}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    spit("in.srec", c.text);
    kodo_file *f = open_object("in.srec");
    ASSERT_NE(f, nullptr);
    std::vector<read_section> got = sections_of(f);
    ASSERT_EQ(got.size(), c.sizes.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].name, ".sec" + std::to_string(i + 1));
      EXPECT_EQ(got[i].data.size(), c.sizes[i]);
    }
    EXPECT_EQ(got[0].data, counting(c.sizes[0]));
    kodo_close(f);
  }
}

// S10A asks for 10 bytes where the line holds 7, so the reader runs into the carriage return,
// shown as \015. In the wrapping case the checksum is right, but the second data byte would fall
// past FFFFFFFF. A file that ends too early sets an error code without a report.
TEST_F(srec, BadRecordsAreReported) {
  struct {
    const char *what, *text, *message;
    kodo_error error;
  } cases[] = {
      {"checksum", "S00600004844521B\r\nS107200001020304CF\r\n", "in.srec:2: Bad checksum in S-record file\n",
       kodo_error_bad_value},
      {"hex digit", "S107200001020G04CE\r\n", "in.srec:1: Unexpected character `G' in S-record file\n",
       kodo_error_bad_value},
      {"count digit", "S00600004844521B\r\nS1Z7200001020304CE\r\n",
       "in.srec:2: Unexpected character `Z' in S-record file\n", kodo_error_bad_value},
      {"length past the line", "S10A200001020304CE\r\nS9030000FC\r\n",
       "in.srec:1: Unexpected character `\\015' in S-record file\n", kodo_error_bad_value},
      {"short count", "S1020000FD\r\n", "in.srec:1: Bad record length in S-record file\n", kodo_error_bad_value},
      {"wrapping address", "S307FFFFFFFF1122C9\r\n",
       "in.srec:1: Data wraps past the end of the address space in S-record file\n", kodo_error_bad_value},
      {"stray character", "S107200001020304CE\r\n#\r\n", "in.srec:2: Unexpected character `#' in S-record file\n",
       kodo_error_bad_value},
      {"cut short", "S107200001020304", nullptr, kodo_error_file_truncated},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    spit("in.srec", c.text);
    report_capture rep;
    kodo_file *f = kodo_openr("in.srec", "srec");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(kodo_check_format(f, kodo_object));
    if (c.message) {
      ASSERT_EQ(rep.lines().size(), 1u) << rep.all();
      EXPECT_EQ(rep.lines()[0], c.message);
    } else {
      EXPECT_TRUE(rep.lines().empty()) << rep.all();
    }
    // Recognition went on to the other formats and found none.
    EXPECT_EQ(f->sections, nullptr);
    kodo_close(f);
    f = kodo_openr("in.srec", "srec");
    // Calling the target's own check shows the error code it sets itself, apart from whatever the
    // search over formats leaves behind.
    EXPECT_EQ(f->target->check_format[kodo_object](f), nullptr);
    EXPECT_EQ(kodo_get_error(), c.error);
    kodo_close(f);
  }
}

// No result is expected of a single input, since a damaged file may still be well formed; the test
// passes by getting through them all.
TEST_F(srec, TruncatedAndFlippedFilesOnlyFail) {
  std::string good = write_image("good.srec", "symbolsrec", {{".text", 0x1000, counting(40)}}, 0x1000, {{"a", 1}});
  report_capture quiet;
  for (size_t cut = 0; cut <= good.size(); cut++)
    for (int flip = -1; flip < 2; flip++) {
      std::string m = good.substr(0, cut);
      // A flip of -1 keeps the plain prefix, while 0 and 1 each change one bit. An empty prefix
      // has no byte to change, and the remainder would divide by zero.
      if (flip >= 0 && cut > 0) m[(cut * 3 + flip) % cut] ^= flip ? 0x01 : 0x40;
      spit("m.srec", m);
      kodo_file *f = open_object("m.srec");
      if (f != nullptr) {
        sections_of(f);
        kodo_close(f);
      }
    }
}

}  // namespace
