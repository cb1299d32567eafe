// Parser of Itanium-ABI mangled names: recursive descent over the grammar,
// building demangle_component trees in a bounded, caller-supplied pool and
// keeping the table of substitution candidates.  Template parameters stay
// symbolic; the printer resolves them.
#include <cstring>

#include "quill/cp-demangle.h"

using K = demangle_component_kind;

// The text length is taken by sizeof, less the terminator, so text must be a string literal; a
// char pointer would give the size of the pointer.
#define OP(code, text, args) \
  { code, text, sizeof(text) - 1, args }

// Sorted by the bytes of the code; d_operator_name halves over it.
const demangle_operator_info cplus_demangle_operators[] = {
    OP("aN", "&=", 2),        OP("aS", "=", 2),        OP("aa", "&&", 2),       OP("ad", "&", 1),
    OP("an", "&", 2),         OP("at", "alignof ", 1), OP("az", "alignof ", 1), OP("cl", "()", 2),
    OP("cm", ",", 2),         OP("co", "~", 1),        OP("dV", "/=", 2),       OP("da", "delete[]", 1),
    OP("de", "*", 1),         OP("dl", "delete", 1),   OP("dt", ".", 2),        OP("dv", "/", 2),
    OP("eO", "^=", 2),        OP("eo", "^", 2),        OP("eq", "==", 2),       OP("ge", ">=", 2),
    OP("gt", ">", 2),         OP("ix", "[]", 2),       OP("lS", "<<=", 2),      OP("le", "<=", 2),
    OP("ls", "<<", 2),        OP("lt", "<", 2),        OP("mI", "-=", 2),       OP("mL", "*=", 2),
    OP("mi", "-", 2),         OP("ml", "*", 2),        OP("mm", "--", 1),       OP("na", "new[]", 1),
    OP("ne", "!=", 2),        OP("ng", "-", 1),        OP("nt", "!", 1),        OP("nw", "new", 1),
    OP("oR", "|=", 2),        OP("oo", "||", 2),       OP("or", "|", 2),        OP("pL", "+=", 2),
    OP("pl", "+", 2),         OP("pm", "->*", 2),      OP("pp", "++", 1),       OP("ps", "+", 1),
    OP("pt", "->", 2),        OP("qu", "?", 3),        OP("rM", "%=", 2),       OP("rS", ">>=", 2),
    OP("rm", "%", 2),         OP("rs", ">>", 2),       OP("st", "sizeof ", 1),  OP("sz", "sizeof ", 1),
    {nullptr, nullptr, 0, 0},
};

// Both names must be literals because their lengths come from sizeof. The print column also
// matters to the parser: d_parmlist compares it with print_void to recognise void.
#define BT(name, java, print) \
  { name, sizeof(name) - 1, java, sizeof(java) - 1, print }
#define BT_NONE \
  { nullptr, 0, nullptr, 0, print_default }

// Rows 0 to 25 are indexed by letter minus 'a', so 'i' is row 8, int. Rows 26 to 31 are reached by
// fixed index from the D codes in cplus_demangle_type. The empty rows hold the places of unused
// letters; removing one would shift the types of the codes after it.
const demangle_builtin_type_info cplus_demangle_builtin_types[DEMANGLE_NUM_BUILTIN_TYPES] = {
    BT("signed char", "signed char", print_default),
    BT("bool", "boolean", print_bool),
    BT("char", "byte", print_default),
    BT("double", "double", print_float),
    BT("long double", "long double", print_float),
    BT("float", "float", print_float),
    BT("__float128", "__float128", print_float),
    BT("unsigned char", "unsigned char", print_default),
    BT("int", "int", print_int),
    BT("unsigned int", "unsigned", print_unsigned),
    BT_NONE,
    BT("long", "long", print_long),
    BT("unsigned long", "unsigned long", print_unsigned_long),
    BT("__int128", "__int128", print_default),
    BT("unsigned __int128", "unsigned __int128", print_default),
    BT_NONE,
    BT_NONE,
    BT_NONE,
    BT("short", "short", print_default),
    BT("unsigned short", "unsigned short", print_default),
    BT_NONE,
    BT("void", "void", print_void),
    BT("wchar_t", "char", print_default),
    BT("long long", "long", print_long_long),
    BT("unsigned long long", "unsigned long long", print_unsigned_long_long),
    BT("...", "...", print_default),
    BT("decimal32", "decimal32", print_default),
    BT("decimal64", "decimal64", print_default),
    BT("decimal128", "decimal128", print_default),
    BT("half", "half", print_float),
    BT("char16_t", "char16_t", print_default),
    BT("char32_t", "char32_t", print_default),
};

