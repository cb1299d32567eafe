// Legacy demangler, types and templates: declarators, fundamental types,
// template classes and functions with their type and value arguments, and
// the template forms of the cfront-derived styles.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quill/cplus-dem.h"
#include "quill/quill.h"

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Wraps a declarator that begins with "*" or "&" in parentheses, before an
// array or function declarator is added to it.
static void wrap_pointer_declarator(legacy_string *decl) {
  // Without the parentheses a suffix would bind to the wrong part. For a pointer to an array of 3,
  // "*" becomes "(*)" and then "(*)[3]", whereas "*[3]" would read as an array of pointers. A
  // declarator already starting with "(" is left alone.
  if (!string_empty(decl) && (decl->b[0] == '*' || decl->b[0] == '&')) {
    string_prepend(decl, "(");
    string_append(decl, ")");
  }
}

// "_", up to 36 characters and "_", or two characters: a hexadecimal bit
// count, printed as "int%u_t".
static bool sized_integer(const char **mangled, legacy_string *result) {
  // Room for the 36 characters read at most, plus the terminator.
  char buf[40];
  size_t i = 0;
  if (**mangled == '_') {
    ++*mangled;
    while (i < 36 && **mangled != '\0' && **mangled != '_') buf[i++] = *(*mangled)++;
    // Reached without a "_" either at the end of the text or after 36 characters; both fail.
    if (**mangled != '_') return false;
    ++*mangled;
  } else {
    while (i < 2 && **mangled != '\0') buf[i++] = *(*mangled)++;
  }
  buf[i] = '\0';
  const char *p = buf;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  unsigned value = 0;
  for (; *p != '\0'; ++p) {
    // Stops at the first character that is no hexadecimal digit. Both "_20_" and "20" give 2 * 16
    // + 0 = 32, printed as "int32_t". The arithmetic is unsigned, so a long run of digits wraps
    // instead of overflowing.
    int d = hex_value[static_cast<unsigned char>(*p)];
    if (d >= 16) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  char out[32];
  snprintf(out, sizeof out, "int%u_t", value);
  append_blank(result);
  string_append(result, out);
  return true;
}

// Collects qualifiers and sign words first, then reads one base type. The returned kind matters
// beyond success: demangle_template passes it on to decide how a value argument of this type is
// written. tk_none means failure.
static type_kind demangle_fundamental_type(work_stuff *work, const char **mangled, legacy_string *result) {
  bool ansi = (work->options & DEMANGLE_ANSI) != 0;
  type_kind tk = tk_integral;
  for (bool done = false; !done;) {
    switch (**mangled) {
      case 'C':
      case 'V':
      case 'u':
        // The letter is consumed in either case; without DEMANGLE_ANSI only the word is left out.
        if (ansi) {
          if (!string_empty(result)) string_prepend(result, " ");
          string_prepend(result, demangle_qualifier(**mangled));
        }
        ++*mangled;
        break;
      case 'U':
        ++*mangled;
        append_blank(result);
        string_append(result, "unsigned");
        break;
      case 'S':
        ++*mangled;
        append_blank(result);
        string_append(result, "signed");
        break;
      case 'J':
        ++*mangled;
        append_blank(result);
        string_append(result, "__complex");
        break;
      default: done = true; break;
    }
  }

  const char *word = nullptr;
  switch (**mangled) {
    // No base type here is not an error, so sign words can stand alone. It also means that a type
    // can be read without consuming a character, which demangle_arm_hp_template has to check for.
    case '\0':
    case '_': break;
    case 'v': word = "void"; break;
    case 'x': word = "long long"; break;
    case 'l': word = "long"; break;
    case 'i': word = "int"; break;
    case 's': word = "short"; break;
    case 'b':
      word = "bool";
      tk = tk_bool;
      break;
    case 'c':
      word = "char";
      tk = tk_char;
      break;
    case 'w':
      word = "wchar_t";
      tk = tk_char;
      break;
    case 'r':
      word = "long double";
      tk = tk_real;
      break;
    case 'd':
      word = "double";
      tk = tk_real;
      break;
    case 'f':
      word = "float";
      tk = tk_real;
      break;
    case 'G':
      ++*mangled;
      if (!is_digit(**mangled)) return tk_none;
      [[fallthrough]];
    case 'I': ++*mangled; return sized_integer(mangled, result) ? tk_integral : tk_none;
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
      // The index is reserved before the name is read, so classes met inside the name's own
      // template arguments get later indexes. References by "B" depend on this order.
      int bindex = register_Btype(work);
      legacy_string btype;
      string_init(&btype);
      bool ok = demangle_class_name(work, mangled, &btype);
      if (ok) {
        remember_Btype(work, btype.b, string_length(&btype), bindex);
        append_blank(result);
        string_appends(result, &btype);
      }
      string_delete(&btype);
      return ok ? tk_integral : tk_none;
    }
    case 't': {
      legacy_string btype;
      string_init(&btype);
      // demangle_template remembers the result itself because of the last argument. Registering it
      // here too would use up a second index and shift all later ones.
      bool ok = demangle_template(work, mangled, &btype, nullptr, true, true);
      if (ok) {
        append_blank(result);
        string_appends(result, &btype);
      }
      string_delete(&btype);
      return ok ? tk_integral : tk_none;
    }
    default: return tk_none;
  }
  if (word != nullptr) {
    ++*mangled;
    append_blank(result);
    string_append(result, word);
  }
  return tk;
}

