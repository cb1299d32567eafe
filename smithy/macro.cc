// The macro processor.  It never assembles anything: it collects bodies,
// parses parameter and argument lists and substitutes text; the statement
// reader pushes the resulting text as an expansion level of the input stack.
#include "smithy/as.h"
#include "quill/safe-ctype.h"

#include <string>

// Collects macro and repeat bodies, binds arguments to parameters and builds the expanded text.
// define_macro takes the body from buffer_and_nest and the parameters from do_formals and enters
// the macro in macro_hash; check_macro finds it there, macro_expand fills each formal's actual
// text, and macro_expand_body substitutes it. Repeat blocks use the same collector without a table
// entry. The handlers at the end take the operands from the reader and push the result as input.
// macro_init must run before any lookup, and the mode flags it sets steer all the parsers.
int macro_defined;
// Counts the expansions finished without error and is what "\@" inserts. It goes up after the body
// is expanded, so each "\@" in one expansion gives the same number, starting with 0.
int macro_number;

static asm_hash_table *macro_hash;
static int macro_alternate;
static int macro_mri;
// When set, quoted arguments lose their quotes in alternate mode too.
static int macro_strip_at;
static macro_expr_callback macro_expr_fn;
// Numbers the LOCAL names. It is not reset, so names from different expansions do not clash.
static unsigned local_name_counter;

// The most text one expansion may produce: what the largest string buffer
// holds once the input stack has put a newline before it.  A repeat count is
// checked before any text is built.
static constexpr int max_expansion = sb_max_text;

// Takes 64 bits so that a caller can pass a computed size before narrowing it to int. Reaching the
// limit ends the run.
static void check_expansion_size(int64_t size) {
  if (size >= max_expansion) anvil_fatal(_("macro expansion of %d bytes or more is too long"), max_expansion);
}

static inline bool is_white(char c) { return c == ' ' || c == '\t'; }
// This target has no characters that may only end a name.
static inline bool is_name_ender(char) { return false; }
// Handles ASCII letters only, whatever the locale, so table keys come out the same everywhere.
static inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that end an argument read as a whole word.
static bool is_separator(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case ',':
    case '"':
    case ';':
    case '(':
    case ')': return true;
    // Angle brackets quote text only in these two modes; elsewhere they are ordinary operators
    // inside an argument.
    case '<':
    case '>': return macro_alternate || macro_mri;
    default: return false;
  }
}

static bool is_base_letter(char c) {
  switch (c) {
    case 'b':
    case 'B':
    case 'd':
    case 'D':
    case 'h':
    case 'H':
    case 'q':
    case 'Q': return true;
    default: return false;
  }
}

// Creates an empty macro table and sets the modes. The callback evaluates the expression after "%"
// in alternate mode.
void macro_init(int alternate, int mri, int strip, macro_expr_callback expression) {
  macro_hash = hash_new();
  macro_defined = 0;
  macro_alternate = alternate;
  macro_mri = mri;
  macro_strip_at = strip;
  macro_expr_fn = expression;
}

void macro_set_alternate(int alternate) { macro_alternate = alternate; }

void macro_mri_mode(int mri) { macro_mri = mri; }

// The caller still has to set the index and link the formal into a list; 0 is only a starting
// value.
static macro_formal *new_formal() {
  auto *formal = static_cast<macro_formal *>(xmalloc(sizeof(macro_formal)));
  sb_new(&formal->name);
  sb_new(&formal->default_value);
  sb_new(&formal->actual);
  formal->next = nullptr;
  formal->index = 0;
  formal->kind = FORMAL_OPTIONAL;
  return formal;
}

// Frees the structure too, so it must not be used on a formal that lives on the stack, as in
// expand_irp.
static void del_formal(macro_formal *formal) {
  sb_kill(&formal->actual);
  sb_kill(&formal->default_value);
  sb_kill(&formal->name);
  free(formal);
}

// Releases all that the entry owns except its name, which lies on the notes obstack and stays
// valid for messages and table keys.
static void free_macro(macro_entry *macro) {
  for (macro_formal *formal = macro->formals; formal;) {
    macro_formal *next = formal->next;
    del_formal(formal);
    formal = next;
  }
  hash_die(macro->formal_hash);
  sb_kill(&macro->body);
  free(macro);
}

// A name at the index: a name-start character and its name-part characters.
// In alternate mode one "&" right after it is skipped.
static int get_token(int idx, string_buffer *in, string_buffer *name) {
  // Appends to name without clearing it, so callers reset a reused buffer first. If no name starts
  // here, nothing is added; callers detect that by a length of 0.
  if (idx < in->len && is_name_beginner(in->ptr[idx])) {
    sb_add_char(name, in->ptr[idx++]);
    while (idx < in->len && is_part_of_name(in->ptr[idx])) sb_add_char(name, in->ptr[idx++]);
    if (idx < in->len && is_name_ender(in->ptr[idx])) sb_add_char(name, in->ptr[idx++]);
  }
  if (macro_alternate && idx < in->len && in->ptr[idx] == '&') ++idx;
  return idx;
}

static bool opens_string(char c) {
  return c == '"' || (c == '<' && (macro_alternate || macro_mri)) || (c == '\'' && macro_alternate);
}

