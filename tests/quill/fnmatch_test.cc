// Wildcard matching.
#include "quill/fnmatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Checks the wildcard matcher in two ways: against a table of patterns with known answers, and
// against reference, a plain recursive matcher. Table rows hold flags and the wanted result, 0 for
// a match and 1 for none. The random test sends the same pattern, string and flags to both
// matchers and needs equal answers, so a change in matching rules has to be made in reference too.
// The last two tests try only fnmatch itself, on heavy backtracking and on arbitrary bytes.
TEST(Fnmatch, Cases) {
  struct {
    const char *pattern, *string;
    int flags, want;
  } cases[] = {
      {"*.o", "foo.o", 0, 0},
      {"*.o", ".o", 0, 0},
      {"*.o", "foo.c", 0, 1},
      {"*.o", "foo.o.c", 0, 1},
      {"elf32-*", "elf32-powerpc", 0, 0},
      {"powerpc-*-elf*", "powerpc-tansy-elf", 0, 0},
      {"[!a-c]x", "dx", 0, 0},
      {"[!a-c]x", "bx", 0, 1},
      {"[^a-c]x", "cx", 0, 1},
      {"**a", "a", 0, 0},
      {"**a", "ba", 0, 0},
      {"**a", "ab", 0, 1},
      {"*", "", 0, 0},
      {"*", "anything/at/all", 0, 0},
      {"?", "", 0, 1},
      {"?", "x", 0, 0},
      {"??", "x", 0, 1},
      {"*?", "", 0, 1},
      {"*??*", "ab", 0, 0},
      {"", "", 0, 0},
      {"", "a", 0, 1},
      {"a", "", 0, 1},
      {"a*", "a", 0, 0},
      {"*a*b*c", "xaybzc", 0, 0},
      {"*a*b*c", "xaybzcx", 0, 1},
      {"*aab", "aaab", 0, 0},
      {"a*b*c*d", "abcabcabd", 0, 0},
      {"*a?c", "abacxc", 0, 1},
      {"*[0-9]", "abc7", 0, 0},
      {"*[0-9]x", "a1b2x", 0, 0},
      // Sets.
      {"[abc", "a", 0, 1},
      {"[abc", "[abc", 0, 1},
      {"x[", "x[", 0, 1},
      {"[]]", "]", 0, 0},
      {"[]a]", "a", 0, 0},
      {"[!]]", "]", 0, 1},
      {"[!]]", "a", 0, 0},
      {"[a-]", "-", 0, 0},
      {"[a-]", "b", 0, 1},
      {"[-a]", "-", 0, 0},
      {"[a-c-e]", "d", 0, 1},
      {"[a-c-e]", "-", 0, 0},
      {"[\\]]", "]", 0, 0},
      {"[\\-]", "-", 0, 0},
      {"[a\\-c]", "b", 0, 1},
      {"[a-\\c]", "b", 0, 0},
      {"[x]", "", 0, 1},
      // Escapes, and escapes with nothing left to escape.
      {"a\\*b", "a*b", 0, 0},
      {"a\\*b", "axb", 0, 1},
      {"\\?", "?", 0, 0},
      {"\\?", "x", 0, 1},
      {"*\\*", "ab*", 0, 0},
      {"abc\\", "abc\\", 0, 1},
      {"abc\\", "abc", 0, 1},
      {"*\\", "abc\\", 0, 1},
      {"[a\\", "a", 0, 1},
      {"[a\\", "a\\", 0, 1},
      {"[a-\\", "a", 0, 1},
      {"a\\b", "a\\b", FNM_NOESCAPE, 0},
      {"a\\b", "ab", FNM_NOESCAPE, 1},
      {"abc\\", "abc\\", FNM_NOESCAPE, 0},
      {"[\\]", "\\", FNM_NOESCAPE, 0},
      // Flags.
      {"a?b", "a/b", FNM_PATHNAME, 1},
      {"a[/]b", "a/b", FNM_PATHNAME, 1},
      {"a[!x]b", "a/b", 0, 0},
      {"a/b", "a/b", FNM_PATHNAME, 0},
      {"*", ".x", FNM_PERIOD, 1},
      {"?x", ".x", FNM_PERIOD, 1},
      {"[.]x", ".x", FNM_PERIOD, 1},
      {".*", ".x", FNM_PERIOD, 0},
      {"*", "x.y", FNM_PERIOD, 0},
      {"a/*", "a/.x", FNM_PATHNAME | FNM_PERIOD, 1},
      {"a/?x", "a/.x", FNM_PATHNAME | FNM_PERIOD, 1},
      {"a/?x", "a/.x", FNM_PERIOD, 0},
      {"a", "a/b", FNM_LEADING_DIR, 0},
      {"a", "ab", FNM_LEADING_DIR, 1},
      {"ABC", "abc", FNM_CASEFOLD, 0},
      {"abc", "ABC", 0, 1},
      {"[A-C]x", "bX", FNM_CASEFOLD, 0},
      {"*B", "aab", FNM_CASEFOLD, 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.want)
        << "pattern '" << c.pattern << "' string '" << c.string << "' flags " << c.flags;
}

// The straightforward recursive definition, to check the matcher against.
struct reference {
  const char *start;
  int flags;
  // Returns unsigned values, so bytes from 0x80 up sort above ASCII in set ranges. With
  // FNM_CASEFOLD only A to Z change, as 'B' (66) becomes 98.
  static int fold(char c, int flags) {
    return (flags & FNM_CASEFOLD) && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
  }
  // n == start is tested before n[-1] is read, which keeps the read inside the string. For a/.x
  // with FNM_PATHNAME and FNM_PERIOD, the dot at offset 2 counts because a slash precedes it.
  bool period(const char *n, int f) const {
    return (f & FNM_PERIOD) && *n == '.' && (n == start || ((f & FNM_PATHNAME) && n[-1] == '/'));
  }
  bool one(const char *n, int f) const { return *n && !((f & FNM_PATHNAME) && *n == '/') && !period(n, f); }
  int run(const char *p, const char *n, int f) const {
    for (; *p; ++n) {
      char c = *p++;
      if (c == '?') {
        if (!one(n, f)) return 1;
      } else if (c == '*') {
        if (period(n, f)) return 1;
        for (; *p == '*' || *p == '?'; ++p)
          if (*p == '?' && !one(n++, f)) return 1;
        if (!*p) return 0;
        // Tries the rest of the pattern at each remaining character. The terminator needs no try,
        // since what follows here is a literal, set or escape and wants a character. FNM_PERIOD is
        // dropped, so a dot after a later slash is no longer special.
        for (; *n; ++n)
          if (run(p, n, f & ~FNM_PERIOD) == 0) return 0;
        return 1;
      } else if (c == '[') {
        if (!*n || period(n, f)) return 1;
        bool neg = *p == '!' || *p == '^', hit = false;
        if (neg) ++p;
        auto take = [&](char *c) {  // one member, after any escape
          *c = *p++;
          if (*c == '\\' && !(f & FNM_NOESCAPE)) {
            if (!*p) return false;
            *c = *p++;
          }
          return true;
        };
        // A ] in first place is a member, not the end, also after ! or ^, so []] matches ].
        for (bool first = true;; first = false) {
          // An unclosed set fails even after a hit: [abc does not match a.
          if (!*p) return 1;
          if (*p == ']' && !first) {
            ++p;
            break;
          }
          char lo, hi;
          if (!take(&lo)) return 1;
          hi = lo;
          // A dash makes a range only between two members. In [a-c-e] the first joins a and c and
          // the second stands for itself, so - matches and d does not.
          if (*p == '-' && p[1] && p[1] != ']') {
            ++p;
            if (!take(&hi)) return 1;
          }
          if ((f & FNM_PATHNAME) && (lo == '/' || hi == '/')) return 1;
          // Reading goes on after a hit because p must reach the closing ] and a later error must
          // still fail the match.
          if (fold(*n, f) >= fold(lo, f) && fold(*n, f) <= fold(hi, f)) hit = true;
        }
        if (hit == neg) return 1;
      } else {
        if (c == '\\' && !(f & FNM_NOESCAPE)) {
          if (!*p) return 1;
          c = *p++;
        }
        if (!*n || fold(c, f) != fold(*n, f)) return 1;
      }
    }
    return *n == '\0' || ((f & FNM_LEADING_DIR) && *n == '/') ? 0 : 1;
  }
};

TEST(Fnmatch, AgreesWithTheRecursiveDefinition) {
  std::mt19937 rng(2024);
  const char pattern_chars[] = "ab*?[]!^-\\/.";
  const char string_chars[] = "ab/.-]\\";
  for (int i = 0; i < 200000; ++i) {
    std::string p, s;
    for (int k = static_cast<int>(rng() % 9); k > 0; --k) p += pattern_chars[rng() % (sizeof pattern_chars - 1)];
    for (int k = static_cast<int>(rng() % 9); k > 0; --k) s += string_chars[rng() % (sizeof string_chars - 1)];
    int flags = static_cast<int>(rng() % 32);
    // start must be the same pointer that run() gets, because period() compares addresses.
    reference ref{s.c_str(), flags};
    ASSERT_EQ(fnmatch(p.c_str(), s.c_str(), flags), ref.run(p.c_str(), s.c_str(), flags))
        << "pattern '" << p << "' string '" << s << "' flags " << flags;
  }
}

// There is no b at first, so a matcher that retried each of the 41 stars at each position would
// hardly finish. No time is measured; slowness shows only as a long run.
TEST(Fnmatch, ManyStarsStayFast) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  std::string string(20000, 'a');
  EXPECT_EQ(fnmatch(pattern.c_str(), string.c_str(), 0), FNM_NOMATCH);
  string += 'b';
  EXPECT_EQ(fnmatch(pattern.c_str(), string.c_str(), 0), 0);
}

TEST(Fnmatch, RandomBytesReturn) {
  std::mt19937 rng(99);
  for (int i = 0; i < 50000; ++i) {
    std::string p, s;
    // Bytes run from 1 to 255; a zero would cut the C string short.
    for (int k = static_cast<int>(rng() % 24); k > 0; --k) p += static_cast<char>(1 + rng() % 255);
    for (int k = static_cast<int>(rng() % 24); k > 0; --k) s += static_cast<char>(1 + rng() % 255);
    int r = fnmatch(p.c_str(), s.c_str(), static_cast<int>(rng() % 32));
    ASSERT_TRUE(r == 0 || r == FNM_NOMATCH);
  }
}

}  // namespace
