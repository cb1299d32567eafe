// Argument types of stub methods: a method variant whose stabs give only
// the mangled argument part of its linker name gets its physical name
// built and its argument types recovered, from the older mangling of the
// compiler family or, for "_Z" names, from the demangler's component tree.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lathe/lathecomm.h"
#include "lathe/stabs.h"
#include "quill/demangle.h"
#include "quill/safe-ctype.h"

namespace {

// Turns the argument part of a method stab into a method type and a physical name.
// parse_stab_argtypes builds or adopts the physical name, then sends "_Z" names to v3_decoder,
// which walks the demangler's component tree, and the others to demangler, a recursive descent
// reader over the text. The demangler methods advance a shared text pointer and return false on
// failure. Given a null result pointer they check and skip the text without making types.
// Parameter and class texts are remembered in typestrings by position, since later codes refer
// back to them by index.
void bad_mangled_name(const char *text) { fprintf(stderr, _("bad mangled name `%s'\n"), text); }

// More arguments than any real signature holds come only from damaged
// input; repeat counts beyond it would make the decoder spin.
constexpr size_t max_arguments = 65536;
// Nesting limit for both decoders, so that a long run of, say, 'P' codes in damaged input ends in
// an error and not in an exhausted stack.
constexpr unsigned int max_depth = 500;

// A piece of the mangled text, not NUL-terminated and not owned. It points into the name being
// decoded, which must stay in place while the decoder runs.
struct type_text {
  const char *start;
  size_t length;
};

// The decoder state of one old-style name.
struct demangler {
  debug_handle *dhandle = nullptr;
  stab_handle *info = nullptr;
  // The parameter types of the method itself; nested function types collect theirs in local
  // vectors.
  std::vector<debug_type *> args;
  // Tells an empty parameter list that was read from one that was never reached.
  bool have_args = false;
  bool varargs = false;
  // Texts that 'T' and 'N' codes refer to by index, in the order they were read. Text is kept
  // instead of types because a skipped part makes no types; a reference reads the text again.
  std::vector<type_text> typestrings;
  // Current nesting of type(), raised and lowered by depth_step.
  unsigned int depth = 0;

  // Reports the text and returns false, so that callers can write "return fail(...)".
  bool fail(const char *text) {
    bad_mangled_name(text);
    return false;
  }

  void remember(const char *start, size_t length) { typestrings.push_back(type_text{start, length}); }

  // Digits as one number; false when there are none.
  static bool number(const char **pp, uint64_t *value) {
    if (!ISDIGIT(**pp)) return false;
    uint64_t v = 0;
    while (ISDIGIT(**pp)) {
      uint64_t d = uint64_t(**pp - '0');
      // Stops at UINT64_MAX instead of wrapping, so an oversized count stays oversized and fails
      // the length checks made on it.
      v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
      ++*pp;
    }
    *value = v;
    return true;
  }

  // One digit, or several digits followed by '_'.
  static bool get_count(const char **pp, uint64_t *count) {
    if (!ISDIGIT(**pp)) return false;
    *count = uint64_t(**pp - '0');
    ++*pp;
    // The longer form holds only if '_' ends the digits: "12_" gives 12, while "12x" gives 1 and
    // leaves "2x" to be read.
    if (ISDIGIT(**pp)) {
      const char *p = *pp;
      uint64_t n = *count;
      while (ISDIGIT(*p)) {
        uint64_t d = uint64_t(*p - '0');
        n = n > (UINT64_MAX - d) / 10 ? UINT64_MAX : n * 10 + d;
        ++p;
      }
      if (*p == '_') {
        *count = n;
        *pp = p + 1;
      }
    }
    return true;
  }

  // A count and that many characters.
  bool counted_name(const char **pp, const char *orig, const char **name, size_t *length) {
    uint64_t n;
    // strnlen looks no further than the terminating NUL, so a count larger than the text left is
    // refused before the pointer moves.
    if (!number(pp, &n) || strnlen(*pp, size_t(n)) < n) return fail(orig);
    *name = *pp;
    *length = size_t(n);
    *pp += n;
    return true;
  }

  // Looks a type up by name and falls back to the second argument. Callers pass null there and
  // make the type afterwards, because an argument is evaluated before the call and would create a
  // type even when the name is found.
  debug_type *named_or_made(const char *name, debug_type *made_if_absent) {
    if (debug_type *t = debug_find_named_type(dhandle, name)) return t;
    return made_if_absent;
  }