// A template parameter reference: an index and a second number; the known
// argument's text, else "T" and the index.  False for a bad reference.
static bool template_parameter_reference(work_stuff *work, const char **mangled, legacy_string *out) {
  // The second number is read only to check it and move past it. The index is held against
  // ntmpl_args only if an argument vector exists; without one there is nothing to look up, and the
  // placeholder is printed.
  int idx = consume_count_with_underscores(mangled);
  if (idx == -1 || (work->tmpl_argvec != nullptr && idx >= work->ntmpl_args) ||
      consume_count_with_underscores(mangled) == -1)
    return false;
  if (work->tmpl_argvec != nullptr)
    string_append(out, work->tmpl_argvec[idx]);
  else
    string_append_template_idx(out, idx);
  return true;
}

// Gathers declarator codes in decl, outermost first, then reads the base type and puts it in
// front. For "PFi_v", "P" gives "*", "F" turns it into "(*)" and adds "(int)", and "v" is the
// base: "void (*)(int)". Nothing is appended to result unless the whole type was read.
type_kind do_type(work_stuff *work, const char **mangled, legacy_string *result) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return tk_none;
  bool ansi = (work->options & DEMANGLE_ANSI) != 0;
  legacy_string decl;
  string_init(&decl);
  // A back reference switches reading to the remembered text.
  const char *remembered;
  // As long as cur is the caller's pointer, reading advances the caller's text. After a back
  // reference it advances remembered instead, and the caller's position stays just after the
  // reference number.
  const char **cur = mangled;
  type_kind tk = tk_none;
  bool success = true;

  for (bool done = false; success && !done;) {
    // Remembered text can hold further back references, so the length of the input does not bound
    // this loop; the charge for each step does.
    if (!legacy_spend(work, 1)) {
      success = false;
      break;
    }
    switch (**cur) {
      case 'P':
      case 'p':
        ++*cur;
        if ((work->options & DEMANGLE_JAVA) == 0) string_prepend(&decl, "*");
        // Only the first pointer or reference code sets the kind. For "PPc" it stays tk_pointer,
        // so a value of that type is read as a symbol and not as a character. Java output drops
        // the "*" but keeps the kind.
        if (tk == tk_none) tk = tk_pointer;
        break;
      case 'R':
        ++*cur;
        string_prepend(&decl, "&");
        if (tk == tk_none) tk = tk_reference;
        break;
      case 'A':
        ++*cur;
        wrap_pointer_declarator(&decl);
        string_append(&decl, "[");
        // The bound is read as an integral template value, so it may also be an expression or a
        // parameter reference. "A3_i" gives "int [3]"; "A_i" has no bound and gives "int []".
        if (**cur != '_') success = demangle_template_value_parm(work, cur, &decl, tk_integral) != 0;
        if (**cur == '_') ++*cur;
        string_append(&decl, "]");
        break;
      case 'T': {
        ++*cur;
        int n;
        // Only types remembered so far can be referred to.
        if (!get_count(cur, &n) || n >= work->ntypes) {
          success = false;
        } else {
          remembered = work->typevec[n];
          cur = &remembered;
        }
        break;
      }
      case 'F':
        ++*cur;
        wrap_pointer_declarator(&decl);
        // The arguments, then "_" and the return type, or the end.
        if (!demangle_nested_args(work, cur, &decl) || (**cur != '_' && **cur != '\0')) {
          success = false;
          break;
        }
        if (**cur == '_') ++*cur;
        break;
      case 'M':
      case 'O': {
        // Builds the declarator from the inside out. For "PM3FooFi_v", decl goes from "*" to "*)",
        // "::*)", "Foo::*)" and "(Foo::*)", after which the arguments are appended, for "void
        // (Foo::*)(int)" in the end. "O" takes the same path without arguments: "PO3Foo_i" gives
        // "int (Foo::*)".
        int type_quals = 0;
        bool member = **cur == 'M';
        ++*cur;
        string_append(&decl, ")");
        // A qualified name brings its own separator.
        if (**cur != 'Q') string_prepend(&decl, scope_string(work));
        if (is_digit(**cur)) {
          int n = consume_count(cur);
          // The count comes from the input, so the characters must be known to exist before they
          // are copied.
          if (n == -1 || !text_has(*cur, static_cast<size_t>(n))) {
            success = false;
            break;
          }
          string_prependn(&decl, *cur, static_cast<size_t>(n));
          *cur += n;
        } else if (**cur == 'X' || **cur == 'Y') {
          legacy_string temp;
          string_init(&temp);
          success = do_type(work, cur, &temp) != tk_none;
          if (success) string_prepends(&decl, &temp);
          string_delete(&temp);
          if (!success) break;
        } else if (**cur == 't') {
          legacy_string temp;
          string_init(&temp);
          success = demangle_template(work, cur, &temp, nullptr, true, true);
          if (success) string_prepends(&decl, &temp);
          string_delete(&temp);
          if (!success) break;
        } else if (**cur == 'Q') {
          success = demangle_qualified(work, cur, &decl, false, false);
          if (!success) break;
        } else {
          success = false;
          break;
        }
        string_prepend(&decl, "(");
        if (member) {
          // The qualifier stands before "F" in the text but belongs after the arguments in the
          // output, so it is held in type_quals until they are printed.
          if (**cur == 'C' || **cur == 'V' || **cur == 'u') {
            type_quals |= code_for_qualifier(**cur);
            ++*cur;
          }
          if (**cur != 'F') {
            success = false;
            break;
          }
          ++*cur;
          if (!demangle_nested_args(work, cur, &decl)) {
            success = false;
            break;
          }
        }
        // Both forms need this "_" before the member's type or the function's return type, which
        // the rest of do_type then reads.
        if (**cur != '_') {
          success = false;
          break;
        }
        ++*cur;
        if (ansi && type_quals != 0) {
          append_blank(&decl);
          string_append(&decl, qualifier_string(type_quals));
        }
        break;
      }
      case 'G': ++*cur; break;
      case 'C':
      case 'V':
      case 'u':
        if (ansi) {
          // A qualifier applies to what is read after it, so it goes in front of the declarator so
          // far. "PCc" turns "*" into "const *" and ends as "char const *".
          if (!string_empty(&decl)) string_prepend(&decl, " ");
          string_prepend(&decl, demangle_qualifier(**cur));
        }
        ++*cur;
        break;
      default: done = true; break;
    }
  }

  type_kind base = tk_none;
  legacy_string btext;
  string_init(&btext);
  if (success) {
    switch (**cur) {
      case 'Q':
      case 'K':
        success = demangle_qualified(work, cur, &btext, false, true);
        base = tk_integral;
        break;
      case 'B': {
        ++*cur;
        int n;
        // An index is valid only if it has been registered already.
        if (!get_count(cur, &n) || n >= work->numb) {
          success = false;
        } else {
          string_append(&btext, work->btypevec[n]);
          base = tk_integral;
        }
        break;
      }
      case 'X':
      case 'Y':
        ++*cur;
        success = template_parameter_reference(work, cur, &btext);
        base = tk_integral;
        break;
      default:
        base = demangle_fundamental_type(work, cur, &btext);
        success = base != tk_none;
        break;
    }
  }
  if (success) {
    string_appends(result, &btext);
    // The base type comes first and the declarator follows, separated by a space only if there is
    // one.
    if (!string_empty(&decl)) {
      string_append(result, " ");
      string_appends(result, &decl);
    }
  }
  string_delete(&btext);
  string_delete(&decl);
  if (!success) return tk_none;
  // An outer pointer or reference decides the kind. Arrays, functions and members set none, so
  // without one the base type's kind is returned.
  return tk != tk_none ? tk : base;
}

