// The option scanner.  The expected messages and orders are this scanner's
// own; the host C library's scanner words its messages differently, so these
// cases also show that the programs link this one.
#include "quill/getopt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Feeds made-up command lines to getopt, getopt_long and getopt_long_only and compares what comes
// back with what is expected. Table rows are scan_case values; run() builds an argv from one,
// calls the chosen scanner until it returns -1, and turns each call into text with describe(). It
// then checks those texts, the stderr output and, if given, the reordered argv. The scanner keeps
// its state in globals, so optind, opterr and POSIXLY_CORRECT are set before a scan's first call.
int flag_var;
// --colo is ambiguous because color and colour both begin with it and return different codes,
// while --col is an exact name and wins. Codes above 1000 cannot clash with a character. Row order
// matters: OptoptAndLongIndex expects colour at index 5. The zero row ends the table.
const long_option longs[] = {
    {"verbose", no_argument, nullptr, 'v'},        {"output", required_argument, nullptr, 'o'},
    {"optional", optional_argument, nullptr, 'O'}, {"flag", no_argument, &flag_var, 42},
    {"color", no_argument, nullptr, 1001},         {"colour", no_argument, nullptr, 1002},
    {"col", no_argument, nullptr, 1003},           {nullptr, 0, nullptr, 0},
};

enum scan_mode { SHORT, LONG, LONG_ONLY };

struct scan_case {
  const char *what;
  scan_mode mode;
  // A leading + stops at the first operand, - returns operands as code 1, and : asks for ':' when
  // an argument is missing. W; lets -W carry a long option.
  const char *optstring;
  std::vector<std::string> args;  // after argv[0] "prog"
  std::vector<std::string> results;
  std::string err;
  std::vector<std::string> argv_after = {};  // empty: not checked
  bool posix = false;
  int opterr_value = 1;
};

// One call's result: the option ("a", "#1001", "flag" for 0, "end@N" for -1
// with optind N), then "=optarg" when optarg is set.
std::string describe(int code) {
  std::string s;
  if (code == -1) return "end@" + std::to_string(optind);
  // The bound of 128 keeps isprint within its range and sends the long codes to the # form. Code
  // 1, an in-order operand, also gets there because it is not printable.
  if (code == 0)
    s = "flag";
  else if (code < 128 && isprint(code))
    s = std::string(1, static_cast<char>(code));
  else
    s = "#" + std::to_string(code);
  // Null and empty differ: --output= gives o= while an option without an argument gives just its
  // letter.
  if (optarg != nullptr) s += "=" + std::string(optarg);
  return s;
}

