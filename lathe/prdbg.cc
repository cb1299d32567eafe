// The C-like printer of debugging information: indented declarations
// with sizes, bit positions, addresses and ids in comments, built on a
// stack of type texts.  Also the entry point that starts either printer.
#include <cinttypes>
#include <cstring>
#include <vector>

#include "lathe/prdbg.h"
#include "lathe/lathecomm.h"

// The text stack.

void pr_internal_error(const char *function) { _kodo_abort(__FILE__, __LINE__, function); }

// Copies the text into a new top entry, which the stack owns until pr_pop_type frees it. The
// visibility starts as ignore; the struct and class starters then set the one their members begin
// with. A null text pushes nothing and gives false.
bool pr_push_type(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  // The parentheses also zero the plain members, so method, kind_word, has_bases and base_count
  // start out null, false or 0 without being set here.
  pr_type_entry *n = new pr_type_entry();
  n->next = info->stack;
  n->text = s;
  n->visibility = DEBUG_VISIBILITY_IGNORE;
  info->stack = n;
  return true;
}

// Moves the text out before the entry is deleted, so the caller owns the result. An empty stack
// means pushes and pops do not pair up, and stops the program.
std::string pr_pop_type(pr_handle *info) {
  pr_type_entry *o = info->stack;
  if (o == nullptr) pr_internal_error("pr_pop_type");
  info->stack = o->next;
  std::string text = std::move(o->text);
  delete o;
  return text;
}

// The returned pointer is good until that entry is popped. The caller passes its own name so that
// the abort on an empty stack reports the operation that needed an entry.
static pr_type_entry *top(pr_handle *info, const char *function) {
  if (info->stack == nullptr) pr_internal_error(function);
  return info->stack;
}

bool pr_prepend_type(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  pr_type_entry *t = top(info, "pr_prepend_type");
  t->text.insert(0, s);
  return true;
}

bool pr_append_type(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  top(info, "pr_append_type")->text += s;
  return true;
}

bool pr_append_parent(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  pr_type_entry *t = top(info, "pr_append_parent");
  t->has_bases = true;
  t->bases += s;
  return true;
}

// The blanks added here are relied on later: pr_fix_visibility cuts one off to place a label, and
// pr_end_struct_type cuts off two to place the closing brace.
bool pr_indent_type(pr_handle *info) {
  top(info, "pr_indent_type")->text.append(size_t(info->indent), ' ');
  return true;
}

// Puts S where the '|' stands, or after a blank at the end when there is none. S may carry a new
// '|', which keeps the text open for the next step: "int32" with "*|" gives "int32 *|", and then
// with "p" gives "int32 *p".
bool pr_substitute_type(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  std::string &t = top(info, "pr_substitute_type")->text;
  size_t bar = t.find('|');
  if (bar != std::string::npos) {
    t.replace(bar, 1, s);
    return true;
  }
  // A text without a '|' that already has a body or parentheses is wrapped before a declarator is
  // added, so that "*|" applies to the whole of it: "(struct %anon1 { ... }) *|".
  if (strchr(s, '|') != nullptr && (t.find('{') != std::string::npos || t.find('(') != std::string::npos))
    t = "(" + t + ")";
  // Callers pass "" to close a text that will get no name. A '|' was already removed above;
  // without one the text must stay as it is, with no trailing blank.
  if (*s == '\0') return true;
  t += ' ';
  t += s;
  return true;
}

void pr_indent(pr_handle *info) {
  for (int i = 0; i < info->indent; i++) putc(' ', info->f);
}

// BUF needs room for 21 bytes: the longest results are 20 characters, a full unsigned value or the
// most negative signed one, plus the terminator. HEX takes precedence over IS_UNSIGNED.
void pr_print_vma(kodo_vma value, char *buf, bool is_unsigned, bool hex) {
  if (hex)
    sprintf(buf, "0x%" PRIx64, uint64_t(value));
  else if (is_unsigned)
    sprintf(buf, "%" PRIu64, uint64_t(value));
  else
    sprintf(buf, "%" PRId64, int64_t(value));
}

const char *pr_visibility_name(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC: return "public";
    case DEBUG_VISIBILITY_PROTECTED: return "protected";
    case DEBUG_VISIBILITY_PRIVATE: return "private";
    case DEBUG_VISIBILITY_IGNORE: return "/* ignore */";
  }
  pr_internal_error("pr_visibility_name");
}

