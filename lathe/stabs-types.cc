// Stabs type strings: type numbers and their per-file tables, references
// to types defined later, the XCOFF builtin types, every type descriptor
// with the conventions compilers used for ranges and floating types,
// enumerations, arrays, cross references, and structures, unions and C++
// classes with base classes, methods and virtual tables.
//
// Type strings are NUL-terminated; every step checks for the end before it
// moves on, and nesting is bounded.
#include <cstring>
#include <vector>

#include "lathe/lathecomm.h"
#include "lathe/stabs.h"
#include "quill/safe-ctype.h"

namespace {

// The '-' is accepted because negative numbers name the XCOFF builtin types. parse_stab_type uses
// this test both to spot a leading type number and to tell an attribute from the '@' descriptor.
bool starts_type_number(char c) { return ISDIGIT(c) || c == '(' || c == '-'; }

// Moves past one character unless at the end of the text.
void advance(const char **pp) {
  // Used after a switch on the current character, where the default case may have seen the
  // terminator; stepping blindly would leave the string.
  if (**pp != '\0') ++*pp;
}

// Expects C at the cursor and moves past it; otherwise a bad stab.
bool expect(const char **pp, char c, const char *text) {
  // On a mismatch the cursor stays put. The text argument is only what gets reported, usually the
  // start of the construct, so that the message shows its context.
  if (**pp != c) {
    bad_stab(text);
    return false;
  }
  ++*pp;
  return true;
}

// Returns -1 both for a character that is no digit and for a digit too large for the base, so an
// '8' ends an octal number.
int digit_value(char c, int base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'z')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    d = c - 'A' + 10;
  else
    return -1;
  return d < base ? d : -1;
}

}  // namespace

