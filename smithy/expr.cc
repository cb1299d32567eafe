// Expressions: operands, binary operators by rank, folding at parse time and
// late evaluation against the symbol values known now.
#include "smithy/as.h"

// Parses assembler expressions from input_line_pointer into an asm_expression and reduces them as
// far as current symbol values allow. expr climbs operator ranks: operand reads one term,
// operator_at peeks at the next operator, and the two sides are folded at once or tied together
// through make_expr_symbol. The section returned with each result says what the value is relative
// to. resolve_expression later repeats the reduction on symbol snapshots. Large integers and
// floats stay outside the expression, in generic_bignum and generic_floating_point_number, so only
// the latest one is held. expr_begin must run first, because it fills the operator table.
littlenum generic_bignum[SIZE_OF_LARGE_NUMBER + 6];
// Its littlenums live in generic_bignum from element 6 to the last one, so reading a float
// overwrites a bignum still held there, and the reverse.
flonum generic_floating_point_number = {&generic_bignum[6], &generic_bignum[SIZE_OF_LARGE_NUMBER + 5], nullptr, 0, '+'};
// Offset in the current frag at the start of the latest rank 0 expression, set by expr.
int64_t dot_value;

// Indexed by expr_operator; a higher rank binds tighter. expr continues only while the operator's
// rank exceeds its own, which is at least 0, so an entry of 0 can never act as a binary operator.
// Entries beyond the list also start at 0.
int8_t op_rank[EX_max] = {
    0,  // illegal
    0,  // absent
    0,  // constant
    0,  // symbol
    0,  // symbol_rva
    0,  // register
    0,  // big
    9,  // uminus
    9,  // bit_not
    9,  // logical_not
    8,  // multiply
    8,  // divide
    8,  // modulus
    8,  // lshift
    8,  // rshift
    7,  // bit_ior
    7,  // bit_or_not
    7,  // bit_xor
    7,  // bit_and
    5,  // add
    5,  // subtract
    4,  // eq
    4,  // ne
    4,  // lt
    4,  // le
    4,  // ge
    4,  // gt
    3,  // logical_and
    2,  // logical_or
    1,  // index
};

// Maps a single character to its binary operator. Zero means EX_illegal, so a character with no
// entry ends the expression.
static expr_operator op_encoding[256];

// Source position saved for a symbol made by make_expr_symbol, so that a late diagnostic can point
// at the line that wrote the expression.
struct expr_symbol_line {
  const char *file;
  unsigned line;
};

// Depth bound of parenthesised and unary operands.
enum { expr_nesting_limit = 1000 };
// Open parentheses and unary operators around the current operand. Every increment is paired with
// a decrement after the recursive call; a missed one would lower the limit for all later
// expressions.
static int expr_depth;
// Set once an expression has gone too deep: the enclosing levels then stop
// quietly at the end of the statement.
static bool expr_nesting_failed;

// op_rank is writable from outside, so this puts the ranks of the three multiplicative operators
// back to the table's values.
void expr_set_precedence() {
  op_rank[EX_multiply] = 8;
  op_rank[EX_divide] = 8;
  op_rank[EX_modulus] = 8;
}

// Restricted to operators from EX_md1 up, which keeps the generic ranks out of reach. The rank is
// stored in 8 signed bits and must fit them.
void expr_set_rank(expr_operator kind, int rank) {
  anvil_check(kind >= EX_md1 && kind < EX_max);
  op_rank[kind] = static_cast<int8_t>(rank);
}

// Resets the ranks and rebuilds the character table from nothing, so entries added to it earlier
// are lost. Operators of two characters are not here; operator_at recognises those itself.
void expr_begin() {
  expr_set_precedence();
  memset(op_encoding, 0, sizeof op_encoding);
  op_encoding[static_cast<unsigned char>('*')] = EX_multiply;
  op_encoding[static_cast<unsigned char>('/')] = EX_divide;
  op_encoding[static_cast<unsigned char>('%')] = EX_modulus;
  op_encoding[static_cast<unsigned char>('|')] = EX_bit_inclusive_or;
  op_encoding[static_cast<unsigned char>('!')] = EX_bit_or_not;
  op_encoding[static_cast<unsigned char>('^')] = EX_bit_exclusive_or;
  op_encoding[static_cast<unsigned char>('&')] = EX_bit_and;
  op_encoding[static_cast<unsigned char>('+')] = EX_add;
  op_encoding[static_cast<unsigned char>('-')] = EX_subtract;
  op_encoding[static_cast<unsigned char>('<')] = EX_lt;
  op_encoding[static_cast<unsigned char>('>')] = EX_gt;
}

static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// Wraps an expression in a symbol so that it can serve as an operand of another one. A plain
// symbol without addend is returned as it is, so callers must not assume a fresh symbol.
asm_symbol *make_expr_symbol(asm_expression *exp) {
  if (exp->op == EX_symbol && exp->add_number == 0) return exp->add_symbol;
  asm_expression zero;
  if (exp->op == EX_big) {
    if (exp->add_number > 0)
      anvil_bad(_("bignum invalid"));
    else
      anvil_bad(_("floating point number invalid"));
    // A symbol cannot carry the shared big number storage, so after the error the value continues
    // as constant 0.
    memset(&zero, 0, sizeof zero);
    zero.op = EX_constant;
    exp = &zero;
  }
  // The section tells later code how to treat the symbol: constants are absolute, registers keep
  // their own section, and everything else waits in expr_section for evaluation.
  kodo_section *sec = exp->op == EX_constant ? absolute_section() : exp->op == EX_register ? reg_section : expr_section;
  asm_symbol *s = symbol_create(FAKE_LABEL_NAME, sec, 0, zero_address_frag);
  symbol_set_value_expression(s, exp);
  // A constant depends on nothing else, so its symbol can be resolved at once.
  if (exp->op == EX_constant) resolve_symbol_value(s);
  auto *where = static_cast<expr_symbol_line *>(obstack_alloc(&notes, sizeof(expr_symbol_line)));
  anvil_where(&where->file, &where->line);
  s->where = where;
  return s;
}