// Writes an access label into the open struct or class text when V differs from the last one
// written. It must run while that text is on top and ends in its indentation, so member texts are
// popped before it is called.
bool pr_fix_visibility(pr_handle *info, debug_visibility v) {
  pr_type_entry *t = top(info, "pr_fix_visibility");
  if (t->visibility == v) return true;
  if (t->text.empty() || t->text.back() != ' ') pr_internal_error("pr_fix_visibility");
  // Dropping a single blank puts the label one column left of the members. With an indent of 2,
  // the trailing "  " becomes " public:", a newline and two fresh blanks.
  t->text.pop_back();
  t->text += pr_visibility_name(v);
  t->text += ":\n";
  t->visibility = v;
  return pr_indent_type(info);
}

// A tag's name with its kind word: "struct pt", "enum %anon3".
std::string pr_tag_name(const char *name, unsigned int id, debug_type_kind kind) {
  const char *prefix;
  switch (kind) {
    case DEBUG_KIND_STRUCT: prefix = "struct "; break;
    case DEBUG_KIND_UNION: prefix = "union "; break;
    case DEBUG_KIND_CLASS: prefix = "class "; break;
    case DEBUG_KIND_UNION_CLASS: prefix = "union class "; break;
    case DEBUG_KIND_ENUM: prefix = "enum "; break;
    default: prefix = ""; break;
  }
  return prefix + (name != nullptr ? std::string(name) : pr_anon_name(id));
}

std::string pr_anon_name(unsigned int id) {
  char buf[32];
  snprintf(buf, sizeof buf, "%%anon%u", id);
  return buf;
}

namespace {

pr_handle *H(void *p) { return static_cast<pr_handle *>(p); }

std::string vma_text(kodo_vma value, bool is_unsigned, bool hex) {
  char buf[32];
  pr_print_vma(value, buf, is_unsigned, hex);
  return buf;
}

// SIZE is in bytes and the name shows bits: "uint" with 4 gives "uint32".
std::string sized_name(const char *prefix, unsigned int size) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s%u", prefix, size * 8);
  return buf;
}

// Sizes other than 4 and 8 fall back to a bit count, so 12 bytes gives "float96".
std::string float_text(unsigned int size) {
  if (size == 4) return "float";
  if (size == 8) return "double";
  return sized_name("float", size);
}

// Pops ARGC argument texts and joins them in order, for a function or
// method text.
std::string argument_list(pr_handle *info, int argc, bool varargs) {
  // An ARGC of -1 says the arguments are not known, and nothing was pushed for them, so nothing
  // may be popped.
  if (argc == -1) return "/* unknown */";
  std::vector<std::string> args(size_t(argc > 0 ? argc : 0));
  // The last argument is on top of the stack, so the list is filled from the back to restore the
  // declared order. The empty substitution drops the '|' an unnamed argument may still hold.
  for (int i = argc - 1; i >= 0; i--) {
    pr_substitute_type(info, "");
    args[size_t(i)] = pr_pop_type(info);
  }
  std::string list;
  for (int i = 0; i < argc; i++) {
    if (i > 0) list += ", ";
    list += args[size_t(i)];
  }
  if (varargs) list += argc == 0 ? "..." : ", ...";
  return list;
}

}  // namespace

// Type slots.

bool pr_empty_type(void *p) { return pr_push_type(H(p), "<undefined>"); }

bool pr_void_type(void *p) { return pr_push_type(H(p), "void"); }

bool pr_int_type(void *p, unsigned int size, bool is_unsigned) {
  return pr_push_type(H(p), sized_name(is_unsigned ? "uint" : "int", size).c_str());
}

bool pr_float_type(void *p, unsigned int size) { return pr_push_type(H(p), float_text(size).c_str()); }

bool pr_complex_type(void *p, unsigned int size) { return pr_push_type(H(p), ("complex " + float_text(size)).c_str()); }

bool pr_bool_type(void *p, unsigned int size) { return pr_push_type(H(p), sized_name("bool", size).c_str()); }