bool demangle_class_name(work_stuff *work, const char **mangled, legacy_string *declp) {
  int n = consume_count(mangled);
  // Makes sure that all n characters exist, which demangle_arm_hp_template takes for granted,
  // since it also looks at the character right after them.
  if (n == -1 || !text_has(*mangled, static_cast<size_t>(n))) return false;
  demangle_arm_hp_template(work, mangled, n, declp);
  return true;
}

// Optional sign, then digits.
static bool snarf_numeric_literal(const char **args, legacy_string *arg) {
  // A "-" is copied, a "+" is dropped. A sign without digits fails, although the "-" is then
  // already in arg.
  if (**args == '-') {
    string_appendn(arg, "-", 1);
    ++*args;
  } else if (**args == '+') {
    ++*args;
  }
  if (!is_digit(**args)) return false;
  while (is_digit(**args)) {
    string_appendn(arg, *args, 1);
    ++*args;
  }
  return true;
}

// An "hp" constant argument: "U" or "S", a sign letter and digits.
static bool hp_template_const_value(const char **mangled, legacy_string *result) {
  bool unsigned_const = **mangled == 'U';
  ++*mangled;
  switch (**mangled) {
    case 'N': string_append(result, "-"); [[fallthrough]];
    case 'P': ++*mangled; break;
    case 'M':
      // The lowest 32-bit value has a letter of its own and no digits after it.
      string_append(result, "-2147483648");
      ++*mangled;
      return true;
    default: return false;
  }
  if (!is_digit(**mangled)) return false;
  while (is_digit(**mangled)) {
    string_appendn(result, *mangled, 1);
    ++*mangled;
  }
  // The suffix keeps the constant unsigned in the printed source form.
  if (unsigned_const) string_append(result, "U");
  return true;
}