  bool qualified(const char **pp, debug_type **ptype);
  bool templ(const char **pp, std::string *pname);
  bool class_name(const char **pp, const char **start);
  bool args_list(const char **pp, std::vector<debug_type *> *out, bool *pvarargs);
  bool arg(const char **pp, std::vector<debug_type *> *out);
  bool type(const char **pp, debug_type **ptype);
  // A one-letter derivation (pointer, reference, const) of the type that
  // follows the letter.
  bool derived_type(const char **pp, debug_type **ptype, debug_type *(*make)(debug_handle *, debug_type *)) {
    ++*pp;
    if (!type(pp, ptype)) return false;
    if (ptype != nullptr) *ptype = make(dhandle, *ptype);
    return true;
  }
  bool fund_type(const char **pp, debug_type **ptype);
  bool signature(const char **pp);
};

// Reads a nested class name: 'Q', the number of levels, then a counted name or template for each.
// "Q23Foo3Bar" is Bar inside Foo. Ten or more levels are written between underscores, as in
// "Q_12_". With a null ptype the names are only stepped over.
bool demangler::qualified(const char **pp, debug_type **ptype) {
  const char *orig = *pp;
  uint64_t qualifiers;
  switch ((*pp)[1]) {
    case '_': {
      const char *p = *pp + 2;
      // A leading zero is refused, and the closing '_' is required to part the level count from
      // the first name's length.
      if (!ISDIGIT(*p) || *p == '0' || !number(&p, &qualifiers) || *p != '_') return fail(orig);
      *pp = p + 1;
      break;
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      qualifiers = uint64_t((*pp)[1] - '0');
      // An underscore may follow the single digit, so "Q2_3Foo" reads like "Q23Foo".
      if ((*pp)[2] == '_') ++*pp;
      *pp += 2;
      break;
    default: return fail(orig);
  }

  // The class found so far; each further name is looked up among its fields first.
  debug_type *context = nullptr;
  // The count drops before the body runs, so inside the loop 0 means the last name.
  while (qualifiers-- > 0) {
    if (**pp == '_') ++*pp;
    if (**pp == 't') {
      std::string name;
      if (!templ(pp, ptype != nullptr ? &name : nullptr)) return false;
      if (ptype != nullptr) {
        // The template's name as worked out by templ serves as its tag; the class found so far
        // plays no part in this lookup.
        context = stab_find_tagged_type(dhandle, info, name.c_str(), name.size(), DEBUG_KIND_CLASS);
        if (context == nullptr) return false;
      }
      continue;
    }

    const char *name;
    size_t len;
    if (!counted_name(pp, orig, &name, &len)) return false;
    if (ptype == nullptr) continue;

    bool found = false;
    // A nested type shows up as a field whose type bears the name. The length is compared too, as
    // the name in the text has no NUL after it.
    if (context != nullptr)
      if (debug_field **fields = debug_get_fields(dhandle, context))
        for (; *fields != nullptr; fields++) {
          debug_type *ft = debug_get_field_type(dhandle, *fields);
          const char *ftname = ft != nullptr ? debug_get_type_name(dhandle, ft) : nullptr;
          if (ftname != nullptr && strlen(ftname) == len && strncmp(ftname, name, len) == 0) {
            context = ft;
            found = true;
            break;
          }
        }
    if (found) continue;
    // The innermost name need not be a class, so an ordinary named type of that name is accepted
    // before a tag is looked for.
    if (qualifiers == 0) {
      std::string copy(name, len);
      if (debug_type *t = debug_find_named_type(dhandle, copy.c_str())) {
        context = t;
        continue;
      }
    }
    // An outer level must be a class since it contains something; for the last one the text does
    // not tell the kind.
    context = stab_find_tagged_type(dhandle, info, name, len, qualifiers > 0 ? DEBUG_KIND_CLASS : DEBUG_KIND_ILLEGAL);
    if (context == nullptr) return false;
  }
  if (ptype != nullptr) *ptype = context;
  return true;
}

// "t", a counted name, the parameter count and the parameters.  With
// PNAME the template's name is worked out through the demangler.
bool demangler::templ(const char **pp, std::string *pname) {
  const char *orig = *pp;
  ++*pp;
  uint64_t n;
  if (!number(pp, &n) || n == 0 || strnlen(*pp, size_t(n)) < n) return fail(orig);
  *pp += n;

  uint64_t params;
  if (!get_count(pp, &params)) return fail(orig);
  for (uint64_t i = 0; i < params; i++) {
    // Ends the loop on a parameter count larger than the text can supply.
    if (**pp == '\0') return fail(orig);
    // 'Z' marks a type parameter. Anything else is a value: its type, then the value in a form
    // that depends on that type. In "t3Arr2Zii10" the two parameters are the type int and the int
    // value 10.
    if (**pp == 'Z') {
      ++*pp;
      if (!type(pp, nullptr)) return false;
      continue;
    }

    const char *p = *pp;
    while (*p != '\0' && strchr("CSUVFMO", *p) != nullptr) ++p;
    // The value's form is chosen from the first letter after the qualifiers, before type() moves
    // past it.
    bool pointerp = false, realp = false, charp = false, boolp = false;
    switch (*p) {
      case 'P':
      case 'p':
      case 'R': pointerp = true; break;
      case 'c': charp = true; break;
      case 'b': boolp = true; break;
      case 'r':
      case 'd':
      case 'f': realp = true; break;
      case 'T':
      case 'v': return fail(orig);
      default: break;
    }
    if (!type(pp, nullptr)) return false;

    // A pointer or reference value is the counted name of a symbol, which must not be empty.
    if (pointerp) {
      const char *name;
      size_t len;
      if (!counted_name(pp, orig, &name, &len)) return false;
      if (len == 0) return fail(orig);
    } else if (charp) {
      // An 'm' may stand before the digits here and in the numeric forms below; the value itself
      // is not kept.
      if (**pp == 'm') ++*pp;
      uint64_t v;
      if (!number(pp, &v) || v == 0) return fail(orig);
    } else if (boolp) {
      uint64_t v;
      if (!number(pp, &v) || (v != 0 && v != 1)) return fail(orig);
    } else if (realp) {
      if (**pp == 'm') ++*pp;
      while (ISDIGIT(**pp)) ++*pp;
      if (**pp == '.') {
        ++*pp;
        while (ISDIGIT(**pp)) ++*pp;
      }
      if (**pp == 'e') {
        ++*pp;
        while (ISDIGIT(**pp)) ++*pp;
      }
    } else {
      if (**pp == 'm') ++*pp;
      while (ISDIGIT(**pp)) ++*pp;
    }
  }

  if (pname == nullptr) return true;
  // The demangler needs a whole method name, so the template text is put behind a made-up one. The
  // class part of the result, up to "::", is the name wanted.
  std::string text = "NoSuchStrinG__" + std::string(orig, size_t(*pp - orig));
  char *d = cplus_demangle(text.c_str(), DEMANGLE_ANSI);
  if (d == nullptr) return fail(orig);
  const char *end = strstr(d, "::NoSuchStrinG");
  if (end == nullptr) {
    free(d);
    return fail(orig);
  }
  std::string name;
  // Drops the spaces the demangler prints, except one between two closing brackets: "Arr<int, 10>"
  // becomes "Arr<int,10>", while "Vec<Arr<int> >" stays as it is.
  for (const char *s = d; s < end; s++)
    if (*s != ' ' || (!name.empty() && name.back() == '>' && s + 1 < end && s[1] == '>')) name += *s;
  free(d);
  *pname = name;
  return true;
}

// Steps over a counted name. A null *start is set to the first character after the count; one
// already set stays, which lets signature() keep the count and qualifiers in the text it
// remembers.
bool demangler::class_name(const char **pp, const char **start) {
  const char *name;
  size_t len;
  if (!counted_name(pp, *pp, &name, &len)) return false;
  if (*start == nullptr) *start = name;
  return true;
}

// Reads parameters up to '_', 'e' or the end of the text, leaving '_' for the caller to check. An
// 'e' is consumed and means a variable argument list. Whatever out held before is dropped.
bool demangler::args_list(const char **pp, std::vector<debug_type *> *out, bool *pvarargs) {
  const char *orig = *pp;
  if (out != nullptr) out->clear();
  while (**pp != '_' && **pp != '\0' && **pp != 'e') {
    if (**pp == 'N' || **pp == 'T') {
      char code = **pp;
      ++*pp;
      uint64_t repeats = 1, index;
      // 'T' has an index alone, 'N' a repeat count and then an index: "N21" is the type at index 1
      // twice. Indexes start at 0 and must name a text already remembered.
      if ((code == 'N' && !get_count(pp, &repeats)) || !get_count(pp, &index) || index >= typestrings.size() ||
          repeats > max_arguments)
        return fail(orig);
      // Repeats of a remembered type are not remembered again.
      for (uint64_t r = 0; r < repeats; r++) {
        // Fetched afresh for each repeat: type() moves the pointer along, and reading a function
        // type may add to typestrings and move its storage.
        const char *tem = typestrings[size_t(index)].start;
        debug_type *t = nullptr;
        if (!type(&tem, out != nullptr ? &t : nullptr)) return false;
        if (out != nullptr) {
          if (t == nullptr) return false;
          out->push_back(t);
        }
      }
    } else if (!arg(pp, out))
      return false;
    // Bounds the total, since many repeat codes, each within the limit, could still add up to a
    // huge list.
    if (out != nullptr && out->size() > max_arguments) return fail(orig);
  }
  bool varargs = false;
  if (**pp == 'e') {
    varargs = true;
    ++*pp;
  }
  if (pvarargs != nullptr) *pvarargs = varargs;
  return true;
}

// Reads one parameter and remembers its text afterwards, so a parameter can refer only to earlier
// ones and not to itself.
bool demangler::arg(const char **pp, std::vector<debug_type *> *out) {
  const char *start = *pp;
  debug_type *t = nullptr;
  if (!type(pp, out != nullptr ? &t : nullptr)) return false;
  remember(start, size_t(*pp - start));
  if (out != nullptr) {
    if (t == nullptr) return false;
    out->push_back(t);
  }
  return true;
}

// Counts a nesting level for as long as it is in scope, so that each return path, failures
// included, gives the level back.
struct depth_step {
  unsigned int &depth;
  explicit depth_step(unsigned int &d) : depth(d) { ++depth; }
  ~depth_step() { --depth; }
};

// Reads one type of any form. Derivations recurse for the type they apply to, so "PCc" makes char,
// then const char, then the pointer to it. Codes not handled here go to fund_type.
bool demangler::type(const char **pp, debug_type **ptype) {
  const char *orig = *pp;
  depth_step guard(depth);
  if (depth > max_depth) return fail(orig);

  switch (**pp) {
    case 'P':
    case 'p': return derived_type(pp, ptype, debug_make_pointer_type);

    case 'R': return derived_type(pp, ptype, debug_make_reference_type);

    case 'C': return derived_type(pp, ptype, debug_make_const_type);

    case 'A': {
      ++*pp;
      uint64_t high = 0;
      while (ISDIGIT(**pp)) {
        uint64_t d = uint64_t(**pp - '0');
        high = high > (UINT64_MAX - d) / 10 ? UINT64_MAX : high * 10 + d;
        ++*pp;
      }
      // The digits end at '_' and the element type follows: "A9_i" is an array of int made with
      // the bounds 0 and 9. Without digits the upper bound is 0.
      if (**pp != '_') return fail(orig);
      ++*pp;
      if (!type(pp, ptype)) return false;
      if (ptype != nullptr) {
        debug_type *int_type = named_or_made("int", nullptr);
        if (int_type == nullptr) int_type = debug_make_int_type(dhandle, 4, false);
        *ptype = debug_make_array_type(dhandle, *ptype, int_type, 0, int64_t(high), false);
      }
      return true;
    }

    case 'T': {
      ++*pp;
      uint64_t i;
      if (!get_count(pp, &i) || i >= typestrings.size()) return fail(orig);
      // Works on a copy of the pointer: the remembered text is read again while *pp stays just
      // behind the index.
      const char *p = typestrings[size_t(i)].start;
      return type(&p, ptype);
    }

    case 'F': {
      ++*pp;
      std::vector<debug_type *> fargs;
      bool fvarargs = false;
      if (!args_list(pp, ptype != nullptr ? &fargs : nullptr, &fvarargs)) return false;
      // This '_' parts the parameters from the return type, as in "Fi_v" for a function taking int
      // and returning void.
      if (**pp != '_') return fail(orig);
      ++*pp;
      if (!type(pp, ptype)) return false;
      if (ptype != nullptr)
        *ptype = debug_make_function_type(dhandle, *ptype, debug_null_ended(dhandle, fargs), fvarargs);
      return true;
    }

    case 'M':
    case 'O': {
      // 'M' is a method, with 'F' and parameters before the '_'; 'O' goes straight from the class
      // to '_' and the member's type.
      bool memberp = **pp == 'M';
      ++*pp;
      debug_type *class_type = nullptr;
      if (ISDIGIT(**pp)) {
        const char *name;
        size_t len;
        if (!counted_name(pp, orig, &name, &len)) return false;
        if (ptype != nullptr) {
          class_type = stab_find_tagged_type(dhandle, info, name, len, DEBUG_KIND_CLASS);
          if (class_type == nullptr) return false;
        }
      } else if (**pp == 'Q') {
        if (!qualified(pp, ptype != nullptr ? &class_type : nullptr)) return false;
      } else
        return fail(orig);

      std::vector<debug_type *> margs;
      bool mvarargs = false;
      if (memberp) {
        // One qualifier of the method is stepped over; it leaves no trace in the type made.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') return fail(orig);
        ++*pp;
        if (!args_list(pp, ptype != nullptr ? &margs : nullptr, &mvarargs)) return false;
      }
      if (**pp != '_') return fail(orig);
      ++*pp;
      if (!type(pp, ptype)) return false;
      if (ptype != nullptr)
        *ptype = memberp
                     ? debug_make_method_type(dhandle, *ptype, class_type, debug_null_ended(dhandle, margs), mvarargs)
                     : debug_make_offset_type(dhandle, class_type, *ptype);
      return true;
    }

    case 'Q': return qualified(pp, ptype);

    case 'G': ++*pp; return type(pp, ptype);

    default: return fund_type(pp, ptype);
  }
}

// Reads qualifiers and then a basic, class or template type. A basic type is first looked up by
// its usual name and made with a set size only when the file defines none.
bool demangler::fund_type(const char **pp, debug_type **ptype) {
  const char *orig = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  // Qualifiers may come in any order and may repeat. They are gathered first because the sign
  // picks the basic type, while const and volatile wrap the finished one.
  for (bool more = true; more;) switch (**pp) {
      case 'C':
        constp = true;
        ++*pp;
        break;
      case 'U':
        unsignedp = true;
        ++*pp;
        break;
      case 'S':
        signedp = true;
        ++*pp;
        break;
      case 'V':
        volatilep = true;
        ++*pp;
        break;
      default: more = false; break;
    }

  debug_type *t = nullptr;
  bool want = ptype != nullptr;
  switch (**pp) {
    case '\0':
    case '_': bad_mangled_name(orig); return !want;

    case 'v':
      if (want) t = named_or_made("void", nullptr);
      if (want && t == nullptr) t = debug_make_void_type(dhandle);
      ++*pp;
      break;

    case 'x':
    case 'l':
    case 'i':
    case 's': {
      // The sizes in bytes are used only when the lookup by name finds nothing.
      static const struct {
        char code;
        const char *name;
        const char *uname;
        unsigned int size;
      } ints[] = {
          {'x', "long long int", "long long unsigned int", 8},
          {'l', "long int", "long unsigned int", 4},
          {'i', "int", "unsigned int", 4},
          {'s', "short int", "short unsigned int", 2},
      };
      for (const auto &row : ints)
        if (row.code == **pp && want) {
          t = named_or_made(unsignedp ? row.uname : row.name, nullptr);
          if (t == nullptr) t = debug_make_int_type(dhandle, row.size, unsignedp);
        }
      ++*pp;
      break;
    }

    case 'b':
      if (want) {
        t = named_or_made("bool", nullptr);
        if (t == nullptr) t = debug_make_bool_type(dhandle, 4);
      }
      ++*pp;
      break;

    case 'c':
      if (want) {
        // Plain, signed and unsigned char have three names to look up, but a made type differs
        // only in being unsigned or not.
        t = named_or_made(unsignedp ? "unsigned char" : signedp ? "signed char" : "char", nullptr);
        if (t == nullptr) t = debug_make_int_type(dhandle, 1, unsignedp);
      }
      ++*pp;
      break;

    case 'w':
      if (want) {
        t = named_or_made("__wchar_t", nullptr);
        if (t == nullptr) t = debug_make_int_type(dhandle, 2, true);
      }
      ++*pp;
      break;

    case 'r':
    case 'd':
    case 'f':
      if (want) {
        const char *name = **pp == 'r' ? "long double" : **pp == 'd' ? "double" : "float";
        t = named_or_made(name, nullptr);
        if (t == nullptr) t = debug_make_float_type(dhandle, **pp == 'f' ? 4 : 8);
      }
      ++*pp;
      break;

    case 'G':
      ++*pp;
      // type() has its own case for 'G', so this one is reached after a 'U', 'S' or 'V'; here a
      // counted class name must follow.
      if (!ISDIGIT(**pp)) return fail(orig);
      [[fallthrough]];
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      // Null, so that class_name sets it to the name's first character: for "3Foo" the text from
      // hold to *pp is "Foo".
      const char *hold = nullptr;
      if (!class_name(pp, &hold)) return false;
      if (want) {
        const char *end = *pp;
        std::string name(hold, size_t(end - hold));
        t = debug_find_named_type(dhandle, name.c_str());
        // A bare name does not say what kind of tag it is, hence the kind passed here.
        if (t == nullptr) t = stab_find_tagged_type(dhandle, info, hold, name.size(), DEBUG_KIND_ILLEGAL);
        if (t == nullptr) return false;
      }
      break;
    }

    case 't': {
      std::string name;
      if (!templ(pp, want ? &name : nullptr)) return false;
      if (want) {
        t = stab_find_tagged_type(dhandle, info, name.c_str(), name.size(), DEBUG_KIND_CLASS);
        if (t == nullptr) return false;
      }
      break;
    }

    default: return fail(orig);
  }

  if (want) {
    if (constp) t = debug_make_const_type(dhandle, t);
    if (volatilep) t = debug_make_volatile_type(dhandle, t);
    *ptype = t;
  }
  return true;
}

// Reads what follows the function name: the method's qualifiers and class, then its parameters,
// which go into args. The class text takes index 0, so in "3FooiT1" the code T1 repeats the first
// parameter, an int.
bool demangler::signature(const char **pp) {
  const char *orig = *pp;
  const char *hold = nullptr;
  bool expect_func = false;
  bool func_done = false;
  while (**pp != '\0') {
    switch (**pp) {
      case 'Q':
        hold = *pp;
        if (!qualified(pp, nullptr)) return false;
        remember(hold, size_t(*pp - hold));
        expect_func = true;
        hold = nullptr;
        break;

      case 'S':
      case 'C':
      case 'V':
        // Qualifiers of the method; the physical names made above put a
        // 'V' here for a volatile method.
        if (hold == nullptr) hold = *pp;
        // hold stays at the first qualifier, so the text remembered for the class includes it, as
        // in "C3Foo".
        ++*pp;
        break;

      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (hold == nullptr) hold = *pp;
        if (!class_name(pp, &hold)) return false;
        remember(hold, size_t(*pp - hold));
        expect_func = true;
        hold = nullptr;
        break;

      case 'F':
        hold = nullptr;
        // An 'F' introduces the parameter list explicitly, with no class before it.
        func_done = true;
        ++*pp;
        if (!args_list(pp, &args, &varargs)) return false;
        have_args = true;
        break;

      case 't':
        if (hold == nullptr) hold = *pp;
        if (!templ(pp, nullptr)) return false;
        remember(hold, size_t(*pp - hold));
        hold = nullptr;
        expect_func = true;
        break;

      case '_': return fail(orig);

      default:
        // With no class in front, the text is taken as the parameters themselves.
        func_done = true;
        if (!args_list(pp, &args, &varargs)) return false;
        have_args = true;
        break;
    }

    // Once a class has been read the rest is its parameter list. It is read here even when nothing
    // is left, so a method without parameters still sets have_args.
    if (expect_func) {
      func_done = true;
      if (!args_list(pp, &args, &varargs)) return false;
      have_args = true;
    }
  }

  // Reached when the text held nothing but qualifiers: an empty parameter list is recorded.
  if (!func_done) {
    if (!args_list(pp, &args, &varargs)) return false;
    have_args = true;
  }
  return true;
}

// Old-style argument types from the physical name, split after its
// function name at SPLIT (0: find the split).
bool old_style_argtypes(demangler &m, const char *physname, size_t split) {
  // From here on p looks for the "__" between function name and signature. A split known from
  // building the name is used as it is, because the function name may contain "__" itself.
  const char *p;
  if (split != 0)
    p = physname + split;
  else {
    p = strstr(physname, "__");
    if (p == nullptr) return m.fail(physname);
    // The last two characters of a longer run of underscores.
    while (p[2] == '_') p++;
  }

  const char *fname_end;
  // The name starts with the underscores found, so it is either a constructor with no function
  // name or a special name such as "__ct__3Fooi", whose signature follows the second "__".
  if (p == physname) {
    if (ISDIGIT(p[2]) || p[2] == 'Q' || p[2] == 't') {
      // A constructor: the signature follows the "__".
      fname_end = nullptr;
      p += 2;
    } else {
      const char *q = physname;
      while (*q == '_') q++;
      const char *r = strstr(q, "__");
      if (r == nullptr || r[2] == '\0') return m.fail(physname);
      fname_end = r;
      p = r + 2;
    }
  } else {
    if (p[2] == '\0') return m.fail(physname);
    fname_end = p;
    p += 2;
  }

  if (fname_end != nullptr) {
    size_t flen = size_t(fname_end - physname);
    const char *conversion = nullptr;
    if (flen >= 5 && strncmp(physname, "type", 4) == 0 && (physname[4] == '$' || physname[4] == '.'))
      conversion = physname + 5;
    else if (strncmp(physname, "__op", 4) == 0)
      conversion = physname + 4;
    // A conversion operator carries its target type in its name. The type is decoded with a null
    // result, just to check that it is well formed.
    if (conversion != nullptr && !m.type(&conversion, nullptr)) return false;
  }

  if (*p != '\0' && !m.signature(&p)) return false;
  // The remembered texts point into the name and have no use once the signature is read.
  m.typestrings.clear();
  if (!m.have_args) {
    fprintf(stderr, _("no argument types in mangled string\n"));
    return false;
  }
  return true;
}

// New-style ("_Z") names through the demangler's component tree.

struct v3_builtin {
  // Spelled as the demangler prints it, since v3_decoder::arg compares the printed text with this.
  const char *name;
  char kind;  // 'i' integer, 'b' bool, 'f' float, 'v' void
  // In bytes; a fixed size for each name, not taken from the file being read.
  unsigned char size;
  bool is_unsigned;
};

const v3_builtin v3_builtins[] = {
    {"signed char", 'i', 1, false}, {"bool", 'b', 1, false},
    {"char", 'i', 1, false},        {"double", 'f', 8, false},
    {"long double", 'f', 8, false}, {"float", 'f', 4, false},
    {"__float128", 'f', 16, false}, {"unsigned char", 'i', 1, true},
    {"int", 'i', 4, false},         {"unsigned int", 'i', 4, true},
    {"long", 'i', 4, false},        {"unsigned long", 'i', 4, true},
    {"__int128", 'i', 16, false},   {"unsigned __int128", 'i', 16, true},
    {"short", 'i', 2, false},       {"unsigned short", 'i', 2, true},
    {"void", 'v', 0, false},        {"wchar_t", 'i', 4, true},
    {"long long", 'i', 8, false},   {"unsigned long long", 'i', 8, true},
};

using K = demangle_component_kind;

// Builds types from the component tree. The tree has substitutions already resolved, so unlike
// demangler it keeps no remembered texts.
struct v3_decoder {
  debug_handle *dhandle = nullptr;
  stab_handle *info = nullptr;
  unsigned int depth = 0;