// Returns 0 and leaves both outputs untouched for a local symbol or one without a recorded
// position.
int expr_symbol_where(asm_symbol *sym, const char **file, unsigned *line) {
  if (local_symbol_p(sym) || !sym->where) return 0;
  *file = sym->where->file;
  *line = sym->where->line;
  return 1;
}

// The cast keeps the bit pattern, so a value of 2^63 or more is stored as a negative add_number;
// is_unsigned records how to read it.
asm_symbol *expr_build_uconstant(uint64_t value) {
  asm_expression e;
  memset(&e, 0, sizeof e);
  e.op = EX_constant;
  e.add_number = static_cast<int64_t>(value);
  e.is_unsigned = 1;
  return make_expr_symbol(&e);
}

// current_location fills in only some of the fields, hence the clearing first.
asm_symbol *expr_build_dot() {
  asm_expression e;
  memset(&e, 0, sizeof e);
  current_location(&e);
  return make_expr_symbol(&e);
}

// Littlenums are stored lowest first: elements 0x5678, 0x1234 give 0x12345678. Both elements are
// read, so the unused one must be zero for a shorter number.
uint32_t generic_bignum_to_int32() { return (static_cast<uint32_t>(generic_bignum[1]) << 16) | generic_bignum[0]; }

// Reads four elements whatever the length of the number, so a caller with three in use must have
// cleared the fourth.
uint64_t generic_bignum_to_int64() {
  return (static_cast<uint64_t>(generic_bignum[3]) << 48) | (static_cast<uint64_t>(generic_bignum[2]) << 32) |
         (static_cast<uint64_t>(generic_bignum[1]) << 16) | generic_bignum[0];
}

// In the absolute section the location is just a number. Elsewhere a temporary symbol is made at
// this point, so the value follows the code if earlier frags change size.
void current_location(asm_expression *exp) {
  if (now_seg == absolute_section()) {
    exp->op = EX_constant;
    exp->add_number = abs_section_offset;
  } else {
    exp->op = EX_symbol;
    exp->add_symbol = symbol_temp_new_now();
    exp->add_number = 0;
  }
}

// The value goes to generic_floating_point_number. EX_big with a number of zero or less marks a
// float, while a positive number is the littlenum count of a bignum. After an error the result is
// still marked as a float.
static void floating_constant(asm_expression *exp) {
  int error = atof_generic(&input_line_pointer, ".", "eE", &generic_floating_point_number);
  if (error) {
    if (error == 2)
      anvil_bad(_("bad floating-point constant: exponent overflow"));
    else
      anvil_bad(_("bad floating-point constant: unknown error code=%d"), error);
  }
  exp->op = EX_big;
  exp->add_number = -1;
}

static int hex_digit(char c) { return hex_value[static_cast<unsigned char>(c)]; }

// Reduces a bignum of `count` littlenums to a 32- or 64-bit number, or leaves it big.
static bool bignum_to_small(int count, uint64_t *number) {
  // Counts of one and two share this path, as do three and four below, which is why the buffer
  // must be zero above the used part.
  if (count <= 2) {
    *number = generic_bignum_to_int32();
    return true;
  }
  if (count <= 4) {
    *number = generic_bignum_to_int64();
    return true;
  }
  return false;
}

// Turns the number before a suffix into a symbol reference: b takes the label already defined, f
// the next one, and $ works on the dollar labels. On an error the result is constant 0, so parsing
// can go on.
static void local_label_reference(asm_expression *exp, uint64_t number, char suffix) {
  exp->op = EX_symbol;
  exp->add_number = 0;
  if (suffix == 'b' || suffix == 'f') {
    // The narrowing makes 4294967295 come out as -1, which the range check rejects.
    int n = static_cast<int>(static_cast<uint32_t>(number));
    if (n < 0) {
      anvil_bad(_("local label number %d is out of range"), n);
      exp->op = EX_constant;
      return;
    }
    if (suffix == 'b') {
      asm_symbol *s = symbol_find(fb_label_name(n, 0));
      if (s && S_IS_DEFINED(s)) {
        exp->add_symbol = s;
      } else {
        anvil_bad(_("backward ref to unknown label \"%d:\""), n);
        exp->op = EX_constant;
      }
    } else {
      // The label normally does not exist yet, so the symbol is created here and defined when the
      // label is reached.
      exp->add_symbol = symbol_find_or_make(fb_label_name(n, 1));
    }
    return;
  }
  long n = static_cast<long>(number);
  if (n < 0) {
    anvil_bad(_("local label number %ld is out of range"), n);
    exp->op = EX_constant;
    return;
  }
  // A dollar label has no direction in its spelling: a defined one is taken as it stands,
  // otherwise the reference is to the next instance.
  if (dollar_label_defined(n))
    exp->add_symbol = symbol_find_or_make(dollar_label_name(n, 0));
  else
    exp->add_symbol = symbol_find_or_make(dollar_label_name(n, 1));
}

