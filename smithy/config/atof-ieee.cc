// The IEEE packer: rounds a floating-point literal into the 16-bit words of
// an IEEE single, double or extended number.  Singles and doubles are rounded
// exactly from the literal's digits; the extended format from the flonum.
#include <vector>

#include "smithy/as.h"

enum { F_PRECISION = 2, D_PRECISION = 4, X_PRECISION = 5, P_PRECISION = 5, MAX_PRECISION = 5, GUARD = 2 };

static const unsigned long mask[] = {0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000f, 0x0000001f, 0x0000003f,
                                     0x0000007f, 0x000000ff, 0x000001ff, 0x000003ff, 0x000007ff, 0x00000fff, 0x00001fff,
                                     0x00003fff, 0x00007fff, 0x0000ffff, 0x0001ffff, 0x0003ffff, 0x0007ffff, 0x000fffff,
                                     0x001fffff, 0x003fffff, 0x007fffff, 0x00ffffff, 0x01ffffff, 0x03ffffff, 0x07ffffff,
                                     0x0fffffff, 0x1fffffff, 0x3fffffff, 0x7fffffff, 0xffffffff};

// The bit reader over the flonum, most significant bit first.
static int bits_left_in_littlenum;
static int littlenums_left;
static littlenum *littlenum_pointer;

static int next_bits(int number_of_bits) {
  if (!littlenums_left) return 0;
  int value;
  if (number_of_bits >= bits_left_in_littlenum) {
    value = static_cast<int>(*littlenum_pointer & mask[bits_left_in_littlenum]);
    number_of_bits -= bits_left_in_littlenum;
    value <<= number_of_bits;
    if (--littlenums_left) {
      bits_left_in_littlenum = littlenum_bits - number_of_bits;
      --littlenum_pointer;
      value |= static_cast<int>((*littlenum_pointer >> bits_left_in_littlenum) & mask[number_of_bits]);
    }
  } else {
    bits_left_in_littlenum -= number_of_bits;
    value = static_cast<int>(mask[number_of_bits] & (*littlenum_pointer >> bits_left_in_littlenum));
  }
  return value;
}

// Puts back num bits (fewer than a littlenum).
static void unget_bits(int num) {
  if (!littlenums_left) {
    ++littlenum_pointer;
    ++littlenums_left;
    bits_left_in_littlenum = num;
  } else if (bits_left_in_littlenum + num > littlenum_bits) {
    bits_left_in_littlenum = num - (littlenum_bits - bits_left_in_littlenum);
    ++littlenum_pointer;
    ++littlenums_left;
  } else {
    bits_left_in_littlenum += num;
  }
}

void make_invalid_floating_point_number(littlenum *words) {
  anvil_bad(_("cannot create floating-point number"));
  words[0] = 0x7fff;
  for (int i = 1; i <= 5; ++i) words[i] = 0xffff;
}

