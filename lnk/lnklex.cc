/* The script scanner.  In every start state the longest run of characters
   that some rule of the state matches makes the token; a number, operator
   or keyword beats a name of the same length.  Inputs nest (INCLUDE, a
   script read while another is being read) on a stack of ten.  */
#include "lnk/lnklex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnkmisc.h"
#include "quill/obstack.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

// Turns linker script text into tokens for the grammar, one per yylex call. Text arrives through
// lex_push_file or lex_redirect, which put a whole buffer on the input stack; scan reads it from
// current_input->pos and drops it once it is used up. yy_state decides which characters form a
// name, which spellings are keywords and what counts as a comment, and callers change it between
// tokens with the lnklex_ functions. An input is pushed and parser_input set before parsing
// starts, since the first yylex call then returns a token that selects the grammar and reads no
// text. Position, stacks and state are globals, so only one scan can be under way.
unsigned int lineno = 1;
// The value of the token returned last. scan clears name and bigint_str before it looks for a
// token, so a pointer left over from an earlier token is not seen; integer is set only for INT.
lnk_token_value yylval;

namespace {

/* One input: the whole text, read at once, and the read position.  */
struct lex_input {
  // Allocated memory owned by the input and released by free_input. Text read from a file has no
  // terminating zero, so loops over it are bounded by length.
  char *text;
  size_t length;
  size_t pos;
  // Kept per input so that end_of_input can restore last_input_from_file when this input resumes.
  bool from_file;
};

constexpr int max_include_depth = 10;
constexpr int max_state_depth = 20;

lex_input *current_input;
// The three stacks share an index but not a subject: slot i holds the name of the input pushed
// i-th (from 0), together with the input and line number which that push suspended. end_of_input
// depends on this shift.
lex_input *include_stack[max_include_depth];
const char *file_name_stack[max_include_depth];
unsigned int lineno_stack[max_include_depth];
// The number of open inputs, the outermost included: ten pushes fit and the eleventh is reported.
int include_stack_ptr;

// In STATE_INITIAL scan only copies characters to standard output, so a real start state must be
// entered before tokens can be had.
int yy_state = STATE_INITIAL;
int state_stack[max_state_depth];
int state_stack_ptr;
// Counts the braces open inside a version node, not counting the node's own; it is set to 0 on
// entry to STATE_VERS_NODE.
int vers_node_nesting;

/* Whether the input read last came from a file (for "%S").  */
bool last_input_from_file;

/* State bits of the keyword table.  */
enum : unsigned {
  // One bit per start state, so that one table row can serve several states. The STATE_ values
  // themselves are not single bits; state_bit translates them.
  K_SCRIPT = 1,
  K_EXPRESSION = 2,
  K_BOTH = 4,
  K_MRI = 8,
  K_VERS_NODE = 16,
  K_SEB = K_SCRIPT | K_EXPRESSION | K_BOTH,
  K_SB = K_SCRIPT | K_BOTH,
  K_EB = K_EXPRESSION | K_BOTH
};

struct keyword {
  const char *text;
  int token;
  unsigned states;
};

// Each spelling may have one row only, because the lookup table keeps the first row for a text and
// ignores later ones. A word known in more states gets more bits in its row, as EXTERN does with
// K_SB | K_MRI.
const keyword keywords[] = {
    {"ABSOLUTE", ABSOLUTE, K_SEB | K_MRI},
    {"absolute", ABSOLUTE, K_SEB | K_MRI},
    {"ADDR", ADDR, K_SEB},
    {"ALIGN", ALIGN_K, K_SEB | K_MRI},
    {"ALIGNOF", ALIGNOF, K_SEB},
    {"AS_NEEDED", AS_NEEDED, K_SEB},
    {"ASSERT", ASSERT_K, K_SEB},
    {"AT", AT, K_SEB},
    {"BIND", BIND, K_SEB},
    {"BLOCK", BLOCK, K_SEB},
    {"CONSTANT", CONSTANT, K_SEB},
    {"COPY", COPY, K_SEB},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN, K_SEB},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END, K_SEB},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END, K_SEB},
    {"DEFINED", DEFINED, K_SEB},
    {"DSECT", DSECT, K_SEB},
    {"EXCLUDE_FILE", EXCLUDE_FILE, K_SEB},
    {"GROUP", GROUP, K_SEB},
    {"INCLUDE", INCLUDE, K_SEB},
    {"INFO", INFO, K_SEB},
    {"KEEP", KEEP, K_SEB},
    {"LENGTH", LENGTH, K_SEB},
    {"LOADADDR", LOADADDR, K_SEB},
    {"NEXT", NEXT, K_SEB},
    {"NOCROSSREFS", NOCROSSREFS, K_SEB},
    {"NOLOAD", NOLOAD, K_SEB},
    {"ONLY_IF_RO", ONLY_IF_RO, K_SEB},
    {"ONLY_IF_RW", ONLY_IF_RW, K_SEB},
    {"ORIGIN", ORIGIN, K_SEB},
    {"OVERLAY", OVERLAY, K_SEB},
    {"PROVIDE", PROVIDE, K_SEB},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN, K_SEB},
    {"SEGMENT_START", SEGMENT_START, K_SEB},
    {"SIZEOF", SIZEOF, K_SEB},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS, K_SEB},
    {"sizeof_headers", SIZEOF_HEADERS, K_SEB},
    {"SPECIAL", SPECIAL, K_SEB},
    {"SUBALIGN", SUBALIGN, K_SEB},

    {"AFTER", AFTER, K_SB},
    {"BEFORE", BEFORE, K_SB},
    {"BYTE", BYTE, K_SB},
    {"CONSTRUCTORS", CONSTRUCTORS, K_SB},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS, K_SB},
    {"ENTRY", ENTRY, K_SB},
    {"EXTERN", EXTERN, K_SB | K_MRI},
    {"FILL", FILL, K_SB},
    {"FLOAT", FLOAT, K_SB},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION, K_SB},
    {"HLL", HLL, K_SB},
    {"INHIBIT_COMMON_ALLOCATION", INHIBIT_COMMON_ALLOCATION, K_SB},
    {"INPUT", INPUT, K_SB},
    {"INSERT", INSERT_K, K_SB},
    {"LONG", LONG, K_SB},
    {"MAP", MAP, K_SB},
    {"MEMORY", MEMORY, K_SB},
    {"NOFLOAT", NOFLOAT, K_SB},
    {"OUTPUT", OUTPUT, K_SB},
    {"OUTPUT_ARCH", OUTPUT_ARCH, K_SB},
    {"OUTPUT_FORMAT", OUTPUT_FORMAT, K_SB},
    {"PHDRS", PHDRS, K_SB},
    {"QUAD", QUAD, K_SB},
    {"REGION_ALIAS", REGION_ALIAS, K_SB},
    {"SEARCH_DIR", SEARCH_DIR, K_SB},
    {"SECTIONS", SECTIONS, K_SB},
    {"SHORT", SHORT, K_SB},
    {"SORT", SORT_BY_NAME, K_SB},
    {"SORT_BY_ALIGNMENT", SORT_BY_ALIGNMENT, K_SB},
    {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY, K_SB},
    {"SORT_BY_NAME", SORT_BY_NAME, K_SB},
    {"SQUAD", SQUAD, K_SB},
    {"STARTUP", STARTUP, K_SB},
    {"SYSLIB", SYSLIB, K_SB},
    {"TARGET", TARGET_K, K_SB},
    {"VERSION", VERSIONK, K_SB},
    {"o", ORIGIN, K_SB},
    {"org", ORIGIN, K_SB},
    {"l", LENGTH, K_SB},
    {"len", LENGTH, K_SB},

    {"MAX", MAX_K, K_EB},
    {"MIN", MIN_K, K_EB},

    {"align", ALIGN_K, K_MRI},
    {"ALIAS", ALIAS, K_MRI},
    {"alias", ALIAS, K_MRI},
    {"ALIGNMOD", ALIGNMOD, K_MRI},
    {"alignmod", ALIGNMOD, K_MRI},
    {"BASE", BASE, K_MRI},
    {"base", BASE, K_MRI},
    {"CASE", CASE, K_MRI},
    {"case", CASE, K_MRI},
    {"CHIP", CHIP, K_MRI},
    {"chip", CHIP, K_MRI},
    {"END", ENDWORD, K_MRI},
    {"end", ENDWORD, K_MRI},
    {"extern", EXTERN, K_MRI | K_VERS_NODE},
    {"FORMAT", FORMAT, K_MRI},
    {"format", FORMAT, K_MRI},
    {"LIST", LIST, K_MRI},
    {"list", LIST, K_MRI},
    {"LOAD", LOAD, K_MRI},
    {"load", LOAD, K_MRI},
    {"NAME", NAMEWORD, K_MRI},
    {"name", NAMEWORD, K_MRI},
    {"ORDER", ORDER, K_MRI},
    {"order", ORDER, K_MRI},
    {"PUBLIC", PUBLIC, K_MRI},
    {"public", PUBLIC, K_MRI},
    {"SECT", SECT, K_MRI},
    {"sect", SECT, K_MRI},
    {"START", START, K_MRI},
    {"start", START, K_MRI},
    {"TRUNCATE", TRUNCATE, K_MRI},
    {"truncate", TRUNCATE, K_MRI},

    {"global", GLOBAL, K_VERS_NODE},
    {"local", LOCAL, K_VERS_NODE},
};

