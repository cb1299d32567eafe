// Arbitrary-precision binary floating-point numbers of 16-bit littlenums, as
// read by the decimal scanner and packed into IEEE words.
#ifndef SMITHY_FLONUM_H
#define SMITHY_FLONUM_H

#include <cstdint>

typedef uint16_t littlenum;
enum { littlenum_bits = 16, littlenum_mask = 0xffff };

struct flonum {
  littlenum *low;     // least significant littlenum of the storage
  littlenum *high;    // last littlenum of the storage
  littlenum *leader;  // most significant littlenum in use; below low for zero
  int64_t exponent;   // in littlenums
  char sign;          // '+', '-', 'P' (+inf), 'N' (-inf), 0 (NaN)
};

enum { table_size_of_flonum_powers_of_ten = 13 };
extern const flonum flonum_positive_powers_of_ten[];
extern const flonum flonum_negative_powers_of_ten[];

int atof_generic(char **address_of_string_pointer, const char *string_of_decimal_marks,
                 const char *string_of_decimal_exponent_marks, flonum *address_of_generic_floating_point_number);
void flonum_multip(const flonum *a, const flonum *b, flonum *product);
void flonum_copy(const flonum *in, flonum *out);

// IEEE packing (config/atof-ieee.cc).
char *atof_ieee(char *text, int what_kind, littlenum *words);
int gen_to_words(littlenum *words, int precision, long exponent_bits);
const char *ieee_md_atof(int type, char *litp, int *sizep, bool big_wordian);
void make_invalid_floating_point_number(littlenum *words);

#endif
