// The assembler's expression language.
#ifndef SMITHY_EXPR_H
#define SMITHY_EXPR_H

#include "smithy/flonum.h"

// The inline wrappers enter expr at rank 0 and differ only in the expr_mode they pass, so a caller
// picks normal, evaluating or deferred treatment by its choice of wrapper. The wrap helpers do
// 64-bit arithmetic on expression values without signed overflow. Big number, floating-point and
// dot state is declared as globals rather than passed through the calls.
enum { SIZE_OF_LARGE_NUMBER = 20 };
extern littlenum generic_bignum[];  // SIZE_OF_LARGE_NUMBER + 6 littlenums
extern flonum generic_floating_point_number;
extern int64_t dot_value;
extern int8_t op_rank[EX_max];

kodo_section *expr(int rank, asm_expression *exp, expr_mode mode);
kodo_section *operand(asm_expression *exp, expr_mode mode);
int resolve_expression(asm_expression *exp);
asm_symbol *make_expr_symbol(asm_expression *exp);
int expr_symbol_where(asm_symbol *sym, const char **file, unsigned *line);
char get_symbol_end();
unsigned get_single_number();
void expr_begin();
void expr_set_precedence();
void expr_set_rank(expr_operator kind, int rank);
asm_symbol *expr_build_dot();
asm_symbol *expr_build_uconstant(uint64_t value);
uint32_t generic_bignum_to_int32();
uint64_t generic_bignum_to_int64();
void clean_up_expression(asm_expression *exp);
void current_location(asm_expression *exp);

// The whole expression in the common form.
inline kodo_section *expression(asm_expression *exp) { return expr(0, exp, expr_normal); }
inline kodo_section *expression_and_evaluate(asm_expression *exp) { return expr(0, exp, expr_evaluate); }
inline kodo_section *deferred_expression(asm_expression *exp) { return expr(0, exp, expr_defer); }

// Sums and differences of expression values wrap around in 64 bits.
inline int64_t wrap_add(int64_t a, int64_t b) {
  // Added as unsigned because signed overflow is undefined in C++; INT64_MAX plus 1 thus gives
  // INT64_MIN.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrap_sub(int64_t a, int64_t b) {
  // Unsigned for the same reason: INT64_MIN minus 1 wraps to INT64_MAX.
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

#endif
