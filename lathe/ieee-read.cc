// The IEEE-695 debugging reader: the records of a ".debug" section (names,
// types, blocks, block ends and attributes) turned into the
// debugging-information model.  Every read is bounded by the end of the
// data.
#include <cinttypes>
#include <cstring>

#include "lathe/debug-read.h"
#include "lathe/ieee.h"
#include "lathe/lathecomm.h"

void ieee_error(ieee_info *info, const uint8_t *p, const char *message) {
  const char *name = info->file != nullptr ? info->file->filename : "";
  // The offset and the byte are printed only when there is a byte to show. A position at the end
  // of the data falls to the short form, as reading it would go past the buffer.
  if (p != nullptr && p < info->pend)
    fprintf(stderr, _("%s: 0x%lx: %s (0x%x)\n"), name, (unsigned long)(p - info->bytes), message, unsigned(*p));
  else
    fprintf(stderr, _("%s: %s\n"), name, message);
}

void ieee_eof(ieee_info *info) { ieee_error(info, nullptr, _("unexpected end of debugging information")); }

// Names in the data carry a length and no terminator, so a name that goes into the model as a C
// string is copied through here.
const char *ieee_savestring(ieee_info *info, const char *name, uint64_t namlen) {
  return debug_strndup(info->dhandle, name, size_t(namlen));
}

// A byte up to 0x7f is the number itself. From 0x80 on, the low seven bits say how many bytes
// follow, highest first: 0x82 0x01 0x02 is 258, and 0x80 alone is 0. A null PRESENT makes the
// number required; otherwise an absent one is no error, and the cursor and *v stay as they were.
bool ieee_read_optional_number(ieee_info *info, const uint8_t **pp, uint64_t *v, bool *present) {
  if (*pp >= info->pend) {
    if (present != nullptr) {
      *present = false;
      return true;
    }
    ieee_eof(info);
    return false;
  }
  unsigned int b = **pp;
  if (b <= 0x7f) {
    ++*pp;
    *v = b;
  } else if (b >= 0x80 && b <= IEEE_NUMBER_END) {
    unsigned int n = b & 0x7f;
    ++*pp;
    // The lead byte has already promised n bytes, so a cut-off number is an error even where the
    // number was optional.
    if (uint64_t(info->pend - *pp) < n) {
      ieee_eof(info);
      return false;
    }
    uint64_t value = 0;
    for (unsigned int i = 0; i < n; i++) value = (value << 8) | *(*pp)++;
    *v = value;
  } else {
    if (present != nullptr) {
      *present = false;
      return true;
    }
    ieee_error(info, *pp, _("invalid number"));
    return false;
  }
  if (present != nullptr) *present = true;
  return true;
}

bool ieee_read_number(ieee_info *info, const uint8_t **pp, uint64_t *v) {
  return ieee_read_optional_number(info, pp, v, nullptr);
}

// Hands out a pointer into the data, not a copy. A length up to 0x7f is the first byte itself;
// longer names have a marker and then one or two length bytes. After IEEE_ID_16, the bytes 0x01
// 0x04 mean 260.
bool ieee_read_optional_id(ieee_info *info, const uint8_t **pp, const char **name, uint64_t *namlen, bool *present) {
  if (*pp >= info->pend) {
    if (present != nullptr) {
      *present = false;
      return true;
    }
    ieee_eof(info);
    return false;
  }
  const uint8_t *start = *pp;
  unsigned int b = *(*pp)++;
  uint64_t len;
  if (b <= 0x7f)
    len = b;
  else if (b == IEEE_ID_8) {
    if (*pp >= info->pend) {
      ieee_eof(info);
      return false;
    }
    len = *(*pp)++;
  } else if (b == IEEE_ID_16) {
    if (info->pend - *pp < 2) {
      ieee_eof(info);
      return false;
    }
    len = (uint64_t((*pp)[0]) << 8) | (*pp)[1];
    *pp += 2;
  } else {
    *pp = start;
    // The first byte was taken in order to look at it and has just been put back, so the caller
    // can go on to read it as something else.
    if (present != nullptr) {
      *present = false;
      return true;
    }
    ieee_error(info, start, _("invalid string length"));
    return false;
  }
  // The length is compared with what remains instead of being added to the pointer first, so an
  // oversized length cannot form a pointer beyond the data.
  if (uint64_t(info->pend - *pp) < len) {
    ieee_eof(info);
    return false;
  }
  *name = reinterpret_cast<const char *>(*pp);
  *namlen = len;
  *pp += len;
  if (present != nullptr) *present = true;
  return true;
}

bool ieee_read_id(ieee_info *info, const uint8_t **pp, const char **name, uint64_t *namlen) {
  return ieee_read_optional_id(info, pp, name, namlen, nullptr);
}

namespace {

// Carries the wanted index into the section walk and the result out of it, because the callback
// has a single untyped argument.
struct section_search {
  uint64_t index;
  kodo_section *found;
};

void find_target_index(kodo_file *, kodo_section *s, void *data) {
  section_search *ss = static_cast<section_search *>(data);
  // The first match is kept even though the walk goes on over the other sections. Widening through
  // a signed type makes an index of -1 compare as all ones.
  if (ss->found == nullptr && uint64_t(int64_t(s->target_index)) == ss->index) ss->found = s;
}

}  // namespace

