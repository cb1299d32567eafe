// The symbol table: creation and lookup, labels, numbered and dollar labels,
// flag operations and cloning.
#include <climits>
#include <unordered_map>
#include <vector>

#include "smithy/as.h"

// Keeps symbols in two forms: full records, linked on a chain and found through `sy_hash`, and
// compact local records found through `local_hash`. Callers hold both as `asm_symbol` pointers.
// Operations call follow() to reach the full record of a converted symbol, and convert a compact
// one when they need a field it lacks. symbol_begin() must run before symbols are made or looked
// up. Values may stay expressions until resolve_symbol_value() works them out, and its results
// become permanent only while `finalize_syms` is set.
asm_symbol *symbol_rootP;
// Tail of the chain, where symbol_new() appends. Both ends are null while the chain is empty.
asm_symbol *symbol_lastP;
// Filled in place by symbol_begin() and not put on the chain or in a table there.
asm_symbol abs_symbol;
// Once set, symbol_new() stops with an internal error. Converting a compact symbol calls
// symbol_new() too, so conversions must be over by then.
int symbol_table_frozen;
// While zero, resolution returns trial values that may change as frags move. While non-zero, it
// stores values, marks symbols resolved and reports errors.
int finalize_syms;
int symbols_case_sensitive = 1;
// The \001 in the name makes S_IS_LOCAL() treat temporary symbols as local, unless they are
// debugging symbols.
const char FAKE_LABEL_NAME[] = "L0\001";

static asm_hash_table *sy_hash;
// Compact symbols by name. Conversion leaves a null entry behind, so users of the table must
// expect one.
static asm_hash_table *local_hash;
static unsigned long local_symbol_count;
static unsigned long local_symbol_conversion_count;

static bool local_label_name_p(const char *name) { return stdoutput->target->is_local_label_name(stdoutput, name); }

// The record an operation acts on: a converted local symbol stands for its full symbol.
static inline asm_symbol *follow(asm_symbol *s) {
  // In a compact record `reg_section` means "converted". It cannot be confused with a register
  // symbol, because S_SET_SEGMENT() converts a compact symbol before giving it that section.
  if (local_symbol_p(s) && as_local(s)->section == reg_section) return as_local(s)->u.real;
  return s;
}

static inline asm_symbol *convert(asm_symbol *s) { return local_symbol_p(s) ? local_symbol_convert(s) : s; }

static char *save_symbol_name(const char *name) {
  // Callers may pass text from the input line or the shared label buffer, which changes later, so
  // the name is copied to storage that outlives it.
  return static_cast<char *>(obstack_copy0(&notes, name, strlen(name)));
}

static void fb_label_clear_low();

void symbol_begin() {
  symbol_rootP = symbol_lastP = nullptr;
  sy_hash = hash_new();
  local_hash = hash_new();
  memset(&abs_symbol, 0, sizeof abs_symbol);
  abs_symbol.bsym = kodo_abs_section_ptr->symbol;
  abs_symbol.value.op = EX_constant;
  abs_symbol.frag = zero_address_frag;
  fb_label_clear_low();
}

// Builds a full record that is on no chain and in no table; the caller links and inserts it as
// needed. The name is copied.
asm_symbol *symbol_create(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag) {
  const char *saved = save_symbol_name(name);
  auto *s = static_cast<asm_symbol *>(obstack_alloc(&notes, sizeof(asm_symbol)));
  // Obstack memory is not cleared, and the flag bits and links must start at zero.
  memset(s, 0, sizeof *s);
  s->bsym = stdoutput->target->make_empty_symbol(stdoutput);
  if (!s->bsym) anvil_fatal("kodo_make_empty_symbol: %s", kodo_errmsg(kodo_get_error()));
  s->bsym->name = saved;
  s->bsym->section = sec;
  s->value.op = EX_constant;
  s->value.add_number = static_cast<int64_t>(value);
  s->frag = frag;
  // The hook runs once the name, section, value and frag are in place.
  elf_obj_symbol_new_hook(s);
  return s;
}

// Appends to the chain but does not enter the name in a table. A symbol to be found by name also
// needs symbol_table_insert().
asm_symbol *symbol_new(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag) {
  asm_symbol *s = symbol_create(name, sec, value, frag);
  if (symbol_table_frozen) anvil_internal();
  symbol_append(s, symbol_lastP, &symbol_rootP, &symbol_lastP);
  return s;
}

// Temporary symbols share one name, which works because they are not entered in the table.
asm_symbol *symbol_temp_new(kodo_section *sec, kodo_vma value, asm_frag *frag) {
  return symbol_new(FAKE_LABEL_NAME, sec, value, frag);
}

asm_symbol *symbol_temp_new_now() { return symbol_temp_new(now_seg, static_cast<kodo_vma>(frag_now_fix()), frag_now); }

asm_symbol *symbol_temp_make() { return symbol_make(FAKE_LABEL_NAME); }

// Asks the target for a symbol first. Either way the result still has to be inserted by the caller
// before a lookup by name can find it.
asm_symbol *symbol_make(const char *name) {
  asm_symbol *s = md_undefined_symbol(name);
  if (!s) s = symbol_new(name, undefined_section(), 0, zero_address_frag);
  return s;
}

// Makes a compact record, which is on no chain. Entering it replaces an earlier compact record of
// the same name in the table.
asm_symbol *local_symbol_make(const char *name, kodo_section *sec, kodo_vma value, asm_frag *frag) {
  ++local_symbol_count;
  const char *saved = save_symbol_name(name);
  auto *l = static_cast<local_symbol *>(obstack_alloc(&notes, sizeof(local_symbol)));
  l->marker = nullptr;
  l->section = sec;
  l->name = saved;
  l->u.frag = frag;
  l->value = value;
  hash_jam(local_hash, saved, l);
  return reinterpret_cast<asm_symbol *>(l);
}

// Gives a compact symbol its full record. The old pointer stays usable, since follow() leads from
// it to the new one.
asm_symbol *local_symbol_convert(asm_symbol *s) {
  anvil_check(local_symbol_p(s));
  local_symbol *l = as_local(s);
  // A second conversion returns the same full record, so pointers taken at different times still
  // agree.
  if (l->section == reg_section) return l->u.real;
  ++local_symbol_conversion_count;
  // A null frag in a compact record means its value is final. A full record uses a bit for that
  // and needs a real frag, because resolution reads the frag's address.
  bool resolved = l->u.frag == nullptr;
  asm_symbol *full = symbol_new(l->name, l->section, l->value, resolved ? zero_address_frag : l->u.frag);
  if (resolved) full->resolved = 1;
  // symbol_used_p() reports compact symbols as used, and conversion must not change that answer.
  full->used = 1;
  hash_jam(sy_hash, S_GET_NAME(full), full);
  // The section may be overwritten only after the full symbol was built from it.
  l->section = reg_section;
  l->u.real = full;
  // With a null entry here, lookups of the name fall through to the full table.
  hash_jam(local_hash, l->name, nullptr);
  return full;
}

// Picks the table by the symbol's present form. An existing entry of the same name is replaced,
// which is how symbol_clone() redirects a name.
void symbol_table_insert(asm_symbol *s) {
  anvil_check(s != nullptr);
  const char *name = S_GET_NAME(s);
  anvil_check(name != nullptr);
  const char *error;
  if (local_symbol_p(s) && as_local(s)->section != reg_section)
    error = hash_jam(local_hash, name, s);
  else
    error = hash_jam(sy_hash, S_GET_NAME(follow(s)), follow(s));
  if (error) anvil_fatal(_("inserting \"%s\" into symbol table failed: %s"), name, error);
}

