// Legacy demangler, names and signatures: the engine's state and strings,
// special names, the split of a name into function name and signature,
// operator names, qualified names and argument lists with their remembered
// types.  Types and templates are in cplus-dem-type.cc.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quill/cplus-dem.h"
#include "quill/quill.h"

// Turns an old-style encoded C++ name into readable text. legacy_demangle sets up a zeroed state
// and internal_cplus_demangle runs it: special names or the prefix settle the function name and
// any pending constructor or destructor, then demangle_signature reads the rest, prepending
// classes to the output and appending arguments. Types, K names and B names met on the way stay in
// the state, so later codes can refer back to them by index. String growth and the parse loops
// draw on one budget, and once it reaches zero no result is returned. Failure travels as a return
// value; the search for the name/signature split undoes a failed attempt from a saved copy of the
// state.
char cplus_markers[4] = {'$', '.', '$', '\0'};

// Only the first marker is replaced; "." and the second "$" stay, so names written with either
// still match. The setting is shared by all later demanglings.
void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = static_cast<char>(ch); }

// The limits of the demangling in progress, charged by every string growth.
static thread_local legacy_limits *active_limits;

// A fixed 4194304 units plus 32 per input character, so a 100-character name starts with 4197504.
// The sum is done in 64 bits so that the product cannot wrap at 32.
uint64_t legacy_budget_for(size_t length) { return (uint64_t{1} << 22) + 32 * static_cast<uint64_t>(length); }

// Cannot report failure, because the string functions that call it return nothing. It stops at
// zero instead of wrapping; the next legacy_spend then fails, and internal_cplus_demangle discards
// its result when it sees the zero. With no active limits nothing is charged.
static void charge(uint64_t n) {
  legacy_limits *l = active_limits;
  if (l != nullptr) l->budget = l->budget > n ? l->budget - n : 0;
}

// Zero means exhausted and stays so: a request that would use up the last unit is refused as well.
// With a budget of 1, spending 1 fails and leaves 0, so callers can test for exhaustion by
// comparing with zero.
bool legacy_spend(work_stuff *work, uint64_t n) {
  legacy_limits *l = work->limits;
  if (l->budget <= n) {
    l->budget = 0;
    return false;
  }
  l->budget -= n;
  return true;
}

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
static inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Strings.

void string_init(legacy_string *s) { s->b = s->p = s->e = nullptr; }

// Keeps the buffer for reuse; string_delete is what gives the memory back.
void string_clear(legacy_string *s) { s->p = s->b; }

// Leaves the string in its initial state, so it can be deleted again or appended to afterwards.
void string_delete(legacy_string *s) {
  free(s->b);
  string_init(s);
}

// Makes room for n more characters after p. The first buffer has at least 32 bytes; later ones
// hold twice the needed total, so 30 used bytes of 32 and a request for 10 give (10 + 30) * 2 =
// 80. The buffer may move, so pointers into it must be taken again after any append or prepend.
void string_need(legacy_string *s, size_t n) {
  charge(n);
  if (s->b == nullptr) {
    if (n < 32) n = 32;
    s->p = s->b = static_cast<char *>(xmalloc(n));
    s->e = s->b + n;
  } else if (static_cast<size_t>(s->e - s->p) < n) {
    size_t tem = string_length(s);
    n = (n + tem) * 2;
    s->b = static_cast<char *>(xrealloc(s->b, n));
    s->p = s->b + tem;
    s->e = s->b + n;
  }
}

void string_appendn(legacy_string *s, const char *text, size_t n) {
  if (n == 0) return;
  string_need(s, n);
  memcpy(s->p, text, n);
  s->p += n;
}

void string_append(legacy_string *s, const char *text) {
  if (text != nullptr) string_appendn(s, text, strlen(text));
}

void string_appends(legacy_string *s, const legacy_string *t) {
  if (!string_empty(t)) string_appendn(s, t->b, string_length(t));
}

void string_prependn(legacy_string *s, const char *text, size_t n) {
  if (n == 0) return;
  string_need(s, n);
  // The old text shifts up by n before the new text lands in front of it. The two ranges can
  // overlap, hence memmove.
  memmove(s->b + n, s->b, string_length(s));
  memcpy(s->b, text, n);
  s->p += n;
}

void string_prepend(legacy_string *s, const char *text) {
  if (text != nullptr) string_prependn(s, text, strlen(text));
}

void string_prepends(legacy_string *s, const legacy_string *t) {
  if (!string_empty(t)) string_prependn(s, t->b, string_length(t));
}

void string_append_template_idx(legacy_string *s, int idx) {
  char buf[24];
  snprintf(buf, sizeof buf, "T%d", idx);
  string_append(s, buf);
}

// The copy is always terminated, and the caller frees it. A null text is accepted when len is 0,
// which is what an empty legacy_string passes.
char *legacy_copy_text(const char *text, size_t len) {
  char *tem = static_cast<char *>(xmalloc(len + 1));
  if (len > 0) memcpy(tem, text, len);
  tem[len] = '\0';
  return tem;
}

// Numbers.

int consume_count(const char **type) {
  // Returns -1 both for a missing number, with the pointer unmoved, and for one that does not fit,
  // with all its digits consumed.
  if (!is_digit(**type)) return -1;
  int count = 0;
  bool overflow = false;
  while (is_digit(**type)) {
    int digit = **type - '0';
    // Tests before multiplying, so the int itself never overflows. For "2147483648" the count is
    // 214748364 at the last digit, and (2147483647 - 8) / 10 = 214748363 is smaller, so the
    // overflow flag is set; a final 7 would still fit.
    if (count > (INT32_MAX - digit) / 10)
      overflow = true;
    else
      count = count * 10 + digit;
    ++*type;
  }
  return overflow ? -1 : count;
}

// A single digit stands alone, while a longer number is enclosed in underscores: "12" gives 1 and
// leaves "2", but "_12_" gives 12 and leaves nothing. Returns -1 for any other form.
int consume_count_with_underscores(const char **mangled) {
  int idx;
  if (**mangled == '_') {
    ++*mangled;
    if (!is_digit(**mangled)) return -1;
    idx = consume_count(mangled);
    if (idx < 0 || **mangled != '_') return -1;
    ++*mangled;
  } else {
    if (!is_digit(**mangled)) return -1;
    idx = **mangled - '0';
    ++*mangled;
  }
  return idx;
}

// Reads one digit unless a longer run is closed by "_". "12_" gives 12 and moves past the
// underscore; "12i" gives 1 and leaves "2i", since the 2 may begin the next item.
bool get_count(const char **type, int *count) {
  if (!is_digit(**type)) return false;
  *count = **type - '0';
  ++*type;
  if (is_digit(**type)) {
    // Several digits count only when the run ends in "_".
    const char *p = *type;
    // A wider type than the result, so the comparison with INT32_MAX happens before any overflow.
    long long n = *count;
    do {
      n = n * 10 + (*p - '0');
      if (n > INT32_MAX) return false;
      ++p;
    } while (is_digit(*p));
    if (*p == '_') {
      *type = p + 1;
      *count = static_cast<int>(n);
    }
  }
  return true;
}

// Qualifiers.

