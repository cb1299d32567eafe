// Conditional assembly.  Frames live on cond_obstack, innermost last; each
// remembers the expansion level at which it was opened so that the end of a
// macro expansion can report or drop the frames it left open.
#include "smithy/as.h"

#include <string>

// Decides which source statements are assembled, by keeping a chain of open conditionals reached
// through current_cframe. The .if handlers read their operand, fill a local frame through
// initialize_cframe, set ignoring and hand the frame to push_cframe; .elseif and .else change the
// innermost frame in place, and .endif removes it. ignore_input answers from the innermost frame
// alone, which works because a frame opened inside ignored text starts with chain_done set and is
// itself ignored. The handlers therefore have to run even in ignored text, to keep the nesting
// right.
struct cond_frame {
  const char *if_file;
  unsigned if_line;
  // Written by .elseif as well as .else, so else_seen and not this field tells whether an .else
  // was met.
  const char *else_file;
  unsigned else_line;
  cond_frame *previous;
  int else_seen;
  int ignoring;
  int chain_done;  // no later branch of this frame may be assembled
  int macro_level;
};

// Innermost open frame, null outside all conditionals; only push_cframe and pop_cframe move it.
static cond_frame *current_cframe;

static inline bool is_white(char c) { return c == ' ' || c == '\t'; }
static inline bool at_end_of_statement(const char *p) { return is_end_of_line[static_cast<unsigned char>(*p)] != 0; }
static inline void skip_one_space() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}
static void skip_to_end_of_statement() {
  while (!at_end_of_statement(input_line_pointer)) ++input_line_pointer;
}

static bool skip_false_conditionals() { return (listing & listing_no_false_conds) != 0; }

// In MRI mode the operand field ends at the first blank outside quotes and
// the rest of the statement is a comment.
static char *mri_comment_field(char *saved) {
  // The scan leaves input_line_pointer at the start of the operand. The NUL written where it stops
  // hides the comment from the operand parser until mri_comment_end puts the character back.
  char *s = input_line_pointer;
  bool in_quote = false;
  while (!at_end_of_statement(s) && (in_quote || !is_white(*s))) {
    // A doubled quote flips in_quote twice, so in 'a'' b' the blank still counts as quoted.
    if (*s == '\'') in_quote = !in_quote;
    ++s;
  }
  *saved = *s;
  *s = '\0';
  return s;
}

static void mri_comment_end(char *stop, char saved) {
  input_line_pointer = stop;
  *stop = saved;
  // Steps over the comment, so that the caller's demand_empty_rest_of_line finds the end of the
  // statement.
  skip_to_end_of_statement();
}

static void initialize_cframe(cond_frame *frame) {
  memset(frame, 0, sizeof *frame);
  anvil_where(&frame->if_file, &frame->if_line);
  frame->previous = current_cframe;
  // Inside ignored text the new chain is dead from the start: its .elseif and .else then stay
  // ignored too, although no branch of it was assembled.
  frame->chain_done = current_cframe != nullptr && current_cframe->ignoring;
  frame->macro_level = macro_nest;
}

static void push_cframe(cond_frame *frame) {
  // The caller's frame is a local that is copied here, so later changes must go through
  // current_cframe.
  current_cframe = static_cast<cond_frame *>(obstack_copy(&cond_obstack, frame, sizeof *frame));
  // Only the outermost ignored frame switches the listing; under an ignored parent that has been
  // done already.
  if (skip_false_conditionals() && current_cframe->ignoring &&
      (!current_cframe->previous || !current_cframe->previous->ignoring))
    listing_list(2);
}

static void pop_cframe() {
  cond_frame *hold = current_cframe;
  // The link is read before the free. obstack_free also releases whatever was allocated after
  // hold, so frames must go innermost first.
  current_cframe = current_cframe->previous;
  obstack_free(&cond_obstack, hold);
}

// Whether a comparison of value with 0 by the operator holds.
static bool compare_with_zero(int op, int64_t value) {
  switch (op) {
    case EX_eq: return value == 0;
    case EX_ne: return value != 0;
    case EX_lt: return value < 0;
    case EX_le: return value <= 0;
    case EX_ge: return value >= 0;
    case EX_gt: return value > 0;
    default: anvil_internal();
  }
}

// op says how the operand is compared with 0: with EX_ne an operand of 5 assembles the branch and
// 0 skips it.
void s_if(int op) {
  char *stop = nullptr;
  char saved = 0;
  if (flag_mri) stop = mri_comment_field(&saved);
  skip_one_space();

  int64_t value = 0;
  // Ignored text may name symbols that were never defined, so the operand is not evaluated there.
  // value stays 0 and the comparison has no effect, because chain_done forces ignoring.
  if (current_cframe && current_cframe->ignoring) {
    skip_to_end_of_statement();
  } else {
    asm_expression operand;
    expression_and_evaluate(&operand);
    // After this error the frame is still opened, so that the matching .endif finds it.
    if (operand.op != EX_constant) anvil_bad(_("non-constant expression in \".if\" statement"));
    value = operand.add_number;
  }
  bool holds = compare_with_zero(op, value);

  cond_frame frame;
  initialize_cframe(&frame);
  frame.ignoring = frame.chain_done || !holds;
  push_cframe(&frame);

  if (flag_mri) mri_comment_end(stop, saved);
  demand_empty_rest_of_line();
}