// One or more quoted strings written back to back, without their quotes or
// brackets.
static int getstring(int idx, string_buffer *in, string_buffer *acc) {
  // Goes on as long as another string opens right after the last one.
  while (idx < in->len && opens_string(in->ptr[idx])) {
    if (in->ptr[idx] == '<') {
      // Counts inner brackets, which are kept as text: "<a<b>c>" gives "a<b>c".
      int nest = 0;
      ++idx;
      while (idx < in->len && (in->ptr[idx] != '>' || nest)) {
        // "!" takes the next character literally, so "<a!>b>" gives "a>b".
        if (in->ptr[idx] == '!') {
          ++idx;
          if (idx < in->len) sb_add_char(acc, in->ptr[idx++]);
        } else {
          if (in->ptr[idx] == '>') --nest;
          if (in->ptr[idx] == '<') ++nest;
          sb_add_char(acc, in->ptr[idx++]);
        }
      }
      // With no closing bracket this leaves the index one past the end. Callers must therefore
      // compare it with < or >=, not with ==.
      ++idx;  // the closing ">"
    } else {
      char quote = in->ptr[idx++];
      int escaped = 0;
      while (idx < in->len) {
        // Flips on each backslash in a row, so an even number of them does not escape the quote:
        // after two backslashes a quote still closes the string.
        escaped = in->ptr[idx - 1] == '\\' ? escaped ^ 1 : 0;
        if (macro_alternate && in->ptr[idx] == '!') {
          ++idx;
          if (idx < in->len) sb_add_char(acc, in->ptr[idx++]);
        } else if (escaped && in->ptr[idx] == quote) {
          // The backslash was copied on the step before, so the output keeps both it and the
          // quote.
          sb_add_char(acc, quote);
          ++idx;
        } else {
          if (in->ptr[idx] == quote) {
            ++idx;
            // A doubled quote stands for one quote character and the string goes on; a single one
            // ends it.
            if (idx >= in->len || in->ptr[idx] != quote) break;
          }
          sb_add_char(acc, in->ptr[idx++]);
        }
      }
    }
  }
  return idx;
}

// One argument into out.
static int get_any_string(int idx, string_buffer *in, string_buffer *out) {
  sb_reset(out);
  idx = sb_skip_white(idx, in);
  if (idx >= in->len) return idx;

  char c = in->ptr[idx];
  // A number such as h'1f, with its base in front: the whole word is copied, so that the
  // apostrophe does not open a string.
  if (in->len > idx + 2 && in->ptr[idx + 1] == '\'' && is_base_letter(c)) {
    while (idx < in->len && !is_separator(in->ptr[idx])) sb_add_char(out, in->ptr[idx++]);
  } else if (c == '%' && macro_alternate) {
    // "%" evaluates the expression now and passes on its value in decimal, cut to 32 signed bits:
    // "%1+2" becomes "3". The callback returns the index after the expression.
    int64_t value = 0;
    idx = static_cast<int>(
        macro_expr_fn(_("% operator needs absolute expression"), static_cast<size_t>(idx + 1), in, &value));
    char text[24];
    snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(value)));
    sb_add_string(out, text);
  } else if (opens_string(c)) {
    // Alternate mode puts the quotes back, so the argument remains a string in the body. Text in
    // angle brackets goes in bare.
    if (macro_alternate && !macro_strip_at && c != '<') {
      sb_add_char(out, '"');
      idx = getstring(idx, in, out);
      sb_add_char(out, '"');
    } else {
      idx = getstring(idx, in, out);
    }
  } else {
    // Blanks inside brackets do not end the argument, so "4(a b)" is one argument. A comma ends it
    // even there.
    std::string brackets;  // open "(" and "[" levels, innermost last
    while (idx < in->len && (!brackets.empty() || !is_white(in->ptr[idx])) && in->ptr[idx] != ',' &&
           (in->ptr[idx] != '<' || (!macro_alternate && !macro_mri))) {
      char t = in->ptr[idx];
      switch (t) {
        case '"':
        case '\'':
          // A quoted part inside a word is copied with its quotes, so that a comma or blank in it
          // does not split the argument. The closing quote is added by the common code below.
          sb_add_char(out, in->ptr[idx++]);
          while (idx < in->len && in->ptr[idx] != t) sb_add_char(out, in->ptr[idx++]);
          if (idx == in->len) return idx;
          break;
        case '(':
        case '[': brackets.push_back(t); break;
        case ')':
          // A closer that does not match the innermost opener is plain text and leaves the nesting
          // alone.
          if (!brackets.empty() && brackets.back() == '(') brackets.pop_back();
          break;
        case ']':
          if (!brackets.empty() && brackets.back() == '[') brackets.pop_back();
          break;
        default: break;
      }
      sb_add_char(out, t);
      ++idx;
    }
  }
  return idx;
}

