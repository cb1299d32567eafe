// Tektronix extended hex: exact output, reading back, refused symbols,
// failed writes and malformed records.
#include "image.h"

namespace {

using tekhex = in_scratch;

// Checks Tektronix hex in both directions against exact text, and the images the writer must
// refuse because the format cannot keep two things apart. A record is %, two length digits, a type
// digit, two checksum digits and a body; the length leaves out the % and the line end. Numbers and
// names start with a digit giving their length, where 0 means 16. Here 4A is 74: 5 characters of
// head, 41000 for address 0x1000, and 64 digits for 32 bytes, the 4 given ones followed by zeros.
const char *const data_record = "%4A620410000102000400000000000000000000000000000000000000000000000000000000\n";
// After the name, item 1 gives the range: start 0x1000 and end 0x1004, one past the last byte.
const char *const section_record = "%163255.text14100041004\n";

// Symbols are written as addresses, 0x1002 for the second, and become relative to .text again on
// reading, hence the value 2. The long name is cut to 16 characters, so its length digit is 0; the
// 7 before it marks a local symbol, as the 3 before start marks a global one.
TEST_F(tekhex, DataSectionsAndSymbols) {
  std::string text = write_image("out.tek", "tekhex", {{".text", 0x1000, {1, 2, 0, 4}}}, 0,
                                 {{"start", 0}, {"a_very_long_symbol_name", 2, SYM_LOCAL}});
  EXPECT_EQ(text, std::string(data_record) + section_record +
                      "%173355.text35start41000\n"
                      "%223435.text70a_very_long_symb41002\n"
                      "%0781010\n");
  kodo_file *f = open_object("out.tek");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "tekhex");
  std::vector<read_section> want = {{".text", 0x1000, {1, 2, 0, 4}}};
  EXPECT_EQ(sections_of(f), want);
  std::vector<kodo_symbol *> syms(f->target->get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  ASSERT_EQ(f->target->canonicalize_symtab(f, syms.data()), 2);
  EXPECT_STREQ(syms[0]->name, "start");
  EXPECT_EQ(syms[0]->flags, (unsigned)SYM_GLOBAL);
  EXPECT_STREQ(syms[1]->name, "a_very_long_symb");
  EXPECT_EQ(syms[1]->flags, (unsigned)SYM_LOCAL);
  EXPECT_EQ(syms[1]->value, 2u);
  kodo_close(f);
}

// Contents that are all zero get no data record; the section record still gives the range.
TEST_F(tekhex, ZerosAreNotWritten) {
  EXPECT_EQ(write_image("out.tek", "tekhex", {{".bss", 0x1000, std::vector<uint8_t>(4)}}),
            "%153DF4.bss14100041004\n%0781010\n");
}

// The data record comes before the section that covers its address. The size 0x80 follows from the
// range 3100 3180, not from the 4 data bytes, and g at 0x104 gets the value 4. Items 2 and 8 read
// as global and local.
TEST_F(tekhex, ReadRecordsMakeSectionsAndSymbols) {
  spit("in.tek", "%1160C310000000000\n%2237A5.data13100318021g310481l3108\n%0781010\n");
  kodo_file *f = open_object("in.tek");
  ASSERT_NE(f, nullptr);
  kodo_section *s = kodo_get_section_by_name(f, ".data");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->vma, 0x100u);
  EXPECT_EQ(s->size, 0x80u);
  EXPECT_EQ(s->flags, (unsigned)(SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS));
  EXPECT_TRUE(f->flags & HAS_SYMS);
  std::vector<kodo_symbol *> syms(f->target->get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  ASSERT_EQ(f->target->canonicalize_symtab(f, syms.data()), 2);
  EXPECT_STREQ(syms[0]->name, "g");
  EXPECT_EQ(syms[0]->value, 4u);
  EXPECT_EQ(syms[0]->flags, (unsigned)SYM_GLOBAL);
  EXPECT_STREQ(syms[1]->name, "l");
  EXPECT_EQ(syms[1]->flags, (unsigned)SYM_LOCAL);
  kodo_close(f);

  // An end record alone is a valid object without sections or symbols.
  spit("empty.tek", "%0781010\n");
  f = open_object("empty.tek");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sections, nullptr);
  EXPECT_EQ(f->symbol_count, 0u);
  kodo_close(f);
}