// Built on the first call and then shared. Keys and values point into the static keywords array,
// so nothing in the table needs freeing.
const std::unordered_map<std::string_view, const keyword *> &keyword_table() {
  static const std::unordered_map<std::string_view, const keyword *> table = [] {
    std::unordered_map<std::string_view, const keyword *> t;
    for (const keyword &k : keywords) t.emplace(k.text, &k);
    return t;
  }();
  return table;
}

// States without keywords, such as STATE_DEFSYMEXP, give 0, which matches no row's mask and so
// turns the whole lookup off.
unsigned state_bit(int state) {
  switch (state) {
    case STATE_SCRIPT: return K_SCRIPT;
    case STATE_EXPRESSION: return K_EXPRESSION;
    case STATE_BOTH: return K_BOTH;
    case STATE_MRI: return K_MRI;
    case STATE_VERS_NODE: return K_VERS_NODE;
    default: return 0;
  }
}

// Returns 0 when the text is no keyword or is none in this state, and the caller then treats it as
// a name. MAX, for example, is MAX_K in EXPRESSION and BOTH but an ordinary name in SCRIPT.
int keyword_token(std::string_view text, int state) {
  auto it = keyword_table().find(text);
  if (it == keyword_table().end() || (it->second->states & state_bit(state)) == 0) return 0;
  return it->second->token;
}

