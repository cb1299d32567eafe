// Floating-point literals: singles and doubles are the nearest value to the
// literal's digits, ties to even.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "smithy/as.h"

namespace {

// Checks the conversion of decimal text to IEEE bits by comparing hex strings. The helper copies
// the text, because the parser takes a writable buffer, and prints two littlenums for a single or
// four for a double, most significant first. Expected bits come from a table or, for integers,
// from the host's own doubles. Values out of range are also checked through the global error
// count.
std::string pack(const char *text, int letter) {
  littlenum words[6];
  std::string buf(text);
  atof_ieee(buf.data(), letter, words);
  int n = letter == 'f' ? 2 : 4;
  std::string hex;
  for (int i = 0; i < n; ++i) {
    char w[8];
    snprintf(w, sizeof w, "%04x", words[i]);
    hex += w;
  }
  return hex;
}

// Near zero the result depends on half the smallest subnormal. For doubles that is about 2.5e-324,
// so 1e-324 becomes zero; for singles it is about 0.7e-45, so 1e-45 rounds up to the last bit. An
// exponent mark without digits, as in "1.0e", leaves the value at 1.0.
TEST(FloatTest, KnownValues) {
  struct Case {
    const char *text;
    int letter;
    const char *bits;
  } cases[] = {
      {"1.0", 'd', "3ff0000000000000"},
      {"1.0", 'f', "3f800000"},
      {"0.1", 'd', "3fb999999999999a"},
      {"0.1", 'f', "3dcccccd"},
      {"-0.0", 'f', "80000000"},
      {"0", 'd', "0000000000000000"},
      {"inf", 'f', "7f800000"},
      {"-Infinity", 'f', "ff800000"},
      {"nan", 'd', "7fffffffffffffff"},
      {"-nan", 'f', "7fffffff"},
      {"3.4028235e38", 'f', "7f7fffff"},
      {"1.17549435e-38", 'f', "00800000"},
      {"2.2250738585072014e-308", 'd', "0010000000000000"},
      {"1e-320", 'd', "00000000000007e8"},
      {"4.9406564584124654e-324", 'd', "0000000000000001"},
      {"1e-324", 'd', "0000000000000000"},
      {"1e-45", 'f', "00000001"},
      {"123456789", 'd', "419d6f3454000000"},
      {"0.5", 'f', "3f000000"},
      {"1.5e3", 'd', "4097700000000000"},
      {"000123.4500e-2", 'd', "3ff3c083126e978d"},
      {"1.0e", 'f', "3f800000"},
  };
  for (const Case &c : cases) EXPECT_EQ(pack(c.text, c.letter), c.bits) << c.text;
}

TEST(FloatTest, TooLargeOrTooSmallIsTheInvalidPattern) {
  // The invalid pattern is also what a nan literal gives, so the error count is what tells the two
  // apart.
  int before = had_errors();
  EXPECT_EQ(pack("1e39", 'f'), "7fffffff");
  EXPECT_EQ(pack("1e-330", 'd'), "7fffffffffffffff");
  EXPECT_EQ(pack("1e9999", 'd'), "7fffffffffffffff");
  EXPECT_EQ(had_errors(), before + 3);
}

TEST(FloatTest, IntegersUpToTheMantissaAreExact) {
  // A double has 53 significant bits, so each of these values converts without rounding and the
  // host's bits are the exact answer.
  for (long long v : {1LL, 3LL, 1000000007LL, (1LL << 53) - 1, 1LL << 53}) {
    char text[32];
    snprintf(text, sizeof text, "%lld", v);
    double d = static_cast<double>(v);
    uint64_t want;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules.
    memcpy(&want, &d, sizeof want);
    char hex[20];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(want));
    EXPECT_EQ(pack(text, 'd'), hex) << text;
  }
}

TEST(FloatTest, EveryDigitTakesPart) {
  // 1 + 2^-53 lies halfway between 1 and the next double: the tie goes to
  // the even 1, and any later digit that is not zero rounds up.
  const char *half = "1.00000000000000011102230246251565404236316680908203125";
  EXPECT_EQ(pack(half, 'd'), "3ff0000000000000");
  // The only digit that breaks the tie comes after 2000 zeros, so a parser that kept a limited
  // number of digits would round down to 1.
  std::string above = std::string(half) + std::string(2000, '0') + "1";
  EXPECT_EQ(pack(above.c_str(), 'd'), "3ff0000000000001");
  std::string below = "1.000000000000000111022302462515654042363166809082031249999999";
  EXPECT_EQ(pack(below.c_str(), 'd'), "3ff0000000000000");
  // Zeros after the mark do not use up digits.
  EXPECT_EQ(pack("0.000000001234567", 'f'), "30a9ad77");
  EXPECT_EQ(pack("100000000000000000000000000000", 'd'), pack("1e29", 'd'));
}

TEST(FloatTest, ScannerStopsAfterTheNumber) {
  littlenum words[6];
  char text[] = "2.5e+2,7";
  // The returned pointer is the first character not used: the signed exponent is taken and the
  // comma is left for the caller.
  char *end = atof_ieee(text, 'd', words);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, ",7");
}

}  // namespace