// Reads digits at the input pointer, which must already be past any 0x or 0b prefix. The fast loop
// may wrap for long input; the digit count decides afterwards whether the number has to be built
// again as a bignum.
static void integer_constant(int radix, asm_expression *exp) {
  char *start = input_line_pointer;
  uint64_t number = 0;
  int digits = 0;
  while (hex_digit(*input_line_pointer) < radix) {
    number = number * static_cast<unsigned>(radix) + static_cast<unsigned>(hex_digit(*input_line_pointer));
    ++input_line_pointer;
    ++digits;
  }
  // Lengths from which the 64-bit sum is not relied on. Sixteen hex digits fill 64 bits exactly,
  // so 17 may overflow; binary gets 64 digits the same way. Decimal switches at 18, which still
  // fits and simply comes back from the bignum path as the same constant.
  int too_many = radix == 2 ? 65 : radix == 8 ? 23 : radix == 10 ? 18 : 17;
  if (radix == 8) ++digits;  // the leading zero that made it octal counts

  if (radix == 16 && *input_line_pointer == '_') {
    // Words of at most 8 hex digits separated by underscores.
    int words = 0;
    int used = 0;
    memset(generic_bignum, 0, sizeof(littlenum) * SIZE_OF_LARGE_NUMBER);
    // The first word was already read as a plain number, so go back and read it again as part of
    // the group.
    input_line_pointer = start;
    for (;;) {
      uint32_t value = 0;
      int ndigits = 0;
      bool warned = false;
      while (hex_digit(*input_line_pointer) < 16) {
        if (++ndigits > 8 && !warned) {
          anvil_bad(_("a bignum with underscores may not have more than 8 hex digits in any word"));
          warned = true;
        }
        value = (value << 4) | static_cast<uint32_t>(hex_digit(*input_line_pointer));
        ++input_line_pointer;
      }
      // Moves the words so far up by two littlenums, from the top down so that nothing is
      // overwritten before it is copied, making room for the new low word.
      for (int i = SIZE_OF_LARGE_NUMBER - 2; i >= 1; --i) generic_bignum[i + 1] = generic_bignum[i - 1];
      generic_bignum[0] = static_cast<littlenum>(value & 0xffff);
      generic_bignum[1] = static_cast<littlenum>(value >> 16);
      // Each word adds two littlenums, capped by the buffer. For 0x1_2_3_4 this reaches 8; element
      // 7 is zero and is stripped below, leaving a bignum of 7 with 4 in element 0 and 1 in
      // element 6.
      used = used + 2 < SIZE_OF_LARGE_NUMBER - 1 ? used + 2 : SIZE_OF_LARGE_NUMBER - 1;
      ++words;
      if (*input_line_pointer != '_') break;
      ++input_line_pointer;
    }
    if (words != 4) anvil_bad(_("a bignum with underscores must have exactly 4 words"));
    while (used > 1 && generic_bignum[used - 1] == 0) --used;
    // Leading zero words do not force a bignum: 0x0_0_0_5 strips down to one littlenum and becomes
    // constant 5.
    if (bignum_to_small(used, &number)) {
      exp->op = EX_constant;
      exp->add_number = static_cast<int64_t>(number);
    } else {
      exp->op = EX_big;
      exp->add_number = used;
    }
    return;
  }

  if (digits >= too_many) {
    // Rebuild exactly as a bignum of littlenums.
    memset(generic_bignum, 0, sizeof(littlenum) * 4);
    int used = 1;
    input_line_pointer = start;
    while (hex_digit(*input_line_pointer) < radix) {
      uint32_t carry = static_cast<uint32_t>(hex_digit(*input_line_pointer));
      ++input_line_pointer;
      // One step of long multiplication: the number so far times the radix plus the new digit,
      // with the carry moving up. The work value fits 32 bits, as a littlenum times at most 16
      // plus a small carry stays far below that.
      for (int i = 0; i < used; ++i) {
        uint32_t work = carry + static_cast<uint32_t>(radix) * generic_bignum[i];
        generic_bignum[i] = static_cast<littlenum>(work & littlenum_mask);
        carry = work >> littlenum_bits;
      }
      // The number grows only when a carry leaves its top element, so used stays exact and leading
      // zeros do not count.
      if (carry && used < SIZE_OF_LARGE_NUMBER) generic_bignum[used++] = static_cast<littlenum>(carry);
    }
    if (!bignum_to_small(used, &number)) {
      exp->op = EX_big;
      exp->add_number = used;
      return;
    }
  }

  char c = *input_line_pointer;
  // A local label suffix. In hex, b and f were already consumed as digits, so there only the
  // dollar sign can get here.
  if (c == 'b' || c == 'f' || c == '$') {
    ++input_line_pointer;
    local_label_reference(exp, number, c);
    return;
  }
  exp->op = EX_constant;
  exp->add_number = static_cast<int64_t>(number);
}

