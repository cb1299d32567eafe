// Directives that give symbols values other than labels: assignments, .set
// and its relatives, .lsym, .weakref and .globl.
#include "smithy/as.h"

// Parses the directives that give a symbol a value, an alias target or global binding, reading
// operands through the shared `input_line_pointer`. equals() and s_set() isolate the name and hand
// it to assign_symbol(), which settles redefinition and marks the symbol before pseudo_set() reads
// the expression and stores section, value and frag. Names are cut out of the input line in place:
// get_symbol_end() leaves the name terminated and returns the character it overwrote, which must
// be put back before scanning goes on past it.
static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// A listing placeholder frag keeps its symbol; any other symbol given a
// constant moves to the zero-address frag.
static void set_zero_frag(asm_symbol *s) {
  // The placeholder made in assign_symbol() holds the listing line, so replacing it here would
  // lose that link.
  asm_frag *f = symbol_get_frag(s);
  if (!(f && f->kind == frag_kind::dummy && f->symbol)) symbol_set_frag(s, zero_address_frag);
}

// Expects the input pointer on the first `=`. A `reassign` of 1 becomes mode 0 (may be redefined),
// 0 becomes mode 1 (set once), and a negative value passes through to request a deferred
// expression. The caller has to check what follows the expression.
void equals(char *sym_name, int reassign) {
  ++input_line_pointer;
  if (*input_line_pointer == '=') ++input_line_pointer;
  if (reassign < 0 && *input_line_pointer == '=') ++input_line_pointer;
  while (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
  assign_symbol(sym_name, reassign >= 0 ? !reassign : reassign);
}

// `equiv` goes to assign_symbol() as the mode: 0 allows later redefinition, a positive value
// forbids it, and a negative one keeps the expression deferred.
void s_set(int equiv) {
  char *name = input_line_pointer;
  char delim = get_symbol_end();
  char *end_name = input_line_pointer;
  *end_name = delim;
  if (name == end_name) {
    anvil_bad(_("expected symbol name"));
    ignore_rest_of_line();
    return;
  }
  skip_one_blank();
  if (*input_line_pointer != ',') {
    *end_name = '\0';
    anvil_bad(_("expected comma after \"%s\""), name);
    *end_name = delim;
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  *end_name = '\0';
  // The name must be terminated while it is looked up and quoted in messages. The expression
  // starts after the comma, so the temporary terminator does not cut it short.
  assign_symbol(name, equiv);
  *end_name = delim;
  demand_empty_rest_of_line();
}

// Finds or makes the symbol, decides whether it may take a new value, sets the mode's flag and
// lets pseudo_set() read the expression at the input pointer. For the name `.` the mode plays no
// part.
void assign_symbol(char *name, int mode) {
  if (name[0] == '.' && name[1] == '\0') {
    // ". = EXPR" moves the location like .org.
    asm_expression exp;
    kodo_section *segment = get_known_segmented_expression(&exp);
    if (!need_pass_2) do_org(segment, &exp, 0);
    return;
  }
  asm_symbol *sym = symbol_find(name);
  // The target may supply a symbol of its own for this name before an ordinary one is made.
  if (!sym) sym = md_undefined_symbol(name);
  if (!sym) {
    sym = symbol_find_or_make(name);
    if (listing & listing_symbols) {
      // Lives until exit, like the symbol that points at it.
      auto *placeholder = static_cast<asm_frag *>(obstack_alloc(&notes, sizeof(asm_frag)));
      memset(placeholder, 0, sizeof(asm_frag));
      placeholder->listing_line = listing_tail;
      placeholder->symbol = sym;
      symbol_set_frag(sym, placeholder);
    }
  }
  if (S_IS_DEFINED(sym) || symbol_equated_p(sym)) {
    // Register names may always be redefined.
    if ((mode != 0 || !S_IS_VOLATILE(sym)) && S_GET_SEGMENT(sym) != reg_section) {
      anvil_bad(_("symbol `%s' is already defined"), name);
      // After the error the assignment goes to an unlisted clone, so the expression is still
      // consumed and the first definition stays intact.
      sym = symbol_clone(sym, 0);
    } else if (S_IS_VOLATILE(sym)) {
      // Earlier uses keep the value they saw.
      sym = symbol_clone(sym, 1);
    }
  }
  // The flag has to be set before pseudo_set(), which picks immediate or deferred parsing by the
  // forward-reference bit.
  if (mode == 0)
    S_SET_VOLATILE(sym);
  else if (mode < 0)
    S_SET_FORWARD_REF(sym);
  pseudo_set(sym);
}

// Parses first and checks later, so the operand is consumed even when the symbol turns out not to
// be assignable.
void pseudo_set(asm_symbol *sym) {
  asm_expression exp;
  if (!S_IS_FORWARD_REF(sym))
    expression(&exp);
  else
    deferred_expression(&exp);

  if (exp.op == EX_illegal)
    anvil_bad(_("illegal expression"));
  else if (exp.op == EX_absent)
    anvil_bad(_("missing expression"));
  else if (exp.op == EX_big) {
    // For a big number, a positive `add_number` marks an integer; otherwise the value was floating
    // point.
    if (exp.add_number > 0)
      anvil_bad(_("bignum invalid"));
    else
      anvil_bad(_("floating point number invalid"));
  } else if (exp.op == EX_subtract && !S_IS_FORWARD_REF(sym) && seg_normal(S_GET_SEGMENT(exp.add_symbol)) &&
             symbol_get_frag(exp.add_symbol) == symbol_get_frag(exp.op_symbol)) {
    // Two symbols in one frag keep their distance wherever the frag lands, so the difference is
    // already a constant: values 24 and 8 give 16, plus the expression's own addend.
    exp.op = EX_constant;
    exp.add_number =
        wrap_add(exp.add_number, static_cast<int64_t>(S_GET_VALUE(exp.add_symbol) - S_GET_VALUE(exp.op_symbol)));
  }

  if (symbol_section_p(sym)) {
    anvil_bad(_("attempt to set value of section symbol"));
    return;
  }

  switch (exp.op) {
    case EX_illegal:
    case EX_absent:
    // A failed expression still defines the symbol, as absolute zero, so later uses do not add
    // undefined-symbol errors.
    case EX_big: exp.add_number = 0; [[fallthrough]];
    case EX_constant:
      S_SET_SEGMENT(sym, absolute_section());
      S_SET_VALUE(sym, static_cast<kodo_vma>(exp.add_number));
      set_zero_frag(sym);
      break;

    case EX_register:
      if (S_IS_EXTERNAL(sym)) {
        anvil_bad(_("can't equate global symbol `%s' with register name"), S_GET_NAME(sym));
        return;
      }
      S_SET_SEGMENT(sym, reg_section);
      S_SET_VALUE(sym, static_cast<kodo_vma>(exp.add_number));
      set_zero_frag(sym);
      // S_SET_VALUE() makes the operator a constant, so the register operator must be written
      // after it.
      symbol_get_value_expression(sym)->op = EX_register;
      break;

    case EX_symbol: {
      asm_symbol *s = exp.add_symbol;
      kodo_section *seg = S_GET_SEGMENT(s);
      // A symbol set from itself just moves by the addend. With `x` at offset 8 of a section, `x =
      // x + 4` leaves it at 12 in the same frag.
      if (symbol_same_p(sym, s) && (seg != undefined_section() || !symbol_constant_p(sym))) {
        *symbol_X_add_number(sym) += exp.add_number;
        break;
      }
      // A defined source is copied at once: if it reads 16 and the addend is 4, the new symbol
      // holds 20 in the source's section and frag.
      if (!S_IS_FORWARD_REF(sym) && seg != undefined_section()) {
        if (S_IS_COMMON(s)) anvil_bad(_("`%s' can't be equated to common symbol '%s'"), S_GET_NAME(sym), S_GET_NAME(s));
        S_SET_SEGMENT(sym, seg);
        S_SET_VALUE(sym, static_cast<kodo_vma>(exp.add_number) + S_GET_VALUE(s));
        symbol_set_frag(sym, symbol_get_frag(s));
        copy_symbol_attributes(sym, s);
        break;
      }
      // The source is undefined or evaluation is deferred, so the expression itself is kept.
      // S_IS_DEFINED() then says no, which is why redefinition checks also ask symbol_equated_p().
      S_SET_SEGMENT(sym, undefined_section());
      symbol_set_value_expression(sym, &exp);
      copy_symbol_attributes(sym, s);
      set_zero_frag(sym);
      break;
    }

    default:
      S_SET_SEGMENT(sym, expr_section);
      symbol_set_value_expression(sym, &exp);
      set_zero_frag(sym);
      break;
  }
}

void s_lsym(int) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  char *p = input_line_pointer;
  *p = c;
  if (name == p) {
    anvil_bad(_("expected symbol name"));
    ignore_rest_of_line();
    return;
  }
  skip_one_blank();
  if (*input_line_pointer != ',') {
    *p = '\0';
    anvil_bad(_("expected comma after \"%s\""), name);
    *p = c;
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  asm_expression exp;
  expression_and_evaluate(&exp);
  // The value must be known now; an expression that still refers to a symbol is refused.
  if (exp.op != EX_constant && exp.op != EX_register) {
    anvil_bad(_("bad expression"));
    ignore_rest_of_line();
    return;
  }
  *p = '\0';
  asm_symbol *sym = symbol_find_or_make(name);
  if (S_GET_SEGMENT(sym) == undefined_section()) {
    // An undefined .globl symbol keeps its external binding.
    S_SET_SEGMENT(sym, exp.op == EX_constant ? absolute_section() : reg_section);
    S_SET_VALUE(sym, static_cast<kodo_vma>(exp.add_number));
  } else {
    anvil_bad(_("symbol `%s' is already defined"), name);
  }
  *p = c;
  demand_empty_rest_of_line();
}

void s_weakref(int) {
  char *name = input_line_pointer;
  char delim = get_symbol_end();
  char *end_name = input_line_pointer;
  if (name == end_name) {
    anvil_bad(_("expected symbol name"));
    *end_name = delim;
    ignore_rest_of_line();
    return;
  }
  asm_symbol *alias = symbol_find_or_make(name);
  if (S_IS_DEFINED(alias) || symbol_equated_p(alias)) {
    if (!S_IS_VOLATILE(alias)) {
      anvil_bad(_("symbol `%s' is already defined"), name);
      *end_name = delim;
      ignore_rest_of_line();
      return;
    }
    // The replacement takes over the name, while expressions that already point at the old symbol
    // keep its value.
    alias = symbol_clone(alias, 1);
    S_CLEAR_VOLATILE(alias);
  }
  *end_name = delim;
  skip_one_blank();
  if (*input_line_pointer != ',') {
    *end_name = '\0';
    anvil_bad(_("expected comma after \"%s\""), name);
    *end_name = delim;
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  skip_one_blank();

  name = input_line_pointer;
  delim = get_symbol_end();
  end_name = input_line_pointer;
  if (name == end_name) {
    anvil_bad(_("expected symbol name"));
    *end_name = delim;
    ignore_rest_of_line();
    return;
  }
  // The lookup leaves the weakref mark alone, because naming a target here does not count as a
  // real reference to it.
  asm_symbol *target = symbol_find_noref(name, 1);
  if (!target) target = md_undefined_symbol(name);
  if (!target) {
    target = symbol_find_or_make(name);
    // A target first seen here starts out weak. A later ordinary lookup of its name clears the
    // mark again.
    S_SET_WEAKREFD(target);
  } else {
    asm_symbol *symp = target;
    // Follows existing aliases from the target until one is not a weakref or the new alias itself
    // turns up.
    while (S_IS_WEAKREFR(symp) && !symbol_same_p(symp, alias)) {
      asm_expression *e = symbol_get_value_expression(symp);
      anvil_check(e->op == EX_symbol && e->add_number == 0);
      symp = e->add_symbol;
    }
    if (symbol_same_p(symp, alias)) {
      // Builds the text of the loop: if `b` already stands for `a`, then `.weakref a, b` reports
      // `a => b => a`.
      char *loop = concat(S_GET_NAME(alias), " => ", S_GET_NAME(target), nullptr);
      symp = target;
      while (!symbol_same_p(symp, alias)) {
        symp = symbol_get_value_expression(symp)->add_symbol;
        char *longer = concat(loop, " => ", S_GET_NAME(symp), nullptr);
        free(loop);
        loop = longer;
      }
      anvil_bad(_("%s: would close weakref loop: %s"), S_GET_NAME(alias), loop);
      free(loop);
      *end_name = delim;
      ignore_rest_of_line();
      return;
    }
  }
  *end_name = delim;

  asm_expression exp;
  memset(&exp, 0, sizeof exp);
  exp.op = EX_symbol;
  exp.add_symbol = target;
  S_SET_SEGMENT(alias, undefined_section());
  symbol_set_value_expression(alias, &exp);
  symbol_set_frag(alias, zero_address_frag);
  // This comes last because setting the value expression or the frag clears the weakref bit, and
  // because the call reads the target from the expression.
  S_SET_WEAKREFR(alias);
  demand_empty_rest_of_line();
}

void s_globl(int) {
  int c;
  do {
    char *name = input_line_pointer;
    c = get_symbol_end();
    if (name == input_line_pointer) {
      *input_line_pointer = static_cast<char>(c);
      anvil_bad(_("expected symbol name"));
      ignore_rest_of_line();
      return;
    }
    S_SET_EXTERNAL(symbol_find_or_make(name));
    *input_line_pointer = static_cast<char>(c);
    skip_one_blank();
    c = *input_line_pointer;
    if (c == ',') {
      ++input_line_pointer;
      skip_one_blank();
      // A comma at the end of the line ends the list, so `.globl a,` is accepted.
      if (is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) c = '\n';
    }
  } while (c == ',');
  demand_empty_rest_of_line();
}