int code_for_qualifier(char c) {
  // Each letter has its own bit, so codes can be joined with "or" and used as an index into the
  // table of qualifier_string. Callers must check the letter first, as any other one aborts.
  switch (c) {
    case 'C': return 1;
    case 'V': return 2;
    case 'u': return 4;
    default: abort();  // the engine never asks for another letter
  }
}

// The table is ordered by the bits of code_for_qualifier: C and V together are 1 | 2 = 3, which is
// "const volatile". The mask keeps the index inside the eight entries.
const char *qualifier_string(int type_quals) {
  static const char *const names[] = {"",
                                      "const",
                                      "volatile",
                                      "const volatile",
                                      "__restrict",
                                      "const __restrict",
                                      "volatile __restrict",
                                      "const volatile __restrict"};
  return names[type_quals & 7];
}

const char *demangle_qualifier(char c) { return qualifier_string(code_for_qualifier(c)); }

// Remembered types.

static void grow_vector(char ***vec, int *size, int used, int first) {
  // Nothing to do until the array is full; then it doubles, from 3 to 6 to 12 for typevec. Entries
  // beyond the used count stay uninitialized, so the count must only advance once an entry is
  // written.
  if (used < *size) return;
  *size = *size == 0 ? first : *size * 2;
  *vec = static_cast<char **>(xrealloc(*vec, sizeof(char *) * static_cast<size_t>(*size)));
}

// Stores the encoded text, not the readable form: demangle_args parses it again when an "N" or "T"
// code refers to it. The order of calls fixes the index each type gets. Does nothing while a
// nested argument list is being read.
void remember_type(work_stuff *work, const char *start, size_t len) {
  if (work->forgetting_types) return;
  grow_vector(&work->typevec, &work->typevec_size, work->ntypes, 3);
  charge(len);
  work->typevec[work->ntypes++] = legacy_copy_text(start, len);
}

// Unlike typevec, this keeps readable text, which k_entry copies straight to the output. It is not
// affected by forgetting_types.
void remember_Ktype(work_stuff *work, const char *start, size_t len) {
  grow_vector(&work->ktypevec, &work->ksize, work->numk, 5);
  charge(len);
  work->ktypevec[work->numk++] = legacy_copy_text(start, len);
}

// Reserves the index before the name is parsed, so an enclosing name is numbered ahead of the
// names inside it. The entry stays null until remember_Btype fills it, and remains null if the
// parse fails.
int register_Btype(work_stuff *work) {
  grow_vector(&work->btypevec, &work->bsize, work->numb, 5);
  work->btypevec[work->numb] = nullptr;
  return work->numb++;
}

void remember_Btype(work_stuff *work, const char *start, size_t len, int index) {
  charge(len);
  free(work->btypevec[index]);
  work->btypevec[index] = legacy_copy_text(start, len);
}

// Releases the entries but keeps the array and its size, so the next remembered type gets index 0
// without a new allocation.
void forget_types(work_stuff *work) {
  while (work->ntypes > 0) {
    --work->ntypes;
    free(work->typevec[work->ntypes]);
    work->typevec[work->ntypes] = nullptr;
  }
}

// The caller must reset its own count afterwards, since only the pointer is cleared here.
static void free_vector(char ***vec, int count) {
  if (*vec == nullptr) return;
  for (int i = 0; i < count; ++i) free((*vec)[i]);
  free(*vec);
  *vec = nullptr;
}

// Separate from the other cleanup because K and B names must outlive an inner run of
// internal_cplus_demangle on the same state, such as the one for a thunk.
static void squangle_mop_up(work_stuff *work) {
  free_vector(&work->ktypevec, work->numk);
  free_vector(&work->btypevec, work->numb);
  work->numk = work->numb = work->ksize = work->bsize = 0;
}

static void delete_non_B_K_work_stuff(work_stuff *work) {
  forget_types(work);
  free(work->typevec);
  work->typevec = nullptr;
  work->typevec_size = 0;
  free_vector(&work->tmpl_argvec, work->ntmpl_args);
  work->ntmpl_args = 0;
  // The string object is on the heap as well as its text, so both are freed.
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
    free(work->previous_argument);
    work->previous_argument = nullptr;
  }
}

static void delete_work_stuff(work_stuff *work) {
  delete_non_B_K_work_stuff(work);
  squangle_mop_up(work);
}

// Allocates the full capacity of the source, not just its used part, because grow_vector trusts
// the recorded size. Null entries, such as reserved B names, stay null.
static char **copy_vector(char *const *vec, int count, int size) {
  if (vec == nullptr) return nullptr;
  char **tem = static_cast<char **>(xmalloc(sizeof(char *) * static_cast<size_t>(size)));
  for (int i = 0; i < count; ++i) tem[i] = vec[i] != nullptr ? xstrdup(vec[i]) : nullptr;
  return tem;
}

// Makes `to` a deep copy of `from`.
static void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from) {
  // Frees what the target holds, so the target must be a zeroed or valid state.
  delete_work_stuff(to);
  *to = *from;
  // The plain assignment has just made both states share their vectors. Each owned pointer is
  // replaced by a copy, or both states would free the same memory. The limits pointer stays shared
  // on purpose of its use: restoring a state does not give back budget already spent.
  to->typevec = copy_vector(from->typevec, from->ntypes, from->typevec_size);
  to->ktypevec = copy_vector(from->ktypevec, from->numk, from->ksize);
  to->btypevec = copy_vector(from->btypevec, from->numb, from->bsize);
  // There is no capacity field for template arguments, so the count serves as the size, with 1 as
  // the minimum.
  to->tmpl_argvec = copy_vector(from->tmpl_argvec, from->ntmpl_args, from->ntmpl_args > 0 ? from->ntmpl_args : 1);
  if (from->previous_argument != nullptr) {
    to->previous_argument = static_cast<legacy_string *>(xmalloc(sizeof(legacy_string)));
    string_init(to->previous_argument);
    string_appends(to->previous_argument, from->previous_argument);
  }
}

// Operator names.

struct optable_row {
  // The encoded operator code, without its "op" or "__" prefix.
  const char *in;
  // The readable text as it follows the word "operator"; a leading blank, as in " new", separates
  // words.
  const char *out;
  int flags;
};

// Must be the same bit as DEMANGLE_ANSI, because cplus_mangle_opname masks the row flags with that
// constant.
enum { OPTABLE_ANSI = 2 };

