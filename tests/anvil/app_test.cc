// The input preprocessor: canonical forms of statements, comments,
// character constants and line markers, and resumption when the output
// buffer fills.
#include <gtest/gtest.h>

#include "smithy_env.h"

namespace {

std::string input;
size_t input_pos;

size_t from_string(char *buf, size_t size) {
  size_t n = std::min(size, input.size() - input_pos);
  memcpy(buf, input.data() + input_pos, n);
  input_pos += n;
  return n;
}

// Scrubs text in pieces of at most `chunk` output bytes.
std::string scrub(const std::string &text, size_t chunk = 4096) {
  smithy_start();
  input = text;
  input_pos = 0;
  std::string out;
  std::vector<char> buf(chunk);
  for (;;) {
    size_t n = do_scrub_chars(from_string, buf.data(), chunk);
    out.append(buf.data(), n);
    if (n < chunk) break;
  }
  return out;
}

TEST(AppTest, CanonicalStatements) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"  nop\n", " nop\n"},
      {"add r1, r2, r3 # x\n", "add r1,r2,r3\n"},
      {"lab : lwz r3, 8 (r1)\n", "lab:lwz r3,8(r1)\n"},
      {".long 1 2\n", ".long 1 2\n"},
      {"li r3, 'a\n", "li r3,97\n"},
      {"x: .long 1 /* c */ + 2\n", "x:.long 1+2\n"},
      {"# 12 \"f.c\" 2\n", "\t.linefile 12\"f.c\"2\n"},
      {".ascii \"a # b ; c\"  # d\n", ".ascii \"a # b ; c\"\n"},
      {".long a / b\n", ".long a/b\n"},
      {"nop ; nop\n", "nop; nop\n"},
      {"mov\t%r1,\t'\\n\n", "mov %r1,10\n"},
      {".byte '\\\\, '\\t\n", ".byte 92,9\n"},
      {"nop\r\n", "nop \n"},
      {"\\arg \\arg2\n", "\\arg \\arg2\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(scrub(c.in), c.out) << c.in;
}

TEST(AppTest, BlockCommentsKeepTheLineCount) {
  // The comment is one space; its newlines come after the next newline.
  EXPECT_EQ(scrub(".long 1 /* a\nb\nc */ + 2\n.long 3\n"), ".long 1+2\n\n\n.long 3\n");
}

TEST(AppTest, EndOfInput) {
  int before = had_warnings();
  EXPECT_EQ(scrub(".long 1"), ".long 1\n");
  EXPECT_EQ(scrub(".long 1   "), ".long 1\n");
  EXPECT_EQ(scrub(".byte '"), ".byte 0\n");
  EXPECT_EQ(scrub(".ascii \"ab"), ".ascii \"ab\"\n");
  // A backslash last in a string: the quote written twice, the string still closed.
  EXPECT_EQ(scrub(".ascii \"a\\"), ".ascii \"a\\\"\"\n");
  EXPECT_EQ(scrub("   "), "");
  EXPECT_GE(had_warnings(), before + 5);
}

TEST(AppTest, TinyOutputBuffersGiveTheSameText) {
  const std::string text = "lab : .long 'a, 1 /* c\n */ + 2 # x\n\t.ascii \"q\\\"r\\\nz\"\n# 3 \"f\"\n";
  std::string whole = scrub(text);
  EXPECT_EQ(scrub(text, 1), whole);
  EXPECT_EQ(scrub(text, 2), whole);
  EXPECT_EQ(scrub(text, 3), whole);
}

}  // namespace