// An "hp" address argument: "A", a count and a name demangled on its own.
static bool hp_template_literal(work_stuff *work, const char **mangled, legacy_string *result) {
  ++*mangled;  // "A"
  int len = consume_count(mangled);
  if (len <= 0 || !text_has(*mangled, static_cast<size_t>(len))) return false;
  string_append(result, "&");
  // The result is a heap string that this function frees. If the name does not demangle, its raw
  // characters are printed in its place.
  char *dem = demangle_nested(work, *mangled, static_cast<size_t>(len));
  if (dem != nullptr) {
    string_append(result, dem);
    free(dem);
  } else {
    string_appendn(result, *mangled, static_cast<size_t>(len));
  }
  *mangled += len;
  return true;
}

// The first of the cfront template markers within the n characters at
// mangled whose count ends exactly at their end and whose arguments begin
// with "_"; *args is left at the first argument.
static const char *find_cfront_marker(const work_stuff *work, const char *mangled, int n, const char **args) {
  const char *end = mangled + n;
  auto find = [&](const char *marker) -> const char * {
    size_t ml = strlen(marker);
    if (static_cast<size_t>(n) < ml) return nullptr;
    for (const char *p = mangled; p + ml <= end; ++p)
      if (memcmp(p, marker, ml) == 0) return p;
    return nullptr;
  };
  // For "vector__pt__2_i" the count after the marker is 2, and "_i" is exactly the two characters
  // left, so the marker fits and *args points at "i". A marker that merely happens to occur in an
  // ordinary name usually fails this test.
  auto fits = [&](const char *anchor, size_t ml) -> bool {
    const char *a = anchor + ml;
    int len = consume_count(&a);
    if (len == -1 || a + len != end || *a != '_') return false;
    *args = a + 1;
    return true;
  };
  const char *anchor;
  // In these styles a marker that does not fit lets the search go on to the tests below. There the
  // first marker found decides, and if it does not fit, the name is treated as no template.
  if ((style_arm(work) || style_hp(work)) && (anchor = find("__pt__")) != nullptr && fits(anchor, 6)) return anchor;
  if (style_auto(work) || style_edg(work)) {
    if ((anchor = find("__tm__")) != nullptr || (anchor = find("__ps__")) != nullptr ||
        (anchor = find("__pt__")) != nullptr)
      return fits(anchor, 6) ? anchor : nullptr;
    if ((anchor = find("__S")) != nullptr) return fits(anchor, 3) ? anchor : nullptr;
  }
  return nullptr;
}

