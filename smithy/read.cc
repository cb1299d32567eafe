// The statement reader: classifies each statement as a label, an assignment,
// a local label, a directive, a macro call or an instruction and hands it to
// its handler; also the small parsing routines every directive uses.
#include "smithy/as.h"

// Drives assembly of a source: read_a_source_file fetches buffers from the input layer, looks at
// the first character of each statement and passes it to a label, directive, macro or instruction
// path. The handlers share one cursor, input_line_pointer, and must leave it past what they
// consumed, since the loop resumes from there. Macros, includes and #APP blocks push a new input
// level and then reload both the cursor and buffer_limit. read_begin must have filled the
// directive hash and the character tables before any statement is read.
char *input_line_pointer;
// End of the current buffer. It belongs together with input_line_pointer: whoever calls
// input_scrub_next_buffer has to update both, or the bounds checks compare pointers of different
// buffers.
char *buffer_limit;
static char *buffer;
// Nonzero ends a statement: 1 for NUL and newline, 2 for the target's separator characters.
unsigned char is_end_of_line[256];
unsigned char lex_type[256];
obstack notes;
obstack cond_obstack;
// The label defined on the statement being read, or null. The read loop clears it when a new
// statement starts, so a directive after "name:" can still find it.
asm_symbol *line_label;
int mri_pending_align;

static asm_hash_table *po_hash;
static const char *pop_table_name;
// While 0, a duplicate directive name is fatal; once 1, a name that an earlier table already holds
// is accepted.
static int pop_override_ok;

// Window of text still to be handed out by scrub_from_string; read_app_block sets both ends before
// scrubbing.
static char *scrub_string;
static char *scrub_string_end;
static bool end_of_file_reached;

// A NUL byte inside the text (not the one that ends each buffer).
static inline bool stray_nul(const char *p) { return *p == '\0' && p < buffer_limit; }