// Lookups take the first match, so the order of rows is part of the behavior. legacy_operator_at
// matches by prefix: "plus" stands before "pl", so the text "plus" moves the pointer by 4 and not
// by 2.
static const optable_row optable[] = {
    {"nw", " new", OPTABLE_ANSI},
    {"dl", " delete", OPTABLE_ANSI},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", OPTABLE_ANSI},
    {"vd", " delete []", OPTABLE_ANSI},
    {"as", "=", OPTABLE_ANSI},
    {"ne", "!=", OPTABLE_ANSI},
    {"eq", "==", OPTABLE_ANSI},
    {"ge", ">=", OPTABLE_ANSI},
    {"gt", ">", OPTABLE_ANSI},
    {"le", "<=", OPTABLE_ANSI},
    {"lt", "<", OPTABLE_ANSI},
    {"plus", "+", 0},
    {"pl", "+", OPTABLE_ANSI},
    {"apl", "+=", OPTABLE_ANSI},
    {"minus", "-", 0},
    {"mi", "-", OPTABLE_ANSI},
    {"ami", "-=", OPTABLE_ANSI},
    {"mult", "*", 0},
    {"ml", "*", OPTABLE_ANSI},
    {"amu", "*=", OPTABLE_ANSI},
    {"aml", "*=", OPTABLE_ANSI},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", OPTABLE_ANSI},
    {"amd", "%=", OPTABLE_ANSI},
    {"trunc_div", "/", 0},
    {"dv", "/", OPTABLE_ANSI},
    {"adv", "/=", OPTABLE_ANSI},
    {"truth_andif", "&&", 0},
    {"aa", "&&", OPTABLE_ANSI},
    {"truth_orif", "||", 0},
    {"oo", "||", OPTABLE_ANSI},
    {"truth_not", "!", 0},
    {"nt", "!", OPTABLE_ANSI},
    {"postincrement", "++", 0},
    {"pp", "++", OPTABLE_ANSI},
    {"postdecrement", "--", 0},
    {"mm", "--", OPTABLE_ANSI},
    {"bit_ior", "|", 0},
    {"or", "|", OPTABLE_ANSI},
    {"aor", "|=", OPTABLE_ANSI},
    {"bit_xor", "^", 0},
    {"er", "^", OPTABLE_ANSI},
    {"aer", "^=", OPTABLE_ANSI},
    {"bit_and", "&", 0},
    {"ad", "&", OPTABLE_ANSI},
    {"aad", "&=", OPTABLE_ANSI},
    {"bit_not", "~", 0},
    {"co", "~", OPTABLE_ANSI},
    {"call", "()", 0},
    {"cl", "()", OPTABLE_ANSI},
    {"alshift", "<<", 0},
    {"ls", "<<", OPTABLE_ANSI},
    {"als", "<<=", OPTABLE_ANSI},
    {"arshift", ">>", 0},
    {"rs", ">>", OPTABLE_ANSI},
    {"ars", ">>=", OPTABLE_ANSI},
    {"component", "->", 0},
    {"pt", "->", OPTABLE_ANSI},
    {"rf", "->", OPTABLE_ANSI},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", OPTABLE_ANSI},
    {"compound", ", ", 0},
    {"cm", ", ", OPTABLE_ANSI},
    {"cond", "?:", 0},
    {"cn", "?:", OPTABLE_ANSI},
    {"max", ">?", 0},
    {"mx", ">?", OPTABLE_ANSI},
    {"min", "<?", 0},
    {"mn", "<?", OPTABLE_ANSI},
    {"nop", "", 0},
    {"rm", "->*", OPTABLE_ANSI},
    {"sz", "sizeof ", OPTABLE_ANSI},
};

// The first row whose code is exactly the len characters at code.
static const optable_row *optable_find(const char *code, size_t len) {
  for (const optable_row &row : optable)
    if (strlen(row.in) == len && memcmp(row.in, code, len) == 0) return &row;
  return nullptr;
}

// The first row whose code begins the text.
const char *legacy_operator_at(const char **text) {
  for (const optable_row &row : optable) {
    size_t l = strlen(row.in);
    if (strncmp(row.in, *text, l) == 0) {
      *text += l;
      return row.out;
    }
  }
  return nullptr;
}

// The reverse lookup. Flags decide between codes with the same text: "+" gives "pl" with
// DEMANGLE_ANSI and "plus" without it. Where several rows still fit, the first wins, so "*=" with
// DEMANGLE_ANSI gives "amu". The result points into the static table and must not be freed; an
// unknown name gives null.
const char *cplus_mangle_opname(const char *opname, int options) {
  size_t len = strlen(opname);
  for (const optable_row &row : optable)
    if (strlen(row.out) == len && (options & DEMANGLE_ANSI) == (row.flags & DEMANGLE_ANSI) &&
        memcmp(row.out, opname, len) == 0)
      return row.in;
  return nullptr;
}

// The readable form of an encoded operator name of len characters at name:
// "op" marker code (with "assign_"), "type" marker type, "__op" type, "__"
// two letters or "__a" and two letters.  Appends to *out; false when the
// name is none of these or names no operator.
static bool operator_name_text(work_stuff *work, const char *name, size_t len, legacy_string *out) {
  if (len >= 3 && name[0] == 'o' && name[1] == 'p' && is_cplus_marker(name[2])) {
    const optable_row *row;
    // The table row holds the plain operator and the "=" is added here, so "op$assign_plus"
    // becomes "operator+=".
    if (len >= 10 && memcmp(name + 3, "assign_", 7) == 0) {
      row = optable_find(name + 10, len - 10);
      if (row == nullptr) return false;
      string_append(out, "operator");
      string_append(out, row->out);
      string_append(out, "=");
      return true;
    }
    row = optable_find(name + 3, len - 3);
    if (row == nullptr) return false;
    string_append(out, "operator");
    string_append(out, row->out);
    return true;
  }
  // Offset at which the encoded type begins: 5 after "type" and a marker, 4 after "__op". Zero
  // means that the name is no conversion operator.
  size_t type_at = 0;
  if (len >= 5 && memcmp(name, "type", 4) == 0 && is_cplus_marker(name[4]))
    type_at = 5;
  else if (len >= 4 && memcmp(name, "__op", 4) == 0)
    type_at = 4;
  if (type_at != 0) {
    // A conversion operator: the type is read from the name alone.
    char *text = legacy_copy_text(name + type_at, len - type_at);
    const char *tem = text;
    legacy_string type;
    string_init(&type);
    bool ok = do_type(work, &tem, &type) != tk_none;
    if (ok) {
      string_append(out, "operator ");
      string_appends(out, &type);
    }
    string_delete(&type);
    free(text);
    return ok;
  }
  // Four characters are a two-letter code, so "__pl" gives "operator+". Five are accepted only for
  // the assignment forms that begin with "a": "__apl" gives "operator+=".
  if (len >= 4 && name[0] == '_' && name[1] == '_' && is_lower(name[2]) && is_lower(name[3])) {
    const optable_row *row = nullptr;
    if (len == 4)
      row = optable_find(name + 2, 2);
    else if (len == 5 && name[2] == 'a')
      row = optable_find(name + 2, 3);
    if (row == nullptr) return false;
    string_append(out, "operator");
    string_append(out, row->out);
    return true;
  }
  return false;
}

// A work record over fresh limits, for entry points other than
// cplus_demangle.
namespace {
// Ties the lifetime of a state to its limits and to the thread's active limits. The previous
// active limits come back on destruction, so such an object may be created while another
// demangling is running.
struct fresh_work {
  legacy_limits limits;
  legacy_limits *saved_active;
  work_stuff work;
  fresh_work(int options, size_t length) {
    limits.depth = 0;
    limits.budget = legacy_budget_for(length);
    saved_active = active_limits;
    active_limits = &limits;
    // All pointers and counts must start at zero, as the cleanup and the vector functions read
    // them without further checks.
    memset(&work, 0, sizeof work);
    work.options = options;
    work.limits = &limits;
  }
  ~fresh_work() {
    delete_work_stuff(&work);
    active_limits = saved_active;
  }
  // A copy would hold a limits pointer into the original object and would free the same vectors
  // again.
  fresh_work(const fresh_work &) = delete;
  fresh_work &operator=(const fresh_work &) = delete;
};
}  // namespace