// Reads one term with its prefix operators and returns its section. The input pointer ends at the
// character after the term and one optional blank, which is where operator_at looks. In expr_defer
// mode symbols are kept as symbols even when their value is known.
static kodo_section *operand_1(asm_expression *exp, expr_mode mode) {
  exp->is_unsigned = 1;
  exp->md = 0;
  exp->add_symbol = exp->op_symbol = nullptr;
  skip_one_blank();
  char c = *input_line_pointer++;

  if (is_end_of_line[static_cast<unsigned char>(c)]) {
    // Step back onto the terminator, since the caller and the statement reader both need to see
    // it.
    --input_line_pointer;
    exp->op = EX_absent;
  } else {
    switch (c) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        --input_line_pointer;
        integer_constant(10, exp);
        break;

      case '0': {
        char n = *input_line_pointer;
        switch (n) {
          case 'x':
          case 'X':
            ++input_line_pointer;
            integer_constant(16, exp);
            break;
          case 'b':
            // 0b followed by a digit is a binary number; otherwise it is a backward reference to
            // local label 0, and the pointer goes back so that the 0 is read as the label number.
            if (!(input_line_pointer[1] >= '0' && input_line_pointer[1] <= '9')) {
              --input_line_pointer;
              integer_constant(10, exp);
              break;
            }
            ++input_line_pointer;
            integer_constant(2, exp);
            break;
          case 'B':
            ++input_line_pointer;
            integer_constant(2, exp);
            break;
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7': integer_constant(8, exp); break;
          // The pointer is at the dollar sign, so no digits are read and the number stays 0,
          // giving dollar label 0.
          case '$': integer_constant(10, exp); break;
          case 'f':
            // 0f is a forward reference to local label 0, so floats introduced by this letter need
            // the capital F.
            --input_line_pointer;
            integer_constant(10, exp);
            break;
          case 'd':
          case 'D':
          case 'e':
          case 'E':
          case 'F':
          case 'g':
          case 'G':
          case 'r':
            ++input_line_pointer;
            floating_constant(exp);
            // The format letter is kept as a negative number in lower case: both 0d and 0D give
            // -100, the code of d. The sign also marks the big value as a float.
            exp->add_number = -(n >= 'A' && n <= 'Z' ? n - 'A' + 'a' : n);
            break;
          default:
            exp->op = EX_constant;
            exp->add_number = 0;
            break;
        }
        break;
      }

      case '\'':
        exp->op = EX_constant;
        // One character, sign extended: 'a gives 97 and a byte of 0xff gives -1. No closing quote
        // is looked for, and the end of the buffer is not stepped over.
        exp->add_number = static_cast<signed char>(*input_line_pointer);
        if (*input_line_pointer) ++input_line_pointer;
        break;

      case '(':
      case '[': {
        if (expr_depth >= expr_nesting_limit) {
          anvil_bad(_("expression nested too deeply"));
          expr_nesting_failed = true;
          // Skipping to the end of the statement makes every enclosing level see a terminator and
          // return, so one error is given instead of one for each open parenthesis.
          input_line_pointer = find_end_of_line(input_line_pointer, 0);
          exp->op = EX_constant;
          exp->add_number = 0;
          return absolute_section();
        }
        ++expr_depth;
        // expr_evaluate is lowered to expr_normal, because the nested call also has rank 0 and
        // would otherwise resolve the inner part on its own.
        kodo_section *sec = expr(0, exp, mode == expr_defer ? expr_defer : expr_normal);
        --expr_depth;
        char want = c == '(' ? ')' : ']';
        if (expr_nesting_failed)
          ;
        else if (*input_line_pointer != want)
          anvil_bad(_("missing '%c'"), want);
        else
          ++input_line_pointer;
        skip_one_blank();
        // The tail of this function is skipped: the nested expr has already passed its operands
        // through it.
        return sec;
      }

      case ',':
        --input_line_pointer;
        exp->op = EX_absent;
        break;

      case '$':
        // A dollar sign alone is the current location; followed by a name character it begins a
        // symbol.
        if (is_part_of_name(*input_line_pointer)) goto isname;
        current_location(exp);
        break;

      case '.':
        if (!is_part_of_name(*input_line_pointer)) {
          current_location(exp);
          break;
        }
        if ((strncasecmp(input_line_pointer, "startof.", 8) == 0 ||
             strncasecmp(input_line_pointer, "sizeof.", 7) == 0)) {
          // The second letter tells the two apart, t in startof and i in sizeof; the bit sets
          // lower case because the match ignores case.
          bool start = (input_line_pointer[1] | 0x20) == 't';
          int len = start ? 8 : 7;
          if (!is_part_of_name(input_line_pointer[len])) {
            input_line_pointer += len;
            skip_one_blank();
            exp->op = EX_constant;
            exp->add_number = 0;
            if (*input_line_pointer != '(') {
              anvil_bad(_("syntax error in .startof. or .sizeof."));
              break;
            }
            ++input_line_pointer;
            skip_one_blank();
            char *name = input_line_pointer;
            char end = get_symbol_end();
            // The name must be copied while get_symbol_end's terminator is still in place; the
            // character is put back right after. The prefix is always built in lower case, so all
            // spellings reach the same symbol.
            char *full = concat(start ? ".startof." : ".sizeof.", name, nullptr);
            *input_line_pointer = end;
            exp->op = EX_symbol;
            exp->add_symbol = symbol_make(full);
            free(full);
            skip_one_blank();
            if (*input_line_pointer != ')')
              anvil_bad(_("syntax error in .startof. or .sizeof."));
            else
              ++input_line_pointer;
            break;
          }
        }
        goto isname;

      case '~':
        if (is_name_beginner(c)) goto isname;
        [[fallthrough]];
      case '!':
      case '-':
      case '+': {
        if (expr_depth >= expr_nesting_limit) {
          anvil_bad(_("expression nested too deeply"));
          expr_nesting_failed = true;
          input_line_pointer = find_end_of_line(input_line_pointer, 0);
          exp->op = EX_constant;
          exp->add_number = 0;
          return absolute_section();
        }
        ++expr_depth;
        // Recursing into operand_1 instead of expr makes a prefix operator bind tighter than any
        // binary one: -a+b is (-a)+b.
        operand_1(exp, mode);
        --expr_depth;
        if (exp->op == EX_constant) {
          if (c == '-') {
            // Unsigned arithmetic, because negating the smallest 64-bit value would overflow as
            // signed; here it yields itself.
            exp->add_number = static_cast<int64_t>(0 - static_cast<uint64_t>(exp->add_number));
            exp->is_unsigned = 0;
          } else if (c == '~') {
            exp->add_number = ~exp->add_number;
          } else if (c == '!') {
            exp->add_number = !exp->add_number;
          }
        } else if (exp->op == EX_big && exp->add_number <= 0 && c == '-' &&
                   (generic_floating_point_number.sign == '+' || generic_floating_point_number.sign == 'P')) {
          // The float is negated by its sign mark alone: + becomes - and P becomes N. The digits
          // are not touched.
          generic_floating_point_number.sign = generic_floating_point_number.sign == '+' ? '-' : 'N';
        } else if (exp->op == EX_big && exp->add_number > 0) {
          int count = static_cast<int>(exp->add_number);
          if (c == '~' || c == '-') {
            // Two's complement over the littlenums in use: invert, then add 1 from the bottom. Low
            // elements 0x0000, 0x0001 become 0xffff, 0xfffe, then 0x0000 with a carry and 0xffff.
            // The carry stops at the first element that does not wrap to zero.
            for (int i = 0; i < count; ++i) generic_bignum[i] = static_cast<littlenum>(~generic_bignum[i]);
            if (c == '-')
              for (int i = 0; i < count; ++i) {
                generic_bignum[i] = static_cast<littlenum>(generic_bignum[i] + 1);
                if (generic_bignum[i]) break;
              }
          } else if (c == '!') {
            bool zero = true;
            for (int i = 0; i < count; ++i)
              if (generic_bignum[i]) zero = false;
            for (int i = 0; i < count; ++i) generic_bignum[i] = 0;
            generic_bignum[0] = zero;
          }
        } else if (exp->op != EX_illegal && exp->op != EX_absent) {
          if (c != '+') {
            // The value is not known yet, so the operand becomes a symbol of its own and the
            // operator is applied to it later. The symbol must be made before op is overwritten.
            exp->add_symbol = make_expr_symbol(exp);
            exp->op_symbol = nullptr;
            exp->op = c == '-' ? EX_uminus : c == '~' ? EX_bit_not : EX_logical_not;
            exp->add_number = 0;
          }
        } else {
          anvil_warn(_("Unary operator %c ignored because bad operand follows"), c);
        }
        break;
      }

      default:
        if (is_name_beginner(c) || c == '\001') {
        isname : {
          // Back onto the first character, which the read at the top consumed. The gotos above
          // also rely on this, so they must arrive with the pointer exactly one past the start of
          // the name.
          char *name = --input_line_pointer;
          char end = get_symbol_end();
          if (ppc_parse_name(name, exp)) {
            *input_line_pointer = end;
            break;
          }
          asm_symbol *sym = symbol_find_or_make(name);
          *input_line_pointer = end;
          kodo_section *sec = S_GET_SEGMENT(sym);
          // Absolute and register symbols are replaced by their present value, so a later
          // redefinition does not affect this use. Deferred mode keeps the symbol for that reason.
          if (mode != expr_defer && sec == absolute_section()) {
            exp->op = EX_constant;
            exp->add_number = static_cast<int64_t>(S_GET_VALUE(sym));
          } else if (mode != expr_defer && sec == reg_section) {
            exp->op = EX_register;
            exp->add_number = static_cast<int64_t>(S_GET_VALUE(sym));
          } else {
            exp->op = EX_symbol;
            exp->add_symbol = sym;
            exp->add_number = 0;
          }
          break;
        }
        }
        anvil_bad(_("bad expression"));
        exp->op = EX_constant;
        exp->add_number = 0;
        break;
    }
  }

  clean_up_expression(exp);
  skip_one_blank();
  if (exp->add_symbol) symbol_mark_used(exp->add_symbol);
  // The symbols may be exchanged here, so this has to come before the section is read from
  // add_symbol below.
  exp->add_symbol = symbol_clone_if_forward_ref(exp->add_symbol, 0);
  exp->op_symbol = symbol_clone_if_forward_ref(exp->op_symbol, 0);
  switch (exp->op) {
    case EX_symbol: return S_GET_SEGMENT(exp->add_symbol);
    case EX_register: return reg_section;
    default: return absolute_section();
  }
}

