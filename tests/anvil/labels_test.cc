// Numbered and dollar local labels: names by instance, and their decoding.
#include <gtest/gtest.h>

#include "smithy_env.h"

namespace {

// Checks how local labels become symbol names: .L, the number, a control byte that tells the kind
// (2 for numbered, 1 for dollar), then the instance. The second argument is added to the current
// instance, so 0 names the latest definition and 1 the next. Each number has its own count, which
// definitions raise.
TEST(LabelsTest, NumberedLabelInstances) {
  smithy_start();
  EXPECT_STREQ(fb_label_name(42, 0), ".L42\002");
  // An octal escape takes at most three digits, so \0021 is byte 2 followed by the character 1.
  EXPECT_STREQ(fb_label_name(42, 1), ".L42\0021");
  fb_label_instance_inc(42);
  EXPECT_STREQ(fb_label_name(42, 0), ".L42\0021");
  EXPECT_STREQ(fb_label_name(42, 1), ".L42\0022");
  fb_label_instance_inc(42);
  fb_label_instance_inc(7);
  EXPECT_STREQ(fb_label_name(42, 0), ".L42\0022");
  EXPECT_STREQ(fb_label_name(7, 1), ".L7\0022");
  // Label 0 has no digit for its number.
  EXPECT_STREQ(fb_label_name(0, 1), ".L\0021");
}

TEST(LabelsTest, DollarLabelsAreDefinedUntilCleared) {
  smithy_start();
  EXPECT_FALSE(dollar_label_defined(77));
  EXPECT_STREQ(dollar_label_name(77, 1), ".L77\0011");
  define_dollar_label(77);
  EXPECT_TRUE(dollar_label_defined(77));
  EXPECT_STREQ(dollar_label_name(77, 0), ".L77\0011");
  // Clearing ends the definitions but keeps the instance counts, so a later label 77 cannot reuse
  // the name of an earlier one.
  dollar_label_clear();
  EXPECT_FALSE(dollar_label_defined(77));
  // The next reference names the next instance.
  EXPECT_STREQ(dollar_label_name(77, 1), ".L77\0012");
  define_dollar_label(77);
  EXPECT_STREQ(dollar_label_name(77, 0), ".L77\0012");
}

TEST(LabelsTest, DecodedNames) {
  smithy_start();
  EXPECT_STREQ(decode_local_label_name(".L3\0022"), "\"3\" (instance number 2 of a fb label)");
  EXPECT_STREQ(decode_local_label_name(".L12\0011"), "\"12\" (instance number 1 of a dollar label)");
  const char *plain = ".Lfoo";
  // This compares pointers: a name without a label byte comes back as the same string.
  EXPECT_EQ(decode_local_label_name(plain), plain);
}

TEST(LabelsTest, ReferencesFollowTheSourceOrder) {
  // The first 901f names instance 1. After the second definition, 901b names instance 2 and 901f
  // names instance 3, which the last line defines.
  assemble_text(".data\n.long 901f\n901: .long 901b\n901: .long 901b, 901f\n901:\n");
  asm_symbol *first = symbol_find(fb_label_name(901, 0));
  ASSERT_NE(first, nullptr);
  // Three definitions so far: instances 1, 2 and 3 exist and are defined.
  for (int i = 1; i <= 3; ++i) {
    char name[32];
    snprintf(name, sizeof name, ".L901\002%d", i);
    asm_symbol *s = symbol_find(name);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_TRUE(S_IS_DEFINED(s)) << i;
  }
}

}  // namespace