// Returns 1 on success and 0 otherwise. The result is then an empty string, provided size is not
// zero; text that does not fit is never cut short. "operator+" has 9 characters and needs a size
// of at least 10.
int cplus_demangle_opname(const char *opname, char *result, size_t size, int options) {
  if (size > 0) result[0] = '\0';
  size_t len = strlen(opname);
  fresh_work fw(options, len);
  legacy_string out;
  string_init(&out);
  int ret = 0;
  // The result must fit the caller's buffer with its terminator.
  if (operator_name_text(&fw.work, opname, len, &out) && string_length(&out) < size) {
    memcpy(result, out.b, string_length(&out));
    result[string_length(&out)] = '\0';
    ret = 1;
  }
  string_delete(&out);
  return ret;
}

// Nested demanglings.

char *demangle_nested(work_stuff *work, const char *text, size_t len) {
  // Counts this level against the shared depth, so that names nested in names cannot exhaust the
  // stack.
  legacy_depth_guard guard(work);
  if (!guard.ok) return nullptr;
  // The text is only a slice of a longer name, and the demangler reads up to a terminator. The
  // same limits are handed on, so nested work draws on the same budget. The caller frees the
  // result.
  char *copy = legacy_copy_text(text, len);
  char *ret = cplus_demangle_with_limits(copy, work->options, work->limits);
  free(copy);
  return ret;
}

// Argument lists.

static bool do_arg(work_stuff *work, const char **mangled, legacy_string *result) {
  if (!legacy_spend(work, 1)) return false;
  const char *start = *mangled;
  string_init(result);
  // A pending repeat is served from the last argument without touching the encoded text. It fails
  // when there was no argument to repeat.
  if (work->nrepeats > 0) {
    --work->nrepeats;
    if (work->previous_argument == nullptr) return false;
    string_appends(result, work->previous_argument);
    return true;
  }
  if (**mangled == 'n') {
    ++*mangled;
    work->nrepeats = consume_count(mangled);
    if (work->nrepeats <= 0) return false;
    // Counts above nine are closed by "_". For "n12_" the recursive call below yields the first
    // copy and leaves nrepeats at 11, and the loop in demangle_args fetches the other eleven.
    if (work->nrepeats > 9) {
      if (**mangled != '_') return false;
      ++*mangled;
    }
    return do_arg(work, mangled, result);
  }
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
  } else {
    work->previous_argument = static_cast<legacy_string *>(xmalloc(sizeof(legacy_string)));
    string_init(work->previous_argument);
  }
  // The text is kept in previous_argument as well as in the result, ready for a following "n"
  // code.
  if (do_type(work, mangled, work->previous_argument) == tk_none) return false;
  string_appends(result, work->previous_argument);
  // Remembers the encoded characters just consumed. Copies made by "n" return earlier and so take
  // no index of their own.
  remember_type(work, start, static_cast<size_t>(*mangled - start));
  return true;
}

// Without DEMANGLE_PARAMS the list is still read in full, to move the pointer and record types,
// but nothing is written. Reading stops at "_" or at the end of the text, which is left for the
// caller.
static bool demangle_args(work_stuff *work, const char **mangled, legacy_string *declp) {
  bool params = (work->options & DEMANGLE_PARAMS) != 0;
  bool need_comma = false;
  legacy_string arg;
  if (params) {
    string_append(declp, "(");
    if (**mangled == '\0') string_append(declp, "void");
  }
  // Pending repeats keep the loop going even when the text has already ended.
  while ((**mangled != '_' && **mangled != '\0' && **mangled != 'e') || work->nrepeats > 0) {
    if (!legacy_spend(work, 1)) return false;
    if (**mangled == 'N' || **mangled == 'T') {
      char temptype = *(*mangled)++;
      int r, t;
      if (temptype == 'N') {
        if (!get_count(mangled, &r)) return false;
      } else {
        r = 1;
      }
      if ((style_hp(work) || style_arm(work) || style_edg(work)) && work->ntypes >= 10) {
        // With ten or more remembered types the index takes all its digits.
        t = consume_count(mangled);
        if (t <= 0) return false;
      } else if (!get_count(mangled, &t)) {
        return false;
      }
      // This style numbers its types from one, so "T1" means typevec[0]. In the other styles "T0"
      // does.
      if (style_cfront(work)) --t;
      if (t < 0 || t >= work->ntypes) return false;
      // Repeats left from an earlier "n" come out before the reference itself. In "n3T1" the first
      // copy leaves two pending when "T" is read; this loop emits those two and then replays type
      // 1 once.
      while (work->nrepeats > 0 || --r >= 0) {
        // Fetched anew on each round, because do_arg moves the pointer and may reallocate typevec
        // when it remembers the replayed type.
        const char *tem = work->typevec[t];
        if (need_comma && params) string_append(declp, ", ");
        if (!do_arg(work, &tem, &arg)) {
          string_delete(&arg);
          return false;
        }
        if (params) string_appends(declp, &arg);
        string_delete(&arg);
        need_comma = true;
      }
    } else {
      if (need_comma && params) string_append(declp, ", ");
      if (!do_arg(work, mangled, &arg)) {
        string_delete(&arg);
        return false;
      }
      if (params) string_appends(declp, &arg);
      string_delete(&arg);
      need_comma = true;
    }
  }
  if (**mangled == 'e') {
    ++*mangled;
    if (params) {
      // No blank follows this comma, so one int and an ellipsis print as "(int,...)".
      if (need_comma) string_append(declp, ",");
      string_append(declp, "...");
    }
  }
  if (params) string_append(declp, ")");
  return true;
}

bool demangle_nested_args(work_stuff *work, const char **mangled, legacy_string *declp) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return false;
  // Nothing inside a nested list is remembered, and its repeats are its own.
  ++work->forgetting_types;
  legacy_string *saved_previous = work->previous_argument;
  int saved_nrepeats = work->nrepeats;
  // With no previous argument, an "n" at the start of the inner list fails instead of repeating an
  // argument of the outer one.
  work->previous_argument = nullptr;
  work->nrepeats = 0;
  bool result = demangle_args(work, mangled, declp);
  // The inner list's own last argument is released before the outer one is put back; this runs on
  // failure too, so the outer state is restored either way.
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
    free(work->previous_argument);
  }
  work->previous_argument = saved_previous;
  --work->forgetting_types;
  work->nrepeats = saved_nrepeats;
  return result;
}

// Qualified names.

static bool k_entry(work_stuff *work, const char **mangled, legacy_string *out) {
  ++*mangled;  // "K"
  int idx = consume_count_with_underscores(mangled);
  // The upper bound matters because the index comes straight from the encoded text.
  if (idx == -1 || idx >= work->numk) return false;
  string_append(out, work->ktypevec[idx]);
  return true;
}

