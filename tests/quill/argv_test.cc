// Argument vectors and response files.
#include "quill/quill.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

// A null vector and an empty one both come out as no strings, so tests that care about null
// compare the pointer itself.
std::vector<std::string> to_strings(char **v) {
  std::vector<std::string> out;
  for (; v != nullptr && *v != nullptr; ++v) out.push_back(*v);
  return out;
}

using words = std::vector<std::string>;

// Quotes may open in the middle of a word, so a'b c'd is the single argument "ab cd". Blank text
// gives one empty argument, not an empty vector, and an unclosed quote runs to the end of the
// text.
TEST(Buildargv, SplitsWithQuotesAndEscapes) {
  struct {
    const char *text;
    words want;
  } cases[] = {
      {"one 'two a' \"three b\" four\\ c", {"one", "two a", "three b", "four c"}},
      {"a'b c'd", {"ab cd"}},
      {"''", {""}},
      {"\"\"", {""}},
      {"", {""}},
      {" \t\n ", {""}},
      {"  lead  trail \n", {"lead", "trail"}},
      {"'it\\'s' \"say \\\"hi\\\"\"", {"it's", "say \"hi\""}},
      {"'a\"b' \"c'd\"", {"a\"b", "c'd"}},
      {"back\\\\slash \\'q", {"back\\slash", "'q"}},
      {"tab\\\tin\\\nnl", {"tab\tin\nnl"}},
      {"\\", {""}},
      {"'unclosed quote", {"unclosed quote"}},
      {"a\vb\fc\rd", {"a", "b", "c", "d"}},
  };
  for (auto &c : cases) {
    char **v = buildargv(c.text);
    EXPECT_EQ(to_strings(v), c.want) << "text: " << c.text;
    freeargv(v);
  }
  EXPECT_EQ(buildargv(nullptr), nullptr);
}

TEST(Buildargv, ManyArguments) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "w" + std::to_string(i) + " ";
  char **v = buildargv(text.c_str());
  words got = to_strings(v);
  // The text ends in a space, which must not add an empty argument after the thousandth.
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got[999], "w999");
  freeargv(v);
}

TEST(Writeargv, RoundTripsThroughBuildargv) {
  scratch_dir dir;
  const char *args[] = {"plain", "two words", "it's", "\"q\"", "back\\slash", "tab\there", "new\nline", nullptr};
  std::string path = dir.file("out");
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_EQ(writeargv(const_cast<char *const *>(args), f), 0);
  // Closing flushes the stream, so the text is complete before the file is opened again for
  // reading.
  fclose(f);
  f = fopen(path.c_str(), "r");
  char text[512] = {};
  // Reading one byte less than the zeroed buffer holds keeps a terminating null for buildargv.
  size_t got = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(text, got), "plain\ntwo\\ words\nit\\'s\n\\\"q\\\"\nback\\\\slash\ntab\\\there\nnew\\\nline\n");
  char **v = buildargv(text);
  // The range stops before the null that ends args, from which no string can be built.
  words want(args, args + 7);
  EXPECT_EQ(to_strings(v), want);
  freeargv(v);
  EXPECT_EQ(writeargv(const_cast<char *const *>(args), nullptr), 1);
}

TEST(Dupargv, DeepCopy) {
  char a[] = "a", b[] = "bc";
  char *v[] = {a, b, nullptr};
  char **copy = dupargv(v);
  EXPECT_EQ(to_strings(copy), (words{"a", "bc"}));
  // A different pointer shows that the texts are copied, not just the array. freeargv could not
  // release a and b, which live on the stack.
  EXPECT_NE(copy[0], a);
  freeargv(copy);
  EXPECT_EQ(dupargv(nullptr), nullptr);
  freeargv(nullptr);
}

// Runs expandargv over args (argv[0] is "prog"), checking the caller's array
// is left alone; returns the arguments after argv[0].
words expand(const words &args) {
  // The vector needs writable texts, so it points into this copy; args stays untouched as the
  // reference for the comparison below.
  std::vector<std::string> keep = args;
  std::vector<char *> v;
  std::string prog = "prog";
  v.push_back(prog.data());
  for (auto &s : keep) v.push_back(s.data());
  v.push_back(nullptr);
  // Keeps the pointers as they were, so that a replaced or reordered element is noticed, not only
  // a changed text.
  std::vector<char *> before = v;
  int argc = static_cast<int>(v.size()) - 1;
  char **argv = v.data();
  expandargv(&argc, &argv);
  EXPECT_EQ(v, before) << "the caller's array is not modified";
  EXPECT_EQ(keep, args) << "nor its texts";
  EXPECT_EQ(argv[argc], nullptr);
  words out;
  for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
  EXPECT_EQ(std::string(argv[0]), "prog");
  // A changed argv is a vector allocated by expandargv and has to be freed. An unchanged one is
  // still v, whose texts belong to keep and prog and must not go to freeargv.
  if (argv != v.data()) freeargv(argv);
  return out;
}