// Tries compact symbols, then full ones. Unless `noref` is set, the lookup counts as a real
// reference and removes the weak binding that .weakref gave the symbol.
asm_symbol *symbol_find_exact_noref(const char *name, int noref) {
  // Only names that pass the local-label test are ever made local symbols.
  if (local_label_name_p(name)) {
    auto *l = static_cast<asm_symbol *>(hash_find(local_hash, name));
    if (l) return l;
  }
  auto *s = static_cast<asm_symbol *>(hash_find(sy_hash, name));
  if (s && !noref) S_CLEAR_WEAKREFD(s);
  return s;
}

asm_symbol *symbol_find_noref(const char *name, int noref) { return symbol_find_exact_noref(name, noref); }
asm_symbol *symbol_find(const char *name) { return symbol_find_noref(name, 0); }
asm_symbol *symbol_find_exact(const char *name) { return symbol_find_exact_noref(name, 0); }

// Returns the existing symbol or makes an undefined one: compact when the name is a local label
// and locals are not being kept, otherwise full and entered in the table.
asm_symbol *symbol_find_or_make(const char *name) {
  asm_symbol *s = symbol_find(name);
  if (s) return s;
  if (!flag_keep_locals && local_label_name_p(name)) {
    s = md_undefined_symbol(name);
    if (s) return s;
    return local_symbol_make(name, undefined_section(), 0, zero_address_frag);
  }
  s = symbol_make(name);
  symbol_table_insert(s);
  return s;
}

// ---- The chain ------------------------------------------------------------------

static void require_full(asm_symbol *s) {
  // Compact records have no links, so a chain operation on an unconverted one is an internal
  // error.
  if (local_symbol_p(s) && as_local(s)->section != reg_section) anvil_internal();
}

void symbol_append(asm_symbol *s, asm_symbol *after, asm_symbol **root, asm_symbol **last) {
  require_full(s);
  s = follow(s);
  if (!after) {
    // Appending after nothing is allowed only for an empty chain; otherwise the existing symbols
    // would be lost.
    anvil_check(*root == nullptr);
    s->next = s->previous = nullptr;
    *root = *last = s;
    return;
  }
  require_full(after);
  after = follow(after);
  // Takes the successor before `after` is relinked. With no successor, the new symbol becomes the
  // tail.
  s->next = after->next;
  if (after->next)
    after->next->previous = s;
  else
    *last = s;
  after->next = s;
  s->previous = after;
}

// The tail cannot change, because `before` still follows the inserted symbol.
void symbol_insert(asm_symbol *s, asm_symbol *before, asm_symbol **root, asm_symbol **last) {
  (void)last;
  require_full(s);
  require_full(before);
  s = follow(s);
  before = follow(before);
  asm_symbol *p = before->previous;
  s->previous = p;
  s->next = before;
  before->previous = s;
  if (p)
    p->next = s;
  else
    *root = s;
}

void symbol_remove(asm_symbol *s, asm_symbol **root, asm_symbol **last) {
  require_full(s);
  s = follow(s);
  if (s == *root) *root = s->next;
  if (s == *last) *last = s->previous;
  if (s->next) s->next->previous = s->previous;
  if (s->previous) s->previous->next = s->next;
  // The links become null and not self-pointing, since a symbol whose `next` is itself counts as a
  // shadow.
  s->next = s->previous = nullptr;
}

void symbol_clear_list_pointers(asm_symbol *s) {
  require_full(s);
  s = follow(s);
  s->next = s->previous = nullptr;
}

asm_symbol *symbol_next(asm_symbol *s) {
  require_full(s);
  return follow(s)->next;
}

asm_symbol *symbol_previous(asm_symbol *s) {
  require_full(s);
  return follow(s)->previous;
}

// Checks that each forward link has a matching back link and that the walk ends at `last`. With a
// null root it returns without looking at `last`.
void verify_symbol_chain(asm_symbol *root, asm_symbol *last) {
  asm_symbol *s = root;
  if (!s) return;
  for (; s->next; s = s->next) anvil_check(s->next->previous == s);
  anvil_check(s == last);
}

// ---- Labels ------------------------------------------------------------------------

void define_sym_at_dot(asm_symbol *s) {
  symbol_set_frag(s, frag_now);
  S_SET_VALUE(s, static_cast<kodo_vma>(frag_now_fix()));
  S_SET_SEGMENT(s, now_seg);
}

void symbol_set_value_now(asm_symbol *s) {
  S_SET_SEGMENT(s, now_seg);
  S_SET_VALUE(s, static_cast<kodo_vma>(frag_now_fix()));
  symbol_set_frag(s, frag_now);
}

// Defines a label at the current position, reusing a symbol that was referred to earlier. The
// returned symbol may differ from the one found, because a clone can take its place.
asm_symbol *colon(const char *name) {
  // An ordinary label ends the scope of the dollar labels before it.
  if (!local_label_name_p(name)) dollar_label_clear();

  asm_symbol *s = symbol_find(name);
  if (s) {
    // Must come before the value is read below, because S_GET_VALUE() on a weakref returns the
    // target's value.
    S_CLEAR_WEAKREFR(s);
    if (local_symbol_p(s) && as_local(s)->section != reg_section) {
      local_symbol *l = as_local(s);
      // An undefined compact symbol is placed here. A second definition passes only when frag,
      // section and offset all match the current position.
      if (l->section != undefined_section() &&
          (l->u.frag != frag_now || l->section != now_seg || l->value != static_cast<kodo_vma>(frag_now_fix()))) {
        anvil_bad(_("symbol `%s' is already defined"), name);
        return s;
      }
      l->section = now_seg;
      l->u.frag = frag_now;
      l->value = static_cast<kodo_vma>(frag_now_fix());
    } else {
      s = follow(s);
      // An undefined, common or volatile symbol may take this definition; other symbols are
      // checked for a harmless repeat further down.
      if (!(S_IS_DEFINED(s) || symbol_equated_p(s)) || S_IS_COMMON(s) || S_IS_VOLATILE(s)) {
        if (S_IS_VOLATILE(s)) {
          s = symbol_clone(s, 1);
          // Zeroing the clone's old value sends it down the plain path below, which would
          // otherwise read a non-zero value as a common size.
          S_SET_VALUE(s, 0);
          S_CLEAR_VOLATILE(s);
        }
        if (S_GET_VALUE(s) == 0) {
          define_sym_at_dot(s);
        } else if (((!S_IS_DEBUG(s) && (!S_IS_DEFINED(s) || S_IS_COMMON(s)) && S_IS_EXTERNAL(s)) ||
                    S_GET_SEGMENT(s) == bss_section) &&
                   (now_seg == data_section || now_seg == bss_section || now_seg == S_GET_SEGMENT(s))) {
          // A common size: defined here in the data section, else the size grows.
          if (now_seg == data_section) {
            define_sym_at_dot(s);
          } else if (S_GET_VALUE(s) < static_cast<kodo_vma>(frag_now_fix())) {
            // A size of 16 becomes 24 at offset 24, but stays 16 at offset 8.
            S_SET_VALUE(s, static_cast<kodo_vma>(frag_now_fix()));
          }
        } else {
          anvil_bad(_("symbol `%s' is already defined as \"%s\"/%s%ld"), name, S_GET_SEGMENT(s)->name, "",
                    static_cast<long>(S_GET_VALUE(s)));
        }
      } else if (!(frag_now == s->frag && S_GET_VALUE(s) == static_cast<kodo_vma>(frag_now_fix()) &&
                   S_GET_SEGMENT(s) == now_seg)) {
        anvil_bad(_("symbol `%s' is already defined"), name);
        // The error leaves the first definition alone, while the caller gets a usable symbol at
        // the current position.
        s = symbol_clone(s, 0);
        define_sym_at_dot(s);
      }
    }
  } else if (!flag_keep_locals && local_label_name_p(name)) {
    // The compact record is born defined, with the current section, frag and offset.
    s = local_symbol_make(name, now_seg, static_cast<kodo_vma>(frag_now_fix()), frag_now);
  } else {
    s = symbol_new(name, now_seg, static_cast<kodo_vma>(frag_now_fix()), frag_now);
    symbol_table_insert(s);
  }

  if (mri_common_symbol) {
    // The label becomes an expression on the common symbol, and a compact record has no room for
    // one.
    s = convert(s);
    s->value.op = EX_symbol;
    s->value.add_symbol = mri_common_symbol;
    s->value.op_symbol = nullptr;
    // The label's offset is the common block's value so far: at 12 the label means the block plus
    // 12. resolve_symbol_value() leaves such an expression unfolded.
    s->value.add_number = static_cast<int64_t>(S_GET_VALUE(mri_common_symbol));
    s->frag = zero_address_frag;
    S_SET_SEGMENT(s, expr_section);
    s->mri_common = 1;
  }
  dwarf2_emit_label(s);
  return s;
}