// Evaluates a postfix expression on a small stack: operands are pushed, and an operator replaces
// the top two. It stops at the end mark, which it consumes, at a byte above 0xdf, which it leaves
// as the start of the next record, or at the end of the data.
bool ieee_read_expression(ieee_info *info, const uint8_t **pp, uint64_t *v) {
  constexpr int stack_size = 10;
  uint64_t stack[stack_size];
  int esp = 0;
  const uint8_t *expr_start = *pp;

  auto push = [&](const uint8_t *at, uint64_t value) {
    // Refuses an eleventh pending operand before the write, since the stack is a fixed array of
    // ten.
    if (esp >= stack_size) {
      ieee_error(info, at, _("expression stack overflow"));
      return false;
    }
    stack[esp++] = value;
    return true;
  };

  while (*pp < info->pend) {
    const uint8_t *start = *pp;
    unsigned int c = **pp;
    if (c <= IEEE_NUMBER_END) {
      uint64_t val;
      if (!ieee_read_number(info, pp, &val) || !push(start, val)) return false;
    } else if (c == IEEE_SECTION_ADDRESS) {
      // The operand is a section's target index, and the section's address is what gets pushed.
      // With no file there are no sections to search, so the expression fails as naming an unknown
      // one.
      ++*pp;
      uint64_t indx;
      if (!ieee_read_number(info, pp, &indx)) return false;
      section_search ss{indx, nullptr};
      if (info->file != nullptr) kodo_map_over_sections(info->file, find_target_index, &ss);
      if (ss.found == nullptr) {
        ieee_error(info, start, _("unknown section"));
        return false;
      }
      if (!push(start, ss.found->vma)) return false;
    } else if (c == IEEE_PLUS || c == IEEE_MINUS) {
      ++*pp;
      if (esp < 2) {
        ieee_error(info, start, _("expression stack underflow"));
        return false;
      }
      // The second operand is on top, so it comes off first. Pushing 9, then 4, then a minus gives
      // 9 - 4 = 5; the reverse order would give a wrapped value.
      uint64_t top = stack[--esp];
      uint64_t below = stack[--esp];
      stack[esp++] = c == IEEE_PLUS ? below + top : below - top;
    } else if (c > 0xdf)
      break;
    else if (c == IEEE_EXPR_END) {
      ++*pp;
      break;
    } else {
      // An unknown operator is reported and stepped over, and evaluation goes on. The expression
      // can still succeed if exactly one value is left.
      ieee_error(info, start, _("unsupported IEEE expression operator"));
      ++*pp;
    }
  }

  // One value must remain. An empty expression fails here too, as do operands left without an
  // operator to join them.
  if (esp != 1) {
    ieee_error(info, expr_start, _("expression stack mismatch"));
    return false;
  }
  *v = stack[0];
  return true;
}

namespace {

// One builtin type. The size is in bytes and the sign flag matters only for kind 'i'; a kind other
// than 'v', 'i' and 'f' is built as an array.
struct builtin_row {
  const char *name;
  char kind;  // 'v' void, 'i' integer, 'f' float
  unsigned char size;
  bool is_unsigned;
};

// The position in the table is the type number in the data, so rows must not be moved or dropped.
// The code also asks for rows by number: 1 is void, 16 is int and 19 is char.
const builtin_row builtin_rows[25] = {
    {nullptr, 'v', 0, false},
    {"void", 'v', 0, false},
    {"signed char", 'i', 1, false},
    {"unsigned char", 'i', 1, true},
    {"signed short int", 'i', 2, false},
    {"unsigned short int", 'i', 2, true},
    {"signed long", 'i', 4, false},
    {"unsigned long", 'i', 4, true},
    {"signed long long", 'i', 8, false},
    {"unsigned long long", 'i', 8, true},
    {"float", 'f', 4, false},
    {"double", 'f', 8, false},
    {"long double", 'f', 12, false},
    {"long long double", 'f', 16, false},
    {"QUOTED STRING", 's', 0, false},
    {"instruction address", 'i', 4, true},
    {"int", 'i', 4, false},
    {"unsigned", 'i', 4, true},
    {"unsigned int", 'i', 4, true},
    {"char", 'i', 1, false},
    {"long", 'i', 4, false},
    {"short", 'i', 2, false},
    {"unsigned short", 'i', 2, true},
    {"short int", 'i', 2, false},
    {"signed short", 'i', 2, false},
};

}  // namespace

// Builds a builtin type at its first use and keeps it in info->builtins, so later uses get the
// same object. Returns null, with a report, for numbers it does not know.
debug_type *ieee_builtin_type(ieee_info *info, const uint8_t *p, unsigned int indx) {
  if (indx < IEEE_BUILTIN_TYPE_COUNT && info->builtins[indx] != nullptr) return info->builtins[indx];

  debug_handle *dhandle = info->dhandle;
  debug_type *type;
  if (indx <= 24) {
    const builtin_row &row = builtin_rows[indx];
    switch (row.kind) {
      case 'v': type = debug_make_void_type(dhandle); break;
      case 'i': type = debug_make_int_type(dhandle, row.size, row.is_unsigned); break;
      case 'f': type = debug_make_float_type(dhandle, row.size); break;
      default: {
        // Row 14 alone comes here. Its element is char and its index type int, both fetched
        // through this same function and so cached as well.
        debug_type *element = ieee_builtin_type(info, p, 19);
        debug_type *index = ieee_builtin_type(info, p, 16);
        type = debug_make_array_type(dhandle, element, index, 0, -1, true);
        break;
      }
    }
    // Row 0 has no name, so its void type is left unnamed; the others are wrapped under the name
    // in the table.
    if (row.name != nullptr) type = debug_name_type(dhandle, row.name, type);
  } else if (indx == 25) {
    ieee_error(info, p, _("BCD float type not supported"));
    return nullptr;
  } else if (indx >= 32 && indx <= 63)
    type = debug_make_pointer_type(dhandle, ieee_builtin_type(info, p, indx - 32));
  else {
    ieee_error(info, p, _("unknown builtin type"));
    return nullptr;
  }
  if (type == nullptr) return nullptr;
  // Reached only with a type in hand, so a failed number is tried and reported anew each time.
  if (indx < IEEE_BUILTIN_TYPE_COUNT) info->builtins[indx] = type;
  return type;
}

// Numbers below 256 are builtin, and the rest index the table of types less 256, so 261 is entry
// 5. A type may be used before its record has been read, in which case the caller gets a
// placeholder.
bool ieee_read_type_index(ieee_info *info, const uint8_t **pp, debug_type **ptype) {
  const uint8_t *start = *pp;
  uint64_t indx;
  if (!ieee_read_number(info, pp, &indx)) return false;
  if (indx < 256) {
    *ptype = ieee_builtin_type(info, start, unsigned(indx));
    return *ptype != nullptr;
  }
  // The subscript creates an empty entry for an index not seen yet. It is needed here, as the
  // entry has to hold the slot until the TY record arrives.
  ieee_type &t = info->types[indx - 256];
  if (t.type != nullptr) {
    *ptype = t.type;
    return true;
  }
  // Used before its TY record: the record fills the slot.
  if (t.pslot == nullptr) t.pslot = static_cast<debug_type **>(debug_xzalloc(info->dhandle, sizeof(debug_type *)));
  *ptype = debug_make_indirect_type(info->dhandle, t.pslot, nullptr);
  return *ptype != nullptr;
}