// NAMES ends with a null pointer and VALUES runs parallel to it. A null NAMES marks an enum whose
// members are unknown, which is different from an empty list.
bool pr_enum_type_text(pr_handle *info, const char *tag, const char **names, int64_t *values) {
  std::string t = "enum ";
  if (tag != nullptr) {
    t += tag;
    t += ' ';
  }
  t += "{ ";
  if (names == nullptr)
    t += "/* undefined */";
  else {
    // A value is written only where it breaks the count that C would continue by itself: a, b, c
    // with 0, 1, 5 gives "{ a, b, c = 5 }".
    int64_t expected = 0;
    for (size_t i = 0; names[i] != nullptr; i++) {
      if (i > 0) t += ", ";
      t += names[i];
      if (values[i] != expected) {
        t += " = ";
        t += vma_text(kodo_vma(values[i]), false, false);
      }
      expected = values[i] + 1;
    }
  }
  t += " }";
  return pr_push_type(info, t.c_str());
}

static bool pr_enum_type(void *p, const char *tag, const char **names, int64_t *values) {
  return pr_enum_type_text(H(p), tag, names, values);
}

// Brackets bind tighter than '*', so a pointer to an array needs parentheses: "int32 |[10]"
// becomes "int32 (*|)[10]". Function texts already bring their own parentheses around the '|'.
bool pr_pointer_type(void *p) {
  pr_handle *info = H(p);
  const std::string &t = top(info, "pr_pointer_type")->text;
  size_t bar = t.find('|');
  if (bar != std::string::npos && bar + 1 < t.size() && t[bar + 1] == '[') return pr_substitute_type(info, "(*|)");
  return pr_substitute_type(info, "*|");
}

// The arguments lie above the return type, so argument_list has to pop them before the
// substitution reaches it. "int32" with one "char" argument becomes "int32 (|) (char)", and a
// later pointer step makes that "int32 (*|) (char)".
bool pr_function_type(void *p, int argc, bool varargs) {
  pr_handle *info = H(p);
  std::string s = "(|) (" + argument_list(info, argc, varargs) + ")";
  return pr_substitute_type(info, s.c_str());
}

bool pr_reference_type(void *p) { return pr_substitute_type(H(p), "&|"); }

// Wraps the closed text of the base type: "int32" with bounds 0 and 9 becomes "range (int32):0:9".
bool pr_range_type(void *p, int64_t lower, int64_t upper) {
  pr_handle *info = H(p);
  std::string s = "):" + vma_text(kodo_vma(lower), false, false) + ":" + vma_text(kodo_vma(upper), false, false);
  return pr_substitute_type(info, "") && pr_prepend_type(info, "range (") && pr_append_type(info, s.c_str());
}

// Expects the index type on top and the element type below it. Bounds 0 and 9 give "[10]", 0 and
// -1 give "[]" for an unknown length, and a nonzero lower bound shows both ends, as in "[1:5]".
bool pr_array_type(void *p, int64_t lower, int64_t upper, bool stringp) {
  pr_handle *info = H(p);
  std::string range = pr_pop_type(info);
  std::string s;
  if (lower != 0)
    s = "|[" + vma_text(kodo_vma(lower), false, false) + ":" + vma_text(kodo_vma(upper), false, false) + "]";
  else if (upper == -1)
    s = "|[]";
  else
    s = "|[" + vma_text(kodo_vma(upper) + 1, false, false) + "]";
  if (!pr_substitute_type(info, s.c_str())) return false;
  // An index type is worth showing only when it is not plain "int". It goes after the brackets, so
  // the '|' in front of them stays available for the name.
  if (range != "int" && !pr_append_type(info, (":" + range).c_str())) return false;
  return !stringp || pr_append_type(info, " /* string */");
}

bool pr_set_type(void *p, bool bitstringp) {
  pr_handle *info = H(p);
  return pr_substitute_type(info, "") && pr_prepend_type(info, "set { ") && pr_append_type(info, " }") &&
         (!bitstringp || pr_append_type(info, "/* bitstring */"));
}

// The top text is the type of the member pointed to and the one below is its class. With "int32"
// over "struct s" the result is "int32 struct s::|".
bool pr_offset_type(void *p) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, "")) return false;
  std::string target = pr_pop_type(info);
  return pr_substitute_type(info, "") && pr_prepend_type(info, (target + " ").c_str()) && pr_append_type(info, "::|");
}