// Appends the name of n characters together with its template arguments and moves *mangled past
// them. It cannot report failure: a bad argument just ends the list, and what was read so far
// stays in declp. The three branches are an "hp" name followed by "X", a name with a cfront
// marker, and a plain name.
void demangle_arm_hp_template(work_stuff *work, const char **mangled, int n, legacy_string *declp) {
  int hold_options = work->options;
  if (style_hp(work) && (*mangled)[n] == 'X') {
    // The name may already carry arguments of its own in "<"; only the part before them is kept.
    const char *lt = static_cast<const char *>(memchr(*mangled, '<', static_cast<size_t>(n)));
    string_appendn(declp, *mangled, static_cast<size_t>(lt != nullptr ? lt - *mangled : n));
    *mangled += n + 1;
    // Records where the template arguments begin. Only the first call that finds -1 sets it, so
    // names nested in the arguments leave the outer position alone.
    if (work->temp_start == -1) work->temp_start = static_cast<int>(string_length(declp));
    // Function types among the arguments need their parameter lists even if the caller asked for
    // none. hold_options puts the caller's choice back at the end.
    work->options |= DEMANGLE_PARAMS;
    string_append(declp, "<");
    legacy_string arg;
    string_init(&arg);
    for (;;) {
      string_clear(&arg);
      bool ok;
      switch (**mangled) {
        case 'T':
          ++*mangled;
          ok = do_type(work, mangled, &arg) != tk_none;
          break;
        case 'U':
        case 'S': ok = hp_template_const_value(mangled, &arg); break;
        case 'A': ok = hp_template_literal(work, mangled, &arg); break;
        default: ok = false; break;
      }
      if (!ok) break;
      string_appends(declp, &arg);
      // The end of the text or a "_" closes the list, so a comma is added only when another
      // argument must follow. For "FooXTi" and an n of 3 the result is "Foo<int>".
      if (**mangled == '\0' || **mangled == '_') break;
      string_append(declp, ",");
    }
    string_delete(&arg);
    string_append(declp, ">");
    if (**mangled == '_') ++*mangled;
    work->options = hold_options;
    return;
  }

  const char *args;
  const char *anchor = find_cfront_marker(work, *mangled, n, &args);
  if (anchor != nullptr) {
    const char *e = *mangled + n;
    string_appendn(declp, *mangled, static_cast<size_t>(anchor - *mangled));
    if (work->temp_start == -1) work->temp_start = static_cast<int>(string_length(declp));
    // Switched on for the arguments only, as in the "hp" branch.
    work->options |= DEMANGLE_PARAMS;
    string_append(declp, "<");
    legacy_string arg, type_str;
    string_init(&arg);
    string_init(&type_str);
    bool stalled = false;
    while (args < e) {
      string_clear(&arg);
      bool ok = true;
      // A value with an explicit type is printed as a cast: "XiL5" gives "(int)5". The "L" and its
      // number are required after the type.
      if (*args == 'X') {
        ++args;
        string_clear(&type_str);
        ok = do_type(work, &args, &type_str) != tk_none;
        if (ok) {
          string_append(&arg, "(");
          string_appends(&arg, &type_str);
          string_append(&arg, ")");
          ok = *args == 'L';
          if (ok) {
            ++args;
            ok = snarf_numeric_literal(&args, &arg);
          }
        }
      } else if (*args == 'L') {
        ++args;
        ok = snarf_numeric_literal(&args, &arg);
      } else {
        // Kept to notice a type that succeeds without moving args; the loop would otherwise append
        // the same argument for ever.
        const char *old_args = args;
        ok = do_type(work, &args, &arg) != tk_none;
        if (ok && old_args == args) {
          // A type that reads nothing ends everything; the name stays
          // unfinished, but reading moves on past it.
          stalled = true;
          break;
        }
      }
      if (!ok) break;
      string_appends(declp, &arg);
      string_append(declp, ",");
    }
    string_delete(&arg);
    string_delete(&type_str);
    work->options = hold_options;
    if (!stalled) {
      // Each argument is followed by a ",", so "vector__pt__2_i" has grown to "vector<int," here.
      // Stepping p back by one drops that comma before the ">" is added.
      if (args >= e) --declp->p;  // the last ","
      string_append(declp, ">");
    }
  } else {
    const char *m = *mangled;
    // Looks at m[8], m[9] and m[10], hence the demand for more than 10 characters. The two markers
    // around the "N" must be the same character.
    if (n > 10 && strncmp(m, "_GLOBAL_", 8) == 0 && is_cplus_marker(m[8]) && m[9] == 'N' && m[8] == m[10]) {
      string_append(declp, "{anonymous}");
    } else {
      // Zero differs from the -1 that means unset, so a later call does not record a position any
      // more.
      if (work->temp_start == -1) work->temp_start = 0;
      string_appendn(declp, *mangled, static_cast<size_t>(n));
    }
  }
  *mangled += n;
}