void s_ifdef(int negate) {
  skip_one_space();
  if (!is_name_beginner(*input_line_pointer)) {
    anvil_bad(_("invalid identifier for \".ifdef\""));
    ignore_rest_of_line();
    return;
  }
  char *name = input_line_pointer;
  char c = get_symbol_end();
  // Looked up while get_symbol_end still has the name cut off; the replaced character goes back
  // right after.
  asm_symbol *symbol = symbol_find(name);
  *input_line_pointer = c;

  cond_frame frame;
  initialize_cframe(&frame);
  if (frame.chain_done) {
    frame.ignoring = 1;
  } else {
    // An equated name counts as defined, a name in reg_section does not.
    bool defined = symbol && (S_IS_DEFINED(symbol) || symbol_equated_p(symbol)) && S_GET_SEGMENT(symbol) != reg_section;
    // For a defined name, negate 1 gives true == true and the branch is ignored; negate 0 gives
    // true == false and it is assembled.
    frame.ignoring = defined == (negate != 0);
  }
  push_cframe(&frame);
  demand_empty_rest_of_line();
}

// One operand of .ifc: a string in single quotes (kept with its quotes, a
// doubled quote standing for one) or the text up to the terminator without
// its trailing blanks.
static std::string get_mri_string(char terminator) {
  skip_one_space();
  std::string text;
  if (*input_line_pointer == '\'') {
    text.push_back(*input_line_pointer++);
    while (!at_end_of_statement(input_line_pointer)) {
      char c = *input_line_pointer++;
      text.push_back(c);
      if (c == '\'') {
        // 'it''s' is stored as 'it's'; a quote not followed by another ends the string.
        if (*input_line_pointer != '\'') break;
        ++input_line_pointer;
      }
    }
    skip_one_space();
  } else {
    const char *start = input_line_pointer;
    while (*input_line_pointer != terminator && !at_end_of_statement(input_line_pointer)) ++input_line_pointer;
    const char *end = input_line_pointer;
    while (end > start && is_white(end[-1])) --end;
    text.assign(start, static_cast<size_t>(end - start));
  }
  return text;
}

void s_ifc(int negate) {
  char *stop = nullptr;
  char saved = 0;
  if (flag_mri) stop = mri_comment_field(&saved);

  std::string first = get_mri_string(',');
  if (*input_line_pointer != ',')
    anvil_bad(_("bad format for ifc or ifnc"));
  else
    ++input_line_pointer;
  // Without quotes the second operand may contain commas, since only ';' or the end of the
  // statement stops it.
  std::string second = get_mri_string(';');

  if (flag_mri) mri_comment_end(stop, saved);

  cond_frame frame;
  initialize_cframe(&frame);
  // Quotes kept by get_mri_string take part in the comparison, so 'a' differs from a bare a.
  frame.ignoring = frame.chain_done || (first == second) == (negate != 0);
  push_cframe(&frame);
  demand_empty_rest_of_line();
}