// The parameter list of a definition.
static int do_formals(macro_entry *macro, int idx, string_buffer *in) {
  macro_formal **tail = &macro->formals;
  while (*tail) tail = &(*tail)->next;

  idx = sb_skip_white(idx, in);
  while (idx < in->len) {
    macro_formal *formal = new_formal();
    // If no name stands here the list ends and the index stays put; define_macro then reports any
    // text left over.
    idx = get_token(idx, in, &formal->name);
    if (formal->name.len == 0) {
      del_formal(formal);
      break;
    }
    idx = sb_skip_white(idx, in);
    // This text is also the key in formal_hash, so the name buffer must not change while the entry
    // exists.
    const char *name = sb_terminate(&formal->name);

    if (!macro_mri && idx < in->len && in->ptr[idx] == ':' &&
        (!is_name_beginner(':') || idx + 1 >= in->len || !is_part_of_name(in->ptr[idx + 1]))) {
      // Reads the word after the colon, as in "a:req" or "b:vararg". An unknown or missing word is
      // reported and the parameter stays optional.
      string_buffer qualifier;
      sb_new(&qualifier);
      idx = get_token(sb_skip_white(idx + 1, in), in, &qualifier);
      sb_terminate(&qualifier);
      if (qualifier.len == 0)
        anvil_bad_where(macro->file, macro->line, _("Missing parameter qualifier for `%s' in macro `%s'"), name,
                        macro->name);
      else if (strcmp(qualifier.ptr, "req") == 0)
        formal->kind = FORMAL_REQUIRED;
      else if (strcmp(qualifier.ptr, "vararg") == 0)
        formal->kind = FORMAL_VARARG;
      else
        anvil_bad_where(macro->file, macro->line, _("`%s' is not a valid parameter qualifier for `%s' in macro `%s'"),
                        qualifier.ptr, name, macro->name);
      sb_kill(&qualifier);
      idx = sb_skip_white(idx, in);
    }

    if (idx < in->len && in->ptr[idx] == '=') {
      idx = get_any_string(idx + 1, in, &formal->default_value);
      idx = sb_skip_white(idx, in);
      // A required parameter must always be given a value, so its default could not be used and is
      // dropped.
      if (formal->kind == FORMAL_REQUIRED) {
        sb_reset(&formal->default_value);
        anvil_warn_where(macro->file, macro->line,
                         _("Pointless default value for required parameter `%s' in macro `%s'"), name, macro->name);
      }
    }

    // A duplicate is reported but stays in the list and takes up a position. By name, only the
    // first one is found.
    if (hash_find(macro->formal_hash, name))
      anvil_bad_where(macro->file, macro->line, _("A parameter named `%s' already exists for macro `%s'"), name,
                      macro->name);
    else
      hash_jam(macro->formal_hash, name, formal);

    formal->index = macro->formal_count++;
    *tail = formal;
    tail = &formal->next;
    // A vararg parameter takes the rest of the arguments, so it has to be the last. Further names
    // are left for define_macro to reject.
    if (formal->kind == FORMAL_VARARG) break;
    int before = idx;
    idx = sb_skip_comma(idx, in);
    // A comma with nothing after it: stepping back to it leaves text unread, which makes
    // define_macro report a bad parameter list.
    if (idx != before && idx >= in->len) {
      idx = before;
      break;
    }
  }

  if (macro_mri) {
    // In MRI mode each macro gets a hidden NARG parameter, into which macro_expand writes the
    // number of arguments. It has a special index and is not in formal_count.
    macro_formal *formal = new_formal();
    sb_add_string(&formal->name, "NARG");
    const char *name = sb_terminate(&formal->name);
    if (hash_find(macro->formal_hash, name))
      anvil_bad_where(macro->file, macro->line, _("Reserved word `%s' used as parameter in macro `%s'"), name,
                      macro->name);
    hash_jam(macro->formal_hash, name, formal);
    formal->index = NARG_INDEX;
    *tail = formal;
  }
  return idx;
}

// True when the words at ptr[i] are `word' (without case) and do not run on
// into a longer name.
static bool word_at(string_buffer *buf, int i, const char *word, int length) {
  // The length is tested first, so the comparison stays inside the buffer.
  if (buf->len - i < length || strncasecmp(buf->ptr + i, word, static_cast<size_t>(length)) != 0) return false;
  if (buf->len == i + length) return true;
  char next = buf->ptr[i + length];
  // Keeps "endmx" from being taken for "endm".
  return !(is_part_of_name(next) || is_name_ender(next));
}

// Appends lines to buffer until the `to' that matches an opening directive already read. Returns 1
// with that line removed, or 0 if the input ends first. `from' may be null only when `to' is ENDR,
// as it is not looked at then.
int buffer_and_nest(const char *from, const char *to, string_buffer *buffer, line_supplier get_line) {
  // Longer words come before their prefixes because the search stops at the first prefix match.
  // With IRP first, a nested IRPC line would match it, fail the whole-word test and not be
  // counted.
  static const char *const repeat_words[] = {"IRPC", "IRP", "IREPC", "IREP", "REPT", "REP"};
  bool any_repeat = strncasecmp(to, "ENDR", 4) == 0;
  int to_len = static_cast<int>(strlen(to));
  int depth = 1;
  int line_start = buffer->len;
  // The supplier returns the character that ended the line, which is added to the buffer later, or
  // 0 at the end of the input.
  int more = get_line(buffer);

  while (more) {
    int i = line_start;
    while (i < buffer->len && is_white(buffer->ptr[i])) ++i;
    // Labels before the directive: each "name:" moves the line start past it.
    for (;;) {
      if (i >= buffer->len || !is_name_beginner(buffer->ptr[i])) break;
      ++i;
      while (i < buffer->len && is_part_of_name(buffer->ptr[i])) ++i;
      if (i < buffer->len && is_name_ender(buffer->ptr[i])) ++i;
      while (i < buffer->len && is_white(buffer->ptr[i])) ++i;
      if (i >= buffer->len || buffer->ptr[i] != ':') {
        // The word had no colon, so it is no label; go back and test it as a directive.
        i = line_start;
        break;
      }
      ++i;
      // Moving the start keeps a label that stands before the end directive: only the text after
      // the label is cut from the body.
      line_start = i;
    }
    while (i < buffer->len && is_white(buffer->ptr[i])) ++i;

    if (i < buffer->len && (buffer->ptr[i] == '.' || macro_mri)) {
      if (buffer->ptr[i] == '.') ++i;
      bool opens = false;
      // ENDR closes every kind of repeat block, so any of the repeat words opens a new level, not
      // just the one being collected.
      if (any_repeat) {
        for (const char *word : repeat_words) {
          int length = static_cast<int>(strlen(word));
          if (buffer->len - i >= length && strncasecmp(buffer->ptr + i, word, static_cast<size_t>(length)) == 0) {
            opens = word_at(buffer, i, word, length);
            break;
          }
        }
      } else {
        opens = word_at(buffer, i, from, static_cast<int>(strlen(from)));
      }
      if (opens) ++depth;
      // Only the end that brings the depth to 0 finishes the body. Inner ends lower the depth and
      // stay in the text for the later expansion.
      if (word_at(buffer, i, to, to_len) && --depth == 0) {
        buffer->len = line_start;
        return 1;
      }
    }

    sb_add_char(buffer, more);
    line_start = buffer->len;
    more = get_line(buffer);
  }
  // The input ran out while a level was still open, so this gives 0; what was read stays in the
  // buffer.
  return depth == 0;
}