static bool demangle_expression(work_stuff *work, const char **mangled, legacy_string *s, type_kind tk);

// Accepts an expression, a qualified name or a number in one of three spellings: "m5" gives "-5",
// "_m12_" gives "-12" and "_12_" gives "12". The sign is appended before the digits are read, so a
// failure can leave a lone "-" in s.
static bool demangle_integral_value(work_stuff *work, const char **mangled, legacy_string *s) {
  if (**mangled == 'E') return demangle_expression(work, mangled, s, tk_integral);
  if (**mangled == 'Q' || **mangled == 'K') return demangle_qualified(work, mangled, s, false, true);
  int value;
  if ((*mangled)[0] == '_' && (*mangled)[1] == 'm') {
    // "_m" digits, and a "_" after them.
    string_appendn(s, "-", 1);
    *mangled += 2;
    value = consume_count(mangled);
    if (value != -1 && **mangled == '_') ++*mangled;
  } else if (**mangled == '_') {
    value = consume_count_with_underscores(mangled);
  } else {
    if (**mangled == 'm') {
      string_appendn(s, "-", 1);
      ++*mangled;
    }
    value = consume_count(mangled);
  }
  if (value == -1) return false;
  // An int takes at most 11 characters and a terminator.
  char buf[24];
  snprintf(buf, sizeof buf, "%d", value);
  string_append(s, buf);
  return true;
}

// Copies an optional "m", digits, "." and digits, "e" and digits.
static void real_value(const char **mangled, legacy_string *s) {
  // Every part is optional and nothing can fail here; "m1.5e3" becomes "-1.5e3".
  if (**mangled == 'm') {
    string_appendn(s, "-", 1);
    ++*mangled;
  }
  auto digits = [&]() {
    while (is_digit(**mangled)) {
      string_appendn(s, *mangled, 1);
      ++*mangled;
    }
  };
  digits();
  if (**mangled == '.') {
    string_appendn(s, ".", 1);
    ++*mangled;
    digits();
  }
  if (**mangled == 'e') {
    string_appendn(s, "e", 1);
    ++*mangled;
    digits();
  }
}

// The text of a value does not show its type, so tk, which do_type returned for it, picks the
// reading: "1" is the number 1, the bool true, the character with code 1, or the length of a
// symbol name for a pointer. Text goes into s as it is read, so a failed call may leave part of a
// value there.
int demangle_template_value_parm(work_stuff *work, const char **mangled, legacy_string *s, type_kind tk) {
  if (**mangled == 'Y') {
    ++*mangled;
    return template_parameter_reference(work, mangled, s) ? 1 : -1;
  }
  switch (tk) {
    case tk_integral: return demangle_integral_value(work, mangled, s) ? 1 : 0;
    case tk_char: {
      if (**mangled == 'm') {
        string_appendn(s, "-", 1);
        ++*mangled;
      }
      string_appendn(s, "'", 1);
      int val = consume_count(mangled);
      // Covers missing digits, which give -1, and code 0, which would put a terminator inside the
      // text. A code of 65 prints as 'A'.
      if (val <= 0) return 0;
      char c = static_cast<char>(val);
      string_appendn(s, &c, 1);
      string_appendn(s, "'", 1);
      return 1;
    }
    case tk_bool: {
      int val = consume_count(mangled);
      // Any number other than 0 and 1 fails.
      if (val == 0)
        string_appendn(s, "false", 5);
      else if (val == 1)
        string_appendn(s, "true", 4);
      else
        return 0;
      return 1;
    }
    case tk_real:
      if (**mangled == 'E') return demangle_expression(work, mangled, s, tk_real) ? 1 : 0;
      real_value(mangled, s);
      return 1;
    case tk_pointer:
    case tk_reference: {
      if (**mangled == 'Q') return demangle_qualified(work, mangled, s, false, true) ? 1 : 0;
      int symbol_len = consume_count(mangled);
      if (symbol_len == -1 || !text_has(*mangled, static_cast<size_t>(symbol_len))) return -1;
      // An empty symbol name stands for the null pointer.
      if (symbol_len == 0) {
        string_appendn(s, "0", 1);
        return 1;
      }
      // Demangled on its own, since the symbol is a complete mangled name. The heap string is
      // freed below, and a symbol that does not demangle is printed raw.
      char *dem = demangle_nested(work, *mangled, static_cast<size_t>(symbol_len));
      if (tk == tk_pointer) string_appendn(s, "&", 1);
      if (dem != nullptr) {
        string_append(s, dem);
        free(dem);
      } else {
        string_appendn(s, *mangled, static_cast<size_t>(symbol_len));
      }
      *mangled += symbol_len;
      return 1;
    }
    default: return 0;
  }
}

