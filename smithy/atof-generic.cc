// The decimal scanner of floating-point literals: text to a flonum by exact
// integer arithmetic on the digits and multiplication by powers of ten.
#include "smithy/as.h"

// Multiplies column by column from the lowest, so columns that do not fit still pass their carry
// upward. Both operands are read while the product is being written, so product must not share
// their storage. If either sign is not + or -, as for NaN and infinity, only the product's sign is
// set, to 0.
void flonum_multip(const flonum *a, const flonum *b, flonum *product) {
  if ((a->sign != '-' && a->sign != '+') || (b->sign != '-' && b->sign != '+')) {
    product->sign = 0;
    return;
  }
  product->sign = a->sign == b->sign ? '+' : '-';
  // Sizes here are the index of the top littlenum, one less than the count; a zero, whose leader
  // lies below low, gives -1.
  long size_of_a = a->leader - a->low;
  long size_of_b = b->leader - b->low;
  int64_t exponent = a->exponent + b->exponent;
  long size_of_product = product->high - product->low;
  long size_of_sum = size_of_a + size_of_b;
  long room = size_of_product - size_of_sum;
  long P;
  if (room < 0) {
    // The lowest columns are dropped.
    P = room;
    // The exponent makes up for the dropped columns: with a product size of 5 and a sum of 7, room
    // and the starting P are -2 and the exponent rises by 2.
    exponent -= room;
  } else {
    P = 0;
  }
  uint64_t carry = 0;
  uint64_t significant = 0;
  for (long N = 0; N <= size_of_sum; ++N) {
    uint64_t work = carry;
    carry = 0;
    for (long A = 0; A <= N; ++A) {
      long B = N - A;
      if (A <= size_of_a && B <= size_of_b && B >= 0) {
        work += static_cast<uint64_t>(a->low[A]) * b->low[B];
        carry += work >> littlenum_bits;
        work &= littlenum_mask;
      }
    }
    significant |= work;
    if (significant || P < 0) {
      if (P >= 0) product->low[P] = static_cast<littlenum>(work);
      ++P;
    } else {
      // Zero columns at the bottom are counted in the exponent instead of being stored, which
      // frees places at the top. A zero product stores nothing and ends with its leader at low -
      // 1.
      ++room;
      ++exponent;
    }
  }
  if (carry) {
    if (room > 0) {
      product->low[P] = static_cast<littlenum>(carry);
    } else {
      // No room for the carry: everything moves down one place.
      ++exponent;
      --P;
      for (littlenum *q = product->low + P; q >= product->low; --q) {
        uint64_t w = *q;
        *q = static_cast<littlenum>(carry);
        carry = w;
      }
    }
  } else {
    --P;
  }
  product->leader = product->low + P;
  product->exponent = exponent;
}