  debug_type **arglist(demangle_component *list, bool *pvarargs);
  debug_type *arg(demangle_component *dc, debug_type *context, bool *pvarargs);
};

// Walks the parameter list, a chain in which left is the parameter and right the rest. Returns a
// null-ended array, or null on failure; an empty list gives an array with just the end mark.
debug_type **v3_decoder::arglist(demangle_component *list, bool *pvarargs) {
  *pvarargs = false;
  std::vector<debug_type *> out;
  for (demangle_component *a = list; a != nullptr; a = a->u.children.right) {
    if (a->kind != K::parameter_list) {
      fprintf(stderr, _("Unexpected type in v3 arglist demangling\n"));
      return nullptr;
    }
    // A list node without a parameter stands for an empty list.
    if (a->u.children.left == nullptr) break;
    bool varargs = false;
    debug_type *t = arg(a->u.children.left, nullptr, &varargs);
    // A null type with varargs set is the "..." parameter: it is noted and adds no type. Null
    // without it is a real failure.
    if (t == nullptr) {
      if (varargs) {
        *pvarargs = true;
        continue;
      }
      return nullptr;
    }
    out.push_back(t);
  }
  return debug_null_ended(dhandle, out);
}

// Makes the type for one component, or returns null. Context is the class a name is looked up in,
// when there is one. pvarargs is non-null only for a direct parameter, the one place where "..."
// is allowed.
debug_type *v3_decoder::arg(demangle_component *dc, debug_type *context, bool *pvarargs) {
  if (dc == nullptr) return nullptr;
  depth_step guard(depth);
  if (depth > max_depth) return nullptr;
  if (pvarargs != nullptr) *pvarargs = false;

  switch (dc->kind) {
    case K::name:
      // Inside a class the name is first sought among the types of its fields; failing that, it is
      // looked up as a tag like any other name.
      if (context != nullptr)
        if (debug_field **fields = debug_get_fields(dhandle, context))
          for (; *fields != nullptr; fields++) {
            debug_type *ft = debug_get_field_type(dhandle, *fields);
            const char *ftname = ft != nullptr ? debug_get_type_name(dhandle, ft) : nullptr;
            if (ftname != nullptr && strlen(ftname) == size_t(dc->u.name.length) &&
                strncmp(ftname, dc->u.name.text, size_t(dc->u.name.length)) == 0)
              return ft;
          }
      return stab_find_tagged_type(dhandle, info, dc->u.name.text, size_t(dc->u.name.length), DEBUG_KIND_ILLEGAL);

    case K::qualified_name:
      // The left side is resolved first and becomes the context of the right, so A::B::C is worked
      // out from the outside in.
      context = arg(dc->u.children.left, context, nullptr);
      if (context == nullptr) return nullptr;
      return arg(dc->u.children.right, context, nullptr);

    case K::template_: {
      size_t alc;
      // The printed form of the template is its tag name. The 20 is just a first guess at the
      // length, and the returned string is freed here.
      char *p = cplus_demangle_print(DEMANGLE_PARAMS | DEMANGLE_ANSI, dc, 20, &alc);
      if (p == nullptr) {
        fprintf(stderr, _("Failed to print demangled template\n"));
        return nullptr;
      }
      debug_type *t = stab_find_tagged_type(dhandle, info, p, strlen(p), DEBUG_KIND_CLASS);
      free(p);
      return t;
    }

    case K::standard_substitution:
      return stab_find_tagged_type(dhandle, info, dc->u.name.text, size_t(dc->u.name.length), DEBUG_KIND_ILLEGAL);

    // The debugging types made here have no form for restrict, so the type beneath is returned
    // unchanged.
    case K::restrict_: return arg(dc->u.children.left, context, nullptr);

    case K::volatile_:
    case K::const_:
    case K::pointer:
    case K::reference: {
      debug_type *t = arg(dc->u.children.left, context, nullptr);
      if (t == nullptr) return nullptr;
      switch (dc->kind) {
        case K::volatile_: return debug_make_volatile_type(dhandle, t);
        case K::const_: return debug_make_const_type(dhandle, t);
        case K::pointer: return debug_make_pointer_type(dhandle, t);
        default: return debug_make_reference_type(dhandle, t);
      }
    }

    case K::function_type: {
      debug_type *ret;
      // A missing return type is taken as void.
      if (dc->u.children.left == nullptr)
        ret = debug_make_void_type(dhandle);
      else {
        ret = arg(dc->u.children.left, context, nullptr);
        if (ret == nullptr) return nullptr;
      }
      bool varargs;
      debug_type **args = arglist(dc->u.children.right, &varargs);
      if (args == nullptr) return nullptr;
      return debug_make_function_type(dhandle, ret, args, varargs);
    }

    case K::builtin_type: {
      size_t alc;
      char *p = cplus_demangle_print(DEMANGLE_PARAMS | DEMANGLE_ANSI, dc, 20, &alc);
      if (p == nullptr) {
        fprintf(stderr, _("Couldn't get demangled builtin type\n"));
        return nullptr;
      }
      std::string text = p;
      free(p);
      for (const v3_builtin &b : v3_builtins)
        if (text == b.name) switch (b.kind) {
            case 'i': return debug_make_int_type(dhandle, b.size, b.is_unsigned);
            case 'b': return debug_make_bool_type(dhandle, b.size);
            case 'f': return debug_make_float_type(dhandle, b.size);
            default: return debug_make_void_type(dhandle);
          }
      // "..." arrives as a builtin type. It has no type of its own, so null is returned together
      // with the flag that arglist checks.
      if (text == "...") {
        if (pvarargs != nullptr)
          *pvarargs = true;
        else
          fprintf(stderr, _("Unexpected demangled varargs\n"));
        return nullptr;
      }
      fprintf(stderr, _("Unrecognized demangled builtin type\n"));
      return nullptr;
    }

    default: fprintf(stderr, _("Unrecognized demangle component %d\n"), int(dc->kind)); return nullptr;
  }
}

// Decodes a "_Z" name. Returns the null-ended parameter types, or null after a message or a lookup
// that failed.
debug_type **v3_argtypes(debug_handle *dhandle, stab_handle *info, const char *physname, bool *pvarargs) {
  void *mem = nullptr;
  demangle_component *dc = cplus_demangle_v3_components(physname, DEMANGLE_PARAMS | DEMANGLE_ANSI, &mem);
  if (dc == nullptr) {
    bad_mangled_name(physname);
    free(mem);
    return nullptr;
  }
  debug_type **args = nullptr;
  // A function's tree is a typed name with the name on the left and the function type on the
  // right; a variable's name has no such right side and is refused.
  if (dc->kind != K::typed_name || dc->u.children.right == nullptr || dc->u.children.right->kind != K::function_type)
    fprintf(stderr, _("Demangled name is not a function\n"));
  else {
    v3_decoder d;
    d.dhandle = dhandle;
    d.info = info;
    // The right side of the function type is its parameter list; its return type is not used,
    // since the stab supplies one.
    args = d.arglist(dc->u.children.right->u.children.right, pvarargs);
  }
  // The tree lives in this block, so it can be freed only after arglist has walked it.
  free(mem);
  return args;
}

}  // namespace

