// Directives that put bytes into the current section or reserve space:
// integers, strings, floating-point numbers, LEB128, alignment, fills,
// .org, binary inclusion and common symbols.
#include <cerrno>
#include <sys/stat.h>

#include "smithy/as.h"
#include "quill/replace.h"

// Set to 1 by listing_dwarf1_heuristics once it has seen the whole sequence that precedes a file
// name, and cleared by stringer after it has passed the next quoted string to the listing. It
// links two directives, so it has to outlive both calls.
int dwarf_file_string;
// Last line number seen in .line, or -1 when none is pending; a 2-byte marker value that follows
// makes it count.
static int dwarf_line = -1;
// Progress through the .debug pattern, 0 to 3. A value that does not fit the current step resets
// it to 0.
static int dwarf_file;

// Size of the temp buffers for one float. hex_float writes up to 12 bytes into such a buffer.
enum { MAXIMUM_NUMBER_OF_CHARS_FOR_FLOAT = 16 };

// The largest amount of space one directive may reserve: a section of a
// 32-bit object cannot be larger than its address space.
static const uint64_t max_space_bytes = 0xffffffffull;

static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// ---- Integers ------------------------------------------------------------------

static void cons_worker(int nbytes, int rva) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  // Size 0 means one target address, rounded up to a size emit_expr_fix can relocate: 24 address
  // bits give 4 bytes, 64 give 8.
  if (nbytes == 0) {
    unsigned bits = kodo_arch_bits_per_address(stdoutput);
    nbytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
  }
  int count = 0;
  do {
    asm_expression exp;
    do_parse_cons_expression(&exp);
    if (rva) {
      if (exp.op == EX_symbol)
        exp.op = EX_symbol_rva;
      else
        anvil_fatal(_("rva without symbol"));
    }
    emit_expr(&exp, static_cast<unsigned>(nbytes));
    ++count;
  } while (*input_line_pointer++ == ',');
  // In MRI mode an odd number of single bytes leaves the location odd, which is recorded here so
  // that alignment can be restored later.
  if (flag_mri && nbytes == 1 && (count & 1)) mri_pending_align = 1;
  // The loop test steps past the character it examines even when it is not a comma, so the pointer
  // goes back one for the end-of-statement check.
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void cons(int size) { cons_worker(size, 0); }
void s_rva(int size) { cons_worker(size, 1); }

// Remembers DWARF version 1 line numbers and file names for the listing.
static void listing_dwarf1_heuristics(const asm_expression *exp, unsigned nbytes) {
  const char *name = now_seg->name;
  // Both recognisers below are small state machines fed one value at a time. For lines, a
  // non-negative 4-byte constant is stored, and a following 2-byte -1 or 0xffff reports it. For
  // files, the values must come as 2-byte 0x11, 2-byte 0x12, any 4-byte value, then 2-byte 0x38.
  bool constant = exp->op == EX_constant;
  if (strcmp(name, ".line") != 0)
    dwarf_line = -1;
  else if (dwarf_line >= 0 && nbytes == 2 && constant && (exp->add_number == -1 || exp->add_number == 0xffff))
    listing_source_line(static_cast<unsigned>(dwarf_line));
  else if (nbytes == 4 && constant && exp->add_number >= 0)
    dwarf_line = static_cast<int>(exp->add_number);
  else
    dwarf_line = -1;

  if (strcmp(name, ".debug") != 0)
    dwarf_file = 0;
  else if (dwarf_file == 0 && nbytes == 2 && constant && exp->add_number == 0x11)
    dwarf_file = 1;
  else if (dwarf_file == 1 && nbytes == 2 && constant && exp->add_number == 0x12)
    dwarf_file = 2;
  else if (dwarf_file == 2 && nbytes == 4)
    dwarf_file = 3;
  else if (dwarf_file == 3 && nbytes == 2 && constant && exp->add_number == 0x38) {
    dwarf_file = 0;
    dwarf_file_string = 1;
  } else
    dwarf_file = 0;
}

// Writes `count` littlenums of a big value, extended with `extension`, into
// nbytes bytes in target order.
static void emit_bignum(char *p, const littlenum *digits, int count, littlenum extension, unsigned nbytes) {
  // Counts stored littlenums, not significant ones: 3 littlenums into 4 bytes warn even if the top
  // one is zero.
  if (static_cast<unsigned>(count) * 2 > nbytes) anvil_warn(_("bignum truncated to %d bytes"), nbytes);
  for (unsigned i = 0; i < nbytes; ++i) {
    // Each littlenum supplies two bytes, low half first, and big-endian targets mirror the
    // position. With digits {0x1234, 0x5678} and nbytes 4, little-endian output is 34 12 78 56 and
    // big-endian output is 56 78 12 34.
    unsigned index = i / 2;
    littlenum l = index < static_cast<unsigned>(count) ? digits[index] : extension;
    char byte = static_cast<char>((i & 1) ? l >> 8 : l & 0xff);
    p[target_big_endian ? nbytes - 1 - i : i] = byte;
  }
}