// The stack holds, from the top, the class if DOMAINP, the arguments, and the return type. They
// are taken off in that order, and the return type entry receives the result, such as "int32 pt::|
// (char)".
bool pr_method_type(void *p, bool domainp, int argc, bool varargs) {
  pr_handle *info = H(p);
  std::string domain;
  if (domainp) {
    if (!pr_substitute_type(info, "")) return false;
    domain = pr_pop_type(info);
    // The kind word goes only when a single word follows it. A text with more after the name, such
    // as an id comment or a body, is kept whole.
    for (const char *prefix : {"class ", "union class "}) {
      size_t n = strlen(prefix);
      if (domain.compare(0, n, prefix) == 0 && domain.find(' ', n) == std::string::npos) {
        domain.erase(0, n);
        break;
      }
    }
  }
  std::string s = domain + "::| (" + argument_list(info, argc, varargs) + ")";
  return pr_substitute_type(info, s.c_str());
}

bool pr_const_type(void *p) { return pr_substitute_type(H(p), "const |"); }

bool pr_volatile_type(void *p) { return pr_substitute_type(H(p), "volatile |"); }

// Structures and classes.

static bool pr_start_struct_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  pr_handle *info = H(p);
  // The indent grows before the header is pushed, so pr_indent_type at the end already leaves the
  // blanks for the first member. pr_end_struct_type takes the 2 back.
  info->indent += 2;
  std::string t = structp ? "struct " : "union ";
  t += tag != nullptr ? std::string(tag) : pr_anon_name(id);
  t += " {";
  if (size != 0 || tag != nullptr) {
    t += " /*";
    if (size != 0) t += " size " + std::to_string(size);
    if (tag != nullptr) t += " id " + std::to_string(id);
    t += " */";
  }
  t += "\n";
  if (!pr_push_type(info, t.c_str())) return false;
  // Struct members start out public, so a run of public fields gets no label; the first one with
  // another visibility does.
  info->stack->visibility = DEBUG_VISIBILITY_PUBLIC;
  return pr_indent_type(info);
}

static bool pr_struct_field(void *p, const char *name, kodo_vma bitpos, kodo_vma bitsize, debug_visibility visibility) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, name)) return false;
  std::string s = "; /* ";
  if (bitsize != 0) s += "bitsize " + vma_text(bitsize, true, false) + ", ";
  s += "bitpos " + vma_text(bitpos, true, false) + " */\n";
  if (!pr_append_type(info, s.c_str()) || !pr_indent_type(info)) return false;
  // The field ends with the indentation for the next line. Popping it first uncovers the struct
  // text, whose own trailing blanks pr_fix_visibility needs for a label.
  std::string field = pr_pop_type(info);
  return pr_fix_visibility(info, visibility) && pr_append_type(info, field.c_str());
}

// Closes both structs and classes, since either starter adds 2 to the indent and leaves its text
// ending in blanks. Removing two of them lines the brace up with the enclosing level.
static bool pr_end_struct_type(void *p) {
  pr_handle *info = H(p);
  info->indent -= 2;
  std::string &t = top(info, "pr_end_struct_type")->text;
  if (t.size() < 2 || t.compare(t.size() - 2, 2, "  ") != 0) pr_internal_error("pr_end_struct_type");
  t.erase(t.size() - 2);
  t += '}';
  return true;
}

// When the vtable pointer belongs to another class, that class's text is on top of the stack and
// must be popped before the new header is pushed. With OWNVPTR nothing was pushed and the header
// says "vtable self".
static bool pr_start_class_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                                bool ownvptr) {
  pr_handle *info = H(p);
  info->indent += 2;
  std::string holder;
  if (vptr && !ownvptr) holder = pr_pop_type(info);

  std::string t = structp ? "class " : "union class ";
  t += tag != nullptr ? std::string(tag) : pr_anon_name(id);
  t += " {";
  if (vptr || size != 0 || ownvptr || tag != nullptr) {
    t += " /*";
    if (size != 0) t += " size " + std::to_string(size);
    if (vptr) t += " vtable " + (ownvptr ? std::string("self ") : holder + " ");
    if (tag != nullptr) t += " id " + std::to_string(id);
    t += " */";
  }
  t += "\n";
  if (!pr_push_type(info, t.c_str())) return false;
  // Class members start out private, the C++ default, so a leading public member causes a label.
  info->stack->visibility = DEBUG_VISIBILITY_PRIVATE;
  return pr_indent_type(info);
}