int gen_to_words(littlenum *words, int precision, long exponent_bits) {
  const flonum &f = generic_floating_point_number;
  littlenum *words_end = words + precision;

  if (f.sign == 0 || f.sign == 'P' || f.sign == 'N') {
    if (precision == X_PRECISION) anvil_internal();
    littlenum top = f.sign == 0 ? 0x7fff : precision == F_PRECISION ? 0x7f80 : 0x7ff0;
    littlenum rest = f.sign == 0 ? 0xffff : 0;
    if (f.sign == 'N') top = static_cast<littlenum>(top | 0x8000);
    words[0] = top;
    for (int i = 1; i < precision; ++i) words[i] = rest;
    return 0;
  }
  if (f.low > f.leader) {
    words[0] = f.sign == '+' ? 0x0000 : 0x8000;
    memset(&words[1], 0, static_cast<size_t>(words_end - words - 1) * sizeof(littlenum));
    return 0;
  }

  littlenum_pointer = f.leader;
  littlenums_left = static_cast<int>(1 + f.leader - f.low);
  bits_left_in_littlenum = littlenum_bits;

  // Skip the leading zero bits and the first one bit.
  int64_t skipped = 0;
  while (!next_bits(1)) ++skipped;
  int64_t exponent = (f.exponent + (1 + f.leader - f.low)) * littlenum_bits - skipped +
                     ((static_cast<int64_t>(1) << (exponent_bits - 1)) - 2);
  littlenum sign_bit = f.sign == '+' ? 0 : 0x8000;
  littlenum *lp = words;

  if (exponent <= 0) {
    // Subnormal: the leading one belongs to the fraction.
    unget_bits(1);
    int64_t n = -exponent;
    int64_t prec_bits = littlenum_bits * precision - (exponent_bits + 1 + n);
    littlenum word1 = sign_bit;
    if (n >= littlenum_bits - exponent_bits) {
      n -= (littlenum_bits - 1) - exponent_bits;
      *lp++ = word1;
      if (n + exponent_bits + 1 > precision * littlenum_bits) {
        make_invalid_floating_point_number(words);
        return 0;
      }
      if (precision == X_PRECISION && exponent_bits == 15) *lp++ = 0;
      while (n >= littlenum_bits) {
        n -= littlenum_bits;
        *lp++ = 0;
      }
      if (n) {
        if (lp >= words_end) {
          // The number lies wholly below the last bit: the bit that decides
          // the rounding is one of its leading zeros.
          return 0;
        }
        *lp++ = static_cast<littlenum>(next_bits(static_cast<int>(littlenum_bits - n)));
      }
    } else if (precision == X_PRECISION && exponent_bits == 15) {
      *lp++ = word1;
      *lp++ = static_cast<littlenum>(next_bits(static_cast<int>(littlenum_bits - n)));
    } else {
      word1 = static_cast<littlenum>(word1 | next_bits(static_cast<int>((littlenum_bits - 1) - (exponent_bits + n))));
      *lp++ = word1;
    }
    while (lp < words_end) *lp++ = static_cast<littlenum>(next_bits(littlenum_bits));

    if (next_bits(1)) {
      --lp;
      if (prec_bits < littlenum_bits) {
        *lp = static_cast<littlenum>(*lp + 1);
      } else {
        bool largest = prec_bits == precision * littlenum_bits - exponent_bits - 1;
        if (largest) {
          // All fraction bits ones?
          for (littlenum *q = words + 1; q < words_end; ++q)
            if (*q != 0xffff) largest = false;
          unsigned long frac_mask = mask[littlenum_bits - 1 - exponent_bits];
          if ((words[0] & frac_mask) != frac_mask) largest = false;
        }
        if (largest) {
          // Rounds up to the smallest normal number.
          words[0] = static_cast<littlenum>(sign_bit | (1u << ((littlenum_bits - 1) - exponent_bits)));
          for (littlenum *q = words + 1; q < words_end; ++q) *q = 0;
        } else {
          unsigned long carry = 1;
          for (; carry && lp >= words; --lp) {
            carry = *lp + carry;
            *lp = static_cast<littlenum>(carry);
            carry >>= littlenum_bits;
          }
        }
      }
    }
    return 0;
  }

  if (exponent >= (static_cast<int64_t>(1) << exponent_bits) - 1) {
    make_invalid_floating_point_number(words);
    return 0;
  }

  littlenum word1 = static_cast<littlenum>(sign_bit | (exponent << ((littlenum_bits - 1) - exponent_bits)) |
                                           next_bits(static_cast<int>((littlenum_bits - 1) - exponent_bits)));
  *lp++ = word1;
  if (precision == X_PRECISION && exponent_bits == 15) *lp++ = static_cast<littlenum>(0x8000 | next_bits(15));
  while (lp < words_end) *lp++ = static_cast<littlenum>(next_bits(littlenum_bits));

  if (next_bits(1)) {
    --lp;
    unsigned long carry = 1;
    for (; carry && lp >= words; --lp) {
      carry = *lp + carry;
      *lp = static_cast<littlenum>(carry);
      carry >>= littlenum_bits;
    }
    if (precision == X_PRECISION && exponent_bits == 15) words[1] = static_cast<littlenum>(words[1] | 0x8000);
    if ((word1 ^ words[0]) & 0x8000) words[0] = static_cast<littlenum>(words[0] & 0x7fff);
  }
  return 0;
}

