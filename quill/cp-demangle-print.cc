// Printer of Itanium-ABI component trees.  C++ declarators do not read left
// to right, so the printer keeps a stack of pending modifiers (qualifiers,
// pointers, function and array types) that a declarator places later, and a
// stack of templates whose arguments template parameters refer to.  Output
// goes through a small buffer to a callback; nothing is allocated.
#include <cstdio>
#include <cstring>

#include "quill/cp-demangle.h"

using K = demangle_component_kind;

namespace {

// One scope of template arguments. Each frame is a local variable of the function that pushes it
// (d_print_typed_name or d_print_cast), linked innermost first, so it must be popped before that
// function returns. The right child of template_decl is the argument list that
// d_lookup_template_argument indexes for a template parameter.
struct print_template {
  print_template *next;
  const demangle_component *template_decl;
};

// One pending modifier, a local of the function that pushes it and linked innermost first. The
// pusher prints the child type, pops the frame and then reads printed: if a function or array
// declarator inside has already placed the modifier, it must not be printed a second time.
struct print_modifier {
  print_modifier *next;
  const demangle_component *mod;
  // Set just before the modifier is written, so that later walks over the same list skip it.
  int printed;
  // The template scope at the time of the push. A modifier may be printed much later, under other
  // templates, and its own parameters must still resolve here.
  print_template *templates;
};

// The state of one print, shared by all functions below. Text gathers in buf, the two stacks hold
// the context for declarators and template parameters, and demangle_failure stays set once raised.
struct demangle_print_info {
  int options;
  // Holds at most 255 characters, since the last byte is kept for the terminator that
  // d_print_flush writes.
  char buf[256];
  size_t len;
  // The last character written, kept apart from buf because spacing decisions need it even right
  // after a flush has emptied the buffer.
  char last_char;
  demangle_callback callback;
  void *opaque;
  print_template *templates;
  print_modifier *modifiers;
  int demangle_failure;
  // Which element of an argument pack a template parameter yields while d_print_pack_expansion
  // repeats its pattern.
  int pack_index;
  // Bounds against hostile trees: nesting of printed components, and the
  // steps (components visited, characters printed) still allowed.
  int depth;
  uint64_t budget;
  // Read together with len to tell whether a component printed anything: len alone could come back
  // to the same value after a flush.
  uint64_t flush_count;
};

}  // namespace

static void d_print_comp(demangle_print_info *dpi, const demangle_component *dc);

static inline bool java_output(const demangle_print_info *dpi) { return (dpi->options & DEMANGLE_JAVA) != 0; }

static inline void d_print_error(demangle_print_info *dpi) { dpi->demangle_failure = 1; }

static inline bool d_print_saw_error(const demangle_print_info *dpi) { return dpi->demangle_failure != 0; }

// Spends n steps of the budget; an exhausted budget fails the print.
static inline bool d_spend(demangle_print_info *dpi, uint64_t n) {
  if (dpi->budget < n) {
    // The remainder is dropped, so a smaller request cannot succeed afterwards. With 3 steps left,
    // a request for 10 fails, and so does a following request for 1.
    dpi->budget = 0;
    d_print_error(dpi);
    return false;
  }
  dpi->budget -= n;
  return true;
}