// Returns the method type, or null on failure, and sets *pphysname before decoding starts. That
// name is either argtypes itself, which must then outlive its use, or a copy held by the debug
// handle. For a const method "bar" of "Foo" with argtypes "i" the name built is "bar__C3Fooi".
debug_type *parse_stab_argtypes(debug_handle *dhandle, stab_handle *info, debug_type *class_type, const char *fieldname,
                                const char *tagname, debug_type *return_type, const char *argtypes, bool constp,
                                bool volatilep, const char **pphysname) {
  // Some stabs give the whole physical name in argtypes. Constructors are known by "__" and a
  // class code or by "__ct", destructors by "_$_", "_._" or "__dt".
  bool full_physname_constructor = (argtypes[0] == '_' && argtypes[1] == '_' &&
                                    (ISDIGIT(argtypes[2]) || argtypes[2] == 'Q' || argtypes[2] == 't')) ||
                                   strncmp(argtypes, "__ct", 4) == 0;
  bool constructor = full_physname_constructor || (tagname != nullptr && strcmp(fieldname, tagname) == 0);
  bool destructor = (argtypes[0] == '_' && (argtypes[1] == '$' || argtypes[1] == '.') && argtypes[2] == '_') ||
                    strncmp(argtypes, "__dt", 4) == 0;
  bool v3 = argtypes[0] == '_' && argtypes[1] == 'Z';

  const char *physname;
  // Length of the function name in a name built here. It stays 0 for a complete name and for a
  // constructor, whose name part is empty, and then old_style_argtypes finds the split itself.
  size_t split = 0;
  if (destructor || full_physname_constructor || v3)
    physname = argtypes;
  else {
    std::string name_part;
    if (constructor)
      ;
    else if (fieldname[0] == 'o' && fieldname[1] == 'p' && (fieldname[2] == '$' || fieldname[2] == '.')) {
      // An operator's field name has its symbol after the three-character prefix; the physical
      // name needs the mangled operator name in that place.
      const char *opname = cplus_mangle_opname(fieldname + 3, 0);
      if (opname == nullptr) {
        fprintf(stderr, _("No mangling for \"%s\"\n"), fieldname);
        return nullptr;
      }
      name_part.assign(fieldname, 3);
      name_part += opname;
    } else
      name_part = fieldname;

    std::string buf = name_part + "__";
    if (constp) buf += 'C';
    if (volatilep) buf += 'V';
    // A tag with template arguments is left out, because its length and printed text are not how a
    // template is mangled.
    if (tagname != nullptr && strchr(tagname, '<') == nullptr) {
      buf += std::to_string(strlen(tagname));
      buf += tagname;
    }
    buf += argtypes;
    split = name_part.size();
    physname = debug_strdup(dhandle, buf.c_str());
  }
  *pphysname = physname;

  // No argument text means no parameters to decode, and a destructor takes none, so both get an
  // empty list.
  if (*argtypes == '\0' || destructor)
    return debug_make_method_type(dhandle, return_type, class_type, debug_null_ended<debug_type>(dhandle, {}), false);

  debug_type **args;
  bool varargs = false;
  // Tested on the final name, whether it was adopted or built.
  if (physname[0] == '_' && physname[1] == 'Z') {
    args = v3_argtypes(dhandle, info, physname, &varargs);
    if (args == nullptr) return nullptr;
  } else {
    demangler m;
    m.dhandle = dhandle;
    m.info = info;
    if (!old_style_argtypes(m, physname, split)) return nullptr;
    // The vector goes away with the decoder, so the types are moved into a null-ended array for
    // the method type.
    args = debug_null_ended(dhandle, m.args);
    varargs = m.varargs;
  }
  return debug_make_method_type(dhandle, return_type, class_type, args, varargs);
}