// A lower-cased copy of the name for the macro table; kept for the rest of
// the run, since the table keys point at it even after a purge.
static const char *lasting_lower_copy(const char *name, int length) {
  char *copy = static_cast<char *>(obstack_copy0(&notes, name, static_cast<size_t>(length)));
  for (int i = 0; i < length; ++i) copy[i] = lower(copy[i]);
  return copy;
}

// Returns null, or a message format with a place for the macro's name. The name is handed back
// through namep in both cases. On error the entry is freed and the table stays as it was.
const char *define_macro(int idx, string_buffer *in, string_buffer *label, line_supplier get_line, const char *file,
                         unsigned line, const char **namep) {
  auto *macro = static_cast<macro_entry *>(xmalloc(sizeof(macro_entry)));
  sb_new(&macro->body);
  macro->formal_count = 0;
  macro->formals = nullptr;
  macro->formal_hash = hash_new_sized(31);
  macro->file = file;
  macro->line = line;
  const char *error = nullptr;

  string_buffer name;
  sb_new(&name);
  idx = sb_skip_white(idx, in);
  // The body is read before the header is checked, so that its lines are not assembled as code
  // even when the definition is rejected.
  if (!buffer_and_nest("MACRO", "ENDM", &macro->body, get_line))
    error = _("unexpected end of file in macro `%s' definition");

  // The label form, with the name in front of the directive; its parameters may stand in
  // parentheses.
  if (label && label->len != 0) {
    sb_add_sb(&name, label);
    macro->name = lasting_lower_copy(name.ptr, name.len);
    if (idx < in->len && in->ptr[idx] == '(') {
      idx = do_formals(macro, idx + 1, in);
      if (idx < in->len && in->ptr[idx] == ')')
        idx = sb_skip_white(idx + 1, in);
      else if (!error)
        error = _("missing `)' after formals in macro definition `%s'");
    } else {
      idx = do_formals(macro, idx, in);
    }
  } else {
    idx = get_token(idx, in, &name);
    macro->name = lasting_lower_copy(name.ptr, name.len);
    if (name.len == 0) error = _("Missing macro name");
    int after_name = sb_skip_white(idx, in);
    idx = sb_skip_comma(after_name, in);
    // "name a" and "name, a" both lead to the parameters. For "name," with nothing after it, the
    // index goes back to the comma, so that the check below rejects the definition.
    if (idx == after_name || idx < in->len)
      idx = do_formals(macro, idx, in);
    else
      idx = after_name;
  }
  sb_kill(&name);

  if (!error && idx < in->len) error = _("Bad parameter list for macro `%s'");
  // The first error is kept. A purged macro has a null value in the table, so its name can be
  // defined again.
  if (!error && hash_find(macro_hash, macro->name)) error = _("Macro `%s' was already defined");
  if (!error) error = hash_jam(macro_hash, macro->name, macro);

  if (namep) *namep = macro->name;
  if (!error)
    macro_defined = 1;
  else
    free_macro(macro);
  return error;
}

// Substitutes the formal named at start (when there is one) and returns the
// index after the name.  `kind' is the character that introduced the name:
// after "&" a following "&" is swallowed, after "\" or a bare name a
// following "'" (except in MRI mode); a name that is no formal is copied
// back with its introducer, or as it stands when copy_if_absent is set.
static int sub_actual(int start, string_buffer *in, string_buffer *t, asm_hash_table *formal_hash, char kind,
                      string_buffer *out, bool copy_if_absent) {
  // The name is appended to t, so t must be empty on entry.
  int src = get_token(start, in, t);
  auto *formal = static_cast<macro_formal *>(hash_find(formal_hash, sb_terminate(t)));
  if (formal) {
    // An argument that was given but is empty counts as missing, and the default is used.
    if (formal->actual.len)
      sb_add_sb(out, &formal->actual);
    else
      sb_add_sb(out, &formal->default_value);
    // The introducer can close the name as well: with a set to x, "\a'b" gives "xb".
    if (src < in->len && in->ptr[src] == kind && (kind == '&' || !macro_mri)) ++src;
  } else if (kind == '&') {
    sb_add_char(out, '&');
    sb_add_sb(out, t);
  } else if (copy_if_absent) {
    sb_add_sb(out, t);
  } else {
    sb_add_char(out, '\\');
    sb_add_sb(out, t);
  }
  return src;
}

