// Internal interface of the legacy demangler (the encodings from before the
// Itanium ABI), shared by its name and type halves and the dispatch.
#ifndef QUILL_CPLUS_DEM_H
#define QUILL_CPLUS_DEM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quill/demangle.h"

// Bounds shared by one top-level demangling and every demangling nested in
// it: recursion depth, and the steps (parse steps and bytes of output) still
// allowed, so that hostile names fail instead of running for ever.
struct legacy_limits {
  int depth;
  uint64_t budget;
};

enum { LEGACY_RECURSION_LIMIT = 512 };

// The budget of a demangling of a text of `length` characters.
uint64_t legacy_budget_for(size_t length);

// cplus_demangle without the "none" check, within the given limits (a null
// pointer starts fresh ones).
char *cplus_demangle_with_limits(const char *mangled, int options, legacy_limits *limits);

// The legacy engine on a fresh state.
char *legacy_demangle(const char *mangled, int options, legacy_limits *limits);

// Marker characters accepted inside special names; the first is settable.
extern char cplus_markers[4];

inline bool is_cplus_marker(char c) {
  return c != '\0' && (c == cplus_markers[0] || c == cplus_markers[1] || c == cplus_markers[2]);
}

// The engine's growable text, NUL-terminated only when handed out.
struct legacy_string {
  char *b;  // start
  char *p;  // end of text
  char *e;  // end of allocation
};

void string_init(legacy_string *s);
void string_clear(legacy_string *s);
void string_delete(legacy_string *s);
void string_need(legacy_string *s, size_t n);
void string_append(legacy_string *s, const char *text);
void string_appendn(legacy_string *s, const char *text, size_t n);
void string_appends(legacy_string *s, const legacy_string *t);
void string_prepend(legacy_string *s, const char *text);
void string_prependn(legacy_string *s, const char *text, size_t n);
void string_prepends(legacy_string *s, const legacy_string *t);
void string_append_template_idx(legacy_string *s, int idx);
inline bool string_empty(const legacy_string *s) { return s->b == s->p; }
inline size_t string_length(const legacy_string *s) { return static_cast<size_t>(s->p - s->b); }
// A blank before the next word, unless the text is empty.
inline void append_blank(legacy_string *s) {
  if (!string_empty(s)) string_appendn(s, " ", 1);
}

// What reading a type found: it tells how a template value that follows the
// type is encoded.
enum type_kind { tk_none, tk_pointer, tk_reference, tk_integral, tk_bool, tk_char, tk_real };

// The state of one demangling.
struct work_stuff {
  int options;
  char **typevec;
  char **ktypevec;
  char **btypevec;
  int numk;
  int numb;
  int ksize;
  int bsize;
  int ntypes;
  int typevec_size;
  int constructor;
  int destructor;
  int static_type;
  int temp_start;
  int type_quals;
  int dllimported;
  char **tmpl_argvec;
  int ntmpl_args;
  int forgetting_types;
  legacy_string *previous_argument;
  int nrepeats;
  legacy_limits *limits;
};

// Style tests on the working options.
inline bool style_auto(const work_stuff *w) { return (w->options & auto_demangling) != 0; }
inline bool style_vexa(const work_stuff *w) { return (w->options & vexa_demangling) != 0; }
inline bool style_lucid(const work_stuff *w) { return (w->options & lucid_demangling) != 0; }
inline bool style_arm(const work_stuff *w) { return (w->options & arm_demangling) != 0; }
inline bool style_hp(const work_stuff *w) { return (w->options & hp_demangling) != 0; }
inline bool style_edg(const work_stuff *w) { return (w->options & edg_demangling) != 0; }
// The cfront-derived styles.
inline bool style_cfront(const work_stuff *w) { return style_lucid(w) || style_arm(w) || style_hp(w) || style_edg(w); }
inline const char *scope_string(const work_stuff *w) { return (w->options & DEMANGLE_JAVA) != 0 ? "." : "::"; }

// Spends n steps; false (and from then on always false) once the budget of
// the demangling is used up.
bool legacy_spend(work_stuff *work, uint64_t n);

// Counts recursion depth; past the limit the step fails.
struct legacy_depth_guard {
  work_stuff *work;
  bool ok;
  explicit legacy_depth_guard(work_stuff *w) : work(w) {
    ok = ++work->limits->depth <= LEGACY_RECURSION_LIMIT && legacy_spend(work, 1);
  }
  ~legacy_depth_guard() { --work->limits->depth; }
  legacy_depth_guard(const legacy_depth_guard &) = delete;
  legacy_depth_guard &operator=(const legacy_depth_guard &) = delete;
};

// Numbers.
int consume_count(const char **type);
int consume_count_with_underscores(const char **mangled);
bool get_count(const char **type, int *count);
// True when at least n characters remain at p.
inline bool text_has(const char *p, size_t n) { return strnlen(p, n) >= n; }

// A NUL-terminated copy of len characters.
char *legacy_copy_text(const char *text, size_t len);

// The text of the first operator whose legacy code begins *text, which is
// moved past the code; null when none does.
const char *legacy_operator_at(const char **text);

// Remembered types.
void remember_type(work_stuff *work, const char *start, size_t len);
void remember_Ktype(work_stuff *work, const char *start, size_t len);
int register_Btype(work_stuff *work);
void remember_Btype(work_stuff *work, const char *start, size_t len, int index);
void forget_types(work_stuff *work);

int code_for_qualifier(char c);
const char *qualifier_string(int type_quals);
const char *demangle_qualifier(char c);

// The two halves call each other.
type_kind do_type(work_stuff *work, const char **mangled, legacy_string *result);
bool demangle_template(work_stuff *work, const char **mangled, legacy_string *tname, legacy_string *trawname,
                       bool is_type, bool remember);
int demangle_template_value_parm(work_stuff *work, const char **mangled, legacy_string *s, type_kind tk);
bool demangle_class_name(work_stuff *work, const char **mangled, legacy_string *declp);
void demangle_arm_hp_template(work_stuff *work, const char **mangled, int n, legacy_string *declp);
bool demangle_qualified(work_stuff *work, const char **mangled, legacy_string *result, bool isfuncname, bool append);
bool demangle_nested_args(work_stuff *work, const char **mangled, legacy_string *declp);
// A piece of a name demangled on its own, as cplus_demangle would, within the
// limits of the enclosing demangling; null when it does not demangle.
char *demangle_nested(work_stuff *work, const char *text, size_t len);

#endif