/* Character classes of names by state.  */
bool script_name_char(unsigned char c) { return ISALNUM(c) || (c != 0 && strchr("_.$/\\~+-,=:*?[]", c) != nullptr); }

// Differs from expr_follow_char by "," and "=", which may continue a name here but end it in
// EXPRESSION and MRI. The test for zero, here and in its neighbours, is needed because strchr also
// finds the terminator of its string.
bool both_follow_char(unsigned char c) { return ISALNUM(c) || (c != 0 && strchr("_.$/\\~+-:[],=", c) != nullptr); }

bool expr_follow_char(unsigned char c) { return ISALNUM(c) || (c != 0 && strchr("_.$/\\~+-:[]", c) != nullptr); }

bool defsym_first_char(unsigned char c) { return ISALPHA(c) || (c != 0 && strchr("_.$/\\~", c) != nullptr); }

// Has no "+", "-" or "=", so "a=b-4" splits into a, =, b, - and 4. In EXPRESSION "b-4" would be a
// single name.
bool defsym_follow_char(unsigned char c) { return ISALNUM(c) || (c != 0 && strchr("_.$/\\~", c) != nullptr); }

bool is_eof_char(const lex_input *in, size_t at) { return at >= in->length; }

// Gives zero past the end, but the text may hold zero bytes of its own, so callers that must tell
// the two apart also ask is_eof_char.
char at_char(size_t at) { return at < current_input->length ? current_input->text[at] : '\0'; }

/* Length of the name starting at p in the current state, 0 for none.  */
size_t name_length(size_t p, int state) {
  unsigned char c = static_cast<unsigned char>(at_char(p));
  if (is_eof_char(current_input, p)) return 0;
  size_t q = p;
  switch (state) {
    // In SCRIPT the first character follows the same rule as the rest, so a name may begin with a
    // digit or a wildcard: "12ab" is a name of 4, longer than the number 12.
    case STATE_SCRIPT:
      while (!is_eof_char(current_input, q) && script_name_char(static_cast<unsigned char>(at_char(q)))) ++q;
      return q - p;
    case STATE_BOTH:
    case STATE_EXPRESSION:
    case STATE_MRI: {
      bool (*follow)(unsigned char) = state == STATE_BOTH ? both_follow_char : expr_follow_char;
      // A digit, "+" or "-" may continue a name but not start one. "/" and "~" start one only when
      // a name character follows, so the "/" in "a / b" is left to match_operator while "/lib" is
      // a name.
      if (ISALPHA(c) || c == '_' || c == '.' || c == '$' || c == '\\')
        ++q;
      else if ((c == '/' || c == '~') && !is_eof_char(current_input, p + 1) &&
               follow(static_cast<unsigned char>(at_char(p + 1))))
        ++q;
      else
        return 0;
      while (!is_eof_char(current_input, q) && follow(static_cast<unsigned char>(at_char(q)))) ++q;
      return q - p;
    }
    case STATE_DEFSYMEXP:
      if (!defsym_first_char(c)) return 0;
      ++q;
      while (!is_eof_char(current_input, q) && defsym_follow_char(static_cast<unsigned char>(at_char(q)))) ++q;
      return q - p;
    default: return 0;
  }
}

bool is_hex(char c) { return ISXDIGIT(static_cast<unsigned char>(c)); }

/* The number rules: the length of the longest number at p (0 for none);
   value, digit string and the form are filled for that length.  */
struct number_match {
  size_t length;
  kodo_vma value;
  char *str;
};