// Hands the buffered text to the callback, terminated and with its length. It does not check for
// an empty buffer, so the callback can be called with length 0.
static void d_print_flush(demangle_print_info *dpi) {
  dpi->buf[dpi->len] = '\0';
  dpi->callback(dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
  ++dpi->flush_count;
}

static void d_append_buffer(demangle_print_info *dpi, const char *s, size_t l) {
  // The whole length is charged before any copying, so a string is written completely or not at
  // all. An empty string leaves last_char as it was.
  if (l == 0 || !d_spend(dpi, l)) return;
  while (l > 0) {
    // Flushing comes before a copy and not after it. Appending 300 characters to an empty buffer
    // copies 255, flushes, then copies 45. The buffer therefore holds at least one character when
    // the loop ends, which the read of last_char below relies on.
    if (dpi->len == sizeof dpi->buf - 1) d_print_flush(dpi);
    size_t room = sizeof dpi->buf - 1 - dpi->len;
    size_t n = l < room ? l : room;
    memcpy(dpi->buf + dpi->len, s, n);
    dpi->len += n;
    s += n;
    l -= n;
  }
  dpi->last_char = dpi->buf[dpi->len - 1];
}

static inline void d_append_char(demangle_print_info *dpi, char c) { d_append_buffer(dpi, &c, 1); }

static inline void d_append_string(demangle_print_info *dpi, const char *s) { d_append_buffer(dpi, s, strlen(s)); }

static void d_append_num(demangle_print_info *dpi, int64_t n) {
  // A 64-bit value needs at most 20 characters with its sign, plus the terminator.
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  d_append_string(dpi, buf);
}

static inline char d_last_char(const demangle_print_info *dpi) { return dpi->last_char; }

// These qualify a type and are printed next to it. The qualifiers in is_this_qualifier belong to a
// member function and are printed after its parameter list.
static inline bool is_qualifier(K kind) { return kind == K::restrict_ || kind == K::volatile_ || kind == K::const_; }

static inline bool is_this_qualifier(K kind) {
  return kind == K::restrict_this || kind == K::volatile_this || kind == K::const_this;
}

// Compares the operator's code, not its printed name. The component must not be null.
static bool op_is(const demangle_component *op, const char *code) {
  return op->kind == K::operator_ && strcmp(op->u.op.op->code, code) == 0;
}

// The element at index i of an argument list, or null.
static const demangle_component *d_index_template_argument(demangle_print_info *dpi, const demangle_component *args,
                                                           int64_t i) {
  if (i < 0) return nullptr;
  const demangle_component *a = args;
  for (; a != nullptr; a = d_right(a)) {
    // A node that is not a list cell ends the search with null. For index 1 in the list (A, B),
    // the first cell lowers i to 0, the second stops the loop, and its left child B is returned.
    if (a->kind != K::template_argument_list || !d_spend(dpi, 1)) return nullptr;
    if (i <= 0) break;
    --i;
  }
  if (a == nullptr) return nullptr;
  return d_left(a);
}

// Looks the zero-based parameter number up in the innermost template only. Null means that there
// is no template in scope or no such argument.
static const demangle_component *d_lookup_template_argument(demangle_print_info *dpi, const demangle_component *dc) {
  if (dpi->templates == nullptr) return nullptr;
  return d_index_template_argument(dpi, d_right(dpi->templates->template_decl), dc->u.number.number);
}

// The argument pack a pack expansion's pattern refers to, or null.
static const demangle_component *d_find_pack(demangle_print_info *dpi, const demangle_component *dc) {
  // Shares the depth counter with d_print_comp, because both recurse on the same call stack and
  // the limit has to cover their sum.
  if (dpi->depth >= DEMANGLE_RECURSION_LIMIT) {
    d_print_error(dpi);
    return nullptr;
  }
  const demangle_component *a = nullptr;
  ++dpi->depth;
  // The right child is followed by iteration, the others by recursion.
  while (a == nullptr && dc != nullptr && !d_print_saw_error(dpi) && d_spend(dpi, 1)) {
    const demangle_component *next = nullptr;
    switch (dc->kind) {
      case K::template_param:
        a = d_lookup_template_argument(dpi, dc);
        // Only an argument that is itself an argument list is a pack. For an ordinary argument the
        // search goes on elsewhere in the pattern.
        if (a != nullptr && a->kind != K::template_argument_list) a = nullptr;
        break;
      // These kinds end the search on this branch because next stays null. A nested pack expansion
      // is among them, since it looks for its own pack when it is printed.
      case K::pack_expansion:
      case K::name:
      case K::operator_:
      case K::builtin_type:
      case K::standard_substitution:
      case K::character:
      case K::function_param:
      case K::number:
      case K::unnamed_type: break;
      case K::ctor: next = dc->u.ctor.name; break;
      case K::dtor: next = dc->u.dtor.name; break;
      case K::extended_operator: next = dc->u.extended_operator.name; break;
      case K::lambda:
      case K::default_argument: next = dc->u.unary_num.sub; break;
      case K::fixed_point_type: next = dc->u.fixed.length; break;
      default:
        // If the left subtree yields a pack, the loop condition stops before the right child is
        // visited, so the leftmost pack wins.
        a = d_find_pack(dpi, d_left(dc));
        next = d_right(dc);
        break;
    }
    dc = next;
  }
  --dpi->depth;
  return a;
}

// An empty pack is a list cell without a left child, so it counts as 0 and its expansion prints
// nothing.
static int d_pack_length(const demangle_component *dc) {
  int count = 0;
  while (dc != nullptr && dc->kind == K::template_argument_list && d_left(dc) != nullptr) {
    ++count;
    dc = d_right(dc);
  }
  return count;
}

// Java identifiers spell characters as "__U" hex digits "_".
static void d_print_java_identifier(demangle_print_info *dpi, const char *name, int len) {
  const char *end = name + len;
  for (const char *p = name; p < end; ++p) {
    // For example "__U2e_" becomes ".", as hex 2e is 46. A sequence without the closing
    // underscore, or with a value above 255, is copied unchanged, one character at a time.
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long c = 0;
      const char *q;
      for (q = p + 3; q < end; ++q) {
        int dig;
        if (*q >= '0' && *q <= '9')
          dig = *q - '0';
        else if (*q >= 'A' && *q <= 'F')
          dig = *q - 'A' + 10;
        else if (*q >= 'a' && *q <= 'f')
          dig = *q - 'a' + 10;
        else
          break;
        // Accumulation stops once c reaches 256. It can be at most 255 * 16 + 15 = 4095, so a long
        // run of digits cannot wrap round to a small value that would look valid.
        if (c < 256) c = c * 16 + static_cast<unsigned long>(dig);
      }
      if (q < end && *q == '_' && c < 256) {
        d_append_char(dpi, static_cast<char>(c));
        // Leaves p on the closing underscore, which the loop increment then steps over.
        p = q;
        continue;
      }
    }
    d_append_char(dpi, *p);
  }
}

static void d_print_mod(demangle_print_info *dpi, const demangle_component *mod);
static void d_print_function_type(demangle_print_info *dpi, const demangle_component *dc, print_modifier *mods);
static void d_print_array_type(demangle_print_info *dpi, const demangle_component *dc, print_modifier *mods);