// Reads "Q" with a count and that many names, or a single "K" reference. "Q2_3Foo3Bar" gives
// "Foo::Bar". With append set the text goes after result; otherwise it goes in front, joined by
// the scope string if result already holds a name.
bool demangle_qualified(work_stuff *work, const char **mangled, legacy_string *result, bool isfuncname, bool append) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return false;
  int bindex = register_Btype(work);
  // The function-name flag counts only while a constructor or destructor is
  // pending.
  isfuncname = isfuncname && ((work->constructor & 1) || (work->destructor & 1));
  legacy_string temp, last_name;
  string_init(&temp);
  string_init(&last_name);
  bool success = true;
  int qualifiers = 0;

  if (**mangled == 'K') {
    success = k_entry(work, mangled, &temp);
  } else {
    char c = (*mangled)[1];
    // Counts that need more than one digit are written "Q_12_"; a single digit follows the "Q"
    // directly, with an optional "_" after it.
    if (c == '_') {
      ++*mangled;
      qualifiers = consume_count_with_underscores(mangled);
      if (qualifiers == -1) success = false;
    } else if (c >= '1' && c <= '9') {
      qualifiers = c - '0';
      if ((*mangled)[2] == '_') ++*mangled;
      *mangled += 2;
    } else {
      success = false;
    }
    while (success && qualifiers-- > 0) {
      if (!legacy_spend(work, 1)) {
        success = false;
        break;
      }
      bool remember_k = true;
      // last_name must hold only the final component, since a constructor or destructor repeats
      // just that one.
      string_clear(&last_name);
      if (**mangled == '_') ++*mangled;
      if (**mangled == 't') {
        success = demangle_template(work, mangled, &temp, &last_name, true, false);
      } else if (**mangled == 'K') {
        success = k_entry(work, mangled, &temp);
        remember_k = false;
      } else if (style_edg(work)) {
        int namelength = consume_count(mangled);
        if (namelength == -1 || !text_has(*mangled, static_cast<size_t>(namelength))) {
          success = false;
          break;
        }
        // A component may itself be an encoded name. If it does not demangle, its characters are
        // used as they stand.
        char *dem = demangle_nested(work, *mangled, static_cast<size_t>(namelength));
        if (dem != nullptr) {
          string_append(&temp, dem);
          free(dem);
        } else {
          string_appendn(&temp, *mangled, static_cast<size_t>(namelength));
        }
        *mangled += namelength;
      } else {
        success = do_type(work, mangled, &last_name) != tk_none;
        if (success) string_appends(&temp, &last_name);
      }
      if (!success) break;
      // Each growing prefix gets its own K index: "Q2_3Foo3Bar" remembers "Foo" and then
      // "Foo::Bar". A component that was itself a K reference adds none. This comes before the
      // scope string is appended, so entries never end in it.
      if (remember_k) remember_Ktype(work, temp.b, string_length(&temp));
      if (qualifiers > 0) string_append(&temp, scope_string(work));
    }
  }

  if (success) {
    // Stored before the function name is added, so a B reference yields the class and not its
    // constructor.
    remember_Btype(work, temp.b, string_length(&temp), bindex);
    if (isfuncname) {
      // With a pending constructor "Foo::Bar" becomes "Foo::Bar::Bar", and with a destructor
      // "Foo::Bar::~Bar".
      string_append(&temp, scope_string(work));
      if (work->destructor & 1) string_append(&temp, "~");
      string_appends(&temp, &last_name);
    }
    if (append) {
      string_appends(result, &temp);
    } else {
      if (!string_empty(result)) string_append(&temp, scope_string(work));
      string_prepends(result, &temp);
    }
  }
  string_delete(&last_name);
  string_delete(&temp);
  return success;
}

// Class names in a signature; a pending constructor or destructor takes its
// name from the class.
static bool demangle_class(work_stuff *work, const char **mangled, legacy_string *declp) {
  int btype = register_Btype(work);
  legacy_string class_name;
  string_init(&class_name);
  bool success = false;
  if (demangle_class_name(work, mangled, &class_name)) {
    char *save_end = class_name.p;
    // Only the low bit marks a pending class constructor or destructor; the value 2, set for
    // "_GLOBAL_" names, must pass untouched. For "3Foo" the function name is put into declp first
    // and the class in front of it later, giving "Foo::Foo" or "Foo::~Foo".
    if ((work->constructor & 1) || (work->destructor & 1)) {
      // Shortens the name for the constructor or destructor only; the saved end brings back the
      // full class name below.
      if (work->temp_start != 0 && work->temp_start != -1) class_name.p = class_name.b + work->temp_start;
      string_prepends(declp, &class_name);
      if (work->destructor & 1) {
        string_prepend(declp, "~");
        --work->destructor;
      } else {
        --work->constructor;
      }
    }
    class_name.p = save_end;
    remember_Ktype(work, class_name.b, string_length(&class_name));
    remember_Btype(work, class_name.b, string_length(&class_name), btype);
    string_prepend(declp, scope_string(work));
    string_prepends(declp, &class_name);
    success = true;
  }
  string_delete(&class_name);
  return success;
}

// Signatures.

