// Shell-style wildcard matching: "*", "?", bracket sets with ranges and "!" or
// "^" negation, backslash escapes.  Never include the host's <fnmatch.h>: this
// matcher is the one the programs use.
#ifndef QUILL_FNMATCH_H
#define QUILL_FNMATCH_H

inline constexpr int FNM_PATHNAME = 1;     // "/" in the string only matched by "/"
inline constexpr int FNM_NOESCAPE = 2;     // backslash is an ordinary character
inline constexpr int FNM_PERIOD = 4;       // a leading "." must be matched by "."
inline constexpr int FNM_LEADING_DIR = 8;  // the pattern may stop before a "/"
inline constexpr int FNM_CASEFOLD = 16;    // compare after ASCII lower-casing
inline constexpr int FNM_NOMATCH = 1;

// 0 when the whole string matches the pattern, FNM_NOMATCH when it does not.
int fnmatch(const char *pattern, const char *string, int flags);

#endif
