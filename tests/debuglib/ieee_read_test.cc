// The IEEE-695 debugging reader on records written byte by byte.
#include "debug_test.h"
#include "lathe/debug-read.h"

using namespace debugtest;

namespace {

using bytes = std::vector<uint8_t>;

// Found by ordinary lookup from this namespace; argument-dependent lookup would search std, where
// the vector lives. It takes the left side by value, so operands stay unchanged.
bytes operator+(bytes a, const bytes &b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

// A number item.
bytes n(uint64_t v) {
  // Values up to 0x7f are their own byte, and 0 leaves here too, so the loop below yields at least
  // one digit. Larger values get 0x80 plus the byte count, then the bytes from high to low: 0x1234
  // becomes 82 12 34.
  if (v <= 0x7f) return {uint8_t(v)};
  bytes digits;
  while (v != 0) {
    digits.push_back(uint8_t(v & 0xff));
    v >>= 8;
  }
  bytes r{uint8_t(0x80 + digits.size())};
  for (size_t i = digits.size(); i > 0; i--) r.push_back(digits[i - 1]);
  return r;
}

// One length byte and the characters. The long forms with 0xde and 0xdf are not built here, so
// names have to be short.
bytes id(const std::string &s) {
  bytes r{uint8_t(s.size())};
  for (char c : s) r.push_back(uint8_t(c));
  return r;
}

// Gives a variable index its name. Indices start at 32; the reader rejects lower ones.
bytes nn(uint64_t index, const std::string &name) { return bytes{0xf0} + n(index) + id(name); }

// Defines a type under its index. The variable must have been named by an nn record before, or the
// reader reports it as undefined.
bytes ty(uint64_t type, uint64_t var, char code, const bytes &items) {
  return bytes{0xf2} + n(type) + bytes{0xce} + n(var) + n(uint8_t(code)) + items;
}

// The item after the kind is written as 0 throughout. Items particular to a kind, such as the type
// and start address of a function, follow the name.
bytes bb(uint8_t kind, const std::string &name, const bytes &items = {}) {
  return bytes{0xf8, kind} + n(0) + id(name) + items;
}

// Closes the innermost open block. For a function the item is its last address, so 0x11f prints as
// an end of 0x120.
bytes be(const bytes &items = {}) { return bytes{0xf9} + items; }

// Assigns a value to a variable. It is appended to an attribute record to carry an address or, in
// the C++ records, a number or letter.
bytes asn(uint64_t var, uint64_t value) { return bytes{0xe2, 0xce} + n(var) + n(value); }

bytes atn(uint64_t var, uint64_t type, uint64_t code, const bytes &items) {
  return bytes{0xf1, 0xce} + n(var) + n(type) + n(code) + items;
}

// Carries a string: the C++ records take their names from these, placed between the numbers given
// by asn.
bytes atn65(const std::string &name) { return bytes{0xf1, 0xce} + n(0) + n(0) + n(65) + id(name); }

// The C-like text of the records, or "FAILED"; messages in *ERR.
std::string read_ieee(const bytes &data, std::string *err) {
  debug_handle *h = debug_init();
  std::string out = with_stderr(err, [&] {
    if (!parse_ieee(h, nullptr, data.data(), data.size())) return std::string("FAILED");
    return print(h, false);
  });
  debug_free(h);
  return out;
}

// Covers type references ahead of their definition: p uses type 256 before its record, and 256 in
// turn points to 257, the structure s, which is defined later still. The expected text
// nevertheless shows p as a pointer to s.
TEST(IeeeRead, NumbersNamesTypesAndVariables) {
  // The value of big is written out in the eight-byte form, and that of zero as 0x80, a number
  // with no bytes, which reads as 0. In s the position of b counts bits, since its type 258 is a
  // 3-bit field. The enumerator with an empty name is dropped. The 9 in the array type is the
  // upper bound, hence 10 elements.
  bytes d = bb(1, "m.c") + nn(32, "x") + atn(32, 16, 8, asn(32, 0x1234)) + nn(33, "big") +
            atn(33, 6, 8, bytes{0xe2, 0xce, 0x21, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}) +
            nn(34, "zero") +
            atn(34, 6, 8, bytes{0xe2, 0xce, 0x22, 0x80})
            // A type used before its TY record.
            + nn(35, "p") + atn(35, 256, 8, asn(35, 0x40)) + nn(36, "pt") + ty(256, 36, 'P', n(257)) + nn(38, "") +
            ty(258, 38, 'g', n(0) + n(3)) + nn(37, "s") +
            ty(257, 37, 'S', n(8) + id("a") + n(16) + n(0) + id("b") + n(258) + n(32)) + nn(39, "c") +
            ty(259, 39, 'N', id("r") + n(0) + id("") + n(9) + id("g") + n(5)) + nn(40, "f") +
            ty(260, 40, 'x', n(0x40) + n(0) + n(0) + n(16) + n(2) + n(16) + n(33) + n(0)) + nn(42, "fn_t") +
            ty(262, 42, 'T', n(260)) + nn(41, "arr_t") + ty(261, 41, 'Z', n(2) + n(9)) + nn(43, "arr") +
            ty(263, 43, 'T', n(261)) + be();
  std::string err;
  EXPECT_EQ(read_ieee(d, &err),
            "m.c:\n"
            "typedef int32 int;\n"
            "int x /* 0x1234 */;\n"
            "typedef int32 signed long;\n"
            "signed long big /* 0xffffffffffffffff */;\n"
            "signed long zero /* 0x0 */;\n"
            "struct s /* id 1 */ *p /* 0x40 */;\n"
            "struct s { /* size 8 id 1 */\n"
            "  int a; /* bitpos 0 */\n"
            "  uint32 b; /* bitsize 3, bitpos 32 */\n"
            "};\n"
            "enum c { r, g = 5 };\n"
            "typedef void void;\n"
            "typedef int (fn_t) (int, ...);\n"
            "typedef int8 signed char;\n"
            "typedef signed char arr[10];\n");
  EXPECT_EQ(err, "");
}

TEST(IeeeRead, FunctionsBlocksLinesAndSources) {
  bytes d =
      bb(1, "m.c") + bb(5, "m.c") + nn(32, "main") + ty(256, 32, 'x', n(0x40) + n(0) + n(0) + n(16) + n(0) + n(0)) +
      bb(4, "main", n(0) + n(256) + n(0x100)) + nn(33, "i") + atn(33, 16, 1, n(8)) + nn(34, "r") +
      atn(34, 16, 2, n(3)) + nn(35, "s") + atn(35, 16, 3, asn(35, 0x800)) + atn(0, 0, 7, n(12) + n(0) + asn(0, 0x104)) +
      bb(6, "", n(0) + n(0) + n(0x104)) + nn(36, "t") + atn(36, 16, 3, asn(36, 0x900)) + be(n(0x10b)) + bb(5, "inc.h") +
      nn(37, "h") + atn(37, 16, 8, asn(37, 4)) + be() + nn(38, "after") + atn(38, 16, 8, asn(38, 8)) + be(n(0x11f)) +
      bb(6, "__XRYCPP", n(0) + n(0) + n(0x10f)) + be(n(0x10f)) + be() + be();
  std::string err;
  EXPECT_EQ(read_ieee(d, &err),
            "m.c:\n"
            "typedef int32 int;\n"
            "int main ()\n"
            "{ /* 0x100 */\n"
            "  int i /* 0x8 */;\n"
            "  register int r /* 0x3 */;\n"
            "  static int s /* 0x800 */;\n"
            "  /* file m.c line 12 addr 0x104 */\n"
            "} /* 0x120 */\n"
            "static int t /* 0x900 */;\n"
            "int after /* 0x8 */;\n"
            " inc.h:\n"
            "int h /* 0x4 */;\n");
  EXPECT_EQ(err, "");
}

TEST(IeeeRead, Failures) {
  struct {
    const char *name;
    bytes data;
    const char *err;
  } cases[] = {
      {"empty", {}, ""},
      {"a number as a record", {0x05}, ": 0x0: unexpected number (0x5)\n"},
      {"ATN code byte missing", {0xf1}, ": unexpected end of debugging information\n"},
      {"0xf1 without 0xce", {0xf1, 0x12}, ": 0x0: unexpected record type (0xf1)\n"},
      {"block left open", bb(1, "m.c"), ": blocks left on stack at end\n"},
      {"block end without a block", be(), ": 0x0: stack underflow (0xf9)\n"},
      {"variable index below 32", nn(31, "x"), ": 0x1: illegal variable index (0x1f)\n"},
      {"a truncated id", bytes{0xf0, 0x20, 0x05, 'a'}, ": unexpected end of debugging information\n"},
      {"an unknown type code", bb(1, "m.c") + nn(32, "x") + ty(256, 32, 'q', {}), ": 0x11: unknown TY code (0x71)\n"},
      {"TY of an unnamed variable", bb(1, "m.c") + ty(256, 33, 'V', {}), ": 0xc: undefined variable in TY (0x21)\n"},
      {"an unknown builtin", bb(1, "m.c") + nn(32, "x") + atn(32, 27, 8, asn(32, 0)),
       ": 0xe: unknown builtin type (0x1b)\n"},
      {"an unsupported operator",
       bb(1, "m.c") + nn(32, "x") + atn(32, 16, 8, bytes{0xe2, 0xce, 0x20, 0x01, 0x02, 0xa5, 0xb0}) + be(),
       ": 0x16: unsupported IEEE expression operator (0xb0)\n"},
      {"an expression with two values",
       bb(1, "m.c") + nn(32, "x") + atn(32, 16, 8, bytes{0xe2, 0xce, 0x20, 0x01, 0x02}) + be(),
       ": 0x13: expression stack mismatch (0x1)\n"},
      {"too many levels",
       [] {
         // Seventeen blocks opened and none closed overrun the reader's stack of levels.
         bytes d;
         for (int i = 0; i < 17; i++) d = d + bb(3, "s");
         return d;
       }(),
       ": stack overflow\n"},
      {"an unknown attribute", bb(1, "m.c") + atn(0, 0, 99, {}), ": 0xb: unknown ATN type (0x63)\n"},
      {"ATN11 goes on", bb(1, "m.c") + atn(0, 0, 11, {}) + be(), ": 0xb: unsupported ATN11 (0xb)\n"},
  };
  for (const auto &c : cases) {
    std::string err;
    std::string out = read_ieee(c.data, &err);
    EXPECT_EQ(err, c.err) << c.name;
    // A message normally means rejection. The exceptions are those with "unsupported", which are
    // printed while the reader carries on and accepts the data; the empty input has no message and
    // succeeds.
    EXPECT_EQ(out == "FAILED",
              *c.err != '\0' && strstr(c.err, "goes on") == nullptr && strstr(c.err, "unsupported") == nullptr)
        << c.name;
  }
}

// Type 48 is 16 + 32, the pointer to built-in type 16, so p and gp start as int pointers and the
// 'R' records turn them into references. The 17 in the 'T' record is the number of items after it.
// Member x is not named in that record and is missing from the expected class, and the field _b$B
// becomes the base class. An ordinary field's position counts bytes: 4 for p prints as bitpos 32.
TEST(IeeeRead, CxxClassesReferencesAndDefaults) {
  // struct B { int b; }; struct D { int *p; int x; }  then the C++ records
  // make D a class with base B, a reference member and a method.
  bytes d = bb(1, "m.cc") + nn(32, "B") + ty(256, 32, 'S', n(4) + id("b") + n(16) + n(0)) + nn(33, "D") +
            ty(257, 33, 'S', n(12) + id("_b$B") + n(256) + n(0) + id("p") + n(48) + n(4) + id("x") + n(16) + n(8)) +
            nn(34, "get__1D") + ty(258, 34, 'x', n(0x40) + n(0) + n(0) + n(16) + n(1) + n(48) + n(0)) + nn(35, "") +
            atn(35, 0, 62,
                n(80) + n(17) + asn(35, 'T') + asn(35, 'o') + atn65("D") + asn(35, 'b') + asn(35, 0) + atn65("B") +
                    asn(35, 0) + atn65("_b$B") + asn(35, 'd') + asn(35, 2) + atn65("p") + atn65("p") + asn(35, 'm') +
                    asn(35, 0x20) + atn65("get") + atn65("get__1D") + asn(35, 0)) +
            nn(36, "") + atn(36, 0, 62, n(80) + n(5) + asn(36, 'R') + asn(36, 3) + atn65("D") + atn65("p")) +
            nn(37, "gp") + atn(37, 48, 8, asn(37, 0x10)) + nn(38, "") +
            atn(38, 0, 62, n(80) + n(3) + asn(38, 'R') + asn(38, 0) + atn65("gp")) +
            bb(4, "get__1D", n(0) + n(258) + n(0x200)) + nn(39, "") +
            atn(39, 0, 62, n(80) + n(4) + asn(39, 'B') + atn65("get__1D") + asn(39, 0) + asn(39, 1)) + be(n(0x20f)) +
            nn(40, "d") + atn(40, 257, 8, asn(40, 0x20)) + be();
  std::string err;
  EXPECT_EQ(read_ieee(d, &err),
            "m.cc:\n"
            "typedef int32 int;\n"
            "struct B { /* size 4 id 1 */\n"
            "  int b; /* bitpos 0 */\n"
            "};\n"
            "class D : public struct B /* id 1 */ { /* size 12 id 2 */\n"
            " protected:\n"
            "  int &p; /* bitpos 32 */\n"
            " public:\n"
            "  int class D /* id 2 */::get (int &) const /* get__1D  */;\n"
            "};\n"
            "int &gp /* 0x10 */;\n"
            "int get__1D ()\n"
            "{ /* 0x200 */\n"
            "} /* 0x210 */\n"
            "class D /* id 2 */ d /* 0x20 */;\n");
  EXPECT_EQ(err, "");
}

// Nothing is asserted about the results: the test passes when the reader returns for every
// shortened copy and every changed byte, without crashing or hanging.
TEST(IeeeRead, DamagedRecordsEndCleanly) {
  bytes good = bb(1, "m.c") + nn(32, "x") + atn(32, 16, 8, asn(32, 4)) + nn(33, "s") +
               ty(256, 33, 'S', n(4) + id("a") + n(16) + n(0)) + nn(34, "") +
               atn(34, 0, 62, n(80) + n(3) + asn(34, 'T') + asn(34, 'o') + atn65("s")) + be();
  for (size_t cut = 0; cut < good.size(); cut++) {
    bytes d(good.begin(), good.begin() + long(cut));
    std::string err;
    read_ieee(d, &err);
    // Values at the edges of the encoding: the largest one-byte number, the shortest and longest
    // number prefixes, the long string prefixes and several record bytes. A fresh copy is damaged
    // each time, so one position differs at most.
    for (int b : {0x00, 0x7f, 0x80, 0x88, 0xce, 0xde, 0xdf, 0xe2, 0xf1, 0xff}) {
      bytes m = good;
      m[cut] = uint8_t(b);
      read_ieee(m, &err);
    }
  }
}

}  // namespace