kodo_section *operand(asm_expression *exp, expr_mode mode) { return operand_1(exp, mode); }

// Clears the fields the operator does not use. The cases fall through in stages: absent loses its
// number and both symbols, a constant both symbols, and a symbol only op_symbol.
void clean_up_expression(asm_expression *exp) {
  switch (exp->op) {
    case EX_illegal:
    case EX_absent: exp->add_number = 0; [[fallthrough]];
    case EX_big:
    case EX_constant:
    case EX_register: exp->add_symbol = nullptr; [[fallthrough]];
    case EX_symbol:
    case EX_uminus:
    case EX_bit_not: exp->op_symbol = nullptr; break;
    default: break;
  }
}

// The binary operator at the input pointer and its length in characters.
static expr_operator operator_at(int *num_chars) {
  unsigned char c = static_cast<unsigned char>(*input_line_pointer);
  *num_chars = 1;
  // Tested before the switch so that a character that ends statements is never taken as an
  // operator.
  if (is_end_of_line[c]) return EX_illegal;
  char next = input_line_pointer[1];
  switch (c) {
    case '<':
      if (next == '<' || next == '>' || next == '=') {
        *num_chars = 2;
        return next == '<' ? EX_left_shift : next == '>' ? EX_ne : EX_le;
      }
      return EX_lt;
    case '>':
      if (next == '>' || next == '=') {
        *num_chars = 2;
        return next == '>' ? EX_right_shift : EX_ge;
      }
      return EX_gt;
    case '=':
      // A single = is no operator and ends the expression.
      if (next != '=') return EX_illegal;
      *num_chars = 2;
      return EX_eq;
    case '!':
      if (next == '!' || next == '=') {
        *num_chars = 2;
        // Two-character forms overlap in meaning: != and <> are both EX_ne, while !! is exclusive
        // or, the same as ^.
        return next == '!' ? EX_bit_exclusive_or : EX_ne;
      }
      return EX_bit_or_not;
    case '|':
      if (next == '|') {
        *num_chars = 2;
        return EX_logical_or;
      }
      return EX_bit_inclusive_or;
    case '&':
      if (next == '&') {
        *num_chars = 2;
        return EX_logical_and;
      }
      return EX_bit_and;
    default: return op_encoding[c];
  }
}

// Picks the section of a combined value. An absolute side gives way to the other, so 4 plus a
// .text symbol is in .text. An undefined left side stays undefined unless the right is a normal
// section. Two different normal sections are an error except for a difference, and the left one is
// returned.
static kodo_section *merge_sections(kodo_section *left, kodo_section *right, expr_operator op) {
  if (left == right) return left;
  if (!seg_normal(left)) {
    if (left == undefined_section() && !seg_normal(right)) return undefined_section();
    return right;
  }
  if (seg_normal(right) && op != EX_subtract) anvil_bad(_("operation combines symbols in different segments"));
  return left;
}

// Binary operators work on 64-bit values only. The sign of add_number selects the wording: a
// positive one is a bignum, otherwise a float.
static void big_operand_to_zero(asm_expression *e, bool left) {
  if (e->add_number > 0)
    anvil_warn(left ? _("left operand is a bignum; integer 0 assumed")
                    : _("right operand is a bignum; integer 0 assumed"));
  else
    anvil_warn(left ? _("left operand is a float; integer 0 assumed")
                    : _("right operand is a float; integer 0 assumed"));
  e->op = EX_constant;
  e->add_number = 0;
  e->add_symbol = e->op_symbol = nullptr;
}