// When out is too small, the top littlenums are kept, the rest are cut off without rounding, and
// the exponent rises by the number cut.
void flonum_copy(const flonum *in, flonum *out) {
  out->sign = in->sign;
  if (in->leader < in->low) {
    out->leader = out->low - 1;
    out->exponent = in->exponent;
    return;
  }
  long size = in->leader - in->low;
  long count = out->high - out->low;
  if (size < count) {
    memcpy(out->low, in->low, static_cast<size_t>(size + 1) * sizeof(littlenum));
    memset(out->low + size + 1, 0, static_cast<size_t>(count - size) * sizeof(littlenum));
    out->leader = out->low + size;
    out->exponent = in->exponent;
  } else {
    long shorten = size - count;
    memcpy(out->low, in->low + shorten, static_cast<size_t>(count + 1) * sizeof(littlenum));
    out->leader = out->high;
    out->exponent = in->exponent + shorten;
  }
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits as one integer, scales it by a power of ten built from the tables, and leaves
// the caller's pointer after the text it accepted. Returns 0, or 2 when the exponent is beyond the
// tables.
int atof_generic(char **address_of_string_pointer, const char *string_of_decimal_marks,
                 const char *string_of_decimal_exponent_marks, flonum *result) {
  anvil_check(strcmp(string_of_decimal_marks, ".") == 0);
  char *p = *address_of_string_pointer;
  int return_value = 0;

  char digits_sign_char = '+';
  if (*p == '-' || *p == '+') digits_sign_char = *p++;

  if (strncasecmp(p, "nan", 3) == 0) {
    // NaN and infinity are told apart by sign alone (0, 'P' or 'N'); a minus before a NaN is lost.
    result->sign = 0;
    result->exponent = 0;
    result->leader = result->low - 1;
    *address_of_string_pointer = p + 3;
    return 0;
  }
  if (strncasecmp(p, "inf", 3) == 0) {
    result->sign = digits_sign_char == '-' ? 'N' : 'P';
    result->exponent = 0;
    result->leader = result->low - 1;
    p += 3;
    if (strncasecmp(p, "inity", 5) == 0) p += 5;
    *address_of_string_pointer = p;
    return 0;
  }

  // Digits before the decimal mark; leading zeros do not count.
  char *first_digit = p;
  long digits_before = 0;
  for (; is_digit(*p); ++p) {
    if (digits_before || *p != '0')
      ++digits_before;
    else
      ++first_digit;
  }

  // Digits after the mark; trailing zeros do not count.
  long digits_after = 0;
  if (*p == '.') {
    ++p;
    long zeros = 0;
    for (; is_digit(*p); ++p) {
      ++digits_after;
      if (*p == '0')
        ++zeros;
      else
        zeros = 0;
    }
    digits_after -= zeros;
  }

  int64_t decimal_exponent = 0;
  // The test of *p is needed because strchr would also match the terminating null.
  if (*p && strchr(string_of_decimal_exponent_marks, *p)) {
    ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    for (; is_digit(*p); ++p) {
      // A huge exponent stays huge rather than overflowing.
      if (decimal_exponent < (static_cast<int64_t>(1) << 40)) decimal_exponent = decimal_exponent * 10 + (*p - '0');
    }
    if (negative) decimal_exponent = -decimal_exponent;
  }
  *address_of_string_pointer = p;

  long digits_available = digits_before + digits_after;
  if (digits_available == 0) {
    // Text without any digits also ends here, as a signed zero.
    result->exponent = 0;
    result->leader = result->low - 1;
    result->sign = digits_sign_char;
    return 0;
  }

  long precision = result->high - result->low + 1;
  // 3.321928 is the number of bits per decimal digit; digits beyond what the result can hold are
  // ignored.
  long max_digits = (precision - 2) * littlenum_bits * 1000000 / 3321928 + 2;
  long digits_used = digits_available < max_digits ? digits_available : max_digits;
  // The digits count as an integer from here on: 12.5e3 has two digits before the mark and three
  // used, so it becomes 125 with exponent 3 + 2 - 3 = 2.
  decimal_exponent += digits_before - digits_used;

  // The digits used, exactly, as a binary integer.
  long size_of_digits = (digits_used * 3321928 / 1000000 + 1) / littlenum_bits + 2;
  enum { max_littlenums = 64 };
  anvil_check(size_of_digits <= max_littlenums && precision <= max_littlenums);
  littlenum digits_binary[max_littlenums];
  memset(digits_binary, 0, sizeof digits_binary);
  {
    const char *q = first_digit;
    for (long n = 0; n < digits_used; ++q) {
      // The mark may lie among the digits; it is passed over without counting in n.
      if (*q == '.') continue;
      uint32_t carry = static_cast<uint32_t>(*q - '0');
      for (long i = 0; i < size_of_digits; ++i) {
        uint32_t work = digits_binary[i] * 10u + carry;
        digits_binary[i] = static_cast<littlenum>(work & littlenum_mask);
        carry = work >> littlenum_bits;
      }
      if (carry) anvil_fatal(_("failed sanity check"));
      ++n;
    }
  }
  long top = size_of_digits - 1;
  while (top > 0 && digits_binary[top] == 0) --top;
  flonum digits_flonum = {digits_binary, digits_binary + size_of_digits - 1, digits_binary + top, 0, '+'};

  // The power of ten.
  littlenum power_binary[max_littlenums];
  littlenum temporary_binary[max_littlenums];
  memset(power_binary, 0, sizeof power_binary);
  power_binary[0] = 1;
  flonum power = {power_binary, power_binary + precision - 1, power_binary, 0, '+'};
  flonum temporary = {temporary_binary, temporary_binary + precision - 1, temporary_binary, 0, '+'};
  const flonum *table = decimal_exponent < 0 ? flonum_negative_powers_of_ten : flonum_positive_powers_of_ten;
  uint64_t magnitude =
      decimal_exponent < 0 ? 0 - static_cast<uint64_t>(decimal_exponent) : static_cast<uint64_t>(decimal_exponent);
  // Each set bit of the magnitude selects one table entry: for 5, binary 101, places 1 and 3
  // supply the powers 1 and 4.
  for (int place = 1; magnitude; magnitude >>= 1, ++place) {
    if (magnitude & 1) {
      if (place > table_size_of_flonum_powers_of_ten) {
        return_value = 2;
        break;
      }
      // The product goes through temporary because power is also an operand.
      flonum_multip(&table[place], &power, &temporary);
      flonum_copy(&temporary, &power);
    }
  }

  flonum_multip(&power, &digits_flonum, result);
  // The product of two positive numbers is positive, so the literal's own sign is put in last.
  result->sign = digits_sign_char;
  return return_value;
}