// The generic directive table.
static const pseudo_op_entry potable[] = {
    {"abort", s_abort, 0},
    {"align", s_align_ptwo, 0},
    {"altmacro", s_altmacro, 1},
    {"ascii", stringer, 8},
    {"asciz", stringer, 9},
    {"balign", s_align_bytes, 0},
    {"balignw", s_align_bytes, -2},
    {"balignl", s_align_bytes, -4},
    {"byte", cons, 1},
    {"comm", s_comm, 0},
    {"common", s_mri_common, 0},
    {"common.s", s_mri_common, 1},
    {"data", s_data, 0},
    {"dc", cons, 2},
    {"dc.a", cons, 0},
    {"dc.b", cons, 1},
    {"dc.d", float_cons, 'd'},
    {"dc.l", cons, 4},
    {"dc.s", float_cons, 'f'},
    {"dc.w", cons, 2},
    {"dc.x", float_cons, 'x'},
    {"dcb", s_space, 2},
    {"dcb.b", s_space, 1},
    {"dcb.d", s_float_space, 'd'},
    {"dcb.l", s_space, 4},
    {"dcb.s", s_float_space, 'f'},
    {"dcb.w", s_space, 2},
    {"dcb.x", s_float_space, 'x'},
    {"ds", s_space, 2},
    {"ds.b", s_space, 1},
    {"ds.d", s_space, 8},
    {"ds.l", s_space, 4},
    {"ds.p", s_space, 12},
    {"ds.s", s_space, 4},
    {"ds.w", s_space, 2},
    {"ds.x", s_space, 12},
    {"debug", s_ignore, 0},
    {"double", float_cons, 'd'},
    {"eject", listing_eject, 0},
    {"else", s_else, 0},
    {"elsec", s_else, 0},
    {"elseif", s_elseif, EX_ne},
    {"end", s_end, 0},
    {"endc", s_endif, 0},
    {"endif", s_endif, 0},
    {"endm", s_bad_end, 0},
    {"endr", s_bad_end, 1},
    {"endfunc", s_func, 1},
    {"equ", s_set, 0},
    {"equiv", s_set, 1},
    {"eqv", s_set, -1},
    {"err", s_err, 0},
    {"exitm", s_mexit, 0},
    {"error", s_errwarn, 1},
    {"extern", s_ignore, 0},
    {"fail", s_fail, 0},
    {"file", s_app_file, 0},
    {"appfile", s_app_file, 1},
    {"fill", s_fill, 0},
    {"float", float_cons, 'f'},
    {"format", s_ignore, 0},
    {"func", s_func, 0},
    {"global", s_globl, 0},
    {"globl", s_globl, 0},
    {"gnu_attribute", s_gnu_attribute, 0},
    {"hword", cons, 2},
    {"if", s_if, EX_ne},
    {"ifb", s_ifb, 1},
    {"ifc", s_ifc, 0},
    {"ifdef", s_ifdef, 0},
    {"ifeq", s_if, EX_eq},
    {"ifeqs", s_ifeqs, 0},
    {"ifge", s_if, EX_ge},
    {"ifgt", s_if, EX_gt},
    {"ifle", s_if, EX_le},
    {"iflt", s_if, EX_lt},
    {"ifnb", s_ifb, 0},
    {"ifnc", s_ifc, 1},
    {"ifndef", s_ifdef, 1},
    {"ifne", s_if, EX_ne},
    {"ifnes", s_ifeqs, 1},
    {"ifnotdef", s_ifdef, 1},
    {"incbin", s_incbin, 0},
    {"include", s_include, 0},
    {"int", cons, 4},
    {"irp", s_irp, 0},
    {"irep", s_irp, 0},
    {"irpc", s_irp, 1},
    {"irepc", s_irp, 1},
    {"lflags", s_ignore, 0},
    {"linefile", s_app_line, 0},
    {"appline", s_app_line, 1},
    {"linkonce", s_linkonce, 0},
    {"list", listing_list, 1},
    {"llen", listing_psize, 1},
    {"long", cons, 4},
    {"lsym", s_lsym, 0},
    {"macro", s_macro, 0},
    {"mexit", s_mexit, 0},
    {"mri", s_mri, 0},
    {".mri", s_mri, 0},
    {"name", s_ignore, 0},
    {"noaltmacro", s_altmacro, 0},
    {"noformat", s_ignore, 0},
    {"nolist", listing_list, 0},
    {"nopage", listing_nopage, 0},
    {"octa", cons, 16},
    {"offset", s_struct, 0},
    {"org", s_org, 0},
    {"p2align", s_align_ptwo, 0},
    {"p2alignw", s_align_ptwo, -2},
    {"p2alignl", s_align_ptwo, -4},
    {"page", listing_eject, 0},
    {"plen", listing_psize, 0},
    {"print", s_print, 0},
    {"psize", listing_psize, 0},
    {"purgem", s_purgem, 0},
    {"quad", cons, 8},
    {"reloc", s_reloc, 0},
    {"rep", s_rept, 0},
    {"rept", s_rept, 0},
    {"rva", s_rva, 4},
    {"sbttl", listing_title, 1},
    {"set", s_set, 0},
    {"short", cons, 2},
    {"single", float_cons, 'f'},
    {"skip", s_space, 0},
    {"sleb128", s_leb128, 1},
    {"spc", s_ignore, 0},
    {"stabd", s_stab, 'd'},
    {"stabn", s_stab, 'n'},
    {"stabs", s_stab, 's'},
    {"space", s_space, 0},
    {"string", stringer, 9},
    {"string8", stringer, 9},
    {"string16", stringer, 17},
    {"string32", stringer, 33},
    {"string64", stringer, 65},
    {"struct", s_struct, 0},
    {"text", s_text, 0},
    {"this_corvo_requires_the_vexa_assembler", s_ignore, 0},
    {"title", listing_title, 0},
    {"ttl", listing_title, 0},
    {"uleb128", s_leb128, 0},
    {"warning", s_errwarn, 0},
    {"weakref", s_weakref, 0},
    {"word", cons, 2},
    {"xcom", s_comm, 0},
    {"xdef", s_globl, 0},
    {"xstabs", s_xstab, 's'},
    {"xref", s_ignore, 0},
    {"zero", s_space, 0},
    {nullptr, nullptr, 0},
};