static bool demangle_signature(work_stuff *work, const char **mangled, legacy_string *declp) {
  bool success = true, func_done = false, expect_func = false, expect_return_type = false;
  // Start of the type being read. Leading qualifiers set it first, so for "C3Foo" the remembered
  // text includes the "C".
  const char *oldmangled = nullptr;
  legacy_string s, tname, trawname;

  while (success && **mangled != '\0') {
    if (!legacy_spend(work, 1)) return false;
    switch (**mangled) {
      case 'Q':
        if (oldmangled == nullptr) oldmangled = *mangled;
        success = demangle_qualified(work, mangled, declp, true, false);
        // The class takes a type index ahead of the arguments, so in styles that keep it "T0"
        // refers to the class.
        if (success) remember_type(work, oldmangled, static_cast<size_t>(*mangled - oldmangled));
        if (style_auto(work) || style_vexa(work)) expect_func = true;
        oldmangled = nullptr;
        break;
      case 'K':
        success = demangle_qualified(work, mangled, declp, true, false);
        if (style_auto(work) || style_vexa(work)) expect_func = true;
        oldmangled = nullptr;
        break;
      case 'S':
        if (oldmangled == nullptr) oldmangled = *mangled;
        ++*mangled;
        work->static_type = 1;
        break;
      case 'C':
      case 'V':
      case 'u':
        // Only recorded here; the words are printed after the argument list, at the end.
        work->type_quals |= code_for_qualifier(**mangled);
        if (oldmangled == nullptr) oldmangled = *mangled;
        ++*mangled;
        break;
      case 'L':
        // A local class: everything up to the next "_".
        if (style_hp(work)) {
          while (**mangled != '\0' && **mangled != '_') ++*mangled;
          if (**mangled == '\0')
            success = false;
          else
            ++*mangled;
        } else {
          success = false;
        }
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (oldmangled == nullptr) oldmangled = *mangled;
        // Clears any cut left by an earlier class; -1 tells demangle_class to use the whole name.
        work->temp_start = -1;
        success = demangle_class(work, mangled, declp);
        if (success) remember_type(work, oldmangled, static_cast<size_t>(*mangled - oldmangled));
        // In these styles the arguments follow the class directly, so "bar__3Fooi" prints
        // "Foo::bar(int)". When an "F" comes next, its own case reads the arguments instead.
        if ((style_auto(work) || style_vexa(work) || style_edg(work)) && **mangled != 'F') expect_func = true;
        oldmangled = nullptr;
        break;
      case 'B':
        string_init(&s);
        success = do_type(work, mangled, &s) != tk_none;
        if (success) {
          string_append(&s, scope_string(work));
          string_prepends(declp, &s);
        }
        string_delete(&s);
        oldmangled = nullptr;
        expect_func = true;
        break;
      case 'F':
        oldmangled = nullptr;
        func_done = true;
        ++*mangled;
        if (style_cfront(work)) forget_types(work);
        success = demangle_args(work, mangled, declp);
        // A return type after the arguments is read and dropped.
        if (success && (style_auto(work) || style_edg(work)) && **mangled == '_') {
          ++*mangled;
          string_init(&s);
          success = do_type(work, mangled, &s) != tk_none;
          string_delete(&s);
        }
        break;
      case 't':
        string_init(&trawname);
        string_init(&tname);
        if (oldmangled == nullptr) oldmangled = *mangled;
        success = demangle_template(work, mangled, &tname, &trawname, true, true);
        if (success) remember_type(work, oldmangled, static_cast<size_t>(*mangled - oldmangled));
        string_append(&tname, scope_string(work));
        string_prepends(declp, &tname);
        if (work->destructor & 1) {
          string_prepend(&trawname, "~");
          string_appends(declp, &trawname);
          // Clears the low bit, so that the next test does not append the destructor's name a
          // second time.
          --work->destructor;
        }
        if ((work->constructor & 1) || (work->destructor & 1)) {
          string_appends(declp, &trawname);
          --work->constructor;
        }
        string_delete(&trawname);
        string_delete(&tname);
        oldmangled = nullptr;
        expect_func = true;
        break;
      case '_':
        if ((style_auto(work) || style_vexa(work)) && expect_return_type) {
          // The return type of a template function.
          legacy_string return_type;
          string_init(&return_type);
          ++*mangled;
          success = do_type(work, mangled, &return_type) != tk_none;
          append_blank(&return_type);
          string_prepends(declp, &return_type);
          string_delete(&return_type);
        } else if (style_hp(work)) {
          // An alternate entry point: "_" and digits.
          ++*mangled;
          while (is_digit(**mangled)) ++*mangled;
        } else {
          success = false;
        }
        break;
      case 'H':
        if (style_auto(work) || style_vexa(work)) {
          // A template function: its arguments follow its name in angle
          // brackets, and "X" references of the signature print them.
          success = demangle_template(work, mangled, declp, nullptr, false, false);
          // A constructor has no return type in its encoding, so a later "_" is not taken as the
          // start of one for it.
          if (!(work->constructor & 1)) expect_return_type = true;
          if (**mangled != '\0') ++*mangled;
          break;
        }
        [[fallthrough]];
      default:
        if (style_auto(work) || style_vexa(work)) {
          func_done = true;
          success = demangle_args(work, mangled, declp);
        } else {
          success = false;
        }
        break;
    }
    if (success && expect_func) {
      func_done = true;
      // Drops the class, so that type references in the arguments count from the first argument.
      if (style_lucid(work) || style_arm(work) || style_edg(work)) forget_types(work);
      success = demangle_args(work, mangled, declp);
      expect_func = false;
    }
  }
  // The text ended before any argument list was read. The call finds the terminator at once and
  // prints "(void)".
  if (success && !func_done && (style_auto(work) || style_vexa(work))) success = demangle_args(work, mangled, declp);
  if (success && (work->options & DEMANGLE_PARAMS) != 0) {
    // Both words follow the arguments: "bar__C3Foo" prints "Foo::bar(void) const".
    if (work->static_type) string_append(declp, " static");
    if (work->type_quals != 0) {
      append_blank(declp);
      string_append(declp, qualifier_string(work->type_quals));
    }
  }
  return success;
}

// Function names.

// Appends the function name that ends at scan and turns operator names into
// their readable form; the signature starts after the "__".  False for the
// name ".".
static bool demangle_function_name(work_stuff *work, const char **mangled, legacy_string *declp, const char *scan) {
  // Kept as an offset, because appending may move the buffer; the name pointer is taken only after
  // the last append.
  size_t start = string_length(declp);
  string_appendn(declp, *mangled, static_cast<size_t>(scan - *mangled));
  *mangled = scan + 2;
  if (style_hp(work) && **mangled == 'X') demangle_arm_hp_template(work, mangled, 0, declp);

  const char *name = declp->b != nullptr ? declp->b + start : "";
  size_t len = string_length(declp) - start;
  if (style_cfront(work)) {
    // The name is cut away and the count raised instead; demangle_class later writes the
    // constructor from the class that follows.
    if (len == 4 && memcmp(name, "__ct", 4) == 0) {
      ++work->constructor;
      declp->p = declp->b + start;
      return true;
    }
    if (len == 4 && memcmp(name, "__dt", 4) == 0) {
      ++work->destructor;
      declp->p = declp->b + start;
      return true;
    }
  }
  legacy_string op;
  string_init(&op);
  char *copy = legacy_copy_text(name, len);
  // The readable form is built in a separate string and replaces the name only on success, so an
  // ordinary name stays as it was.
  if (operator_name_text(work, copy, len, &op)) {
    declp->p = declp->b + start;
    string_appends(declp, &op);
  }
  free(copy);
  string_delete(&op);
  len = string_length(declp) - start;
  return !(len == 1 && declp->b[start] == '.');
}

// Whether reading the function name can change the state that the signature
// reads (a conversion operator reads a type).
static bool function_name_reads_type(const char *name, size_t len) {
  return (len >= 5 && memcmp(name, "type", 4) == 0 && is_cplus_marker(name[4])) ||
         (len >= 4 && memcmp(name, "__op", 4) == 0);
}

// The last two underscores of the run that starts at scan.
static const char *last_two_of_run(const char *scan) {
  while (scan[2] == '_') ++scan;
  return scan;
}

// Tries each "__" from scan on as the split between function name and
// signature, until one gives a valid name and a signature that reads.
static bool iterate_demangle_function(work_stuff *work, const char **mangled, legacy_string *declp, const char *scan) {
  // Extra underscores belong to the function name: in "foo___3Bar" the split moves from index 3 to
  // 4, giving "foo_" and "3Bar".
  scan = last_two_of_run(scan);
  if (scan[2] == '\0') return false;
  // With a single candidate there is nothing to choose, so no copy of the state is made and the
  // signature is left to internal_cplus_demangle. With several, the signature is read here as the
  // test of each split.
  if (style_cfront(work) || strstr(scan + 2, "__") == nullptr)
    return demangle_function_name(work, mangled, declp, scan);

  // Text position, output and state as they were, put back before each new attempt. In
  // "a__b__3Foo" the split after "a" fails in the "auto" style because its signature stops at "_";
  // the next gives "Foo::a__b(void)".
  const char *mangle_init = *mangled;
  legacy_string decl_init;
  string_init(&decl_init);
  string_appends(&decl_init, declp);
  work_stuff work_init;
  // The copy function first frees what its target holds, so the target must start zeroed.
  memset(&work_init, 0, sizeof work_init);
  work_stuff_copy_to_from(&work_init, work);

  bool success = false;
  while (scan[2] != '\0') {
    const char *name = mangle_init;
    size_t len = static_cast<size_t>(scan - name);
    // A conversion operator reads a type and may change the remembered names, so for it the
    // signature cannot be tested apart from the name.
    bool probe = !function_name_reads_type(name, len) && !(len == 1 && name[0] == '.');
    if (probe) {
      // The signature reads the same whatever the function name is, so try
      // it first without copying the name, which grows with each candidate.
      string_clear(declp);
      string_appends(declp, &decl_init);
      string_append(declp, "x");
      *mangled = scan + 2;
      probe = demangle_signature(work, mangled, declp);
      *mangled = mangle_init;
      string_clear(declp);
      string_appends(declp, &decl_init);
      // The trial has remembered types and may have used up a pending constructor, so the real
      // attempt needs the original state.
      work_stuff_copy_to_from(work, &work_init);
    }
    if ((probe || function_name_reads_type(name, len)) && demangle_function_name(work, mangled, declp, scan) &&
        demangle_signature(work, mangled, declp)) {
      success = true;
      break;
    }
    // Spent budget does not come back with the restored state, so further candidates would fail as
    // well.
    if (work->limits->budget == 0) break;
    *mangled = mangle_init;
    string_clear(declp);
    string_appends(declp, &decl_init);
    work_stuff_copy_to_from(work, &work_init);

    // The next run of underscores.
    scan += 2;
    while (*scan != '\0' && !(scan[0] == '_' && scan[1] == '_')) ++scan;
    // No further split exists; success is still false.
    if (*scan == '\0') break;
    scan = last_two_of_run(scan);
  }
  string_delete(&decl_init);
  delete_work_stuff(&work_init);
  return success;
}