// Emits one value of nbytes bytes at the current location. Constants and bignums are written out
// directly; whatever else remains becomes zero bytes plus a fixup through emit_expr_fix. The
// expression may be modified on the way, and a bignum's digits are read from the shared
// generic_bignum, so it must be emitted before another bignum is produced.
void emit_expr(asm_expression *exp, unsigned nbytes) {
  if (need_pass_2) return;
  // Room is made before dot_value is read, so that dot_value describes the place where frag_more
  // below puts the bytes.
  if (now_seg != absolute_section()) frag_grow(nbytes);
  dot_value = frag_now_fix();

  if (listing) listing_dwarf1_heuristics(exp, nbytes);
  // The call gets the address of nbytes and may change the size used below. A true result means
  // that nothing more is to be emitted here.
  if (check_eh_frame(exp, &nbytes)) return;

  expr_operator op = exp->op;
  // The absolute section has no contents, only an offset. A non-zero or non-constant value is
  // reported, yet the offset still advances so that later offsets keep their layout.
  if (now_seg == absolute_section()) {
    if (op != EX_constant || exp->add_number != 0) anvil_bad(_("attempt to store value in absolute section"));
    abs_section_offset += nbytes;
    return;
  }

  littlenum extension = 0;
  // Matches a minus sign applied to a symbol whose value is a bignum with at least one littlenum;
  // the digits themselves are in generic_bignum.
  if (op == EX_uminus && exp->add_number == 0 && exp->add_symbol &&
      symbol_get_value_expression(exp->add_symbol)->op == EX_big &&
      symbol_get_value_expression(exp->add_symbol)->add_number > 0) {
    // A negated bignum: two's complement over its littlenums.
    asm_expression *big = symbol_get_value_expression(exp->add_symbol);
    // Inverts every digit and adds one, carrying upwards. Digits {0x0000, 0x0001} become {0x0000,
    // 0xffff}: the low digit inverts to 0xffff, plus 1 wraps to 0 with carry 1, then 0xfffe plus
    // the carry gives 0xffff.
    uint32_t carry = 1;
    for (int64_t i = 0; i < big->add_number; ++i) {
      uint32_t next = ((~static_cast<uint32_t>(generic_bignum[i])) & littlenum_mask) + carry;
      generic_bignum[i] = static_cast<littlenum>(next & littlenum_mask);
      carry = next >> littlenum_bits;
    }
    exp = big;
    // The negated value is padded with ones above its top littlenum, which keeps it negative in a
    // wider field.
    extension = littlenum_mask;
    op = EX_big;
  }

  // Operands that cannot be emitted as they stand are turned into constants after the diagnostic,
  // so the field still takes up its nbytes and later addresses do not shift. For a register, the
  // number in add_number is what gets written.
  if (op == EX_absent || op == EX_illegal) {
    anvil_warn(_("zero assumed for missing expression"));
    exp->add_number = 0;
    op = EX_constant;
  } else if (op == EX_big && exp->add_number <= 0) {
    anvil_bad(_("floating point number invalid"));
    exp->add_number = 0;
    op = EX_constant;
  } else if (op == EX_register) {
    anvil_warn(_("register value used as expression"));
    op = EX_constant;
  }

  char *p = frag_more(nbytes);

  // A 64-bit integer cannot fill a wider field, so it goes through the littlenum path.
  // convert_to_bignum overwrites generic_bignum.
  if (op == EX_constant && nbytes > sizeof(int64_t)) {
    extension = exp->is_unsigned ? 0 : littlenum_mask;
    exp->op = EX_constant;
    convert_to_bignum(exp);
    op = EX_big;
  }

  if (op == EX_constant) {
    uint64_t get = static_cast<uint64_t>(exp->add_number);
    // The masks exist only for fields under 8 bytes, because shifting a 64-bit value by 64 is
    // undefined.
    if (nbytes < sizeof(int64_t)) {
      uint64_t mask = ~static_cast<uint64_t>(0) << (8 * nbytes);
      uint64_t hibit = static_cast<uint64_t>(1) << (8 * nbytes - 1);
      // A value fits if the bits above the field are all zero, or all one with the field's top bit
      // set. For one byte, 255 and -1 pass. 300 warns and becomes 0x2c, and -200 warns because its
      // low byte 0x38 has a clear top bit.
      if ((get & mask) != 0 && ((get & mask) != mask || (get & hibit) == 0))
        anvil_warn(_("value 0x%lx truncated to 0x%lx"), static_cast<unsigned long>(get),
                   static_cast<unsigned long>(get & ~mask));
      get &= ~mask;
    }
    md_number_to_chars(p, get, static_cast<int>(nbytes));
  } else if (op == EX_big) {
    emit_bignum(p, generic_bignum, static_cast<int>(exp->add_number), extension, nbytes);
  } else {
    emit_expr_fix(exp, nbytes, frag_now, p);
  }
}

// Zeroes the field at p and records a fixup of the same size at its offset in frag. p must
// therefore point into frag's literal bytes, with nbytes bytes already allocated.
void emit_expr_fix(asm_expression *exp, unsigned nbytes, asm_frag *frag, char *p) {
  memset(p, 0, nbytes);
  kodo_reloc_code code;
  switch (nbytes) {
    case 1: code = KODO_RELOC_8; break;
    case 2: code = KODO_RELOC_16; break;
    case 3: code = KODO_RELOC_24; break;
    case 4: code = KODO_RELOC_32; break;
    case 8: code = KODO_RELOC_64; break;
    default:
      anvil_bad(_("unsupported KODO relocation size %u"), nbytes);
      // After the error a 32-bit relocation code is used so that assembly can go on and report
      // further problems.
      code = KODO_RELOC_32;
      break;
  }
  fix_new_exp(frag, p - frag->literal, nbytes, exp, 0, code);
}

// ---- Strings --------------------------------------------------------------------

void stringer_append_char(int c, int bits) {
  int n = bits / 8;
  if (!target_big_endian) frag_append_1_char(c);
  for (int i = 1; i < n; ++i) frag_append_1_char(0);
  if (target_big_endian) frag_append_1_char(c);
}