void run(const scan_case &c) {
  // argv needs writable text and the case is const, so the strings are copied. argv points into
  // texts, which must not change size once the pointers are taken.
  std::vector<std::string> texts = c.args;
  std::vector<char *> argv;
  std::string prog = "prog";
  argv.push_back(prog.data());
  for (auto &t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  if (c.posix)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  // Zero tells the scanner to start afresh; without it a case would carry on from the last one's
  // position.
  optind = 0;
  opterr = c.opterr_value;
  testing::internal::CaptureStderr();
  std::vector<std::string> got;
  // The cap turns a scanner that never returns -1 into a failed comparison instead of a hang.
  for (int i = 0; i < 50; ++i) {
    int code = c.mode == SHORT  ? getopt(argc, argv.data(), c.optstring)
               : c.mode == LONG ? getopt_long(argc, argv.data(), c.optstring, longs, nullptr)
                                : getopt_long_only(argc, argv.data(), c.optstring, longs, nullptr);
    got.push_back(describe(code));
    if (code == -1) break;
  }
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(got, c.results) << c.what;
  EXPECT_EQ(err, c.err) << c.what;
  if (!c.argv_after.empty()) {
    std::vector<std::string> after;
    for (int i = 1; i < argc; ++i) after.push_back(argv[i]);
    EXPECT_EQ(after, c.argv_after) << c.what;
  }
}

// N in end@N is the index of the first operand after reordering, or argc if there is none. In the
// first case argv becomes prog -a -b val x y, so the scan ends at 4. A leading colon changes only
// the returned code; the message is still printed. In -a: the colon is an invalid option.
TEST(Getopt, ShortOptions) {
  const scan_case cases[] = {
      {"permutes operands behind options",
       SHORT,
       "ab:",
       {"x", "-a", "-b", "val", "y"},
       {"a", "b=val", "end@4"},
       "",
       {"-a", "-b", "val", "x", "y"}},
      {"plus stops at the first operand", SHORT, "+ab:", {"x", "-a"}, {"end@1"}, "", {"x", "-a"}},
      {"POSIXLY_CORRECT stops at the first operand",
       SHORT,
       "ab:",
       {"-a", "x", "-a"},
       {"a", "end@2"},
       "",
       {"-a", "x", "-a"},
       true},
      {"-- ends the options",
       SHORT,
       "ab:",
       {"x", "-a", "--", "-b", "y"},
       {"a", "end@3"},
       "",
       {"-a", "--", "x", "-b", "y"}},
      {"-- first", SHORT, "a", {"--", "-a"}, {"end@2"}, ""},
      {"- alone is an operand", SHORT, "a", {"-", "-a"}, {"a", "end@2"}, "", {"-a", "-"}},
      {"clusters", SHORT, "abc", {"-abc", "-ca"}, {"a", "b", "c", "c", "a", "end@3"}, ""},
      {"required argument attached or next",
       SHORT,
       "ab:",
       {"-bval", "-ab", "next", "-abx"},
       {"b=val", "a", "b=next", "a", "b=x", "end@5"},
       ""},
      {"optional argument only attached",
       SHORT,
       "c::",
       {"-cfoo", "-c", "bar"},
       {"c=foo", "c", "end@3"},
       "",
       {"-cfoo", "-c", "bar"}},
      {"missing required argument",
       SHORT,
       "ab:",
       {"-a", "-b"},
       {"a", "?", "end@3"},
       "prog: option requires an argument -- b\n"},
      {"colon asks for ':'", SHORT, ":b:", {"-b"}, {":", "end@2"}, "prog: option requires an argument -- b\n"},
      {"invalid option",
       SHORT,
       "a",
       {"-x", "-a:"},
       {"?", "a", "?", "end@3"},
       "prog: invalid option -- x\nprog: invalid option -- :\n"},
      {"illegal option under POSIXLY_CORRECT",
       SHORT,
       "a",
       {"-x"},
       {"?", "end@2"},
       "prog: illegal option -- x\n",
       {},
       true},
      {"opterr 0 is silent", SHORT, "b:", {"-x", "-b"}, {"?", "?", "end@3"}, "", {}, false, 0},
      {"in-order mode returns operands as 1",
       SHORT,
       "-a",
       {"x", "-a", "y"},
       {"#1=x", "a", "#1=y", "end@4"},
       "",
       {"x", "-a", "y"}},
      {"operands only", SHORT, "a", {"x", "y"}, {"end@1"}, "", {"x", "y"}},
      {"nothing", SHORT, "a", {}, {"end@1"}, ""},
  };
  for (auto &c : cases) run(c);
}

// Messages for ambiguous names and missing arguments quote the text typed, such as --out, but a
// refused argument is reported under the full name: --verb=2 names --verbose. With one dash,
// -verbose is a cluster, so v succeeds and the other six letters each give an error.
TEST(Getopt, LongOptions) {
  const scan_case cases[] = {
      {"exact and abbreviated", LONG, "ab:", {"--verbose", "--verb", "--v"}, {"v", "v", "v", "end@4"}, ""},
      {"ambiguous prefix",
       LONG,
       "",
       {"--colo", "--colou", "--col", "--colo"},
       {"?", "#1002", "#1003", "?", "end@5"},
       "prog: option `--colo' is ambiguous\nprog: option `--colo' is ambiguous\n"},
      {"argument with = or next element",
       LONG,
       "",
       {"--output=f", "--out", "g", "--output="},
       {"o=f", "o=g", "o=", "end@5"},
       ""},
      {"missing required argument",
       LONG,
       "",
       {"--output"},
       {"?", "end@2"},
       "prog: option `--output' requires an argument\n"},
      {"missing argument with leading colon",
       LONG,
       ":",
       {"--out"},
       {":", "end@2"},
       "prog: option `--out' requires an argument\n"},
      {"optional argument only after =",
       LONG,
       "",
       {"--optional", "x", "--optional=y"},
       {"O", "O=y", "end@3"},
       "",
       {"--optional", "--optional=y", "x"}},
      {"no argument allowed",
       LONG,
       "",
       {"--verbose=1", "--verb=2"},
       {"?", "?", "end@3"},
       "prog: option `--verbose' doesn't allow an argument\nprog: option `--verbose' doesn't allow an argument\n"},
      {"unrecognized", LONG, "", {"--nope=3", "--"}, {"?", "end@3"}, "prog: unrecognized option `--nope=3'\n"},
      {"flag", LONG, "", {"--flag"}, {"flag", "end@2"}, ""},
      {"single dash is short",
       LONG,
       "v",
       {"-verbose"},
       {"v", "?", "?", "?", "?", "?", "?", "end@2"},
       "prog: invalid option -- e\nprog: invalid option -- r\nprog: invalid option -- b\n"
       "prog: invalid option -- o\nprog: invalid option -- s\nprog: invalid option -- e\n"},
      {"permutes around long options",
       LONG,
       "",
       {"x", "--output", "f", "y", "--verbose"},
       {"o=f", "v", "end@4"},
       "",
       {"--output", "f", "--verbose", "x", "y"}},
  };
  for (auto &c : cases) run(c);
}

// -v is short when v is in the option string and otherwise an abbreviation of verbose. -abc begins
// no long name, so it falls back to a, then b with argument c. -zz has no such way out, as z is
// not a short option, and gives one error for the whole word.
TEST(Getopt, LongOnly) {
  const scan_case cases[] = {
      {"single dash long", LONG_ONLY, "ab:", {"-verbose", "-out", "f", "-col"}, {"v", "o=f", "#1003", "end@5"}, ""},
      {"single letter in the option string is short", LONG_ONLY, "v", {"-v"}, {"v", "end@2"}, ""},
      {"single letter not in the option string is long", LONG_ONLY, "a", {"-v"}, {"v", "end@2"}, ""},
      {"unrecognized single dash",
       LONG_ONLY,
       "a",
       {"-x", "-zz"},
       {"?", "?", "end@3"},
       "prog: unrecognized option `-x'\nprog: unrecognized option `-zz'\n"},
      {"falls back to short options", LONG_ONLY, "ab:", {"-abc"}, {"a", "b=c", "end@2"}, ""},
      {"no argument allowed, single dash",
       LONG_ONLY,
       "",
       {"-verbose=1"},
       {"?", "end@2"},
       "prog: option `-verbose' doesn't allow an argument\n"},
      {"ambiguous single dash", LONG_ONLY, "", {"-colo"}, {"?", "end@2"}, "prog: option `-colo' is ambiguous\n"},
      {"in-order operands, as the assembler scans",
       LONG_ONLY,
       "-a",
       {"x", "-verbose", "-", "y"},
       {"#1=x", "v", "#1=-", "#1=y", "end@5"},
       ""},
  };
  for (auto &c : cases) run(c);
}

// An unknown name is no error here: W itself comes back with the text in optarg. After an
// ambiguous name or a refused argument optarg still holds the text, hence ?=colo and ?=verbose=1.
// The first case ends at 7 because six arguments follow prog.
TEST(Getopt, WSemicolonTakesALongOption) {
  const scan_case cases[] = {
      {"W name", LONG, "W;", {"-W", "verbose", "-Wout=f", "-W", "out", "g"}, {"v", "o=f", "o=g", "end@7"}, ""},
      {"W ambiguous names the text given",
       LONG,
       "W;",
       {"-W", "colo", "x"},
       {"?=colo", "end@3"},
       "prog: option `-W colo' is ambiguous\n"},
      {"W unknown name", LONG, "W;", {"-Wzap"}, {"W=zap", "end@2"}, ""},
      {"W missing", LONG, "W;", {"-W"}, {"?", "end@2"}, "prog: option requires an argument -- W\n"},
      {"W no argument allowed",
       LONG,
       "W;",
       {"-Wverbose=1"},
       {"?=verbose=1", "end@2"},
       "prog: option `-W verbose' doesn't allow an argument\n"},
      {"W optional without =", LONG, "W;", {"-Woptional"}, {"O", "end@2"}, ""},
  };
  for (auto &c : cases) run(c);
}

TEST(Getopt, OptoptAndLongIndex) {
  std::string prog = "prog", a1 = "-x", a2 = "--colo", a3 = "--colour", a4 = "-b";
  char *argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  optind = 0;
  opterr = 0;
  int index = -1;
  EXPECT_EQ(getopt_long(5, argv, "b:", longs, &index), '?');
  EXPECT_EQ(optopt, 'x');
  EXPECT_EQ(getopt_long(5, argv, "b:", longs, &index), '?');
  // An ambiguous long option leaves 0 here, while the failing short ones leave their letter.
  EXPECT_EQ(optopt, 0);
  EXPECT_EQ(getopt_long(5, argv, "b:", longs, &index), 1002);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(getopt_long(5, argv, "b:", longs, &index), '?');
  EXPECT_EQ(optopt, 'b');
  EXPECT_EQ(getopt_long(5, argv, "b:", longs, &index), -1);
  // opterr is global, so the quiet setting would otherwise reach later callers.
  opterr = 1;
}

TEST(Getopt, RescanAfterResettingOptind) {
  std::string prog = "prog", a = "-a", x = "x";
  char *argv[] = {prog.data(), a.data(), x.data(), nullptr};
  // The second round reuses the same argv after a finished scan; setting optind back to 0 is what
  // makes the answers repeat.
  for (int round = 0; round < 2; ++round) {
    optind = 0;
    EXPECT_EQ(getopt(3, argv, "a"), 'a');
    EXPECT_EQ(getopt(3, argv, "a"), -1);
    EXPECT_EQ(optind, 2);
  }
}

}  // namespace