// An entry whose handler is null counts as not found, so a table can name a directive without
// providing it.
const pseudo_op_entry *pseudo_op_find(const char *name) {
  auto *pop = static_cast<const pseudo_op_entry *>(hash_find(po_hash, name));
  return pop && pop->handler ? pop : nullptr;
}

void pop_insert(const pseudo_op_entry *table) {
  // The hash keeps pointers into the table itself, which must therefore outlive it; a null name
  // ends the table.
  for (const pseudo_op_entry *pop = table; pop->name; ++pop) {
    const char *error = hash_insert(po_hash, pop->name, const_cast<pseudo_op_entry *>(pop));
    if (error && (!pop_override_ok || strcmp(error, "exists") != 0))
      anvil_fatal(_("error constructing %s pseudo-op table: %s"), pop_table_name, error);
  }
}

void read_begin() {
  po_hash = hash_new();
  pop_table_name = "md";
  // The target table goes first and may not contain duplicates. The later tables may repeat its
  // names, so the order of these insertions matters.
  pop_override_ok = 0;
  pop_insert(md_pseudo_table);
  pop_table_name = "obj";
  pop_override_ok = 1;
  pop_insert(elf_pseudo_table);
  pop_table_name = "standard";
  pop_insert(potable);
  pop_table_name = "cfi";
  pop_insert(cfi_pseudo_table);

  _obstack_begin(&notes, chunksize, 0, xmalloc, free);
  _obstack_begin(&cond_obstack, chunksize, 0, xmalloc, free);

  memset(lex_type, 0, sizeof lex_type);
  // Digits may continue a name but not begin one, which is what sends "1:" to read_local_label
  // instead of the named-statement path.
  for (int c = '0'; c <= '9'; ++c) lex_type[c] = LEX_NAME;
  for (const char *p = "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"; *p; ++p)
    lex_type[static_cast<unsigned char>(*p)] = LEX_NAME | LEX_BEGIN_NAME;
  // Bytes from 128 up are name characters, so symbols written in UTF-8 are read whole.
  for (int c = 128; c < 256; ++c) lex_type[c] = LEX_NAME | LEX_BEGIN_NAME;
  memset(is_end_of_line, 0, sizeof is_end_of_line);
  is_end_of_line[0] = 1;
  is_end_of_line[static_cast<unsigned char>('\n')] = 1;
  for (const char *p = ppc_line_separator_chars; *p; ++p) is_end_of_line[static_cast<unsigned char>(*p)] = 2;
  if (flag_mri) lex_type[static_cast<unsigned char>('?')] = LEX_NAME | LEX_BEGIN_NAME;
}

void read_print_statistics(FILE *file) { hash_print_statistics(file, "pseudo-op table", po_hash); }

// ---- Parsing routines -------------------------------------------------------------

void ignore_rest_of_line() {
  // Stops at any terminator, including a NUL or a separator such as those marked 2, and then steps
  // past it, so the cursor ends on the next statement.
  while (input_line_pointer < buffer_limit && !is_end_of_line[static_cast<unsigned char>(*input_line_pointer)])
    ++input_line_pointer;
  ++input_line_pointer;
}

void s_ignore(int) { ignore_rest_of_line(); }

static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

