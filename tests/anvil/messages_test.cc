// Diagnostics: the one header, the position prefix, the range messages and
// the cut of long texts.
#include <gtest/gtest.h>

#include "smithy/as.h"

namespace {

// Captures standard error around the reporting calls and compares the complete text, along with
// the global error and warning counts. The header takes its file name from the first message and
// is not repeated when the next one names another file.
TEST(MessagesTest, HeaderOnceThenPositions) {
  testing::internal::CaptureStderr();
  int errors = had_errors();
  anvil_bad_where("x.s", 12, "first %d", 1);
  anvil_warn_where("y.s", 3, "second");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "x.s: Assembler messages:\nx.s:12: Error: first 1\ny.s:3: Warning: second\n");
  EXPECT_EQ(had_errors(), errors + 1);
}

TEST(MessagesTest, WarningsSuppressedLeaveNoTrace) {
  testing::internal::CaptureStderr();
  flag_no_warnings = 1;
  int warnings = had_warnings();
  anvil_warn_where("x.s", 1, "hidden");
  // The flag is global, so it is reset before the checks to keep later warnings visible.
  flag_no_warnings = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(had_warnings(), warnings);
}

TEST(MessagesTest, RangeMessages) {
  testing::internal::CaptureStderr();
  anvil_bad_value_out_of_range("operand", 5, 0, 4, "r.s", 1);
  // Larger values are printed as 16 hex digits: 2000 is 0x7d0 and 1023 is 0x3ff.
  anvil_bad_value_out_of_range("operand", 2000, 0, 1023, "r.s", 2);
  // 6 lies between the bounds, so the complaint is about the multiple: 4 is the lowest set bit of
  // 32764.
  anvil_bad_value_out_of_range("operand", 6, -32768, 32764, "r.s", 3);
  // A null operand name prints as nothing, which leaves two spaces before "out".
  anvil_warn_value_out_of_range(nullptr, -5, 0, 7, "r.s", 4);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "r.s: Assembler messages:\n"
            "r.s:1: Error: operand out of range (5 is not between 0 and 4)\n"
            "r.s:2: Error: operand out of range (0x00000000000007d0 is not between 0x0000000000000000 and "
            "0x00000000000003ff)\n"
            "r.s:3: Error: operand out of domain (6 is not a multiple of 4)\n"
            "r.s:4: Warning:  out of range (-5 is not between 0 and 7)\n");
}

TEST(MessagesTest, LongTextsAreCut) {
  testing::internal::CaptureStderr();
  std::string text(3000, 'x');
  anvil_bad_where("l.s", 1, "%s", text.c_str());
  std::string out = testing::internal::GetCapturedStderr();
  // Of the 3000 characters 1999 remain. The cut applies to the message body, so the prefix and the
  // newline are still whole.
  std::string want = "l.s: Assembler messages:\nl.s:1: Error: " + std::string(1999, 'x') + "\n";
  EXPECT_EQ(out, want);
}

TEST(MessagesTest, NoPositionBeforeAnyFile) {
  testing::internal::CaptureStderr();
  // With no input file known, both the header and the message go without a file name.
  anvil_bad("unrecognized option -%c%s", 'q', "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Assembler messages:\nError: unrecognized option -q\n");
}

}  // namespace