// ---- Numbered and dollar labels -------------------------------------------------

static long fb_low_counter[10];
static std::vector<long> fb_labels;           // label numbers from index 10
static std::vector<long> fb_label_instances;  // parallel instance counts
// Maps a label number to its position in the two vectors above, so entries must be added to the
// three together.
static std::unordered_map<long, size_t> fb_index;

// Returns how many times the label has been defined so far, or 0 if it has not been.
static long fb_label_instance(long n) {
  if (n >= 0 && n < 10) return fb_low_counter[n];
  auto it = fb_index.find(n);
  return it == fb_index.end() ? 0 : fb_label_instances[it->second];
}

static void fb_label_clear_low() { memset(fb_low_counter, 0, sizeof fb_low_counter); }

// Call this when a numbered label is defined. It moves on the instance that fb_label_name() uses
// for backward and forward references.
void fb_label_instance_inc(long n) {
  anvil_check(n >= 0);
  if (n < 10) {
    ++fb_low_counter[n];
    return;
  }
  auto it = fb_index.find(n);
  if (it != fb_index.end()) {
    ++fb_label_instances[it->second];
    return;
  }
  // The size is read before the push, so it is the index that the new element will get.
  fb_index.emplace(n, fb_labels.size());
  fb_labels.push_back(n);
  fb_label_instances.push_back(1);
}

// Shared by numbered and dollar label names. Each new name overwrites the last, so a caller must
// use or copy the text first.
static char label_name_buffer[64];

// Builds `.L`, the number, the marker and the instance. A zero number or instance adds no digits,
// and decode_local_label_name() reads missing digits back as zero.
static char *make_label_name(long n, int marker, long instance) {
  char *p = label_name_buffer;
  *p++ = '.';
  *p++ = 'L';
  // snprintf() returns the length written, which moves the pointer past the digits. Two
  // non-negative 64-bit numbers need 19 digits each, so the name fits the buffer.
  if (n) p += snprintf(p, 24, "%ld", n);
  *p++ = static_cast<char>(marker);
  if (instance) p += snprintf(p, 24, "%ld", instance);
  *p = '\0';
  return label_name_buffer;
}

// An `augend` of 0 names the latest definition and 1 the next one. After two definitions of label
// 3, they give `.L3` and the \002 marker followed by 2 or 3.
char *fb_label_name(long n, long augend) {
  anvil_check(n >= 0);
  anvil_check(augend == 0 || augend == 1);
  return make_label_name(n, '\002', fb_label_instance(n) + augend);
}

struct dollar_label {
  long instance;
  // Comparing generations lets dollar_label_clear() undefine every dollar label by raising one
  // counter, without touching the entries.
  unsigned long defined_in;  // generation in which it was last defined
};
static std::unordered_map<long, dollar_label> dollar_labels;
static unsigned long dollar_generation = 1;

void define_dollar_label(long n) {
  // A missing entry is created zeroed, so the first definition is instance 1. The count is not
  // reset between scopes, which keeps reused numbers distinct.
  dollar_label &d = dollar_labels[n];
  ++d.instance;
  d.defined_in = dollar_generation;
}

// True only if the label was defined since the last dollar_label_clear(); an older entry still
// holds its instance count.
int dollar_label_defined(long n) {
  auto it = dollar_labels.find(n);
  return it != dollar_labels.end() && it->second.defined_in == dollar_generation;
}

// Works like fb_label_name(), but the \001 marker keeps dollar names apart from numbered ones with
// the same digits.
char *dollar_label_name(long n, int augend) {
  anvil_check(n >= 0);
  anvil_check(augend == 0 || augend == 1);
  auto it = dollar_labels.find(n);
  long instance = it == dollar_labels.end() ? 0 : it->second.instance;
  return make_label_name(n, '\001', instance + augend);
}

// Marks every dollar label undefined: a new generation begins.
void dollar_label_clear() { ++dollar_generation; }

// Reads the decimal digits at *P into *N, past them; false when they are
// more than a long holds (no name the assembler made).
static bool read_label_number(const char **p, long *n) {
  *n = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    // Stops while there is still room for one more digit: up to this limit, ten times the number
    // plus 9 fits in a long.
    if (*n > (LONG_MAX - 9) / 10) return false;
    *n = *n * 10 + (**p - '0');
  }
  return true;
}

// Turns a generated name into text for messages: `.L3`, \002 and `2` become `"3" (instance number
// 2 of a fb label)`. Other names come back as the same pointer, while decoded text is a new copy
// in `notes`.
const char *decode_local_label_name(const char *s) {
  if (s[0] != '.' || s[1] != 'L') return s;
  const char *p = s + 2;
  long n;
  if (!read_label_number(&p, &n)) return s;
  const char *type;
  if (*p == '\001')
    type = "dollar";
  else if (*p == '\002')
    type = "fb";
  else
    return s;
  ++p;
  long instance;
  // Text after the instance number means the name was not generated by make_label_name(), so it is
  // returned unchanged.
  if (!read_label_number(&p, &instance) || *p) return s;
  char buf[128];
  snprintf(buf, sizeof buf, _("\"%d\" (instance number %d of a %s label)"), static_cast<int>(n),
           static_cast<int>(instance), type);
  return static_cast<char *>(obstack_copy0(&notes, buf, strlen(buf)));
}

// ---- Cloning ----------------------------------------------------------------------

asm_symbol *symbol_clone(asm_symbol *orig, int replace) {
  orig = convert(orig);
  auto *s = static_cast<asm_symbol *>(obstack_alloc(&notes, sizeof(asm_symbol)));
  *s = *orig;
  kodo_file *owner = orig->bsym->owner ? orig->bsym->owner : stdoutput;
  // The copy needs its own object-file symbol, or changing its flags or section would change the
  // original as well.
  kodo_symbol *k = owner->target->make_empty_symbol(owner);
  if (!k) anvil_fatal("kodo_make_empty_symbol: %s", kodo_errmsg(kodo_get_error()));
  k->name = orig->bsym->name;
  k->flags = orig->bsym->flags;
  k->section = orig->bsym->section;
  owner->target->copy_private_symbol_data(owner, orig->bsym, owner, k);
  s->bsym = k;

  if (replace && !symbol_shadow_p(orig)) {
    // The structure copy already holds the original's links, so only the chain ends or the
    // neighbours need redirecting.
    if (symbol_rootP == orig)
      symbol_rootP = s;
    else if (orig->previous)
      orig->previous->next = s;
    if (symbol_lastP == orig)
      symbol_lastP = s;
    else if (orig->next)
      orig->next->previous = s;
    // The flags were copied earlier, so the replacement keeps a global binding while the original
    // becomes local. A weak symbol is left unchanged by this call.
    S_CLEAR_EXTERNAL(orig);
    // Pointing the links at the symbol itself marks it as a shadow, which symbol_shadow_p() tests.
    orig->next = orig->previous = orig;
    symbol_table_insert(s);
  } else if (replace) {
    S_CLEAR_EXTERNAL(orig);
    // The original was off the chain, so the copy stays off it too but still takes over the name.
    s->next = s->previous = s;
    symbol_table_insert(s);
  } else {
    // Only the original may carry the global binding, so the unlisted copy gives it up.
    S_CLEAR_EXTERNAL(s);
    s->next = s->previous = s;
  }
  return s;
}