#define SUB(s) s, sizeof(s) - 1
// A row holds the letter after S, the short text, the verbose text and the name that a following
// constructor or destructor takes. For 't' that name is null, because std is a namespace, and
// d_substitution then leaves last_name alone.
static const demangle_standard_sub standard_subs[] = {
    {'t', SUB("std"), SUB("std"), nullptr, 0},
    {'a', SUB("std::allocator"), SUB("std::allocator"), SUB("allocator")},
    {'b', SUB("std::basic_string"), SUB("std::basic_string"), SUB("basic_string")},
    {'s', SUB("std::string"), SUB("std::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
     SUB("basic_string")},
    {'i', SUB("std::istream"), SUB("std::basic_istream<char, std::char_traits<char> >"), SUB("basic_istream")},
    {'o', SUB("std::ostream"), SUB("std::basic_ostream<char, std::char_traits<char> >"), SUB("basic_ostream")},
    {'d', SUB("std::iostream"), SUB("std::basic_iostream<char, std::char_traits<char> >"), SUB("basic_iostream")},
};

// Reading never passes the end: at the end every look yields NUL.
static inline char d_peek_char(const demangle_parse_info *di) { return di->cursor < di->end ? *di->cursor : '\0'; }
static inline char d_peek_next_char(const demangle_parse_info *di) {
  return di->cursor + 1 < di->end ? di->cursor[1] : '\0';
}
static inline char d_next_char(demangle_parse_info *di) { return di->cursor < di->end ? *di->cursor++ : '\0'; }
// Clamps the step to what is left, so a two-character skip cannot carry cursor beyond end.
static inline void d_advance(demangle_parse_info *di, size_t n) {
  size_t left = static_cast<size_t>(di->end - di->cursor);
  di->cursor += n < left ? n : left;
}
// Consumes the character only on a match. NUL is refused because d_peek_char also returns it at
// the end, where a match would step cursor past end.
static inline bool d_check_char(demangle_parse_info *di, char c) {
  if (d_peek_char(di) != c || c == '\0') return false;
  ++di->cursor;
  return true;
}
static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
static inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
static inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

static inline bool is_this_qualifier(const demangle_component *dc) {
  return dc->kind == K::restrict_this || dc->kind == K::volatile_this || dc->kind == K::const_this;
}

// Counts the depth of the recursive productions; past the limit the
// production fails.
namespace {
// Has to be a named local that lives for the whole production: the constructor counts up and the
// destructor counts down on return, also when ok is false. Without the limit, deeply nested input
// such as a long run of P could exhaust the stack.
struct depth_guard {
  demangle_parse_info *di;
  bool ok;
  explicit depth_guard(demangle_parse_info *d) : di(d) { ok = ++di->depth <= DEMANGLE_RECURSION_LIMIT; }
  ~depth_guard() { --di->depth; }
};
}  // namespace

// Sets the limits but not the storage: comps and subs stay null, and the caller must point them at
// arrays of num_comps and num_subs entries before parsing. A 10-character name gets 20 components
// and 10 substitutions. The text is bounded by length, so it needs no terminator.
void cplus_demangle_init_info(const char *text, int options, size_t length, demangle_parse_info *di) {
  di->start = text;
  di->end = text + length;
  di->options = options;
  di->cursor = text;
  di->comps = nullptr;
  di->next_comp = 0;
  di->num_comps = static_cast<int>(2 * length);
  di->subs = nullptr;
  di->next_sub = 0;
  di->num_subs = static_cast<int>(length);
  di->last_name = nullptr;
  di->depth = 0;
}

// Components.

static demangle_component *d_make_empty(demangle_parse_info *di) {
  // A full pool is reported as null, which ends up as a failed parse. Nothing here lowers
  // next_comp, so components made for a branch that fails later stay used up.
  if (di->next_comp >= di->num_comps) return nullptr;
  demangle_component *p = &di->comps[di->next_comp++];
  memset(p, 0, sizeof *p);
  return p;
}

// Checks the children a kind requires before taking a component. Callers can therefore nest parse
// calls directly as arguments: when a nested production returns null for a required child, this
// returns null too, and the failure climbs without a test at each step.
demangle_component *d_make_comp(demangle_parse_info *di, K kind, demangle_component *left, demangle_component *right) {
  switch (kind) {
    case K::qualified_name:
    case K::local_name:
    case K::typed_name:
    case K::template_:
    case K::construction_vtable:
    case K::vendor_qualifier:
    case K::pointer_to_member:
    case K::vector_type:
    case K::unary:
    case K::binary:
    case K::binary_operands:
    case K::ternary:
    case K::ternary_operands_1:
    case K::ternary_operands_2:
    case K::literal:
    case K::negative_literal:
    case K::compound_name:
      if (left == nullptr || right == nullptr) return nullptr;
      break;
    // Only the element type is required; a null left child stands for an array without a bound, as
    // in A_i.
    case K::array_type:
      if (right == nullptr) return nullptr;
      break;
    // These kinds may be made with empty children. d_cv_qualifiers fills the left child later, the
    // list builders fill the right child when the next entry arrives, and a function type may have
    // no return type.
    case K::restrict_:
    case K::volatile_:
    case K::const_:
    case K::restrict_this:
    case K::volatile_this:
    case K::const_this:
    case K::function_type:
    case K::parameter_list:
    case K::template_argument_list: break;
    case K::vtable:
    case K::vtt:
    case K::typeinfo:
    case K::typeinfo_name:
    case K::typeinfo_fn:
    case K::thunk:
    case K::virtual_thunk:
    case K::covariant_thunk:
    case K::java_class:
    case K::guard:
    case K::reference_temporary:
    case K::hidden_alias:
    case K::pointer:
    case K::reference:
    case K::rvalue_reference:
    case K::complex:
    case K::imaginary:
    case K::vendor_type:
    case K::cast:
    case K::java_resource:
    case K::decltype_:
    case K::global_constructors:
    case K::global_destructors:
    case K::pack_expansion:
      if (left == nullptr) return nullptr;
      break;
    default: return nullptr;
  }
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = kind;
    p->u.children.left = left;
    p->u.children.right = right;
  }
  return p;
}

demangle_component *d_make_name(demangle_parse_info *di, const char *text, int length) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_name(p, text, length)) return nullptr;
  return p;
}

static demangle_component *d_make_builtin_type(demangle_parse_info *di, const demangle_builtin_type_info *row) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = K::builtin_type;
    p->u.builtin.type = row;
  }
  return p;
}

static demangle_component *d_make_operator(demangle_parse_info *di, const demangle_operator_info *row) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = K::operator_;
    p->u.op.op = row;
  }
  return p;
}

static demangle_component *d_make_sub(demangle_parse_info *di, const char *text, int len) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = K::standard_substitution;
    p->u.name.text = text;
    p->u.name.length = len;
  }
  return p;
}

static demangle_component *d_make_number_comp(demangle_parse_info *di, K kind, int64_t n) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = kind;
    p->u.number.number = n;
  }
  return p;
}

static demangle_component *d_make_character(demangle_parse_info *di, int c) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = K::character;
    p->u.character.character = c;
  }
  return p;
}

// The range is checked because num is stored in 32 bits. A -1 from d_compact_number is rejected
// here too, which is why d_lambda passes its number on unchecked.
static demangle_component *d_make_unary_num(demangle_parse_info *di, K kind, demangle_component *sub, int64_t num) {
  if (sub == nullptr || num < 0 || num > INT32_MAX) return nullptr;
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->kind = kind;
    p->u.unary_num.sub = sub;
    p->u.unary_num.num = static_cast<int32_t>(num);
  }
  return p;
}

// The position in subs is the number that later back-references use, so candidates must be added
// in exactly the order in which the mangling counts them. A null dc fails, which lets callers pass
// a parse result untested.
static bool d_add_substitution(demangle_parse_info *di, demangle_component *dc) {
  if (dc == nullptr || di->next_sub >= di->num_subs) return false;
  di->subs[di->next_sub++] = dc;
  return true;
}

// Numbers.

static int64_t d_number(demangle_parse_info *di) {
  // A leading n is the minus sign. Without any digits the result is 0, so callers that need a
  // number must check for that, as d_source_name does by refusing 0.
  bool negative = d_check_char(di, 'n');
  uint64_t ret = 0;
  while (is_digit(d_peek_char(di))) {
    ret = ret * 10 + static_cast<uint64_t>(d_next_char(di) - '0');
    if (ret > static_cast<uint64_t>(INT64_MAX))
      ret = static_cast<uint64_t>(INT64_MAX);  // saturate: huge values only fail later
  }
  int64_t v = static_cast<int64_t>(ret);
  return negative ? -v : v;
}

