// The input preprocessor: removes comments, reduces white space to the spaces
// that carry meaning, turns character constants into decimal numbers and line
// markers into .linefile directives.  A resumable state machine: it stops when
// the output is full and continues where it stopped at the next call.
#include <cstdarg>

#include "smithy/as.h"

// Text moves from a reader callback through a table of byte classes and a state variable into the
// caller's buffer. do_scrub_begin fills the table and must run before do_scrub_chars, which looks
// at the state first and then at the class of the next byte. What has to outlive a call sits in
// file statics, while a scrubber holds the pointers of the current one. app_push sets the main
// statics aside for a nested text, and app_pop puts them back.
enum lex_class : unsigned char {
  LEX_ORDINARY = 0,
  LEX_SYMBOL = 1,
  LEX_WHITE = 2,
  LEX_SEPARATOR = 3,
  LEX_COMMENT = 4,
  LEX_LINE_COMMENT = 5,
  LEX_TWO_CHAR_COMMENT = 6,
  LEX_STRING_QUOTE = 8,
  LEX_COLON = 9,
  LEX_NEWLINE = 10,
  LEX_ONE_CHAR_QUOTE = 11
};

static unsigned char lex[256];

enum { input_buffer_size = 32768 };

// 0 is the start of a statement, 1 follows its leading blanks or a label, 11 is a first word with
// no blank before it, 2 a first word reached from state 1. 3 is among operands, 9 just after a
// symbol character there, 10 after blanks that followed one. 4 reads the rest of a line marker, 5
// is inside a string, 6 after a backslash in it, and -1 writes out_string.
static int state;
// State to resume when a string closes or out_string runs out.
static int old_state;
static const char *out_string;
static char out_buf[20];
// Newlines swallowed by block comments and continued strings, still owed to the output to keep
// line numbers right.
static int add_newlines;
static int quotechar;
static char input_buffer[input_buffer_size];
// Input left unread when the last call filled its output, or null. It points into input_buffer or
// one_char_buf and is not owned.
static char *saved_input;
static int saved_input_len;
static char one_char_buf[1];
static const char linefile_text[] = "\t.linefile ";