// The argument packs two things: the multiple of 8 is the character width, and bit 0 asks for a
// terminating zero. So 8 means plain bytes without a terminator, and 17 means 16-bit characters
// each string of which ends in a 16-bit zero.
void stringer(int bits_appendzero) {
  int bits = bits_appendzero & ~7;
  int append_zero = bits_appendzero & 1;
  if (now_seg == absolute_section()) {
    anvil_bad(_("strings must be placed into a section"));
    ignore_rest_of_line();
    return;
  }
  for (;;) {
    skip_one_blank();
    if (*input_line_pointer == '"') {
      ++input_line_pointer;
      char *start = input_line_pointer;
      int c;
      while ((c = next_char_of_string()) != NOT_A_CHAR) stringer_append_char(c, bits);
      // The terminator follows each quoted string, not the whole list, and the <nn> form gets
      // none.
      if (append_zero) stringer_append_char(0, bits);
      if (dwarf_file_string) {
        // The string is the source file named by old DWARF data.
        char saved = input_line_pointer[-1];
        // The last character consumed, normally the closing quote, is overwritten for a moment so
        // that start reads as a C string. The listing thus gets the source spelling, with escapes
        // not translated. The character must be put back because the line is still being parsed.
        input_line_pointer[-1] = '\0';
        listing_source_file(start);
        input_line_pointer[-1] = saved;
        dwarf_file_string = 0;
      }
    } else if (*input_line_pointer == '<') {
      ++input_line_pointer;
      int c = static_cast<int>(get_single_number());
      stringer_append_char(c, bits);
      if (*input_line_pointer != '>')
        anvil_bad(_("expected <nn>"));
      else
        ++input_line_pointer;
    }
    skip_one_blank();
    if (*input_line_pointer != ',') break;
    ++input_line_pointer;
  }
  demand_empty_rest_of_line();
}

// ---- Floating point -----------------------------------------------------------------

static int hex_digit_at(char **pp) {
  while (**pp == '_') ++*pp;
  // A result of 16 or more means no hex digit; the pointer then stays on that character, which is
  // how hex_float finds the end of the constant.
  int d = hex_value[static_cast<unsigned char>(**pp)];
  if (d < 16) ++*pp;
  return d;
}

// Reads hex digits, most significant first, into a value of 4, 8 or 12 bytes, and returns that
// length. It returns -1 on an unknown type or too many digits, leaving the rest of the line for
// the caller to skip.
int hex_float(int float_type, char *bytes) {
  int length;
  switch (float_type) {
    case 'f':
    case 'F':
    case 's':
    case 'S': length = 4; break;
    case 'd':
    case 'D':
    case 'r':
    case 'R': length = 8; break;
    case 'x':
    case 'X':
    case 'p':
    case 'P': length = 12; break;
    default: anvil_bad(_("unknown floating type type '%c'"), float_type); return -1;
  }
  int i = 0;
  for (;;) {
    int high = hex_digit_at(&input_line_pointer);
    if (high >= 16) break;
    if (i >= length) {
      anvil_warn(_("floating point constant too large"));
      return -1;
    }
    int d = high << 4;
    int low = hex_digit_at(&input_line_pointer);
    if (low < 16) d += low;
    // Digits arrive from the high end, so little-endian targets fill the buffer backwards. For
    // type 'f', the digits 3f8 give 3f 80 00 00 big-endian and 00 00 80 3f little-endian; the
    // missing last digit counts as zero.
    bytes[target_big_endian ? i : length - i - 1] = static_cast<char>(d);
    ++i;
    if (low >= 16) break;
  }
  // Digits that were left out are the low-order ones, which sit at the end of the buffer on
  // big-endian targets and at the start on little-endian ones.
  if (i < length) {
    if (target_big_endian)
      memset(bytes + i, 0, static_cast<size_t>(length - i));
    else
      memset(bytes, 0, static_cast<size_t>(length - i));
  }
  return length;
}

// One floating-point value at the input pointer into temp; its length or -1.
static int parse_one_float(int float_type, char *temp) {
  // Skips a prefix made of a zero and a letter, such as 0f or 0x. OR-ing with 0x20 folds upper
  // case to lower case for the range test.
  if (input_line_pointer[0] == '0' && ((input_line_pointer[1] | 0x20) >= 'a' && (input_line_pointer[1] | 0x20) <= 'z'))
    input_line_pointer += 2;
  int length;
  if (*input_line_pointer == ':') {
    ++input_line_pointer;
    length = hex_float(float_type, temp);
    if (length < 0) {
      ignore_rest_of_line();
      return -1;
    }
  } else {
    const char *err = md_atof(float_type, temp, &length);
    if (err) {
      anvil_bad(_("bad floating literal: %s"), err);
      ignore_rest_of_line();
      return -1;
    }
  }
  return length;
}

void float_cons(int float_type) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    char temp[MAXIMUM_NUMBER_OF_CHARS_FOR_FLOAT];
    skip_one_blank();
    int length = parse_one_float(float_type, temp);
    // parse_one_float has already skipped the rest of the line, so no end-of-statement check
    // follows. Values earlier in the list stay emitted.
    if (length < 0) return;
    if (!need_pass_2) {
      char *p = frag_more(static_cast<size_t>(length));
      memcpy(p, temp, static_cast<size_t>(length));
    }
    skip_one_blank();
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

