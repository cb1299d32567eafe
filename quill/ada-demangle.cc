// Decoding of the Ada names of the "ravel" style: "__" between the parts of
// an expanded name, operators spelled "O" and a word, and suffixes for
// overloading, tasks, protected objects and elaboration routines.  Anything
// else comes back in angle brackets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quill/demangle.h"
#include "quill/quill.h"

namespace {

struct ada_operator {
  const char *code;
  const char *text;
};

const ada_operator ada_operators[] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"}, {nullptr, nullptr},
};

inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decoded text, grown as needed.
struct ada_output {
  char *buf;
  size_t len;
  size_t size;

  void put(const char *s, size_t n) {
    if (len + n + 1 > size) {
      size = 2 * (len + n + 1);
      buf = static_cast<char *>(xrealloc(buf, size));
    }
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
  }
  void put(const char *s) { put(s, strlen(s)); }
  void put(char c) { put(&c, 1); }
};

enum class ada_step { next_entity, complete, unknown };

// What may follow an entity or its overloading suffix.
ada_step ada_suffix_checks(const char *&p, ada_output &out) {
  if (p[0] == 'T' && p[1] == 'K') {
    if (p[2] == 'B' && p[3] == '\0') return ada_step::complete;  // a task body
    if (p[2] == '_' && p[3] == '_') {
      out.put('.');
      p += 4;
      return ada_step::next_entity;
    }
    return ada_step::unknown;
  }
  if ((p[0] == 'P' || p[0] == 'N') && p[1] == '\0') return ada_step::complete;  // a protected subprogram
  if (p[0] == 'E' && p[1] == '\0') return ada_step::unknown;                    // an exception
  if (p[0] == 'N' || p[0] == 'S') return ada_step::unknown;                     // enumeration tables
  if (p[0] == 'X') {
    if (p[1] == 'n' || p[1] == 'b')
      p += 2;
    else if (p[1] == '\0')
      return ada_step::complete;
  }
  if (p[0] == '.' && is_digit(p[1])) {
    // A nested subprogram.
    ++p;
    while (is_digit(*p)) ++p;
  }
  return *p == '\0' ? ada_step::complete : ada_step::unknown;
}

// After an entity, by what follows it.
ada_step ada_after_entity(const char *&p, ada_output &out) {
  if (p[0] == '_' && p[1] == '_' && is_digit(p[2])) {
    // An overloading suffix.
    p += 2;
    while (is_digit(*p)) ++p;
    while (p[0] == '_' && is_digit(p[1])) {
      ++p;
      while (is_digit(*p)) ++p;
    }
    return ada_suffix_checks(p, out);
  }
  if (strcmp(p, "___elabb") == 0) {
    out.put("'Elab_Body");
    return ada_step::complete;
  }
  if (strcmp(p, "___elabs") == 0) {
    out.put("'Elab_Spec");
    return ada_step::complete;
  }
  if (p[0] == '_' && p[1] == '_') {
    out.put('.');
    p += 2;
    return ada_step::next_entity;
  }
  if (p[0] == '_' && (p[1] == 'B' || p[1] == 'E')) {
    // An entry body or a barrier function.
    const char *q = p + 2;
    while (is_digit(*q)) ++q;
    return q[0] == 's' && q[1] == '\0' ? ada_step::complete : ada_step::unknown;
  }
  if (p[0] == '_') return ada_step::unknown;
  return ada_suffix_checks(p, out);
}

bool ada_decode(const char *name, ada_output &out) {
  if (!is_lower(name[0])) return false;
  const char *p = name;
  for (;;) {
    if (is_lower(*p)) {
      const char *s = p;
      while (is_lower(*p) || is_digit(*p) || (p[0] == '_' && (is_lower(p[1]) || is_digit(p[1])))) ++p;
      out.put(s, static_cast<size_t>(p - s));
    } else if (*p == 'O') {
      const ada_operator *op = ada_operators;
      while (op->code != nullptr && strncmp(p, op->code, strlen(op->code)) != 0) ++op;
      if (op->code == nullptr) return false;
      out.put('"');
      out.put(op->text);
      out.put('"');
      p += strlen(op->code);
    } else {
      return false;
    }
    switch (ada_after_entity(p, out)) {
      case ada_step::next_entity: break;
      case ada_step::complete: return true;
      case ada_step::unknown: return false;
    }
  }
}

}  // namespace

char *ada_demangle(const char *mangled, int options) {
  (void)options;
  // A library-level subprogram.
  if (strncmp(mangled, "_ada_", 5) == 0) mangled += 5;
  size_t len = strlen(mangled);
  ada_output out{static_cast<char *>(xmalloc(len + 3)), 0, len + 3};
  out.buf[0] = '\0';
  if (ada_decode(mangled, out)) return out.buf;
  free(out.buf);
  char *demangled = static_cast<char *>(xmalloc(len + 3));
  if (mangled[0] == '<')
    memcpy(demangled, mangled, len + 1);
  else
    snprintf(demangled, len + 3, "<%s>", mangled);
  return demangled;
}