// The body of a macro (or of an .irp/.irpc block when macro is null) with
// its parameters substituted, appended to out.
static const char *macro_expand_body(string_buffer *in, string_buffer *out, macro_formal *formals,
                                     asm_hash_table *formal_hash, const macro_entry *macro) {
  string_buffer t;
  sb_new(&t);
  int src = 0;
  // Added to the line of the definition, so that a message points at the line inside the body.
  unsigned newlines = 0;
  macro_formal *locals = nullptr;  // newest first
  const char *error = nullptr;

  while (src < in->len && !error) {
    // Tested on each step, since a single parameter can add a long text.
    check_expansion_size(out->len);
    char c = in->ptr[src];
    if (c == '&') {
      sb_reset(&t);
      if (macro_mri) {
        // In MRI mode only "&&" introduces a name; a single "&" is ordinary text.
        if (src + 1 < in->len && in->ptr[src + 1] == '&')
          src = sub_actual(src + 2, in, &t, formal_hash, '\'', out, true);
        else
          sb_add_char(out, in->ptr[src++]);
      } else {
        src = sub_actual(src + 1, in, &t, formal_hash, '&', out, false);
      }
    } else if (c == '\\') {
      ++src;
      // The text between "\(" and ")" is copied without substitution. With nothing in between it
      // just ends a name: "\a\()b" puts b right after the value of a.
      if (src < in->len && in->ptr[src] == '(') {
        ++src;
        while (src < in->len && in->ptr[src] != ')') sb_add_char(out, in->ptr[src++]);
        // In a repeat block the caller has to report the problem, so it is returned. In a macro it
        // is reported here, with its line, and the expansion continues.
        if (src < in->len)
          ++src;
        else if (!macro)
          error = _("missing `)'");
        else
          anvil_bad_where(macro->file, macro->line + newlines, _("missing `)'"));
      } else if (src < in->len && in->ptr[src] == '@') {
        ++src;
        char number[16];
        snprintf(number, sizeof number, "%d", macro_number);
        sb_add_string(out, number);
      } else if (src < in->len && in->ptr[src] == '&') {
        // Copied as it stands, so "\&" remains in the result.
        sb_add_char(out, '\\');
        sb_add_char(out, '&');
        ++src;
      } else if (macro_mri && src < in->len && ISALNUM(in->ptr[src])) {
        char d = in->ptr[src++];
        // Arguments by number: digits count as themselves and letters go on from 10. Numbers start
        // at 1 and indexes at 0, so "\1" finds index 0 and "\a" index 9.
        int n = ISDIGIT(d) ? d - '0' : ISUPPER(d) ? d - 'A' + 10 : d - 'a' + 10;
        for (macro_formal *f = formals; f; f = f->next)
          if (f->index == n - 1) {
            sb_add_sb(out, f->actual.len ? &f->actual : &f->default_value);
            break;
          }
      } else {
        sb_reset(&t);
        src = sub_actual(src, in, &t, formal_hash, '\'', out, false);
      }
    } else if ((macro_alternate || macro_mri) && is_name_beginner(c)) {
      // LOCAL counts only in a macro, not in a repeat block. The length test comes first, so that
      // the comparison and the look at the next character stay inside the body.
      if (!macro || src + 5 >= in->len || strncasecmp(in->ptr + src, "LOCAL", 5) != 0 || !is_white(in->ptr[src + 5])) {
        sb_reset(&t);
        src = sub_actual(src, in, &t, formal_hash, '\'', out, true);
      } else {
        // The line's newline is left for the main loop, which copies and counts it, so the LOCAL
        // line becomes an empty line and line numbers stay right.
        src = sb_skip_white(src + 5, in);
        while (src < in->len && in->ptr[src] != '\n') {
          macro_formal *f = new_formal();
          src = get_token(src, in, &f->name);
          if (f->name.len == 0) {  // not a name: the list ends here
            del_formal(f);
            break;
          }
          const char *name = sb_terminate(&f->name);
          if (!hash_find(formal_hash, name)) {
            f->index = LOCAL_INDEX;
            f->next = locals;
            locals = f;
            char local_name[24];
            // Counts up before use, so the first name is .LL0001; the next expansion of the same
            // macro gets new names.
            snprintf(local_name, sizeof local_name, ".LL%04x", ++local_name_counter);
            sb_add_string(&f->actual, local_name);
            // Put in the same table as the parameters, so later uses in the body are replaced by
            // the ordinary lookup.
            hash_jam(formal_hash, name, f);
          } else {
            anvil_bad_where(macro->file, macro->line + newlines,
                            _("`%s' was already used as parameter (or another local) name"), name);
            del_formal(f);
          }
          src = sb_skip_comma(src, in);
        }
      }
    } else if (macro_mri && c == '=' && src + 1 < in->len && in->ptr[src + 1] == '=') {
      sb_reset(&t);
      src = get_token(src + 2, in, &t);
      auto *f = static_cast<macro_formal *>(hash_find(formal_hash, sb_terminate(&t)));
      if (!f) {
        sb_add_string(out, "==");
        sb_add_sb(out, &t);
      } else {
        sb_add_string(out, f->actual.len ? "-1" : "0");
      }
    } else {
      if (c == '\n') ++newlines;
      sb_add_char(out, in->ptr[src++]);
    }
  }
  sb_kill(&t);

  // The oldest LOCAL entry is deleted last and releases the batch.
  while (locals) {
    // LOCAL names last for one expansion. Left in the table, they would be found by the next call
    // of the macro and point at freed formals.
    macro_formal *next = locals->next;
    hash_delete(formal_hash, sb_terminate(&locals->name), next == nullptr);
    del_formal(locals);
    locals = next;
  }
  return error;
}