// Parses a repeat count and one float. A zero or negative count reserves nothing and gives no
// message, but the value is still parsed and checked.
void s_float_space(int float_type) {
  int64_t count = get_absolute_expression();
  skip_one_blank();
  if (*input_line_pointer != ',') {
    anvil_bad(_("missing value"));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  skip_one_blank();
  char temp[MAXIMUM_NUMBER_OF_CHARS_FOR_FLOAT];
  int length = parse_one_float(float_type, temp);
  if (length < 0) return;
  if (count > 0) {
    // Dividing the limit, instead of multiplying the count, keeps the test itself from
    // overflowing.
    if (static_cast<uint64_t>(count) > max_space_bytes / static_cast<uint64_t>(length)) {
      anvil_bad(_("repeat count %ld is too large"), static_cast<long>(count));
    } else {
      // The copies are one fill frag repeating the value.
      frag_alloc_check(&frchain_now->frag_obstack);
      char *p = frag_var(frag_kind::fill, static_cast<size_t>(length), length, 0, nullptr, count, nullptr);
      memcpy(p, temp, static_cast<size_t>(length));
    }
  }
  demand_empty_rest_of_line();
}

// ---- LEB128 ------------------------------------------------------------------------

int sizeof_leb128(kodo_vma value, int sign) {
  int size = 0;
  if (sign) {
    int64_t v = static_cast<int64_t>(value);
    for (;;) {
      int byte = static_cast<int>(v & 0x7f);
      v >>= 7;
      ++size;
      // A signed value ends only when the remaining bits all equal bit 6 of the last byte, since a
      // reader extends that bit. So 64 needs two bytes, C0 00, while 63 fits in one.
      if ((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0)) break;
    }
  } else {
    do {
      value >>= 7;
      ++size;
    } while (value != 0);
  }
  return size;
}

// Writes the value 7 bits at a time, low bits first, with 0x80 set on every byte but the last. The
// buffer must hold sizeof_leb128 bytes for the same value and sign; the return value is the number
// written.
int output_leb128(char *p, kodo_vma value, int sign) {
  char *start = p;
  if (sign) {
    int64_t v = static_cast<int64_t>(value);
    for (;;) {
      int byte = static_cast<int>(v & 0x7f);
      v >>= 7;
      bool done = (v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0);
      if (!done) byte |= 0x80;
      *p++ = static_cast<char>(byte);
      if (done) break;
    }
  } else {
    do {
      int byte = static_cast<int>(value & 0x7f);
      value >>= 7;
      if (value) byte |= 0x80;
      *p++ = static_cast<char>(byte);
    } while (value);
  }
  return static_cast<int>(p - start);
}

// LEB128 encoding for a value held in littlenums. With a null p it only counts, so
// emit_leb128_expr calls it once to learn the size and again to write. count must be at least 1,
// as the top littlenum is read.
int output_big_leb128(char *p, const littlenum *bignum, int count, int sign) {
  // Drop the high littlenums that carry no information.
  if (sign) {
    while (count > 1 && bignum[count - 1] == littlenum_mask && (bignum[count - 2] & 0x8000)) --count;
  } else {
    while (count > 1 && bignum[count - 1] == 0) --count;
  }
  int total = count * littlenum_bits;
  int sign_bit = sign ? (bignum[count - 1] >> 15) & 1 : 0;
  // Treats the digits as one long bit string, with the sign bit repeated above the top. That lets
  // the last group of 7 run past the stored bits.
  auto bit = [&](int i) { return i < total ? (bignum[i / 16] >> (i % 16)) & 1 : sign_bit; };
  int size = 0;
  for (int pos = 0;; pos += 7) {
    int byte = 0;
    for (int b = 0; b < 7; ++b) byte |= bit(pos + b) << b;
    bool rest_is_sign = true;
    // Encoding can stop once all higher bits equal the sign. In the signed case bit 6 of this byte
    // has to match as well; otherwise another byte follows, as with 0x0040, which becomes C0 00.
    for (int i = pos + 7; i < total; ++i)
      if (bit(i) != sign_bit) {
        rest_is_sign = false;
        break;
      }
    bool done = rest_is_sign && (!sign || ((byte >> 6) & 1) == sign_bit);
    if (!done) byte |= 0x80;
    if (p) *p++ = static_cast<char>(byte);
    ++size;
    if (done) break;
  }
  return size;
}

// Splits the 64-bit value into four littlenums in generic_bignum, low one first, and turns exp
// into a bignum whose add_number is the digit count. The old contents of generic_bignum are lost.
void convert_to_bignum(asm_expression *exp) {
  uint64_t value = static_cast<uint64_t>(exp->add_number);
  int i;
  for (i = 0; i < 4; ++i) {
    generic_bignum[i] = static_cast<littlenum>(value & littlenum_mask);
    value >>= littlenum_bits;
  }
  // An unsigned value whose top bit is set needs a zero littlenum above it.
  if (exp->is_unsigned && exp->add_number < 0) generic_bignum[i++] = 0;
  exp->op = EX_big;
  exp->add_number = i;
}

// Emits one LEB128 operand. Known values are sized, allocated and written at once; expressions
// that are not yet constant go into a leb128 frag. Unusable operands become constants after a
// diagnostic, as in emit_expr.
static void emit_leb128_expr(asm_expression *exp, int sign) {
  expr_operator op = exp->op;
  if (op == EX_absent || op == EX_illegal) {
    anvil_warn(_("zero assumed for missing expression"));
    exp->add_number = 0;
    op = EX_constant;
  } else if (op == EX_big && exp->add_number <= 0) {
    anvil_bad(_("floating point number invalid"));
    exp->add_number = 0;
    op = EX_constant;
  } else if (op == EX_register) {
    anvil_warn(_("register value used as expression"));
    op = EX_constant;
  } else if (op == EX_constant && exp->is_unsigned && exp->add_number < 0) {
    // Seen as int64_t, a large unsigned value looks negative: with all 64 bits set it would be
    // encoded as signed -1, in one byte. The bignum form adds a zero littlenum that keeps it
    // positive.
    convert_to_bignum(exp);
    op = EX_big;
  }
  unsigned size = static_cast<unsigned>(-1);
  if (check_eh_frame(exp, &size)) anvil_internal();

  if (op == EX_constant) {
    kodo_vma value = static_cast<kodo_vma>(exp->add_number);
    int n = sizeof_leb128(value, sign);
    char *p = frag_more(static_cast<size_t>(n));
    output_leb128(p, value, sign);
  } else if (op == EX_big) {
    int n = output_big_leb128(nullptr, generic_bignum, static_cast<int>(exp->add_number), sign);
    char *p = frag_more(static_cast<size_t>(n));
    output_big_leb128(p, generic_bignum, static_cast<int>(exp->add_number), sign);
  } else {
    frag_alloc_check(&frchain_now->frag_obstack);
    // Ten bytes is the most a 64-bit value can need, at 7 bits per byte. The signedness travels in
    // the frag's subtype so that the right encoding can be chosen once the value is known.
    frag_var(frag_kind::leb128, 10, 0, static_cast<uint32_t>(sign), make_expr_symbol(exp), 0, nullptr);
  }
}

void s_leb128(int sign) {
  do {
    asm_expression exp;
    expression(&exp);
    emit_leb128_expr(&exp, sign);
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

// ---- Alignment -------------------------------------------------------------------

void do_align(int n, const char *fill, int len, int max) {
  if (now_seg == absolute_section()) {
    if (fill)
      for (int i = 0; i < len; ++i)
        if (fill[i] != '\0') {
          anvil_warn(_("ignoring fill value in absolute section"));
          break;
        }
    // The absolute section holds no bytes to fill, so the pattern is dropped after at most one
    // warning.
    fill = nullptr;
    len = 0;
  }
  if (n != 0 && !need_pass_2) {
    if (!fill) {
      if (subseg_text_p(now_seg))
        frag_align_code(n, max);
      else
        frag_align(n, 0, max);
    } else if (len <= 1) {
      frag_align(n, *fill, max);
    } else {
      frag_align_pattern(n, fill, len, max);
    }
  }
  // Runs even when no padding was made, so the section's own alignment reflects the request.
  record_alignment(now_seg, n);
}

// Common parser for the alignment directives. bytes_p says that the operand is a byte count and
// not a power of two. A negative arg selects a multi-byte fill pattern of -arg bytes, which must
// not exceed the 8 bytes of pattern.
static void s_align(int arg, int bytes_p) {
  unsigned align_limit = kodo_arch_bits_per_address(stdoutput) - 1;
  uint64_t align;
  if (is_end_of_line[static_cast<unsigned char>(*input_line_pointer)])
    align = 0;
  else
    align = static_cast<uint64_t>(get_absolute_expression());

  // Turns a byte count into its exponent by counting trailing zero bits: 16 gives 4. Zero is kept
  // out because the loop would never end on it. For 12 an error is reported and parsing goes on
  // with 2.
  if (bytes_p && align != 0) {
    unsigned power = 0;
    while ((align & 1) == 0) {
      align >>= 1;
      ++power;
    }
    if (align != 1) anvil_bad(_("alignment not a power of 2"));
    align = power;
  }
  // The limit is 31 for 32-bit addresses. A negative power, converted to unsigned, is huge and so
  // is clamped here too.
  if (align > align_limit) {
    align = align_limit;
    anvil_warn(_("alignment too large: %u assumed"), align_limit);
  }

  bool fill_p = false;
  int64_t fill = 0;
  int max = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip_one_blank();
    // The fill may be left empty while a maximum follows, as in "4,,7". fill_p then stays false
    // and do_align picks the default padding.
    if (*input_line_pointer != ',') {
      fill = get_absolute_expression();
      fill_p = true;
    }
    skip_one_blank();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      max = static_cast<int>(get_absolute_expression());
    }
  }

  if (!fill_p) {
    if (arg < 0) anvil_warn(_("expected fill pattern missing"));
    do_align(static_cast<int>(align), nullptr, 0, max);
  } else {
    int fill_len = arg < 0 ? -arg : 1;
    char pattern[8];
    if (fill_len <= 1)
      pattern[0] = static_cast<char>(fill);
    else
      md_number_to_chars(pattern, static_cast<kodo_vma>(fill), fill_len);
    do_align(static_cast<int>(align), pattern, fill_len, max);
  }
  demand_empty_rest_of_line();
}

void s_align_ptwo(int arg) { s_align(arg, 0); }
void s_align_bytes(int arg) { s_align(arg, 1); }

// Parses ", alignment" after a size and returns the power of two, so 8 gives 3 when align_bytes is
// set. On -1 the error has been reported and the rest of the line skipped, so the caller should
// just return.
int64_t parse_align(int align_bytes) {
  if (*input_line_pointer != ',') {
    anvil_bad(_("expected alignment after size"));
    ignore_rest_of_line();
    return -1;
  }
  ++input_line_pointer;
  skip_one_blank();
  asm_expression exp;
  int64_t align = get_absolute_expr(&exp);
  if (exp.op == EX_absent) {
    anvil_bad(_("expected alignment after size"));
    ignore_rest_of_line();
    return -1;
  }
  if (align < 0) {
    anvil_warn(_("alignment negative; 0 assumed"));
    align = 0;
  }
  if (align_bytes && align != 0) {
    int64_t power = 0;
    while ((align & 1) == 0) {
      align >>= 1;
      ++power;
    }
    if (align != 1) {
      anvil_bad(_("alignment not a power of 2"));
      ignore_rest_of_line();
      return -1;
    }
    align = power;
  }
  return align;
}

// ---- Space, fill and origin ---------------------------------------------------------

// The bytes of COUNT elements of MULT bytes each; a count that is too large
// (or too negative) already stays as it is, so that it is reported as such
// rather than overflowing.
static int64_t space_bytes(int64_t count, int mult) {
  const int64_t limit = static_cast<int64_t>(max_space_bytes);
  // Both factors are bounded here, the count by 32 bits and mult by int, so the product fits in
  // int64_t.
  return count > limit || count < -limit ? count : count * mult;
}

// Reserves space, with mult as the element size and 0 treated as single bytes. A fill that fits in
// one byte becomes a single frag; a wide or symbolic fill is emitted element by element through
// emit_expr, which needs a constant count.
void s_space(int mult) {
  asm_expression exp, val;
  int64_t bytes = mult;
  char *p = nullptr;

  expression(&exp);
  skip_one_blank();
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    expression(&val);
  } else {
    memset(&val, 0, sizeof val);
    val.op = EX_constant;
  }

  // The single-frag path can repeat only one byte, so a non-zero fill for larger elements also
  // comes here: two 4-byte elements of value 1 must not turn into eight bytes of 1.
  if (val.op != EX_constant || val.add_number < -0x80 || val.add_number > 0xff ||
      (mult != 0 && mult != 1 && val.add_number != 0)) {
    resolve_expression(&exp);
    if (exp.op != EX_constant) {
      anvil_bad(_("unsupported variable size or fill value"));
    } else {
      if (mult == 0) mult = 1;
      bytes = space_bytes(exp.add_number, mult);
      // A negative count is tested for first, as it would look enormous once converted to
      // unsigned. The loop below then simply runs zero times.
      if (exp.add_number > 0 && static_cast<uint64_t>(bytes) > max_space_bytes) {
        anvil_bad(_(".space repeat count is too large"));
      } else {
        for (int64_t i = 0; i < exp.add_number; ++i) emit_expr(&val, static_cast<unsigned>(mult));
      }
    }
  } else {
    // These two cases adjust a number instead of adding a frag, so the count has to be reduced to
    // a constant if possible.
    if (now_seg == absolute_section() || mri_common_symbol) resolve_expression(&exp);
    if (exp.op == EX_constant) {
      int64_t repeat = exp.add_number;
      if (mult) repeat = space_bytes(repeat, mult);
      bytes = repeat;
      if (repeat <= 0) {
        if (!flag_mri) {
          if (repeat == 0)
            anvil_warn(_(".space repeat count is zero, ignored"));
          else
            anvil_warn(_(".space repeat count is negative, ignored"));
        }
        goto getout;
      }
      if (static_cast<uint64_t>(repeat) > max_space_bytes ||
          (mult && exp.add_number > static_cast<int64_t>(max_space_bytes))) {
        anvil_bad(_(".space repeat count is too large"));
        goto getout;
      }
      if (now_seg == absolute_section()) {
        abs_section_offset += repeat;
        goto getout;
      }
      if (mri_common_symbol) {
        // Inside an MRI common block no bytes are laid down; the symbol's value holds the block
        // size and grows by the space requested.
        S_SET_VALUE(mri_common_symbol, S_GET_VALUE(mri_common_symbol) + static_cast<kodo_vma>(repeat));
        goto getout;
      }
      if (!need_pass_2) {
        frag_alloc_check(&frchain_now->frag_obstack);
        p = frag_var(frag_kind::fill, 1, 1, 0, nullptr, repeat, nullptr);
      }
    } else {
      if (now_seg == absolute_section()) {
        anvil_bad(_("space allocation too complex in absolute section"));
        // After the error a real section is selected so that the frag below has somewhere to go.
        subseg_set(text_section, 0);
      }
      if (mri_common_symbol) {
        anvil_bad(_("space allocation too complex in common section"));
        mri_common_symbol = nullptr;
      }
      // The count is not known yet, so it is kept as an expression symbol and the frag gets its
      // size when that can be evaluated.
      if (!need_pass_2) p = frag_var(frag_kind::space, 1, 1, 0, make_expr_symbol(&exp), 0, nullptr);
    }
    // p is still null when need_pass_2 is set, because no frag was made.
    if (p) *p = static_cast<char>(val.add_number);
  }

// Early exits come here as well, so that the MRI odd-length check and the end-of-line check are
// not missed.
getout:
  if (flag_mri && (bytes & 1) != 0) mri_pending_align = 1;
  demand_empty_rest_of_line();
}

