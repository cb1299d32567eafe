// The tag-line printer of debugging information: one line per named thing
// in the extended tags-file format (name, file, address, then key:value
// fields), built on the C-like printer's type texts.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "lathe/prdbg.h"
#include "quill/demangle.h"

namespace {

// Turns a stream of debugging callbacks into tag lines. Type callbacks push texts on the stack in
// pr_handle, and the callbacks for named things pop or read those texts and print a line. Struct
// and class entries stay on the stack below their members, which take the enclosing name from
// them. A function is spread over several calls: tg_start_function prepares the entry,
// tg_function_parameter extends it and the first tg_start_block prints it. The callbacks therefore
// depend on arriving in nesting order, and the table at the end is what hands them to the driver.
pr_handle *H(void *p) { return static_cast<pr_handle *>(p); }

// Looks at the top entry without removing it. An empty stack means that callbacks came out of
// order, which is treated as an internal error under the given function's name.
pr_type_entry *top(pr_handle *info, const char *function) {
  if (info->stack == nullptr) pr_internal_error(function);
  return info->stack;
}

const char *source(pr_handle *info) { return info->source_name.c_str(); }

// 32 bytes are ample: the longest value, the most negative one, takes 20 characters and a
// terminator.
std::string signed_text(int64_t value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRId64, value);
  return buf;
}

bool tg_start_compilation_unit(void *p, const char *filename) {
  pr_handle *info = H(p);
  info->has_source_name = true;
  // Lines printed from here on carry this name in their file field until the next call replaces
  // it.
  info->source_name = filename;
  return true;
}

bool tg_enum_type(void *p, const char *tag, const char **names, int64_t *values) {
  pr_handle *info = H(p);
  // This leaves the enum's text on top of the stack, where the line below reads it and where it
  // stays for whatever uses the type next.
  if (!pr_enum_type_text(info, tag, names, values)) return false;
  if (tag != nullptr) fprintf(info->f, "%s\t%s\t0;\"\tkind:e\ttype:%s\n", tag, source(info), info->stack->text.c_str());
  // A null names array means there are no enumerators to print. Otherwise names and values run in
  // parallel up to the null name, and an enum without a tag is given as "unknown".
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; i++)
      fprintf(info->f, "%s\t%s\t0;\"\tkind:g\tenum:%s\tvalue:%s\n", names[i], source(info),
              tag != nullptr ? tag : "unknown", signed_text(values[i]).c_str());
  return true;
}

// A mention of a tag pushes its name as a type and prints nothing.
bool tg_tag_type(void *p, const char *name, unsigned int id, debug_type_kind kind) {
  std::string t = pr_tag_name(name, id, kind);
  return pr_push_type(H(p), t.c_str());
}

bool tg_start_struct_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int) {
  pr_handle *info = H(p);
  std::string name = tag != nullptr ? std::string(tag) : pr_anon_name(id);
  if (!pr_push_type(info, name.c_str())) return false;
  info->stack->kind_word = structp ? "struct" : "union";
  // The kind is the first letter of the word just stored, s or u, so kind_word must be set before
  // this line. The struct's line comes out ahead of those of its fields.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:%c\n", name.c_str(), source(info), info->stack->kind_word[0]);
  info->stack->visibility = DEBUG_VISIBILITY_PUBLIC;
  return pr_indent_type(info);
}

bool tg_struct_field(void *p, const char *name, kodo_vma, kodo_vma, debug_visibility visibility) {
  pr_handle *info = H(p);
  // The field's type lies above the struct, so it has to be popped before top can find the struct.
  // For a field x of type int in struct pt the line holds "type:int" and "struct:pt". A field
  // without a name still has its type popped, which keeps the stack balanced.
  std::string t = pr_pop_type(info);
  pr_type_entry *s = top(info, "tg_struct_field");
  if (name != nullptr && *name != '\0')
    fprintf(info->f, "%s\t%s\t0;\"\tkind:m\ttype:%s\t%s:%s\taccess:%s\n", name, source(info), t.c_str(),
            s->kind_word != nullptr ? s->kind_word : "", s->text.c_str(), pr_visibility_name(visibility));
  return true;
}

// The entry is left on the stack on purpose: it is now the finished type, ready for a typedef, a
// variable or an enclosing field to pop.
bool tg_end_struct_type(void *) { return true; }

