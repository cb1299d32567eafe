/* The script parser: a recursive-descent reading of the script grammar
   with one token of look-ahead, read only when a choice needs it, so that
   the scanner state switches of the grammar take effect at the same tokens
   as the grammar prescribes.  The parser builds only small temporary lists;
   the constructors of the statement and expression models build the rest.  */
#include "lnk/lnkgram.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkexp.h"
#include "lnk/lnkfile.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "lnk/lnkmri.h"
#include "quill/quill.h"

namespace {

/* Look-ahead: -1 when none has been read.  */
int la = -1;
// Copied when the look-ahead is read. It is kept apart from tok so that peeking does not disturb
// the value of the token consumed before.
lnk_token_value la_value;
/* The value of the token consumed last.  */
lnk_token_value tok;

// True while the pattern inside KEEP ( ) is parsed; the calls of lang_add_wild pass it on.
bool lnkgram_had_keep;
// Language of the innermost extern block being read, null outside one; it is handed to each new
// version pattern.
const char *lnkgram_vers_current_lang;
// Second result of opt_exp_with_type and atype, which reset it to normal_section before they look
// for a type. output_section has to read it before another section header is parsed.
lang_section_type sectype;
lang_memory_region *region;

constexpr int max_error_names = 20;
const char *error_names[max_error_names];
int error_index;

/* Nesting of recursive constructs; bounded like the parser stack.  */
constexpr int max_nesting = 2000;
int nesting;

// Counts the depth for as long as its scope lasts, so early returns are balanced too. Depth 2000
// is still accepted and 2001 stops the parse, before deeply nested input can exhaust the C++
// stack.
struct nest_guard {
  nest_guard() {
    if (++nesting > max_nesting) yyerror("memory exhausted");
  }
  ~nest_guard() { --nesting; }
};

// The index grows even when the table is full, so pop_error stays balanced; yyerror checks the
// range before it uses the index. TEXT is stored by pointer.
void push_error(const char *text) {
  if (error_index < max_error_names) error_names[error_index] = text;
  ++error_index;
}

void pop_error() { --error_index; }

// Reads a token at most once until next() takes it. The token is scanned in the scanner state in
// force at this moment, so a peek placed before a state switch fixes how that token is read.
int peek() {
  if (la < 0) {
    la = yylex();
    la_value = yylval;
  }
  return la;
}

int next() {
  int t = peek();
  tok = la_value;
  la = -1;
  return t;
}

[[noreturn]] void syntax_error() { yyerror("syntax error"); }

void expect(int t) {
  if (next() != t) syntax_error();
}

// On a mismatch the token stays as look-ahead, already scanned. A state switch made after a failed
// accept therefore affects the token after it.
bool accept(int t) {
  if (peek() != t) return false;
  next();
  return true;
}

char *expect_name() {
  if (next() != NAME) syntax_error();
  return tok.name;
}

/* ---- Expressions ------------------------------------------------------ */

exp_tree *parse_exp();

// Higher numbers bind tighter, and 0 means that the token is no binary operator. '?' gives 0 as
// well, which ends parse_binary and leaves it for parse_exp_from.
int binary_precedence(int t) {
  switch (t) {
    case OROR: return 1;
    case ANDAND: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case EQ:
    case NE: return 6;
    case '<':
    case '>':
    case LE:
    case GE: return 7;
    case LSHIFT:
    case RSHIFT: return 8;
    case '+':
    case '-': return 9;
    case '*':
    case '/':
    case '%': return 10;
    default: return 0;
  }
}

/* KEYWORD '(' NAME ')' after the keyword.  */
const char *paren_name() {
  expect('(');
  const char *name = expect_name();
  expect(')');
  return name;
}

exp_tree *paren_exp() {
  expect('(');
  exp_tree *e = parse_exp();
  expect(')');
  return e;
}

void paren_two(exp_tree **a, exp_tree **b) {
  expect('(');
  *a = parse_exp();
  expect(',');
  *b = parse_exp();
  expect(')');
}

// Parses one operand with its prefix operators. These recurse into parse_unary, not parse_exp, so
// "-a + b" is read as (-a) + b.
exp_tree *parse_unary() {
  nest_guard guard;
  int t = next();
  switch (t) {
    case '-':
    case '!':
    case '~': return exp_unop(t, parse_unary());
    // Unary plus leaves no node in the tree.
    case '+': return parse_unary();
    case '(': {
      exp_tree *e = parse_exp();
      expect(')');
      return e;
    }
    case INT: return exp_bigintop(tok.integer, tok.bigint_str);
    case NAME: return exp_nameop(NAME, tok.name);
    case DEFINED: return exp_nameop(DEFINED, paren_name());
    case SIZEOF_HEADERS: return exp_nameop(SIZEOF_HEADERS, nullptr);
    case ALIGNOF:
    case SIZEOF:
    case ADDR:
    case LOADADDR:
    case CONSTANT:
    case ORIGIN:
    case LENGTH: return exp_nameop(t, paren_name());
    case ABSOLUTE: return exp_unop(ABSOLUTE, paren_exp());
    // One argument makes a unary node and two make a binary node with the same ALIGN_K code, so
    // the later evaluation tells the forms apart by the node kind.
    case ALIGN_K: {
      expect('(');
      exp_tree *a = parse_exp();
      if (accept(',')) {
        exp_tree *b = parse_exp();
        expect(')');
        return exp_binop(ALIGN_K, a, b);
      }
      expect(')');
      return exp_unop(ALIGN_K, a);
    }
    // BLOCK(x) builds the same tree as ALIGN(x).
    case BLOCK: return exp_unop(ALIGN_K, paren_exp());
    case NEXT: return exp_unop(NEXT, paren_exp());
    case DATA_SEGMENT_ALIGN:
    case MAX_K:
    case MIN_K: {
      exp_tree *a, *b;
      paren_two(&a, &b);
      return exp_binop(t, a, b);
    }
    case DATA_SEGMENT_RELRO_END: {
      exp_tree *a, *b;
      paren_two(&a, &b);
      // The operands are stored in the reverse of their written order: the second argument becomes
      // the left one.
      return exp_binop(DATA_SEGMENT_RELRO_END, b, a);
    }
    case DATA_SEGMENT_END: return exp_unop(DATA_SEGMENT_END, paren_exp());
    case SEGMENT_START: {
      expect('(');
      const char *name = expect_name();
      expect(',');
      exp_tree *def = parse_exp();
      expect(')');
      // The default value is the left operand, and the segment name travels as a name node on the
      // right.
      return exp_binop(SEGMENT_START, def, exp_nameop(NAME, name));
    }
    case ASSERT_K: {
      expect('(');
      exp_tree *e = parse_exp();
      expect(',');
      const char *message = expect_name();
      expect(')');
      return exp_assert(e, message);
    }
    default: syntax_error();
  }
}

// Precedence climbing; a null LHS means that the first operand is still to be read. For "1+2*3",
// '+' (9) takes 2 as its right side, sees '*' (10) and lets the recursive call turn 2 into 2*3
// before adding. For "8-3-2" the second '-' is not higher than the first, so 8-3 is closed first
// and the result is (8-3)-2.
exp_tree *parse_binary(int min_prec, exp_tree *lhs) {
  if (lhs == nullptr) lhs = parse_unary();
  for (;;) {
    int op = peek();
    int prec = binary_precedence(op);
    if (prec == 0 || prec < min_prec) return lhs;
    next();
    exp_tree *rhs = parse_unary();
    for (;;) {
      int p2 = binary_precedence(peek());
      if (p2 <= prec) break;
      // Starts at the tighter operator's own level, so the call returns at the first operator that
      // binds less tightly than it.
      rhs = parse_binary(p2, rhs);
    }
    lhs = exp_binop(op, lhs, rhs);
  }
}

/* An expression whose first primary (lhs) may already be parsed.  */
exp_tree *parse_exp_from(exp_tree *lhs) {
  nest_guard guard;
  exp_tree *cond = parse_binary(1, lhs);
  if (!accept('?')) return cond;
  exp_tree *then = parse_exp();
  expect(':');
  // Recursion on the last branch makes the operator group to the right: a ? b : c ? d : e is a ? b
  // : (c ? d : e).
  exp_tree *other = parse_exp_from(nullptr);
  return exp_trinop('?', cond, then, other);
}

exp_tree *parse_exp() { return parse_exp_from(nullptr); }

// To be called with no look-ahead pending, since a token peeked earlier would have been scanned in
// the old state. On return the token after the expression has been read in the expression state,
// because parse_exp looks for a '?', so the pop applies from the token after that one.
exp_tree *mustbe_exp() {
  lnklex_expression();
  exp_tree *e = parse_exp();
  lnklex_popstate();
  return e;
}

/* ---- Assignments -------------------------------------------------------- */

int assign_operator(int t) {
  // Gives the binary operator inside a compound assignment. Plain '=' yields 0 and has to be
  // tested separately, as starts_assignment does.
  switch (t) {
    case PLUSEQ: return '+';
    case MINUSEQ: return '-';
    case MULTEQ: return '*';
    case DIVEQ: return '/';
    case LSHIFTEQ: return LSHIFT;
    case RSHIFTEQ: return RSHIFT;
    case ANDEQ: return '&';
    case OREQ: return '|';
    default: return 0;
  }
}

bool starts_assignment(int t) { return t == '=' || assign_operator(t) != 0; }

/* NAME has been consumed and the look-ahead is '=' or a compound
   assignment operator.  */
void assignment_after_name(const char *name) {
  // "x += 2" is stored as x = x + 2, with a fresh name node for the x on the right.
  int t = next();
  exp_tree *e = mustbe_exp();
  if (t == '=')
    lang_add_assignment(exp_assop('=', name, e));
  else
    lang_add_assignment(exp_assop('=', name, exp_binop(assign_operator(t), exp_nameop(NAME, name), e)));
}

void provide_assignment(bool hidden) {
  expect('(');
  const char *name = expect_name();
  expect('=');
  exp_tree *e = mustbe_exp();
  expect(')');
  lang_add_assignment(exp_provide(name, e, hidden));
}

// A ',' ends a statement as well as a ';'.
void end_of_statement() {
  int t = next();
  if (t != ';' && t != ',') syntax_error();
}

/* ENTRY, an assignment or ASSERT; false when the look-ahead starts none.  */
bool statement_anywhere() {
  switch (peek()) {
    case ENTRY:
      next();
      lang_add_entry(paren_name(), false);
      return true;
    case PROVIDE:
    case PROVIDE_HIDDEN:
      // The call of next() consumes the keyword and tells the two forms apart in one step, so
      // provide_assignment starts at the '('.
      provide_assignment(next() == PROVIDE_HIDDEN);
      end_of_statement();
      return true;
    case ASSERT_K: {
      next();
      // Entered before the '(' is read and left after the ')' with no look-ahead pending, so the
      // tokens between them are scanned as an expression. A ';' after the assertion is not
      // consumed here; at the top level ifile_p1 takes it as an empty command.
      lnklex_expression();
      expect('(');
      exp_tree *e = parse_exp();
      expect(',');
      const char *message = expect_name();
      expect(')');
      lnklex_popstate();
      lang_add_assignment(exp_assert(e, message));
      return true;
    }
    default: return false;
  }
}

/* ---- Input-section descriptions ----------------------------------------- */

const char *wildcard_name() {
  int t = next();
  if (t == NAME) return tok.name;
  if (t == '*') return "*";
  if (t == '?') return "?";
  syntax_error();
}

bool starts_wildcard_name(int t) { return t == NAME || t == '*' || t == '?'; }

// Needs at least one name and stops at the first token that cannot start another. The list is
// built newest first: "a b c" gives c, b, a.
lang_name_list *exclude_name_list() {
  lang_name_list *list = nullptr;
  do {
    lang_name_list *n = static_cast<lang_name_list *>(xmalloc(sizeof *n));
    n->name = wildcard_name();
    n->next = list;
    list = n;
  } while (starts_wildcard_name(peek()));
  return list;
}

// Reads one pattern with its optional sorting and exclusion and leaves the token after it unread.
// The fields not mentioned in the script stay null or sort_none.
wildcard_spec parse_wildcard_spec() {
  wildcard_spec spec = {nullptr, nullptr, sort_none};
  int t = peek();
  if (t == EXCLUDE_FILE) {
    next();
    expect('(');
    spec.exclude_name_list = exclude_name_list();
    expect(')');
    spec.name = wildcard_name();
    return spec;
  }
  if (t == SORT_BY_INIT_PRIORITY) {
    next();
    expect('(');
    spec.name = wildcard_name();
    spec.sorted = by_init_priority;
    expect(')');
    return spec;
  }
  if (t == SORT_BY_NAME || t == SORT_BY_ALIGNMENT) {
    next();
    expect('(');
    int inner = peek();
    if (inner == SORT_BY_NAME || inner == SORT_BY_ALIGNMENT) {
      next();
      expect('(');
      spec.name = wildcard_name();
      expect(')');
      // The outer keyword is the main key: SORT_BY_NAME(SORT_BY_ALIGNMENT(x)) gives
      // by_name_alignment and the opposite nesting by_alignment_name. Nesting a keyword in itself
      // is the same as writing it once.
      if (t == SORT_BY_NAME)
        spec.sorted = inner == SORT_BY_ALIGNMENT ? by_name_alignment : by_name;
      else
        spec.sorted = inner == SORT_BY_NAME ? by_alignment_name : by_alignment;
    } else if (inner == EXCLUDE_FILE && t == SORT_BY_NAME) {
      next();
      expect('(');
      spec.exclude_name_list = exclude_name_list();
      expect(')');
      spec.name = wildcard_name();
      spec.sorted = by_name;
    } else {
      spec.name = wildcard_name();
      spec.sorted = t == SORT_BY_NAME ? by_name : by_alignment;
    }
    expect(')');
    return spec;
  }
  spec.name = wildcard_name();
  return spec;
}

bool starts_wildcard_spec(int t) {
  return starts_wildcard_name(t) || t == EXCLUDE_FILE || t == SORT_BY_NAME || t == SORT_BY_ALIGNMENT ||
         t == SORT_BY_INIT_PRIORITY;
}

/* Newest first, as the statement constructor expects.  */
lang_wildcard *file_name_list(int close) {
  lang_wildcard *list = nullptr;
  for (;;) {
    wildcard_spec spec = parse_wildcard_spec();
    lang_wildcard *w = static_cast<lang_wildcard *>(xmalloc(sizeof *w));
    w->name = spec.name;
    w->exclude = spec.exclude_name_list;
    w->sorted = spec.sorted;
    w->next = list;
    list = w;
    int t = peek();
    // CLOSE is left for the caller to consume. The comma between patterns is optional, but one
    // directly before CLOSE is an error, because the next round demands a pattern.
    if (t == close) return list;
    if (t == ',') next();
  }
}

// FIRST is the look-ahead token, not yet consumed. Three forms reach lang_add_wild: a bracketed
// list without a file pattern, a bare file name without a section list, and a file pattern
// followed by sections in parentheses.
void input_section_spec_no_keep(int first) {
  if (first == '[') {
    next();
    lang_wildcard *list = file_name_list(']');
    expect(']');
    lang_add_wild(nullptr, list, lnkgram_had_keep);
    return;
  }
  if (first == NAME) {
    next();
    const char *name = tok.name;
    // A plain name may stand alone and then carries no section list; patterns that begin with '*',
    // '?' or a keyword take the path below, which insists on the '('.
    if (peek() != '(') {
      wildcard_spec spec = {name, nullptr, sort_none};
      lang_add_wild(&spec, nullptr, lnkgram_had_keep);
      return;
    }
    wildcard_spec spec = {name, nullptr, sort_none};
    next();
    lang_wildcard *list = file_name_list(')');
    expect(')');
    lang_add_wild(&spec, list, lnkgram_had_keep);
    return;
  }
  wildcard_spec spec = parse_wildcard_spec();
  expect('(');
  lang_wildcard *list = file_name_list(')');
  expect(')');
  lang_add_wild(&spec, list, lnkgram_had_keep);
}

void statement_list_opt();

// The order matters: the name is consumed with nothing peeked after it, then the state is pushed
// and the file opened, so the next token is the first one of the included file. The caller must
// consume END and pop the state.
void open_include(void (*state)()) {
  const char *name = expect_name();
  state();
  lnkfile_open_command_file(name);
}

/* One statement inside an output section; false at the end of the list.  */
bool section_statement() {
  int t = peek();
  switch (t) {
    case '}':
    case END:
    case 0: return false;
    // A name may begin an assignment or a file pattern, and the token after it decides. As the
    // name is consumed by then, the pattern forms are completed here and not by
    // input_section_spec_no_keep.
    case NAME: {
      next();
      const char *name = tok.name;
      if (starts_assignment(peek())) {
        assignment_after_name(name);
        end_of_statement();
        return true;
      }
      if (peek() != '(') {
        wildcard_spec spec = {name, nullptr, sort_none};
        lang_add_wild(&spec, nullptr, lnkgram_had_keep);
        return true;
      }
      wildcard_spec spec = {name, nullptr, sort_none};
      next();
      lang_wildcard *list = file_name_list(')');
      expect(')');
      lang_add_wild(&spec, list, lnkgram_had_keep);
      return true;
    }
    case PROVIDE:
    case PROVIDE_HIDDEN:
      provide_assignment(next() == PROVIDE_HIDDEN);
      end_of_statement();
      return true;
    case CREATE_OBJECT_SYMBOLS:
      next();
      lang_add_attribute(lang_object_symbols_statement_enum);
      return true;
    case ';': next(); return true;
    case CONSTRUCTORS:
      next();
      lang_add_attribute(lang_constructors_statement_enum);
      return true;
    // SORT_BY_NAME ( may hold CONSTRUCTORS or a file pattern. With the parenthesis already
    // consumed parse_wildcard_spec can no longer be used, so its nested forms are repeated here
    // and have to be kept in step with it.
    case SORT_BY_NAME: {
      next();
      if (peek() != '(') syntax_error();
      next();
      if (peek() == CONSTRUCTORS) {
        next();
        expect(')');
        // A global setting, not a property of this one statement.
        constructors_sorted = true;
        lang_add_attribute(lang_constructors_statement_enum);
        return true;
      }
      /* SORT_BY_NAME '(' begins a sorted file pattern.  */
      wildcard_spec spec = {nullptr, nullptr, by_name};
      int inner = peek();
      if (inner == SORT_BY_NAME || inner == SORT_BY_ALIGNMENT) {
        next();
        expect('(');
        spec.name = wildcard_name();
        expect(')');
        spec.sorted = inner == SORT_BY_ALIGNMENT ? by_name_alignment : by_name;
      } else if (inner == EXCLUDE_FILE) {
        next();
        expect('(');
        spec.exclude_name_list = exclude_name_list();
        expect(')');
        spec.name = wildcard_name();
      } else
        spec.name = wildcard_name();
      expect(')');
      expect('(');
      lang_wildcard *list = file_name_list(')');
      expect(')');
      lang_add_wild(&spec, list, lnkgram_had_keep);
      return true;
    }
    case QUAD:
    case SQUAD:
    case LONG:
    case SHORT:
    // The keyword itself is passed on as the data type, so the five sizes share one path.
    case BYTE: {
      next();
      expect('(');
      exp_tree *e = mustbe_exp();
      expect(')');
      lang_add_data(t, e);
      return true;
    }
    case FILL: {
      next();
      expect('(');
      lang_fill *fill = exp_get_fill(mustbe_exp(), nullptr, "fill value");
      expect(')');
      lang_add_fill(fill);
      return true;
    }
    case ASSERT_K: {
      next();
      lnklex_expression();
      expect('(');
      exp_tree *e = parse_exp();
      expect(',');
      const char *message = expect_name();
      expect(')');
      // Here the assertion needs its terminator, unlike the one in statement_anywhere, and the
      // terminator is read before the expression state is left.
      end_of_statement();
      lnklex_popstate();
      lang_add_assignment(exp_assert(e, message));
      return true;
    }
    case INCLUDE: {
      // Counts towards the nesting limit, so a script that includes itself ends in an error
      // instead of endless recursion.
      nest_guard guard;
      next();
      open_include(lnklex_script);
      statement_list_opt();
      expect(END);
      lnklex_popstate();
      return true;
    }
    case KEEP:
      next();
      expect('(');
      // Set just around the pattern, since the flag is global and would otherwise mark later
      // patterns as kept too.
      lnkgram_had_keep = true;
      input_section_spec_no_keep(peek());
      lnkgram_had_keep = false;
      expect(')');
      return true;
    default:
      // NAME and SORT_BY_NAME were dealt with above; what is left are the other pattern starts and
      // the bracketed list.
      if (t == '[' || starts_wildcard_spec(t)) {
        input_section_spec_no_keep(t);
        return true;
      }
      syntax_error();
  }
}

void statement_list_opt() {
  while (section_statement())
    ;
}

/* ---- Output section descriptions ----------------------------------------- */

lang_section_phdr *phdr_opt() {
  // Newest first: ":text :data" yields data, then text. Null means that no header was named.
  lang_section_phdr *list = nullptr;
  while (accept(':')) {
    lang_section_phdr *n = static_cast<lang_section_phdr *>(stat_alloc(sizeof *n));
    n->name = expect_name();
    n->used = false;
    n->next = list;
    list = n;
  }
  return list;
}

lang_fill *fill_opt() {
  if (!accept('=')) return nullptr;
  return exp_get_fill(mustbe_exp(), nullptr, "fill value");
}

const char *memspec_opt() {
  if (accept('>')) return expect_name();
  // A section without a '>' clause gets this reserved region name instead of null; the load region
  // in memspec_at_opt does use null for "not given".
  return "*default*";
}

const char *memspec_at_opt() {
  if (peek() != AT) return nullptr;
  next();
  expect('>');
  return expect_name();
}

bool is_type_keyword(int t) { return t == NOLOAD || t == DSECT || t == COPY || t == INFO || t == OVERLAY; }

// NOLOAD keeps a type of its own, while DSECT, COPY, INFO and OVERLAY are treated alike.
void set_type(int t) { sectype = t == NOLOAD ? noload_section : noalloc_section; }

/* atype: '(' type ')', '(' ')' or nothing.  */
void atype() {
  sectype = normal_section;
  if (!accept('(')) return;
  if (is_type_keyword(peek())) set_type(next());
  expect(')');
}

// Parses the header up to and including ':' and returns the address, or null when there is none;
// the type comes back in sectype.
exp_tree *opt_exp_with_type() {
  exp_tree *address = nullptr;
  sectype = normal_section;
  int t = peek();
  if (t == BIND) {
    next();
    address = paren_exp();
    // The BLOCK value after BIND is parsed and then dropped.
    if (accept(BLOCK)) paren_exp();
    atype();
  } else if (t == ':')
    ;
  else if (t == '(') {
    next();
    int u = peek();
    if (is_type_keyword(u)) {
      set_type(next());
      expect(')');
    } else if (u == ')')
      next();
    else {
      exp_tree *inner = parse_exp();
      expect(')');
      address = parse_exp_from(inner);
      atype();
    }
  } else {
    address = parse_exp();
    atype();
  }
  expect(':');
  return address;
}

// A missing keyword consumes nothing. Callers test the keywords one after another, so these
// clauses are accepted in that fixed order: SUBALIGN before ALIGN is a syntax error.
exp_tree *opt_keyword_exp(int keyword) {
  if (peek() != keyword) return nullptr;
  next();
  return paren_exp();
}

int sect_constraint() {
  int t = peek();
  if (t == ONLY_IF_RO || t == ONLY_IF_RW || t == SPECIAL) return next();
  return 0;
}

void sec_or_group_p1();

// The name is consumed and the token after it already peeked. Expression state covers the header
// and the trailer, script state the braces between them; each is popped before the next is pushed,
// so the state stack is level again at the end.
void output_section(const char *name) {
  nest_guard guard;
  lnklex_expression();
  exp_tree *address = opt_exp_with_type();
  exp_tree *at = opt_keyword_exp(AT);
  exp_tree *align = opt_keyword_exp(ALIGN_K);
  exp_tree *subalign = opt_keyword_exp(SUBALIGN);
  lnklex_popstate();
  lnklex_script();
  int constraint = sect_constraint();
  expect('{');
  // The section has to be entered before its body is parsed, because the statements read there are
  // added through calls that do not name the section.
  lang_enter_output_section_statement(name, address, sectype, align, subalign, at, constraint);
  statement_list_opt();
  expect('}');
  lnklex_popstate();
  // The '}' was consumed without peeking further, so the first trailer token is already scanned as
  // part of an expression.
  lnklex_expression();
  // The trailer clauses have a fixed order as well: > region, AT > region, :phdr and =fill.
  const char *memspec = memspec_opt();
  const char *lma_memspec = memspec_at_opt();
  lang_section_phdr *phdrs = phdr_opt();
  lang_fill *fill = fill_opt();
  lnklex_popstate();
  lang_leave_output_section_statement(fill, memspec, phdrs, lma_memspec);
  accept(',');
}

// Like output_section, but with a list of named sections inside, each with its own headers and
// fill. The load address and the NOCROSSREFS flag are parsed first but handed over when the
// overlay is left.
void overlay() {
  nest_guard guard;
  lnklex_expression();
  exp_tree *start = nullptr;
  // The start address may be omitted; start then stays null.
  if (!accept(':')) {
    start = parse_exp();
    expect(':');
  }
  int nocrossrefs = accept(NOCROSSREFS) ? 1 : 0;
  exp_tree *at = opt_keyword_exp(AT);
  exp_tree *subalign = opt_keyword_exp(SUBALIGN);
  lnklex_popstate();
  lnklex_script();
  expect('{');
  lang_enter_overlay(start, subalign);
  while (peek() == NAME) {
    next();
    const char *name = tok.name;
    // Pushed on top of the overlay's own script state and popped after this section's '}', so one
    // push and one pop belong to each section.
    lnklex_script();
    lang_enter_overlay_section(name);
    expect('{');
    statement_list_opt();
    expect('}');
    lnklex_popstate();
    lnklex_expression();
    lang_section_phdr *phdrs = phdr_opt();
    lang_fill *fill = fill_opt();
    lnklex_popstate();
    lang_leave_overlay_section(fill, phdrs);
    accept(',');
  }
  expect('}');
  lnklex_popstate();
  lnklex_expression();
  const char *memspec = memspec_opt();
  const char *lma_memspec = memspec_at_opt();
  lang_section_phdr *phdrs = phdr_opt();
  lang_fill *fill = fill_opt();
  lnklex_popstate();
  lang_leave_overlay(at, nocrossrefs, fill, memspec, phdrs, lma_memspec);
  accept(',');
}

/* One element of a SECTIONS body; false at its end.  */
bool sections_element() {
  int t = peek();
  switch (t) {
    case '}':
    case END:
    case 0: return false;
    case NAME: {
      next();
      const char *name = tok.name;
      // An '=' or compound operator after the name makes an assignment; otherwise the name opens
      // an output section whose header starts with the token just peeked.
      if (starts_assignment(peek())) {
        assignment_after_name(name);
        end_of_statement();
      } else
        output_section(name);
      return true;
    }
    case OVERLAY:
      next();
      overlay();
      return true;
    case GROUP: {
      nest_guard guard;
      next();
      lnklex_expression();
      exp_tree *address = opt_exp_with_type();
      lnklex_popstate();
      // The group's address becomes an assignment to the location counter placed before its
      // members, which are then parsed as ordinary SECTIONS elements.
      lang_add_assignment(exp_assop('=', ".", address));
      expect('{');
      sec_or_group_p1();
      expect('}');
      return true;
    }
    case INCLUDE: {
      nest_guard guard;
      next();
      open_include(lnklex_script);
      sec_or_group_p1();
      expect(END);
      lnklex_popstate();
      return true;
    }
    default:
      if (statement_anywhere()) return true;
      syntax_error();
  }
}

void sec_or_group_p1() {
  while (sections_element())
    ;
}

/* ---- MEMORY ----------------------------------------------------------------- */

void memory_spec_list_opt();

// Reads one region, or a whole included file of them. ORIGIN must come before LENGTH, with an
// optional comma between them.
void memory_spec() {
  if (peek() == INCLUDE) {
    nest_guard guard;
    next();
    open_include(lnklex_script);
    memory_spec_list_opt();
    expect(END);
    lnklex_popstate();
    return;
  }
  const char *name = expect_name();
  region = lang_memory_region_lookup(name, true);
  if (accept('(')) {
    do {
      // The '!' applies to the one attribute string that follows it, so inverted and plain strings
      // can be mixed.
      bool invert = accept('!');
      lang_set_flags(region, expect_name(), invert);
    } while (peek() == NAME || peek() == '!');
    expect(')');
  }
  expect(':');
  expect(ORIGIN);
  expect('=');
  region->origin = exp_get_vma(mustbe_exp(), 0, "origin");
  // Nothing is placed in the region yet, so its current position starts at the origin.
  region->current = region->origin;
  accept(',');
  expect(LENGTH);
  expect('=');
  region->length = exp_get_vma(mustbe_exp(), ~kodo_vma(0), "length");
}

void memory_spec_list_opt() {
  while (peek() == NAME || peek() == INCLUDE) {
    memory_spec();
    accept(',');
  }
}

/* ---- PHDRS -------------------------------------------------------------------- */

struct phdr_qualifier {
  // Null for an AT clause, so is_at has to be tested before the name is compared.
  const char *name;
  // Null when the qualifier had no parentheses. FLAGS requires a value; FILEHDR and PHDRS refuse
  // one.
  exp_tree *value;
  bool is_at;
};

// Collects the qualifiers first and interprets them after the ';'. Walking them backwards means
// that the first of two equal ones wins: FLAGS(1) FLAGS(2) ends with 1.
void phdr() {
  const char *name = expect_name();
  lnklex_expression();
  exp_tree *type = parse_exp();
  std::vector<phdr_qualifier> quals;
  for (;;) {
    int t = peek();
    if (t == NAME) {
      next();
      phdr_qualifier q = {tok.name, nullptr, false};
      if (peek() == '(') q.value = paren_exp();
      quals.push_back(q);
    } else if (t == AT) {
      next();
      quals.push_back({nullptr, paren_exp(), true});
    } else
      break;
  }
  lnklex_popstate();
  expect(';');

  // A type written as a bare name is looked up; another expression, such as a number, goes through
  // unchanged.
  if (type->kind == node_name && type->op == NAME) {
    static const char *const phdr_types[] = {"PT_NULL", "PT_LOAD",  "PT_DYNAMIC", "PT_INTERP",
                                             "PT_NOTE", "PT_SHLIB", "PT_PHDR",    "PT_TLS"};
    const char *s = type->u.name.name;
    kodo_vma value = 0;
    bool found = false;
    for (unsigned i = 0; i < sizeof phdr_types / sizeof phdr_types[0]; ++i)
      if (strcmp(s, phdr_types[i]) == 0) {
        // The position in the table is the type's value, so the order of the names must not
        // change: PT_LOAD gives 1 and PT_TLS gives 7.
        value = i;
        found = true;
        break;
      }
    if (!found && strcmp(s, "PT_GNU_EH_FRAME") == 0)
      value = 0x6474e550, found = true;
    else if (!found && strcmp(s, "PT_GNU_STACK") == 0)
      value = 0x6474e551, found = true;
    if (!found) einfo(_("%X%P:%S: unknown phdr type `%s' (try integer literal)\n"), s);
    type = exp_intop(value);
  }

  bool filehdr = false, phdrs = false;
  exp_tree *at = nullptr, *flags = nullptr;
  /* The qualifiers take effect from the last one to the first.  */
  for (auto it = quals.rbegin(); it != quals.rend(); ++it) {
    if (it->is_at)
      at = it->value;
    else if (strcmp(it->name, "FILEHDR") == 0 && it->value == nullptr)
      filehdr = true;
    else if (strcmp(it->name, "PHDRS") == 0 && it->value == nullptr)
      phdrs = true;
    else if (strcmp(it->name, "FLAGS") == 0 && it->value != nullptr)
      flags = it->value;
    else
      einfo(_("%X%P:%S: PHDRS syntax error at `%s'\n"), it->name);
  }
  lang_new_phdr(name, type, filehdr, phdrs, at, flags);
}

/* ---- Version scripts -------------------------------------------------------- */

kodo_version_pattern *vers_item(kodo_version_pattern *list);

bool starts_vers_item(int t) { return t == VERS_IDENTIFIER || t == NAME || t == GLOBAL || t == LOCAL || t == EXTERN; }

// Turns the keyword back into its text, for a symbol that is really called "global" or "local".
kodo_version_pattern *keyword_pattern(kodo_version_pattern *list, int t) {
  return lang_new_vers_pattern(list, t == GLOBAL ? "global" : "local", lnkgram_vers_current_lang, false);
}

/* How a pattern list ended: whether the ';' after its last item was
   consumed, and the "global"/"local" label (colon still ahead) met after
   it, or 0.  */
struct vers_list_end {
  bool semicolon;
  int label;
};

/* Items separated by ';', continuing the list whose first item is parsed.  */
kodo_version_pattern *vers_defns_rest(kodo_version_pattern *list, vers_list_end *end) {
  // Stops in one of three ways: at a token that is not ';', after a ';' that no item follows, or
  // after a ';' and a label. In "a; local: *;" the list holds a, semicolon is true, label is LOCAL
  // and the ':' is still unread.
  end->semicolon = false;
  end->label = 0;
  for (;;) {
    if (peek() != ';') return list;
    next();
    int t = peek();
    if (!starts_vers_item(t)) {
      end->semicolon = true;
      return list;
    }
    if (t == GLOBAL || t == LOCAL) {
      // One token cannot tell a label from a pattern of the same name, so the keyword is consumed
      // and the token after it decides. A label can no longer be put back and is therefore passed
      // on through end.
      next();
      if (peek() == ':') {
        end->semicolon = true;
        end->label = t;
        return list;
      }
      list = keyword_pattern(list, t);
      continue;
    }
    list = vers_item(list);
  }
}

/* vers_defns ';' with no label after it.  */
kodo_version_pattern *finish_vers_defns(kodo_version_pattern *list, vers_list_end *end) {
  list = vers_defns_rest(list, end);
  // The ';' is demanded only if the list did not already consume it.
  if (!end->semicolon) expect(';');
  return list;
}

kodo_version_pattern *vers_defns_semicolon() {
  vers_list_end end;
  kodo_version_pattern *list = finish_vers_defns(vers_item(nullptr), &end);
  if (end.label != 0) syntax_error();
  return list;
}

kodo_version_pattern *vers_item(kodo_version_pattern *list) {
  int t = next();
  switch (t) {
    case VERS_IDENTIFIER: return lang_new_vers_pattern(list, tok.name, lnkgram_vers_current_lang, false);
    case NAME: return lang_new_vers_pattern(list, tok.name, lnkgram_vers_current_lang, true);
    case GLOBAL:
    case LOCAL: return keyword_pattern(list, t);
    case EXTERN:
      // Followed by a language name, extern opens a block; otherwise it is a pattern called
      // "extern".
      if (peek() == NAME) {
        nest_guard guard;
        next();
        const char *lang = tok.name;
        expect('{');
        // Saved so that nested blocks give the outer language back when they close.
        const char *saved = lnkgram_vers_current_lang;
        lnkgram_vers_current_lang = lang;
        vers_list_end end;
        // Uses vers_defns_rest directly, so the last ';' before the '}' may be left out here,
        // whereas a version node requires it.
        kodo_version_pattern *inner = vers_defns_rest(vers_item(nullptr), &end);
        if (end.label != 0) syntax_error();
        expect('}');
        lnkgram_vers_current_lang = saved;
        /* The outer list continues after the inner one.  */
        kodo_version_pattern *last = inner;
        while (last->next != nullptr) last = last->next;
        last->next = list;
        return inner;
      }
      return lang_new_vers_pattern(list, "extern", lnkgram_vers_current_lang, false);
    default: syntax_error();
  }
}

// Reads the inside of a node's braces, leaving the '}' to the caller. Patterns without a label are
// passed as the first list, the same place as those after "global:"; those after "local:" go
// second.
kodo_version_node *vers_tag() {
  int t = peek();
  if (t == '}') return lang_new_vers_node(nullptr, nullptr);
  vers_list_end end;
  if (t == GLOBAL || t == LOCAL) {
    next();
    if (peek() != ':') {
      /* A pattern that happens to be named "global" or "local".  */
      kodo_version_pattern *list = finish_vers_defns(keyword_pattern(nullptr, t), &end);
      if (end.label != 0) syntax_error();
      return lang_new_vers_node(list, nullptr);
    }
    next();
    kodo_version_pattern *first = finish_vers_defns(vers_item(nullptr), &end);
    if (t == LOCAL) {
      // A label may not follow the local list, so "local:" before "global:" is a syntax error.
      if (end.label != 0) syntax_error();
      return lang_new_vers_node(nullptr, first);
    }
    if (end.label == 0) return lang_new_vers_node(first, nullptr);
    if (end.label != LOCAL) syntax_error();
    expect(':');
    return lang_new_vers_node(first, vers_defns_semicolon());
  }
  return lang_new_vers_node(vers_defns_semicolon(), nullptr);
}

void vers_node() {
  const char *name = nullptr;
  if (peek() == VERS_TAG) {
    next();
    name = tok.name;
  }
  expect('{');
  kodo_version_node *node = vers_tag();
  expect('}');
  kodo_version_dep *deps = nullptr;
  // Dependencies are read for a named node alone; after an anonymous one the ';' has to follow at
  // once.
  if (name != nullptr)
    while (peek() == VERS_TAG) {
      next();
      deps = lang_add_vers_depend(deps, tok.name);
    }
  expect(';');
  lang_register_vers_node(name, node, deps);
}

// At least one node is required. END_TOKEN is '}' for a VERSION command and 0 for a file of its
// own, and it is left unread.
void vers_nodes(int end_token) {
  do vers_node();
  while (peek() != end_token);
}

void dynamic_list_nodes() {
  do {
    expect('{');
    kodo_version_pattern *list = vers_defns_semicolon();
    expect('}');
    expect(';');
    lang_append_dynamic_list(list);
  } while (peek() != 0);
}

/* ---- Top level of a linker script ------------------------------------------- */

void input_list() {
  // AS_NEEDED lists recurse, so their depth is counted.
  nest_guard guard;
  for (;;) {
    int t = next();
    if (t == NAME)
      lang_add_input_file(tok.name, lang_input_file_is_search_file_enum, nullptr);
    else if (t == LNAME)
      lang_add_input_file(tok.name, lang_input_file_is_l_enum, nullptr);
    else if (t == AS_NEEDED) {
      // The old value is restored instead of being set to false, so leaving an inner AS_NEEDED
      // does not switch off an outer one.
      bool saved = add_DT_NEEDED_for_regular;
      add_DT_NEEDED_for_regular = true;
      expect('(');
      input_list();
      expect(')');
      add_DT_NEEDED_for_regular = saved;
    } else
      syntax_error();
    int u = peek();
    if (u == ')') return;
    // The comma is optional, but an item has to follow it, so a trailing comma before ')' is
    // rejected below.
    if (u == ',') {
      next();
      u = peek();
    }
    if (u != NAME && u != LNAME && u != AS_NEEDED) syntax_error();
  }
}

/* filename list of HLL and SYSLIB, separated by an optional ','.  */
void library_name_list(void (*hook)(const char *), bool null_when_empty) {
  expect('(');
  if (peek() == ')') {
    next();
    // An empty HLL list still calls its hook once, with null; an empty SYSLIB list calls nothing.
    if (null_when_empty) hook(nullptr);
    return;
  }
  for (;;) {
    hook(expect_name());
    if (accept(')')) return;
    accept(',');
  }
}

void ifile_list(int end_token);

// Handles one top-level command and returns with the token after it unread or merely peeked.
void ifile_p1() {
  int t = peek();
  switch (t) {
    case MEMORY:
      next();
      expect('{');
      memory_spec_list_opt();
      expect('}');
      return;
    case SECTIONS:
      next();
      expect('{');
      sec_or_group_p1();
      expect('}');
      return;
    case PHDRS:
      next();
      expect('{');
      while (peek() == NAME) phdr();
      expect('}');
      return;
    case STARTUP:
      next();
      lang_startup(paren_name());
      return;
    case HLL:
      next();
      library_name_list(lnkemul_hll, true);
      return;
    case SYSLIB:
      next();
      library_name_list(lnkemul_syslib, false);
      return;
    case FLOAT:
    case NOFLOAT:
      next();
      lang_float(t == FLOAT);
      return;
    case VERSIONK:
      // VERSIONK has been scanned already, so the new state first applies to the '{' after it and
      // stays in force through the closing '}'.
      lnklex_version_script();
      next();
      expect('{');
      vers_nodes('}');
      expect('}');
      lnklex_popstate();
      return;
    case ';': next(); return;
    case TARGET_K:
      next();
      lang_add_target(paren_name());
      return;
    case SEARCH_DIR:
      next();
      // Passing false marks the directory as coming from a script, so it is ignored when just
      // command-line directories are wanted.
      lnkfile_add_library_path(paren_name(), false);
      return;
    case OUTPUT:
      next();
      lang_add_output(paren_name(), true);
      return;
    case OUTPUT_FORMAT: {
      next();
      expect('(');
      const char *format = expect_name();
      // Either one name or exactly three are accepted; in the long form they are the default,
      // big-endian and little-endian formats.
      if (accept(')')) {
        lang_add_output_format(format, nullptr, nullptr, true);
        return;
      }
      expect(',');
      const char *big = expect_name();
      expect(',');
      const char *little = expect_name();
      expect(')');
      lang_add_output_format(format, big, little, true);
      return;
    }
    case OUTPUT_ARCH:
      next();
      lnkfile_set_output_arch(paren_name(), kodo_arch_unknown);
      return;
    case FORCE_COMMON_ALLOCATION:
      next();
      command_line.force_common_definition = true;
      return;
    case INHIBIT_COMMON_ALLOCATION:
      next();
      command_line.inhibit_common_definition = true;
      return;
    case INPUT:
      next();
      expect('(');
      input_list();
      expect(')');
      return;
    case GROUP:
      // At the top level GROUP brackets a list of input files; inside SECTIONS the same keyword
      // groups output sections.
      next();
      lang_enter_group();
      expect('(');
      input_list();
      expect(')');
      lang_leave_group();
      return;
    case MAP:
      next();
      lang_add_map(paren_name());
      return;
    case INCLUDE: {
      nest_guard guard;
      next();
      open_include(lnklex_script);
      ifile_list(END);
      expect(END);
      lnklex_popstate();
      return;
    }
    case NOCROSSREFS: {
      next();
      expect('(');
      // Appends through a tail pointer, so this list keeps the written order, unlike the
      // newest-first lists of patterns.
      lang_nocrossref *head = nullptr, **tail = &head;
      while (peek() == NAME) {
        next();
        lang_nocrossref *n = static_cast<lang_nocrossref *>(xmalloc(sizeof *n));
        n->name = tok.name;
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
        accept(',');
      }
      expect(')');
      lang_add_nocrossref(head);
      return;
    }
    case EXTERN:
      next();
      expect('(');
      // Switched on after the '(' so that the first name is already read in the expression state.
      // The loop ends by peeking, so the ')' has been scanned before the pop below.
      lnklex_expression();
      lnklang_add_undef(expect_name());
      for (;;) {
        if (accept(','))
          lnklang_add_undef(expect_name());
        else if (peek() == NAME)
          lnklang_add_undef(expect_name());
        else
          break;
      }
      lnklex_popstate();
      expect(')');
      return;
    case INSERT_K: {
      next();
      int where = next();
      if (where != AFTER && where != BEFORE) syntax_error();
      lang_add_insert(expect_name(), where == BEFORE);
      return;
    }
    case REGION_ALIAS: {
      next();
      expect('(');
      const char *alias = expect_name();
      expect(',');
      const char *name = expect_name();
      expect(')');
      lang_memory_region_alias(alias, name);
      return;
    }
    case NAME: {
      next();
      const char *name = tok.name;
      if (!starts_assignment(peek())) syntax_error();
      assignment_after_name(name);
      end_of_statement();
      return;
    }
    default:
      if (statement_anywhere()) return;
      syntax_error();
  }
}

// Stopping at 0 too keeps an input that ends early from looping; the caller's check for its own
// end token then reports it.
void ifile_list(int end_token) {
  while (peek() != end_token && peek() != 0) ifile_p1();
}

/* ---- MRI scripts -------------------------------------------------------------- */

/* NAME then '=' or ',' (or nothing when optional) and an expression.  */
exp_tree *mri_value(bool separator_optional) {
  // With the separator optional, both "NAME = 4" and "NAME 4" are accepted.
  int t = peek();
  if (t == '=' || t == ',')
    next();
  else if (!separator_optional)
    syntax_error();
  return parse_exp();
}

void mri_names(void (*fn)(const char *)) {
  fn(expect_name());
  while (accept(',')) fn(expect_name());
}

// Leaves the NEWLINE that ends the command for mri_script_lines, which is why a blank line returns
// at once.
void mri_command() {
  int t = peek();
  switch (t) {
    case NEWLINE: return;
    case CHIP:
      next();
      // The CHIP operands are checked for syntax and otherwise ignored.
      parse_exp();
      if (accept(',')) parse_exp();
      return;
    case NAME:
      next();
      einfo(_("%P%F: unrecognised keyword in MRI style script '%s'\n"), tok.name);
      return;
    case LIST:
      next();
      config.map_filename = "-";
      return;
    case ORDER:
      next();
      for (;;) {
        // Commas are skipped wherever they stand, so names may be separated by commas, blanks or
        // both.
        if (accept(',')) continue;
        if (peek() != NAME) return;
        mri_order(expect_name());
      }
    case ENDWORD: next(); return;
    case PUBLIC: {
      next();
      // Read in a statement of its own because C++ does not fix the order in which the arguments
      // of a call are evaluated.
      const char *name = expect_name();
      mri_public(name, mri_value(true));
      return;
    }
    case FORMAT:
      next();
      mri_format(expect_name());
      return;
    case SECT: {
      next();
      const char *name = expect_name();
      mri_output_section(name, mri_value(true));
      return;
    }
    case ALIGN_K: {
      next();
      const char *name = expect_name();
      mri_align(name, mri_value(false));
      return;
    }
    case ALIGNMOD: {
      next();
      const char *name = expect_name();
      mri_alignmod(name, mri_value(false));
      return;
    }
    case ABSOLUTE:
      next();
      mri_names(mri_only_load);
      return;
    case LOAD:
      next();
      mri_names(mri_load);
      return;
    case NAMEWORD:
      next();
      mri_name(expect_name());
      return;
    case ALIAS: {
      next();
      const char *want = expect_name();
      expect(',');
      // The alias is a name or a number: a name is passed with 0, a number with a null name.
      int u = next();
      if (u == NAME)
        mri_alias(want, tok.name, 0);
      else if (u == INT)
        mri_alias(want, nullptr, static_cast<int>(tok.integer));
      else
        syntax_error();
      return;
    }
    case BASE:
      next();
      mri_base(parse_exp());
      return;
    case TRUNCATE:
      next();
      expect(INT);
      mri_truncate(static_cast<unsigned int>(tok.integer));
      return;
    case CASE:
      next();
      // CASE and its names are accepted and have no effect.
      if (peek() == NAME) {
        next();
        while (accept(',')) expect_name();
      }
      return;
    case EXTERN:
      /* The names are read in the MRI state, where the line end that
         closes the command is a token.  */
      next();
      while (peek() == NAME || peek() == ',') {
        if (next() == NAME) lnklang_add_undef(tok.name);
      }
      return;
    case START:
      next();
      lang_add_entry(expect_name(), false);
      return;
    default: syntax_error();
  }
}

// The NEWLINE is required after the last command as well.
void mri_script_lines() {
  while (peek() != 0) {
    mri_command();
    expect(NEWLINE);
  }
}

}  // namespace