// Parses repeat, size and value; size defaults to 1 and value to 0. Setting size to 0 is how the
// checks below cancel the output while the line is still parsed to its end.
void s_fill(int) {
  asm_expression rep_exp;
  int64_t size = 1;
  int64_t fill = 0;

  get_known_segmented_expression(&rep_exp);
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    size = get_absolute_expression();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      fill = get_absolute_expression();
    }
  }
  if (size > 8) {
    anvil_warn(_(".fill size clamped to %d"), 8);
    size = 8;
  }
  if (size < 0) {
    anvil_warn(_("size negative; .fill ignored"));
    size = 0;
  } else if (rep_exp.op == EX_constant && rep_exp.add_number <= 0) {
    if (rep_exp.add_number < 0) anvil_warn(_("repeat < 0; .fill ignored"));
    size = 0;
  } else if (rep_exp.op == EX_constant && size &&
             static_cast<uint64_t>(rep_exp.add_number) > max_space_bytes / static_cast<uint64_t>(size)) {
    anvil_bad(_(".fill repeat count is too large"));
    size = 0;
  }

  if (size && !need_pass_2) {
    frag_alloc_check(&frchain_now->frag_obstack);
    char *p;
    if (rep_exp.op == EX_constant) {
      p = frag_var(frag_kind::fill, static_cast<size_t>(size), size, 0, nullptr, rep_exp.add_number, nullptr);
    } else {
      // Without a constant count the same bytes come from a space frag of
      // count times size bytes.
      asm_symbol *rep_sym = make_expr_symbol(&rep_exp);
      // A space frag counts bytes, not elements, so the symbolic repeat is wrapped in a
      // multiplication by size. For one-byte elements the repeat already is the byte count.
      if (size != 1) {
        asm_expression size_exp;
        memset(&size_exp, 0, sizeof size_exp);
        size_exp.op = EX_constant;
        size_exp.add_number = size;
        memset(&rep_exp, 0, sizeof rep_exp);
        rep_exp.op = EX_multiply;
        rep_exp.add_symbol = rep_sym;
        rep_exp.op_symbol = make_expr_symbol(&size_exp);
        rep_exp.is_unsigned = 1;
        rep_sym = make_expr_symbol(&rep_exp);
      }
      p = frag_var(frag_kind::space, static_cast<size_t>(size), size, 0, rep_sym, 0, nullptr);
    }
    // Only the first four bytes of an element carry the value. With size 8, bytes 4 to 7 would be
    // left unset without this memset.
    memset(p, 0, static_cast<size_t>(size));
    md_number_to_chars(p, static_cast<kodo_vma>(fill), size > 4 ? 4 : static_cast<int>(size));
  }
  demand_empty_rest_of_line();
}