bool tg_start_class_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int, bool vptr,
                         bool ownvptr) {
  pr_handle *info = H(p);
  // Undone by tg_end_class_type.
  info->indent += 2;
  std::string holder;
  // When the virtual table belongs to another class, that class's type is on top and must go
  // before the new entry is pushed.
  if (vptr && !ownvptr) holder = pr_pop_type(info);
  std::string t = tag != nullptr ? std::string(tag) : pr_anon_name(id);
  // Class B with its table held in A gets the text "B vtable A ", and a class owning its table "B
  // vtable self ". This text is also what the members later print as their class.
  if (vptr) t += " vtable " + (ownvptr ? std::string("self ") : holder + " ");
  if (!pr_push_type(info, t.c_str())) return false;
  pr_type_entry *e = info->stack;
  // No line is printed yet, as the base classes are still to come; tg_end_class_type prints it.
  // Visibility starts as private here, where a struct starts as public.
  e->kind_word = structp ? "class" : "union class";
  e->has_bases = false;
  e->base_count = 0;
  e->visibility = DEBUG_VISIBILITY_PRIVATE;
  return true;
}

bool tg_class_static_member(void *p, const char *name, const char *, debug_visibility visibility) {
  pr_handle *info = H(p);
  pr_type_entry *member = top(info, "tg_class_static_member");
  // The member's type must have the class entry directly beneath it.
  if (member->next == nullptr || name == nullptr) pr_internal_error("tg_class_static_member");
  std::string klass = member->next->text;
  // The qualified name goes into the type before the prefix is added, so an int member n of class
  // A becomes "static int A::n".
  if (!pr_substitute_type(info, (klass + "::" + name).c_str()) || !pr_prepend_type(info, "static ")) return false;
  std::string t = pr_pop_type(info);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:x\ttype:%s\tclass:%s\taccess:%s\n", name, source(info), t.c_str(), klass.c_str(),
          pr_visibility_name(visibility));
  return true;
}

bool tg_class_baseclass(void *p, kodo_vma, bool is_virtual, debug_visibility visibility) {
  pr_handle *info = H(p);
  std::string base = pr_pop_type(info);
  // Drops the 6 characters of "class " so that the base reads as a bare name after its access
  // word.
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  const char *word;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: word = "public "; break;
    case DEBUG_VISIBILITY_PROTECTED: word = "protected "; break;
    case DEBUG_VISIBILITY_PRIVATE: word = "private "; break;
    default: word = "/* unknown visibility */ "; break;
  }
  std::string t = std::string(is_virtual ? "virtual " : "") + word + base;
  // With the base's type popped, the class is on top again and receives the text. The comma goes
  // in before the second and later bases, as in "public B, virtual public C".
  pr_type_entry *klass = top(info, "tg_class_baseclass");
  if (klass->has_bases && !pr_append_parent(info, ", ")) return false;
  klass->base_count++;
  return pr_append_parent(info, t.c_str());
}

// The class entry below the method text (and the context text).
pr_type_entry *method_class(pr_handle *info, bool context, const char *function) {
  pr_type_entry *e = top(info, function)->next;
  // A context type adds one more entry between the method's text and the class, so the search goes
  // one step deeper. A class entry whose method is null has no method in progress, and that is an
  // internal error too.
  if (context && e != nullptr) e = e->next;
  if (e == nullptr || e->method == nullptr) pr_internal_error(function);
  return e;
}

bool tg_class_method_variant(void *p, const char *, debug_visibility, bool constp, bool volatilep, kodo_vma,
                             bool context) {
  pr_handle *info = H(p);
  pr_type_entry *klass = method_class(info, context, "tg_class_method_variant");
  const char *method = klass->method;
  // The qualifiers are appended while the text still ends with the parameter list; then the
  // method's name is put in. The chain stops at the first step that fails.
  if ((volatilep && !pr_append_type(info, " volatile")) || (constp && !pr_append_type(info, " const")) ||
      !pr_substitute_type(info, method))
    return false;
  std::string t = pr_pop_type(info);
  // The context is dropped as well, which leaves the class on top for the next variant. klass
  // stays usable throughout, because it lies below the entries that are popped.
  if (context) pr_pop_type(info);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\n", method, source(info), t.c_str(), klass->text.c_str());
  return true;
}

bool tg_class_static_method_variant(void *p, const char *, debug_visibility visibility, bool constp, bool volatilep) {
  pr_handle *info = H(p);
  // A static method has no context entry, so the class is directly below the method's text.
  pr_type_entry *klass = method_class(info, false, "tg_class_static_method_variant");
  const char *method = klass->method;
  if ((volatilep && !pr_append_type(info, " volatile")) || (constp && !pr_append_type(info, " const")) ||
      !pr_prepend_type(info, "static ") || !pr_substitute_type(info, method))
    return false;
  std::string t = pr_pop_type(info);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\taccess:%s\n", method, source(info), t.c_str(),
          klass->text.c_str(), pr_visibility_name(visibility));
  return true;
}