// Writes the pending modifiers from the innermost outwards. d_print_function_type calls it twice:
// with suffix 0 before the parameter list, where member function qualifiers are passed over and
// stay unprinted, and with suffix 1 after it, where they are written.
static void d_print_mod_list(demangle_print_info *dpi, print_modifier *mods, int suffix) {
  for (; mods != nullptr && !d_print_saw_error(dpi) && d_spend(dpi, 1); mods = mods->next) {
    if (mods->printed || (!suffix && is_this_qualifier(mods->mod->kind))) continue;
    mods->printed = 1;
    print_template *hold_dpt = dpi->templates;
    // The modifier is printed in the template scope it was pushed in, and each way out of this
    // iteration puts the current scope back.
    dpi->templates = mods->templates;
    const demangle_component *mod = mods->mod;
    // A function or array type has to wrap the modifiers outside it in its own parentheses. It
    // receives the rest of the list, and this walk ends so that nothing is placed twice.
    if (mod->kind == K::function_type) {
      d_print_function_type(dpi, mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    }
    if (mod->kind == K::array_type) {
      d_print_array_type(dpi, mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    }
    if (mod->kind == K::local_name) {
      // A function local to another prints its qualifiers after its own
      // parameter list, which the typed name arranged as modifiers.
      print_modifier *hold_modifiers = dpi->modifiers;
      dpi->modifiers = nullptr;
      d_print_comp(dpi, d_left(mod));
      dpi->modifiers = hold_modifiers;
      d_append_string(dpi, java_output(dpi) ? "." : "::");
      const demangle_component *dc = d_right(mod);
      if (dc != nullptr && dc->kind == K::default_argument) {
        d_append_string(dpi, "{default arg#");
        // The stored number counts from zero, the printed one from one.
        d_append_num(dpi, dc->u.unary_num.num + 1);
        d_append_string(dpi, "}::");
        dc = dc->u.unary_num.sub;
      }
      while (dc != nullptr && is_this_qualifier(dc->kind)) dc = d_left(dc);
      // The member function qualifiers were stepped over above because d_print_typed_name has
      // queued them as modifiers of their own.
      d_print_comp(dpi, dc);
      dpi->templates = hold_dpt;
      return;
    }
    d_print_mod(dpi, mod);
    dpi->templates = hold_dpt;
  }
}

// Writes the modifier alone, without the type it applies to, which has been printed already or is
// being printed by a caller.
static void d_print_mod(demangle_print_info *dpi, const demangle_component *mod) {
  switch (mod->kind) {
    case K::restrict_:
    case K::restrict_this: d_append_string(dpi, " restrict"); return;
    case K::volatile_:
    case K::volatile_this: d_append_string(dpi, " volatile"); return;
    case K::const_:
    case K::const_this: d_append_string(dpi, " const"); return;
    case K::vendor_qualifier:
      d_append_char(dpi, ' ');
      d_print_comp(dpi, d_right(mod));
      return;
    case K::pointer:
      // Java output shows no pointers, so the modifier counts as printed but leaves no text.
      if (!java_output(dpi)) d_append_char(dpi, '*');
      return;
    case K::reference: d_append_char(dpi, '&'); return;
    case K::rvalue_reference: d_append_string(dpi, "&&"); return;
    case K::complex: d_append_string(dpi, " _Complex"); return;
    case K::imaginary: d_append_string(dpi, " _Imaginary"); return;
    case K::pointer_to_member:
      // No space is wanted directly after an opening parenthesis, which gives "(A::*" in a pointer
      // to member function.
      if (d_last_char(dpi) != '(') d_append_char(dpi, ' ');
      d_print_comp(dpi, d_left(mod));
      d_append_string(dpi, "::*");
      return;
    case K::typed_name: d_print_comp(dpi, d_left(mod)); return;
    case K::vector_type:
      d_append_string(dpi, " vector[");
      d_print_comp(dpi, d_left(mod));
      d_append_char(dpi, ']');
      return;
    default: d_print_comp(dpi, mod); return;
  }
}

// Prints the part of a function type after its return type, with the pending modifiers in the
// middle. For a pointer to a function from int to void, "void " is already out. The pointer asks
// for parentheses, so "(", "*" and ")" follow, then "(int)", giving "void (*)(int)".
static void d_print_function_type(demangle_print_info *dpi, const demangle_component *dc, print_modifier *mods) {
  bool need_paren = false, need_space = false, saw_mod = false;
  for (print_modifier *p = mods; p != nullptr && d_spend(dpi, 1); p = p->next) {
    // Only the unprinted modifiers at the front of the list decide about parentheses. The walk
    // stops at one already placed, or at the first that needs them.
    if (p->printed) break;
    saw_mod = true;
    switch (p->mod->kind) {
      case K::pointer:
      case K::reference:
      case K::rvalue_reference: need_paren = true; break;
      case K::restrict_:
      case K::volatile_:
      case K::const_:
      case K::vendor_qualifier:
      case K::complex:
      case K::imaginary:
      case K::pointer_to_member:
        need_space = true;
        need_paren = true;
        break;
      default: break;
    }
    if (need_paren) break;
  }
  // A function type with a return type but no modifier around it still gets an empty pair, as in
  // "void ()(int)".
  if (d_left(dc) != nullptr && !saw_mod) need_paren = true;
  if (need_paren) {
    if (!need_space && d_last_char(dpi) != '(' && d_last_char(dpi) != '*') need_space = true;
    if (need_space && d_last_char(dpi) != ' ') d_append_char(dpi, ' ');
    d_append_char(dpi, '(');
  }
  print_modifier *hold_modifiers = dpi->modifiers;
  // The list is passed on explicitly from here. Parameter types must not see these modifiers on
  // the stack, or a function type among them would place them inside its own declarator.
  dpi->modifiers = nullptr;
  d_print_mod_list(dpi, mods, 0);
  if (need_paren) d_append_char(dpi, ')');
  d_append_char(dpi, '(');
  if (d_right(dc) != nullptr) d_print_comp(dpi, d_right(dc));
  d_append_char(dpi, ')');
  // Second pass, for what the first left over: a const member function gets its " const" after the
  // closing parenthesis.
  d_print_mod_list(dpi, mods, 1);
  dpi->modifiers = hold_modifiers;
}

// Prints the bounds and, before them, the modifiers around the array. A reference to an array of 3
// int reads "int (&) [3]".
static void d_print_array_type(demangle_print_info *dpi, const demangle_component *dc, print_modifier *mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    for (print_modifier *p = mods; p != nullptr && d_spend(dpi, 1); p = p->next) {
      if (!p->printed) {
        if (p->mod->kind == K::array_type) {
          // The outer array writes its bounds first, with a space, and these follow directly. An
          // array of 2 arrays of 3 int gives " [2]" and then "[3]", so "int [2][3]".
          need_space = false;
        } else {
          need_paren = true;
          need_space = true;
        }
        break;
      }
    }
    if (need_paren) d_append_string(dpi, " (");
    d_print_mod_list(dpi, mods, 0);
    if (need_paren) d_append_char(dpi, ')');
  }
  if (need_space) d_append_char(dpi, ' ');
  d_append_char(dpi, '[');
  // An array without a stated bound has no left child and prints as "[]".
  if (d_left(dc) != nullptr) d_print_comp(dpi, d_left(dc));
  d_append_char(dpi, ']');
}

// Writes an operator's bare text for use inside an expression. Going through d_print_comp would
// put the word "operator" in front of it.
static void d_print_expr_op(demangle_print_info *dpi, const demangle_component *dc) {
  if (dc->kind == K::operator_)
    d_append_buffer(dpi, dc->u.op.op->name, static_cast<size_t>(dc->u.op.op->len));
  else
    d_print_comp(dpi, dc);
}

// Puts parentheses round an operand unless it is a plain name or a function parameter, so
// precedence never has to be worked out. A null operand reaches d_print_comp, which fails the
// print.
static void d_print_subexpr(demangle_print_info *dpi, const demangle_component *dc) {
  bool simple = dc != nullptr && (dc->kind == K::name || dc->kind == K::function_param);
  if (!simple) d_append_char(dpi, '(');
  d_print_comp(dpi, dc);
  if (!simple) d_append_char(dpi, ')');
}

static void d_print_template_args(demangle_print_info *dpi, const demangle_component *args) {
  // Keeps an operator name that ends in "<" apart from its arguments, as in "operator< <int>".
  if (d_last_char(dpi) == '<') d_append_char(dpi, ' ');
  d_append_char(dpi, '<');
  d_print_comp(dpi, args);
  // Keep "> >" apart so that the text still reads as C++.
  if (d_last_char(dpi) == '>') d_append_char(dpi, ' ');
  d_append_char(dpi, '>');
}

static void d_print_cast(demangle_print_info *dpi, const demangle_component *dc) {
  const demangle_component *target = d_left(dc);
  if (target == nullptr || target->kind != K::template_) {
    d_print_comp(dpi, target);
    return;
  }
  // Parameters in the conversion's own name refer to the target's arguments.
  print_modifier *hold_dpm = dpi->modifiers;
  dpi->modifiers = nullptr;
  print_template dpt;
  dpt.next = dpi->templates;
  dpt.template_decl = target;
  dpi->templates = &dpt;
  d_print_comp(dpi, d_left(target));
  // The scope is popped before the arguments are printed: they are written in terms of the
  // enclosing template, not of the target they belong to.
  dpi->templates = dpt.next;
  d_print_template_args(dpi, d_right(target));
  dpi->modifiers = hold_dpm;
}

// Pushes a modifier around child, and prints the modifier itself afterwards
// when no declarator inside placed it.
static void d_print_modifier_around(demangle_print_info *dpi, const demangle_component *dc,
                                    const demangle_component *child) {
  // For a pointer to int, nothing inside places the modifier, so "int" is followed by "*" from the
  // last line. For a pointer to a function, d_print_function_type places the "*" and sets printed,
  // and nothing is added.
  print_modifier dpm;
  dpm.next = dpi->modifiers;
  dpm.mod = dc;
  dpm.printed = 0;
  dpm.templates = dpi->templates;
  dpi->modifiers = &dpm;
  d_print_comp(dpi, child);
  dpi->modifiers = dpm.next;
  if (!dpm.printed) d_print_mod(dpi, dc);
}

// Prints a name (left child) with its type (right child). The name is queued as a modifier, so
// that a function type can put it between return type and parameters. Modifiers from outside are
// hidden meanwhile and restored on every way out.
static void d_print_typed_name(demangle_print_info *dpi, const demangle_component *dc) {
  print_modifier *hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;
  // Room for the name and three member function qualifiers. A longer chain fails the print instead
  // of writing past the array.
  print_modifier adpm[4];
  int i = 0;
  const demangle_component *typed_name = d_left(dc);
  while (typed_name != nullptr) {
    if (i >= 4) {
      d_print_error(dpi);
      dpi->modifiers = hold_modifiers;
      return;
    }
    adpm[i].next = dpi->modifiers;
    dpi->modifiers = &adpm[i];
    adpm[i].mod = typed_name;
    adpm[i].printed = 0;
    // Taken before the name's own template is pushed below, so arguments within the name resolve
    // in the enclosing scope.
    adpm[i].templates = dpi->templates;
    ++i;
    // The first node that is not a qualifier is the name itself. Being pushed last, it heads the
    // list and is printed before its qualifiers.
    if (!is_this_qualifier(typed_name->kind)) break;
    typed_name = d_left(typed_name);
  }
  if (typed_name == nullptr) {
    d_print_error(dpi);
    dpi->modifiers = hold_modifiers;
    return;
  }

  print_template dpt;
  // Template parameters in the function's type refer to the arguments given in its name, so that
  // template is in scope while the type is printed.
  if (typed_name->kind == K::template_) {
    dpt.next = dpi->templates;
    dpi->templates = &dpt;
    dpt.template_decl = typed_name;
  }

  if (typed_name->kind == K::local_name) {
    // Qualifiers of a function local to another go beneath its name, so that
    // they print after the right parameter list.
    const demangle_component *local_name = d_right(typed_name);
    if (local_name != nullptr && local_name->kind == K::default_argument) local_name = local_name->u.unary_num.sub;
    while (local_name != nullptr && is_this_qualifier(local_name->kind)) {
      if (i >= 4) {
        d_print_error(dpi);
        dpi->modifiers = hold_modifiers;
        return;
      }
      // The name moves up one slot and the qualifier takes the slot it left, which keeps the name
      // at the head of the list.
      adpm[i] = adpm[i - 1];
      adpm[i].next = &adpm[i - 1];
      dpi->modifiers = &adpm[i];
      adpm[i - 1].mod = local_name;
      adpm[i - 1].printed = 0;
      adpm[i - 1].templates = dpi->templates;
      ++i;
      local_name = d_left(local_name);
    }
  }

  d_print_comp(dpi, d_right(dc));

  if (typed_name->kind == K::template_) dpi->templates = dpt.next;

  // Whatever the type did not place is added here after a space. A type that is not a function
  // places nothing, so it comes first and the name follows. Counting down starts with the name.
  while (i > 0) {
    --i;
    if (!adpm[i].printed) {
      d_append_char(dpi, ' ');
      d_print_mod(dpi, adpm[i].mod);
    }
  }
  dpi->modifiers = hold_modifiers;
}

static void d_print_template(demangle_print_info *dpi, const demangle_component *dc) {
  print_modifier *hold_dpm = dpi->modifiers;
  // Modifiers waiting outside belong to the finished template type. Hiding them keeps a function
  // type among the arguments from taking them.
  dpi->modifiers = nullptr;
  const demangle_component *dcl = d_left(dc);
  // In Java output an array class prints as its element type followed by "[]". The left child is
  // known to be present from d_children_present.
  if (java_output(dpi) && dcl->kind == K::name && dcl->u.name.length == 6 &&
      strncmp(dcl->u.name.text, "JArray", 6) == 0) {
    d_print_comp(dpi, d_right(dc));
    d_append_string(dpi, "[]");
  } else {
    d_print_comp(dpi, dcl);
    d_print_template_args(dpi, d_right(dc));
  }
  dpi->modifiers = hold_dpm;
}

static void d_print_template_param(demangle_print_info *dpi, const demangle_component *dc) {
  if (dpi->templates == nullptr) {
    d_print_error(dpi);
    return;
  }
  const demangle_component *a = d_lookup_template_argument(dpi, dc);
  // When the argument is a whole pack, the parameter stands for the element that the surrounding
  // expansion has reached. An index past the end gives null and fails the print.
  if (a != nullptr && a->kind == K::template_argument_list) a = d_index_template_argument(dpi, a, dpi->pack_index);
  if (a == nullptr) {
    d_print_error(dpi);
    return;
  }
  // The argument may refer to parameters of an enclosing template.
  print_template *hold_dpt = dpi->templates;
  dpi->templates = hold_dpt->next;
  d_print_comp(dpi, a);
  dpi->templates = hold_dpt;
}

// Elements of a parameter or argument list, joined by ", ".  An element
// that prints nothing (an empty pack) leaves no separator.  Iterative, so
// that long lists need no depth.
static void d_print_list(demangle_print_info *dpi, const demangle_component *dc) {
  bool printed = false;
  for (const demangle_component *cur = dc; cur != nullptr && !d_print_saw_error(dpi);) {
    const demangle_component *item = cur;
    const demangle_component *next = nullptr;
    // A cell of the same kind as the first is a link of the list. Anything else in the tail
    // position is taken as the final item.
    if (cur->kind == dc->kind) {
      item = d_left(cur);
      next = d_right(cur);
    }
    if (item != nullptr) {
      // The state before the separator, to which an item that prints nothing is rolled back. For
      // int, an empty pack and char, the second ", " is withdrawn and the result is "int, char".
      size_t len = dpi->len;
      uint64_t flushes = dpi->flush_count;
      char hold_last = dpi->last_char;
      if (printed) {
        // Keep the ", " in the buffer so that it can be taken back.
        if (dpi->len >= sizeof dpi->buf - 3) {
          d_print_flush(dpi);
          len = dpi->len;
          // The snapshot must be renewed after this flush, or the changed count would make an
          // empty item look printed.
          flushes = dpi->flush_count;
        }
        d_append_string(dpi, ", ");
      }
      size_t item_len = dpi->len;
      d_print_comp(dpi, item);
      if (dpi->flush_count == flushes && dpi->len == item_len) {
        dpi->len = len;  // nothing printed: no separator either
        dpi->last_char = hold_last;
      } else {
        printed = true;
      }
    }
    cur = next;
  }
}

static void d_print_binary(demangle_print_info *dpi, const demangle_component *dc) {
  const demangle_component *operands = d_right(dc);
  // The right child is known to be present from d_children_present, but it must also be the node
  // that pairs the two operands.
  if (operands->kind != K::binary_operands) {
    d_print_error(dpi);
    return;
  }
  const demangle_component *op = d_left(dc);
  // A ">" inside a template argument list would close it.
  bool wrap = op->kind == K::operator_ && op->u.op.op->len == 1 && op->u.op.op->name[0] == '>';
  if (wrap) d_append_char(dpi, '(');
  d_print_subexpr(dpi, d_left(operands));
  if (op_is(op, "ix")) {
    d_append_char(dpi, '[');
    d_print_comp(dpi, d_right(operands));
    d_append_char(dpi, ']');
  } else {
    // A call shows no operator text: the parentheses that d_print_subexpr puts round the argument
    // list are enough.
    if (!op_is(op, "cl")) d_print_expr_op(dpi, op);
    d_print_subexpr(dpi, d_right(operands));
  }
  if (wrap) d_append_char(dpi, ')');
}

static void d_print_ternary(demangle_print_info *dpi, const demangle_component *dc) {
  const demangle_component *ops1 = d_right(dc);
  // Checks the whole chain first, so that ops2 below can be read without a null test.
  if (ops1->kind != K::ternary_operands_1 || d_right(ops1) == nullptr || d_right(ops1)->kind != K::ternary_operands_2) {
    d_print_error(dpi);
    return;
  }
  const demangle_component *ops2 = d_right(ops1);
  d_print_subexpr(dpi, d_left(ops1));
  d_print_expr_op(dpi, d_left(dc));
  d_print_subexpr(dpi, d_left(ops2));
  d_append_string(dpi, " : ");
  d_print_subexpr(dpi, d_right(ops2));
}

// Integers of the listed classes print as plain C++ constants, and bool as true or false. Other
// types, and values that do not fit those forms, fall through to a cast such as "(T)5".
static void d_print_literal(demangle_print_info *dpi, const demangle_component *dc) {
  const demangle_component *type = d_left(dc);
  const demangle_component *value = d_right(dc);
  bool negative = dc->kind == K::negative_literal;
  builtin_print_class tp = print_default;
  if (type->kind == K::builtin_type) {
    tp = type->u.builtin.type->print;
    switch (tp) {
      case print_int:
      case print_unsigned:
      case print_long:
      case print_unsigned_long:
      case print_long_long:
      case print_unsigned_long_long:
        if (value->kind == K::name) {
          // Indexed by the distance from print_int, so the order must match that of the six
          // enumerators. An unsigned 5 prints as "5u".
          static const char *const suffix[] = {"", "u", "l", "ul", "ll", "ull"};
          if (negative) d_append_char(dpi, '-');
          d_print_comp(dpi, value);
          d_append_string(dpi, suffix[tp - print_int]);
          return;
        }
        break;
      case print_bool:
        // Only the single digits 0 and 1 have a keyword. Any other value is shown as a cast from
        // the general form below.
        if (value->kind == K::name && value->u.name.length == 1 && !negative) {
          if (value->u.name.text[0] == '0') {
            d_append_string(dpi, "false");
            return;
          }
          if (value->u.name.text[0] == '1') {
            d_append_string(dpi, "true");
            return;
          }
        }
        break;
      default: break;
    }
  }
  d_append_char(dpi, '(');
  d_print_comp(dpi, type);
  d_append_char(dpi, ')');
  if (negative) d_append_char(dpi, '-');
  if (tp == print_float) d_append_char(dpi, '[');
  d_print_comp(dpi, value);
  if (tp == print_float) d_append_char(dpi, ']');
}

// Prints the pattern once for each element of the pack it refers to. If no pack is found, the
// pattern stays unexpanded and is followed by "...".
static void d_print_pack_expansion(demangle_print_info *dpi, const demangle_component *dc) {
  const demangle_component *pattern = d_left(dc);
  const demangle_component *a = d_find_pack(dpi, pattern);
  if (a == nullptr) {
    d_print_subexpr(dpi, pattern);
    d_append_string(dpi, "...");
    return;
  }
  int len = d_pack_length(a);
  // Restored after the loop, because an expansion may be printed within the pattern of another
  // one.
  int hold_index = dpi->pack_index;
  for (int i = 0; i < len && !d_print_saw_error(dpi); ++i) {
    dpi->pack_index = i;
    d_print_comp(dpi, pattern);
    if (i < len - 1) d_append_string(dpi, ", ");
  }
  dpi->pack_index = hold_index;
}

// Chooses the output for each kind. It is entered only through d_print_comp, which has already
// checked depth, budget and the children that are read here without a test.
static void d_print_comp_kind(demangle_print_info *dpi, const demangle_component *dc) {
  const char *sep = java_output(dpi) ? "." : "::";
  switch (dc->kind) {
    case K::name:
      if (java_output(dpi))
        d_print_java_identifier(dpi, dc->u.name.text, dc->u.name.length);
      else
        d_append_buffer(dpi, dc->u.name.text, static_cast<size_t>(dc->u.name.length));
      return;
    case K::qualified_name:
    case K::local_name:
      d_print_comp(dpi, d_left(dc));
      d_append_string(dpi, sep);
      d_print_comp(dpi, d_right(dc));
      return;
    case K::typed_name: d_print_typed_name(dpi, dc); return;
    case K::template_: d_print_template(dpi, dc); return;
    case K::template_param: d_print_template_param(dpi, dc); return;
    case K::function_param:
      d_append_string(dpi, "{parm#");
      d_append_num(dpi, dc->u.number.number + 1);
      d_append_char(dpi, '}');
      return;
    case K::ctor: d_print_comp(dpi, dc->u.ctor.name); return;
    case K::dtor:
      d_append_char(dpi, '~');
      d_print_comp(dpi, dc->u.dtor.name);
      return;
    case K::vtable:
      d_append_string(dpi, "vtable for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::vtt:
      d_append_string(dpi, "VTT for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::construction_vtable:
      d_append_string(dpi, "construction vtable for ");
      d_print_comp(dpi, d_left(dc));
      d_append_string(dpi, "-in-");
      d_print_comp(dpi, d_right(dc));
      return;
    case K::typeinfo:
      d_append_string(dpi, "typeinfo for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::typeinfo_name:
      d_append_string(dpi, "typeinfo name for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::typeinfo_fn:
      d_append_string(dpi, "typeinfo fn for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::thunk:
      d_append_string(dpi, "non-virtual thunk to ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::virtual_thunk:
      d_append_string(dpi, "virtual thunk to ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::covariant_thunk:
      d_append_string(dpi, "covariant return thunk to ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::java_class:
      d_append_string(dpi, "java Class for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::guard:
      d_append_string(dpi, "guard variable for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::reference_temporary:
      d_append_string(dpi, "reference temporary for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::hidden_alias:
      d_append_string(dpi, "hidden alias for ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::standard_substitution:
      d_append_buffer(dpi, dc->u.name.text, static_cast<size_t>(dc->u.name.length));
      return;
    case K::restrict_:
    case K::volatile_:
    case K::const_:
      // A qualifier already pending for this type is printed once.
      for (print_modifier *p = dpi->modifiers; p != nullptr && d_spend(dpi, 1); p = p->next) {
        if (p->printed) continue;
        // The search covers only the unbroken run of qualifiers around this type; one beyond a
        // pointer, say, applies to a different type. For const, volatile, const around int, the
        // inner const is dropped and "int volatile const" is printed.
        if (!is_qualifier(p->mod->kind)) break;
        if (p->mod->kind == dc->kind) {
          d_print_comp(dpi, d_left(dc));
          return;
        }
      }
      d_print_modifier_around(dpi, dc, d_left(dc));
      return;
    case K::restrict_this:
    case K::volatile_this:
    case K::const_this:
    case K::vendor_qualifier:
    case K::pointer:
    case K::reference:
    case K::rvalue_reference:
    case K::complex:
    case K::imaginary: d_print_modifier_around(dpi, dc, d_left(dc)); return;
    case K::builtin_type:
      if (java_output(dpi))
        d_append_buffer(dpi, dc->u.builtin.type->java_name, static_cast<size_t>(dc->u.builtin.type->java_len));
      else
        d_append_buffer(dpi, dc->u.builtin.type->name, static_cast<size_t>(dc->u.builtin.type->len));
      return;
    case K::vendor_type: d_print_comp(dpi, d_left(dc)); return;
    case K::function_type: {
      bool return_last = (dpi->options & DEMANGLE_RETURN_LAST) != 0;
      // With this option the name and parameters come before the return type instead of after it.
      if (return_last) d_print_function_type(dpi, dc, dpi->modifiers);
      if (d_left(dc) != nullptr) {
        // The function waits as a modifier while its return type is printed. If that is itself a
        // pointer to a function, its declarator has to enclose this one, as in "int
        // (*f(char))(double)".
        print_modifier dpm;
        dpm.next = dpi->modifiers;
        dpm.mod = dc;
        dpm.printed = 0;
        dpm.templates = dpi->templates;
        dpi->modifiers = &dpm;
        d_print_comp(dpi, d_left(dc));
        dpi->modifiers = dpm.next;
        // The return type's declarator has already placed the function, so printing it again would
        // repeat it.
        if (dpm.printed) return;
        if (!return_last) d_append_char(dpi, ' ');
      }
      if (!return_last) d_print_function_type(dpi, dc, dpi->modifiers);
      return;
    }
    case K::array_type: {
      print_modifier adpm[4];
      print_modifier *hold_modifiers = dpi->modifiers;
      adpm[0].next = hold_modifiers;
      adpm[0].mod = dc;
      adpm[0].printed = 0;
      adpm[0].templates = dpi->templates;
      dpi->modifiers = &adpm[0];
      // Qualifiers of the array belong to its element type.
      int i = 1;
      // Pending qualifiers are copied into this frame, inside the array, and the originals are
      // marked printed. A const array of 3 int therefore reads "int const [3]", with no
      // parentheses round the qualifier.
      for (print_modifier *pdpm = hold_modifiers; pdpm != nullptr && d_spend(dpi, 1); pdpm = pdpm->next) {
        if (pdpm->printed) continue;
        if (!is_qualifier(pdpm->mod->kind)) break;
        if (i >= 4) {
          d_print_error(dpi);
          dpi->modifiers = hold_modifiers;
          return;
        }
        adpm[i] = *pdpm;
        adpm[i].next = dpi->modifiers;
        dpi->modifiers = &adpm[i];
        pdpm->printed = 1;
        ++i;
      }
      d_print_comp(dpi, d_right(dc));
      dpi->modifiers = hold_modifiers;
      // The element type had a declarator of its own, as in an array of function pointers, and has
      // placed the bounds in it.
      if (adpm[0].printed) return;
      while (i > 1) {
        --i;
        d_print_mod(dpi, adpm[i].mod);
      }
      d_print_array_type(dpi, dc, dpi->modifiers);
      return;
    }
    case K::pointer_to_member:
    // The left child holds the class or the vector size, which d_print_mod writes. The type being
    // modified is on the right, unlike for the other modifiers.
    case K::vector_type: d_print_modifier_around(dpi, dc, d_right(dc)); return;
    case K::fixed_point_type: {
      if (dc->u.fixed.sat) d_append_string(dpi, "_Sat ");
      const demangle_component *length = dc->u.fixed.length;
      if (length == nullptr) {
        d_print_error(dpi);
        return;
      }
      // The length is compared by address with the table entry for int, which is left out: the
      // result is plain "_Accum" or "_Fract".
      if (length->kind != K::builtin_type || length->u.builtin.type != &cplus_demangle_builtin_types['i' - 'a']) {
        d_print_comp(dpi, length);
        d_append_char(dpi, ' ');
      }
      d_append_string(dpi, dc->u.fixed.accum ? "_Accum" : "_Fract");
      return;
    }
    case K::parameter_list:
    case K::template_argument_list: d_print_list(dpi, dc); return;
    case K::operator_: {
      const demangle_operator_info *op = dc->u.op.op;
      d_append_string(dpi, "operator");
      // Operators spelled as words need a space, as in "operator new", while symbols follow
      // directly, as in "operator+".
      if (op->name[0] >= 'a' && op->name[0] <= 'z') d_append_char(dpi, ' ');
      d_append_buffer(dpi, op->name, static_cast<size_t>(op->len));
      return;
    }
    case K::extended_operator:
      d_append_string(dpi, "operator ");
      d_print_comp(dpi, dc->u.extended_operator.name);
      return;
    case K::cast:
      d_append_string(dpi, "operator ");
      d_print_cast(dpi, dc);
      return;
    case K::unary: {
      const demangle_component *op = d_left(dc);
      // A conversion used in an expression prints as a C-style cast, without the word "operator"
      // that the same component gets when it is a name.
      if (op->kind != K::cast) {
        d_print_expr_op(dpi, op);
      } else {
        d_append_char(dpi, '(');
        d_print_cast(dpi, op);
        d_append_char(dpi, ')');
      }
      d_print_subexpr(dpi, d_right(dc));
      return;
    }
    case K::binary: d_print_binary(dpi, dc); return;
    case K::ternary: d_print_ternary(dpi, dc); return;
    case K::literal:
    case K::negative_literal: d_print_literal(dpi, dc); return;
    case K::java_resource:
      d_append_string(dpi, "java resource ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::compound_name:
      d_print_comp(dpi, d_left(dc));
      d_print_comp(dpi, d_right(dc));
      return;
    case K::character: d_append_char(dpi, static_cast<char>(dc->u.character.character)); return;
    case K::number: d_append_num(dpi, dc->u.number.number); return;
    case K::decltype_:
      d_append_string(dpi, "decltype (");
      d_print_comp(dpi, d_left(dc));
      d_append_char(dpi, ')');
      return;
    case K::global_constructors:
      d_append_string(dpi, "global constructors keyed to ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::global_destructors:
      d_append_string(dpi, "global destructors keyed to ");
      d_print_comp(dpi, d_left(dc));
      return;
    case K::lambda:
      d_append_string(dpi, "{lambda(");
      d_print_comp(dpi, dc->u.unary_num.sub);
      d_append_string(dpi, ")#");
      // Widened before adding one, so that the largest stored number cannot overflow.
      d_append_num(dpi, static_cast<int64_t>(dc->u.unary_num.num) + 1);
      d_append_char(dpi, '}');
      return;
    case K::unnamed_type:
      d_append_string(dpi, "{unnamed type#");
      d_append_num(dpi, dc->u.number.number + 1);
      d_append_char(dpi, '}');
      return;
    case K::pack_expansion: d_print_pack_expansion(dpi, dc); return;
    // Also reached by nodes that make sense only below their parent, such as binary operands met
    // on their own.
    default: d_print_error(dpi); return;
  }
}

// Children that a kind's printing reads without a null check.
static bool d_children_present(const demangle_component *dc) {
  switch (dc->kind) {
    case K::binary:
    case K::ternary:
    case K::unary:
    case K::literal:
    case K::negative_literal: return d_left(dc) != nullptr && d_right(dc) != nullptr;
    // The argument list is not required here, since it is only passed to d_print_comp, which
    // rejects null itself.
    case K::template_: return d_left(dc) != nullptr;
    default: return true;
  }
}

// The gate for every component. Once an error is set it returns at once, which unwinds the whole
// print quickly. A null component counts as an error, so callers test beforehand where a child is
// optional.
static void d_print_comp(demangle_print_info *dpi, const demangle_component *dc) {
  if (d_print_saw_error(dpi)) return;
  if (dc == nullptr || !d_children_present(dc) || dpi->depth >= DEMANGLE_RECURSION_LIMIT || !d_spend(dpi, 1)) {
    d_print_error(dpi);
    return;
  }
  ++dpi->depth;
  d_print_comp_kind(dpi, dc);
  --dpi->depth;
}

// Prints the tree and returns 1 on success, 0 on failure. The budget is read at the start and its
// remainder written back, so one allowance can cover several prints. The callback may already have
// received text when the print fails, so callers must look at the result before using it.
int d_print_callback_budget(int options, const demangle_component *tree, demangle_callback callback, void *opaque,
                            uint64_t *budget) {
  demangle_print_info dpi;
  dpi.options = options;
  dpi.len = 0;
  dpi.last_char = '\0';
  dpi.callback = callback;
  dpi.opaque = opaque;
  dpi.templates = nullptr;
  dpi.modifiers = nullptr;
  dpi.demangle_failure = 0;
  dpi.pack_index = 0;
  dpi.depth = 0;
  dpi.budget = *budget;
  dpi.flush_count = 0;
  d_print_comp(&dpi, tree);
  // Runs after a failure as well, so the callback is called at least once for each print.
  d_print_flush(&dpi);
  *budget = dpi.budget;
  return !d_print_saw_error(&dpi);
}

// Output may legitimately be many times longer than the mangled text
// (substitutions repeat whole subtrees), but never without bound.
uint64_t d_print_budget_for(size_t length) { return (uint64_t{1} << 22) + 32 * static_cast<uint64_t>(length); }

int cplus_demangle_print_callback(int options, const demangle_component *tree, demangle_callback callback,
                                  void *opaque) {
  // No mangled length is known here, so the fixed part alone applies: 2 to the power 22, or
  // 4194304 steps.
  uint64_t budget = d_print_budget_for(0);
  return d_print_callback_budget(options, tree, callback, opaque, &budget);
}