// Moves the location to exp. In the absolute section this just sets the offset; elsewhere an org
// frag records the target and the fill byte. A target in another section is reported, and
// processing continues.
void do_org(kodo_section *segment, asm_expression *exp, int fill) {
  if (segment != now_seg && segment != absolute_section() && segment != expr_section)
    anvil_bad(_("invalid segment \"%s\""), segment->name);

  if (now_seg == absolute_section()) {
    if (fill != 0) anvil_warn(_("ignoring fill value in absolute section"));
    if (exp->op != EX_constant) {
      anvil_bad(_("only constant offsets supported in absolute section"));
      exp->add_number = 0;
    }
    abs_section_offset = exp->add_number;
    return;
  }
  asm_symbol *sym = exp->add_symbol;
  int64_t off = exp->add_number;
  // An org frag takes one symbol plus an offset, so anything more complex is first folded into an
  // expression symbol with offset 0.
  if (exp->op != EX_constant && exp->op != EX_symbol) {
    sym = make_expr_symbol(exp);
    off = 0;
  }
  char *p = frag_var(frag_kind::org, 1, 1, 0, sym, off, nullptr);
  *p = static_cast<char>(fill);
}

void s_org(int) {
  asm_expression exp;
  kodo_section *segment = get_known_segmented_expression(&exp);
  int64_t fill = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    fill = get_absolute_expression();
  }
  // The operands are parsed in either case, so the input pointer ends up at the end of the
  // statement even when no output is wanted.
  if (!need_pass_2) do_org(segment, &exp, static_cast<int>(fill));
  demand_empty_rest_of_line();
}