static demangle_component *d_number_component(demangle_parse_info *di) {
  return d_make_number_comp(di, K::number, d_number(di));
}

// Reads a number closed by an underscore, where the bare underscore is the first value: _ is 0, 0_
// is 1 and 5_ is 6. Failure is -1. INT64_MAX is refused because the added one would overflow.
static int64_t d_compact_number(demangle_parse_info *di) {
  if (d_check_char(di, '_')) return 0;
  if (d_peek_char(di) == 'n') return -1;
  int64_t num = d_number(di);
  if (num < 0 || num == INT64_MAX || !d_check_char(di, '_')) return -1;
  return num + 1;
}

static bool d_discriminator(demangle_parse_info *di) {
  if (d_peek_char(di) != '_') return true;
  d_advance(di, 1);
  return d_number(di) >= 0;
}

// The offsets are parsed only to get past them. Pass the letter when the caller has already
// consumed it, or NUL to have it read here. For 0_n24_ after a v, the reads are 0, the underscore,
// -24 and the closing underscore.
static bool d_call_offset(demangle_parse_info *di, char c) {
  if (c == '\0') c = d_next_char(di);
  if (c == 'h') {
    d_number(di);
  } else if (c == 'v') {
    d_number(di);
    if (!d_check_char(di, '_')) return false;
    d_number(di);
  } else {
    return false;
  }
  return d_check_char(di, '_');
}

static demangle_component *d_encoding(demangle_parse_info *di, int top_level);
static demangle_component *d_name(demangle_parse_info *di);
static demangle_component *d_unqualified_name(demangle_parse_info *di);
static demangle_component *d_template_args(demangle_parse_info *di);
static demangle_component *d_expression(demangle_parse_info *di);
static demangle_component *d_expr_primary(demangle_parse_info *di);
static demangle_component *d_substitution(demangle_parse_info *di, int prefix);
static demangle_component *d_template_param(demangle_parse_info *di);
static demangle_component *d_parmlist(demangle_parse_info *di);

// Top-level names must begin with _Z; nested ones, reached from d_expr_primary, may leave out the
// underscore. Success does not mean that the whole text was used: cursor stays where the encoding
// stopped.
demangle_component *cplus_demangle_mangled_name(demangle_parse_info *di, int top_level) {
  if (!d_check_char(di, '_') && top_level) return nullptr;
  if (!d_check_char(di, 'Z')) return nullptr;
  return d_encoding(di, top_level);
}

// Follows the right child of scoped names, since the last part decides: in A::B::B the right child
// of the outermost pair is the constructor.
static bool is_ctor_dtor_or_conversion(const demangle_component *dc) {
  while (dc != nullptr) {
    switch (dc->kind) {
      case K::qualified_name:
      case K::local_name: dc = d_right(dc); break;
      case K::ctor:
      case K::dtor:
      case K::cast: return true;
      default: return false;
    }
  }
  return false;
}

// Tells whether a return type is written ahead of the parameters. That holds for template
// instances other than constructors, destructors and conversions: 1fIiEvT_ is f<int> returning
// void with one parameter, while in 1fi the int is already a parameter. Member function qualifiers
// are looked through first.
static bool has_return_type(const demangle_component *dc) {
  while (dc != nullptr) {
    if (dc->kind == K::template_) return !is_ctor_dtor_or_conversion(d_left(dc));
    if (!is_this_qualifier(dc)) return false;
    dc = d_left(dc);
  }
  return false;
}

static demangle_component *d_bare_function_type(demangle_parse_info *di, int has_return) {
  if (d_check_char(di, 'J')) has_return = 1;
  demangle_component *return_type = nullptr;
  if (has_return) {
    return_type = cplus_demangle_type(di);
    if (return_type == nullptr) return nullptr;
  }
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr) return nullptr;
  return d_make_comp(di, K::function_type, return_type, tl);
}

static demangle_component *d_java_resource(demangle_parse_info *di);
static demangle_component *d_special_name(demangle_parse_info *di);

// Parses a name and, if text remains before an E or the end, the function type that belongs to it.
// Data names have no type and are returned bare. top_level is 0 for encodings nested in other
// names; those keep their parameters whatever the options say.
static demangle_component *d_encoding(demangle_parse_info *di, int top_level) {
  depth_guard guard(di);
  if (!guard.ok) return nullptr;
  char peek = d_peek_char(di);
  if (peek == 'G' || peek == 'T') return d_special_name(di);

  demangle_component *dc = d_name(di);
  if (dc != nullptr && top_level && (di->options & DEMANGLE_PARAMS) == 0) {
    // Without parameters the qualifiers of a member function are not shown.
    while (dc != nullptr && is_this_qualifier(dc)) dc = d_left(dc);
    if (dc != nullptr && dc->kind == K::local_name) {
      demangle_component *dcr = d_right(dc);
      while (dcr != nullptr && is_this_qualifier(dcr)) dcr = d_left(dcr);
      dc->u.children.right = dcr;
    }
    return dc;
  }
  peek = d_peek_char(di);
  if (dc == nullptr || peek == '\0' || peek == 'E') return dc;
  // The name has to be finished first, because only its form tells whether the next type is a
  // return type or a parameter.
  return d_make_comp(di, K::typed_name, dc, d_bare_function_type(di, has_return_type(dc)));
}