TEST(Expandargv, ResponseFiles) {
  scratch_dir dir;
  std::string quoted = dir.write("quoted", "one 'two a' \"three b\" four\\ c\n");
  std::string empty = dir.write("empty", "");
  // A response file of white space adds no arguments, although buildargv turns the same kind of
  // text into one empty argument.
  std::string blank = dir.write("blank", "  \n\t\n");
  std::string inner = dir.write("inner", "x y");
  std::string outer = dir.write("outer", "@" + inner + "\n");
  std::string mixed = dir.write("mixed", "first @" + inner + " last");
  // Only the name is made and no file is written, so the argument must come through as it stands,
  // "@" included.
  std::string missing = dir.file("missing");
  // The quoted and the escaped form both split into "@" plus the path of inner, and each is then
  // expanded to x and y.
  std::string tricky = dir.write("tricky", "'@" + inner + "' \\@" + inner);

  struct {
    words args, want;
  } cases[] = {
      {{"a", "@" + quoted, "b"}, {"a", "one", "two a", "three b", "four c", "b"}},
      {{"a", "@" + empty, "b"}, {"a", "b"}},
      {{"@" + blank}, {}},
      {{"@" + missing, "z"}, {"@" + missing, "z"}},
      {{"@" + outer}, {"x", "y"}},
      {{"@" + mixed, "@" + mixed}, {"first", "x", "y", "last", "first", "x", "y", "last"}},
      {{"@" + dir.path}, {"@" + dir.path}},  // a directory is not a response file
      {{"@"}, {"@"}},
      {{"plain", "args"}, {"plain", "args"}},
      // Quoting does not hide a leading "@" from the next round of expansion.
      {{"@" + tricky}, {"x", "y", "x", "y"}},
  };
  for (auto &c : cases) EXPECT_EQ(expand(c.args), c.want) << c.args[0];
}

// Calls expandargv directly because the helper fixes argv[0] as "prog", which has no "@" to leave
// alone.
TEST(Expandargv, ProgramNameIsNeverExpanded) {
  scratch_dir dir;
  std::string f = dir.write("f", "x");
  std::string prog = "@" + f, arg = "@" + f;
  char *v[] = {prog.data(), arg.data(), nullptr};
  int argc = 2;
  char **argv = v;
  expandargv(&argc, &argv);
  ASSERT_EQ(argc, 2);
  EXPECT_EQ(std::string(argv[0]), prog);
  EXPECT_EQ(std::string(argv[1]), "x");
  // No check against v is needed here: the second argument was expanded, so argv is a new vector.
  freeargv(argv);
}

TEST(Expandargv, DeepButFiniteNestingIsFine) {
  scratch_dir dir;
  std::string next = dir.write("f0", "bottom");
  // Builds as many nested files as the limit allows, each adding one word before and one after the
  // inner file. With a limit of 3 the result would be a2 a1 bottom z z: 2 * 2 + 1 = 5 words, with
  // bottom at index 2.
  for (int i = 1; i < expandargv_max_depth; ++i)
    next = dir.write("f" + std::to_string(i), "a" + std::to_string(i) + " @" + next + " z");
  words got = expand({"@" + next});
  ASSERT_EQ(got.size(), static_cast<size_t>(2 * (expandargv_max_depth - 1) + 1));
  EXPECT_EQ(got[expandargv_max_depth - 1], "bottom");
}

TEST(ExpandargvDeathTest, SelfInclusionEndsWithAMessage) {
  scratch_dir dir;
  std::string self = dir.file("self");
  dir.write("self", "a @" + self + " b");
  std::string a = dir.file("a"), b = dir.file("b");
  dir.write("a", "@" + b);
  dir.write("b", "@" + a);
  EXPECT_EXIT(expand({"@" + self}), testing::ExitedWithCode(1),
              "^prog: response file `" + self + "' nested too deeply \\(does it include itself\\?\\)\n$");
  // Files a and b include each other, and which of them is named depends on where the limit falls,
  // so the pattern accepts either.
  EXPECT_EXIT(expand({"x", "@" + a}), testing::ExitedWithCode(1),
              "response file `" + dir.path + "/[ab]' nested too deeply");
}

TEST(Expandargv, RandomBytesReturn) {
  scratch_dir dir;
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  const char alphabet[] = "ab '\"\\@\n\t";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Lengths run from 0 to 63, so empty files are tried too. Odd rounds draw from all byte
    // values, even ones from the characters that matter to splitting, without the array's closing
    // null.
    int len = static_cast<int>(rng() % 64);
    for (int i = 0; i < len; ++i)
      text += round % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
    std::string f = dir.write("r", text);
    // Random bytes may include a zero, at which buildargv sees the text end. The result must be
    // non-null even then.
    char **v = buildargv(text.c_str());
    ASSERT_NE(v, nullptr);
    freeargv(v);
    // The returned words are not compared, but the checks inside expand still run on each round.
    expand({"@" + f, "@" + dir.file("nothing")});
  }
}

}  // namespace