// Builds the line on the member's own type entry, for example "static int32 count;" with the
// physical name in a comment, and then moves it into the class below. A null NAME or PHYSNAME
// fails.
static bool pr_class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, name) || !pr_prepend_type(info, "static ") || !pr_append_type(info, "; /* ") ||
      !pr_append_type(info, physname) || !pr_append_type(info, " */\n") || !pr_indent_type(info))
    return false;
  std::string member = pr_pop_type(info);
  return pr_fix_visibility(info, visibility) && pr_append_type(info, member.c_str());
}

static const char *base_visibility_word(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC: return "public ";
    case DEBUG_VISIBILITY_PROTECTED: return "protected ";
    case DEBUG_VISIBILITY_PRIVATE: return "private ";
    default: return "/* unknown visibility */ ";
  }
}

// The text of a base class: "virtual " when virtual, the visibility word,
// then the base's name without a leading "class ".
static std::string base_class_text(std::string base, bool is_virtual, debug_visibility v) {
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  std::string t = is_virtual ? "virtual " : "";
  return t + base_visibility_word(v) + base;
}

// The base's text is on top and the class being written is below. The base goes into the class
// header, which is already in the text, ahead of the blank before the first '{'.
static bool pr_class_baseclass(void *p, kodo_vma bitpos, bool is_virtual, debug_visibility visibility) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, "")) return false;
  std::string base = base_class_text(pr_pop_type(info), is_virtual, visibility);
  if (bitpos != 0) base += " /* bitpos " + vma_text(bitpos, true, false) + " */";

  std::string &t = top(info, "pr_class_baseclass")->text;
  size_t brace = t.find('{');
  if (brace == std::string::npos || brace == 0 || t[brace - 1] != ' ') pr_internal_error("pr_class_baseclass");
  size_t blank = brace - 1;
  // A ':' ahead of the insertion point selects the comma. "class D {" first becomes "class D :
  // public B {" and then "class D : public B, private C {".
  const char *prefix = t.find(':') < blank ? ", " : " : ";
  t.insert(blank, prefix + base);
  return true;
}

// The name is borrowed, not copied, and must stay valid until pr_class_end_method clears it. It is
// kept on the class entry because the variants' texts are pushed above that.
bool pr_class_start_method(void *p, const char *name) {
  top(H(p), "pr_class_start_method")->method = name;
  return true;
}

// The class entry below the method text (and the context text).
static pr_type_entry *method_class(pr_handle *info, bool context, const char *function) {
  // Steps past the method text, and past the context text if there is one. A missing entry, or one
  // without a method name, means no pr_class_start_method is in effect, and stops the program.
  pr_type_entry *e = top(info, function)->next;
  if (context && e != nullptr) e = e->next;
  if (e == nullptr || e->method == nullptr) pr_internal_error(function);
  return e;
}

static bool append_qualifiers(pr_handle *info, bool constp, bool volatilep) {
  return (!volatilep || pr_append_type(info, " volatile")) && (!constp || pr_append_type(info, " const"));
}

// The qualifiers go on while the method text still ends in its argument list, and then the name
// replaces the '|'. The method and any context are popped before pr_fix_visibility, which needs
// the class text on top.
static bool pr_class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                    bool volatilep, kodo_vma voffset, bool context) {
  pr_handle *info = H(p);
  pr_type_entry *klass = method_class(info, context, "pr_class_method_variant");
  if (!append_qualifiers(info, constp, volatilep) || !pr_substitute_type(info, klass->method)) return false;
  std::string method = pr_pop_type(info);
  std::string context_text;
  if (context) context_text = pr_pop_type(info);
  if (!pr_fix_visibility(info, visibility)) return false;
  std::string s = method + " /* " + (physname != nullptr ? physname : "") + " ";
  if (context) s += "context " + context_text + " ";
  // An offset of 0 is shown only along with a context, where it is a real table position;
  // otherwise 0 leaves the offset out.
  if (context || voffset != 0) s += "voffset " + vma_text(voffset, true, false);
  s += " */;\n";
  return pr_append_type(info, s.c_str()) && pr_indent_type(info);
}