void demand_empty_rest_of_line() {
  skip_one_blank();
  unsigned char c = static_cast<unsigned char>(*input_line_pointer);
  // A NUL before buffer_limit is part of the text, not the end of the buffer, and falls through to
  // be reported as junk.
  if (is_end_of_line[c] && !stray_nul(input_line_pointer)) {
    ++input_line_pointer;
    return;
  }
  if (c >= 0x20 && c < 0x7f)
    anvil_bad(_("junk at end of line, first unrecognized character is `%c'"), c);
  else
    anvil_bad(_("junk at end of line, first unrecognized character valued 0x%x"),
              static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
  ignore_rest_of_line();
}

int is_it_end_of_statement() {
  // Consumes one blank even when the answer is no, but leaves the terminator for the caller to
  // consume.
  skip_one_blank();
  return is_end_of_line[static_cast<unsigned char>(*input_line_pointer)];
}

char *_find_end_of_line(char *s, int mri_string, int, int in_macro) {
  // Holds the open quote character or 0. The XOR below both opens and closes: '"' ^ '"' is 0
  // again, and the other kind of quote is ignored while one is open.
  char inquote = 0;
  bool inescape = false;
  for (;; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    bool control = c < 0x20 || c == 0x7f;
    if (is_end_of_line[c]) {
      // A separator inside quotes does not end the statement, but newline and NUL do, being
      // control characters. An MRI single-quoted string runs on over anything except those two. In
      // a macro, an escaped '@' is passed over as well.
      bool go_on = (inquote && !control) || (inquote == '\'' && flag_mri && c != '\n' && c != '\0') ||
                   (in_macro && inescape && c == '@');
      if (!go_on) break;
    }
    if (!inescape) {
      if (c == '"' && (inquote == 0 || inquote == '"'))
        inquote ^= '"';
      else if (mri_string && c == '\'' && (inquote == 0 || inquote == '\''))
        inquote ^= '\'';
    }
    // Backslashes pair up: in "a\\" the second one is itself escaped and clears the flag, so the
    // quote after it closes the string.
    inescape = !inescape && c == '\\';
  }
  if (inquote) anvil_warn(_("missing closing `%c'"), inquote);
  if (inescape) anvil_warn(_("stray `\\'"));
  return s;
}

char *find_end_of_line(char *s, int mri_string) { return _find_end_of_line(s, mri_string, 0, 0); }

int64_t get_absolute_expr(asm_expression *exp) {
  expression_and_evaluate(exp);
  // An absent expression quietly yields 0; any other non-constant yields 0 with an error. Callers
  // get a usable number either way.
  if (exp->op != EX_constant) {
    if (exp->op != EX_absent) anvil_bad(_("bad or irreducible absolute expression"));
    exp->add_number = 0;
  }
  return exp->add_number;
}

int64_t get_absolute_expression() {
  asm_expression exp;
  return get_absolute_expr(&exp);
}

char get_absolute_expression_and_terminator(int64_t *value) {
  *value = get_absolute_expression();
  // The terminator is consumed too. If it is an end of line, the cursor already stands on the next
  // statement, and a caller that still wants to check the line end must step back.
  return *input_line_pointer++;
}

kodo_section *get_known_segmented_expression(asm_expression *exp) {
  kodo_section *sec = expression(exp);
  // Both failure branches rewrite the expression to constant 0 in the absolute section, so the
  // caller can go on without testing for an error.
  if (exp->op == EX_illegal || exp->op == EX_absent || exp->op == EX_big || exp->op == EX_register) {
    anvil_bad(_("expected address expression"));
    exp->op = EX_constant;
    exp->add_number = 0;
    exp->add_symbol = exp->op_symbol = nullptr;
    sec = absolute_section();
  } else if (sec == undefined_section()) {
    // A symbol living in expr_section is an internal one made for an expression, so the message
    // leaves its name out.
    if (exp->add_symbol && S_GET_SEGMENT(exp->add_symbol) != expr_section)
      anvil_warn(_("symbol \"%s\" undefined; zero assumed"), S_GET_NAME(exp->add_symbol));
    else
      anvil_warn(_("some symbol undefined; zero assumed"));
    exp->op = EX_constant;
    exp->add_number = 0;
    exp->add_symbol = exp->op_symbol = nullptr;
    sec = absolute_section();
  }
  return sec;
}

void do_parse_cons_expression(asm_expression *exp) { expression(exp); }

// Returns one decoded character, or NOT_A_CHAR at the closing quote and at the end of the text. An
// escaped quote comes back as an ordinary character through the default case, so it does not end
// the string.
int next_char_of_string() {
  if (input_line_pointer >= buffer_limit) {
    // The text ended inside the string.
    anvil_warn(_("unterminated string; newline inserted"));
    return NOT_A_CHAR;
  }
  int c = static_cast<unsigned char>(*input_line_pointer++);
  switch (c) {
    case '"': return NOT_A_CHAR;
    case '\n':
      anvil_warn(_("unterminated string; newline inserted"));
      // The read loop counts a newline when it stands just before a statement, so one swallowed
      // inside a string has to be counted here.
      bump_line_counters();
      return c;
    case '\\':
      // A backslash as the very last character stands for itself.
      if (input_line_pointer >= buffer_limit) return c;
      c = static_cast<unsigned char>(*input_line_pointer++);
      switch (c) {
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
          long number = 0;
          int i = 0;
          // Steps back so that the loop reads the first digit as well.
          --input_line_pointer;
          // Up to three digits, base 8: \101 gives 1*64 + 0*8 + 1 = 65. The digits 8 and 9 are
          // accepted too, so \18 gives 8 + 8 = 16, and \777 is masked from 511 to 255.
          while (i < 3 && *input_line_pointer >= '0' && *input_line_pointer <= '9') {
            number = number * 8 + (*input_line_pointer++ - '0');
            ++i;
          }
          return static_cast<int>(number & 0xff);
        }
        case 'x':
        case 'X': {
          long number = 0;
          // Takes as many hex digits as follow and keeps the low eight bits: \x1234 gives 0x34,
          // and \x without digits gives 0.
          while (hex_value[static_cast<unsigned char>(*input_line_pointer)] < 16)
            number = (number * 16 + hex_value[static_cast<unsigned char>(*input_line_pointer++)]) & 0xff;
          return static_cast<int>(number);
        }
        case '\n':
          anvil_warn(_("unterminated string; newline inserted"));
          bump_line_counters();
          return '\n';
        default: return c;
      }
    default: return c;
  }
}