namespace {

// The two code bytes of an ASN or ATN item at the cursor, else MESSAGE.
bool expect_code(ieee_info *info, const uint8_t **pp, unsigned int code, const char *message) {
  // Nothing left is reported as the end of the data, while a single byte left gets the caller's
  // message. The cursor moves only when both code bytes match.
  if (*pp >= info->pend) {
    ieee_eof(info);
    return false;
  }
  if (info->pend - *pp < 2 || (unsigned((*pp)[0]) << 8 | (*pp)[1]) != code) {
    ieee_error(info, *pp, message);
    return false;
  }
  *pp += 2;
  return true;
}

}  // namespace

// An ASN item is its code, a variable index that is read and ignored, and an expression whose
// value is the result.
bool ieee_require_asn(ieee_info *info, const uint8_t **pp, uint64_t *v) {
  uint64_t varindx;
  return expect_code(info, pp, IEEE_ASN, _("missing required ASN")) && ieee_read_number(info, pp, &varindx) &&
         ieee_read_expression(info, pp, v);
}

// The type index is read as a plain number and must be 0. Going through ieee_read_type_index would
// build a type that nobody wants. The name returned still points into the data.
bool ieee_require_atn65(ieee_info *info, const uint8_t **pp, const char **name, uint64_t *namlen) {
  const uint8_t *start = *pp;
  uint64_t varindx, type_indx, atn_code;
  if (!expect_code(info, pp, IEEE_ATN, _("missing required ATN65")) || !ieee_read_number(info, pp, &varindx) ||
      !ieee_read_number(info, pp, &type_indx) || !ieee_read_number(info, pp, &atn_code))
    return false;
  if (type_indx != 0 || atn_code != 65) {
    ieee_error(info, start, _("bad ATN65 record"));
    return false;
  }
  return ieee_read_id(info, pp, name, namlen);
}