void s_ifeqs(int negate) {
  int len1, len2;
  char *s1 = demand_copy_string(&len1);
  if (!s1) return;  // "missing string" already reported, the line skipped
  skip_one_space();
  if (*input_line_pointer != ',') {
    anvil_bad(_(".ifeqs syntax error"));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  // A missing second string is reported by the reader; the frame is still
  // opened so that its .endif matches.
  char *s2 = demand_copy_string(&len2);
  bool ended = s2 == nullptr;

  // Lengths and bytes are compared, so strings that contain zero bytes are compared in full.
  bool equal = len1 == len2 && (len1 == 0 || memcmp(s1, s2, static_cast<size_t>(len1)) == 0);
  cond_frame frame;
  initialize_cframe(&frame);
  frame.ignoring = frame.chain_done || equal == (negate != 0);
  push_cframe(&frame);
  if (!ended) demand_empty_rest_of_line();
}

void s_ifb(int test_blank) {
  cond_frame frame;
  initialize_cframe(&frame);
  if (frame.chain_done) {
    frame.ignoring = 1;
  } else {
    skip_one_space();
    bool blank = at_end_of_statement(input_line_pointer);
    // With test_blank 1 an empty operand gives true != true, so the branch is assembled; other
    // text makes it ignored.
    frame.ignoring = (test_blank != 0) != blank;
  }
  push_cframe(&frame);
  // The operand is free text that was only tested for presence, so what is left of it is dropped,
  // not reported.
  ignore_rest_of_line();
}

// After .else or .elseif: list what follows only while this frame assembles.
static void switch_listing_for_branch() {
  if (skip_false_conditionals() && (!current_cframe->previous || !current_cframe->previous->ignoring))
    listing_list(current_cframe->ignoring ? 2 : 1);
}

void s_elseif(int op) {
  if (!current_cframe) {
    anvil_bad(_("\".elseif\" without matching \".if\""));
    skip_to_end_of_statement();
    return;
  }
  if (current_cframe->else_seen) {
    anvil_bad(_("\".elseif\" after \".else\""));
    anvil_bad_where(current_cframe->else_file, current_cframe->else_line, _("here is the previous \"else\""));
    anvil_bad_where(current_cframe->if_file, current_cframe->if_line, _("here is the previous \"if\""));
  } else {
    anvil_where(&current_cframe->else_file, &current_cframe->else_line);
    // Once a branch has been assembled the chain is done. For .if 0, .elseif 1, .elseif 1 the
    // first .elseif finds ignoring set and tests its operand; the second finds it clear, sets
    // chain_done and is skipped.
    current_cframe->chain_done |= !current_cframe->ignoring;
    current_cframe->ignoring = current_cframe->chain_done;
  }

  if (current_cframe->ignoring) {
    skip_to_end_of_statement();
  } else {
    skip_one_space();
    asm_expression operand;
    expression_and_evaluate(&operand);
    if (operand.op != EX_constant) anvil_bad(_("non-constant expression in \".elseif\" statement"));
    current_cframe->ignoring = !compare_with_zero(op, operand.add_number);
  }
  switch_listing_for_branch();
  demand_empty_rest_of_line();
}

void s_else(int) {
  if (!current_cframe) {
    anvil_bad(_("\".else\" without matching \".if\""));
  } else if (current_cframe->else_seen) {
    anvil_bad(_("duplicate \"else\""));
    anvil_bad_where(current_cframe->else_file, current_cframe->else_line, _("here is the previous \"else\""));
    anvil_bad_where(current_cframe->if_file, current_cframe->if_line, _("here is the previous \"if\""));
  } else {
    anvil_where(&current_cframe->else_file, &current_cframe->else_line);
    // After .if 0 this clears ignoring, after .if 1 it sets it. chain_done keeps it set when an
    // earlier branch was assembled or the parent is ignored.
    current_cframe->ignoring = current_cframe->chain_done | !current_cframe->ignoring;
    switch_listing_for_branch();
    current_cframe->else_seen = 1;
  }
  if (flag_mri) skip_to_end_of_statement();
  demand_empty_rest_of_line();
}

void s_endif(int) {
  if (!current_cframe) {
    anvil_bad(_("\".endif\" without \".if\""));
  } else {
    // Has to come before pop_cframe, since it asks whether the frame being closed is the outermost
    // ignored one.
    if (skip_false_conditionals() && current_cframe->ignoring &&
        (!current_cframe->previous || !current_cframe->previous->ignoring))
      listing_list(1);
    pop_cframe();
  }
  if (flag_mri) skip_to_end_of_statement();
  demand_empty_rest_of_line();
}

int ignore_input() {
  const char *s = input_line_pointer;
  // The pointer stands one past the statement's first character, hence s[-1]. Only prefixes are
  // compared: "if" also covers .ifdef and .ifc, "else" covers .elseif.
  if (s[-1] == '.') {
    // Directives that open or close frames are always seen, so the nesting
    // stays right inside ignored text.
    if (((s[0] == 'i' || s[0] == 'I') && strncasecmp(s, "if", 2) == 0) ||
        ((s[0] == 'e' || s[0] == 'E') &&
         (strncasecmp(s, "else", 4) == 0 || strncasecmp(s, "endif", 5) == 0 || strncasecmp(s, "endc", 4) == 0)))
      return 0;
  }
  return current_cframe != nullptr && current_cframe->ignoring;
}

void cond_finish_check(int level) {
  if (!current_cframe || current_cframe->macro_level < level) return;
  if (level >= 0)
    anvil_bad(_("end of macro inside conditional"));
  else
    anvil_bad(_("end of file inside conditional"));
  anvil_bad_where(current_cframe->if_file, current_cframe->if_line,
                  _("here is the start of the unterminated conditional"));
  if (current_cframe->else_seen)
    anvil_bad_where(current_cframe->else_file, current_cframe->else_line,
                    _("here is the \"else\" of the unterminated conditional"));
}

// Works outward from the innermost frame and stops at the first one opened at a shallower level,
// so conditionals around the macro call stay open. Nothing is reported here.
void cond_exit_macro(int level) {
  while (current_cframe && current_cframe->macro_level >= level) pop_cframe();
}

bool cond_handler_exempt_from_mri_align(void (*handler)(int)) {
  return handler == s_if || handler == s_ifdef || handler == s_ifc || handler == s_ifeqs || handler == s_else ||
         handler == s_endif;
}