// Parses operators that bind tighter than rank and stops in front of the first that does not. Rank
// 0 reads a whole expression. The returned section belongs to the combined value.
kodo_section *expr(int rank, asm_expression *result, expr_mode mode) {
  anvil_check(rank >= 0);
  if (rank == 0) dot_value = frag_now_fix();
  // Only the outermost call clears the flag; nested ones must leave it set so that the enclosing
  // parentheses stay quiet.
  if (expr_depth == 0) expr_nesting_failed = false;

  kodo_section *retval = operand(result, mode);
  int op_chars;
  expr_operator op_left = operator_at(&op_chars);
  // The strict comparison gives left association. In 8-3-2 the inner call at rank 5 stops at the
  // second minus, so 8-3 is folded first. In 2+3*4 the inner call continues, as 8 exceeds 5, and
  // returns 12.
  while (op_left != EX_illegal && rank < op_rank[op_left]) {
    input_line_pointer += op_chars;
    asm_expression right;
    kodo_section *rightseg = expr(op_rank[op_left], &right, mode);
    if (right.op == EX_absent) {
      anvil_warn(_("missing operand; zero assumed"));
      right.op = EX_constant;
      right.add_number = 0;
      right.add_symbol = right.op_symbol = nullptr;
    }
    // Only peeks. op_chars now belongs to this operator and is used when the loop comes round with
    // it as op_left.
    expr_operator op_right = operator_at(&op_chars);
    anvil_check(op_right == EX_illegal || op_rank[op_right] <= op_rank[op_left]);
    if (result->op == EX_big) big_operand_to_zero(result, true);
    if (right.op == EX_big) big_operand_to_zero(&right, false);

    kodo_section *merged = merge_sections(retval, rightseg, op_left);
    int64_t frag_off;

    if (op_left == EX_add && right.op == EX_constant) {
      // add_number is an addend to the whole expression whatever its operator, so a constant can
      // be added without a new symbol.
      result->add_number = wrap_add(result->add_number, right.add_number);
      retval = merged;
    } else if (op_left == EX_subtract && result->op == EX_symbol && right.op == EX_symbol &&
               S_GET_SEGMENT(result->add_symbol) == S_GET_SEGMENT(right.add_symbol) &&
               (seg_normal(S_GET_SEGMENT(result->add_symbol)) || symbol_same_p(result->add_symbol, right.add_symbol)) &&
               frag_offset_fixed_p(symbol_get_frag(result->add_symbol), symbol_get_frag(right.add_symbol), &frag_off)) {
      // Two symbols a fixed distance apart fold to a number now. With a at 12 and b at 4 in one
      // frag, (a+4)-b is 4+12-4 = 12. Outside normal sections this holds only for a symbol minus
      // itself.
      result->add_number =
          wrap_add(wrap_sub(result->add_number, right.add_number),
                   static_cast<int64_t>(S_GET_VALUE(result->add_symbol) - S_GET_VALUE(right.add_symbol) -
                                        static_cast<kodo_vma>(frag_off)));
      result->op = EX_constant;
      result->add_symbol = nullptr;
      retval = absolute_section();
    } else if (op_left == EX_subtract && right.op == EX_constant) {
      result->add_number = wrap_sub(result->add_number, right.add_number);
      retval = merged;
    } else if (op_left == EX_add && result->op == EX_constant) {
      // Addition commutes, so the constant moves into the addend and the right side takes over:
      // 5+sym becomes sym+5.
      result->add_number = wrap_add(result->add_number, right.add_number);
      result->add_symbol = right.add_symbol;
      result->op_symbol = right.op_symbol;
      result->op = right.op;
      retval = rightseg;
    } else if (result->op == EX_constant && right.op == EX_constant) {
      int64_t l = result->add_number;
      int64_t v = right.add_number;
      if (v == 0 && (op_left == EX_divide || op_left == EX_modulus)) {
        anvil_warn(_("division by zero"));
        // After the warning the division goes on by 1, so x/0 gives x and x%0 gives 0.
        v = 1;
      }
      // The unsigned comparison also catches negative counts. Clearing both values makes the
      // result 0.
      if ((op_left == EX_left_shift || op_left == EX_right_shift) && static_cast<uint64_t>(v) >= 64) {
        anvil_warn_value_out_of_range(_("shift count"), v, 0, 63, nullptr, 0);
        l = v = 0;
      }
      uint64_t ul = static_cast<uint64_t>(l), uv = static_cast<uint64_t>(v);
      switch (op_left) {
        case EX_multiply: ul = ul * uv; break;
        // Dividing the smallest 64-bit value by -1 overflows and can trap, so -1 is handled as a
        // negation, and the remainder below as 0.
        case EX_divide: ul = v == -1 ? 0 - ul : static_cast<uint64_t>(l / v); break;
        case EX_modulus: ul = v == -1 ? 0 : static_cast<uint64_t>(l % v); break;
        case EX_left_shift: ul = ul << uv; break;
        // ul is unsigned, so the shift fills with zeros: -1 >> 60 is 15.
        case EX_right_shift: ul = ul >> uv; break;
        case EX_bit_inclusive_or: ul = ul | uv; break;
        case EX_bit_or_not: ul = ul | ~uv; break;
        case EX_bit_exclusive_or: ul = ul ^ uv; break;
        case EX_bit_and: ul = ul & uv; break;
        case EX_add: ul = ul + uv; break;
        case EX_subtract: ul = ul - uv; break;
        // Comparisons give all ones, that is -1, for true. The logical operators below give 1.
        case EX_eq: ul = l == v ? ~0ull : 0; break;
        case EX_ne: ul = l != v ? ~0ull : 0; break;
        case EX_lt: ul = l < v ? ~0ull : 0; break;
        case EX_le: ul = l <= v ? ~0ull : 0; break;
        case EX_ge: ul = l >= v ? ~0ull : 0; break;
        case EX_gt: ul = l > v ? ~0ull : 0; break;
        case EX_logical_and: ul = l && v; break;
        case EX_logical_or: ul = l || v; break;
        default: anvil_internal();
      }
      result->add_number = static_cast<int64_t>(ul);
      result->is_unsigned = result->is_unsigned && right.is_unsigned;
      retval = merged;
    } else if (result->op == EX_symbol && right.op == EX_symbol &&
               (op_left == EX_add || op_left == EX_subtract || (result->add_number == 0 && right.add_number == 0))) {
      // Both symbols fit in one expression. There is a single addend for the whole, so other
      // operators need both addends zero: (a+1)*b cannot be stored this way, but (a+4)-(b+1)
      // becomes a-b with addend 3.
      result->op = op_left;
      result->op_symbol = right.add_symbol;
      retval = merged;
      if (op_left == EX_add) {
        result->add_number = wrap_add(result->add_number, right.add_number);
      } else if (op_left == EX_subtract) {
        result->add_number = wrap_sub(result->add_number, right.add_number);
        // The distance between two places in one section does not depend on where the section
        // lies, so it counts as absolute even though its value is still open.
        if (S_GET_SEGMENT(result->add_symbol) == S_GET_SEGMENT(right.add_symbol) &&
            seg_normal(S_GET_SEGMENT(result->add_symbol)))
          retval = absolute_section();
      }
    } else {
      // The general case: each side becomes a symbol. The left one has to be wrapped before its
      // fields are overwritten with the new operator.
      result->add_symbol = make_expr_symbol(result);
      result->op_symbol = make_expr_symbol(&right);
      result->op = op_left;
      result->add_number = 0;
      result->is_unsigned = 1;
      retval = merged;
    }
    op_left = op_right;
  }

  if (result->add_symbol) symbol_mark_used(result->add_symbol);
  // A failure is ignored on purpose of the mode: the expression is then unchanged and can be
  // resolved later.
  if (rank == 0 && mode == expr_evaluate) resolve_expression(result);
  return result->op == EX_constant ? absolute_section() : retval;
}