// Failures of the nested productions need no test, as d_make_comp returns null for a null left
// child. Offsets and separators leave no component behind, so they are checked by hand.
static demangle_component *d_special_name(demangle_parse_info *di) {
  if (d_check_char(di, 'T')) {
    switch (d_next_char(di)) {
      case 'V': return d_make_comp(di, K::vtable, cplus_demangle_type(di), nullptr);
      case 'T': return d_make_comp(di, K::vtt, cplus_demangle_type(di), nullptr);
      case 'I': return d_make_comp(di, K::typeinfo, cplus_demangle_type(di), nullptr);
      case 'S': return d_make_comp(di, K::typeinfo_name, cplus_demangle_type(di), nullptr);
      case 'F': return d_make_comp(di, K::typeinfo_fn, cplus_demangle_type(di), nullptr);
      case 'J': return d_make_comp(di, K::java_class, cplus_demangle_type(di), nullptr);
      case 'h':
        if (!d_call_offset(di, 'h')) return nullptr;
        return d_make_comp(di, K::thunk, d_encoding(di, 0), nullptr);
      case 'v':
        if (!d_call_offset(di, 'v')) return nullptr;
        return d_make_comp(di, K::virtual_thunk, d_encoding(di, 0), nullptr);
      case 'c':
        // A covariant thunk has two offsets, one for this and one for the result, each opening
        // with its own letter; NUL makes d_call_offset read that letter.
        if (!d_call_offset(di, '\0') || !d_call_offset(di, '\0')) return nullptr;
        return d_make_comp(di, K::covariant_thunk, d_encoding(di, 0), nullptr);
      case 'C': {
        demangle_component *derived = cplus_demangle_type(di);
        if (derived == nullptr || d_number(di) < 0 || !d_check_char(di, '_')) return nullptr;
        demangle_component *base = cplus_demangle_type(di);
        // The text gives derived first, but the component holds base on the left and derived on
        // the right.
        return d_make_comp(di, K::construction_vtable, base, derived);
      }
      default: return nullptr;
    }
  }
  if (d_check_char(di, 'G')) {
    switch (d_next_char(di)) {
      case 'V': return d_make_comp(di, K::guard, d_name(di), nullptr);
      case 'R': return d_make_comp(di, K::reference_temporary, d_name(di), nullptr);
      case 'A': return d_make_comp(di, K::hidden_alias, d_encoding(di, 0), nullptr);
      case 'r': return d_java_resource(di);
      default: return nullptr;
    }
  }
  return nullptr;
}

// "Gr": a length, "_", and the resource name with "$S", "$_", "$$" escapes.
static demangle_component *d_java_resource(demangle_parse_info *di) {
  // The length counts the underscore too, hence the refusal of 1 and the decrement. For
  // 9_foo$Sbar, n becomes 8: foo takes 3, $S takes 2 and yields a slash, and bar takes the last 3.
  // The pieces chain to the left as ((foo, /), bar).
  int64_t n = d_number(di);
  if (n <= 1 || !d_check_char(di, '_')) return nullptr;
  --n;
  const char *p = di->cursor;
  demangle_component *dc = nullptr;
  while (n > 0) {
    demangle_component *next;
    if (p >= di->end) return nullptr;
    if (*p == '$') {
      char c = p + 1 < di->end ? p[1] : '\0';
      if (c == 'S')
        c = '/';
      else if (c == '_')
        c = '.';
      else if (c == '$')
        c = '$';
      else
        return nullptr;
      next = d_make_character(di, c);
      p += 2;
      n -= 2;
    } else {
      int64_t i = 0;
      while (i < n && p + i < di->end && p[i] != '\0' && p[i] != '$') ++i;
      if (i < n && (p + i >= di->end || p[i] == '\0')) return nullptr;  // the text ends before the resource name does
      next = d_make_name(di, p, static_cast<int>(i));
      p += i;
      n -= i;
    }
    if (next == nullptr) return nullptr;
    dc = dc == nullptr ? next : d_make_comp(di, K::compound_name, dc, next);
    if (dc == nullptr) return nullptr;
  }
  di->cursor = p > di->end ? di->end : p;
  return d_make_comp(di, K::java_resource, dc, nullptr);
}

// Qualifiers r, V, K chained through their left children in written order;
// returns the slot to fill with the qualified thing.
static demangle_component **d_cv_qualifiers(demangle_parse_info *di, demangle_component **pret, int member_fn) {
  char peek = d_peek_char(di);
  while (peek == 'r' || peek == 'V' || peek == 'K') {
    d_advance(di, 1);
    K kind;
    if (peek == 'r')
      kind = member_fn ? K::restrict_this : K::restrict_;
    else if (peek == 'V')
      kind = member_fn ? K::volatile_this : K::volatile_;
    else
      kind = member_fn ? K::const_this : K::const_;
    *pret = d_make_comp(di, kind, nullptr, nullptr);
    if (*pret == nullptr) return nullptr;
    // The next qualifier, or in the end the qualified thing, goes under this one, so the first
    // written is the outermost. With no qualifier at all the caller gets its own pret back.
    pret = &(*pret)->u.children.left;
    peek = d_peek_char(di);
  }
  return pret;
}

// Builds a nested name from left to right, with ret as the scope so far: a part is joined to it as
// a qualified_name, while template arguments wrap it as a template_. The closing E is left for
// d_nested_name to consume.
static demangle_component *d_prefix(demangle_parse_info *di) {
  demangle_component *ret = nullptr;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0') return nullptr;
    K comb = K::qualified_name;
    demangle_component *dc;
    if (is_digit(peek) || is_lower(peek) || peek == 'C' || peek == 'D' || peek == 'U' || peek == 'L') {
      dc = d_unqualified_name(di);
    } else if (peek == 'S') {
      dc = d_substitution(di, 1);
    } else if (peek == 'I') {
      if (ret == nullptr) return nullptr;
      comb = K::template_;
      dc = d_template_args(di);
    } else if (peek == 'T') {
      dc = d_template_param(di);
    } else if (peek == 'E') {
      return ret;
    } else if (peek == 'M') {
      // The scope of a lambda's initializer is not represented.
      if (ret == nullptr) return nullptr;
      d_advance(di, 1);
      continue;
    } else {
      return nullptr;
    }
    if (dc == nullptr) return nullptr;
    ret = ret == nullptr ? dc : d_make_comp(di, comb, ret, dc);
    if (ret == nullptr) return nullptr;
    // Proper prefixes become candidates, but the full name does not, as cplus_demangle_type adds
    // it when it is used as a type. For N1a1b1cE this adds a and a::b. A part read from S is
    // already in the table or is a standard abbreviation, which takes no entry.
    if (peek != 'S' && d_peek_char(di) != 'E' && !d_add_substitution(di, ret)) return nullptr;
  }
}

// pret points into the qualifier chain, or at ret itself when there is none, so one assignment
// serves both cases. For NK1a1fE the result is const_this over a::f.
static demangle_component *d_nested_name(demangle_parse_info *di) {
  if (!d_check_char(di, 'N')) return nullptr;
  demangle_component *ret = nullptr;
  demangle_component **pret = d_cv_qualifiers(di, &ret, 1);
  if (pret == nullptr) return nullptr;
  *pret = d_prefix(di);
  if (*pret == nullptr || !d_check_char(di, 'E')) return nullptr;
  return ret;
}

static demangle_component *d_identifier(demangle_parse_info *di, int64_t len) {
  const char *name = di->cursor;
  // Compares with the remaining length instead of adding len to the pointer, which a huge len
  // would push out of range.
  if (len > di->end - name) return nullptr;
  d_advance(di, static_cast<size_t>(len));
  if ((di->options & DEMANGLE_JAVA) != 0 && d_peek_char(di) == '$') d_advance(di, 1);
  // Anonymous namespaces are "_GLOBAL_" plus a marker and "N".
  if (len >= 10 && memcmp(name, "_GLOBAL_", 8) == 0 && (name[8] == '.' || name[8] == '_' || name[8] == '$') &&
      name[9] == 'N')
    return d_make_name(di, "(anonymous namespace)", 21);
  return d_make_name(di, name, static_cast<int>(len));
}