// "E", values separated by operators, "W".
static bool demangle_expression(work_stuff *work, const char **mangled, legacy_string *s, type_kind tk) {
  // Expressions nest through demangle_template_value_parm, so depth must be limited here as well.
  legacy_depth_guard guard(work);
  if (!guard.ok) return false;
  bool need_operator = false;
  bool success = true;
  string_appendn(s, "(", 1);
  ++*mangled;
  while (success && **mangled != 'W' && **mangled != '\0') {
    if (!legacy_spend(work, 1)) return false;
    // Only the first value comes without an operator before it. "E1pl2W" gives "(1 + 2)"; each
    // operand is read with the same kind tk.
    if (need_operator) {
      const char *op = legacy_operator_at(mangled);
      if (op == nullptr) return false;
      string_appendn(s, " ", 1);
      string_append(s, op);
      string_appendn(s, " ", 1);
    }
    need_operator = true;
    success = demangle_template_value_parm(work, mangled, s, tk) != 0;
  }
  // The loop also ends at the end of the text, and an expression without its closing "W" is a
  // failure.
  if (**mangled != 'W') return false;
  string_appendn(s, ")", 1);
  ++*mangled;
  return success;
}

// Reads what follows the "z": a count and that many parameters. "2Zi" gives "template <class, int>
// class". A nested "z" calls this function again, hence the depth guard.
static bool demangle_template_template_parm(work_stuff *work, const char **mangled, legacy_string *tname) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return false;
  bool success = true;
  string_append(tname, "template <");
  int r;
  if (get_count(mangled, &r)) {
    // Rejects a count larger than the text that is left before it can drive the loop.
    if (!text_has(*mangled, static_cast<size_t>(r))) return false;
    for (int i = 0; i < r; ++i) {
      if (i > 0) string_append(tname, ", ");
      if (**mangled == 'Z') {
        ++*mangled;
        string_append(tname, "class");
      } else if (**mangled == 'z') {
        ++*mangled;
        success = demangle_template_template_parm(work, mangled, tname);
      } else {
        legacy_string temp;
        string_init(&temp);
        success = do_type(work, mangled, &temp) != tk_none;
        if (success) string_appends(tname, &temp);
        string_delete(&temp);
      }
      if (!success) break;
    }
  }
  // Keeps two closing brackets apart, since ">>" is a shift operator in older C++.
  if (tname->p != nullptr && tname->p[-1] == '>') string_append(tname, " ");
  string_append(tname, "> class");
  return success;
}

