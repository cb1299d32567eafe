// Wildcard matching without recursion: after a "*" only the most recent star
// ever needs to be tried at a later position, because everything that follows
// a star matches the same way wherever it starts (the leading-period rule
// applies only before the first star).  Time is at most pattern length times
// string length.
#include "quill/fnmatch.h"

namespace {

struct matcher {
  const char *string;  // start of the string, for the leading-period rule
  int flags;

  int fold(char c) const {
    unsigned char u = static_cast<unsigned char>(c);
    return (flags & FNM_CASEFOLD) && u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
  }
  bool escapes() const { return (flags & FNM_NOESCAPE) == 0; }

  // A "." that only a "." in the pattern may match.
  bool protected_period(const char *n) const {
    return (flags & FNM_PERIOD) && *n == '.' && (n == string || ((flags & FNM_PATHNAME) && n[-1] == '/'));
  }

  // What "?" accepts.
  bool any_char(const char *n) const {
    return *n != '\0' && !((flags & FNM_PATHNAME) && *n == '/') && !protected_period(n);
  }

  // The set starting after "[" at p against the character at n; on a match,
  // *end is the pattern just after the closing "]".
  bool bracket(const char *p, const char *n, const char **end) const {
    if (*n == '\0' || protected_period(n)) return false;
    int ch = fold(*n);
    bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    // One member character at p, after any escape; false when the pattern
    // ends first.
    auto member = [this, &p](char *c) {
      *c = *p++;
      if (*c == '\\' && escapes()) {
        if (*p == '\0') return false;  // nothing left to escape
        *c = *p++;
      }
      return true;
    };
    bool matched = false;
    for (bool first = true;; first = false) {
      if (*p == '\0') return false;  // no closing "]"
      if (*p == ']' && !first) {
        ++p;
        break;
      }
      char c, hi;
      if (!member(&c)) return false;
      hi = c;
      if (*p == '-' && p[1] != ']' && p[1] != '\0') {
        ++p;
        if (!member(&hi)) return false;
      }
      if ((flags & FNM_PATHNAME) && (c == '/' || hi == '/')) return false;
      if (ch >= fold(c) && ch <= fold(hi)) matched = true;
    }
    *end = p;
    return matched != negate;
  }

  int match(const char *p, const char *n) {
    // Where to resume after a failure: the pattern after the latest star and
    // the string position last tried for it.
    const char *star_p = nullptr, *star_n = nullptr;
    for (;;) {
      char c = *p;
      if (c == '\0') {
        if (*n == '\0' || ((flags & FNM_LEADING_DIR) && *n == '/')) return 0;
        goto fail;
      }
      ++p;
      switch (c) {
        case '?':
          if (!any_char(n)) goto fail;
          ++n;
          continue;

        case '*':
          if (protected_period(n)) goto fail;
          // Fold the run of "*" and "?" that follows; each "?" takes one character.
          for (; *p == '*' || *p == '?'; ++p) {
            if (*p == '?') {
              if (!any_char(n)) goto fail;
              ++n;
            }
          }
          if (*p == '\0') return 0;
          flags &= ~FNM_PERIOD;
          star_p = p;
          star_n = n;
          goto candidate;

        case '[': {
          const char *end;
          if (!bracket(p, n, &end)) goto fail;
          p = end;
          ++n;
          continue;
        }

        case '\\':
          if (escapes()) {
            c = *p;
            if (c == '\0') goto fail;  // a trailing escape matches nothing
            ++p;
          }
          [[fallthrough]];
        default:
          if (*n == '\0' || fold(c) != fold(*n)) goto fail;
          ++n;
          continue;
      }

    fail:
      if (star_p == nullptr) return FNM_NOMATCH;
      ++star_n;
    candidate : {
      // The next position where the pattern after the star can begin.
      char next = *star_p;
      char want = next == '\\' && escapes() ? star_p[1] : next;
      while (*star_n != '\0' && next != '[' && fold(*star_n) != fold(want)) ++star_n;
      if (*star_n == '\0') return FNM_NOMATCH;
      p = star_p;
      n = star_n;
    }
    }
  }
};

}  // namespace

int fnmatch(const char *pattern, const char *string, int flags) {
  matcher m{string, flags};
  return m.match(pattern, string);
}