static demangle_component *d_source_name(demangle_parse_info *di) {
  int64_t len = d_number(di);
  if (len <= 0) return nullptr;
  demangle_component *ret = d_identifier(di, len);
  // Remembered because constructors and destructors are written as C1 or D1 without the class
  // name; d_ctor_dtor_name takes it from here.
  di->last_name = ret;
  return ret;
}

static demangle_component *d_operator_name(demangle_parse_info *di) {
  char c1 = d_next_char(di);
  char c2 = d_next_char(di);
  // A vendor operator gives its operand count as the digit: v23foo is operator foo with two
  // operands, its name being read as 3foo.
  if (c1 == 'v' && is_digit(c2)) {
    demangle_component *p = d_make_empty(di);
    if (!cplus_demangle_fill_extended_operator(p, c2 - '0', d_source_name(di))) return nullptr;
    return p;
  }
  if (c1 == 'c' && c2 == 'v') return d_make_comp(di, K::cast, cplus_demangle_type(di), nullptr);
  // The search range is half open, high being excluded. Rows compare by first and then second
  // character, with capitals before small letters, so mI (-=) lies before mi (-).
  int low = 0, high = DEMANGLE_NUM_OPERATORS;
  while (low < high) {
    int mid = low + (high - low) / 2;
    const demangle_operator_info *row = &cplus_demangle_operators[mid];
    if (c1 == row->code[0] && c2 == row->code[1]) return d_make_operator(di, row);
    if (c1 < row->code[0] || (c1 == row->code[0] && c2 < row->code[1]))
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

static demangle_component *d_ctor_dtor_name(demangle_parse_info *di) {
  if (di->last_name == nullptr) return nullptr;
  char c = d_peek_char(di);
  char n = d_peek_next_char(di);
  demangle_component *p;
  if (c == 'C') {
    if (n < '1' || n > '3') return nullptr;
    d_advance(di, 2);
    p = d_make_empty(di);
    if (!cplus_demangle_fill_ctor(p, static_cast<ctor_kind>(n - '0'), di->last_name)) return nullptr;
    return p;
  }
  if (c == 'D') {
    if (n < '0' || n > '2') return nullptr;
    d_advance(di, 2);
    p = d_make_empty(di);
    // Destructor digits run from 0 and constructor digits from 1; adding one brings D0 to D2 onto
    // the values 1 to 3, the range that C1 to C3 use.
    if (!cplus_demangle_fill_dtor(p, static_cast<dtor_kind>(n - '0' + 1), di->last_name)) return nullptr;
    return p;
  }
  return nullptr;
}

// Reads the parameter list, E and a number: UlvE_ is lambda 0 with no parameters and UlvE0_ is
// lambda 1.
static demangle_component *d_lambda(demangle_parse_info *di) {
  d_advance(di, 2);  // "Ul"
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr || !d_check_char(di, 'E')) return nullptr;
  int64_t num = d_compact_number(di);
  demangle_component *ret = d_make_unary_num(di, K::lambda, tl, num);
  if (!d_add_substitution(di, ret)) return nullptr;
  return ret;
}

static demangle_component *d_unnamed_type(demangle_parse_info *di) {
  d_advance(di, 2);  // "Ut"
  int64_t num = d_compact_number(di);
  // d_make_number_comp accepts any value, so unlike in d_lambda the -1 has to be refused here.
  if (num < 0) return nullptr;
  demangle_component *ret = d_make_number_comp(di, K::unnamed_type, num);
  if (!d_add_substitution(di, ret)) return nullptr;
  return ret;
}

static demangle_component *d_unqualified_name(demangle_parse_info *di) {
  char peek = d_peek_char(di);
  if (is_digit(peek)) return d_source_name(di);
  if (is_lower(peek)) return d_operator_name(di);
  if (peek == 'C' || peek == 'D') return d_ctor_dtor_name(di);
  if (peek == 'L') {
    d_advance(di, 1);
    demangle_component *ret = d_source_name(di);
    if (ret == nullptr || !d_discriminator(di)) return nullptr;
    return ret;
  }
  if (peek == 'U') {
    char next = d_peek_next_char(di);
    if (next == 'l') return d_lambda(di);
    if (next == 't') return d_unnamed_type(di);
  }
  return nullptr;
}

// Three forms follow the enclosing function and its E: s for a string literal, d with a number for
// an entity inside a default argument, or a plain name. The function is parsed with top_level 0,
// so its parameters are read even when they are not wanted; otherwise the E would not be reached.
static demangle_component *d_local_name(demangle_parse_info *di) {
  if (!d_check_char(di, 'Z')) return nullptr;
  demangle_component *function = d_encoding(di, 0);
  if (function == nullptr || !d_check_char(di, 'E')) return nullptr;
  if (d_peek_char(di) == 's') {
    d_advance(di, 1);
    if (!d_discriminator(di)) return nullptr;
    return d_make_comp(di, K::local_name, function, d_make_name(di, "string literal", 14));
  }
  int64_t num = -1;
  if (d_peek_char(di) == 'd') {
    d_advance(di, 1);
    num = d_compact_number(di);
    if (num < 0) return nullptr;
  }
  demangle_component *name = d_name(di);
  if (name == nullptr) return nullptr;
  // Lambdas and unnamed types carry their own number, so no discriminator is looked for after
  // them.
  if (name->kind != K::lambda && name->kind != K::unnamed_type && !d_discriminator(di)) return nullptr;
  if (num >= 0) name = d_make_unary_num(di, K::default_argument, name, num);
  return d_make_comp(di, K::local_name, function, name);
}

static demangle_component *d_name(demangle_parse_info *di) {
  depth_guard guard(di);
  if (!guard.ok) return nullptr;
  char peek = d_peek_char(di);
  demangle_component *dc;
  switch (peek) {
    case 'N': return d_nested_name(di);
    case 'Z': return d_local_name(di);
    case 'L':
    case 'U': return d_unqualified_name(di);
    case 'S': {
      bool subst = false;
      if (d_peek_next_char(di) != 't') {
        dc = d_substitution(di, 0);
        subst = true;
      } else {
        // St only opens the std scope, so the next unqualified name is joined to it: St3foo is
        // std::foo.
        d_advance(di, 2);
        dc = d_make_comp(di, K::qualified_name, d_make_name(di, "std", 3), d_unqualified_name(di));
      }
      if (dc != nullptr && d_peek_char(di) == 'I') {
        // The template name must enter the table before its arguments are parsed, since they may
        // add candidates of their own or refer back to it. A name that came from d_substitution
        // gets no new entry.
        if (!subst && !d_add_substitution(di, dc)) return nullptr;
        dc = d_make_comp(di, K::template_, dc, d_template_args(di));
      }
      return dc;
    }
    default:
      dc = d_unqualified_name(di);
      if (dc != nullptr && d_peek_char(di) == 'I') {
        if (!d_add_substitution(di, dc)) return nullptr;
        dc = d_make_comp(di, K::template_, dc, d_template_args(di));
      }
      return dc;
  }
}

// A class or enumeration type is written as its name.
static demangle_component *d_class_enum_type(demangle_parse_info *di) { return d_name(di); }

// Here the return type is required, hence the 1: FivE is a function returning int without
// parameters.
static demangle_component *d_function_type(demangle_parse_info *di) {
  if (!d_check_char(di, 'F')) return nullptr;
  if (d_peek_char(di) == 'Y') d_advance(di, 1);  // C linkage is not represented
  demangle_component *ret = d_bare_function_type(di, 1);
  if (!d_check_char(di, 'E')) return nullptr;
  return ret;
}

// Reads types up to E or the end and leaves the E unread. ptl is the address of the link to fill
// next, so entries append in order and the first lands in tl. An empty list is a failure, as a
// function without parameters is written with v.
static demangle_component *d_parmlist(demangle_parse_info *di) {
  demangle_component *tl = nullptr;
  demangle_component **ptl = &tl;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0' || peek == 'E') break;
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr) return nullptr;
    *ptl = d_make_comp(di, K::parameter_list, type, nullptr);
    if (*ptl == nullptr) return nullptr;
    ptl = &(*ptl)->u.children.right;
  }
  if (tl == nullptr) return nullptr;
  // A lone void parameter prints as "()".
  demangle_component *first = d_left(tl);
  // Only the child is cleared, not the node, so callers can still tell an empty parameter list
  // from a failed parse. The kind must be tested before u.builtin is read, as other kinds keep
  // different data there.
  if (d_right(tl) == nullptr && first->kind == K::builtin_type && first->u.builtin.type->print == print_void)
    tl->u.children.left = nullptr;
  return tl;
}