// Stops at the first digit too large for the base and returns what it has so far. The caller
// passes the length without the base letter.
kodo_vma convert_in_base(const char *text, size_t length, int base) {
  kodo_vma value = 0;
  for (size_t i = 0; i < length; ++i) {
    int digit = hex_value[static_cast<unsigned char>(text[i])];
    if (digit >= base) break;
    kodo_vma next = value * static_cast<kodo_vma>(base) + static_cast<kodo_vma>(digit);
    // Undoes the step to detect a wrapped multiplication: if value * base did not fit, dividing
    // back gives less than value, and the result becomes all ones. With a 64-bit kodo_vma
    // seventeen hex digits "F" end here.
    if ((next - static_cast<kodo_vma>(digit)) / static_cast<kodo_vma>(base) != value) return ~kodo_vma(0);
    value = next;
  }
  return value;
}

// Tries two notations and keeps the longer match. The str in the result is allocated or null and
// belongs to the caller, so every path in scan that has called this must free it.
number_match match_number(size_t p, int state) {
  number_match best = {0, 0, nullptr};
  const char *t = current_input->text;
  size_t end = current_input->length;
  char c = at_char(p);
  if (p >= end) return best;

  /* Rule a: decimal, 0x hex, $ hex, each with an optional K or M.  */
  size_t q = p;
  size_t digits_at = 0, digits_end = 0;
  int form = 0; /* 1 decimal/octal, 2 0x, 3 $ */
  // "$" marks hex only when a hex digit follows. In DEFSYMEXP it is left alone, since "$" can
  // start a symbol name there.
  if (c == '$' && state != STATE_DEFSYMEXP && p + 1 < end && is_hex(t[p + 1])) {
    q = p + 1;
    while (q < end && is_hex(t[q])) ++q;
    form = 3;
    digits_at = p + 1;
    digits_end = q;
  } else if (ISDIGIT(static_cast<unsigned char>(c))) {
    // Asks for a digit after the "x", so a bare "0x" is matched here as the number 0 alone.
    if (c == '0' && p + 2 < end && (t[p + 1] == 'x' || t[p + 1] == 'X') && is_hex(t[p + 2])) {
      q = p + 2;
      while (q < end && is_hex(t[q])) ++q;
      form = 2;
      digits_at = p + 2;
      digits_end = q;
    } else {
      while (q < end && ISDIGIT(static_cast<unsigned char>(t[q]))) ++q;
      form = 1;
      digits_at = p;
      digits_end = q;
    }
  }
  if (form != 0) {
    int shift = 0;
    if (q < end && (t[q] == 'K' || t[q] == 'k'))
      shift = 10, ++q;
    else if (q < end && (t[q] == 'M' || t[q] == 'm'))
      shift = 20, ++q;
    // The "$" is left out because convert_in_base knows digits only, while "0x" stays in so that
    // kodo_scan_vma can tell the base from the prefix.
    std::string text(t + (form == 3 ? digits_at : p), t + digits_end);
    kodo_vma value =
        form == 3 ? convert_in_base(text.c_str(), text.size(), 16) : kodo_scan_vma(text.c_str(), nullptr, 0);
    // Counts the suffix too. "4K" has length 2 and value 4 << 10 = 4096; "1M" gives 1 << 20 =
    // 1048576.
    best.length = q - p;
    best.value = value << shift;
    // The digits are kept only for 0x numbers without a suffix, as a shift would make text and
    // value disagree. "0x0010" keeps "0010", leading zeros included and the prefix removed.
    if (form == 2 && shift == 0) {
      size_t n = digits_end - digits_at;
      best.str = static_cast<char *>(xmalloc(n + 1));
      memcpy(best.str, t + digits_at, n);
      best.str[n] = '\0';
    }
  }

  /* Rule b (EXPRESSION and MRI): hex digits and a base letter.  */
  if (state == STATE_EXPRESSION || state == STATE_MRI) {
    // Takes every hex digit first. H, X and O are not among them and so stand just after the run,
    // but B and D are hex digits themselves and have to be looked for inside it, from the end
    // backwards. "101B" is a run of 4 whose last character makes it binary 5.
    size_t r = p;
    while (r < end && is_hex(t[r])) ++r;
    size_t len = 0;
    char base_letter = 0;
    if (r > p && r < end && strchr("HhXxOo", t[r]) != nullptr)
      len = r - p + 1, base_letter = t[r];
    else
      for (size_t j = r; j > p + 1; --j)
        if (strchr("BbDd", t[j - 1]) != nullptr) {
          len = j - p;
          base_letter = t[j - 1];
          break;
        }
    // Only a longer match replaces the first one. For "0x10" this rule sees just "0x", length 2,
    // and the 4 characters found above stay; for "10H" it sees 3 against 2 and the value becomes
    // 16.
    if (len > best.length) {
      int base;
      switch (base_letter) {
        case 'H':
        case 'h':
        case 'X':
        case 'x': base = 16; break;
        case 'O':
        case 'o': base = 8; break;
        case 'B':
        case 'b': base = 2; break;
        default: base = 10; break;
      }
      // The digit string belongs to the match being given up, so it is freed before the new length
      // and value go in.
      free(best.str);
      best.str = nullptr;
      best.length = len;
      best.value = convert_in_base(t + p, len - 1, base);
    }
  }
  return best;
}