// With is_type this reads a class template, name included: "t6vector1Zi" gives "vector<int>".
// Without it, only the argument list of a function template is read, and each argument is also
// stored in work->tmpl_argvec for the parameter references in the signature. trawname, if given,
// receives the name without arguments.
bool demangle_template(work_stuff *work, const char **mangled, legacy_string *tname, legacy_string *trawname,
                       bool is_type, bool remember) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return false;
  bool is_java_array = false;
  ++*mangled;  // "t" or "H"
  if (is_type) {
    if (**mangled == 'z') {
      // A template template parameter as the name.
      ++*mangled;
      if (**mangled == '\0') return false;
      ++*mangled;
      int idx = consume_count_with_underscores(mangled);
      // Same rule as in template_parameter_reference, but the text may have to go into two
      // strings.
      if (idx == -1 || (work->tmpl_argvec != nullptr && idx >= work->ntmpl_args) ||
          consume_count_with_underscores(mangled) == -1)
        return false;
      if (work->tmpl_argvec != nullptr) {
        string_append(tname, work->tmpl_argvec[idx]);
        if (trawname != nullptr) string_append(trawname, work->tmpl_argvec[idx]);
      } else {
        string_append_template_idx(tname, idx);
        if (trawname != nullptr) string_append_template_idx(trawname, idx);
      }
    } else {
      int r = consume_count(mangled);
      if (r <= 0 || !text_has(*mangled, static_cast<size_t>(r))) return false;
      // The comparison runs past the name on purpose: "JArray" is followed by the count 1 and the
      // "Z" of a type argument. For such an array neither the name nor the brackets are printed,
      // so "t6JArray1Zi" becomes "int[]".
      is_java_array = (work->options & DEMANGLE_JAVA) != 0 && strncmp(*mangled, "JArray1Z", 8) == 0;
      if (!is_java_array) string_appendn(tname, *mangled, static_cast<size_t>(r));
      if (trawname != nullptr) string_appendn(trawname, *mangled, static_cast<size_t>(r));
      *mangled += r;
    }
  }
  if (!is_java_array) string_append(tname, "<");
  int r;
  // Every argument takes at least one character.
  if (!get_count(mangled, &r) || !text_has(*mangled, static_cast<size_t>(r))) return false;
  if (!is_type) {
    // The vector belongs to work, and a new function template replaces the arguments of the
    // previous one.
    for (int i = 0; i < work->ntmpl_args; ++i) free(work->tmpl_argvec[i]);
    free(work->tmpl_argvec);
    // At least one slot is allocated, so that a non-null vector can mean that arguments are known
    // even if there are none. The slots start as null, which lets a later call free those that
    // were never filled.
    work->tmpl_argvec = static_cast<char **>(xcalloc(r > 0 ? static_cast<size_t>(r) : 1, sizeof(char *)));
    work->ntmpl_args = r;
  }
  // Remains 0 if the count is zero, so an empty argument list is reported as failure.
  int success = 0;
  for (int i = 0; i < r; ++i) {
    if (!legacy_spend(work, 1)) {
      success = 0;
      break;
    }
    if (i > 0) string_append(tname, ", ");
    legacy_string temp;
    string_init(&temp);
    if (**mangled == 'Z') {
      ++*mangled;
      success = do_type(work, mangled, &temp) != tk_none;
      if (success) {
        string_appends(tname, &temp);
        // A copy, because temp is deleted right below while the vector lasts beyond this call.
        if (!is_type) work->tmpl_argvec[i] = legacy_copy_text(temp.b, string_length(&temp));
      }
      string_delete(&temp);
      if (!success) break;
    } else if (**mangled == 'z') {
      ++*mangled;
      success = demangle_template_template_parm(work, mangled, tname);
      int r2;
      // The parameter's name is optional; without one the template parameter is accepted as it
      // stands.
      if (success && (r2 = consume_count(mangled)) > 0 && text_has(*mangled, static_cast<size_t>(r2))) {
        string_append(tname, " ");
        string_appendn(tname, *mangled, static_cast<size_t>(r2));
        if (!is_type) work->tmpl_argvec[i] = legacy_copy_text(*mangled, static_cast<size_t>(r2));
        *mangled += r2;
      }
      if (!success) break;
    } else {
      // A value: its type tells how the value is written.
      type_kind tk = do_type(work, mangled, &temp);
      // Only the kind of the type is needed; its text is not printed.
      string_delete(&temp);
      if (tk == tk_none) {
        success = 0;
        break;
      }
      legacy_string param;
      string_init(&param);
      // A class template's value goes straight into tname. A function template's value is
      // collected apart, so that its text alone can be stored in the vector.
      legacy_string *s = is_type ? tname : &param;
      success = demangle_template_value_parm(work, mangled, s, tk);
      if (!success) {
        string_delete(&param);
        break;
      }
      if (!is_type) {
        work->tmpl_argvec[i] = legacy_copy_text(param.b, string_length(&param));
        string_appends(tname, &param);
        string_delete(&param);
      }
    }
  }
  if (is_java_array) {
    string_append(tname, "[]");
  } else {
    // Separates the brackets of nested templates, as in "A<B<int> >". There is always a character
    // to look at, since "<" was appended above.
    if (tname->p[-1] == '>') string_append(tname, " ");
    string_append(tname, ">");
  }
  if (is_type && remember) {
    // Registered only after the arguments, so templates among them get lower indexes than this
    // one. The whole of tname is remembered, so a caller that sets remember should pass a string
    // that holds nothing else.
    int bindex = register_Btype(work);
    remember_Btype(work, tname->b, string_length(tname), bindex);
  }
  return success != 0;
}