char *demand_copy_string(int *lenP) {
  skip_one_blank();
  if (*input_line_pointer != '"') {
    anvil_bad(_("missing string"));
    *lenP = 0;
    // On a missing string the rest of the line is already consumed, so after a null result the
    // caller must not demand the end of the line again.
    ignore_rest_of_line();
    return nullptr;
  }
  ++input_line_pointer;
  int c;
  while ((c = next_char_of_string()) != NOT_A_CHAR) obstack_1grow(&notes, static_cast<char>(c));
  // Measured before the NUL is added, so the length excludes it, while NULs written inside the
  // string are counted.
  int len = static_cast<int>(obstack_object_size(&notes));
  obstack_1grow(&notes, '\0');
  *lenP = len;
  // The copy lives on the notes obstack and stays there until it is freed from it.
  return static_cast<char *>(obstack_finish(&notes));
}

char *demand_copy_C_string(int *len_pointer) {
  char *s = demand_copy_string(len_pointer);
  // An embedded NUL makes strlen stop early: "a\0b" has length 3 but strlen 1.
  if (s && strlen(s) != static_cast<size_t>(*len_pointer)) {
    anvil_bad(_("this string may not contain '\\0'"));
    // Freeing on an obstack also releases whatever was allocated after s, so nothing else may be
    // put on notes in between.
    obstack_free(&notes, s);
    *len_pointer = 0;
    return nullptr;
  }
  return s;
}

void generate_lineno_debug() {
  if (debug_type == DEBUG_STABS)
    stabs_generate_asm_lineno();
  else if (debug_type == DEBUG_ECOFF)
    ecoff_generate_asm_lineno();
}

size_t scrub_from_string(char *buf, size_t size) {
  // Input callback for do_scrub_chars: hands out the window piecemeal and returns 0 once it is
  // empty.
  size_t left = static_cast<size_t>(scrub_string_end - scrub_string);
  if (size > left) size = left;
  memcpy(buf, scrub_string, size);
  scrub_string += size;
  return size;
}

void input_scrub_insert_file(char *path) {
  // The current cursor is passed along as the place to resume when the included file ends, so it
  // must already be past the directive.
  input_scrub_include_file(path, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

// Expects the cursor on the spot where the caller wrote a NUL over term. A result of 0 leaves
// cursor and NUL alone; 1 means term was put back and the expansion is now the current input.
int try_macro(char term, const char *line) {
  string_buffer out;
  const char *error = nullptr;
  if (!check_macro(line, &out, &error)) return 0;
  if (error) anvil_bad("%s", error);
  *input_line_pointer++ = term;
  // The cursor, now past the terminator, is where reading resumes after the expansion.
  input_scrub_include_sb(&out, input_line_pointer, 1);
  sb_kill(&out);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
  return 1;
}

void s_end(int) {
  // Looks at the operand in MRI mode and nothing more; read_named_statement recognises this
  // handler and stops the reading.
  if (flag_mri) {
    skip_one_blank();
    if (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)] && *input_line_pointer != '*' &&
        *input_line_pointer != '!')
      anvil_warn(_("start address not supported"));
  }
}