static char *internal_cplus_demangle(work_stuff *work, const char *mangled);

// Special names of the "auto" and "vexa" styles: destructors, virtual
// tables, static data members, thunks and type_info nodes.
static bool vexa_special(work_stuff *work, const char **mangled, legacy_string *declp) {
  bool success = true;
  const char *m = *mangled;
  if (m[0] == '_' && is_cplus_marker(m[1]) && m[2] == '_') {
    *mangled += 3;
    // Leaves the class to demangle_signature, so "_$_3Foo" ends as "Foo::~Foo(void)".
    ++work->destructor;
    return true;
  }
  // Accepts "__vt_" and "_vt" with a marker. "_vt$3Foo$3Bar" gives "Foo::Bar virtual table".
  if (m[0] == '_' && ((m[1] == '_' && m[2] == 'v' && m[3] == 't' && m[4] == '_') ||
                      (m[1] == 'v' && m[2] == 't' && is_cplus_marker(m[3])))) {
    // A virtual table: scopes separated by markers.
    *mangled += m[2] == 'v' ? 5 : 4;
    while (success && **mangled != '\0') {
      if (!legacy_spend(work, 1)) return false;
      switch (**mangled) {
        case 'Q':
        case 'K': success = demangle_qualified(work, mangled, declp, false, true); break;
        case 't': success = demangle_template(work, mangled, declp, nullptr, true, true); break;
        default: {
          size_t n;
          if (is_digit(**mangled)) {
            int count = consume_count(mangled);
            if (count == -1) {
              success = false;
              break;
            }
            // A count too large (or a static local's ".digits") is dropped.
            if (!text_has(*mangled, static_cast<size_t>(count))) break;
            n = static_cast<size_t>(count);
          } else {
            n = strcspn(*mangled, cplus_markers);
          }
          string_appendn(declp, *mangled, n);
          *mangled += n;
          break;
        }
      }
      if (!success) break;
      // A marker must come exactly here to start the next scope. One further along means that the
      // name left characters unread, which is an error.
      const char *p = strpbrk(*mangled, cplus_markers);
      if (p == *mangled) {
        string_append(declp, scope_string(work));
        ++*mangled;
      } else if (p != nullptr) {
        success = false;
      }
    }
    if (success) string_append(declp, " virtual table");
    return success;
  }
  const char *p;
  if (m[0] == '_' && (is_digit(m[1]) || m[1] == 'Q' || m[1] == 't') && (p = strpbrk(m, cplus_markers)) != nullptr) {
    // A static data member: the class, a marker and the member's name.
    ++*mangled;
    switch (**mangled) {
      case 'Q':
      case 'K': success = demangle_qualified(work, mangled, declp, false, true); break;
      case 't': success = demangle_template(work, mangled, declp, nullptr, true, true); break;
      default: {
        int n = consume_count(mangled);
        if (n < 0 || !text_has(*mangled, static_cast<size_t>(n))) {
          success = false;
          break;
        }
        const char *c = *mangled;
        // The length test ensures that the marker at index 10 lies inside the counted name.
        if (n > 10 && strncmp(c, "_GLOBAL_", 8) == 0 && is_cplus_marker(c[8]) && c[9] == 'N' && c[10] == c[8]) {
          string_append(declp, "{anonymous}");
          *mangled += n;
          // This name contains markers itself, so the one that ends the class must be searched for
          // again after it.
          p = strpbrk(*mangled, cplus_markers);
        } else {
          string_appendn(declp, *mangled, static_cast<size_t>(n));
          *mangled += n;
        }
        break;
      }
    }
    // The marker has to follow the class at once; otherwise the text is no static member.
    // "_3Foo$bar" gives "Foo::bar".
    if (success && p == *mangled) {
      ++*mangled;
      string_append(declp, scope_string(work));
      size_t n = strlen(*mangled);
      string_appendn(declp, *mangled, n);
      *mangled += n;
      return true;
    }
    return false;
  }
  if (strncmp(m, "__thunk_", 8) == 0) {
    *mangled += 8;
    int delta = consume_count(mangled);
    if (delta == -1 || **mangled == '\0') return false;
    // Runs on the same state, past the one separator after the number. The inner run saves and
    // restores the constructor, destructor and qualifier fields. "__thunk_8_" is printed with
    // delta:-8.
    char *method = internal_cplus_demangle(work, *mangled + 1);
    if (method == nullptr) return false;
    char buf[64];
    snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    string_append(declp, buf);
    string_append(declp, method);
    free(method);
    *mangled += strlen(*mangled);
    return true;
  }
  if (strncmp(m, "__t", 3) == 0 && (m[3] == 'i' || m[3] == 'f')) {
    const char *what = m[3] == 'i' ? " type_info node" : " type_info function";
    *mangled += 4;
    switch (**mangled) {
      case 'Q':
      case 'K': success = demangle_qualified(work, mangled, declp, false, true); break;
      case 't': success = demangle_template(work, mangled, declp, nullptr, true, true); break;
      default: success = do_type(work, mangled, declp) != tk_none; break;
    }
    // The type must use up the whole text.
    if (success && **mangled != '\0') success = false;
    if (success) string_append(declp, what);
    return success;
  }
  return false;
}

// The special names, leaving the text and output as they were when none
// applies.
static bool vexa_special_entry(work_stuff *work, const char **mangled, legacy_string *declp) {
  const char *hold = *mangled;
  // A length and not a pointer, since the buffer may have moved by the time the output is cut
  // back.
  size_t hold_len = string_length(declp);
  int hold_destructor = work->destructor;
  if (vexa_special(work, mangled, declp)) return true;
  *mangled = hold;
  if (declp->b != nullptr) declp->p = declp->b + hold_len;
  work->destructor = hold_destructor;
  return false;
}