// In the third case the digit 0 announces a 16-digit address, and the second of the two data bytes
// would lie past its highest value. In the seventh, the 8 announces 8 digits where 3 are left in
// the record.
TEST_F(tekhex, MalformedRecordsAreNotTekhex) {
  const char *cases[] = {
      "%0D61941000001\n",               // odd count of data digits
      "%0E629410000G00\n",              // a digit that is not hex
      "%1A6040FFFFFFFFFFFFFFFF0102\n",  // bytes past the end of the address space
      "%0E3583ABS1101G\n",              // bad end address
      "%123433ABS141000210\n",          // end below start
      "%0F3543ABS941000\n",             // unknown item
      "%1134B3ABS12108123\n",           // number cut by the record's end
      "%036AB\n",                       // length below 5
      "%0B6",                           // cut short
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    spit("in.tek", text);
    kodo_file *f = kodo_openr("in.tek", "tekhex");
    ASSERT_NE(f, nullptr);
    // The target's check is called directly, so the null result is its own answer and not that of
    // a search over other formats.
    EXPECT_EQ(f->target->check_format[kodo_object](f), nullptr);
    EXPECT_EQ(f->sections, nullptr);
    kodo_close(f);
  }
}

TEST_F(tekhex, UndefinedSymbolsFailAfterTheRecords) {
  kodo_file *f = make_output("out.tek", "tekhex", {{".text", 0x1000, {1, 2, 0, 4}}}, 0, {{"start", 0}});
  ASSERT_NE(f, nullptr);
  // The symbol is changed after make_output, so the writer meets it at close. By then the data and
  // section records are out, which is why the file holds those two and no end record.
  f->output_symbols[0]->section = kodo_und_section_ptr;
  EXPECT_FALSE(kodo_close(f));
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  kodo_close_all_done(f);
  EXPECT_EQ(slurp("out.tek"), std::string(data_record) + section_record);
}

TEST_F(tekhex, SectionsThatWouldReadBackAsOneAreRefused) {
  // A record keeps 16 characters of a section's name; nothing is written.
  report_capture rep;
  // Both names begin with the 16 characters .text.sixteen_ch. The sections are empty and lie
  // apart, so the names alone cause the refusal.
  kodo_file *f = make_output("out.tek", "tekhex",
                             {{".text.sixteen_chars_one", 0x1000, {}}, {".text.sixteen_chars_two", 0x2000, {}}});
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(kodo_close(f));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  kodo_close_all_done(f);
  EXPECT_EQ(rep.all(),
            "out.tek: sections `.text.sixteen_chars_one' and `.text.sixteen_chars_two' have the same name "
            "in Tektronix hex, which keeps 16 characters of a name\n");
  EXPECT_EQ(slurp("out.tek"), "");
}

TEST_F(tekhex, SymbolsThatWouldReadBackAsOneAreRefused) {
  // A record keeps 16 characters of a symbol's name: two names that agree
  // in them are refused and nothing is written; one name twice is kept.
  struct pair_case {
    // Names of 16 and 17 characters clash because the longer one, once cut, equals the shorter.
    // Names of 15 and 16 characters are both kept whole and stay different.
    const char *first, *second;
    bool refused;
  } cases[] = {
      {"abcdefghijklmnop_A", "abcdefghijklmnop_B", true},
      {"abcdefghijklmnop", "abcdefghijklmnopq", true},
      {"abcdefghijklmno", "abcdefghijklmnop", false},
      {"abcdefghijklmnop_A", "abcdefghijklmnop_A", false},
  };
  for (const pair_case &c : cases) {
    SCOPED_TRACE(c.second);
    report_capture rep;
    kodo_file *f = make_output("out.tek", "tekhex", {{".text", 0x1000, {1, 2, 3, 4}}}, 0,
                               {{c.first, 0}, {c.second, 2, SYM_LOCAL}});
    ASSERT_NE(f, nullptr);
    bool closed = kodo_close(f);
    EXPECT_EQ(closed, !c.refused);
    // A close that succeeds ends the use of f, so this call is made just after a refused one.
    if (!closed) kodo_close_all_done(f);
    if (c.refused) {
      EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
      EXPECT_EQ(rep.all(), std::string("out.tek: symbols `") + c.first + "' and `" + c.second +
                               "' have the same name in Tektronix hex, which keeps 16 characters of a name\n");
      EXPECT_EQ(slurp("out.tek"), "");
    } else {
      EXPECT_EQ(rep.all(), "");
      kodo_file *r = open_object("out.tek");
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->symbol_count, 2u);
      kodo_close(r);
    }
  }
}