// The bound may be absent, digits or an expression: A_i has none, A10_i keeps the text 10 as a
// name, and anything else is parsed as an expression that must end at the underscore.
static demangle_component *d_array_type(demangle_parse_info *di) {
  if (!d_check_char(di, 'A')) return nullptr;
  demangle_component *dim;
  char peek = d_peek_char(di);
  if (peek == '_') {
    dim = nullptr;
  } else if (is_digit(peek)) {
    const char *s = di->cursor;
    do d_advance(di, 1);
    while (is_digit(d_peek_char(di)));
    dim = d_make_name(di, s, static_cast<int>(di->cursor - s));
    if (dim == nullptr) return nullptr;
  } else {
    dim = d_expression(di);
    if (dim == nullptr) return nullptr;
  }
  if (!d_check_char(di, '_')) return nullptr;
  return d_make_comp(di, K::array_type, dim, cplus_demangle_type(di));
}

// The Dv is already consumed. Dv4_f has the number 4 as its dimension; an underscore straight
// after Dv announces an expression, closed by a second underscore.
static demangle_component *d_vector_type(demangle_parse_info *di) {
  demangle_component *dim;
  if (d_peek_char(di) == '_') {
    d_advance(di, 1);
    dim = d_expression(di);
  } else {
    dim = d_number_component(di);
  }
  if (dim == nullptr || !d_check_char(di, '_')) return nullptr;
  return d_make_comp(di, K::vector_type, dim, cplus_demangle_type(di));
}

static demangle_component *d_pointer_to_member_type(demangle_parse_info *di) {
  if (!d_check_char(di, 'M')) return nullptr;
  demangle_component *cl = cplus_demangle_type(di);
  if (cl == nullptr) return nullptr;
  demangle_component *mem = nullptr;
  demangle_component **pmem = d_cv_qualifiers(di, &mem, 1);
  if (pmem == nullptr) return nullptr;
  *pmem = cplus_demangle_type(di);
  if (*pmem == nullptr) return nullptr;
  // The qualifiers were read by d_cv_qualifiers and not by cplus_demangle_type, so the qualified
  // type has no entry yet and is added here: M1AKi adds const int after A. Qualified member
  // functions are left out.
  if (pmem != &mem && (*pmem)->kind != K::function_type && !d_add_substitution(di, mem)) return nullptr;
  return d_make_comp(di, K::pointer_to_member, cl, mem);
}

static demangle_component *d_template_param(demangle_parse_info *di) {
  if (!d_check_char(di, 'T')) return nullptr;
  int64_t param = d_compact_number(di);
  if (param < 0) return nullptr;
  return d_make_number_comp(di, K::template_param, param);
}

static demangle_component *d_fixed_point_type(demangle_parse_info *di) {
  demangle_component *ret = d_make_empty(di);
  if (ret == nullptr) return nullptr;
  ret->kind = K::fixed_point_type;
  // A digit at this point is the integer width, whose presence alone selects accum; the width
  // itself is dropped.
  bool accum = is_digit(d_peek_char(di));
  if (accum) d_number(di);  // integer bits
  ret->u.fixed.accum = accum;
  ret->u.fixed.length = cplus_demangle_type(di);
  if (ret->u.fixed.length == nullptr) return nullptr;
  d_number(di);  // fraction bits
  ret->u.fixed.sat = d_next_char(di) == 's';
  return ret;
}