// "__vtbl__" and count-prefixed names, innermost first.
static bool arm_special(const char **mangled, legacy_string *declp) {
  if (strncmp(*mangled, "__vtbl__", 8) != 0) return false;
  // A first pass checks every count without writing, so the second can use the counts unchecked
  // and a failure leaves text and output untouched.
  const char *scan = *mangled + 8;
  while (*scan != '\0') {
    int n = consume_count(&scan);
    if (n == -1 || !text_has(scan, static_cast<size_t>(n))) return false;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_') scan += 2;
  }
  *mangled += 8;
  while (**mangled != '\0') {
    int n = consume_count(mangled);
    // Prepending reverses the order: "__vtbl__3Foo__3Bar" gives "Bar::Foo virtual table".
    string_prependn(declp, *mangled, static_cast<size_t>(n));
    *mangled += n;
    if ((*mangled)[0] == '_' && (*mangled)[1] == '_') {
      string_prepend(declp, "::");
      *mangled += 2;
    }
  }
  string_append(declp, " virtual table");
  return true;
}

static bool demangle_prefix(work_stuff *work, const char **mangled, legacy_string *declp) {
  bool success = true;
  const char *m = *mangled;
  // Bounded to the longest prefix; reaching 11 proves that indexes 8 to 10 can be read.
  size_t mlen = strnlen(m, 11);

  if (mlen > 6 && (strncmp(m, "_imp__", 6) == 0 || strncmp(m, "__imp_", 6) == 0)) {
    *mangled += 6;
    work->dllimported = 1;
  } else if (mlen >= 11 && strncmp(m, "_GLOBAL_", 8) == 0 && is_cplus_marker(m[8]) && m[8] == m[10] &&
             (m[9] == 'D' || m[9] == 'I')) {
    *mangled += 11;
    // The value 2 marks a global initializer and leaves the low bit free for a class constructor.
    // "_GLOBAL_$I$__3Foo" goes from 2 to 3 and back to 2 in demangle_class, and prints "global
    // constructors keyed to Foo::Foo(void)".
    if (m[9] == 'D')
      work->destructor = 2;
    else
      work->constructor = 2;
    if (vexa_special_entry(work, mangled, declp)) return true;
  } else if (style_arm(work) || style_hp(work) || style_edg(work)) {
    if (strncmp(m, "__std__", 7) == 0) {
      *mangled += 7;
      work->destructor = 2;
    } else if (strncmp(m, "__sti__", 7) == 0) {
      *mangled += 7;
      work->constructor = 2;
    }
  }

  const char *scan = strstr(*mangled, "__");
  if (scan != nullptr) scan = last_two_of_run(scan);

  if (scan == nullptr) {
    success = false;
  } else if (scan == *mangled &&
             (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't' || scan[2] == 'K' || scan[2] == 'H')) {
    if ((style_lucid(work) || style_arm(work) || style_hp(work)) && is_digit(scan[2])) {
      // A local variable: the count, then the name as it stands.
      *mangled = scan + 2;
      consume_count(mangled);
      string_append(declp, *mangled);
      *mangled += strlen(*mangled);
    } else {
      // A name that starts with the split has an empty function name, which means a constructor.
      // The cfront style marks its constructors with "__ct" instead, so nothing is counted for it.
      if (!style_cfront(work)) ++work->constructor;
      *mangled = scan + 2;
    }
  } else if (style_arm(work) && scan[2] == 'p' && scan[3] == 't') {
    demangle_arm_hp_template(work, mangled, static_cast<int>(strlen(*mangled)), declp);
  } else if (style_edg(work) && ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
                                 (scan[2] == 'p' && scan[3] == 't'))) {
    demangle_arm_hp_template(work, mangled, static_cast<int>(strlen(*mangled)), declp);
  } else if (scan == *mangled) {
    if (!style_cfront(work) || !arm_special(mangled, declp)) {
      // Leading underscores are part of the name, so the split is looked for after them:
      // "__pl__3Foo" splits into "__pl" and "3Foo".
      scan = *mangled;
      while (*scan == '_') ++scan;
      scan = strstr(scan, "__");
      if (scan == nullptr || scan[2] == '\0')
        success = false;
      else
        success = iterate_demangle_function(work, mangled, declp, scan);
    }
  } else if (scan[2] != '\0') {
    success = iterate_demangle_function(work, mangled, declp, scan);
  } else {
    success = false;
  }

  // For example "_GLOBAL_$I$main" has no split, and prints "global constructors keyed to main".
  if (!success && (work->constructor == 2 || work->destructor == 2)) {
    // A "_GLOBAL_" name whose rest is no mangled name.
    string_append(declp, *mangled);
    *mangled += strlen(*mangled);
    success = true;
  }
  return success;
}

// One demangling on the given state: special names or the prefix, then the
// signature.
static char *internal_cplus_demangle(work_stuff *work, const char *mangled) {
  legacy_depth_guard guard(work);
  if (!guard.ok) return nullptr;
  // A thunk runs this function inside another run on the same state, so the outer values are saved
  // here and put back at the end.
  int s1 = work->constructor, s2 = work->destructor, s3 = work->static_type, s4 = work->type_quals;
  work->constructor = work->destructor = 0;
  work->type_quals = 0;
  work->dllimported = 0;
  char *demangled = nullptr;
  if (mangled != nullptr && *mangled != '\0') {
    legacy_string decl;
    string_init(&decl);
    bool success = false;
    if (style_auto(work) || style_vexa(work)) success = vexa_special_entry(work, &mangled, &decl);
    if (!success) success = demangle_prefix(work, &mangled, &decl);
    // The prefix step may already have consumed everything, for instance when it tried several
    // splits.
    if (success && *mangled != '\0') success = demangle_signature(work, &mangled, &decl);
    if (work->constructor == 2) {
      string_prepend(&decl, "global constructors keyed to ");
      work->constructor = 0;
    } else if (work->destructor == 2) {
      string_prepend(&decl, "global destructors keyed to ");
      work->destructor = 0;
    } else if (work->dllimported == 1) {
      string_prepend(&decl, "import stub for ");
      work->dllimported = 0;
    }
    delete_non_B_K_work_stuff(work);
    // A zero budget rejects even a finished text, because charge can exhaust it without stopping
    // the parse.
    if (success && work->limits->budget > 0) {
      // Appends the terminator itself, which also makes sure that a buffer exists. That buffer
      // then passes to the caller, who frees it.
      string_appendn(&decl, "", 1);
      demangled = decl.b;
    } else {
      string_delete(&decl);
    }
  }
  work->constructor = s1;
  work->destructor = s2;
  work->static_type = s3;
  work->type_quals = s4;
  return demangled;
}

char *legacy_demangle(const char *mangled, int options, legacy_limits *limits) {
  legacy_limits own;
  // A top-level call gets its own budget; a nested one passes the limits of the outer demangling,
  // so depth and budget are counted across all levels.
  if (limits == nullptr) {
    own.depth = 0;
    own.budget = legacy_budget_for(strlen(mangled));
    limits = &own;
  }
  // Saved because calls nest: the outer demangling must go on charging its own limits after this
  // one returns.
  legacy_limits *saved_active = active_limits;
  active_limits = limits;
  work_stuff work;
  memset(&work, 0, sizeof work);
  work.options = options;
  work.limits = limits;
  char *ret = internal_cplus_demangle(&work, mangled);
  // The inner function leaves the K and B names in place, so they are released here, once the
  // whole run is over.
  squangle_mop_up(&work);
  active_limits = saved_active;
  return ret;
}