static int clone_depth;

// Copies the parts of an expression tree that a deferred evaluation has to see with current
// values. Symbols that need no change are returned as they are, so trees without forward
// references stay shared.
asm_symbol *symbol_clone_if_forward_ref(asm_symbol *s, int is_forward) {
  if (!s) return nullptr;
  s = follow(s);
  if (local_symbol_p(s)) return s;
  asm_symbol *add = s->value.add_symbol;
  asm_symbol *op = s->value.op_symbol;
  // Once a forward reference is met, the whole tree below it is treated as one.
  if (s->forward_ref) is_forward = 1;
  if (is_forward) {
    // Forward references see the symbol that the name names now.
    if (add && S_IS_VOLATILE(add)) {
      asm_symbol *now = symbol_find_exact(S_GET_NAME(add));
      if (now) add = now;
    }
    if (op && S_IS_VOLATILE(op)) {
      asm_symbol *now = symbol_find_exact(S_GET_NAME(op));
      if (now) op = now;
    }
  }
  // The `resolving` bit stops a definition that leads back to itself, and the depth limit stops a
  // very long chain.
  if (S_GET_SEGMENT(s) == expr_section && !s->resolving && clone_depth < symbol_nesting_limit) {
    s->resolving = 1;
    ++clone_depth;
    add = symbol_clone_if_forward_ref(add, is_forward);
    op = symbol_clone_if_forward_ref(op, is_forward);
    --clone_depth;
    s->resolving = 0;
  }
  // Cloning before the operands are stored keeps the new ones out of the original symbol.
  if (s->forward_ref || add != s->value.add_symbol || op != s->value.op_symbol) s = symbol_clone(s, 0);
  s->value.add_symbol = add;
  s->value.op_symbol = op;
  return s;
}

// ---- Locality ---------------------------------------------------------------------

int S_IS_LOCAL(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return 1;
  unsigned flags = s->bsym->flags;
  if ((flags & SYM_LOCAL) && (flags & SYM_GLOBAL)) anvil_internal();
  if (S_GET_SEGMENT(s) == reg_section) return 1;
  if (flag_strip_local_absolute && (flags & (SYM_GLOBAL | SYM_FILE)) == 0 && S_GET_SEGMENT(s) == absolute_section())
    return 1;
  const char *name = S_GET_NAME(s);
  // \001 and \002 occur in names generated by this code, so such symbols count as local even when
  // local labels are being kept.
  return name && !S_IS_DEBUG(s) &&
         (strchr(name, '\001') || strchr(name, '\002') ||
          (!flag_keep_locals && kodo_is_local_label(s->bsym->owner ? s->bsym->owner : stdoutput, s->bsym)) ||
          (flag_mri && name[0] == '?' && name[1] == '?'));
}

// ---- Flag operations ------------------------------------------------------------

const char *S_GET_NAME(asm_symbol *s) {
  s = follow(s);
  return local_symbol_p(s) ? as_local(s)->name : s->bsym->name;
}

void S_SET_NAME(asm_symbol *s, const char *name) {
  s = follow(s);
  if (local_symbol_p(s))
    as_local(s)->name = name;
  else
    s->bsym->name = name;
}

kodo_section *S_GET_SEGMENT(asm_symbol *s) {
  s = follow(s);
  return local_symbol_p(s) ? as_local(s)->section : s->bsym->section;
}

void S_SET_SEGMENT(asm_symbol *s, kodo_section *sec) {
  s = follow(s);
  if (local_symbol_p(s)) {
    // Since `reg_section` marks a converted compact record, the symbol has to become full before
    // it can really be in that section.
    if (sec == reg_section)
      s = local_symbol_convert(s);
    else {
      as_local(s)->section = sec;
      return;
    }
  }
  // A section symbol is tied to its section, so moving it elsewhere is an internal error.
  if ((s->bsym->flags & SYM_SECTION_SYM) && s->bsym->section != sec) anvil_internal();
  s->bsym->section = sec;
}

// Setting a plain value drops an equate or weakref. Code that wants another operator or the
// weakref bit must set it afterwards.
void S_SET_VALUE(asm_symbol *s, kodo_vma value) {
  s = follow(s);
  if (local_symbol_p(s)) {
    as_local(s)->value = value;
    return;
  }
  s->value.op = EX_constant;
  s->value.add_number = static_cast<int64_t>(value);
  s->value.is_unsigned = 0;
  s->weakrefr = 0;
}

asm_frag *symbol_get_frag(asm_symbol *s) {
  s = follow(s);
  return local_symbol_p(s) ? as_local(s)->u.frag : s->frag;
}

void symbol_set_frag(asm_symbol *s, asm_frag *frag) {
  s = follow(s);
  if (local_symbol_p(s)) {
    // A null frag here would mark the compact symbol as resolved.
    as_local(s)->u.frag = frag;
    return;
  }
  s->frag = frag;
  s->weakrefr = 0;
}

// Returns a pointer into the record itself. Once a compact symbol is converted, writes through an
// older pointer no longer reach its value.
int64_t *symbol_X_add_number(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return reinterpret_cast<int64_t *>(&as_local(s)->value);
  return &s->value.add_number;
}

// An equate to an undefined symbol sits in the undefined section, so it counts as undefined here
// and callers also test symbol_equated_p().
int S_IS_DEFINED(asm_symbol *s) { return S_GET_SEGMENT(s) != undefined_section(); }

int S_IS_COMMON(asm_symbol *s) {
  s = follow(s);
  return !local_symbol_p(s) && kodo_is_com_section(s->bsym->section);
}

int S_IS_EXTERNAL(asm_symbol *s) {
  s = follow(s);
  // Making a symbol global converts it first, so a compact one cannot be global.
  if (local_symbol_p(s)) return 0;
  unsigned flags = s->bsym->flags;
  if ((flags & SYM_LOCAL) && (flags & SYM_GLOBAL)) anvil_internal();
  return (flags & SYM_GLOBAL) != 0;
}

int S_IS_WEAK(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return 0;
  // A .weakref alias is as weak as the symbol it stands for.
  for (int depth = 0; S_IS_WEAKREFR(s) && depth < symbol_nesting_limit; ++depth) s = follow(s->value.add_symbol);
  return !local_symbol_p(s) && (s->bsym->flags & SYM_WEAK) != 0;
}

// A compact record has no flags, so the answer for it is 0.
static int has_flag(asm_symbol *s, unsigned flag) {
  s = follow(s);
  return !local_symbol_p(s) && (s->bsym->flags & flag) != 0;
}

int S_IS_DEBUG(asm_symbol *s) { return has_flag(s, SYM_DEBUGGING); }
int S_IS_FUNCTION(asm_symbol *s) { return has_flag(s, SYM_FUNCTION); }
int symbol_section_p(asm_symbol *s) { return has_flag(s, SYM_SECTION_SYM); }
int S_IS_STABD(asm_symbol *s) { return S_GET_NAME(s) == nullptr; }

#define SYMBOL_BIT_TEST(fn, bit)         \
  int fn(asm_symbol *s) {                \
    s = follow(s);                       \
    return !local_symbol_p(s) && s->bit; \
  }
