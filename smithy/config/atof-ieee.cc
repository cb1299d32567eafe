// The IEEE packer: rounds the flonum of a floating-point literal into the
// 16-bit words of an IEEE single, double or extended number.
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