// Parses one type and, while can_subst holds, registers it as a candidate on the way out. Inner
// types return first and so get lower numbers: PKc adds const char and then the pointer to it.
// Registering a type too early, twice or not at all would make later back-references pick the
// wrong entry.
demangle_component *cplus_demangle_type(demangle_parse_info *di) {
  depth_guard guard(di);
  if (!guard.ok) return nullptr;
  char peek = d_peek_char(di);
  demangle_component *ret;

  if (peek == 'r' || peek == 'V' || peek == 'K') {
    demangle_component **pret = d_cv_qualifiers(di, &ret, 0);
    if (pret == nullptr) return nullptr;
    *pret = cplus_demangle_type(di);
    // The whole chain makes one entry: VKi adds volatile const int, but not const int alone.
    if (*pret == nullptr || !d_add_substitution(di, ret)) return nullptr;
    return ret;
  }

  bool can_subst = true;
  switch (peek) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
      // The case labels let through only letters that have a real row, so the empty rows are not
      // reached from here.
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[peek - 'a']);
      d_advance(di, 1);
      can_subst = false;
      break;
    case 'u':
      d_advance(di, 1);
      ret = d_make_comp(di, K::vendor_type, d_source_name(di), nullptr);
      break;
    case 'F': ret = d_function_type(di); break;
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
    case 'N':
    case 'Z': ret = d_class_enum_type(di); break;
    case 'A': ret = d_array_type(di); break;
    case 'M': ret = d_pointer_to_member_type(di); break;
    case 'T':
      ret = d_template_param(di);
      // A template parameter with arguments makes two entries: the parameter now and the whole
      // instance at the end.
      if (ret != nullptr && d_peek_char(di) == 'I') {
        if (!d_add_substitution(di, ret)) return nullptr;
        ret = d_make_comp(di, K::template_, ret, d_template_args(di));
      }
      break;
    case 'S': {
      char next = d_peek_next_char(di);
      if (is_digit(next) || next == '_' || is_upper(next)) {
        ret = d_substitution(di, 0);
        // With arguments, as in S_IiE, the reference becomes a new type and earns an entry of its
        // own; standing alone it is in the table already.
        if (ret != nullptr && d_peek_char(di) == 'I')
          ret = d_make_comp(di, K::template_, ret, d_template_args(di));
        else
          can_subst = false;
      } else {
        ret = d_name(di);
        // Ss alone comes back as the bare abbreviation and takes no entry, while St3foo and SaIcE
        // come back as other kinds and do.
        if (ret != nullptr && ret->kind == K::standard_substitution) can_subst = false;
      }
      break;
    }
    case 'O':
      d_advance(di, 1);
      ret = d_make_comp(di, K::rvalue_reference, cplus_demangle_type(di), nullptr);
      break;
    case 'P':
      d_advance(di, 1);
      ret = d_make_comp(di, K::pointer, cplus_demangle_type(di), nullptr);
      break;
    case 'R':
      d_advance(di, 1);
      ret = d_make_comp(di, K::reference, cplus_demangle_type(di), nullptr);
      break;
    case 'C':
      d_advance(di, 1);
      ret = d_make_comp(di, K::complex, cplus_demangle_type(di), nullptr);
      break;
    case 'G':
      d_advance(di, 1);
      ret = d_make_comp(di, K::imaginary, cplus_demangle_type(di), nullptr);
      break;
    case 'U': {
      d_advance(di, 1);
      // The qualifier is written before the type but stored on the right, so it is parsed into a
      // local first.
      demangle_component *qual = d_source_name(di);
      if (qual == nullptr) return nullptr;
      ret = d_make_comp(di, K::vendor_qualifier, cplus_demangle_type(di), qual);
      break;
    }
    case 'D':
      can_subst = false;
      d_advance(di, 1);
      switch (d_next_char(di)) {
        case 'T':
        case 't':
          ret = d_make_comp(di, K::decltype_, d_expression(di), nullptr);
          if (ret != nullptr && !d_check_char(di, 'E')) return nullptr;
          break;
        case 'p': ret = d_make_comp(di, K::pack_expansion, cplus_demangle_type(di), nullptr); break;
        case 'f': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[26]); break;
        case 'd': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[27]); break;
        case 'e': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[28]); break;
        case 'h': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[29]); break;
        case 's': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[30]); break;
        case 'i': ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[31]); break;
        case 'F': ret = d_fixed_point_type(di); break;
        case 'v': ret = d_vector_type(di); break;
        default: return nullptr;
      }
      break;
    default: return nullptr;
  }
  // A null ret also ends here, since d_add_substitution refuses it.
  if (can_subst && !d_add_substitution(di, ret)) return nullptr;
  return ret;
}

static demangle_component *d_template_arg(demangle_parse_info *di) {
  switch (d_peek_char(di)) {
    case 'X': {
      d_advance(di, 1);
      demangle_component *ret = d_expression(di);
      if (!d_check_char(di, 'E')) return nullptr;
      return ret;
    }
    case 'L': return d_expr_primary(di);
    case 'I': return d_template_args(di);  // an argument pack
    default: return cplus_demangle_type(di);
  }
}

static demangle_component *d_template_args(demangle_parse_info *di) {
  depth_guard guard(di);
  if (!guard.ok) return nullptr;
  // Template arguments never change which class a later constructor names.
  demangle_component *hold_last_name = di->last_name;
  if (!d_check_char(di, 'I')) return nullptr;
  // An empty list or pack is one node without children, since null would mean failure.
  if (d_check_char(di, 'E')) return d_make_comp(di, K::template_argument_list, nullptr, nullptr);
  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  for (;;) {
    demangle_component *a = d_template_arg(di);
    if (a == nullptr) return nullptr;
    *pal = d_make_comp(di, K::template_argument_list, a, nullptr);
    if (*pal == nullptr) return nullptr;
    pal = &(*pal)->u.children.right;
    if (d_check_char(di, 'E')) break;
  }
  // For N1AI1BEC1Ev the argument has set last_name to B; putting A back makes C1 the constructor
  // of A.
  di->last_name = hold_last_name;
  return al;
}

// Reads arguments up to and including E, unlike d_parmlist, which leaves the E. An empty list is a
// node without children, so a call without arguments is not mistaken for a failed parse.
static demangle_component *d_exprlist(demangle_parse_info *di) {
  if (d_check_char(di, 'E')) return d_make_comp(di, K::parameter_list, nullptr, nullptr);
  demangle_component *list = nullptr;
  demangle_component **p = &list;
  for (;;) {
    demangle_component *arg = d_expression(di);
    if (arg == nullptr) return nullptr;
    *p = d_make_comp(di, K::parameter_list, arg, nullptr);
    if (*p == nullptr) return nullptr;
    p = &(*p)->u.children.right;
    if (d_check_char(di, 'E')) break;
  }
  return list;
}

static demangle_component *d_name_with_args(demangle_parse_info *di, demangle_component *name) {
  if (name != nullptr && d_peek_char(di) == 'I') return d_make_comp(di, K::template_, name, d_template_args(di));
  return name;
}