namespace {

// Takes one raw byte. A block's kind is stored this way and must not go through the number reader,
// which would treat values from 0x80 up as a length.
bool read_byte(ieee_info *info, const uint8_t **pp, unsigned int *b) {
  if (*pp >= info->pend) {
    ieee_eof(info);
    return false;
  }
  *b = *(*pp)++;
  return true;
}

// A pointer type is kept in a slot and replaced by a placeholder over it,
// so that a C++ reference record can make it a reference.
debug_type *pointer_slot(ieee_info *info, debug_type *type, debug_type ***pslot) {
  // Any other type passes through unchanged and leaves *pslot alone, so a null pslot later tells
  // read_reference and read_defaults that there is no pointer to change.
  if (debug_get_type_kind(info->dhandle, type) != DEBUG_KIND_POINTER) return type;
  // Each call allots a fresh slot, so turning one variable or parameter into a reference does not
  // change others of the same pointer type.
  debug_type **slot = static_cast<debug_type **>(debug_xzalloc(info->dhandle, sizeof(debug_type *)));
  *slot = type;
  *pslot = slot;
  return debug_make_indirect_type(info->dhandle, slot, nullptr);
}

// Reads optional ids until one is absent, handing each to EACH, which
// reads the items that follow it.
template <typename F>
bool each_optional_id(ieee_info *info, const uint8_t **pp, F each) {
  // The list has no count: it ends at the first byte that cannot start an id, or at the end of the
  // data. The callback must consume exactly its own items, or the next byte would be misread. A
  // false from it ends the whole walk.
  for (;;) {
    const char *name;
    uint64_t namlen;
    bool present;
    if (!ieee_read_optional_id(info, pp, &name, &namlen, &present)) return false;
    if (!present) return true;
    if (!each(name, namlen)) return false;
  }
}

// A variable or type index: a number of at least MINIMUM, less MINIMUM.
bool read_index(ieee_info *info, const uint8_t **pp, uint64_t minimum, const char *message, uint64_t *v) {
  const uint8_t *start = *pp;
  if (!ieee_read_number(info, pp, v)) return false;
  // Checked before the subtraction, which is unsigned and would wrap. With a minimum of 32, number
  // 35 becomes index 3 and number 31 is refused.
  if (*v < minimum) {
    ieee_error(info, start, message);
    return false;
  }
  *v -= minimum;
  return true;
}

// Gives a variable its name, which later TY and ATN records require. Only the name and its length
// are set, so an entry that already exists keeps its other members. The name is not copied and
// relies on the section data staying in place.
bool parse_nn(ieee_info *info, const uint8_t **pp) {
  uint64_t varindx;
  if (!read_index(info, pp, 32, _("illegal variable index"), &varindx)) return false;
  const char *name;
  uint64_t namlen;
  if (!ieee_read_id(info, pp, &name, &namlen)) return false;
  ieee_var &v = info->vars[varindx];
  v.name = name;
  v.namlen = namlen;
  return true;
}

// Reads one type definition: type index, the CE byte, the variable that names it, a code letter
// and the items of that letter. The result goes to the variable, to the type table, and to the
// slot of any earlier forward use.
bool parse_ty(ieee_info *info, const uint8_t **pp) {
  debug_handle *dhandle = info->dhandle;
  uint64_t typeindx;
  if (!read_index(info, pp, 256, _("illegal type index"), &typeindx)) return false;
  // Makes an empty entry if there is none. One left by an earlier forward use keeps its slot,
  // which is filled at the end of this function.
  info->types[typeindx];

  if (*pp >= info->pend) {
    ieee_eof(info);
    return false;
  }
  if (**pp != IEEE_CE) {
    ieee_error(info, *pp, _("unknown TY code"));
    return false;
  }
  ++*pp;

  const uint8_t *vstart = *pp;
  uint64_t varindx;
  if (!read_index(info, pp, 32, _("illegal variable index"), &varindx)) return false;
  // Uses find and not the subscript, so a variable that no NN record named is refused instead of
  // being created empty.
  auto vit = info->vars.find(varindx);
  if (vit == info->vars.end() || vit->second.name == nullptr) {
    ieee_error(info, vstart, _("undefined variable in TY"));
    return false;
  }
  ieee_var *var = &vit->second;

  const uint8_t *tstart = *pp;
  uint64_t tc;
  if (!ieee_read_number(info, pp, &tc)) return false;

  debug_type *type = nullptr;
  bool tag = false, typdef = false;
  debug_type ***arg_slots = nullptr;
  uint64_t arg_count = 0;
  switch (tc) {
    case '!': {
      uint64_t size;
      if (!ieee_read_number(info, pp, &size)) return false;
      type = debug_make_int_type(dhandle, unsigned(size), false);
      break;
    }

    case 'A':
    case 'a': {
      debug_type *element;
      uint64_t lower, upper;
      if (!ieee_read_type_index(info, pp, &element) || !ieee_read_number(info, pp, &lower) ||
          !ieee_read_number(info, pp, &upper))
        return false;
      type = debug_make_array_type(dhandle, element, ieee_builtin_type(info, tstart, 16), int64_t(lower),
                                   int64_t(upper), false);
      break;
    }

    // Enumerators come without values and are numbered from zero in order, so three names get 0, 1
    // and 2. The size is read only to get past it.
    case 'E': {
      uint64_t size;
      if (!ieee_read_number(info, pp, &size)) return false;
      std::vector<const char *> names;
      if (!each_optional_id(info, pp, [&](const char *name, uint64_t namlen) {
            names.push_back(ieee_savestring(info, name, namlen));
            return true;
          }))
        return false;
      int64_t *values = static_cast<int64_t *>(debug_xzalloc(dhandle, (names.size() + 1) * sizeof(int64_t)));
      for (size_t i = 0; i < names.size(); i++) values[i] = int64_t(i);
      type = debug_make_enum_type(dhandle, debug_null_ended(dhandle, names), values);
      tag = true;
      break;
    }

    // Each field states its position and size in bits, so they are passed on as read, without the
    // byte conversion that 'S' and 'U' need.
    case 'G': {
      uint64_t size;
      if (!ieee_read_number(info, pp, &size)) return false;
      std::vector<debug_field *> fields;
      if (!each_optional_id(info, pp, [&](const char *name, uint64_t namlen) {
            debug_type *ftype;
            uint64_t bitpos, bitsize;
            if (!ieee_read_type_index(info, pp, &ftype) || !ieee_read_number(info, pp, &bitpos) ||
                !ieee_read_number(info, pp, &bitsize))
              return false;
            fields.push_back(debug_make_field(dhandle, ieee_savestring(info, name, namlen), ftype, bitpos, bitsize,
                                              DEBUG_VISIBILITY_PUBLIC));
            return true;
          }))
        return false;
      type = debug_make_struct_type(dhandle, true, size, debug_null_ended(dhandle, fields));
      tag = true;
      break;
    }

    case 'N': {
      std::vector<const char *> names;
      std::vector<int64_t> values;
      if (!each_optional_id(info, pp, [&](const char *name, uint64_t namlen) {
            uint64_t value;
            if (!ieee_read_number(info, pp, &value)) return false;
            // An entry with an empty name is consumed and left out. Name and value are pushed
            // together, so the two lists stay in step.
            if (namlen != 0) {
              names.push_back(ieee_savestring(info, name, namlen));
              values.push_back(int64_t(value));
            }
            return true;
          }))
        return false;
      int64_t *v = static_cast<int64_t *>(debug_xzalloc(dhandle, (values.size() + 1) * sizeof(int64_t)));
      for (size_t i = 0; i < values.size(); i++) v[i] = values[i];
      type = debug_make_enum_type(dhandle, debug_null_ended(dhandle, names), v);
      tag = true;
      break;
    }

    case 'O':
    case 'P': {
      debug_type *target;
      if (!ieee_read_type_index(info, pp, &target)) return false;
      type = debug_make_pointer_type(dhandle, target);
      break;
    }

    // The sign item is nonzero for signed, so its test is reversed for the integer type, whose
    // flag means unsigned.
    case 'R': {
      uint64_t lower, upper, signedp, size;
      if (!ieee_read_number(info, pp, &lower) || !ieee_read_number(info, pp, &upper) ||
          !ieee_read_number(info, pp, &signedp) || !ieee_read_number(info, pp, &size))
        return false;
      type = debug_make_range_type(dhandle, debug_make_int_type(dhandle, unsigned(size), signedp == 0), int64_t(lower),
                                   int64_t(upper));
      break;
    }

    case 'S':
    case 'U': {
      uint64_t size;
      if (!ieee_read_number(info, pp, &size)) return false;
      std::vector<debug_field *> fields;
      if (!each_optional_id(info, pp, [&](const char *name, uint64_t namlen) {
            // The type index is read twice: first as a plain number, to look up the type's bit
            // size, then from the same place as a type.
            const uint8_t *istart = *pp;
            uint64_t findx, offset;
            if (!ieee_read_number(info, pp, &findx)) return false;
            *pp = istart;
            debug_type *ftype;
            if (!ieee_read_type_index(info, pp, &ftype) || !ieee_read_number(info, pp, &offset)) return false;
            // A field of a bit-field type has its offset in bits.
            uint64_t fbits = 0;
            // The bit size is set by a 'g' record and counts only if that record came first; a
            // type still undefined here is treated as an ordinary one.
            if (findx >= 256) {
              auto it = info->types.find(findx - 256);
              if (it != info->types.end()) fbits = it->second.bitsize;
            }
            // An ordinary field at offset 4 is recorded at bit 32 with size 0. A field whose type
            // is 3 bits wide, at offset 35, is recorded at bit 35 with size 3.
            bool bytes = findx < 256 || fbits == 0;
            fields.push_back(debug_make_field(dhandle, ieee_savestring(info, name, namlen), ftype,
                                              bytes ? offset * 8 : offset, bytes ? 0 : fbits, DEBUG_VISIBILITY_PUBLIC));
            return true;
          }))
        return false;
      type = debug_make_struct_type(dhandle, tc == 'S', size, debug_null_ended(dhandle, fields));
      tag = true;
      break;
    }

    // Adds no new type of its own: the named type is fetched here and wrapped in the variable's
    // name after the switch.
    case 'T':
      if (!ieee_read_type_index(info, pp, &type)) return false;
      typdef = true;
      break;

    case 'V':
    case 'v': type = debug_make_void_type(dhandle); break;

    case 'X': {
      uint64_t attr, nargs;
      debug_type *rtype;
      if (!ieee_read_number(info, pp, &attr) || !ieee_read_type_index(info, pp, &rtype) ||
          !ieee_read_number(info, pp, &nargs))
        return false;
      // Steps over the parameter names. Their end is found from the bytes, not from the argument
      // count, and the function type gets a null parameter list.
      if (!each_optional_id(info, pp, [](const char *, uint64_t) { return true; })) return false;
      var->kind = IEEE_EXTERNAL;
      // The return type of a named function goes behind a slot so that an 'R' record can make it a
      // reference. An unnamed one could not be found by name, so it needs none.
      if (var->namlen > 0) rtype = pointer_slot(info, rtype, &var->pslot);
      type = debug_make_function_type(dhandle, rtype, nullptr, false);
      break;
    }

    case 'Z': {
      debug_type *element;
      uint64_t upper;
      if (!ieee_read_type_index(info, pp, &element) || !ieee_read_number(info, pp, &upper)) return false;
      type = debug_make_array_type(dhandle, element, ieee_builtin_type(info, tstart, 16), 0, int64_t(upper), false);
      break;
    }

    case 'c':
    case 'd': {
      const char *name;
      uint64_t namlen;
      if (!ieee_read_id(info, pp, &name, &namlen)) return false;
      type = debug_make_complex_type(dhandle, tc == 'c' ? 4 : 8);
      break;
    }

    case 'f': ieee_error(info, tstart, _("Pascal file name not supported")); return false;

    case 'g': {
      uint64_t signedp, bitsize;
      bool present;
      if (!ieee_read_number(info, pp, &signedp) || !ieee_read_number(info, pp, &bitsize)) return false;
      // An optional type index: present when a number follows.
      uint64_t peek;
      // Reading a type has no optional form, so a number is tried first, the cursor is put back,
      // and the type is then read from the same place. If no number follows, a 4-byte integer is
      // used.
      const uint8_t *hold = *pp;
      if (!ieee_read_optional_number(info, pp, &peek, &present)) return false;
      *pp = hold;
      if (present) {
        if (!ieee_read_type_index(info, pp, &type)) return false;
      } else
        type = debug_make_int_type(dhandle, 4, signedp == 0);
      // Kept in the type table, not in the type itself; the field loop of 'S' and 'U' reads it
      // back to tell bit offsets from byte offsets.
      info->types[typeindx].bitsize = bitsize;
      break;
    }

    case 'n': {
      uint64_t kind;
      debug_type *t;
      if (!ieee_read_number(info, pp, &kind) || !ieee_read_type_index(info, pp, &t)) return false;
      if (kind == 1)
        type = debug_make_const_type(dhandle, t);
      else if (kind == 2)
        type = debug_make_volatile_type(dhandle, t);
      else {
        ieee_error(info, tstart, _("unsupported qualifier"));
        return false;
      }
      break;
    }

    case 's': {
      uint64_t size;
      debug_type *t;
      if (!ieee_read_number(info, pp, &size) || !ieee_read_type_index(info, pp, &t)) return false;
      type = debug_make_set_type(dhandle, t, false);
      break;
    }

    case 'x': {
      uint64_t attr, frame_type, push_mask, nargs, level, father;
      debug_type *rtype;
      bool present;
      if (!ieee_read_number(info, pp, &attr) || !ieee_read_number(info, pp, &frame_type) ||
          !ieee_read_number(info, pp, &push_mask) || !ieee_read_type_index(info, pp, &rtype) ||
          !ieee_read_number(info, pp, &nargs))
        return false;
      debug_type **args = nullptr;
      bool varargs = false;
      // An argument count of all ones means that the parameters are not described. The list then
      // stays null, which differs from the empty but present list that a count of 0 gives.
      if (nargs != ~uint64_t(0)) {
        std::vector<debug_type *> argv;
        for (uint64_t i = 0; i < nargs; i++) {
          debug_type *a;
          if (!ieee_read_type_index(info, pp, &a)) return false;
          argv.push_back(a);
        }
        // A last argument of pointer to void means "...".
        if (!argv.empty()) {
          debug_type *last = argv.back();
          if (debug_get_type_kind(dhandle, last) == DEBUG_KIND_POINTER &&
              debug_get_type_kind(dhandle, debug_get_target_type(dhandle, last)) == DEBUG_KIND_VOID) {
            // The marker is removed from the list: char * followed by void * becomes one parameter
            // plus varargs. A sole void * is taken the same way and leaves an empty list.
            argv.pop_back();
            varargs = true;
          }
        }
        // Counted after the marker is removed, so read_defaults refuses a parameter number that
        // would point at it.
        arg_count = argv.size();
        arg_slots = static_cast<debug_type ***>(debug_xzalloc(dhandle, (argv.size() + 1) * sizeof(debug_type **)));
        // The list and the slot array run in parallel. A pointer argument is replaced by its
        // placeholder and its slot noted at the same index; the other entries stay null.
        for (size_t i = 0; i < argv.size(); i++) argv[i] = pointer_slot(info, argv[i], &arg_slots[i]);
        args = debug_null_ended(dhandle, argv);
      }
      // Both numbers are read and dropped. The last one may be missing, which is why it alone uses
      // the optional form.
      if (!ieee_read_number(info, pp, &level) || !ieee_read_optional_number(info, pp, &father, &present)) return false;
      var->kind = IEEE_FUNCTION;
      if (var->namlen > 0) rtype = pointer_slot(info, rtype, &var->pslot);
      type = debug_make_function_type(dhandle, rtype, args, varargs);
      break;
    }

    default: ieee_error(info, tstart, _("unknown TY code")); return false;
  }

  if (type == nullptr) return false;

  // The variable gets the type as built, before a name or tag is put around it; the type table
  // below gets the wrapped one.
  var->type = type;
  // A structure without a name gets no tag entry, so a later C++ class record cannot find it and
  // it stays a plain structure.
  if ((tag || typdef) && var->namlen > 0) {
    const char *name = ieee_savestring(info, var->name, var->namlen);
    if (typdef)
      type = debug_name_type(dhandle, name, type);
    else if (tc == 'E' || tc == 'N')
      type = debug_tag_type(dhandle, name, type);
    else {
      // Through a slot, so that a C++ class record can replace the
      // structure later.
      ieee_tag *it = static_cast<ieee_tag *>(debug_xzalloc(dhandle, sizeof *it));
      // Put at the head of the list, where find_tag meets the newest first.
      it->next = info->tags;
      info->tags = it;
      it->name = name;
      it->slot = type;
      // The placeholder refers to the slot in the entry, so when read_class stores the class
      // there, each use of this tag follows. The tagged type goes around the placeholder and is
      // kept in it->type for the class's methods.
      type = debug_make_indirect_type(dhandle, &it->slot, name);
      type = debug_tag_type(dhandle, name, type);
      it->type = type;
    }
    if (type == nullptr) return false;
  }

  ieee_type &t = info->types[typeindx];
  t.type = type;
  t.arg_slots = arg_slots;
  t.arg_count = arg_count;
  // Done last, so that uses made before this record lead to the finished type with its name or
  // tag. The slot is shared by all of those uses.
  if (t.pslot != nullptr) *t.pslot = type;
  return true;
}

// The function record of a BB4 or BB6 block.
bool block_function(ieee_info *info, const uint8_t **pp, const char *name, bool global, int64_t *fnindx) {
  uint64_t ignore, offset;
  const uint8_t *tstart;
  if (!ieee_read_number(info, pp, &ignore)) return false;
  // Marks the type index so that it can be read twice, as a plain number and as a type. The number
  // less 256 becomes the block's function index, so 264 gives 8, while a builtin number gives -1.
  tstart = *pp;
  uint64_t indx;
  if (!ieee_read_number(info, pp, &indx)) return false;
  *pp = tstart;
  debug_type *type;
  if (!ieee_read_type_index(info, pp, &type) || !ieee_read_expression(info, pp, &offset)) return false;
  // The model is given the return type. A type that is not a function is taken to be the return
  // type itself.
  debug_type *rtype = type;
  if (debug_get_type_kind(info->dhandle, type) == DEBUG_KIND_FUNCTION)
    rtype = debug_get_return_type(info->dhandle, type);
  if (!debug_record_function(info->dhandle, name, rtype, global, offset)) return false;
  *fnindx = indx < 256 ? -1 : int64_t(indx - 256);
  return true;
}

// The flag tells the source and module blocks that a unit is open, so they do not start a second
// one.
bool start_unit(ieee_info *info, const char *name) {
  info->saw_filename = true;
  return debug_set_filename(info->dhandle, name);
}

// Opens a block: reads the items of its kind, tells the model about it, and pushes an entry that
// parse_be later pops. Each accepted kind is pushed, even those that record nothing, or the ends
// would not pair up.
bool parse_bb(ieee_info *info, const uint8_t **pp) {
  const uint8_t *block_start = *pp;
  unsigned int b;
  uint64_t size;
  const char *name;
  uint64_t namlen;
  // The block's size is read and not used; the end comes from the matching BE record.
  if (!read_byte(info, pp, &b) || !ieee_read_number(info, pp, &size) || !ieee_read_id(info, pp, &name, &namlen))
    return false;

  int64_t fnindx = -1;
  bool skip = false;
  const char *filename = nullptr;
  const char *namcopy = ieee_savestring(info, name, namlen);
  switch (b) {
    case 1:
      if (!start_unit(info, namcopy)) return false;
      // Indexes start afresh in each unit, so the old entries must go. Types saved from the global
      // block are copied back in, while global variables stay in their own table, which the name
      // searches try second.
      info->vars.clear();
      info->types.clear();
      if (info->have_global_types) info->types = info->global_types;
      break;

    case 2:
      if (!start_unit(info, "*global*")) return false;
      break;

    case 3: break;

    case 4:
      if (!block_function(info, pp, namcopy, true, &fnindx)) return false;
      break;

    case 5: {
      // Up to six numbers may follow and are skipped. The loop stops at the first one missing,
      // where the cursor has not moved.
      for (int i = 0; i < 6; i++) {
        uint64_t ignore;
        bool present;
        if (!ieee_read_optional_number(info, pp, &ignore, &present)) return false;
        if (!present) break;
      }
      if (!info->saw_filename && !start_unit(info, namcopy)) return false;
      if (!debug_start_source(info->dhandle, namcopy)) return false;
      // Remembered in the block entry so that parse_be can return to this source when one nested
      // in it ends.
      filename = namcopy;
      break;
    }

    case 6:
      if (namlen == 0) {
        uint64_t ignore, offset;
        debug_type *type;
        if (!ieee_read_number(info, pp, &ignore) || !ieee_read_type_index(info, pp, &type) ||
            !ieee_read_expression(info, pp, &offset) || !debug_start_block(info->dhandle, offset))
          return false;
        // An unnamed block is a plain scope, not a function. The changed kind makes parse_be close
        // it with debug_end_block instead of debug_end_function.
        b = 0x86;
      } else if (namlen <= 8 && memcmp(name, "__XRYCPP", size_t(namlen)) == 0) {
        // The block of C++ records: nothing of its own is recorded.
        uint64_t ignore, offset;
        debug_type *type;
        if (!ieee_read_number(info, pp, &ignore) || !ieee_read_type_index(info, pp, &type) ||
            !ieee_read_expression(info, pp, &offset))
          return false;
        // No function was started for this block, so parse_be must read its end offset but close
        // nothing.
        skip = true;
      } else if (!block_function(info, pp, namcopy, false, &fnindx))
        return false;
      break;

    case 10: {
      const char *n;
      uint64_t nl, ignore;
      bool present;
      if (!ieee_read_id(info, pp, &n, &nl) || !ieee_read_number(info, pp, &ignore) ||
          !ieee_read_optional_id(info, pp, &n, &nl, &present))
        return false;
      for (int i = 0; i < 6; i++) {
        if (!ieee_read_optional_number(info, pp, &ignore, &present)) return false;
        if (!present) break;
      }
      if (!info->saw_filename && !start_unit(info, namcopy)) return false;
      break;
    }

    // The items are read to move the cursor on. The block adds nothing to the model but still
    // takes a place on the stack.
    case 11: {
      uint64_t sectype, secindx, offset, ignore;
      bool present;
      if (!ieee_read_number(info, pp, &sectype) || !ieee_read_number(info, pp, &secindx) ||
          !ieee_read_expression(info, pp, &offset) || !ieee_read_optional_number(info, pp, &ignore, &present))
        return false;
      break;
    }

    default: ieee_error(info, block_start, _("unknown BB type")); return false;
  }

  // The stack is a fixed array in the reader's state, so a full one is refused before the push.
  if (info->block_count >= IEEE_BLOCKSTACK_SIZE) {
    ieee_error(info, nullptr, _("stack overflow"));
    return false;
  }
  ieee_block &top = info->blocks[info->block_count++];
  top.kind = b;
  top.filename = filename;
  // This is what read_defaults looks at to find the function whose parameters it should change.
  top.fnindx = fnindx;
  top.skip = skip;
  return true;
}

bool parse_be(ieee_info *info, const uint8_t **pp, const uint8_t *record) {
  if (info->block_count <= 0) {
    ieee_error(info, record, _("stack underflow"));
    return false;
  }
  // Copied out, since the entry's place is free from here on and the next push will reuse it.
  ieee_block top = info->blocks[--info->block_count];
  uint64_t offset;
  switch (top.kind) {
    // The end of the global block saves its tables as copies. The next unit clears the working
    // ones and starts from the saved types.
    case 2:
      info->have_global_vars = true;
      info->global_vars = info->vars;
      info->have_global_types = true;
      info->global_types = info->types;
      return true;

    // The model is given the recorded offset plus one, so an end of 0x10f is passed on as 0x110.
    // The offset is read even for a skipped block, or it would be taken for the next record.
    case 4:
    case 6:
      if (!ieee_read_expression(info, pp, &offset)) return false;
      return top.skip || debug_end_function(info->dhandle, offset + 1);

    case 0x86: return ieee_read_expression(info, pp, &offset) && debug_end_block(info->dhandle, offset + 1);

    // When a nested source ends, the nearest enclosing one is started again, so that the lines
    // after it go to the right file. The entry just popped is not considered, and with no outer
    // source nothing is done.
    case 5:
      for (int i = info->block_count - 1; i >= 0; i--)
        if (info->blocks[i].kind == 5) return debug_start_source(info->dhandle, info->blocks[i].filename);
      return true;

    case 11: return ieee_read_expression(info, pp, &offset);

    default: return true;
  }
}

// Register numbers of the architectures whose numbering differs.
uint64_t map_register(ieee_info *info, uint64_t reg) {
  // With no file the architecture counts as 0 and numbers pass unchanged. Under 2, register 16
  // becomes 18 while 15 stays; under 4, register 5 becomes 4. Attribute 2 uses this mapping,
  // attribute 10 does not.
  unsigned int arch = info->file != nullptr ? unsigned(kodo_get_arch(info->file)) : 0;
  if (arch == 2 && reg > 15) return reg + 2;
  if (arch == 4) return reg - 1;
  return reg;
}

// Reads one attribute record: a variable index, a type, an attribute code and the items of that
// code. Variable index 0 means that no variable is involved, so var stays null and the cases test
// it before setting a kind.
bool parse_atn(ieee_info *info, const uint8_t **pp, const uint8_t *record) {
  debug_handle *dhandle = info->dhandle;
  const uint8_t *vstart = *pp;
  uint64_t varindx, atn_code;
  debug_type *type;
  if (!ieee_read_number(info, pp, &varindx) || !ieee_read_type_index(info, pp, &type)) return false;
  const uint8_t *astart = *pp;
  if (!ieee_read_number(info, pp, &atn_code)) return false;

  ieee_var *var = nullptr;
  const char *namcopy = "";
  if (varindx == 0)
    ;
  else if (varindx < 32) {
    // Indexes 1 to 31 are refused except with attribute 9, whose single number is read and
    // dropped.
    if (atn_code == 9) {
      uint64_t ignore;
      return ieee_read_number(info, pp, &ignore);
    }
    ieee_error(info, vstart, _("illegal variable index"));
    return false;
  } else {
    varindx -= 32;
    auto it = info->vars.find(varindx);
    if (it == info->vars.end() || it->second.name == nullptr) {
      if (atn_code != 62) {
        ieee_error(info, vstart, _("undefined variable in ATN"));
        return false;
      }
      // Attribute 62 may name a variable that no NN record defined. It gets an entry with an empty
      // name, so the code after this has a non-null name to copy.
      ieee_var &v = info->vars[varindx];
      v.name = "";
      v.namlen = 0;
      it = info->vars.find(varindx);
    }
    var = &it->second;
    namcopy = ieee_savestring(info, var->name, var->namlen);
    switch (atn_code) {
      case 1:
      case 2:
      case 3:
      case 5:
      case 8:
      // These attributes give a variable its type. A pointer goes behind a placeholder before the
      // variable is recorded, so a later 'R' record can still change what the model already holds.
      case 10: type = pointer_slot(info, type, &var->pslot); break;
      default: break;
    }
    var->type = type;
  }
  if (type == nullptr) type = debug_make_void_type(dhandle);

  uint64_t v, v2, v3, v4;
  bool present;
  switch (atn_code) {
    case 1:
      if (!ieee_read_number(info, pp, &v)) return false;
      if (var != nullptr) var->kind = IEEE_LOCAL;
      return debug_record_variable(dhandle, namcopy, type, DEBUG_VAR_LOCAL, v);

    case 2:
      if (!ieee_read_number(info, pp, &v)) return false;
      if (var != nullptr) var->kind = IEEE_LOCAL;
      return debug_record_variable(dhandle, namcopy, type, DEBUG_VAR_REGISTER, map_register(info, v));

    case 3: {
      if (!ieee_require_asn(info, pp, &v)) return false;
      bool in_function = false;
      if (info->block_count > 0) {
        const ieee_block &top = info->blocks[info->block_count - 1];
        // Only the innermost block decides: kind 4 or 6 makes the static local to a function, and
        // anything else, including an empty stack, makes it a file static.
        in_function = top.kind == 4 || top.kind == 6;
      }
      if (var != nullptr) var->kind = in_function ? IEEE_LOCAL : IEEE_STATIC;
      return debug_record_variable(dhandle, namcopy, type, in_function ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC, v);
    }

    case 4:
    case 5:
      // An external declaration leaves nothing in the model; only the kind is noted, for the test
      // in read_reference.
      if (var != nullptr) var->kind = IEEE_EXTERNAL;
      return true;

    case 7:
      if (!ieee_read_number(info, pp, &v) || !ieee_read_number(info, pp, &v2) ||
          !ieee_read_optional_number(info, pp, &v3, &present))
        return false;
      if (present && !ieee_read_optional_number(info, pp, &v4, &present)) return false;
      // The address overwrites whatever the optional number left in v3, so the line record gets
      // the line from v and the address from the ASN item.
      if (!ieee_require_asn(info, pp, &v3)) return false;
      return debug_record_line(dhandle, (unsigned long)v, v3);

    case 8:
      if (!ieee_require_asn(info, pp, &v)) return false;
      if (var != nullptr) var->kind = IEEE_GLOBAL;
      return debug_record_variable(dhandle, namcopy, type, DEBUG_VAR_GLOBAL, v);

    case 9: return ieee_read_number(info, pp, &v);

    case 10:
      if (!ieee_read_number(info, pp, &v) || !ieee_read_optional_number(info, pp, &v2, &present)) return false;
      if (var != nullptr) var->kind = IEEE_LOCAL;
      return debug_record_variable(dhandle, namcopy, type, DEBUG_VAR_REGISTER, v);

    // Reported but not fatal: the result is true, and reading goes on with the next record.
    case 11: ieee_error(info, astart, _("unsupported ATN11")); return true;

    case 12:
      if (!ieee_read_number(info, pp, &v) || !ieee_read_number(info, pp, &v2) ||
          !ieee_read_optional_number(info, pp, &v3, &present))
        return false;
      // The later numbers are looked for only if the one before was there. They must be consumed,
      // though unused, so that the cursor ends at the next record.
      if (present && !ieee_read_optional_number(info, pp, &v4, &present)) return false;
      if (present && !ieee_read_optional_number(info, pp, &v4, &present)) return false;
      ieee_error(info, astart, _("unsupported ATN12"));
      return true;

    case 16: {
      const char *name;
      uint64_t namlen;
      if (!ieee_read_number(info, pp, &v) || !ieee_read_optional_number(info, pp, &v2, &present)) return false;
      if (present && !ieee_read_optional_number(info, pp, &v2, &present)) return false;
      if (present && !ieee_read_optional_id(info, pp, &name, &namlen, &present)) return false;
      // The ASN item is optional and is recognised by its first byte, 0xe2; its value is read and
      // dropped.
      if (*pp < info->pend && **pp == 0xe2) return ieee_require_asn(info, pp, &v);
      return true;
    }

    case 19: {
      uint64_t flag = 0;
      if (!ieee_read_number(info, pp, &v) || !ieee_read_optional_number(info, pp, &flag, &present) ||
          !ieee_require_asn(info, pp, &v))
        return false;
      // A missing flag counts as 0, so the name is then recorded as static and not global. The
      // type in the record is ignored in favour of void.
      if (!present) flag = 0;
      return debug_record_variable(dhandle, namcopy, debug_make_void_type(dhandle),
                                   flag != 0 ? DEBUG_VAR_GLOBAL : DEBUG_VAR_STATIC, v);
    }

    case 62:
    case 63:
    case 64: {
      const char *name;
      uint64_t namlen, count;
      if (!ieee_read_number(info, pp, &v) || !ieee_read_number(info, pp, &count) ||
          !ieee_read_optional_id(info, pp, &name, &namlen, &present))
        return false;
      // The number 80 under attribute 62 marks a C++ record, which must not carry the optional
      // string. Its items are handed over whole, with their count.
      if (atn_code == 62 && v == 80) {
        if (present) {
          ieee_error(info, astart, _("unexpected string in C++ misc"));
          return false;
        }
        return ieee_read_cxx_misc(info, pp, count);
      }
      // Other records of this group have no effect. Their items are stepped over one by one, told
      // apart by the first byte: 0xe2 for an ASN item, 0xf1 for a string.
      for (uint64_t i = 0; i < count; i++) {
        if (*pp >= info->pend) {
          ieee_eof(info);
          return false;
        }
        if (**pp == 0xe2) {
          if (!ieee_require_asn(info, pp, &v)) return false;
        } else if (**pp == 0xf1) {
          if (!ieee_require_atn65(info, pp, &name, &namlen)) return false;
        } else {
          ieee_error(info, *pp, _("bad misc record"));
          return false;
        }
      }
      return true;
    }

    default:
      ieee_error(info, astart, _("unknown ATN type"));
      (void)record;
      return false;
  }
}

}  // namespace