// ---- Exact rounding of decimal literals ------------------------------------

// A non-negative integer of 32-bit limbs, least significant first, no high
// zero limbs.
typedef std::vector<uint32_t> big_uint;

static void big_mul_add(big_uint &a, uint32_t m, uint32_t add) {
  uint64_t carry = add;
  for (uint32_t &limb : a) {
    uint64_t w = static_cast<uint64_t>(limb) * m + carry;
    limb = static_cast<uint32_t>(w);
    carry = w >> 32;
  }
  if (carry) a.push_back(static_cast<uint32_t>(carry));
}

static size_t big_bits(const big_uint &a) {
  if (a.empty()) return 0;
  size_t n = (a.size() - 1) * 32;
  for (uint32_t top = a.back(); top; top >>= 1) ++n;
  return n;
}

static big_uint big_shl(const big_uint &a, size_t n) {
  if (a.empty()) return a;
  big_uint r(n / 32, 0);
  unsigned bits = n % 32;
  uint32_t carry = 0;
  for (uint32_t limb : a) {
    r.push_back(bits ? (limb << bits) | carry : limb);
    carry = bits ? limb >> (32 - bits) : 0;
  }
  if (carry) r.push_back(carry);
  return r;
}

static void big_shr1(big_uint &a) {
  for (size_t i = 0; i < a.size(); ++i) a[i] = (a[i] >> 1) | (i + 1 < a.size() ? a[i + 1] << 31 : 0);
  if (!a.empty() && a.back() == 0) a.pop_back();
}

static int big_cmp(const big_uint &a, const big_uint &b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// a -= b, where a >= b.
static void big_sub(big_uint &a, const big_uint &b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t w = static_cast<int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = w < 0;
    a[i] = static_cast<uint32_t>(w);
  }
  while (!a.empty() && a.back() == 0) a.pop_back();
}

static void big_mul_pow10(big_uint &a, int64_t n) {
  for (; n >= 9; n -= 9) big_mul_add(a, 1000000000u, 0);
  uint32_t m = 1;
  while (n-- > 0) m *= 10;
  big_mul_add(a, m, 0);
}

// Beyond this many significant digits only whether the rest is zero matters:
// a value exactly halfway between two doubles has at most 767.
enum { exact_digits_kept = 800 };

static bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Rounds the finite non-zero decimal literal TEXT (as the scanner read it) to
// the nearest single (precision 2) or double (4), ties to even.  Values
// outside the packer's range give the invalid pattern, as gen_to_words does.
static void exact_to_words(const char *text, littlenum *words, int precision, int exponent_bits) {
  const char *p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;

  // The significant digits, the last kept one standing for any non-zero
  // digits dropped after it, and the power of ten they are scaled by.
  big_uint digits;
  int64_t kept = 0, dropped = 0, scale = 0, zeros = 0;
  bool sticky = false, after_mark = false;
  for (;; ++p) {
    if (*p == '.' && !after_mark) {
      after_mark = true;
      continue;
    }
    if (!is_decimal_digit(*p)) break;
    if (after_mark) --scale;
    if (*p == '0') {
      // Zeros count only once a later digit is not zero.
      if (kept) ++zeros;
      continue;
    }
    for (; zeros; --zeros) {
      if (kept < exact_digits_kept) {
        big_mul_add(digits, 10, 0);
        ++kept;
      } else {
        ++dropped;
      }
    }
    if (kept < exact_digits_kept) {
      big_mul_add(digits, 10, static_cast<uint32_t>(*p - '0'));
      ++kept;
    } else {
      ++dropped;
      sticky = true;
    }
  }
  scale += zeros + dropped;
  if (sticky) {
    big_mul_add(digits, 10, 1);
    ++kept;
    --scale;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negative_exponent = false;
    if (*p == '-' || *p == '+') negative_exponent = *p++ == '-';
    int64_t e = 0;
    for (; is_decimal_digit(*p); ++p)
      if (e < (static_cast<int64_t>(1) << 40)) e = e * 10 + (*p - '0');
    scale += negative_exponent ? -e : e;
  }

  // Digits that fit the format's fraction exactly and a power of ten that
  // does too: one correctly rounded host operation gives the nearest value.
  if (kept <= 15 &&
      ((precision == 4 && scale >= -22 && scale <= 22) || (precision == 2 && scale >= -10 && scale <= 10))) {
    uint64_t d = digits.empty() ? 0 : digits[0] | (digits.size() > 1 ? static_cast<uint64_t>(digits[1]) << 32 : 0);
    uint64_t limit = static_cast<uint64_t>(1) << (precision == 4 ? 53 : 24);
    if (d <= limit) {
      uint64_t bits;
      if (precision == 4) {
        double v = static_cast<double>(d), p10 = 1;
        for (int64_t i = scale < 0 ? -scale : scale; i > 0; --i) p10 *= 10;
        v = scale < 0 ? v / p10 : v * p10;
        memcpy(&bits, &v, sizeof v);
      } else {
        float v = static_cast<float>(d), p10 = 1;
        for (int64_t i = scale < 0 ? -scale : scale; i > 0; --i) p10 *= 10;
        v = scale < 0 ? v / p10 : v * p10;
        uint32_t b32;
        memcpy(&b32, &v, sizeof v);
        bits = b32;
      }
      if (negative) bits |= static_cast<uint64_t>(1) << (precision * littlenum_bits - 1);
      for (int i = precision - 1; i >= 0; --i, bits >>= littlenum_bits) words[i] = static_cast<littlenum>(bits);
      return;
    }
  }

  // The value lies in [10^(kept + scale - 1), 10^(kept + scale)); far outside
  // both formats' ranges no arithmetic is needed.
  if (kept + scale > 400 || kept + scale < -400) {
    make_invalid_floating_point_number(words);
    return;
  }
  big_uint num = digits, den{1};
  if (scale >= 0)
    big_mul_pow10(num, scale);
  else
    big_mul_pow10(den, -scale);

  // b = floor(log2(num / den)).
  int64_t b = static_cast<int64_t>(big_bits(num)) - static_cast<int64_t>(big_bits(den));
  if (b >= 0 ? big_cmp(num, big_shl(den, static_cast<size_t>(b))) < 0
             : big_cmp(big_shl(num, static_cast<size_t>(-b)), den) < 0)
    --b;

  int mantissa_bits = precision * littlenum_bits - exponent_bits;  // with the hidden bit
  int64_t bias = (static_cast<int64_t>(1) << (exponent_bits - 1)) - 1;
  int64_t biased = b + bias;
  if (biased >= (static_cast<int64_t>(1) << exponent_bits) - 1 || -biased > 16 * precision + 14 - 2 * exponent_bits) {
    make_invalid_floating_point_number(words);
    return;
  }

  // q = num / den scaled to the last bit of the format; a subnormal has the
  // scale of the smallest normal exponent.
  int64_t shift = (mantissa_bits - 1) - (biased > 0 ? b : 1 - bias);
  if (shift >= 0)
    num = big_shl(num, static_cast<size_t>(shift));
  else
    den = big_shl(den, static_cast<size_t>(-shift));
  uint64_t q = 0;
  big_uint part = big_shl(den, static_cast<size_t>(mantissa_bits));
  for (int i = mantissa_bits; i >= 0; --i, big_shr1(part)) {
    if (big_cmp(num, part) >= 0) {
      big_sub(num, part);
      q |= static_cast<uint64_t>(1) << i;
    }
  }
  int half = big_cmp(big_shl(num, 1), den);
  if (half > 0 || (half == 0 && (q & 1))) ++q;

  // A carry out of the fraction moves into the exponent field, which is the
  // encoding of the next binade (a subnormal becomes the smallest normal, the
  // largest finite value infinity).
  uint64_t bits = biased > 0 ? (static_cast<uint64_t>(biased - 1) << (mantissa_bits - 1)) + q : q;
  if (negative) bits |= static_cast<uint64_t>(1) << (precision * littlenum_bits - 1);
  for (int i = precision - 1; i >= 0; --i, bits >>= littlenum_bits) words[i] = static_cast<littlenum>(bits);
}