/* Operators and punctuation (SCRIPT, EXPRESSION, BOTH, MRI).  */
size_t match_operator(size_t p, int *token) {
  // The first row that fits is taken, so an operator must stand before any shorter one that begins
  // it: "<<=" before "<<". Single characters are tried after the whole table.
  static const struct {
    const char *text;
    int token;
  } multi[] = {
      {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"+=", PLUSEQ}, {"-=", MINUSEQ}, {"*=", MULTEQ}, {"/=", DIVEQ},
      {"&=", ANDEQ},     {"|=", OREQ},      {"||", OROR},   {"&&", ANDAND},  {"==", EQ},     {"!=", NE},
      {">=", GE},        {"<=", LE},        {"<<", LSHIFT}, {">>", RSHIFT},
  };
  const char *t = current_input->text + p;
  size_t left = current_input->length - p;
  for (const auto &m : multi) {
    size_t n = strlen(m.text);
    if (n <= left && memcmp(t, m.text, n) == 0) {
      *token = m.token;
      return n;
    }
  }
  // A single character is its own token code, the usual convention for Bison grammars.
  if (left > 0 && *t != '\0' && strchr("[](){}<>,;:=&|~!?*+-/%", *t) != nullptr) {
    *token = static_cast<unsigned char>(*t);
    return 1;
  }
  return 0;
}

/* Names and numbers' digits handed to the parser live as long as the
   program: statements, symbols and sections keep pointing at them.  */
obstack token_texts;
// The obstack is set up on the first save, so no start-up call is needed.
bool token_texts_ready;

// Copies n bytes and adds a terminating zero. Tokens need the copy because free_input releases the
// input's text while the parser may still hold the name.
char *save_text(const char *text, size_t n) {
  if (!token_texts_ready) {
    _obstack_begin(&token_texts, 4000, 0, xmalloc, free);
    token_texts_ready = true;
  }
  return static_cast<char *>(obstack_copy0(&token_texts, text, n));
}

char *copy_text(size_t p, size_t n) { return save_text(current_input->text + p, n); }

bool in_comment_state(int state) {
  return state == STATE_SCRIPT || state == STATE_EXPRESSION || state == STATE_BOTH || state == STATE_VERS_START ||
         state == STATE_VERS_SCRIPT || state == STATE_VERS_NODE;
}

/* Skips a block comment whose "/" and "*" end just before p.  */
void skip_comment(size_t *p) {
  size_t q = *p;
  for (;;) {
    // The position is moved to the end before the message, so the unfinished comment counts as
    // read.
    if (q >= current_input->length) {
      current_input->pos = q;
      einfo(_("%F%P: EOF in comment\n"));
    }
    char c = current_input->text[q++];
    if (c == '\n')
      ++lineno;
    else if (c == '*' && q < current_input->length && current_input->text[q] == '/') {
      ++q;
      break;
    }
  }
  *p = q;
}

// Takes the position as an argument because scan has already moved pos past the character.
// Unprintable bytes are shown in octal: byte 1 becomes "\001".
void invalid_character(size_t p) {
  unsigned char c = static_cast<unsigned char>(current_input->text[p]);
  char buf[8];
  if (ISPRINT(c))
    buf[0] = static_cast<char>(c), buf[1] = '\0';
  else
    snprintf(buf, sizeof buf, "\\%03o", c);
  const char *suffix;
  switch (yy_state) {
    case STATE_EXPRESSION:
    case STATE_BOTH:
    case STATE_DEFSYMEXP: suffix = " in expression"; break;
    default: suffix = " in script"; break;
  }
  lex_warn_invalid(suffix, buf);
}

// Takes over text, which must come from xmalloc since free_input passes it to free.
lex_input *new_input(char *text, size_t length, bool from_file) {
  lex_input *in = static_cast<lex_input *>(xmalloc(sizeof(lex_input)));
  in->text = text;
  in->length = length;
  in->pos = 0;
  in->from_file = from_file;
  return in;
}

void push_input(lex_input *in, const char *name, bool is_file) {
  if (include_stack_ptr >= max_include_depth) {
    if (is_file)
      einfo(_("%F:includes nested too deeply\n"));
    else
      einfo(_("%F: macros nested too deeply\n"));
  }
  file_name_stack[include_stack_ptr] = name;
  lineno_stack[include_stack_ptr] = lineno;
  include_stack[include_stack_ptr] = current_input;
  ++include_stack_ptr;
  lineno = 1;
  current_input = in;
  last_input_from_file = is_file;
}