// Reads a signed number in decimal, octal (leading 0) or hex (leading 0x), so "0377;" gives 255
// and leaves the cursor at the ';'. With no digits it returns 0 and does not move, so callers
// notice a missing number only when the expect that follows fails.
int64_t parse_number(const char **pp, bool *poverflow) {
  if (poverflow != nullptr) *poverflow = false;
  const char *orig = *pp;
  const char *p = orig;
  while (ISSPACE(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // A hex digit must follow the 'x'. Otherwise "0x;" reads as the octal number 0 and the cursor
  // stops at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0')
    base = 8;

  // Skipped blanks and a skipped sign are given back as well, since only the local copy has moved
  // so far.
  if (digit_value(*p, base) < 0) return 0;  // no number; the cursor stays
  uint64_t value = 0;
  bool overflow = false;
  for (int d; (d = digit_value(*p, base)) >= 0; p++) {
    // The test comes before the multiplication, because afterwards the wrapped value would hide
    // the overflow. The loop still runs on through the remaining digits, so the cursor ends up
    // behind the whole number.
    if (value > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) overflow = true;
    value = value * uint64_t(base) + uint64_t(d);
  }
  *pp = p;
  // A caller that passes a flag decides for itself what overflow means and no warning is printed
  // here; for the others the warning is the only sign, as the result is simply 0.
  if (overflow) {
    if (poverflow != nullptr)
      *poverflow = true;
    else
      warn_stab(_("numeric overflow"), orig);
    return 0;
  }
  // Magnitudes are held to the full 64 unsigned bits and then reinterpreted. Octal 01 followed by
  // 21 zeros is 2^63 and comes back as INT64_MIN, which range() needs to recognise the bounds of a
  // signed 8-byte integer.
  return int64_t(negative ? 0 - value : value);
}

namespace {

// A type number: "(" file "," index ")" or one number (file 0).
bool parse_type_number(const char **pp, int64_t typenums[2]) {
  // "(1,5)" gives {1, 5} and "-16" gives {0, -16}. On failure the cursor may already be part of
  // the way through, so a caller that wants to back up must save it first.
  const char *orig = *pp;
  if (**pp != '(') {
    typenums[0] = 0;
    typenums[1] = parse_number(pp, nullptr);
    return true;
  }
  ++*pp;
  typenums[0] = parse_number(pp, nullptr);
  if (!expect(pp, ',', orig)) return false;
  typenums[1] = parse_number(pp, nullptr);
  return expect(pp, ')', orig);
}

// Returns the address of the table entry for a type number, allocating entries in zeroed blocks of
// 16 on first use; index 37 is entry 5 of block 2. A null entry means the type is not defined yet.
// The address points into the block rather than into the container of blocks, so an indirect type
// can hold on to it while the table grows.
debug_type **find_slot(debug_handle *dhandle, stab_handle *info, const int64_t typenums[2]) {
  int64_t filenum = typenums[0];
  int64_t index = typenums[1];
  // Type numbers come straight from the input, so both halves are checked before they are used as
  // an index. Null here means out of range, not undefined.
  if (filenum < 0 || uint64_t(filenum) >= info->file_types.size()) {
    fprintf(stderr, _("Type file number %d out of range\n"), int(filenum));
    return nullptr;
  }
  if (index < 0) {
    fprintf(stderr, _("Type index number %d out of range\n"), int(index));
    return nullptr;
  }
  stab_type_table *table = info->file_types[size_t(filenum)];
  debug_type **&block = table->blocks[uint64_t(index) / 16];
  if (block == nullptr) block = static_cast<debug_type **>(debug_xzalloc(dhandle, 16 * sizeof(debug_type *)));
  return &block[index % 16];
}

// Sizes are in bytes. The signedness flag is read for kind 'i' only.
struct xcoff_builtin {
  const char *name;
  char kind;  // 'i' integer, 'v' void, 'f' float, 'b' bool, 'c' complex, 0 none
  unsigned char size;
  bool is_unsigned;
};

// The position is the type number: entry i describes type -(i + 1), so the first is -1 and the
// boolean at index 15 is -16. Inserting or reordering entries would renumber everything behind
// them.
const xcoff_builtin xcoff_builtins[STAB_XCOFF_TYPES] = {
    {"int", 'i', 4, false},           {"char", 'i', 1, false},
    {"short", 'i', 2, false},         {"long", 'i', 4, false},
    {"unsigned char", 'i', 1, true},  {"signed char", 'i', 1, false},
    {"unsigned short", 'i', 2, true}, {"unsigned int", 'i', 4, true},
    {"unsigned long", 'i', 4, true},  {"unsigned long", 'i', 4, true},
    {"void", 'v', 0, false},          {"float", 'f', 4, false},
    {"double", 'f', 8, false},        {"long double", 'f', 8, false},
    {"integer", 'i', 4, false},       {"boolean", 'b', 4, false},
    {"short real", 'f', 4, false},    {"real", 'f', 8, false},
    {"stringptr", 0, 0, false},       {"character", 'i', 1, true},
    {"logical*1", 'b', 1, false},     {"logical*2", 'b', 2, false},
    {"logical*4", 'b', 4, false},     {"logical", 'b', 4, false},
    {"complex", 'c', 8, false},       {"double complex", 'c', 16, false},
    {"integer*1", 'i', 1, false},     {"integer*2", 'i', 2, false},
    {"integer*4", 'i', 4, false},     {"wchar", 'i', 2, false},
    {"long long", 'i', 8, false},     {"unsigned long long", 'i', 8, true},
    {"logical*8", 'b', 8, false},     {"integer*8", 'i', 8, false},
};

// Builds a builtin type on first use and keeps it in info->xcoff_types, so later references to the
// same number share one type. Valid numbers run from -1 down to -STAB_XCOFF_TYPES.
debug_type *xcoff_builtin_type(debug_handle *dhandle, stab_handle *info, int64_t typenum) {
  if (typenum >= 0 || typenum < -STAB_XCOFF_TYPES) {
    fprintf(stderr, _("Unrecognized XCOFF type %d\n"), int(typenum));
    return nullptr;
  }
  size_t i = size_t(-typenum - 1);
  if (info->xcoff_types[i] != nullptr) return info->xcoff_types[i];
  const xcoff_builtin &b = xcoff_builtins[i];
  debug_type *t = nullptr;
  switch (b.kind) {
    case 'i': t = debug_make_int_type(dhandle, b.size, b.is_unsigned); break;
    case 'v': t = debug_make_void_type(dhandle); break;
    case 'f': t = debug_make_float_type(dhandle, b.size); break;
    case 'b': t = debug_make_bool_type(dhandle, b.size); break;
    case 'c': t = debug_make_complex_type(dhandle, b.size); break;
    default: break;
  }
  t = debug_name_type(dhandle, b.name, t);
  info->xcoff_types[i] = t;
  return t;
}

}  // namespace

// Turns a type number into a type. Negative numbers in file 0 are the builtins; the rest go
// through the tables, and a null result means the number is out of range.
debug_type *stab_find_type(debug_handle *dhandle, stab_handle *info, const int64_t typenums[2]) {
  if (typenums[0] == 0 && typenums[1] < 0) return xcoff_builtin_type(dhandle, info, typenums[1]);
  debug_type **slot = find_slot(dhandle, info, typenums);
  if (slot == nullptr) return nullptr;
  // The number has been used before its definition. The indirect type remembers the slot, and
  // parse_stab_type fills that slot once the definition is read, so pointers to a structure still
  // being parsed work out.
  if (*slot == nullptr) return debug_make_indirect_type(dhandle, slot, nullptr);
  return *slot;
}

// Finds a structure, union or enumeration by tag. It looks first among the defined tags, then
// among those already referred to but undefined, and only then creates a new undefined one, so
// repeated forward references share one type.
debug_type *stab_find_tagged_type(debug_handle *dhandle, stab_handle *info, const char *p, size_t length,
                                  debug_type_kind kind) {
  std::string name(p, length);
  if (debug_type *t = debug_find_tagged_type(dhandle, name.c_str(), DEBUG_KIND_ILLEGAL)) return t;

  auto it = info->undefined_tags.find(name);
  if (it != info->undefined_tags.end()) {
    stab_tag *tag = it->second;
    // An earlier reference may not have known the kind; the first one that does settles it, and a
    // kind already set is left alone.
    if (tag->kind == DEBUG_KIND_ILLEGAL) tag->kind = kind;
    return tag->type;
  }

  // The zeroed allocation leaves tag->slot null, meaning undefined. The indirect type below points
  // at that slot inside the tag, so the tag has to stay at this address for as long as the type is
  // in use.
  stab_tag *tag = static_cast<stab_tag *>(debug_xzalloc(dhandle, sizeof *tag));
  tag->name = debug_strdup(dhandle, name.c_str());
  tag->kind = kind;
  tag->type = debug_make_indirect_type(dhandle, &tag->slot, tag->name);
  info->tags.push_back(tag);
  info->undefined_tags.emplace(tag->name, tag);
  return tag->type;
}

namespace {

// The parsers for the individual descriptors. Each one starts just behind its descriptor letter,
// moves the shared cursor over what it has read and returns null on failure. The struct has no
// state beyond the two handles.
struct type_parser {
  debug_handle *dhandle;
  stab_handle *info;

  // Nested types go back through parse_stab_type, which counts the depth. They get no name, so
  // checks against the symbol's own name apply to the outermost type only.
  debug_type *type(const char **pp) { return parse_stab_type(dhandle, info, nullptr, pp, nullptr); }

  // "ar" index ";" lower ";" upper ";" element.
  debug_type *array(const char **pp, const char *orig, bool stringp) {
    // Looks at the index type through a copy of the cursor, so that type() can still read it from
    // the start if it is a definition or an ordinary number.
    const char *p = *pp;
    int64_t index[2];
    if (!parse_type_number(&p, index)) return nullptr;
    debug_type *index_type;
    // Index type 0 without a definition stands for int. In "ar0;0;9;2" the index is int, the
    // bounds are 0 to 9 and the element is type 2.
    if (index[0] == 0 && index[1] == 0 && *p != '=') {
      index_type = debug_find_named_type(dhandle, "int");
      if (index_type == nullptr) index_type = debug_make_int_type(dhandle, 4, false);
      *pp = p;
    } else {
      index_type = type(pp);
      if (index_type == nullptr) return nullptr;
    }
    if (!expect(pp, ';', orig)) return nullptr;

    bool adjustable = false;
    // A bound that starts with some other character, such as a letter, is not a constant. The
    // character is skipped and the number behind it is read only to move the cursor.
    if (!ISDIGIT(**pp) && **pp != '-' && **pp != '\0') {
      ++*pp;
      adjustable = true;
    }
    int64_t lower = parse_number(pp, nullptr);
    if (!expect(pp, ';', orig)) return nullptr;
    if (!ISDIGIT(**pp) && **pp != '-' && **pp != '\0') {
      ++*pp;
      adjustable = true;
    }
    int64_t upper = parse_number(pp, nullptr);
    if (!expect(pp, ';', orig)) return nullptr;

    debug_type *element = type(pp);
    if (element == nullptr) return nullptr;
    // One variable bound makes both meaningless, so the array gets the empty range 0 to -1 in
    // place of a half-known one.
    if (adjustable) {
      lower = 0;
      upper = -1;
    }
    return debug_make_array_type(dhandle, element, index_type, lower, upper, stringp);
  }

  // "b" s|u [c|b|v] width ";" offset ";" bits [";"].
  debug_type *sun_builtin(const char **pp) {
    // Only the sign letter and the bit count shape the result: "bs4;0;32;" is a signed integer of
    // 32 / 8 = 4 bytes. The width and the offset are read just to get past them.
    const char *body = *pp;
    bool is_unsigned;
    switch (**pp) {
      case 's': is_unsigned = false; break;
      case 'u': is_unsigned = true; break;
      default: bad_stab(body); return nullptr;
    }
    ++*pp;
    // This optional letter is dropped, so character and boolean variants come out as plain
    // integers of the same size.
    if (**pp == 'c' || **pp == 'b' || **pp == 'v') ++*pp;
    parse_number(pp, nullptr);
    if (!expect(pp, ';', body)) return nullptr;
    parse_number(pp, nullptr);
    if (!expect(pp, ';', body)) return nullptr;
    int64_t bits = parse_number(pp, nullptr);
    if (**pp == ';') ++*pp;
    // A builtin of zero bits is how void is written in this form.
    if (bits == 0) return debug_make_void_type(dhandle);
    return debug_make_int_type(dhandle, unsigned(bits / 8), is_unsigned);
  }

  // "R" class ";" bytes ";".
  debug_type *sun_floating(const char **pp) {
    const char *body = *pp;
    int64_t fpclass = parse_number(pp, nullptr);
    if (!expect(pp, ';', body)) return nullptr;
    int64_t bytes = parse_number(pp, nullptr);
    if (!expect(pp, ';', body)) return nullptr;
    // These three classes are the complex ones, and the byte count is passed on unchanged; "R3;8;"
    // gives a complex type of 8 bytes and "R1;8;" a float of 8 bytes.
    if (fpclass == 3 || fpclass == 4 || fpclass == 5) return debug_make_complex_type(dhandle, unsigned(bytes));
    return debug_make_float_type(dhandle, unsigned(bytes));
  }

  // Reads "name:value," pairs up to a ';'. For example "red:0,green:1,;" gives two names with the
  // values 0 and 1, kept in the order of the text. Each value must be followed by a comma, the
  // last one included.
  debug_type *enumeration(const char **pp) {
    const char *body = *pp;
    // Some enumerations carry a prefix that starts with '-' and ends at a ':'. It is skipped, as
    // in "-8:red:0,;", or it would be taken for part of the first name.
    if (**pp == '-') {
      const char *colon = strchr(*pp, ':');
      if (colon == nullptr) {
        bad_stab(body);
        return nullptr;
      }
      *pp = colon + 1;
    }
    std::vector<const char *> names;
    std::vector<int64_t> values;
    while (**pp != '\0' && **pp != ';' && **pp != ',') {
      const char *p = *pp;
      const char *colon = strchr(p, ':');
      if (colon == nullptr) {
        bad_stab(body);
        return nullptr;
      }
      const char *name = debug_strndup(dhandle, p, size_t(colon - p));
      *pp = colon + 1;
      int64_t value = parse_number(pp, nullptr);
      if (!expect(pp, ',', body)) return nullptr;
      names.push_back(name);
      values.push_back(value);
    }
    if (**pp == ';') ++*pp;
    // The extra zeroed element ends the list of names. Both arrays get the same length, and an
    // empty enumeration yields just the terminator.
    const char **n = static_cast<const char **>(debug_xzalloc(dhandle, (names.size() + 1) * sizeof(const char *)));
    int64_t *v = static_cast<int64_t *>(debug_xzalloc(dhandle, (values.size() + 1) * sizeof(int64_t)));
    for (size_t i = 0; i < names.size(); i++) {
      n[i] = names[i];
      v[i] = values[i];
    }
    return debug_make_enum_type(dhandle, n, v);
  }

  // "r" base ";" lower ";" upper ";": a range, or a basic type by the
  // conventions compilers used.
  debug_type *range(const char **pp, const char *type_name, const int64_t typenums[2]) {
    // The tests below form a ladder in which earlier cases shadow later ones, so their order
    // matters. When no convention fits, the bounds stand for themselves and a real range type is
    // made.
    const char *body = *pp;
    int64_t rangenums[2];
    if (!parse_type_number(pp, rangenums)) return nullptr;
    // A range whose base is its own number, as in "1=r1;-128;127;", defines a basic type, since
    // there is nothing else it could be a part of.
    bool self = rangenums[0] == typenums[0] && rangenums[1] == typenums[1];
    debug_type *index_type = nullptr;
    // The base is defined on the spot, so the cursor goes back and the whole definition is parsed.
    // A non-null index_type then switches off the guesses below, because the base is known.
    if (**pp == '=') {
      *pp = body;
      index_type = type(pp);
      if (index_type == nullptr) return nullptr;
    }
    if (**pp == ';') ++*pp;

    const char *s2 = *pp;
    // With these flags parse_number stays silent, and the overflow is dealt with here where both
    // bounds are known.
    bool ov2, ov3;
    int64_t lower = parse_number(pp, &ov2);
    if (!expect(pp, ';', body)) return nullptr;
    const char *s3 = *pp;
    int64_t upper = parse_number(pp, &ov3);
    if (!expect(pp, ';', body)) return nullptr;

    if (ov2 || ov3) {
      if (index_type == nullptr) {
        if (strncmp(s2, "01000000000000000000000;", 24) == 0 && strncmp(s3, "0777777777777777777777;", 23) == 0)
          return debug_make_int_type(dhandle, 8, false);
        if (!ov2 && lower == 0 && strncmp(s3, "01777777777777777777777;", 24) == 0)
          return debug_make_int_type(dhandle, 8, true);
      }
      warn_stab(_("numeric overflow"), body);
    }

    if (index_type == nullptr) {
      // Unsigned copies let the code negate and increment bounds such as INT64_MIN or INT64_MAX,
      // which would be undefined on the signed values.
      uint64_t ulower = uint64_t(lower), uupper = uint64_t(upper);
      if (self && lower == 0 && upper == 0) return debug_make_void_type(dhandle);
      // Must come before the float case, which accepts the same bounds. With 8 and 0, a type based
      // on itself is complex and one based on another type is a float, in both cases of 8 bytes.
      if (self && upper == 0 && lower > 0) return debug_make_complex_type(dhandle, unsigned(lower));
      if (upper == 0 && lower > 0) return debug_make_float_type(dhandle, unsigned(lower));
      // The bounds 0 and -1 do not tell the size, so the symbol's name decides between the two
      // long long types and a plain 4-byte unsigned integer.
      if (lower == 0 && upper == -1) {
        if (type_name != nullptr && strcmp(type_name, "long long int") == 0)
          return debug_make_int_type(dhandle, 8, false);
        if (type_name != nullptr && strcmp(type_name, "long long unsigned int") == 0)
          return debug_make_int_type(dhandle, 8, true);
        return debug_make_int_type(dhandle, 4, true);
      }
      // This needs a self reference: 0 to 127 over another type is an ordinary subrange and falls
      // through to the end.
      if (self && lower == 0 && upper == 127) return debug_make_int_type(dhandle, 1, false);
      // A negative upper bound is a size in bytes, so 0 and -8 mean an unsigned integer of 8
      // bytes. The value -1 has been taken above.
      if (lower == 0 && upper < 0) return debug_make_int_type(dhandle, unsigned(0 - uupper), true);
      if (lower == 0 && upper == 255) return debug_make_int_type(dhandle, 1, true);
      if (lower == 0 && upper == 65535) return debug_make_int_type(dhandle, 2, true);
      if (lower == 0 && upper == 4294967295LL) return debug_make_int_type(dhandle, 4, true);
      // The mirrored form, with the size in the lower bound. Without a self reference only -8 is
      // accepted, since other negative lower bounds may belong to a true subrange.
      if (upper == 0 && lower < 0 && (self || lower == -8))
        return debug_make_int_type(dhandle, unsigned(0 - ulower), true);
      // Signed integers have a lower bound of -upper - 1, as in -128 to 127. The second form
      // accepts a lower bound that lost its sign, as in 128 to 127. Other upper bounds than those
      // listed stay ranges.
      if (ulower == 0 - uupper - 1 || ulower == uupper + 1) {
        if (upper == 127) return debug_make_int_type(dhandle, 1, false);
        if (upper == 32767) return debug_make_int_type(dhandle, 2, false);
        if (upper == 2147483647) return debug_make_int_type(dhandle, 4, false);
        if (upper == INT64_MAX) return debug_make_int_type(dhandle, 8, false);
      }
    }

    // Going on would make the type a range over itself, as its own slot is not filled yet.
    if (self) {
      bad_stab(body);
      return nullptr;
    }
    // A base that was defined inline is found here too, since parsing it stored it in its slot. A
    // base not yet defined comes back as an indirect type, so null means that the number itself
    // was refused.
    debug_type *base = stab_find_type(dhandle, info, rangenums);
    if (base == nullptr) {
      warn_stab(_("missing index type"), body);
      base = debug_make_int_type(dhandle, 4, false);
    }
    return debug_make_range_type(dhandle, base, lower, upper);
  }

  // "x" s|u|e name ":".
  debug_type *cross_reference(const char **pp, const char *orig, const char *type_name) {
    // "xsfoo:" refers to struct foo. An unknown letter is reported and read as a struct, so the
    // name behind it can still be used.
    debug_type_kind kind;
    switch (**pp) {
      case 's': kind = DEBUG_KIND_STRUCT; break;
      case 'u': kind = DEBUG_KIND_UNION; break;
      case 'e': kind = DEBUG_KIND_ENUM; break;
      default:
        warn_stab(_("unrecognized cross reference type"), orig);
        kind = DEBUG_KIND_STRUCT;
        break;
    }
    advance(pp);

    const char *p = strchr(*pp, ':');
    if (p == nullptr) {
      bad_stab(orig);
      return nullptr;
    }
    // A template name with a scope ends at the first ':' outside "<>".
    const char *lt = static_cast<const char *>(memchr(*pp, '<', size_t(p - *pp)));
    // In "xsvec<std::string>:" the first ':' lies inside the brackets. The scan starts at '<' with
    // depth 1 there, passes both colons, drops to 0 at '>' and stops at the ':' behind it.
    if (lt != nullptr && p[1] == ':') {
      int depth = 0;
      const char *q = lt;
      for (; *q != '\0'; q++) {
        if (*q == '<')
          depth++;
        else if (*q == '>')
          depth--;
        else if (*q == ':' && depth == 0)
          break;
      }
      if (*q == '\0') {
        bad_stab(orig);
        return nullptr;
      }
      p = q;
    }

    size_t length = size_t(p - *pp);
    // Tells the caller that the symbol refers to its own tag, as when foo is defined as a
    // reference to struct foo. The lengths are compared too, so a mere prefix does not match.
    if (type_name != nullptr && strncmp(type_name, *pp, length) == 0 && type_name[length] == '\0')
      info->self_crossref = true;
    debug_type *t = stab_find_tagged_type(dhandle, info, *pp, length, kind);
    *pp = p + 1;
    return t;
  }

  // Structures, unions and classes.

  bool baseclasses(const char **pp, std::vector<debug_baseclass *> &out) {
    // The list is optional. "!1,020,5;" holds one base: '0' not virtual, '2' public, bit position
    // 0, type 5. An unknown digit is reported and leaves the default, which is non-virtual or
    // public.
    if (**pp != '!') return true;
    const char *orig = *pp;
    ++*pp;
    int64_t count = parse_number(pp, nullptr);
    if (!expect(pp, ',', orig)) return false;
    // The count comes from the input, but a count that is too high ends at the first missing ','
    // and not beyond the text.
    for (int64_t i = 0; i < count; i++) {
      bool is_virtual = false;
      switch (**pp) {
        case '0': break;
        case '1': is_virtual = true; break;
        default: warn_stab(_("unknown virtual character for baseclass"), *pp); break;
      }
      advance(pp);

      debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
      switch (**pp) {
        case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
        case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
        case '2': break;
        default: warn_stab(_("unknown visibility character for baseclass"), *pp); break;
      }
      advance(pp);

      int64_t bitpos = parse_number(pp, nullptr);
      if (!expect(pp, ',', orig)) return false;
      debug_type *t = type(pp);
      if (t == nullptr) return false;
      out.push_back(debug_make_baseclass(dhandle, t, kodo_vma(bitpos), is_virtual, visibility));
      if (**pp != ';') return false;
      ++*pp;
    }
    return true;
  }

  // "$v" letter context ":" type "," bitpos ";" after the marker.
  debug_field *cpp_abbrev(const char **pp, const char *orig) {
    // Handles the fields a compiler adds for virtual tables and virtual bases. "vb7:8,32;" with
    // type 7 named Base becomes a private field "_vb$Base" of type 8 at bit 32.
    if (**pp != 'v') {
      bad_stab(*pp);
      return nullptr;
    }
    ++*pp;
    char letter = **pp;
    advance(pp);
    // The context has to be parsed for every letter to reach the ':', though only 'b' uses it, to
    // build the name.
    debug_type *context = type(pp);
    if (context == nullptr) return nullptr;
    const char *name;
    if (letter == 'f')
      name = "_vptr$";
    else if (letter == 'b') {
      const char *tname = debug_get_type_name(dhandle, context);
      if (tname == nullptr) {
        warn_stab(_("unnamed $vb type"), orig);
        tname = "FOO";
      }
      std::string n = std::string("_vb$") + tname;
      name = debug_strdup(dhandle, n.c_str());
    } else {
      warn_stab(_("unrecognized C++ abbreviation"), orig);
      name = "INVALID_CPLUSPLUS_ABBREV";
    }
    if (!expect(pp, ':', orig)) return nullptr;
    debug_type *t = type(pp);
    if (t == nullptr || !expect(pp, ',', orig)) return nullptr;
    int64_t bitpos = parse_number(pp, nullptr);
    if (!expect(pp, ';', orig)) return nullptr;
    return debug_make_field(dhandle, name, t, kodo_vma(bitpos), 0, DEBUG_VISIBILITY_PRIVATE);
  }

  // name ":" [ "/" visibility ] type ( ":" physname ";" | "," bitpos ","
  // bitsize ";" ).
  debug_field *one_field(const char **pp, const char *colon, const char *orig, bool *staticsp) {
    // The caller has already found the colon. "x:1,0,32;" is a field of type 1 at bit 0 with 32
    // bits, while "n:/01:sym;" is a private static member of type 1 whose linkage name is sym.
    const char *name = debug_strndup(dhandle, *pp, size_t(colon - *pp));
    *pp = colon + 1;
    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    if (**pp == '/') {
      ++*pp;
      switch (**pp) {
        case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
        case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
        case '2': break;
        default: warn_stab(_("unknown visibility character for field"), *pp); break;
      }
      advance(pp);
    }
    debug_type *t = type(pp);
    if (t == nullptr) return nullptr;
    if (**pp == ':') {
      ++*pp;
      const char *semi = strchr(*pp, ';');
      if (semi == nullptr) {
        bad_stab(orig);
        return nullptr;
      }
      const char *physname = debug_strndup(dhandle, *pp, size_t(semi - *pp));
      *pp = semi + 1;
      *staticsp = true;
      return debug_make_static_member(dhandle, name, t, physname, visibility);
    }
    if (!expect(pp, ',', orig)) return nullptr;
    int64_t bitpos = parse_number(pp, nullptr);
    if (!expect(pp, ',', orig)) return nullptr;
    int64_t bitsize = parse_number(pp, nullptr);
    if (!expect(pp, ';', orig)) return nullptr;
    // A field with neither position nor size takes up no storage, so it is marked to be ignored
    // whatever visibility it was given.
    if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
    return debug_make_field(dhandle, name, t, kodo_vma(bitpos), kodo_vma(bitsize), visibility);
  }

  // Collects fields until the ';' that closes the list or until a "::" shows that a method name
  // comes next. In both cases the cursor is left there for methods(). Text that ends early has no
  // ':' left and is rejected.
  bool fields(const char **pp, std::vector<debug_field *> &out, bool *staticsp) {
    const char *orig = *pp;
    while (**pp != ';') {
      const char *p = *pp;
      // A '$' or '.' introduces a compiler-made field unless '_' follows; in that case it belongs
      // to an ordinary field name.
      if ((*p == '$' || *p == '.') && p[1] != '_') {
        ++*pp;
        debug_field *f = cpp_abbrev(pp, p);
        if (f == nullptr) return false;
        out.push_back(f);
        continue;
      }
      const char *colon = strchr(p, ':');
      if (colon == nullptr) {
        bad_stab(orig);
        return false;
      }
      if (colon[1] == ':') break;  // the methods begin
      debug_field *f = one_field(pp, colon, p, staticsp);
      if (f == nullptr) return false;
      out.push_back(f);
    }
    return true;
  }

  // Reads each method name and its overloaded variants. In "get::12:i;2A.;" the variant has type
  // 12, argument text "i", visibility 2, no qualifiers (A) and is an ordinary method ('.'); the
  // last ';' ends the variants of get.
  bool methods(const char **pp, const char *tagname, const int64_t typenums[2], std::vector<debug_method *> &out) {
    const char *orig = *pp;
    while (**pp != ';' && **pp != '\0') {
      const char *p = *pp;
      const char *colon = strchr(p, ':');
      if (colon == nullptr || colon[1] != ':') break;

      const char *name;
      // In "op$::+.12:" the name is "+" and the variants start at 12.
      if (colon - p == 3 && p[0] == 'o' && p[1] == 'p' && p[2] == '$') {
        // "op$::" then the operator's text up to a '.'.
        const char *op = colon + 2;
        const char *dot = strchr(op, '.');
        if (dot == nullptr) {
          bad_stab(orig);
          return false;
        }
        name = debug_strndup(dhandle, op, size_t(dot - op));
        *pp = dot + 1;
      } else {
        name = debug_strndup(dhandle, p, size_t(colon - p));
        *pp = colon + 2;
      }

      std::vector<debug_method_variant *> variants;
      // A virtual variant may be followed directly by the next one, which shows only after its
      // type has been read. That type is kept here so the next round uses it and does not parse
      // again.
      debug_type *look_ahead = nullptr;
      do {
        debug_type *t = look_ahead;
        look_ahead = nullptr;
        if (t == nullptr) {
          t = type(pp);
          if (t == nullptr) return false;
        }
        if (!expect(pp, ':', orig)) return false;
        const char *semi = strchr(*pp, ';');
        if (semi == nullptr) {
          bad_stab(orig);
          return false;
        }
        bool varargs;
        // A method type without parameter types, such as the "##" form produces, is a stub: its
        // arguments must be worked out from the argument text further down.
        bool stub = debug_get_type_kind(dhandle, t) == DEBUG_KIND_METHOD &&
                    debug_get_parameter_types(dhandle, t, &varargs) == nullptr;
        const char *argtypes = debug_strndup(dhandle, *pp, size_t(semi - *pp));
        *pp = semi + 1;

        debug_visibility visibility;
        switch (**pp) {
          case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
          case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
          default: visibility = DEBUG_VISIBILITY_PUBLIC; break;
        }
        advance(pp);

        bool constp = false, volatilep = false;
        // A is plain, B const, C volatile and D both. If the letter is missing and the method kind
        // comes at once, the cursor must stay so that the next switch sees that character.
        switch (**pp) {
          case 'A': ++*pp; break;
          case 'B':
            constp = true;
            ++*pp;
            break;
          case 'C':
            volatilep = true;
            ++*pp;
            break;
          case 'D':
            constp = volatilep = true;
            ++*pp;
            break;
          case '*':
          case '?':
          case '.': break;
          default: warn_stab(_("const/volatile indicator missing"), *pp); break;
        }

        bool staticp = false;
        kodo_vma voffset = 0;
        debug_type *context = nullptr;
        switch (**pp) {
          case '*':
            ++*pp;
            // The offset's top bit (of its 32-bit word) is a flag.
            voffset = kodo_vma(parse_number(pp, nullptr)) & 0x7fffffff;
            if (!expect(pp, ';', orig)) return false;
            // After the offset comes either ';' for no context or a type. In "*3;7;" type 7 is the
            // context; if ':' follows the type instead, it was the start of the next variant.
            if (**pp != ';') {
              debug_type *c = type(pp);
              if (c == nullptr) return false;
              if (**pp == ':')
                look_ahead = c;
              else if (**pp == ';') {
                context = c;
                ++*pp;
              } else {
                bad_stab(orig);
                return false;
              }
            }
            break;
          case '?':
            ++*pp;
            staticp = true;
            // For a static method, text that does not begin with the method's name is taken as an
            // argument list rather than as a full linkage name.
            if (strncmp(argtypes, name, strlen(name)) != 0) stub = true;
            break;
          case '.': ++*pp; break;
          default: fprintf(stderr, "Warning: %s: %s\n", "member function type missing", *pp); break;
        }

        // Without a stub the argument text itself is the linkage name; parse_stab_argtypes can
        // replace it through the pointer it is given.
        const char *physname = argtypes;
        if (stub) {
          // The class is still being parsed, so on a first definition its slot is empty and this
          // yields an indirect type that resolves when parse_stab_type stores the result. A class
          // without a number cannot be found this way and fails.
          debug_type *class_type = stab_find_type(dhandle, info, typenums);
          if (class_type == nullptr) return false;
          debug_type *return_type = debug_get_return_type(dhandle, t);
          if (return_type == nullptr) {
            bad_stab(orig);
            return false;
          }
          t = parse_stab_argtypes(dhandle, info, class_type, name, tagname, return_type, argtypes, constp, volatilep,
                                  &physname);
          if (t == nullptr) return false;
        }
        variants.push_back(
            staticp ? debug_make_static_method_variant(dhandle, physname, t, visibility, constp, volatilep)
                    : debug_make_method_variant(dhandle, physname, t, visibility, constp, volatilep, voffset, context));
      } while (**pp != ';' && **pp != '\0');
      if (**pp == ';') ++*pp;
      out.push_back(debug_make_method(dhandle, name, debug_null_ended(dhandle, variants)));
    }
    return true;
  }

  // The virtual-table part after the fields and methods.
  bool tilde_field(const char **pp, const int64_t typenums[2], debug_type **vptrbase, bool *ownvptr) {
    // Steps over the ';' that closes the members and then looks for "~%" and a type number, as in
    // ";~%12;". Either part missing means there is no virtual table information, which is not an
    // error.
    const char *orig = *pp;
    if (**pp == ';') ++*pp;
    if (**pp != '~') return true;
    ++*pp;
    if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
    if (**pp != '%') return true;
    ++*pp;
    const char *hold = *pp;
    int64_t vtypenums[2];
    if (!parse_type_number(pp, vtypenums)) return false;
    // The class's own number means that it holds the table pointer itself. Any other is read again
    // from the saved position as a full type, because it may carry its own definition.
    if (vtypenums[0] == typenums[0] && vtypenums[1] == typenums[1])
      *ownvptr = true;
    else {
      *pp = hold;
      *vptrbase = type(pp);
      if (*vptrbase == nullptr) return false;
    }
    const char *semi = strchr(*pp, ';');
    if (semi == nullptr) {
      bad_stab(orig);
      return false;
    }
    *pp = semi + 1;
    return true;
  }

  // In "s8x:1,0,32;y:1,32,32;;" the size is 8 bytes, two fields follow and the last ';' closes the
  // type.
  debug_type *structure(const char **pp, const char *tagname, const int64_t typenums[2], bool structp) {
    int64_t size = parse_number(pp, nullptr);
    std::vector<debug_baseclass *> bases;
    std::vector<debug_field *> fieldv;
    std::vector<debug_method *> methodv;
    bool statics = false;
    debug_type *vptrbase = nullptr;
    bool ownvptr = false;
    // The stages share one cursor and must run in this order, each starting where the one before
    // it stopped; the first failure skips the others.
    if (!baseclasses(pp, bases) || !fields(pp, fieldv, &statics) || !methods(pp, tagname, typenums, methodv) ||
        !tilde_field(pp, typenums, &vptrbase, &ownvptr))
      return nullptr;

    debug_field **f = debug_null_ended(dhandle, fieldv);
    // Any C++ feature calls for an object type. A structure with plain fields alone stays a simple
    // struct or union.
    if (statics || !bases.empty() || !methodv.empty() || vptrbase != nullptr || ownvptr)
      return debug_make_object_type(dhandle, structp, kodo_vma(size), f, debug_null_ended_or_none(dhandle, bases),
                                    debug_null_ended_or_none(dhandle, methodv), vptrbase, ownvptr);
    return debug_make_struct_type(dhandle, structp, kodo_vma(size), f);
  }
};

// Being a scope guard, it lowers the count again on each of the many early returns in
// parse_stab_type.
struct depth_counter {
  unsigned int &depth;
  explicit depth_counter(unsigned int &d) : depth(d) { ++depth; }
  ~depth_counter() { --depth; }
};

}  // namespace

// Parses one type: an optional number, then '=' with attributes and a descriptor. "1=*2" defines
// type 1 as a pointer to type 2, while a bare "2" only refers to it. If slotp is given, it
// receives the slot of a numbered definition and null otherwise.
debug_type *parse_stab_type(debug_handle *dhandle, stab_handle *info, const char *type_name, const char **pp,
                            debug_type ***slotp) {
  const char *orig = *pp;
  depth_counter guard(info->depth);
  // Nested descriptors recurse, so a long run such as "****" would otherwise use up the stack.
  if (info->depth > STAB_MAX_DEPTH) {
    bad_stab(orig);
    return nullptr;
  }

  // Every nested parse clears the flag as well, so after the outermost call it is set only if that
  // type was itself the cross reference.
  info->self_crossref = false;
  if (slotp != nullptr) *slotp = nullptr;

  int64_t size = -1;
  bool stringp = false;
  int64_t typenums[2] = {-1, -1};
  bool numbered = false;

  if (starts_type_number(**pp)) {
    if (!parse_type_number(pp, typenums)) return nullptr;
    // No '=' means a reference, and attributes and descriptors can follow only a definition.
    if (**pp != '=') return stab_find_type(dhandle, info, typenums);
    numbered = true;
    if (slotp != nullptr && typenums[0] >= 0 && typenums[1] >= 0) {
      *slotp = find_slot(dhandle, info, typenums);
      if (*slotp == nullptr) return nullptr;
    }
    ++*pp;

    // Type attributes: "@" letter ... ";".
    while (**pp == '@') {
      const char *p = *pp + 1;
      // An '@' before a type number is the descriptor for an offset type, so it is left for the
      // switch below.
      if (starts_type_number(*p)) break;
      const char *semi = strchr(p, ';');
      if (semi == nullptr) {
        bad_stab(orig);
        return nullptr;
      }
      if (*p == 's') {
        ++p;
        // The attribute gives bits: "@s64;" makes 8 bytes. Anything below one byte counts as no
        // size, which -1 stands for.
        size = parse_number(&p, nullptr) / 8;
        if (size < 1) size = -1;
      } else if (*p == 'S')
        stringp = true;
      *pp = semi + 1;
    }
  }

  type_parser tp{dhandle, info};
  const char descriptor = **pp;
  if (descriptor == '\0') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;

  debug_type *dtype = nullptr;
  switch (descriptor) {
    case 'x': dtype = tp.cross_reference(pp, orig, type_name); break;

    case '-':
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
    case '(': {
      // Another type number: the same number is void, any other the
      // type found there (with its own definition, if it has one).
      --*pp;
      // Peeks through a copy, so the other branch can parse the text from its start. "11=11" makes
      // type 11 void, and "1=2=*3" defines type 2 as a pointer to type 3 and gives type 1 the same
      // type.
      const char *p = *pp;
      int64_t xtypenums[2];
      if (!parse_type_number(&p, xtypenums)) return nullptr;
      if (xtypenums[0] == typenums[0] && xtypenums[1] == typenums[1]) {
        dtype = debug_make_void_type(dhandle);
        *pp = p;
      } else
        dtype = tp.type(pp);
      break;
    }

    case '*': dtype = debug_make_pointer_type(dhandle, tp.type(pp)); break;

    case '&': dtype = debug_make_reference_type(dhandle, tp.type(pp)); break;

    case 'k': dtype = debug_make_const_type(dhandle, tp.type(pp)); break;

    case 'B': dtype = debug_make_volatile_type(dhandle, tp.type(pp)); break;

    case 'f': dtype = debug_make_function_type(dhandle, tp.type(pp), nullptr, false); break;

    // The class comes first and the member's type second, so "@5,1" is a member of type 1 in class
    // 5.
    case '@': {
      debug_type *domain = tp.type(pp);
      if (domain == nullptr) return nullptr;
      if (!expect(pp, ',', orig)) return nullptr;
      debug_type *member = tp.type(pp);
      if (member == nullptr) return nullptr;
      dtype = debug_make_offset_type(dhandle, domain, member);
      break;
    }

    case '#':
      // The short form gives just the return type. The null parameter list is what methods() later
      // recognises as a stub.
      if (**pp == '#') {
        ++*pp;
        debug_type *ret = tp.type(pp);
        if (ret == nullptr || !expect(pp, ';', orig)) return nullptr;
        dtype = debug_make_method_type(dhandle, ret, nullptr, nullptr, false);
      } else {
        debug_type *domain = tp.type(pp);
        if (domain == nullptr || !expect(pp, ',', orig)) return nullptr;
        debug_type *ret = tp.type(pp);
        if (ret == nullptr) return nullptr;
        std::vector<debug_type *> args;
        while (**pp != ';') {
          if (!expect(pp, ',', orig)) return nullptr;
          debug_type *arg = tp.type(pp);
          if (arg == nullptr) return nullptr;
          args.push_back(arg);
        }
        ++*pp;
        // A fixed argument list is closed by a void type, which is removed and not counted as an
        // argument. With type 11 as void, "#5,1,2,11;" is a method of class 5 returning type 1 and
        // taking one argument of type 2.
        bool varargs = true;
        if (!args.empty() && debug_get_type_kind(dhandle, args.back()) == DEBUG_KIND_VOID) {
          args.pop_back();
          varargs = false;
        }
        dtype = debug_make_method_type(dhandle, ret, domain, debug_null_ended(dhandle, args), varargs);
      }
      break;

    case 'R': dtype = tp.sun_floating(pp); break;

    case 'S': dtype = debug_make_set_type(dhandle, tp.type(pp), stringp); break;

    case 'a':
      if (**pp != 'r') {
        bad_stab(orig);
        return nullptr;
      }
      ++*pp;
      dtype = tp.array(pp, orig, stringp);
      break;

    case 'b': dtype = tp.sun_builtin(pp); break;

    case 'e': dtype = tp.enumeration(pp); break;

    case 'r': dtype = tp.range(pp, type_name, typenums); break;

    case 's':
    case 'u': dtype = tp.structure(pp, type_name, typenums, descriptor == 's'); break;

    default: bad_stab(orig); return nullptr;
  }

  if (dtype == nullptr) return nullptr;

  // Filling the slot is what resolves the indirect types handed out for this number earlier,
  // including those made while its own body was parsed. It happens only after success, so a failed
  // definition leaves the slot as it was.
  if (numbered) {
    debug_type **slot = find_slot(dhandle, info, typenums);
    if (slot == nullptr) return nullptr;
    *slot = dtype;
  }
  // The size from the attribute is recorded on the finished type, as the descriptors above do not
  // know it.
  if (size != -1) debug_record_type_size(dhandle, dtype, unsigned(size));
  return dtype;
}