// ---- Binary inclusion ------------------------------------------------------------

void s_incbin(int) {
  int len;
  char *filename = demand_copy_string(&len);
  if (!filename) return;
  skip_one_blank();
  long skip = 0;
  long count = 0;
  bool count_given = false;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip = static_cast<long>(get_absolute_expression());
    skip_one_blank();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      count = static_cast<long>(get_absolute_expression());
      // Tells an explicit count of zero, which is warned about and ignored, from a missing count,
      // which means everything after skip.
      count_given = true;
      skip_one_blank();
    }
  }
  demand_empty_rest_of_line();
  if (count_given && count == 0) {
    anvil_warn(_(".incbin count zero, ignoring `%s'"), filename);
    return;
  }

  // The name is tried as written first, then under each include directory in order. path ends up
  // as an allocated copy of the name that worked, used in messages and freed at the end.
  char *path = nullptr;
  FILE *binfile = fopen_for_reading(filename, "rb");
  if (binfile) {
    path = xstrdup(filename);
  } else {
    for (int i = 0; i < include_dir_count; ++i) {
      path = concat(include_dirs[i], "/", filename, nullptr);
      binfile = fopen_for_reading(path, "rb");
      if (binfile) break;
      free(path);
      path = nullptr;
    }
    if (!binfile) {
      anvil_bad(_("file not found: %s"), filename);
      return;
    }
  }
  output_file_check_source(binfile, path);
  register_dependency(path);

  struct stat st;
  // A directory can often be opened for reading, so it is rejected here, before its size is used.
  if (fstat(fileno(binfile), &st) == 0 && S_ISDIR(st.st_mode)) {
    anvil_bad(_("can't read from %s: %s"), path, xstrerror(EISDIR));
  } else if (fseek(binfile, 0, SEEK_END) != 0) {
    anvil_bad(_("seek to end of .incbin file failed `%s'"), path);
  } else {
    long file_len = ftell(binfile);
    if (!count_given) count = wrap_sub(file_len, skip);
    // The order matters: file_len - skip is evaluated only after skip is known to lie between 0
    // and file_len, so it cannot overflow. For a 100-byte file with skip 40, a count of 60 passes
    // and 61 is rejected.
    if (skip < 0 || count < 0 || file_len < 0 || skip > file_len || count > file_len - skip) {
      anvil_bad(_("skip (%ld) or count (%ld) invalid for file size (%ld)"), skip, count, file_len);
    } else if (fseek(binfile, skip, SEEK_SET) != 0) {
      anvil_bad(_("could not skip to %ld in file `%s'"), skip, path);
    } else {
      char *binfrag = frag_more(static_cast<size_t>(count));
      size_t bytes = fread(binfrag, 1, static_cast<size_t>(count), binfile);
      if (bytes < static_cast<size_t>(count)) {
        // A file that shrank under us: never leave unread bytes in the object.
        memset(binfrag + bytes, 0, static_cast<size_t>(count) - bytes);
        anvil_bad(_("truncated file `%s', %ld of %ld bytes read"), path, static_cast<long>(bytes), count);
      }
    }
  }
  fclose(binfile);
  free(path);
}

// ---- Common symbols -----------------------------------------------------------------