SYMBOL_BIT_TEST(S_IS_VOLATILE, is_volatile)
SYMBOL_BIT_TEST(S_IS_FORWARD_REF, forward_ref)
SYMBOL_BIT_TEST(S_IS_WEAKREFR, weakrefr)
SYMBOL_BIT_TEST(S_IS_WEAKREFD, weakrefd)
SYMBOL_BIT_TEST(symbol_written_p, written)
SYMBOL_BIT_TEST(symbol_used_in_reloc_p, used_in_reloc)
SYMBOL_BIT_TEST(symbol_mri_common_p, mri_common)
#undef SYMBOL_BIT_TEST

// Operations that do nothing on an unconverted local symbol.
#define SYMBOL_BIT_SET(fn, bit, v)      \
  void fn(asm_symbol *s) {              \
    s = follow(s);                      \
    if (!local_symbol_p(s)) s->bit = v; \
  }
SYMBOL_BIT_SET(symbol_mark_written, written, 1)
SYMBOL_BIT_SET(symbol_clear_written, written, 0)
SYMBOL_BIT_SET(symbol_clear_used_in_reloc, used_in_reloc, 0)
SYMBOL_BIT_SET(symbol_clear_mri_common, mri_common, 0)
SYMBOL_BIT_SET(S_CLEAR_VOLATILE, is_volatile, 0)
SYMBOL_BIT_SET(S_CLEAR_WEAKREFR, weakrefr, 0)
#undef SYMBOL_BIT_SET

// Operations that convert a local symbol first.
#define SYMBOL_BIT_CONVERT(fn, bit, v) \
  void fn(asm_symbol *s) {             \
    s = convert(follow(s));            \
    s->bit = v;                        \
  }
SYMBOL_BIT_CONVERT(symbol_mark_used_in_reloc, used_in_reloc, 1)
SYMBOL_BIT_CONVERT(symbol_clear_used, used, 0)
SYMBOL_BIT_CONVERT(symbol_mark_mri_common, mri_common, 1)
SYMBOL_BIT_CONVERT(S_SET_VOLATILE, is_volatile, 1)
SYMBOL_BIT_CONVERT(S_SET_FORWARD_REF, forward_ref, 1)
#undef SYMBOL_BIT_CONVERT

int symbol_used_p(asm_symbol *s) {
  s = follow(s);
  return local_symbol_p(s) ? 1 : s->used;
}

int symbol_resolved_p(asm_symbol *s) {
  s = follow(s);
  // Compact symbols have no resolved bit; a null frag says the address is already in the value.
  return local_symbol_p(s) ? as_local(s)->u.frag == nullptr : s->resolved;
}

void symbol_mark_resolved(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s))
    as_local(s)->u.frag = nullptr;
  else
    s->resolved = 1;
}

// Using a weakref alias also uses what it stands for, so the mark passes along the chain. The
// depth bound ends the walk even on a loop.
void symbol_mark_used(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return;
  s->used = 1;
  for (int depth = 0; s->weakrefr && depth < symbol_nesting_limit; ++depth) {
    s = follow(s->value.add_symbol);
    if (local_symbol_p(s)) break;
    s->used = 1;
  }
}

int symbol_equated_p(asm_symbol *s) {
  s = follow(s);
  return !local_symbol_p(s) && s->value.op == EX_symbol;
}

// True for an equate that must survive as symbol plus offset for relocations. After resolution, a
// non-null `op_symbol` is the sign that resolve_symbol_value() kept it that way.
int symbol_equated_reloc_p(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return 0;
  return s->value.op == EX_symbol &&
         ((s->resolved && s->value.op_symbol != nullptr) || !S_IS_DEFINED(s) || S_IS_COMMON(s));
}

int symbol_constant_p(asm_symbol *s) {
  s = follow(s);
  return local_symbol_p(s) ? 1 : s->value.op == EX_constant;
}

// Shadows point to themselves instead of to chain neighbours; see symbol_clone().
int symbol_shadow_p(asm_symbol *s) {
  s = follow(s);
  return !local_symbol_p(s) && s->next == s;
}

// Converts a compact symbol first, so the pointer refers to the full record.
asm_expression *symbol_get_value_expression(asm_symbol *s) { return &convert(follow(s))->value; }

void symbol_set_value_expression(asm_symbol *s, const asm_expression *exp) {
  s = convert(follow(s));
  s->value = *exp;
  // A new expression ends an old weakref, so S_SET_WEAKREFR() must be called after this.
  s->weakrefr = 0;
}

elf_obj_sy *symbol_get_obj(asm_symbol *s) { return &convert(follow(s))->obj; }
void symbol_set_obj(asm_symbol *s, const elf_obj_sy *obj) { convert(follow(s))->obj = *obj; }
kodo_symbol *symbol_get_kodosym(asm_symbol *s) { return convert(follow(s))->bsym; }

void symbol_set_kodosym(asm_symbol *s, kodo_symbol *k) {
  s = convert(follow(s));
  // A section symbol keeps its own object-file symbol, and the request is silently ignored.
  if (!(s->bsym->flags & SYM_SECTION_SYM)) s->bsym = k;
}

void S_SET_EXTERNAL(asm_symbol *s) {
  s = convert(follow(s));
  // Weak binding wins over global, whichever was asked for first.
  if (s->bsym->flags & SYM_WEAK) return;
  if (s->bsym->flags & SYM_SECTION_SYM) {
    anvil_warn(_("section symbols are already global"));
    return;
  }
  if (S_GET_SEGMENT(s) == reg_section) {
    anvil_bad(_("can't make register symbol `%s' global"), S_GET_NAME(s));
    return;
  }
  s->bsym->flags |= SYM_GLOBAL;
  s->bsym->flags &= ~(SYM_LOCAL | SYM_WEAK);
}

void S_CLEAR_EXTERNAL(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return;
  if (s->bsym->flags & SYM_WEAK) return;
  s->bsym->flags |= SYM_LOCAL;
  s->bsym->flags &= ~(SYM_GLOBAL | SYM_WEAK);
}

void S_SET_WEAK(asm_symbol *s) {
  // The three binding flags exclude one another here, so setting weak removes both global and
  // local.
  s = convert(follow(s));
  s->bsym->flags |= SYM_WEAK;
  s->bsym->flags &= ~(SYM_GLOBAL | SYM_LOCAL);
}

// The value must already point at the target, because an alias that was used earlier passes that
// use on at once.
void S_SET_WEAKREFR(asm_symbol *s) {
  s = convert(follow(s));
  s->weakrefr = 1;
  if (s->used) symbol_mark_used(s->value.add_symbol);
}

void S_SET_WEAKREFD(asm_symbol *s) {
  s = convert(follow(s));
  s->weakrefd = 1;
  S_SET_WEAK(s);
}

// Ends the weak binding that S_SET_WEAKREFD() gave. The symbol becomes local, and a global binding
// has to be set separately.
void S_CLEAR_WEAKREFD(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return;
  if (s->weakrefd) {
    s->weakrefd = 0;
    if (s->bsym->flags & SYM_WEAK) {
      s->bsym->flags &= ~SYM_WEAK;
      s->bsym->flags |= SYM_LOCAL;
    }
  }
}

void S_SET_THREAD_LOCAL(asm_symbol *s) {
  s = convert(follow(s));
  if (S_IS_COMMON(s) && (s->bsym->flags & SYM_THREAD_LOCAL)) return;
  // The flag is set before the checks, so it stays even when an error is reported.
  s->bsym->flags |= SYM_THREAD_LOCAL;
  if (s->bsym->flags & SYM_FUNCTION)
    anvil_bad(_("Accessing function `%s' as thread-local object"), S_GET_NAME(s));
  else if (S_IS_DEFINED(s) && (S_GET_SEGMENT(s)->flags & SEC_THREAD_LOCAL) == 0)
    anvil_bad(_("Accessing `%s' as thread-local object"), S_GET_NAME(s));
}