// ---- The reader -------------------------------------------------------------------

// Skips the statement at the input pointer for conditional assembly.
static void skip_statement() {
  // Quotes are honoured, so a separator inside a string does not cut a skipped statement in two.
  char *end = find_end_of_line(input_line_pointer, flag_mri);
  input_line_pointer = end < buffer_limit ? end + 1 : buffer_limit;
}

static bool mri_align_exempt(const pseudo_op_entry *pop) {
  // Directives that a pending MRI alignment must not disturb, such as byte data and byte-sized
  // space; the alignment stays pending for a later statement.
  void (*h)(int) = pop->handler;
  return (h == cons && pop->arg == 1) || (h == s_space && pop->arg == 1) || h == s_globl || h == s_ignore ||
         cond_handler_exempt_from_mri_align(h);
}

static void do_pending_mri_align() {
  do_align(1, nullptr, 0, 0);
  mri_pending_align = 0;
  // The label was defined before the padding went in, so it is moved to the address after it,
  // where the statement's data will start.
  if (line_label) {
    symbol_set_frag(line_label, frag_now);
    S_SET_VALUE(line_label, static_cast<kodo_vma>(frag_now_fix()));
  }
}

// The text between "#APP" and "#NO_APP" in a file read without the
// preprocessor: preprocessed and pushed as a text level.
static void read_app_block() {
  // The newline of the #APP line is stepped over here, out of sight of the read loop, and has to
  // be counted now.
  bump_line_counters();
  char *s = input_line_pointer + 4;  // after "APP\n"
  static const char marker[] = "#NO_APP\n";
  const size_t marker_len = sizeof marker - 1;
  char *ends = static_cast<char *>(memmem(s, static_cast<size_t>(buffer_limit - s), marker, marker_len));
  char *tmp_buf = nullptr;
  char *resume;
  // With the end marker in this buffer the text is used in place. Otherwise it is gathered in
  // tmp_buf, because fetching the next buffer may replace the current one.
  if (ends) {
    resume = ends + marker_len;
  } else {
    size_t tmp_len = static_cast<size_t>(buffer_limit - s);
    tmp_buf = static_cast<char *>(xmalloc(tmp_len + 1));
    memcpy(tmp_buf, s, tmp_len);
    int depth = input_file_nesting();
    resume = buffer_limit;
    for (;;) {
      char *start;
      char *limit = input_scrub_next_buffer(&start);
      if (!limit) break;  // end of input: resume at the old limit
      // A changed nesting level means the file ended without a marker; the new buffer belongs to
      // the outer level and must not join the block.
      if (input_file_nesting() != depth) {
        // The file ended and an outer level resumed: continue there.
        buffer_limit = limit;
        resume = start;
        break;
      }
      buffer_limit = limit;
      char *found = static_cast<char *>(memmem(start, static_cast<size_t>(limit - start), marker, marker_len));
      size_t num = static_cast<size_t>((found ? found : limit) - start);
      tmp_buf = static_cast<char *>(xrealloc(tmp_buf, tmp_len + num + 1));
      memcpy(tmp_buf + tmp_len, start, num);
      tmp_len += num;
      if (found) {
        resume = found + marker_len;
        break;
      }
      resume = limit;
    }
    s = tmp_buf;
    ends = tmp_buf + tmp_len;
  }

  scrub_string = s;
  scrub_string_end = ends;
  // One byte more than the input, so output no longer than the input leaves space over and
  // finishes in one pass.
  size_t new_length = static_cast<size_t>(ends - s) + 1;
  char *new_buf = static_cast<char *>(xmalloc(new_length));
  size_t used = 0;
  for (;;) {
    size_t space = new_length - used;
    size_t size = do_scrub_chars(scrub_from_string, new_buf + used, space);
    used += size;
    // A result shorter than the space offered means the source is drained. A completely filled
    // buffer may have more to come, so it grows by 100 bytes and the scrubber is called again.
    if (size < space) break;
    new_buf = static_cast<char *>(xrealloc(new_buf, new_length + 100));
    new_length += 100;
  }
  // Not earlier: scrub_string points into tmp_buf while scrubbing. It is null when the block lay
  // in one buffer, which free accepts.
  free(tmp_buf);

  string_buffer text;
  sb_new(&text);
  sb_add_buffer(&text, new_buf, static_cast<int>(used));
  free(new_buf);
  // Set before the push, so that reading continues behind the marker once the scrubbed text is
  // used up.
  input_line_pointer = resume;
  input_scrub_include_sb(&text, input_line_pointer, 0);
  sb_kill(&text);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

static void read_local_label(char c) {
  char *backup = input_line_pointer;
  long long temp = c - '0';
  bool too_large = false;
  while (*input_line_pointer >= '0' && *input_line_pointer <= '9') {
    temp = temp * 10 + (*input_line_pointer++ - '0');
    // Clamping keeps temp small enough that the next multiplication by ten cannot overflow,
    // however many digits follow. The error waits until a colon shows that this is a label.
    if (temp > 0x7fffffff) {
      too_large = true;
      temp = 0x7fffffff;
    }
  }
  bool dollar = input_line_pointer[0] == '$' && input_line_pointer[1] == ':';
  if (dollar || input_line_pointer[0] == ':') {
    if (too_large) {
      anvil_bad(_("local label number is too large"));
      ignore_rest_of_line();
      return;
    }
    long n = static_cast<long>(temp);
    if (dollar) {
      input_line_pointer += 2;
      // A dollar label may be defined once while it is in force, whereas a plain "1:" may recur,
      // each time as a new instance.
      if (dollar_label_defined(n)) anvil_fatal(_("label \"%d$\" redefined"), static_cast<int>(n));
      define_dollar_label(n);
      colon(dollar_label_name(n, 0));
    } else {
      ++input_line_pointer;
      // The instance is advanced before the name is built, so the name belongs to this definition
      // and not to the previous one.
      fb_label_instance_inc(n);
      colon(fb_label_name(n, 0));
    }
    return;
  }
  // Not a label: the statement is junk.
  input_line_pointer = backup - 1;
  // The cursor is back on the first digit, so "12 foo" is reported as junk starting with `1'.
  demand_empty_rest_of_line();
}

static void read_named_statement() {
  char *s = --input_line_pointer;
  // Puts a NUL over the character after the name and returns that character in c; it must be
  // written back before the rest of the line is parsed.
  char c = get_symbol_end();

  if (c == ':') {
    line_label = colon(s);
    *input_line_pointer++ = ':';
    // Returning here leaves a non-terminator before the cursor, so the loop treats the rest of the
    // line as the same statement and keeps line_label.
    if (*input_line_pointer == ' ') ++input_line_pointer;
    return;
  }
  if (c == '=' || ((c == ' ' || c == '\t') && input_line_pointer[1] == '=')) {
    // Finds a second '=' with or without a blank before the first: "x==1" and "x ==1" both pass
    // -1, and "x = 1" passes 1.
    bool twice = c == '=' ? input_line_pointer[1] == '=' : input_line_pointer[2] == '=';
    equals(s, twice ? -1 : 1);
    demand_empty_rest_of_line();
    return;
  }

  // Lowercased after the label and assignment cases, so symbols defined there keep their case
  // while directives, mnemonics and macro names ignore it.
  for (char *p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');

  if (*s == '.') {
    auto *pop = static_cast<const pseudo_op_entry *>(hash_find(po_hash, s + 1));
    if (pop && !pop->handler) pop = nullptr;
    if (pop && flag_mri && mri_pending_align && !mri_align_exempt(pop)) do_pending_mri_align();
    if (!pop) {
      if (macro_defined && try_macro(c, s)) return;
      anvil_bad(_("unknown pseudo-op: `%s'"), s);
      *input_line_pointer = c;
      s_ignore(0);
      return;
    }
    *input_line_pointer = c;
    if (c == ' ' || c == '\t') ++input_line_pointer;
    nobits_mark mark = nobits_mark_now();
    pop->handler(pop->arg);
    nobits_check_since(mark);
    // Compares the handler and not the name, so any directive mapped to s_end stops the reading.
    if (pop->handler == s_end) end_of_file_reached = true;
    return;
  }

  // An instruction or a macro call: the statement from its mnemonic to its end.
  *input_line_pointer = c;
  char *end = _find_end_of_line(input_line_pointer, 0, 1, 0);
  // The statement is cut off with a NUL for the macro and instruction parsers; endc remembers what
  // to put back.
  char endc = *end;
  *end = '\0';
  generate_lineno_debug();
  if (macro_defined) {
    // try_macro writes the terminator at the cursor, so the cursor has to stand on end first.
    // Macros are tried before instructions and can therefore replace a mnemonic.
    input_line_pointer = end;
    if (try_macro(endc, s)) return;
    *end = '\0';
  }
  if (flag_mri && mri_pending_align) do_pending_mri_align();
  nobits_mark mark = nobits_mark_now();
  md_assemble(s);
  nobits_check_since(mark);
  // Set from end regardless of where md_assemble left the cursor, so the next statement starts
  // right after this one.
  input_line_pointer = end;
  *input_line_pointer++ = endc;
}

void read_a_source_file(const char *name) {
  buffer = input_scrub_new_file(name);
  listing_file(name);
  listing_newline(nullptr);
  register_dependency(name);
  if (debug_type == DEBUG_STABS) stabs_generate_asm_file();

  // Reset for each source, since a .end in one file must not stop the next.
  end_of_file_reached = false;
  while (!end_of_file_reached && (buffer_limit = input_scrub_next_buffer(&input_line_pointer)) != nullptr) {
    listing_forget_statement();
    while (!end_of_file_reached && input_line_pointer < buffer_limit) {
      // Reads the byte before the cursor, so a buffer needs a valid byte in front of its first
      // character.
      bool new_statement = is_end_of_line[static_cast<unsigned char>(input_line_pointer[-1])] != 0;
      // A newline is counted when the following statement starts, not when it is consumed, so
      // messages about a statement carry its own line. A separator starts a statement without
      // advancing the line.
      if (new_statement && input_line_pointer[-1] == '\n') bump_line_counters();
      if (listing) listing_statement(input_line_pointer);
      if (new_statement) line_label = nullptr;

      char c = *input_line_pointer++;
      while (c == '\t' || c == ' ' || c == '\f') c = *input_line_pointer++;

      if (is_name_beginner(c)) {
        if (ignore_input()) {
          --input_line_pointer;
          skip_statement();
          continue;
        }
        read_named_statement();
        continue;
      }
      if (is_end_of_line[static_cast<unsigned char>(c)]) {
        // A real end of statement needs no work; a NUL inside the text is stepped back to and
        // reported as junk.
        if (stray_nul(input_line_pointer - 1)) {
          --input_line_pointer;
          demand_empty_rest_of_line();
        }
        continue;
      }
      if (c >= '0' && c <= '9') {
        if (ignore_input()) {
          --input_line_pointer;
          skip_statement();
          continue;
        }
        read_local_label(c);
        continue;
      }
      // The test for zero matters because strchr would match a NUL against the end of the string.
      if (c && strchr(ppc_line_comment_chars, c)) {
        if (strncmp(input_line_pointer, "APP\n", 4) == 0) {
          read_app_block();
          continue;
        }
        --input_line_pointer;
        ignore_rest_of_line();
        continue;
      }
      // Whatever is left cannot start a statement: it is skipped in a false conditional and
      // reported as junk otherwise.
      --input_line_pointer;
      if (ignore_input()) {
        skip_statement();
        continue;
      }
      demand_empty_rest_of_line();
    }
  }
  ppc_cleanup();
  input_scrub_close();
}