asm_symbol *s_comm_internal(int param, asm_symbol *(*comm_parse_extra)(int, asm_symbol *, kodo_vma)) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  if (name == input_line_pointer) {
    *input_line_pointer = c;
    anvil_bad(_("expected symbol name"));
    ignore_rest_of_line();
    return nullptr;
  }
  // The name is copied because the next line puts back the character that ended it in the input
  // buffer.
  char *saved_name = xstrdup(name);
  *input_line_pointer = c;
  skip_one_blank();
  if (*input_line_pointer == ',') ++input_line_pointer;

  asm_expression exp;
  int64_t temp = get_absolute_expr(&exp);
  unsigned bits = kodo_arch_bits_per_address(stdoutput);
  // The largest size for the target's address width, 0xffffffff for 32 bits. 64 bits is handled
  // apart because a 64-bit shift by 64 is undefined.
  uint64_t limit = bits >= 64 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << bits) - 1;
  if (exp.op == EX_absent) {
    anvil_bad(_("missing size expression"));
    ignore_rest_of_line();
    free(saved_name);
    return nullptr;
  }
  if (temp < 0 || static_cast<uint64_t>(temp) > limit) {
    anvil_warn(_("size (%ld) out of range, ignored"), static_cast<long>(temp));
    ignore_rest_of_line();
    free(saved_name);
    return nullptr;
  }

  asm_symbol *sym = symbol_find_or_make(saved_name);
  // Repeating a common declaration is allowed. Any other existing definition is an error unless
  // the symbol is volatile, in which case a clone reset to undefined takes its place.
  if ((S_IS_DEFINED(sym) || symbol_equated_p(sym)) && !S_IS_COMMON(sym)) {
    if (!S_IS_VOLATILE(sym)) {
      anvil_bad(_("symbol `%s' is already defined"), saved_name);
      ignore_rest_of_line();
      free(saved_name);
      return nullptr;
    }
    sym = symbol_clone(sym, 1);
    S_SET_SEGMENT(sym, undefined_section());
    S_SET_VALUE(sym, 0);
    symbol_set_frag(sym, zero_address_frag);
    S_CLEAR_VOLATILE(sym);
  }
  // A common symbol keeps its size as its value. The first non-zero size wins: 8 followed by 16
  // warns and stays 8.
  kodo_vma size = S_GET_VALUE(sym);
  if (size == 0)
    size = static_cast<kodo_vma>(temp);
  else if (size != static_cast<kodo_vma>(temp))
    anvil_warn(_("size of \"%s\" is already %ld; not changing to %ld"), saved_name, static_cast<long>(size),
               static_cast<long>(temp));
  free(saved_name);

  if (comm_parse_extra) {
    sym = comm_parse_extra(param, sym, size);
    // A tail that failed has already skipped the rest of the line.
    if (!sym) return nullptr;
  } else {
    S_SET_VALUE(sym, size);
    S_SET_EXTERNAL(sym);
    S_SET_SEGMENT(sym, kodo_com_section_ptr);
  }
  demand_empty_rest_of_line();
  return sym;
}

void s_comm(int param) { s_comm_internal(param, nullptr); }

// Gives sym size bytes in subsegment 1 of the bss section, with align as a power of two. The
// current section and subsection are saved and restored around the work, so the caller can go on
// emitting where it was.
void bss_alloc(asm_symbol *sym, kodo_vma size, int align) {
  kodo_section *current_seg = now_seg;
  int current_subseg = now_subseg;
  subseg_set(bss_section, 1);
  if (align) {
    record_alignment(bss_section, align);
    frag_align(align, 0, 0);
  }
  // When sym is in bss already, its earlier frag is detached from it before the symbol is moved to
  // the new place.
  if (S_GET_SEGMENT(sym) == bss_section) symbol_get_frag(sym)->symbol = nullptr;
  symbol_set_frag(sym, frag_now);
  S_SET_VALUE(sym, static_cast<kodo_vma>(frag_now_fix()));
  // An org target of sym plus size reserves the space: the location advances to size bytes past
  // the symbol's start. That is why the symbol's frag and value must be set first.
  char *p = frag_var(frag_kind::org, 1, 1, 0, sym, static_cast<int64_t>(size), nullptr);
  *p = 0;
  elf_set_symbol_size(sym, size);
  S_SET_SEGMENT(sym, bss_section);
  subseg_set(current_seg, current_subseg);
}

// In MRI mode this opens a common block: it sets mri_common_symbol, and s_space then adds to that
// symbol's value instead of reserving bytes. Outside MRI mode it acts as s_comm.
void s_mri_common(int) {
  if (!flag_mri) {
    s_comm(0);
    return;
  }
  skip_one_blank();
  char *name = input_line_pointer;
  char c;
  char *alc = nullptr;
  // A block name may be a plain number. Such a name is joined with the line label if there is one:
  // 1 with label FOO becomes 1FOO.
  if (!(*name >= '0' && *name <= '9')) {
    c = get_symbol_end();
  } else {
    do ++input_line_pointer;
    while (*input_line_pointer >= '0' && *input_line_pointer <= '9');
    c = *input_line_pointer;
    *input_line_pointer = '\0';
    if (line_label) {
      alc = concat(name, S_GET_NAME(line_label), nullptr);
      name = alc;
    }
  }
  asm_symbol *sym = symbol_find_or_make(name);
  *input_line_pointer = c;
  free(alc);

  int64_t align = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    align = get_absolute_expression();
  }
  if (S_IS_DEFINED(sym) && !S_IS_COMMON(sym)) {
    anvil_bad(_("symbol `%s' is already defined"), S_GET_NAME(sym));
    ignore_rest_of_line();
    return;
  }
  S_SET_EXTERNAL(sym);
  S_SET_SEGMENT(sym, kodo_com_section_ptr);
  mri_common_symbol = sym;
  elf_set_symbol_alignment(sym, static_cast<kodo_vma>(align));
  // A label on the line becomes an alias for the block, through an expression that refers to the
  // common symbol, and not a location in the current section.
  if (line_label) {
    asm_expression e;
    memset(&e, 0, sizeof e);
    e.op = EX_symbol;
    e.add_symbol = sym;
    symbol_set_value_expression(line_label, &e);
    symbol_set_frag(line_label, zero_address_frag);
    S_SET_SEGMENT(line_label, expr_section);
  }
  demand_empty_rest_of_line();
}