void do_scrub_begin(int) {
  memset(lex, 0, sizeof lex);
  lex[static_cast<unsigned char>(' ')] = lex[static_cast<unsigned char>('\t')] = lex[static_cast<unsigned char>('\r')] =
      LEX_WHITE;
  lex[static_cast<unsigned char>('\n')] = LEX_NEWLINE;
  lex[static_cast<unsigned char>(':')] = LEX_COLON;
  lex[static_cast<unsigned char>('"')] = LEX_STRING_QUOTE;
  lex[static_cast<unsigned char>('\'')] = LEX_ONE_CHAR_QUOTE;
  for (const char *p = "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"; *p; ++p)
    lex[static_cast<unsigned char>(*p)] = LEX_SYMBOL;
  for (int c = 128; c < 256; ++c) lex[c] = LEX_SYMBOL;
  // The target's lists overwrite the classes set above, and later lists overwrite earlier ones: a
  // character in both comment lists loses LEX_COMMENT, so is_comment_char searches the list
  // itself.
  for (const char *p = ppc_symbol_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = LEX_SYMBOL;
  for (const char *p = ppc_comment_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = LEX_COMMENT;
  for (const char *p = ppc_line_comment_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = LEX_LINE_COMMENT;
  for (const char *p = ppc_line_separator_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = LEX_SEPARATOR;
  if (lex[static_cast<unsigned char>('/')] == LEX_ORDINARY) lex[static_cast<unsigned char>('/')] = LEX_TWO_CHAR_COMMENT;
}

struct app_save {
  int state;
  int old_state;
  const char *out_string;
  char digits[sizeof out_buf];
  int add_newlines;
  char *saved_input;
  int saved_input_len;
};

// Unread input is copied because the nested text's reads overwrite input_buffer. out_string is
// kept as a plain pointer: app_pop restores the bytes of out_buf in place, so it stays valid. The
// returned block belongs to the caller until app_pop frees it.
void *app_push() {
  auto *saved = static_cast<app_save *>(xmalloc(sizeof(app_save)));
  saved->state = state;
  saved->old_state = old_state;
  saved->out_string = out_string;
  memcpy(saved->digits, out_buf, sizeof out_buf);
  saved->add_newlines = add_newlines;
  if (saved_input) {
    saved->saved_input = static_cast<char *>(xmalloc(static_cast<size_t>(saved_input_len)));
    memcpy(saved->saved_input, saved_input, static_cast<size_t>(saved_input_len));
    saved->saved_input_len = saved_input_len;
  } else {
    saved->saved_input = nullptr;
    saved->saved_input_len = 0;
  }
  state = 0;
  saved_input = nullptr;
  saved_input_len = 0;
  return saved;
}

void app_pop(void *arg) {
  auto *saved = static_cast<app_save *>(arg);
  state = saved->state;
  old_state = saved->old_state;
  memcpy(out_buf, saved->digits, sizeof out_buf);
  out_string = saved->out_string;
  add_newlines = saved->add_newlines;
  if (!saved->saved_input) {
    saved_input = nullptr;
    saved_input_len = 0;
  } else {
    anvil_check(saved->saved_input_len <= input_buffer_size);
    saved_input_len = saved->saved_input_len;
    memcpy(input_buffer, saved->saved_input, static_cast<size_t>(saved_input_len));
    saved_input = input_buffer;
    free(saved->saved_input);
  }
  free(saved);
}

// Input newlines consumed by the current call, so that a warning names the
// line it is about although the reader has not counted that far yet.
static unsigned scrub_newlines;
static size_t (*scrub_get)(char *, size_t);

// The position of the text being scrubbed now: the reader has counted the
// lines before this block, which starts on the next one.  Texts that are not
// files carry the position of the line that included them.
static void scrub_where(const char **file, unsigned *line) {
  anvil_where(file, line);
  if (scrub_get == input_file_get) *line += 1 + scrub_newlines;
}

// Where the open string or block comment began.
static const char *open_file;
static unsigned open_line;

static void scrub_mark_open() { scrub_where(&open_file, &open_line); }

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
static void
scrub_warn_at(const char *file, unsigned line, const char *format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (file)
    anvil_warn_where(file, line, "%s", text);
  else
    anvil_warn("%s", text);
}

#define scrub_warn(...)                 \
  do {                                  \
    const char *f_;                     \
    unsigned l_;                        \
    scrub_where(&f_, &l_);              \
    scrub_warn_at(f_, l_, __VA_ARGS__); \
  } while (0)

namespace {

// Lies outside 0 to 255, so the input byte 0xff is not taken for the end.
constexpr int EOF_CHAR = -1;

// One call's view of the input and output.
struct scrubber {
  size_t (*get)(char *, size_t);
  char *to;
  char *to_start;
  char *to_end;
  char *from;
  char *from_end;

  int next() {
    if (from < from_end) {
      int c = static_cast<unsigned char>(*from++);
      if (c == '\n') ++scrub_newlines;
      return c;
    }
    saved_input = nullptr;
    size_t n = get(input_buffer, input_buffer_size);
    if (n == 0) {
      from = from_end = input_buffer;
      return EOF_CHAR;
    }
    from = input_buffer;
    from_end = input_buffer + n;
    int c = static_cast<unsigned char>(*from++);
    if (c == '\n') ++scrub_newlines;
    return c;
  }
  // Needs a next() that returned a character just before it, since it steps back one place; after
  // EOF_CHAR it would write in front of the buffer. The character may differ from the one read.
  void unget(int c) {
    if (c == '\n') --scrub_newlines;
    *--from = static_cast<char>(c);
  }
  // Writes one character; true when the output is now full.
  bool put(int c) {
    *to++ = static_cast<char>(c);
    // Filling the last slot already counts as full, so the main loop goes on only with at least
    // one slot free.
    return to >= to_end;
  }
  size_t full() {
    if (from < from_end) {
      saved_input = from;
      saved_input_len = static_cast<int>(from_end - from);
    } else {
      saved_input = nullptr;
      saved_input_len = 0;
    }
    return static_cast<size_t>(to - to_start);
  }
  size_t done() { return static_cast<size_t>(to - to_start); }
};

int class_of(int c) { return c < 0 ? -1 : lex[c]; }

bool is_comment_char(int c) {
  for (const char *p = ppc_comment_chars; *p; ++p)
    if (static_cast<unsigned char>(*p) == c) return true;
  return false;
}

}  // namespace

size_t do_scrub_chars(size_t (*get)(char *, size_t), char *tostart, size_t tolen) {
  if (tolen == 0) return 0;
  scrub_newlines = 0;
  scrub_get = get;
  scrubber s{get, tostart, tostart, tostart + tolen, nullptr, nullptr};
  if (saved_input) {
    s.from = saved_input;
    s.from_end = saved_input + saved_input_len;
  }
  saved_input = nullptr;
  saved_input_len = 0;

// May return from do_scrub_chars, so state and any pushed-back character must be settled before
// it. The next call resumes from the statics alone.
#define PUT(c)                     \
  do {                             \
    if (s.put(c)) return s.full(); \
  } while (0)

  for (;;) {
    int c;
    if (state == -1) {
      c = static_cast<unsigned char>(*out_string++);
      // State -1 ends together with the last character, so out_string is never empty when the
      // state is entered or resumed.
      if (*out_string == '\0') {
        state = old_state;
        old_state = 3;
      }
      PUT(c);
      continue;
    }
    if (state == 4) {
      c = s.next();
      if (c == EOF_CHAR) return s.done();
      if (c >= '0' && c <= '9') {
        PUT(c);
        continue;
      }
      while (c != EOF_CHAR && class_of(c) == LEX_WHITE) c = s.next();
      if (c == '"') {
        quotechar = c;
        state = 5;
        old_state = 3;
        scrub_mark_open();
        PUT(c);
        continue;
      }
      while (c != EOF_CHAR && c != '\n') c = s.next();
      state = 0;
      if (c == EOF_CHAR) return s.done();
      PUT('\n');
      continue;
    }
    if (state == 5) {
      // Copy the run of plain string characters in one piece.
      for (;;) {
        char *p = s.from;
        size_t room = static_cast<size_t>(s.to_end - s.to);
        size_t n = 0;
        while (p + n < s.from_end && n < room) {
          int ch = static_cast<unsigned char>(p[n]);
          // A newline ends the run as well, because it must pass through next() to be counted; it
          // is then written and the string goes on.
          if (ch == '\\' || ch == quotechar || ch == '\n') break;
          ++n;
        }
        if (n) {
          memcpy(s.to, p, n);
          s.to += n;
          s.from += n;
          if (s.to >= s.to_end) return s.full();
        }
        if (s.from < s.from_end || n == 0) break;
      }
      c = s.next();
      if (c == EOF_CHAR) {
        scrub_warn_at(open_file, open_line, _("end of file in string; '%c' inserted"), quotechar);
        state = old_state;
        // The inserted quote is followed by a newline from this static buffer, which ends the line
        // normally even when the output fills up in between.
        one_char_buf[0] = '\n';
        s.from = one_char_buf;
        s.from_end = one_char_buf + 1;
        PUT(quotechar);
        continue;
      }
      if (c == quotechar) {
        state = old_state;
        PUT(c);
        continue;
      }
      if (c == '\\') {
        state = 6;
        PUT(c);
        continue;
      }
      PUT(c);
      continue;
    }
    if (state == 6) {
      state = 5;
      c = s.next();
      // The backslash is already written, so the pushed-back n completes an escape for the
      // newline.
      if (c == '\n') {
        // Keep the string on one line; the line count is restored at the next newline.
        s.unget('n');
        ++add_newlines;
        continue;
      }
      if (c == EOF_CHAR) {
        scrub_warn_at(open_file, open_line, _("end of file in string; '%c' inserted"), quotechar);
        PUT(quotechar);
        continue;
      }
      PUT(c);
      continue;
    }

    // States 0, 1, 2, 3, 9, 10, 11.
    c = s.next();
    if (c == EOF_CHAR) {
      if (state != 0) {
        scrub_warn(_("end of file not at end of a line; newline inserted"));
        state = 0;
        PUT('\n');
      }
      return s.done();
    }

  redispatch:
    // With the comma as an ordinary character, "foo: add r3, r4" becomes "foo:add r3,r4". The
    // colon sets state 1, which drops the blank after it; the blank after "add" ends state 2 and
    // is kept; the comma sets state 3, which drops the next one.
    switch (lex[c]) {
      case LEX_WHITE: {
        int x;
        do x = s.next();
        while (x != EOF_CHAR && lex[x] == LEX_WHITE);
        if (x == EOF_CHAR) {
          // A last line that ends in blanks still gets its newline.
          if (state != 0) {
            scrub_warn(_("end of file not at end of a line; newline inserted"));
            state = 0;
            PUT('\n');
          }
          return s.done();
        }
        if (state == 0) {
          s.unget(x);
          state = 1;
          PUT(' ');
          continue;
        }
        // These blanks are not written yet: a block comment comes back here as a single blank, and
        // what follows the comment then decides.
        if (lex[x] == LEX_COMMENT || x == '/' || lex[x] == LEX_SEPARATOR) {
          c = x;
          goto redispatch;
        }
        if ((state == 2 || state == 11) && x == ':') {
          state = 1;
          PUT(':');
          continue;
        }
        if (state == 1 || state == 3) {
          c = x;
          goto redispatch;
        }
        if (state == 2 || state == 11) {
          s.unget(x);
          state = 3;
          PUT(' ');
          continue;
        }
        // States 9 and 10.
        state = 10;
        // The blank is held back until the next character is known: a symbol character, a quote or
        // a backslash writes it, others drop it. Among operands "a b" keeps its blank, while "a ,
        // b" becomes "a,b".
        c = x;
        goto redispatch;
      }

      case LEX_SYMBOL:
        if (state == 10) {
          s.unget(c);
          state = 3;
          PUT(' ');
          continue;
        }
        if (state == 3) state = 9;
        goto ordinary;

      case LEX_COLON:
        if (state == 9 || state == 10)
          state = 3;
        else if (state != 3)
          state = 1;
        PUT(':');
        continue;

      case LEX_NEWLINE:
        // The newline is pushed back and read again until the debt is paid: with add_newlines at
        // 2, one input newline gives three in the output.
        if (add_newlines > 0) {
          --add_newlines;
          s.unget('\n');
        }
        state = 0;
        PUT('\n');
        continue;

      case LEX_SEPARATOR:
        state = 0;
        PUT(c);
        continue;

      case LEX_STRING_QUOTE:
        if (state == 10) {
          s.unget(c);
          state = 3;
          PUT(' ');
          continue;
        }
        quotechar = c;
        // A closing quote is no symbol character, so an operand in state 9 resumes in 3 and blanks
        // after the string are dropped.
        old_state = state == 9 ? 3 : state;
        state = 5;
        scrub_mark_open();
        PUT(c);
        continue;

      case LEX_ONE_CHAR_QUOTE: {
        if (state == 10) {
          s.unget(c);
          state = 3;
          PUT(' ');
          continue;
        }
        int x = s.next();
        if (x == EOF_CHAR) {
          scrub_warn(_("end of file after a one-character quote; \\0 inserted"));
          x = 0;
        } else if (x == '\\') {
          int e = s.next();
          if (e == EOF_CHAR) {
            scrub_warn(_("end of file in escape character"));
          } else {
            switch (e) {
              case 'b': x = 8; break;
              case 'f': x = 12; break;
              case 'n': x = 10; break;
              case 'r': x = 13; break;
              case 't': x = 9; break;
              default: x = e; break;
            }
          }
        }
        snprintf(out_buf, sizeof out_buf, "%d", x & 0xff);
        int q = s.next();
        // The closing quote is optional: 'A and 'A' both give 65.
        if (q != EOF_CHAR && q != '\'') s.unget(q);
        // State -1 writes a character before it tests for the end, so a one-digit number, which
        // leaves no rest, must not enter it.
        if (out_buf[1] == '\0') {
          PUT(out_buf[0]);
          continue;
        }
        old_state = state == 9 ? 3 : state;
        state = -1;
        out_string = out_buf + 1;
        PUT(out_buf[0]);
        continue;
      }

      case LEX_TWO_CHAR_COMMENT: {
        int x = s.next();
        if (x == '*') {
          scrub_mark_open();
          int prev = 0;
          for (;;) {
            x = s.next();
            if (x == EOF_CHAR) {
              scrub_warn_at(open_file, open_line, _("end of file in multiline comment"));
              break;
            }
            if (x == '\n') ++add_newlines;
            if (prev == '*' && x == '/') break;
            prev = x;
          }
          c = ' ';
          if (x == EOF_CHAR) {
            // Nothing follows: the blank rule at end of input applies.
            if (state != 0) {
              scrub_warn(_("end of file not at end of a line; newline inserted"));
              state = 0;
              PUT('\n');
            }
            return s.done();
          }
          goto redispatch;
        }
        if (x != EOF_CHAR) s.unget(x);
        if (state == 9 || state == 10) state = 3;
        PUT('/');
        continue;
      }

      case LEX_LINE_COMMENT:
        // Past the first word's start such a character is ordinary, unless ppc_comment_chars lists
        // it too.
        if (state == 0 || state == 1) {
          int x;
          do x = s.next();
          while (x != EOF_CHAR && lex[x] == LEX_WHITE);
          if (x == EOF_CHAR) {
            scrub_warn(_("end of file in comment; newline inserted"));
            PUT('\n');
            continue;
          }
          // A line marker: # 12 "x.c" 2 becomes a tab and .linefile 12"x.c"2. State -1 writes the
          // directive, state 4 the digits, state 5 the name, and state 3 drops the last blank.
          // Only state 0 qualifies, so a # after leading blanks starts a comment.
          if (x >= '0' && x <= '9' && state == 0 && c == '#') {
            s.unget(x);
            old_state = 4;
            state = -1;
            out_string = linefile_text + 1;
            PUT('\t');
            continue;
          }
          while (x != EOF_CHAR && x != '\n') x = s.next();
          if (x == EOF_CHAR) scrub_warn(_("end of file in comment; newline inserted"));
          state = 0;
          PUT('\n');
          continue;
        }
        if (!is_comment_char(c)) goto ordinary;
        [[fallthrough]];

      case LEX_COMMENT: {
        int x;
        do x = s.next();
        while (x != EOF_CHAR && x != '\n');
        if (x == EOF_CHAR) scrub_warn(_("end of file in comment; newline inserted"));
        state = 0;
        PUT('\n');
        continue;
      }

      default:
      ordinary:
        if (state == 0)
          state = 11;
        else if (state == 1)
          state = 2;
        else if (state == 9) {
          if (lex[c] != LEX_SYMBOL) state = 3;
        } else if (state == 10) {
          state = 3;
          if (c == '\\') {
            s.unget(c);
            PUT(' ');
            continue;
          }
        }
        PUT(c);
        // After a symbol character, copy the rest of a run of symbol and
        // ordinary characters at once; the last one is handled normally so
        // that it sets the state.
        if (state == 9) {
          // Copies a character only when the one after it also belongs to the run, and leaves one
          // output slot free. The run's last character thus goes through the switch: a symbol
          // keeps state 9, an ordinary one sets 3, which decides about a following blank.
          while (s.to_end - s.to >= 2 && s.from + 1 < s.from_end) {
            int a = static_cast<unsigned char>(s.from[0]);
            int b = static_cast<unsigned char>(s.from[1]);
            if ((lex[a] != LEX_SYMBOL && lex[a] != LEX_ORDINARY) || (lex[b] != LEX_SYMBOL && lex[b] != LEX_ORDINARY))
              break;
            *s.to++ = static_cast<char>(a);
            ++s.from;
          }
          if (s.to >= s.to_end) return s.full();
        }
        continue;
    }
  }
#undef PUT
}