// Reads the arguments of an invocation and expands the body into out.
static const char *macro_expand(int idx, string_buffer *in, macro_entry *m, string_buffer *out) {
  string_buffer t;
  sb_new(&t);
  bool is_keyword = false;
  int narg = 0;
  const char *error = nullptr;

  // The formals belong to the macro and are used again on each call, so values from the previous
  // call have to go first.
  for (macro_formal *f = m->formals; f; f = f->next) sb_reset(&f->actual);
  // The parameter that the next positional argument fills. Entries with a negative index are not
  // open to positional arguments.
  macro_formal *target = m->formals;
  while (target && target->index < 0) target = target->next;

  if (macro_mri && idx < in->len && in->ptr[idx] == '.') {
    ++idx;
    if (idx < in->len && !is_white(in->ptr[idx])) {
      // A qualifier written right after the name, as in "name.w", is kept in a temporary unnamed
      // formal that is removed at the end.
      macro_formal *qualifier = new_formal();
      qualifier->index = QUAL_INDEX;
      qualifier->next = m->formals;
      m->formals = qualifier;
      idx = get_any_string(idx, in, &qualifier->actual);
    }
  }

  idx = sb_skip_white(idx, in);
  while (idx < in->len) {
    int start = idx;
    int scan = idx;
    // Looks ahead for "name=". In alternate mode the scan stops at once, so arguments there are
    // always positional.
    while (scan < in->len && !is_separator(in->ptr[scan]) && !(macro_mri && in->ptr[scan] == '\'') &&
           (!macro_alternate && in->ptr[scan] != '='))
      ++scan;
    if (scan < in->len && !macro_alternate && in->ptr[scan] == '=') {
      is_keyword = true;
      sb_reset(&t);
      idx = get_token(idx, in, &t);
      // What stands before the "=" is not a plain name.
      if (idx >= in->len || in->ptr[idx] != '=') {
        error = _("confusion in formal parameters");
        break;
      }
      auto *formal = static_cast<macro_formal *>(hash_find(m->formal_hash, sb_terminate(&t)));
      if (!formal) {
        anvil_bad(_("Parameter named `%s' does not exist for macro `%s'"), t.ptr, m->name);
        sb_reset(&t);
        // The value is still read, into scratch space, so that the arguments after it are parsed
        // from the right place.
        idx = get_any_string(idx + 1, in, &t);
      } else {
        // Given twice: the last value wins.
        if (formal->actual.len) {
          anvil_warn(_("Value for parameter `%s' of macro `%s' was already specified"), sb_terminate(&formal->name),
                     m->name);
          sb_reset(&formal->actual);
        }
        idx = get_any_string(idx + 1, in, &formal->actual);
        if (formal->actual.len > 0) ++narg;
      }
    } else {
      // Keywords may follow positional arguments but not come before them: "1, b=2" is accepted
      // and "b=2, 1" is not.
      if (is_keyword) {
        error = _("can't mix positional and keyword arguments");
        break;
      }
      if (!target) {
        if (!macro_mri) {
          error = _("too many positional arguments");
          break;
        }
        // MRI mode takes more arguments than were declared. Each gets an unnamed formal with the
        // next free index, so that the body can reach it by number; with indexes 0 and 1 in use,
        // the new one is 2.
        target = new_formal();
        int next_index = -1;
        macro_formal **tail;
        for (tail = &m->formals; *tail; tail = &(*tail)->next)
          if ((*tail)->index >= next_index) next_index = (*tail)->index + 1;
        *tail = target;
        target->index = next_index < 0 ? 0 : next_index;
      }
      if (target->kind != FORMAL_VARARG) {
        idx = get_any_string(idx, in, &target->actual);
      } else {
        // Takes the rest of the text as it is, with commas and quotes.
        sb_add_buffer(&target->actual, in->ptr + idx, in->len - idx);
        idx = in->len;
      }
      // Empty arguments are not counted.
      if (target->actual.len > 0) ++narg;
      do target = target->next;
      while (target && target->index < 0);
    }

    if (!macro_mri) {
      idx = sb_skip_comma(idx, in);
    } else {
      if (idx < in->len && in->ptr[idx] == ',') ++idx;
      // In MRI mode a blank ends the argument list, and what follows it is ignored.
      if (idx < in->len && is_white(in->ptr[idx])) break;
    }
    // Without this test, text that no parser accepts would keep the loop going forever.
    if (idx == start) {  // nothing could be read: the rest is not an argument list
      error = _("confusion in formal parameters");
      break;
    }
  }

  if (!error) {
    // A missing value is reported, but the body is still expanded, with empty text in its place.
    for (macro_formal *f = m->formals; f; f = f->next)
      if (f->kind == FORMAL_REQUIRED && f->actual.len == 0)
        anvil_bad(_("Missing value for required parameter `%s' of macro `%s'"), sb_terminate(&f->name), m->name);
    if (macro_mri) {
      auto *formal = static_cast<macro_formal *>(hash_find(m->formal_hash, "NARG"));
      if (formal) {
        char count[16];
        snprintf(count, sizeof count, "%d", narg);
        sb_add_string(&formal->actual, count);
      }
    }
    error = macro_expand_body(&m->body, out, m->formals, m->formal_hash, m);
  }

  if (macro_mri) {
    // Takes out the unnamed formals added for this call, so the next call starts from the declared
    // list. Only MRI mode adds them.
    for (macro_formal **p = &m->formals; *p;) {
      if ((*p)->name.len != 0) {
        p = &(*p)->next;
      } else {
        macro_formal *next = (*p)->next;
        del_formal(*p);
        *p = next;
      }
    }
  }

  sb_kill(&t);
  if (!error) ++macro_number;
  return error;
}