// Evaluates the operator on the symbols' present values and adds add_number. Returns 1 with exp
// reduced to a constant, a register or a symbol plus offset, or 0 with exp unchanged; all work is
// done on local copies so that this holds for every early return.
int resolve_expression(asm_expression *exp) {
  asm_symbol *add_symbol = exp->add_symbol;
  asm_symbol *orig_add_symbol = add_symbol;
  asm_symbol *op_symbol = exp->op_symbol;
  expr_operator op = exp->op;
  kodo_vma final_val = static_cast<kodo_vma>(exp->add_number);
  kodo_vma left = 0, right = 0;
  kodo_section *seg_left = nullptr, *seg_right = nullptr;
  asm_frag *frag_left = nullptr, *frag_right = nullptr;
  int64_t frag_off = 0;

  switch (op) {
    default: return 0;

    case EX_constant:
    case EX_register: return 1;

    case EX_symbol:
    case EX_symbol_rva:
      if (!snapshot_symbol(&add_symbol, &left, &seg_left, &frag_left)) return 0;
      break;

    case EX_uminus:
    case EX_bit_not:
    case EX_logical_not:
      if (!snapshot_symbol(&add_symbol, &left, &seg_left, &frag_left)) return 0;
      // Negating or inverting an address has no meaning that a symbol plus offset could express,
      // so only absolute values are accepted.
      if (seg_left != absolute_section()) return 0;
      if (op == EX_logical_not)
        left = !left;
      else if (op == EX_uminus)
        left = 0 - left;
      else
        left = ~left;
      op = EX_constant;
      break;

    case EX_multiply:
    case EX_divide:
    case EX_modulus:
    case EX_left_shift:
    case EX_right_shift:
    case EX_bit_inclusive_or:
    case EX_bit_or_not:
    case EX_bit_exclusive_or:
    case EX_bit_and:
    case EX_add:
    case EX_subtract:
    case EX_eq:
    case EX_ne:
    case EX_lt:
    case EX_le:
    case EX_ge:
    case EX_gt:
    case EX_logical_and:
    case EX_logical_or: {
      if (!snapshot_symbol(&add_symbol, &left, &seg_left, &frag_left) ||
          !snapshot_symbol(&op_symbol, &right, &seg_right, &frag_right))
        return 0;

      if (op == EX_add) {
        if (seg_right == absolute_section()) {
          // The absolute side goes into the addend and the other remains as a symbol. For 2+3 the
          // addend becomes 3, the left side is then found to be absolute, and the end of the
          // function adds 2 to give 5.
          final_val += right;
          op = EX_symbol;
          break;
        }
        if (seg_left == absolute_section()) {
          final_val += left;
          left = right;
          seg_left = seg_right;
          add_symbol = op_symbol;
          // The symbol kept now comes from the right side, so the original used for the comparison
          // at the end has to change with it.
          orig_add_symbol = exp->op_symbol;
          op = EX_symbol;
          break;
        }
      } else if (op == EX_subtract) {
        if (seg_right == absolute_section()) {
          final_val -= right;
          op = EX_symbol;
          break;
        }
      }

      // Passes on to plain arithmetic when both sides are absolute, for = and <> tests, and for
      // differences and orderings inside one section whose distance is settled. Registers must be
      // the same one and undefined symbols identical. Anything else must match one of the
      // identities below or stays unresolved.
      if (!(seg_left == absolute_section() && seg_right == absolute_section()) && !(op == EX_eq || op == EX_ne) &&
          !((op == EX_subtract || op == EX_lt || op == EX_le || op == EX_ge || op == EX_gt) && seg_left == seg_right &&
            (finalize_syms || (frag_left && frag_right && frag_offset_fixed_p(frag_left, frag_right, &frag_off))) &&
            (seg_left != reg_section || left == right) &&
            (seg_left != undefined_section() || add_symbol == op_symbol))) {
        bool left_zero = seg_left == absolute_section() && left == 0;
        bool right_zero = seg_right == absolute_section() && right == 0;
        if (left_zero || right_zero) {
          // Or and exclusive or with zero give the other operand, whatever section it is in; if
          // the zero is on the left, the right side is moved over.
          if (op == EX_bit_exclusive_or || op == EX_bit_inclusive_or) {
            if (left_zero) {
              left = right;
              seg_left = seg_right;
              add_symbol = op_symbol;
              orig_add_symbol = exp->op_symbol;
            }
            op = EX_symbol;
            break;
          }
          // Zero shifted by anything is zero, and anything shifted by zero is itself.
          if (op == EX_left_shift || op == EX_right_shift) {
            if (left_zero) {
              left = 0;
              op = EX_constant;
              break;
            }
            op = EX_symbol;
            break;
          }
          // Multiplying by zero or masking with it is settled by the arithmetic below, even when
          // the other operand is an address.
          if (op != EX_multiply && op != EX_bit_or_not && op != EX_bit_and) return 0;
        } else if (op == EX_multiply && seg_left == absolute_section() && left == 1) {
          left = right;
          seg_left = seg_right;
          add_symbol = op_symbol;
          orig_add_symbol = exp->op_symbol;
          op = EX_symbol;
          break;
        } else if ((op == EX_multiply || op == EX_divide) && seg_right == absolute_section() && right == 1) {
          op = EX_symbol;
          break;
        } else if (!(left == right && ((seg_left == reg_section && seg_right == reg_section) ||
                                       (seg_left == undefined_section() && seg_right == undefined_section() &&
                                        add_symbol == op_symbol)))) {
          return 0;
        } else if (op == EX_bit_and || op == EX_bit_inclusive_or) {
          op = EX_symbol;
          break;
        } else if (op != EX_bit_exclusive_or && op != EX_bit_or_not) {
          return 0;
        }
      }

      // Until symbols are final, values in different frags need the distance between the frags as
      // a correction; in all other cases it is still 0.
      right += static_cast<kodo_vma>(frag_off);
      // Division and ordering are signed, while the rest works on the unsigned values so that
      // overflow wraps.
      int64_t l = static_cast<int64_t>(left), r = static_cast<int64_t>(right);
      switch (op) {
        case EX_add: left += right; break;
        case EX_subtract: left -= right; break;
        case EX_multiply: left *= right; break;
        case EX_divide:
          if (right == 0) return 0;
          left = r == -1 ? 0 - left : static_cast<kodo_vma>(l / r);
          break;
        case EX_modulus:
          if (right == 0) return 0;
          left = r == -1 ? 0 : static_cast<kodo_vma>(l % r);
          break;
        // Only the low six bits of the count are used, since a C++ shift by 64 or more is
        // undefined; a count of 65 shifts by 1.
        case EX_left_shift: left <<= (right & 63); break;
        case EX_right_shift: left >>= (right & 63); break;
        case EX_bit_inclusive_or: left |= right; break;
        case EX_bit_or_not: left |= ~right; break;
        case EX_bit_exclusive_or: left ^= right; break;
        case EX_bit_and: left &= right; break;
        case EX_eq:
        case EX_ne:
          // Equal numbers are not enough: the sections must match, before finalize_syms the frags
          // too, and undefined symbols must be the same one. EX_ne is then the exact complement.
          left = (left == right && seg_left == seg_right && (finalize_syms || frag_left == frag_right) &&
                  (seg_left != undefined_section() || add_symbol == op_symbol))
                     ? ~static_cast<kodo_vma>(0)
                     : 0;
          if (op == EX_ne) left = ~left;
          break;
        case EX_lt: left = l < r ? ~static_cast<kodo_vma>(0) : 0; break;
        case EX_le: left = l <= r ? ~static_cast<kodo_vma>(0) : 0; break;
        case EX_ge: left = l >= r ? ~static_cast<kodo_vma>(0) : 0; break;
        case EX_gt: left = l > r ? ~static_cast<kodo_vma>(0) : 0; break;
        case EX_logical_and: left = left && right; break;
        case EX_logical_or: left = left || right; break;
        default: anvil_internal();
      }
      op = EX_constant;
      break;
    }
  }

  // Names the kind of result. If the snapshot moved to another symbol, left is the offset to it
  // and joins the addend; with the symbol unchanged, its value must not be counted here.
  if (op == EX_symbol) {
    if (seg_left == absolute_section())
      op = EX_constant;
    else if (seg_left == reg_section && final_val == 0)
      op = EX_register;
    else if (!symbol_same_p(add_symbol, orig_add_symbol))
      final_val += left;
    exp->add_symbol = add_symbol;
  }
  exp->op = op;
  exp->op_symbol = nullptr;
  // No symbol carries the value for these two, so the computed value itself is added to the
  // addend: 6*7 with an addend of 1 gives 43.
  if (op == EX_constant || op == EX_register) final_val += left;
  exp->add_number = static_cast<int64_t>(final_val);
  return 1;
}

// Ends the name in place with a NUL and returns the character it replaced, which the caller must
// write back at input_line_pointer before parsing on. For foo+1 it returns + and the pointer is at
// the NUL. If no name starts here, the name is empty and the first character is the one replaced.
char get_symbol_end() {
  char *p = input_line_pointer;
  if (is_name_beginner(*p) || *p == '\001') {
    ++p;
    while (is_part_of_name(*p) || *p == '\001') ++p;
  }
  char c = *p;
  *p = '\0';
  input_line_pointer = p;
  return c;
}

// Reads a single term, so a binary operator after it is left in the input. Only add_number is
// used, cut to the width of unsigned; an absent operand gives 0.
unsigned get_single_number() {
  asm_expression exp;
  operand(&exp, expr_normal);
  return static_cast<unsigned>(exp.add_number);
}