char *atof_ieee(char *str, int what_kind, littlenum *words) {
  static littlenum bits[MAX_PRECISION + MAX_PRECISION + GUARD];
  flonum saved = generic_floating_point_number;
  char *return_value = str;
  int precision;
  long exponent_bits;
  switch (what_kind) {
    case 'f':
    case 'F':
    case 's':
    case 'S':
      precision = F_PRECISION;
      exponent_bits = 8;
      break;
    case 'd':
    case 'D':
    case 'r':
    case 'R':
      precision = D_PRECISION;
      exponent_bits = 11;
      break;
    case 'x':
    case 'X':
    case 'e':
    case 'E':
      precision = X_PRECISION;
      exponent_bits = 15;
      break;
    default:
      // The packed format has no encoding.
      make_invalid_floating_point_number(words);
      return nullptr;
  }
  memset(bits, 0, sizeof bits);
  generic_floating_point_number.low = bits + MAX_PRECISION;
  generic_floating_point_number.high = generic_floating_point_number.low + precision - 1 + GUARD;
  generic_floating_point_number.leader = nullptr;
  generic_floating_point_number.exponent = 0;
  generic_floating_point_number.sign = '\0';
  if (atof_generic(&return_value, ".", "eE", &generic_floating_point_number)) {
    make_invalid_floating_point_number(words);
    generic_floating_point_number = saved;
    return nullptr;
  }
  const flonum &f = generic_floating_point_number;
  bool finite = f.sign == '+' || f.sign == '-';
  bool non_zero = false;
  for (const char *p = str; p < return_value && !non_zero && *p != 'e' && *p != 'E'; ++p)
    non_zero = *p >= '1' && *p <= '9';
  if (precision != X_PRECISION && finite && non_zero)
    exact_to_words(str, words, precision, static_cast<int>(exponent_bits));
  else
    gen_to_words(words, precision, exponent_bits);
  generic_floating_point_number = saved;
  return return_value;
}

const char *ieee_md_atof(int type, char *litP, int *sizeP, bool big_wordian) {
  int prec = 0;
  if (type == 'd' || type == 'D')
    prec = D_PRECISION;
  else if (type == 'f')
    prec = F_PRECISION;
  if (prec == 0) {
    *sizeP = 0;
    return _("Unrecognized or unsupported floating point constant");
  }
  littlenum words[MAX_PRECISION + 1];
  char *t = atof_ieee(input_line_pointer, type, words);
  if (t) input_line_pointer = t;
  *sizeP = prec * static_cast<int>(sizeof(littlenum));
  if (big_wordian) {
    for (int i = 0; i < prec; ++i) {
      md_number_to_chars(litP, words[i], 2);
      litP += 2;
    }
  } else {
    for (int i = prec - 1; i >= 0; --i) {
      md_number_to_chars(litP, words[i], 2);
      litP += 2;
    }
  }
  return nullptr;
}