// Tests whether the line calls a macro and expands it if so. A result of 0 leaves the outputs
// untouched. On 1, expand has been initialised and the caller must release it, even when error is
// set.
int check_macro(const char *line, string_buffer *expand, const char **error, macro_entry **info) {
  if (!is_name_beginner(*line) && (!macro_mri || *line != '.')) return 0;
  const char *s = line + 1;
  while (is_part_of_name(*s)) ++s;
  if (is_name_ender(*s)) ++s;

  // Lower-cases a copy, because the line may still have to be read as something else.
  std::string name(line, static_cast<size_t>(s - line));
  for (char &c : name) c = lower(c);
  auto *macro = static_cast<macro_entry *>(hash_find(macro_hash, name.c_str()));
  if (!macro) return 0;

  string_buffer arguments;
  sb_new(&arguments);
  while (*s != '\0' && *s != '\n' && *s != '\r') sb_add_char(&arguments, *s++);
  sb_new(expand);
  *error = macro_expand(0, &arguments, macro, expand);
  sb_kill(&arguments);
  if (info) *info = macro;
  return 1;
}

// The name is found without regard to case. Purging a name twice gives the warning the second
// time, since the value left in the table is null.
void delete_macro(const char *name) {
  std::string copy(name);
  for (char &c : copy) c = lower(c);
  auto *macro = static_cast<macro_entry *>(hash_find(macro_hash, copy.c_str()));
  if (macro) {
    // The key stays, with an empty value: deleting in any order would need
    // the table's storage in definition order.
    hash_jam(macro_hash, copy.c_str(), nullptr);
    free_macro(macro);
  } else {
    anvil_warn(_("Attempt to purge non-existant macro `%s'"), copy.c_str());
  }
}

// Repeats the body once per value: the values are arguments for .irp and single characters for
// .irpc. out must be initialised by the caller; it is cleared here only once the parameter name
// has been read.
const char *expand_irp(int irpc, int idx, string_buffer *in, string_buffer *out, line_supplier get_line) {
  idx = sb_skip_white(idx, in);
  string_buffer body;
  sb_new(&body);
  // As with a macro, the body is taken before the operands are checked, so that a bad operand does
  // not leave it to be assembled.
  if (!buffer_and_nest(nullptr, "ENDR", &body, get_line)) {
    sb_kill(&body);
    return _("unexpected end of file in irp or irpc");
  }

  // Lives on the stack, so its buffers are released one by one below.
  macro_formal f;
  sb_new(&f.name);
  sb_new(&f.default_value);
  sb_new(&f.actual);
  f.next = nullptr;
  f.index = 1;
  f.kind = FORMAL_OPTIONAL;
  const char *error = nullptr;
  asm_hash_table *hash = nullptr;

  idx = get_token(idx, in, &f.name);
  if (f.name.len == 0) {
    error = _("missing model parameter");
  } else {
    hash = hash_new_sized(7);
    hash_jam(hash, sb_terminate(&f.name), &f);
    sb_reset(out);
    idx = sb_skip_comma(idx, in);
    // With no values the body is still expanded once, with an empty parameter.
    if (idx >= in->len) {
      error = macro_expand_body(&body, out, &f, hash, nullptr);
    } else {
      bool in_quotes = false;
      if (irpc && in->ptr[idx] == '"') {
        in_quotes = true;
        ++idx;
      }
      while (idx < in->len) {
        int start = idx;
        if (!irpc) {
          idx = get_any_string(idx, in, &f.actual);
        } else {
          if (in->ptr[idx] == '"') {
            in_quotes = !in_quotes;
            // A quote at the end of the operands closes the list. One in the middle is used as a
            // value like other characters, and switches the treatment of blanks.
            int next = sb_skip_white(idx + 1, in);
            if (next >= in->len) break;
          }
          sb_reset(&f.actual);
          // Inside quotes a blank is a value of its own; outside them blanks are skipped.
          sb_add_char(&f.actual, in->ptr[idx]);
          ++idx;
        }
        error = macro_expand_body(&body, out, &f, hash, nullptr);
        if (error) break;
        if (!irpc)
          idx = sb_skip_comma(idx, in);
        else if (!in_quotes)
          idx = sb_skip_white(idx, in);
        // Guards against an endless loop when the argument reader stops where it began.
        if (idx == start) ++idx;  // always move on
      }
    }
    hash_die(hash);
  }

  sb_kill(&f.actual);
  sb_kill(&f.default_value);
  sb_kill(&f.name);
  sb_kill(&body);
  return error;
}

// ---- Directive handlers --------------------------------------------------------------