// Says whether a reference must be left to a relocation. Undefined and common symbols need one;
// with `strict`, so do weak, global and indirect function symbols, even when defined here.
int S_FORCE_RELOC(asm_symbol *s, int strict) {
  s = follow(s);
  if (local_symbol_p(s)) return as_local(s)->section == undefined_section();
  return (strict && (s->bsym->flags & (SYM_WEAK | SYM_GLOBAL | SYM_INDIRECT_FUNCTION)) != 0) ||
         s->bsym->section == undefined_section() || kodo_is_com_section(s->bsym->section);
}

// Following both sides makes a compact pointer equal to the full record it was converted to.
int symbol_same_p(asm_symbol *a, asm_symbol *b) { return follow(a) == follow(b); }

// Copies the symbol's type, not its binding: function, object and indirect function flags are
// added to those already on `dest`.
void copy_symbol_attributes(asm_symbol *dest, asm_symbol *src) {
  dest = convert(follow(dest));
  src = convert(follow(src));
  dest->bsym->flags |= src->bsym->flags & (SYM_FUNCTION | SYM_OBJECT | SYM_INDIRECT_FUNCTION);
  elf_copy_symbol_attributes(dest, src);
}

// ---- Statistics and dumps ---------------------------------------------------------

void symbol_print_statistics(FILE *file) {
  hash_print_statistics(file, "symbol table", sy_hash);
  hash_print_statistics(file, "mini local symbol table", local_hash);
  fprintf(file, "%lu mini local symbols created, %lu converted\n", local_symbol_count, local_symbol_conversion_count);
}

// Symbols and expressions print each other in turn, so one of the two needs a declaration ahead.
static void print_expr_1(FILE *file, asm_expression *exp, int depth);