// Reads records until the data ends and stops at the first that fails; what was recorded before
// then stays in the model. The order of records matters: a name precedes its type or attribute,
// and each block end matches the last open block.
bool parse_ieee(debug_handle *dhandle, kodo_file *file, const uint8_t *bytes, uint64_t length) {
  ieee_info info{};
  info.dhandle = dhandle;
  info.file = file;
  info.bytes = bytes;
  info.pend = bytes + length;

  const uint8_t *p = bytes;
  while (p < info.pend) {
    const uint8_t *record = p;
    unsigned int c = *p++;
    // Codes that start with 0xf1 take two bytes, which are joined so that one switch handles both
    // widths: 0xf1 then 0xce becomes 0xf1ce.
    if (c == 0xf1) {
      if (p >= info.pend) {
        ieee_eof(&info);
        return false;
      }
      c = (c << 8) | *p++;
    }
    // A record cannot start with a number. Meeting one means that the record before it did not
    // consume all its items or that the data is damaged.
    if (c <= IEEE_NUMBER_END) {
      ieee_error(&info, record, _("unexpected number"));
      return false;
    }
    bool ok;
    switch (c) {
      case IEEE_NN: ok = parse_nn(&info, &p); break;
      case IEEE_TY: ok = parse_ty(&info, &p); break;
      case IEEE_BB: ok = parse_bb(&info, &p); break;
      case IEEE_BE: ok = parse_be(&info, &p, record); break;
      case IEEE_ATN: ok = parse_atn(&info, &p, record); break;
      default: ieee_error(&info, record, _("unexpected record type")); return false;
    }
    if (!ok) return false;
  }

  // Each block must have been closed by its own end record, so data that stops inside one is a
  // failure even if each record was well formed.
  if (info.block_count != 0) {
    ieee_error(&info, nullptr, _("blocks left on stack at end"));
    return false;
  }
  return true;
}