// Like the ordinary variant but with no context or offset, so the class entry lies directly below
// the method text.
static bool pr_class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                           bool volatilep) {
  pr_handle *info = H(p);
  pr_type_entry *klass = method_class(info, false, "pr_class_static_method_variant");
  if (!append_qualifiers(info, constp, volatilep) || !pr_prepend_type(info, "static ") ||
      !pr_substitute_type(info, klass->method))
    return false;
  std::string method = pr_pop_type(info);
  if (!pr_fix_visibility(info, visibility)) return false;
  std::string s = method + " /* " + (physname != nullptr ? physname : "") + " */;\n";
  return pr_append_type(info, s.c_str()) && pr_indent_type(info);
}

bool pr_class_end_method(void *p) {
  top(H(p), "pr_class_end_method")->method = nullptr;
  return true;
}

bool pr_typedef_type(void *p, const char *name) { return pr_push_type(H(p), name); }

static bool pr_tag_type(void *p, const char *name, unsigned int id, debug_type_kind kind) {
  pr_handle *info = H(p);
  std::string t = pr_tag_name(name, id, kind);
  // The id tells same-named tags apart. Enums get none, and an anonymous tag already has its
  // number in the name, as in "struct %anon3".
  if (name != nullptr && kind != DEBUG_KIND_ENUM) t += " /* id " + std::to_string(id) + " */";
  return pr_push_type(info, t.c_str());
}

// Names, functions and blocks.

static bool pr_start_compilation_unit(void *p, const char *filename) {
  pr_handle *info = H(p);
  // A nonzero indent here would mean that a block or struct of the previous unit was never closed.
  if (info->indent != 0) pr_internal_error("pr_start_compilation_unit");
  fprintf(info->f, "%s:\n", filename);
  return true;
}

static bool pr_start_source(void *p, const char *filename) {
  pr_handle *info = H(p);
  if (info->indent != 0) pr_internal_error("pr_start_source");
  fprintf(info->f, " %s:\n", filename);
  return true;
}

static bool pr_typdef(void *p, const char *name) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, name)) return false;
  std::string t = pr_pop_type(info);
  pr_indent(info);
  fprintf(info->f, "typedef %s;\n", t.c_str());
  return true;
}

// The tag name is ignored because the popped text already includes it, along with the body.
static bool pr_tag(void *p, const char *) {
  pr_handle *info = H(p);
  std::string t = pr_pop_type(info);
  pr_indent(info);
  fprintf(info->f, "%s;\n", t.c_str());
  return true;
}

static bool pr_int_constant(void *p, const char *name, kodo_vma value) {
  pr_handle *info = H(p);
  pr_indent(info);
  fprintf(info->f, "const int %s = %s;\n", name, vma_text(value, false, false).c_str());
  return true;
}

static bool pr_float_constant(void *p, const char *name, double value) {
  pr_handle *info = H(p);
  pr_indent(info);
  fprintf(info->f, "const double %s = %g;\n", name, value);
  return true;
}

static bool pr_typed_constant(void *p, const char *name, kodo_vma value) {
  pr_handle *info = H(p);
  std::string t = pr_pop_type(info);
  pr_indent(info);
  fprintf(info->f, "const %s %s = %s;\n", t.c_str(), name, vma_text(value, false, false).c_str());
  return true;
}

static bool pr_variable(void *p, const char *name, debug_var_kind kind, kodo_vma value) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, name)) return false;
  std::string t = pr_pop_type(info);
  pr_indent(info);
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("static ", info->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("register ", info->f);
  fprintf(info->f, "%s /* %s */;\n", t.c_str(), vma_text(value, true, true).c_str());
  return true;
}

// Leaves the line open after "(": the parameters are added to it one by one, and the first
// pr_start_block closes it.
static bool pr_start_function(void *p, const char *name, bool global) {
  pr_handle *info = H(p);
  if (!pr_substitute_type(info, name)) return false;
  std::string t = pr_pop_type(info);
  pr_indent(info);
  if (!global) fputs("static ", info->f);
  fprintf(info->f, "%s (", t.c_str());
  // A param_count of 1 means the list is open and still empty, and 0 means that no list is open.
  // pr_function_parameter and pr_start_block both depend on this.
  info->param_count = 1;
  return true;
}