// Accepts null, which end_of_input passes when no input is open.
void free_input(lex_input *in) {
  if (in != nullptr) {
    free(in->text);
    free(in);
  }
}

/* The current input is exhausted: 0 when it was the outermost, END when a
   suspended one resumes.  */
int end_of_input() {
  free_input(current_input);
  current_input = nullptr;
  if (include_stack_ptr == 0) return 0;
  --include_stack_ptr;
  current_input = include_stack[include_stack_ptr];
  // The outermost input was just removed, so there is no slot below it to take a name from; lineno
  // and lnkfile_input_filename keep their last values.
  if (include_stack_ptr == 0) return 0;
  // The name sits one slot lower than the line number. Going from two inputs to one, the pointer
  // is now 1: slot 0 has the outer input's name, slot 1 the line at which it was suspended.
  lnkfile_input_filename = file_name_stack[include_stack_ptr - 1];
  lineno = lineno_stack[include_stack_ptr];
  last_input_from_file = current_input->from_file;
  return END;
}

int entry_token() {
  int kind = parser_input;
  // Cleared at once so that the token is delivered a single time; the next yylex call goes on to
  // scan.
  parser_input = input_none;
  switch (kind) {
    case input_script: return INPUT_SCRIPT;
    case input_mri_script: return INPUT_MRI_SCRIPT;
    case input_version_script: return INPUT_VERSION_SCRIPT;
    case input_dynamic_list: return INPUT_DYNAMIC_LIST;
    case input_defsym: return INPUT_DEFSYM;
    default: FAIL();
  }
}

}  // namespace

bool lnklex_input_is_file() { return last_input_from_file; }

void lex_warn_invalid(const char *suffix, const char *text) {
  /* An unrecognised input being tried as a script: a stray character
     shows it is no script after all.  */
  if (lnkfile_assumed_script) {
    kodo_set_error(kodo_error_file_not_recognized);
    einfo(_("%F%s: file not recognized: %E\n"), lnkfile_input_filename);
  }
  einfo(_("%P:%S: ignoring invalid character `%s'%s\n"), text, suffix);
}

void lex_push_file(FILE *stream, const char *name) {
  /* The whole file is read into one growing buffer.  */
  size_t capacity = 16384, length = 0;
  // Becomes the input's text at the end of the function. The stream is not closed here; that stays
  // with the caller.
  char *text = static_cast<char *>(xmalloc(capacity));
  for (;;) {
    // Growing before the read keeps the requested size above zero, so a count of 0 from fread
    // means end of file or an error, never a full buffer.
    if (length == capacity) {
      capacity *= 2;
      text = static_cast<char *>(xrealloc(text, capacity));
    }
    size_t n = fread(text + length, 1, capacity - length, stream);
    /* A file only tried as a script ends at its first stray character:
       a zero byte needs nothing after it (a device never ends).  */
    bool stray = lnkfile_assumed_script && memchr(text + length, 0, n);
    length += n;
    if (stray) break;
    if (n == 0) {
      if (ferror(stream)) {
        free(text);
        einfo(_("%F%P: read in flex scanner failed\n"));
      }
      break;
    }
  }
  push_input(new_input(text, length, true), name, true);
}

// The result of end_of_input is discarded, so the parser gets no END token for an input given up
// this way.
void lex_drop_input() {
  if (current_input == nullptr) return;
  end_of_input();
}

// The string is copied because the input frees its text when done; the caller keeps its own.
// "redirect" stands in for a file name.
void lex_redirect(const char *string) {
  size_t length = strlen(string);
  char *text = static_cast<char *>(xmalloc(length + 1));
  memcpy(text, string, length + 1);
  push_input(new_input(text, length, false), "redirect", false);
}

namespace {

void push_state(int state) {
  /* The stack has room for deeper nesting than scripts can reach; a
     deeper push keeps the newest states.  */
  if (state_stack_ptr < max_state_depth) state_stack[state_stack_ptr++] = yy_state;
  yy_state = state;
}

}  // namespace

void lnklex_script() { push_state(STATE_SCRIPT); }
void lnklex_expression() { push_state(STATE_EXPRESSION); }
void lnklex_both() { push_state(STATE_BOTH); }
void lnklex_defsym() { push_state(STATE_DEFSYMEXP); }
void lnklex_mri_script() { push_state(STATE_MRI); }
void lnklex_version_script() { push_state(STATE_VERS_START); }
void lnklex_version_file() { push_state(STATE_VERS_SCRIPT); }