// Expressions are in prefix order: the operator comes first and its arity says how many operands
// to read. plLi1ELi2E is 1 + 2, a binary node with the operator on the left and the pair of
// literals on the right. The forms tested ahead of d_operator_name are not in its table and would
// fail there.
static demangle_component *d_expression(demangle_parse_info *di) {
  depth_guard guard(di);
  if (!guard.ok) return nullptr;
  char peek = d_peek_char(di);
  char next = d_peek_next_char(di);
  if (peek == 'L') return d_expr_primary(di);
  if (peek == 'T') return d_template_param(di);
  if (peek == 's' && next == 'r') {
    d_advance(di, 2);
    demangle_component *type = cplus_demangle_type(di);
    demangle_component *name = d_name_with_args(di, d_unqualified_name(di));
    return d_make_comp(di, K::qualified_name, type, name);
  }
  if (peek == 's' && next == 'p') {
    d_advance(di, 2);
    return d_make_comp(di, K::pack_expansion, d_expression(di), nullptr);
  }
  if (peek == 'f' && next == 'p') {
    d_advance(di, 2);
    int64_t index = d_compact_number(di);
    if (index < 0) return nullptr;
    return d_make_number_comp(di, K::function_param, index);
  }
  if (is_digit(peek) || (peek == 'o' && next == 'n')) {
    // After on, an operator serves as a name instead of being applied: onpl names operator+ and
    // reads no operands.
    if (peek == 'o') d_advance(di, 2);
    return d_name_with_args(di, d_unqualified_name(di));
  }

  demangle_component *op = d_operator_name(di);
  if (op == nullptr) return nullptr;
  if (op->kind == K::operator_ && strcmp(op->u.op.op->code, "st") == 0)
    return d_make_comp(di, K::unary, op, cplus_demangle_type(di));
  int args;
  const char *code = nullptr;
  switch (op->kind) {
    case K::operator_:
      args = op->u.op.op->args;
      code = op->u.op.op->code;
      break;
    // The count comes from the digit in the text, so values outside 1 to 3 can reach the default
    // below and fail.
    case K::extended_operator: args = op->u.extended_operator.args; break;
    case K::cast: args = 1; break;
    default: return nullptr;
  }
  switch (args) {
    case 1: {
      demangle_component *operand;
      // An underscore after the target type introduces a list closed by E, as in cvi_E for an int
      // made from nothing; otherwise exactly one operand follows.
      if (op->kind == K::cast && d_check_char(di, '_'))
        operand = d_exprlist(di);
      else
        operand = d_expression(di);
      return d_make_comp(di, K::unary, op, operand);
    }
    case 2: {
      demangle_component *left = d_expression(di);
      demangle_component *right;
      // The right operand depends on the operator: cl takes an argument list up to E, dt and pt
      // take a member name, and the others take an expression. code is null for extended operators
      // and must not reach strcmp.
      if (code != nullptr && strcmp(code, "cl") == 0)
        right = d_exprlist(di);
      else if (code != nullptr && (strcmp(code, "dt") == 0 || strcmp(code, "pt") == 0))
        right = d_name_with_args(di, d_unqualified_name(di));
      else
        right = d_expression(di);
      return d_make_comp(di, K::binary, op, d_make_comp(di, K::binary_operands, left, right));
    }
    case 3: {
      // Read into locals one after the other: C++ leaves the order of function arguments open, so
      // nesting these calls below could swap the operands.
      demangle_component *first = d_expression(di);
      demangle_component *second = d_expression(di);
      demangle_component *third = d_expression(di);
      return d_make_comp(
          di, K::ternary, op,
          d_make_comp(di, K::ternary_operands_1, first, d_make_comp(di, K::ternary_operands_2, second, third)));
    }
    default: return nullptr;
  }
}

static demangle_component *d_expr_primary(demangle_parse_info *di) {
  if (!d_check_char(di, 'L')) return nullptr;
  demangle_component *ret;
  char peek = d_peek_char(di);
  // A leading underscore or Z means a mangled entity instead of a typed value, as in L_Z1fE, which
  // names f.
  if (peek == '_' || peek == 'Z') {
    ret = cplus_demangle_mangled_name(di, 0);
  } else {
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr) return nullptr;
    K kind = K::literal;
    if (d_check_char(di, 'n')) kind = K::negative_literal;
    // The value is kept as the text up to E and is not converted. Li5E gives a literal of int and
    // 5; Lin5E gives a negative_literal with the same 5.
    const char *s = di->cursor;
    while (d_peek_char(di) != 'E') {
      // Without this test the loop would not end on text that lacks the E, as d_advance stops
      // moving at the end.
      if (d_peek_char(di) == '\0') return nullptr;
      d_advance(di, 1);
    }
    ret = d_make_comp(di, kind, type, d_make_name(di, s, static_cast<int>(di->cursor - s)));
  }
  if (ret == nullptr || !d_check_char(di, 'E')) return nullptr;
  return ret;
}

static demangle_component *d_substitution(demangle_parse_info *di, int prefix) {
  if (!d_check_char(di, 'S')) return nullptr;
  char c = d_next_char(di);
  if (c == '_' || is_digit(c) || is_upper(c)) {
    uint64_t id = 0;
    // The number is in base 36, and the bare underscore comes first: S_ is entry 0, S0_ is 1, SA_
    // is 11 and S10_ is 37.
    if (c != '_') {
      do {
        unsigned digit;
        if (is_digit(c))
          digit = static_cast<unsigned>(c - '0');
        else if (is_upper(c))
          digit = static_cast<unsigned>(c - 'A') + 10;
        else
          return nullptr;
        id = id * 36 + digit;
        // Checked after each digit, which keeps id from wrapping however long the number is.
        if (id > INT32_MAX) return nullptr;
        c = d_next_char(di);
      } while (c != '_');
      ++id;
    }
    // Compares with the entries filled so far, not with the table size; a forward reference would
    // read an unset slot.
    if (id >= static_cast<uint64_t>(di->next_sub)) return nullptr;
    // Returns the recorded component itself, not a copy, so one subtree can hang under several
    // parents, and changing it later would show in each of them.
    return di->subs[id];
  }

  bool verbose = (di->options & DEMANGLE_VERBOSE) != 0;
  if (!verbose && prefix) {
    char peek = d_peek_char(di);
    if (peek == 'C' || peek == 'D') verbose = true;  // a constructor or destructor of the class follows
  }
  for (const demangle_standard_sub &row : standard_subs) {
    if (row.code != c) continue;
    // The abbreviation hides the class name that a following C1 or D1 needs, so it is recorded
    // here as d_source_name would have done: in NSsC1Ev the constructor is named basic_string.
    if (row.ctor_name != nullptr) di->last_name = d_make_sub(di, row.ctor_name, row.ctor_len);
    if (verbose) return d_make_sub(di, row.full, row.full_len);
    return d_make_sub(di, row.simple, row.simple_len);
  }
  return nullptr;
}