static bool pr_function_parameter(void *p, const char *name, debug_parm_kind kind, kodo_vma value) {
  pr_handle *info = H(p);
  // The '&' has to go in before the name takes the place of the '|', giving "int32 &x".
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(info)) return false;
  if (!pr_substitute_type(info, name)) return false;
  std::string t = pr_pop_type(info);
  if (info->param_count != 1) fputs(", ", info->f);
  if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) fputs("register ", info->f);
  fprintf(info->f, "%s /* %s */", t.c_str(), vma_text(value, true, true).c_str());
  info->param_count++;
  return true;
}

static bool pr_start_block(void *p, kodo_vma address) {
  pr_handle *info = H(p);
  // Only the function's outermost block finds a parameter list to close. Resetting the count keeps
  // nested blocks from printing another ")".
  if (info->param_count > 0) {
    fputs(")\n", info->f);
    info->param_count = 0;
  }
  pr_indent(info);
  fprintf(info->f, "{ /* %s */\n", vma_text(address, true, true).c_str());
  info->indent += 2;
  return true;
}

static bool pr_end_block(void *p, kodo_vma address) {
  pr_handle *info = H(p);
  // The indent is reduced first so that the closing brace lines up with its opening one.
  info->indent -= 2;
  pr_indent(info);
  fprintf(info->f, "} /* %s */\n", vma_text(address, true, true).c_str());
  return true;
}

// There is nothing left to print, as pr_end_block has already written the closing brace.
bool pr_end_function(void *) { return true; }

static bool pr_lineno(void *p, const char *filename, unsigned long lineno, kodo_vma address) {
  pr_handle *info = H(p);
  pr_indent(info);
  fprintf(info->f, "/* file %s line %lu addr %s */\n", filename, lineno, vma_text(address, true, true).c_str());
  return true;
}

// The entries are matched to debug_write_fns by position, so their order must follow that struct.
// pr_end_struct_type stands in it twice, once for structs and once for classes.
const debug_write_fns pr_fns = {
    pr_start_compilation_unit,
    pr_start_source,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    pr_enum_type,
    pr_pointer_type,
    pr_function_type,
    pr_reference_type,
    pr_range_type,
    pr_array_type,
    pr_set_type,
    pr_offset_type,
    pr_method_type,
    pr_const_type,
    pr_volatile_type,
    pr_start_struct_type,
    pr_struct_field,
    pr_end_struct_type,
    pr_start_class_type,
    pr_class_static_member,
    pr_class_baseclass,
    pr_class_start_method,
    pr_class_method_variant,
    pr_class_static_method_variant,
    pr_class_end_method,
    pr_end_struct_type,
    pr_typedef_type,
    pr_tag_type,
    pr_typdef,
    pr_tag,
    pr_int_constant,
    pr_float_constant,
    pr_typed_constant,
    pr_variable,
    pr_start_function,
    pr_function_parameter,
    pr_start_block,
    pr_end_block,
    pr_end_function,
    pr_lineno,
};

bool print_debugging_info(FILE *stream, debug_handle *handle, kodo_file *file, kodo_symbol **symbols,
                          pr_demangle_fn demangler, bool as_tags) {
  // The braces zero the indent, the stack and param_count, the state the slots expect at the start
  // of a walk.
  pr_handle info{};
  info.f = stream;
  info.object_file = file;
  info.symbols = symbols;
  info.demangle_fn = demangler;

  bool ok;
  if (!as_tags)
    ok = debug_write(handle, &pr_fns, &info);
  else {
    // These lines are the header of a ctags file. The 0 declares the tags unsorted, so that
    // readers do not run a binary search over them.
    fputs("!_TAG_FILE_FORMAT\t2\t/extended format/\n", stream);
    fputs("!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n", stream);
    fputs("!_TAG_PROGRAM_AUTHOR\tThe VEXA developers\t//\n", stream);
    fputs("!_TAG_PROGRAM_NAME\tinspex\t/From VEXA lathe/\n", stream);
    ok = debug_write(handle, &tg_fns, &info);
  }
  // A failed walk leaves its partial texts behind.
  while (info.stack != nullptr) pr_pop_type(&info);
  return ok;
}