bool tg_end_class_type(void *p) {
  pr_handle *info = H(p);
  pr_type_entry *klass = top(info, "tg_end_class_type");
  // Printed this late because the inherits field needs the complete list of bases. The entry is
  // not popped and remains as the class's type.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:c\ttype:%s", klass->text.c_str(), source(info),
          klass->kind_word != nullptr ? klass->kind_word : "");
  if (klass->base_count > 0) fprintf(info->f, "\tinherits:%s", klass->bases.c_str());
  fputc('\n', info->f);
  info->indent -= 2;
  return true;
}

bool tg_typdef(void *p, const char *name) {
  pr_handle *info = H(p);
  std::string t = pr_pop_type(info);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:t\ttype:%s\n", name, source(info), t.c_str());
  return true;
}

// The line for the tag was printed when its struct, class or enum was described, so the type is
// just taken off the stack.
bool tg_tag(void *p, const char *) {
  pr_pop_type(H(p));
  return true;
}

bool tg_int_constant(void *p, const char *name, kodo_vma value) {
  pr_handle *info = H(p);
  // The unsigned value is shown as signed: one with all 64 bits set prints as -1.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const int\tvalue:%s\n", name, source(info),
          signed_text(int64_t(value)).c_str());
  return true;
}

bool tg_float_constant(void *p, const char *name, double value) {
  pr_handle *info = H(p);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const double\tvalue:%g\n", name, source(info), value);
  return true;
}

bool tg_typed_constant(void *p, const char *name, kodo_vma value) {
  pr_handle *info = H(p);
  // Unlike the plain int and float constants, this one finds its type on the stack and has to
  // remove it.
  std::string t = pr_pop_type(info);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const %s\tvalue:%s\n", name, source(info), t.c_str(),
          signed_text(int64_t(value)).c_str());
  return true;
}

// Gives null when the handle has no demangler or the demangler yields nothing. Otherwise the
// caller frees the result, which includes the parameter list of a function.
char *demangle(pr_handle *info, const char *name) {
  if (info->demangle_fn == nullptr) return nullptr;
  return info->demangle_fn(info->object_file, name, DEMANGLE_PARAMS | DEMANGLE_ANSI);
}

bool tg_variable(void *p, const char *name, debug_var_kind kind, kodo_vma) {
  pr_handle *info = H(p);
  std::string t = pr_pop_type(info);
  std::string printed = name;
  std::string klass;
  bool has_class = false;
  if (char *dname = demangle(info, name)) {
    // The split is at the first "::", so "N::A::x" gives class N and the name "A::x". Both parts
    // are copied before dname is freed.
    const char *sep = strstr(dname, "::");
    if (sep != nullptr) {
      klass.assign(dname, size_t(sep - dname));
      has_class = true;
      printed = sep + 2;
    } else
      printed = dname;
    free(dname);
  }
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:%s", printed.c_str(), source(info), t.c_str());
  // The file and register fields are bare markers without a value; other kinds of variable get
  // neither.
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("\tfile:", info->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("\tregister:", info->f);
  if (has_class) fprintf(info->f, "\tclass:%s", klass.c_str());
  fputc('\n', info->f);
  return true;
}

bool tg_start_function(void *p, const char *name, bool global) {
  pr_handle *info = H(p);
  pr_type_entry *f = top(info, "tg_start_function");
  // Fields of the entry are reused until tg_start_block reads them. kind_word marks a static
  // function, bases holds the name to print, and method is null for a name that was not demangled,
  // empty for a demangled one without a class, and otherwise the class.
  f->kind_word = global ? nullptr : "static";
  char *dname = demangle(info, name);
  if (!pr_substitute_type(info, dname != nullptr ? dname : name)) {
    free(dname);
    return false;
  }
  std::string printed = name;
  if (dname == nullptr)
    f->method = nullptr;
  else {
    const char *sep = strstr(dname, "::");
    if (sep != nullptr) {
      f->method_store.assign(dname, size_t(sep - dname));
      printed = sep + 2;
    } else {
      f->method_store.clear();
      printed = dname;
    }
    // Points into method_store of the same entry, so the store must not change while method is in
    // use.
    f->method = f->method_store.c_str();
    // Cuts the parameters from the name: "A::f(int)" leaves class A and name f.
    size_t paren = printed.find('(');
    if (paren != std::string::npos) printed.erase(paren);
    free(dname);
  }
  f->has_bases = true;
  f->bases = printed;
  // A demangled name already shows its parameters. Just the plain name gets an opening parenthesis
  // here, which tg_function_parameter fills and tg_start_block closes.
  if (f->method == nullptr && !pr_append_type(info, "(")) return false;
  // 1 means that a function is open and has had no parameter yet; tg_start_block sets it back to
  // zero.
  info->param_count = 1;
  return true;
}

bool tg_function_parameter(void *p, const char *name, debug_parm_kind kind, kodo_vma) {
  pr_handle *info = H(p);
  // A parameter passed by reference first has its type turned into a reference, and then the name
  // is put into it.
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(info)) return false;
  if (!pr_substitute_type(info, name)) return false;
  std::string t = pr_pop_type(info);
  pr_type_entry *f = top(info, "tg_function_parameter");
  // For a demangled function the popped text is dropped, since the parameters are already in the
  // name. For a plain one, int a and a register char b build up "int a, register char b", with the
  // comma left out while the count is still 1.
  if (f->method == nullptr) {
    if (info->param_count != 1) f->text += ", ";
    if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) f->text += "register ";
    f->text += t;
  }
  info->param_count++;
  return true;
}