// The rest of the current statement as a text, with the reader left at its end.
static void take_rest_of_statement(string_buffer *s) {
  char *eol = find_end_of_line(input_line_pointer, 0);
  // Initialises s, which the caller must release. The reader is left at the line end, so that the
  // body supplier goes on from there.
  sb_new(s);
  sb_add_buffer(s, input_line_pointer, static_cast<int>(eol - input_line_pointer));
  input_line_pointer = eol;
}

void s_macro(int) {
  const char *file;
  unsigned line;
  // Taken before the body is read, because reading it moves the current line on; errors then point
  // at the directive.
  anvil_where(&file, &line);
  string_buffer s;
  take_rest_of_statement(&s);

  const char *name = "";
  const char *error;
  // A label on the line is the macro's name.
  if (line_label) {
    string_buffer label;
    sb_new(&label);
    sb_add_string(&label, S_GET_NAME(line_label));
    error = define_macro(0, &s, &label, get_macro_line_sb, file, line, &name);
    sb_kill(&label);
  } else {
    error = define_macro(0, &s, nullptr, get_macro_line_sb, file, line, &name);
  }
  if (error) {
    // The error is itself the format and the name its argument.
    anvil_bad_where(file, line, error, name);
  } else {
    if (line_label) {
      // The label was made as a symbol at the current address, but it names a macro and no place,
      // so it becomes an absolute 0.
      S_SET_SEGMENT(line_label, absolute_section());
      S_SET_VALUE(line_label, 0);
      symbol_set_frag(line_label, zero_address_frag);
    }
    if (name[0] == '.' && pseudo_op_find(name + 1))
      anvil_warn_where(file, line, _("attempt to redefine pseudo-op `%s' ignored"), name);
  }
  sb_kill(&s);
}

void s_bad_end(int endr) {
  anvil_warn(_(".end%c encountered without preceeding %s"), endr ? 'r' : 'm',
             endr ? ".rept, .irp, or .irpc" : ".macro");
  demand_empty_rest_of_line();
}

void s_mexit(int) {
  if (macro_nest) {
    cond_exit_macro(macro_nest);
    // Goes on to the next input buffer, so the unread rest of the expansion is dropped. The limit
    // and the reading pointer have to change together.
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
  } else {
    anvil_warn(_("ignoring macro exit outside a macro definition."));
  }
}

void s_purgem(int) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    if (*input_line_pointer == ' ') ++input_line_pointer;
    char *name = input_line_pointer;
    // Ends the name in place by overwriting the character after it, which is returned and must be
    // put back before reading on.
    char c = get_symbol_end();
    delete_macro(name);
    *input_line_pointer = c;
    if (*input_line_pointer == ' ') ++input_line_pointer;
  } while (*input_line_pointer++ == ',');
  // The loop test also steps over the character that was not a comma, so go back to it for the
  // end-of-line check.
  --input_line_pointer;
  demand_empty_rest_of_line();
}

// Pushes text as an expansion level and continues reading from it.  An
// empty text changes nothing and is not pushed (after a body that ran into
// the end of the input there is no position to come back to).
static void push_expansion(string_buffer *text) {
  // Takes over the buffer in both cases, so the caller must not use text afterwards.
  if (text->len == 0) {
    sb_kill(text);
    return;
  }
  input_scrub_include_sb(text, input_line_pointer, 1);
  sb_kill(text);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

void s_irp(int irpc) {
  const char *file;
  unsigned line;
  anvil_where(&file, &line);
  string_buffer s;
  take_rest_of_statement(&s);
  string_buffer out;
  sb_new(&out);
  const char *error = expand_irp(irpc, 0, &s, &out, get_non_macro_line_sb);
  // The message is already complete, so it goes in as an argument and not as the format. Text
  // expanded before the error is still pushed below.
  if (error) anvil_bad_where(file, line, "%s", error);
  sb_kill(&s);
  push_expansion(&out);
}

// The count is read before do_repeat collects the body, as the operand stands ahead of it on the
// line.
void s_rept(int) { do_repeat(get_absolute_expression(), "REPT", "ENDR"); }

// start and end serve both for finding the block and for the message when the end is missing.
void do_repeat(int64_t count, const char *start, const char *end) {
  string_buffer one;
  sb_new(&one);
  if (!buffer_and_nest(start, end, &one, get_non_macro_line_sb)) {
    sb_kill(&one);
    anvil_bad(_("%s without %s"), start, end);
    return;
  }
  string_buffer many;
  sb_new(&many);
  // A count of 0 or less leaves the text empty, so the block is read and dropped.
  if (count > 0 && one.len > 0) {
    // Compares by division before multiplying, so the product cannot overflow. A body of 10
    // characters taken 3 times asks for 30; a huge count is replaced by INT32_MAX, which the check
    // rejects.
    check_expansion_size(count > INT32_MAX / one.len ? INT32_MAX : count * one.len);
    // Reserves the whole size at once, so the buffer does not grow with each copy.
    sb_check(&many, static_cast<int>(count * one.len));
    while (count-- > 0) sb_add_sb(&many, &one);
  }
  sb_kill(&one);
  push_expansion(&many);
}

void s_altmacro(int on) {
  demand_empty_rest_of_line();
  macro_set_alternate(on);
}

void s_mri(int) {
  int on = get_absolute_expression() != 0;
  // The scanner flag, the macro mode and the operator precedence must change together, or the
  // parts would read the same line by different rules.
  flag_mri = on;
  macro_mri_mode(on);
  expr_set_precedence();
  demand_empty_rest_of_line();
}