// Does not return, so the parser needs no recovery and callers may leave states and nesting as
// they are.
[[noreturn]] void yyerror(const char *text) {
  if (lnkfile_assumed_script)
    einfo(_("%P:%s: file format not recognized; treating as linker script\n"), lnkfile_input_filename);
  // Names the innermost context: with one entry pushed it prints error_names[0]. Beyond the
  // table's range the message goes out without a context.
  if (error_index > 0 && error_index < max_error_names)
    einfo("%P%F:%S: %s in %s\n", text, error_names[error_index - 1]);
  else
    einfo("%P%F:%S: %s\n", text);
  // Reached only if the message call returns; it keeps the noreturn promise.
  abort();
}

// The first token is a marker that selects the grammar, not text from the input. Each branch then
// enters its scanner state before reading on, parses, and pops that state again.
int yyparse() {
  // Drops a look-ahead left over from an earlier parse, which would otherwise be taken for the
  // marker.
  la = -1;
  nesting = 0;
  int entry = next();
  switch (entry) {
    case INPUT_SCRIPT:
      lnklex_both();
      ifile_list(0);
      lnklex_popstate();
      break;
    case INPUT_MRI_SCRIPT:
      lnklex_mri_script();
      push_error(_("MRI style script"));
      mri_script_lines();
      lnklex_popstate();
      // Runs after the whole MRI script is read, since its commands merely collect settings until
      // then.
      mri_draw_tree();
      pop_error();
      break;
    case INPUT_VERSION_SCRIPT:
      lnklex_version_file();
      push_error(_("VERSION script"));
      vers_nodes(0);
      lnklex_popstate();
      pop_error();
      break;
    case INPUT_DYNAMIC_LIST:
      lnklex_version_file();
      push_error(_("dynamic list"));
      dynamic_list_nodes();
      lnklex_popstate();
      pop_error();
      break;
    case INPUT_DEFSYM: {
      lnklex_defsym();
      const char *name = expect_name();
      expect('=');
      exp_tree *e = parse_exp();
      lnklex_popstate();
      lang_add_assignment(exp_assop('=', name, e));
      break;
    }
    default: syntax_error();
  }
  // Input left after a complete script is an error: for INPUT_DEFSYM, "a=1 2" fails here at the 2.
  if (next() != 0) syntax_error();
  return 0;
}