TEST_F(tekhex, SectionsThatShareAddressesAreRefused) {
  // The image holds one byte at an address: loaded sections that overlap
  // (overlays at one address, or in part) are refused before any byte is
  // placed, and nothing is written.  Touching ranges, and a section of no
  // size or not loaded at the same place, are kept.
  struct overlap_case {
    // The first section holds 0x1000 to 0x1003. A second one at 0x1003 shares that byte, and one
    // at 0x0ffd shares 0x1000, its own last byte. At 0x1004 and 0x0ffc the ranges meet without
    // sharing.
    kodo_vma second_vma;
    unsigned second_flags;
    size_t second_size;
    bool refused;
  } cases[] = {
      {0x1000, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 4, true},
      {0x1003, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 4, true},
      {0x0ffd, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 4, true},
      {0x1004, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 4, false},
      {0x0ffc, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 4, false},
      {0x1000, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 0, false},
      {0x1000, SEC_ALLOC, 4, false},
  };
  for (const overlap_case &c : cases) {
    SCOPED_TRACE(c.second_vma);
    report_capture rep;
    kodo_file *f = kodo_openw("out.tek", "tekhex");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(kodo_set_format(f, kodo_object));
    kodo_section *a = kodo_make_section_with_flags(f, ".ov1", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    kodo_section *b = kodo_make_section_with_flags(f, ".ov2", c.second_flags);
    kodo_set_section_size(f, a, 4);
    kodo_set_section_size(f, b, c.second_size);
    a->vma = a->lma = 0x1000;
    b->vma = b->lma = c.second_vma;
    const uint8_t one[4] = {1, 1, 1, 1}, two[4] = {2, 2, 2, 2};
    // The overlap is refused at this first write of contents, before .ov2 has received a byte, so
    // both sections need their sizes and addresses set by now.
    EXPECT_EQ(kodo_set_section_contents(f, a, one, 0, 4), !c.refused);
    if (c.refused) {
      kodo_close_all_done(f);
      EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
      // The report names the section at the lower address first; at equal addresses .ov1 leads.
      std::string first = c.second_vma < 0x1000 ? ".ov2" : ".ov1", second = first == ".ov1" ? ".ov2" : ".ov1";
      EXPECT_EQ(rep.all(), "out.tek: sections `" + first + "' and `" + second +
                               "' share addresses in Tektronix hex, which keeps one byte at each address\n");
      EXPECT_EQ(slurp("out.tek"), "");
    } else {
      // The second section gets different bytes, so a mix-up with .ov1 would show in the
      // comparison below.
      if ((c.second_flags & SEC_LOAD) != 0 && c.second_size != 0) {
        EXPECT_TRUE(kodo_set_section_contents(f, b, two, 0, c.second_size));
      }
      EXPECT_TRUE(kodo_close(f));
      EXPECT_EQ(rep.all(), "");
      kodo_file *r = open_object("out.tek");
      ASSERT_NE(r, nullptr);
      std::vector<uint8_t> got(4);
      kodo_section *ra = kodo_get_section_by_name(r, ".ov1");
      ASSERT_NE(ra, nullptr);
      ASSERT_TRUE(kodo_get_section_contents(r, ra, got.data(), 0, 4));
      EXPECT_EQ(got, std::vector<uint8_t>(one, one + 4));
      kodo_close(r);
    }
  }
}

// On Linux, /dev/full can be opened but fails writes for lack of space, so the error has to come
// out of the close. The bytes are nonzero because zeros would produce no data records.
TEST_F(tekhex, FailedWriteIsAnError) {
  std::vector<uint8_t> big(64 * 1024, 0x5a);
  kodo_file *f = make_output("/dev/full", "tekhex", {{".text", 0, big}});
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(kodo_close(f));
  kodo_close_all_done(f);
}

TEST_F(tekhex, TruncatedAndFlippedFilesOnlyFail) {
  // Section .a runs from 0x1ff0 up to 0x2018, across 0x2000, and .b lies well apart from it, so
  // the input has data records at scattered addresses.
  std::string good = write_image("good.tek", "tekhex", {{".a", 0x1ff0, counting(40)}, {".b", 0x9000, counting(20, 1)}},
                                 0, {{"sym", 4}});
  report_capture quiet;
  for (size_t cut = 0; cut <= good.size(); cut++)
    for (int flip = -1; flip < 2; flip++) {
      std::string m = good.substr(0, cut);
      // Three variants are tried of each prefix: unchanged, and with one bit flipped by 0x40 or by
      // 0x01. The empty prefix has no byte to flip.
      if (flip >= 0 && cut > 0) m[(cut * 3 + flip) % cut] ^= flip ? 0x01 : 0x40;
      spit("m.tek", m);
      kodo_file *f = open_object("m.tek");
      if (f != nullptr) {
        // Input that still passes recognition also has its contents read, so damage in the data
        // gets as far as the section reader.
        sections_of(f);
        kodo_close(f);
      }
    }
}

}  // namespace