// Carries the wanted address into the section walk, and the result back out of it, through the
// walk's untyped data pointer.
struct line_search {
  pr_handle *info;
  kodo_vma address;
  bool found;
  unsigned int line;
};

void find_address_in_section(kodo_file *file, kodo_section *section, void *data) {
  line_search *s = static_cast<line_search *>(data);
  // The callback has no result with which to end the walk, so once a line is found the remaining
  // sections return at once.
  if (s->found || (section->flags & SEC_ALLOC) == 0) return;
  // The end is exclusive: a section at 0x1000 of size 0x200 covers 0x1040 but not 0x1200. The
  // lookup takes an offset into the section, so 0x1040 is passed as 0x40.
  if (s->address < section->vma || s->address >= section->vma + section->size) return;
  // Stands in for a missing symbol table as an empty list with its null end.
  static kodo_symbol *no_symbols[1] = {nullptr};
  kodo_symbol **symbols = s->info->symbols != nullptr ? s->info->symbols : no_symbols;
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned int line = 0;
  s->found = kodo_find_nearest_line(file, section, symbols, s->address - section->vma, &filename, &function, &line);
  s->line = line;
}

bool tg_start_block(void *p, kodo_vma address) {
  pr_handle *info = H(p);
  // Just the first block after tg_start_function prints the function. Nested blocks find the count
  // at zero and return, while a function without parameters still has 1.
  if (info->param_count <= 0) return true;
  info->param_count = 0;

  line_search s{info, address, false, 0};
  if (info->object_file != nullptr) kodo_map_over_sections(info->object_file, find_address_in_section, &s);

  pr_type_entry *f = top(info, "tg_start_block");
  // Everything needed from the entry is copied now, because pr_pop_type below removes it.
  std::string printed = f->bases;
  bool is_static = f->kind_word != nullptr && strcmp(f->kind_word, "static") == 0;
  bool has_method = f->method != nullptr;
  std::string klass = has_method ? std::string(f->method) : "";
  char kind = has_method && !klass.empty() ? 'm' : 'f';
  if (!has_method && !pr_append_type(info, ")")) return false;
  std::string t = pr_pop_type(info);

  fprintf(info->f, "%s\t%s\t", printed.c_str(), source(info));
  if (s.found)
    fprintf(info->f, "%u", s.line);
  else
    fputs("??", info->f);
  fprintf(info->f, ";\"\tkind:%c\ttype:%s", kind, t.c_str());
  if (is_static) fputs("\tfile:", info->f);
  if (kind == 'm') fprintf(info->f, "\tclass:%s", klass.c_str());
  fputc('\n', info->f);
  return true;
}

// The function was printed at its first block, so the end of a block adds nothing; true lets the
// walk go on.
bool tg_end_block(void *, kodo_vma) { return true; }

bool tg_lineno(void *, const char *, unsigned long, kodo_vma) { return true; }

}  // namespace

// The entries are matched by position, so their order must follow the members of debug_write_fns.
// The first two slots share one function, so both callbacks set the current file name. The pr_
// entries build type texts as the C-like printer does, and the tg_ ones take the place of those
// that differ for tags.
const debug_write_fns tg_fns = {
    tg_start_compilation_unit,
    tg_start_compilation_unit,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    tg_enum_type,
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
    tg_start_struct_type,
    tg_struct_field,
    tg_end_struct_type,
    tg_start_class_type,
    tg_class_static_member,
    tg_class_baseclass,
    pr_class_start_method,
    tg_class_method_variant,
    tg_class_static_method_variant,
    pr_class_end_method,
    tg_end_class_type,
    pr_typedef_type,
    tg_tag_type,
    tg_typdef,
    tg_tag,
    tg_int_constant,
    tg_float_constant,
    tg_typed_constant,
    tg_variable,
    tg_start_function,
    tg_function_parameter,
    tg_start_block,
    tg_end_block,
    pr_end_function,
    tg_lineno,
};