// With nothing on the stack the state stays as it is.
void lnklex_popstate() {
  if (state_stack_ptr > 0) yy_state = state_stack[--state_stack_ptr];
}

int lnklex_current_state() { return yy_state; }

namespace {

// Loops over blanks, comments and stray characters until a token is found. Before each return or
// new round current_input->pos is moved past what was used, which is all that the next call goes
// by.
int scan() {
  yylval.bigint_str = nullptr;
  yylval.name = nullptr;
  for (;;) {
    if (current_input == nullptr) return 0;
    size_t p = current_input->pos;
    const char *t = current_input->text;
    size_t end = current_input->length;
    if (p >= end) {
      // This may free the buffer that t points into, so nothing read from the input above may be
      // used after it.
      int token = end_of_input();
      if (token != END) {
        if (token == 0) return 0;
        continue;
      }
      return END;
    }
    char c = t[p];
    int state = yy_state;

    if (state == STATE_INITIAL) {
      fputc(c, stdout);
      current_input->pos = p + 1;
      continue;
    }

    /* Line ends and blanks.  */
    if (c == '\n') {
      current_input->pos = p + 1;
      if (state == STATE_DEFSYMEXP) {
        fputc('\n', stdout);
        continue;
      }
      ++lineno;
      // Line ends are tokens in MRI, where a command ends with its line; in the other states that
      // reach this point they only advance the counter.
      if (state == STATE_MRI) {
        return NEWLINE;
      }
      continue;
    }
    if ((c == ' ' || c == '\t' || c == '\r') && state != STATE_DEFSYMEXP) {
      current_input->pos = p + 1;
      continue;
    }

    /* Comments.  */
    if (c == '/' && p + 1 < end && t[p + 1] == '*' && in_comment_state(state)) {
      size_t q = p + 2;
      skip_comment(&q);
      current_input->pos = q;
      continue;
    }
    if (c == '#' &&
        (state == STATE_MRI || state == STATE_VERS_START || state == STATE_VERS_SCRIPT || state == STATE_VERS_NODE)) {
      size_t q = p;
      while (q < end && t[q] != '\n') ++q;
      // An MRI "#" comment swallows its line end, so it yields no NEWLINE and the line must be
      // counted here. In the version states the line end is left for the next round, which counts
      // it.
      if (state == STATE_MRI && q < end) {
        ++q;
        ++lineno;
      }
      current_input->pos = q;
      continue;
    }
    // Here the line end stays unread and still gives NEWLINE. A "*" or ";" directly before the
    // line end is not a comment but an operator token.
    if ((c == '*' || c == ';') && state == STATE_MRI && p + 1 < end && t[p + 1] != '\n') {
      size_t q = p;
      while (q < end && t[q] != '\n') ++q;
      current_input->pos = q;
      continue;
    }

    /* Version-script states.  */
    if (state == STATE_VERS_START || state == STATE_VERS_SCRIPT || state == STATE_VERS_NODE) {
      if (c == '{') {
        current_input->pos = p + 1;
        // These changes assign yy_state directly instead of pushing, so one lnklex_popstate still
        // leads back to the state before the version script.
        if (state == STATE_VERS_START)
          yy_state = STATE_VERS_SCRIPT;
        else if (state == STATE_VERS_SCRIPT) {
          yy_state = STATE_VERS_NODE;
          vers_node_nesting = 0;
        } else
          ++vers_node_nesting;
        return '{';
      }
      if (state != STATE_VERS_START) {
        if (c == '}') {
          current_input->pos = p + 1;
          // For "{ extern { } }" the count goes 0, 1, 0, -1: the inner brace leaves the state
          // alone and the last one returns to STATE_VERS_SCRIPT.
          if (state == STATE_VERS_NODE && --vers_node_nesting < 0) yy_state = STATE_VERS_SCRIPT;
          return '}';
        }
        if (c == ';' || c == ',' || c == ':') {
          current_input->pos = p + 1;
          return c;
        }
      }
      if (state == STATE_VERS_SCRIPT && (ISALPHA(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$')) {
        size_t q = p + 1;
        while (q < end && (ISALNUM(static_cast<unsigned char>(t[q])) || t[q] == '_' || t[q] == '.')) ++q;
        yylval.name = copy_text(p, q - p);
        current_input->pos = q;
        return VERS_TAG;
      }
      if (state == STATE_VERS_NODE) {
        auto ident_char = [](unsigned char ch) {
          return ISALPHA(ch) || (ch != 0 && strchr("_.$*?!-^\\[]", ch) != nullptr);
        };
        if (ident_char(static_cast<unsigned char>(c))) {
          size_t q = p + 1;
          // A double colon is part of the name and a single one ends it, so "a::b" is one
          // identifier while "global:" gives the keyword and then ":".
          for (;;) {
            if (q < end && (ident_char(static_cast<unsigned char>(t[q])) || ISDIGIT(static_cast<unsigned char>(t[q]))))
              ++q;
            else if (q + 1 < end && t[q] == ':' && t[q + 1] == ':')
              q += 2;
            else
              break;
          }
          int kw = keyword_token(std::string_view(t + p, q - p), state);
          current_input->pos = q;
          if (kw != 0) {
            return kw;
          }
          yylval.name = copy_text(p, q - p);
          return VERS_IDENTIFIER;
        }
      }
    }

    /* Quoted names.  */
    if (c == '"' &&
        (state == STATE_SCRIPT || state == STATE_EXPRESSION || state == STATE_BOTH || state == STATE_VERS_NODE)) {
      const void *close = memchr(t + p + 1, '"', end - p - 1);
      // Without a closing quote the text falls through, and the quote itself is reported as a
      // stray character. A quoted name skips the keyword lookup, so "ALIGN" in quotes is a NAME,
      // and an empty pair gives an empty string, not null.
      if (close != nullptr) {
        size_t q = static_cast<size_t>(static_cast<const char *>(close) - t);
        yylval.name = copy_text(p + 1, q - p - 1);
        current_input->pos = q + 1;
        return NAME;
      }
    }

    /* The longest of: operator, number, keyword or name, LNAME.  */
    bool tokens_state = state == STATE_SCRIPT || state == STATE_EXPRESSION || state == STATE_BOTH || state == STATE_MRI;
    if (tokens_state || state == STATE_DEFSYMEXP) {
      int op_token = 0;
      size_t op_len = 0;
      if (tokens_state)
        op_len = match_operator(p, &op_token);
      else if (c == '-' || c == '+' || c == '=')
        op_len = 1, op_token = static_cast<unsigned char>(c);
      number_match num = match_number(p, state);
      size_t nm_len = name_length(p, state);
      size_t lname_len = 0;
      // "-lfoo" has length 5 and yields the name "foo". At least one name character must follow
      // the "l"; otherwise "-" is an operator.
      if ((state == STATE_BOTH || state == STATE_EXPRESSION) && c == '-' && p + 1 < end && t[p + 1] == 'l') {
        bool (*follow)(unsigned char) = state == STATE_BOTH ? both_follow_char : expr_follow_char;
        size_t q = p + 2;
        while (q < end && follow(static_cast<unsigned char>(t[q]))) ++q;
        if (q > p + 2) lname_len = q - p;
      }

      /* In SCRIPT a name that starts with the comment opener is no
         name: the comment is skipped.  */
      if (state == STATE_SCRIPT && c == '/' && p + 1 < end && t[p + 1] == '*') {
        free(num.str);
        size_t q = p + 2;
        skip_comment(&q);
        current_input->pos = q;
        continue;
      }

      size_t best = op_len;
      if (num.length > best) best = num.length;
      if (lname_len > best) {
        free(num.str);
        yylval.name = copy_text(p + 2, lname_len - 2);
        current_input->pos = p + lname_len;
        return LNAME;
      }
      // Strictly longer, so ties go to the operator or number: in SCRIPT "+=" and "10" are also
      // names of length 2 but come out as PLUSEQ and INT.
      if (nm_len > best) {
        free(num.str);
        std::string_view text(t + p, nm_len);
        current_input->pos = p + nm_len;
        // The lookup uses the whole match, so a keyword that merely begins a longer name is not
        // seen: "ALIGNED" is a name.
        int kw = keyword_token(text, state);
        if (kw != 0) {
          if (kw == LIST) {
            /* LIST takes the rest of its line.  */
            size_t q = current_input->pos;
            while (q < end && t[q] != '\n') ++q;
            // Stops before the line end, so the parser still gets its NEWLINE.
            current_input->pos = q;
          }
          return kw;
        }
        yylval.name = copy_text(p, nm_len);
        return NAME;
      }
      if (best > 0) {
        if (num.length == best && num.length >= op_len) {
          current_input->pos = p + num.length;
          yylval.integer = num.value;
          // The digits move to lasting storage before the temporary copy is freed; bigint_str
          // stays null for numbers that kept none.
          yylval.bigint_str = num.str != nullptr ? save_text(num.str, strlen(num.str)) : nullptr;
          free(num.str);
          return INT;
        }
        free(num.str);
        /* A keyword as long as the operator run cannot happen: keywords
           are made of name characters only.  */
        current_input->pos = p + op_len;
        return op_token;
      }
      free(num.str);
    }

    /* Nothing matches.  */
    current_input->pos = p + 1;
    invalid_character(p);
  }
}

}  // namespace

int yylex() {
  int token;
  if (parser_input != input_none)
    token = entry_token();
  else
    token = scan();
  // Repeats the token code inside the value, for code that has only yylval at hand.
  yylval.token = token;
  return token;
}