static void print_symbol_value_1(FILE *file, asm_symbol *s, int depth) {
  s = follow(s);
  const char *name = S_GET_NAME(s);
  if (!name || !*name) name = "(unnamed)";
  fprintf(file, "sym %016lx %s", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)), name);
  if (local_symbol_p(s)) {
    local_symbol *l = as_local(s);
    if (l->u.frag && l->u.frag != zero_address_frag)
      fprintf(file, " frag %016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(l->u.frag)));
    if (!l->u.frag) fprintf(file, " resolved");
    fprintf(file, " local");
  } else {
    if (s->frag != zero_address_frag)
      fprintf(file, " frag %016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->frag)));
    if (s->written) fprintf(file, " written");
    if (s->resolved)
      fprintf(file, " resolved");
    else if (s->resolving)
      fprintf(file, " resolving");
    if (s->used_in_reloc) fprintf(file, " used-in-reloc");
    if (s->used) fprintf(file, " used");
    if (S_IS_LOCAL(s)) fprintf(file, " local");
    if (S_IS_EXTERNAL(s)) fprintf(file, " extern");
    if (S_IS_WEAK(s)) fprintf(file, " weak");
    if (S_IS_DEBUG(s)) fprintf(file, " debug");
    if (S_IS_DEFINED(s)) fprintf(file, " defined");
  }
  if (S_IS_WEAKREFR(s)) fprintf(file, " weakrefr");
  if (S_IS_WEAKREFD(s)) fprintf(file, " weakrefd");
  fprintf(file, " %s", S_GET_SEGMENT(s)->name);
  if (local_symbol_p(s) || s->resolved) {
    fprintf(file, " %lx", static_cast<unsigned long>(local_symbol_p(s) ? as_local(s)->value : s->value.add_number));
  } else if (depth < 8) {
    // Depth grows at both the symbol and the expression step. Starting from a symbol, depths 0, 2,
    // 4 and 6 are expanded and 8 is not, which also ends a circular definition.
    fprintf(file, "\n%*s<", depth * 4 + 4, "");
    print_expr_1(file, &s->value, depth + 1);
    fprintf(file, ">");
  }
}

static void print_expr_1(FILE *file, asm_expression *exp, int depth) {
  // Indexed by operator number, so the order must match the operator enumeration. Constants and
  // registers are printed before the table is consulted.
  static const char *const names[] = {"illegal", "absent", nullptr,    "symbol",      "symbol_rva", nullptr,
                                      "big",     "uminus", "bit_not",  "logical_not", "multiply",   "divide",
                                      "modulus", "lshift", "rshift",   "bit_ior",     "bit_or_not", "bit_xor",
                                      "bit_and", "add",    "subtract", "eq",          "ne",         "lt",
                                      "le",      "ge",     "gt",       "logical_and", "logical_or"};
  fprintf(file, "expr %016lx ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(exp)));
  if (exp->op == EX_constant)
    fprintf(file, "constant %lx", static_cast<unsigned long>(exp->add_number));
  else if (exp->op == EX_register)
    fprintf(file, "register #%d", static_cast<int>(exp->add_number));
  else if (exp->op < sizeof names / sizeof names[0] && names[exp->op])
    fprintf(file, "%s", names[exp->op]);
  else
    fprintf(file, "{unknown opcode %d}", exp->op);
  if (exp->add_symbol) {
    fprintf(file, "\n%*s<", depth * 4 + 4, "");
    print_symbol_value_1(file, exp->add_symbol, depth + 1);
    fprintf(file, ">");
  }
  if (exp->op_symbol) {
    fprintf(file, "\n%*s<", depth * 4 + 4, "");
    print_symbol_value_1(file, exp->op_symbol, depth + 1);
    fprintf(file, ">");
  }
}

void print_symbol_value(asm_symbol *s) {
  print_symbol_value_1(stderr, s, 0);
  fprintf(stderr, "\n");
}

void print_expr(asm_expression *exp) {
  print_expr_1(stderr, exp, 0);
  fprintf(stderr, "\n");
}

// ---- Value resolution ---------------------------------------------------------------

static void report_op_error(asm_symbol *s, asm_symbol *left, asm_symbol *right) {
  const char *file;
  unsigned line;
  kodo_section *seg_left = S_GET_SEGMENT(left);
  kodo_section *seg_right = right ? S_GET_SEGMENT(right) : nullptr;
  if (expr_symbol_where(s, &file, &line)) {
    if (seg_left == undefined_section())
      anvil_bad_where(file, line, _("undefined symbol `%s' in operation"), S_GET_NAME(left));
    if (seg_right == undefined_section())
      anvil_bad_where(file, line, _("undefined symbol `%s' in operation"), S_GET_NAME(right));
    if (seg_left != undefined_section() && seg_right != undefined_section()) {
      if (right)
        anvil_bad_where(file, line, _("invalid sections for operation on `%s' and `%s'"), S_GET_NAME(left),
                        S_GET_NAME(right));
      else
        anvil_bad_where(file, line, _("invalid section for operation on `%s'"), S_GET_NAME(left));
    }
  } else {
    if (seg_left == undefined_section())
      anvil_bad(_("undefined symbol `%s' in operation setting `%s'"), S_GET_NAME(left), S_GET_NAME(s));
    if (seg_right == undefined_section())
      anvil_bad(_("undefined symbol `%s' in operation setting `%s'"), S_GET_NAME(right), S_GET_NAME(s));
    if (seg_left != undefined_section() && seg_right != undefined_section()) {
      if (right)
        anvil_bad(_("invalid sections for operation on `%s' and `%s' setting `%s'"), S_GET_NAME(left),
                  S_GET_NAME(right), S_GET_NAME(s));
      else
        anvil_bad(_("invalid section for operation on `%s' setting `%s'"), S_GET_NAME(left), S_GET_NAME(s));
    }
  }
}

// Shared by resolve_symbol_value() and snapshot_symbol(), so that nesting through both is counted
// together.
static int resolve_depth;

// Computes a symbol's value by resolving its operands first and returns it with frag addresses
// added. In a trial run the value is returned but not stored; in the final run it is stored and
// the symbol marked resolved.
kodo_vma resolve_symbol_value(asm_symbol *symp) {
  symp = follow(symp);
  if (local_symbol_p(symp)) {
    local_symbol *l = as_local(symp);
    kodo_vma value = l->value;
    if (l->u.frag) {
      value += l->u.frag->address;
      if (finalize_syms) {
        // Folding the address in and clearing the frag go together. Offset 4 in a frag at 0x100
        // becomes 0x104, and a later call returns that without adding the address again.
        l->value = value;
        l->u.frag = nullptr;
      }
    }
    return value;
  }
  // A resolved symbol that was kept as an equate has no number of its own, so it yields 0.
  if (symp->resolved) return symp->value.op == EX_constant ? static_cast<kodo_vma>(symp->value.add_number) : 0;

  int resolved = 0;
  kodo_vma final_val = 0;
  kodo_section *final_seg = S_GET_SEGMENT(symp);
  bool set_value = true;

  // Reaching a symbol that is still being worked on means its definition depends on itself.
  // Treating it as resolved zero ends the recursion, and only the final run reports it.
  if (symp->resolving) {
    if (finalize_syms) anvil_bad(_("symbol definition loop encountered at `%s'"), S_GET_NAME(symp));
    final_val = 0;
    resolved = 1;
  } else if (resolve_depth >= symbol_nesting_limit) {
    // A chain of definitions this deep would exhaust the stack.
    if (finalize_syms) anvil_bad(_("symbol definition nested too deeply at `%s'"), S_GET_NAME(symp));
    final_val = 0;
    resolved = 1;
  } else {
    ++resolve_depth;
    symp->resolving = 1;
    asm_symbol *add_symbol = symp->value.add_symbol;
    asm_symbol *op_symbol = symp->value.op_symbol;
    expr_operator op = symp->value.op;
    final_val = static_cast<kodo_vma>(symp->value.add_number);
    kodo_vma left = 0, right = 0;
    kodo_section *seg_left = nullptr, *seg_right = nullptr;

    switch (op) {
      default:
        anvil_fatal(_("Case value %ld unexpected at line %d of file \"%s\"\n"), static_cast<long>(op), __LINE__,
                    __FILE__);

      case EX_absent: final_val = 0; [[fallthrough]];
      case EX_constant:
        // A label's value is an offset in its frag, so the frag's address completes it.
        final_val += symp->frag->address;
        if (final_seg == expr_section) final_seg = absolute_section();
        resolved = 1;
        break;

      // The number identifies a register, so no frag address is added.
      case EX_register: resolved = 1; break;

      case EX_illegal:
      // There is no usable value, so `resolved` stays 0 and the final run reports the symbol
      // unless it is in the expression section.
      case EX_big: break;

      case EX_symbol:
      case EX_symbol_rva:
        left = resolve_symbol_value(add_symbol);
        seg_left = S_GET_SEGMENT(add_symbol);
        // A non-null `op_symbol` marks a kept equate for symbol_equated_reloc_p(). It is cleared
        // here and set again only on the paths below that keep one.
        if (finalize_syms) symp->value.op_symbol = nullptr;
      do_symbol:
        if (S_IS_WEAKREFR(symp)) {
          anvil_check(final_val == 0);
          // Resolving the target first has already shortened its own link, so one step reaches the
          // end of a longer weakref chain.
          if (S_IS_WEAKREFR(add_symbol)) {
            anvil_check(add_symbol->value.op == EX_symbol && add_symbol->value.add_number == 0);
            add_symbol = add_symbol->value.add_symbol;
            anvil_check(!S_IS_WEAKREFR(add_symbol));
            symp->value.add_symbol = add_symbol;
          }
        }
        if (symp->mri_common) {
          resolved = symbol_resolved_p(add_symbol);
          // The label stays an expression on its common block, so its value must not be
          // overwritten by a number.
          set_value = false;
          break;
        }
        // An equate without an offset is another name for the same thing, so it also takes over
        // type attributes such as function.
        if (finalize_syms && final_val == 0) {
          add_symbol = convert(follow(add_symbol));
          copy_symbol_attributes(symp, add_symbol);
        }
        if (!S_IS_DEFINED(add_symbol) || S_IS_COMMON(add_symbol)) {
          // An equate of an undefined or common symbol stays an equate for relocations.
          if (finalize_syms) {
            symp->value.op = EX_symbol;
            symp->value.add_symbol = add_symbol;
            symp->value.add_number = static_cast<int64_t>(final_val);
            // This non-null operand is the sign that the equate was kept on purpose.
            symp->value.op_symbol = add_symbol;
          }
          final_seg = seg_left;
          final_val = 0;
          resolved = symbol_resolved_p(add_symbol);
          set_value = false;
          break;
        }
        if (finalize_syms && ((final_seg == expr_section && seg_left != expr_section) || symbol_shadow_p(symp))) {
          symp->value.op = EX_symbol;
          symp->value.add_symbol = add_symbol;
          // Only the offset is stored, before the base is added below. With offset 4 and a base at
          // 0x100, the record keeps 4 and the caller gets 0x104.
          symp->value.add_number = static_cast<int64_t>(final_val);
          symp->value.op_symbol = add_symbol;
          final_seg = seg_left;
          final_val += symp->frag->address + left;
          resolved = symbol_resolved_p(add_symbol);
          set_value = false;
          break;
        }
        final_val += symp->frag->address + left;
        if (final_seg == expr_section || final_seg == undefined_section()) final_seg = seg_left;
        resolved = symbol_resolved_p(add_symbol);
        if (S_IS_WEAKREFR(symp)) set_value = false;
        break;

      case EX_uminus:
      case EX_bit_not:
      case EX_logical_not:
        left = resolve_symbol_value(add_symbol);
        seg_left = S_GET_SEGMENT(add_symbol);
        // Negation and complement make sense only for absolute values, while logical not is
        // accepted for other sections too.
        if (op != EX_logical_not && seg_left != absolute_section() && finalize_syms)
          report_op_error(symp, add_symbol, nullptr);
        if (final_seg == expr_section || final_seg == undefined_section()) final_seg = absolute_section();
        if (op == EX_uminus)
          left = -left;
        else if (op == EX_logical_not)
          left = !left;
        else
          left = ~left;
        final_val += left + symp->frag->address;
        resolved = symbol_resolved_p(add_symbol);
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
        left = resolve_symbol_value(add_symbol);
        right = resolve_symbol_value(op_symbol);
        seg_left = S_GET_SEGMENT(add_symbol);
        seg_right = S_GET_SEGMENT(op_symbol);
        if (op == EX_add) {
          if (seg_right == absolute_section()) {
            // Adding an absolute value to a symbol is just an offset: for `foo + 8` the 8 goes
            // into the result and `foo` continues as a plain equate.
            final_val += right;
            goto do_symbol;
          }
          if (seg_left == absolute_section()) {
            final_val += left;
            // The shared path expects the relocatable operand as its base, so for `8 + foo` the
            // operands trade places.
            add_symbol = op_symbol;
            left = right;
            seg_left = seg_right;
            goto do_symbol;
          }
        } else if (op == EX_subtract) {
          if (seg_right == absolute_section()) {
            final_val -= right;
            goto do_symbol;
          }
        }
        bool move_seg_ok = true;
        // Equality takes operands from differing sections. Subtraction and ordering need both in
        // one section, and in the undefined section both must be the same symbol. Other operators
        // need two absolute values.
        if (!(seg_left == absolute_section() && seg_right == absolute_section()) && !(op == EX_eq || op == EX_ne) &&
            !((op == EX_subtract || op == EX_lt || op == EX_le || op == EX_ge || op == EX_gt) &&
              seg_left == seg_right && (seg_left != undefined_section() || add_symbol == op_symbol))) {
          if (finalize_syms)
            report_op_error(symp, add_symbol, op_symbol);
          else
            move_seg_ok = false;
        }
        // In a trial run with unsuitable sections the section stays open, since later resolution
        // may still make them fit.
        if (move_seg_ok && (final_seg == expr_section || final_seg == undefined_section()))
          final_seg = absolute_section();

        if ((op == EX_divide || op == EX_modulus) && right == 0) {
          if (seg_right == absolute_section() && finalize_syms) {
            const char *file;
            unsigned line;
            if (expr_symbol_where(symp, &file, &line))
              anvil_bad_where(file, line, _("division by zero"));
            else
              anvil_bad(_("division by zero when setting `%s'"), S_GET_NAME(symp));
          }
          // Dividing by 1 lets evaluation go on without a host fault: 7 / 0 yields 7 and 7 % 0
          // yields 0.
          right = 1;
        }
        // Division, modulus, right shift and ordering use these signed views; the others work on
        // the unsigned bits.
        int64_t l = static_cast<int64_t>(left), r = static_cast<int64_t>(right);
        switch (op) {
          case EX_multiply: left = left * right; break;
          // The smallest 64-bit value divided by -1 does not fit and would be undefined in C++.
          // Unsigned negation gives the same result for other values and wraps for that one.
          case EX_divide: left = (r == -1) ? 0 - left : static_cast<kodo_vma>(l / r); break;
          case EX_modulus: left = (r == -1) ? 0 : static_cast<kodo_vma>(l % r); break;
          // Masking keeps the count between 0 and 63, as a larger shift is undefined in C++. A
          // count of 65 shifts by 1.
          case EX_left_shift: left = left << (right & 63); break;
          case EX_right_shift: left = static_cast<kodo_vma>(l >> (right & 63)); break;
          case EX_bit_inclusive_or: left |= right; break;
          case EX_bit_or_not: left |= ~right; break;
          case EX_bit_exclusive_or: left ^= right; break;
          case EX_bit_and: left &= right; break;
          case EX_add: left += right; break;
          case EX_subtract: left -= right; break;
          case EX_eq:
          case EX_ne:
            // Comparisons yield all ones for true, so the complement for "not equal" turns it into
            // 0 and back. Logical and/or yield 1 instead.
            left =
                (left == right && seg_left == seg_right && (seg_left != undefined_section() || add_symbol == op_symbol))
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
        final_val += symp->frag->address + left;
        // Reached with an open section only in a trial run. An undefined operand makes the result
        // undefined; otherwise the operand that is not absolute decides.
        if (final_seg == expr_section || final_seg == undefined_section()) {
          if (seg_left == undefined_section() || seg_right == undefined_section())
            final_seg = undefined_section();
          else if (seg_left == absolute_section())
            final_seg = seg_right;
          else
            final_seg = seg_left;
        }
        resolved = symbol_resolved_p(add_symbol) && symbol_resolved_p(op_symbol);
        break;
      }
    }
    symp->resolving = 0;
    --resolve_depth;
  }

  if (set_value && finalize_syms) S_SET_VALUE(symp, final_val);
  // The section is stored in trial runs as well, because S_IS_DEFINED() goes by it.
  S_SET_SEGMENT(symp, final_seg);
  if (finalize_syms) {
    if (resolved)
      symp->resolved = 1;
    else if (S_GET_SEGMENT(symp) != expr_section) {
      // Marking the symbol resolved after the error keeps later calls from reporting it again.
      anvil_bad(_("can't resolve value for symbol `%s'"), S_GET_NAME(symp));
      symp->resolved = 1;
    }
  }
  return final_val;
}

// Reads a symbol's value, resolving it if needed. A weakref gives the value of the symbol it
// finally stands for.
kodo_vma S_GET_VALUE(asm_symbol *s) {
  s = follow(s);
  if (local_symbol_p(s)) return resolve_symbol_value(s);
  for (int depth = 0; S_IS_WEAKREFR(s) && depth < symbol_nesting_limit; ++depth) s = follow(s->value.add_symbol);
  if (local_symbol_p(s)) return resolve_symbol_value(s);
  if (!s->resolved) {
    kodo_vma value = resolve_symbol_value(s);
    // A trial value was not stored in the record, so it has to be returned directly.
    if (!finalize_syms) return value;
  }
  if (s->value.op != EX_constant) {
    // A resolved equate to an undefined or common symbol is acceptable and yields its offset.
    // Other values that are not constant are reported, and the raw addend is still returned.
    if (!s->resolved || s->value.op != EX_symbol || (S_IS_DEFINED(s) && !S_IS_COMMON(s)))
      anvil_bad(_("attempt to get value of unresolved symbol `%s'"), S_GET_NAME(s));
  }
  return static_cast<kodo_vma>(s->value.add_number);
}

// Reads a symbol's current base, value, section and frag without storing a result in it. Returns 0
// on a definition loop, excessive nesting or an expression that does not reduce; the outputs are
// then left untouched.
int snapshot_symbol(asm_symbol **symbolp, kodo_vma *valuep, kodo_section **segp, asm_frag **fragp) {
  asm_symbol *s = follow(*symbolp);
  if (local_symbol_p(s)) {
    local_symbol *l = as_local(s);
    *symbolp = s;
    *valuep = l->value;
    *segp = l->section;
    *fragp = l->u.frag;
    return 1;
  }
  // Resolution rewrites the expression, so it works on a copy and the symbol keeps its definition.
  asm_expression exp = s->value;
  if (!s->resolved && exp.op != EX_illegal) {
    if (s->resolving) return 0;
    if (resolve_depth >= symbol_nesting_limit) return 0;
    ++resolve_depth;
    // The bit is held only during the nested call, so a loop that comes back here fails instead of
    // recursing without end.
    s->resolving = 1;
    int ok = resolve_expression(&exp);
    s->resolving = 0;
    --resolve_depth;
    if (!ok) return 0;
    switch (exp.op) {
      case EX_constant:
      case EX_register:
        // A symbol that holds its own number stays the base. An equate that reduced to a number
        // goes on to take the expression's symbol, if there is one.
        if (!symbol_equated_p(s)) break;
        [[fallthrough]];
      case EX_symbol:
      case EX_symbol_rva:
        if (exp.add_symbol) s = exp.add_symbol;
        break;
      default: return 0;
    }
  }
  // The base may be a converted compact symbol, so the full record must be found before its
  // section and frag are read.
  s = follow(s);
  *symbolp = s;
  *valuep = static_cast<kodo_vma>(exp.add_number);
  *segp = S_GET_SEGMENT(s);
  *fragp = symbol_get_frag(s);
  // The expression section says nothing about where the value lives, so the reduced operator
  // decides.
  if (*segp == expr_section) {
    if (exp.op == EX_constant)
      *segp = absolute_section();
    else if (exp.op == EX_register)
      *segp = reg_section;
  }
  return 1;
}

static void resolve_local_symbol(const char *, void *value) {
  // Converted symbols leave null entries in the table and are skipped here.
  if (value) resolve_symbol_value(static_cast<asm_symbol *>(value));
}

// Works through the compact table. With `finalize_syms` set, this folds each symbol's frag address
// into its value; without it, the records stay as they were.
void resolve_local_symbol_values() { hash_traverse(local_hash, resolve_local_symbol); }
