// Expressions: operator ranks, folding at parse time, numbers and bignums,
// and late evaluation.
#include <gtest/gtest.h>

#include "smithy_env.h"

namespace {

// Parses expression text and checks the operator, number, symbol and section that come back. The
// helper serves expressions that must fold completely: it requires a constant in the absolute
// section and returns its value. Tests that need labels assemble a short source first, and the
// parser then finds those symbols by name. Large integers and floats leave their value in globals,
// so these must be read before another such literal is parsed.
int64_t constant(const char *text) {
  asm_expression e;
  kodo_section *sec = parse_expression(text, &e);
  EXPECT_EQ(e.op, EX_constant) << text;
  EXPECT_EQ(sec, absolute_section()) << text;
  return e.add_number;
}

TEST(ExprTest, RanksAndAssociativity) {
  EXPECT_EQ(constant("1 + 2 & 3"), 3);
  // Shifts bind tighter than addition here, so this is (1 << 2) + 1 = 5, where C would give 8.
  EXPECT_EQ(constant("1 << 2 + 1"), 5);
  EXPECT_EQ(constant("2 * 3 % 4"), 2);
  EXPECT_EQ(constant("10 - 2 - 3"), 5);
  // The binary ! is "or not": 1 | ~0 = -1.
  EXPECT_EQ(constant("1 ! 0"), -1);
  EXPECT_EQ(constant("1 !! 3"), 2);
  EXPECT_EQ(constant("1 <> 2"), -1);
  // A true comparison yields -1, all bits set, while the logical operators yield 1.
  EXPECT_EQ(constant("1 != 2"), -1);
  EXPECT_EQ(constant("3 == 3"), -1);
  EXPECT_EQ(constant("-1 < 0"), -1);
  // The shift is logical on 64 bits, so the top four one bits come down as 15.
  EXPECT_EQ(constant("-1 >> 60"), 15);
  EXPECT_EQ(constant("1 << 63"), INT64_MIN);
  // && binds tighter than ||. Grouped from the left, (2 || 0) && 0 would give 0.
  EXPECT_EQ(constant("2 || 0 && 0"), 1);
}

TEST(ExprTest, NumbersAndCharacters) {
  EXPECT_EQ(constant("0x10"), 16);
  EXPECT_EQ(constant("0b101"), 5);
  EXPECT_EQ(constant("017"), 15);
  EXPECT_EQ(constant("'a"), 97);
  // The character is taken as a signed byte: 0xe9 is 233 - 256 = -23.
  EXPECT_EQ(constant("'\xe9"), -23);
  // 2^64 - 1 still fits in 64 bits, so it stays a constant and reads as -1 when signed.
  EXPECT_EQ(constant("18446744073709551615"), -1);
  asm_expression e;
  char text[] = "08";
  parse_expression(text, &e);
  EXPECT_EQ(e.op, EX_constant);
  EXPECT_EQ(e.add_number, 0);
}

TEST(ExprTest, StopsAtASingleEquals) {
  smithy_start();
  std::string line = "1 = 2\n";
  // expr reads through these globals instead of taking a text argument, so line must stay alive
  // and unchanged in size during the call.
  input_line_pointer = line.data();
  buffer_limit = line.data() + line.size();
  asm_expression e;
  expr(0, &e, expr_normal);
  EXPECT_EQ(e.add_number, 1);
  EXPECT_EQ(*input_line_pointer, '=');
}

TEST(ExprTest, Bignums) {
  asm_expression e;
  parse_expression("18446744073709551616", &e);
  EXPECT_EQ(e.op, EX_big);
  // For an integer EX_big, add_number counts the 16-bit littlenums: 2^64 is 0, 0, 0, 0, 1.
  EXPECT_EQ(e.add_number, 5);
  EXPECT_EQ(generic_bignum[4], 1);
  // Negation is two's complement over the same five littlenums: inverting 0,0,0,0,1 and adding one
  // carries through four zeros and leaves 0xffff on top.
  parse_expression("-18446744073709551616", &e);
  EXPECT_EQ(e.op, EX_big);
  EXPECT_EQ(e.add_number, 5);
  EXPECT_EQ(generic_bignum[0], 0);
  EXPECT_EQ(generic_bignum[4], 0xffff);
  parse_expression("!18446744073709551616", &e);
  EXPECT_EQ(e.op, EX_big);
  EXPECT_EQ(generic_bignum[0], 0);
  // Underscores separate 32-bit groups, the last one lowest. Four groups fill eight littlenums,
  // and the zero on top is dropped, leaving seven.
  parse_expression("0x1_2_3_4", &e);
  EXPECT_EQ(e.op, EX_big);
  EXPECT_EQ(e.add_number, 7);
  EXPECT_EQ(generic_bignum[0], 4);
  EXPECT_EQ(generic_bignum[2], 3);
  EXPECT_EQ(generic_bignum[4], 2);
  EXPECT_EQ(generic_bignum[6], 1);
  int before = had_errors();
  parse_expression("0x1_2", &e);
  EXPECT_EQ(had_errors(), before + 1);
  EXPECT_EQ(e.op, EX_constant);
  EXPECT_EQ(e.add_number, 0x100000002);
  // A number of a hundred digits keeps its low 320 bits.
  parse_expression(
      "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", &e);
  EXPECT_EQ(e.op, EX_big);
  EXPECT_EQ(e.add_number, SIZE_OF_LARGE_NUMBER);
}

TEST(ExprTest, FloatLiteralsAndTheirSign) {
  asm_expression e;
  parse_expression("0d1.5", &e);
  EXPECT_EQ(e.op, EX_big);
  // A negative add_number marks a float and holds the negated format letter; the value itself is
  // in generic_floating_point_number.
  EXPECT_EQ(e.add_number, -'d');
  EXPECT_EQ(generic_floating_point_number.sign, '+');
  parse_expression("-0d1.5", &e);
  EXPECT_EQ(generic_floating_point_number.sign, '-');
}

TEST(ExprTest, LabelDifferencesFoldOnlyOverFixedFrags) {
  // ea2 lies 4 + 3 = 7 bytes after ea1, all of fixed size. The padding before ea3 is not settled
  // until relaxation, so that difference stays a subtraction.
  assemble_text(".section .exprt\nea1: .long 0\n.fill 3, 1, 0\nea2: .long 0\n.p2align 3\nea3:\n");
  EXPECT_EQ(constant("ea2 - ea1"), 7);
  asm_expression e;
  kodo_section *sec = parse_expression("ea3 - ea1", &e);
  EXPECT_EQ(e.op, EX_subtract);
  EXPECT_EQ(sec, absolute_section());
}

TEST(ExprTest, SectionsOfSums) {
  assemble_text(".data\nsa: .long 0\n.text\nsb: .long 0\n");
  int before = had_errors();
  asm_expression e;
  parse_expression("sa + sb", &e);
  EXPECT_EQ(had_errors(), before + 1);
  before = had_errors();
  // Unlike the sum, a difference across sections is kept as an expression without an error.
  parse_expression("sa - sb", &e);
  EXPECT_EQ(had_errors(), before);
  EXPECT_EQ(e.op, EX_subtract);
  EXPECT_EQ(parse_expression("sa + 4", &e), data_section);
  EXPECT_EQ(e.op, EX_symbol);
  EXPECT_EQ(e.add_number, 4);
  // The operands are swapped so that the symbol carries the result, as in sa + 4.
  EXPECT_EQ(parse_expression("4 + sa", &e), data_section);
  EXPECT_EQ(e.op, EX_symbol);
}

TEST(ExprTest, SizeofAndStartofMakeSymbols) {
  asm_expression e;
  parse_expression(".sizeof.(foo)", &e);
  ASSERT_EQ(e.op, EX_symbol);
  EXPECT_STREQ(S_GET_NAME(e.add_symbol), ".sizeof.foo");
  // The operator is matched without regard to case and the blanks around the name are dropped.
  parse_expression(".STARTOF.( foo )", &e);
  ASSERT_EQ(e.op, EX_symbol);
  EXPECT_STREQ(S_GET_NAME(e.add_symbol), ".startof.foo");
  parse_expression(".sizeofx", &e);
  ASSERT_EQ(e.op, EX_symbol);
  EXPECT_STREQ(S_GET_NAME(e.add_symbol), ".sizeofx");
}

TEST(ExprTest, EvaluateModeResolvesLateDefinitions) {
  // late1 uses late2 before it has a value. Evaluation follows both definitions when it is called:
  // 21 * 2 + 1 = 43.
  assemble_text("late1 = late2 * 2\nlate2 = 21\n");
  asm_expression e;
  parse_expression("late1 + 1", &e, expr_evaluate);
  EXPECT_EQ(e.op, EX_constant);
  EXPECT_EQ(e.add_number, 43);
  // A symbol that stays undefined does not resolve.
  parse_expression("never * 2", &e, expr_evaluate);
  EXPECT_NE(e.op, EX_constant);
}

}  // namespace
