// Entry points of the Itanium-ABI demangler: the callback and plain forms,
// component trees for callers, the component fillers and the
// constructor/destructor queries.
#include <cstdlib>
#include <cstring>

#include "quill/cp-demangle.h"

using K = demangle_component_kind;

// Names up to this length parse in arrays on the stack; longer ones (names
// taken from object files can be megabytes) get their arrays from the heap.
enum { DEMANGLE_STACK_NAME_LIMIT = 512 };

namespace {

// The component pool and substitution table of one parse.
struct parse_arrays {
  // Sized for the longest text that attach keeps on the stack: two components and one substitution
  // per character, the same ratio as the heap arrays get.
  demangle_component stack_comps[2 * DEMANGLE_STACK_NAME_LIMIT];
  demangle_component *stack_subs[DEMANGLE_STACK_NAME_LIMIT];
  demangle_component *heap_comps = nullptr;
  demangle_component **heap_subs = nullptr;

  parse_arrays() = default;
  // A copy would free the same heap arrays a second time, while the parse info would still point
  // into the first object's stack arrays.
  parse_arrays(const parse_arrays &) = delete;
  parse_arrays &operator=(const parse_arrays &) = delete;
  ~parse_arrays() {
    // For short texts both pointers are still null, and free does nothing with a null pointer, so
    // no flag has to say which arrays were used.
    free(heap_comps);
    free(heap_subs);
  }

  // Attaches arrays for a text of `length` characters; false when the heap
  // refuses them.
  bool attach(demangle_parse_info *di, size_t length) {
    // A text of 512 characters exactly fills the 1024 stack components; one of 513 goes to the
    // heap. Either way di then points into memory owned by this object, which must therefore
    // outlive the parse and every use of the resulting tree.
    if (length <= DEMANGLE_STACK_NAME_LIMIT) {
      di->comps = stack_comps;
      di->subs = stack_subs;
      return true;
    }
    heap_comps = static_cast<demangle_component *>(malloc(2 * length * sizeof *heap_comps));
    heap_subs = static_cast<demangle_component **>(malloc(length * sizeof *heap_subs));
    // One of the two may have been allocated. It stays in its member, so the destructor releases
    // it.
    if (heap_comps == nullptr || heap_subs == nullptr) return false;
    di->comps = heap_comps;
    di->subs = heap_subs;
    return true;
  }
};

enum class mangled_form { mangled, type, global_ctors, global_dtors };

}  // namespace

// Longest text whose pool of 2 x length components an int can count.
static bool length_fits(size_t length) { return length <= INT32_MAX / 2; }

// Needs a di that is initialised and has its arrays attached. Returns null when the text does not
// parse; otherwise the tree lies in di->comps and lasts only as long as that array.
static demangle_component *d_parse_whole(demangle_parse_info *di, mangled_form form) {
  demangle_component *dc = nullptr;
  switch (form) {
    case mangled_form::type: dc = cplus_demangle_type(di); break;
    case mangled_form::mangled: dc = cplus_demangle_mangled_name(di, 1); break;
    case mangled_form::global_ctors:
    case mangled_form::global_dtors: {
      // Skips the prefix that the caller has already matched: eight characters of "_GLOBAL_", a
      // separator, "I" or "D", and "_". In "_GLOBAL__I_foo" the cursor lands on "foo", and the
      // rest becomes one name node as it stands, without being demangled.
      di->cursor = di->start + 11;
      size_t rest = static_cast<size_t>(di->end - di->cursor);
      dc = d_make_comp(di, form == mangled_form::global_ctors ? K::global_constructors : K::global_destructors,
                       d_make_name(di, di->cursor, static_cast<int>(rest)), nullptr);
      di->cursor = di->end;
      break;
    }
  }
  // With parameters the whole text must have been read.
  if ((di->options & DEMANGLE_PARAMS) != 0 && di->cursor < di->end) dc = nullptr;
  // Without DEMANGLE_PARAMS, unread text after the name is accepted, so the tree may cover only
  // the front of the input.
  return dc;
}

// Returns 0 before the callback has seen anything if the prefix, the length or the parse is
// rejected. If printing itself gives up, some pieces may already have been delivered.
int d_demangle_callback(const char *mangled, int options, demangle_callback callback, void *opaque, uint64_t *budget) {
  // The tests below run left to right and stop at the first mismatch, so a short string is not
  // read past its terminator: mangled[1] is looked at only once mangled[0] is known to be '_'.
  mangled_form form;
  if (mangled[0] == '_' && mangled[1] == 'Z')
    form = mangled_form::mangled;
  else if (strncmp(mangled, "_GLOBAL_", 8) == 0 && (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
           (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_')
    form = mangled[9] == 'I' ? mangled_form::global_ctors : mangled_form::global_dtors;
  else if ((options & DEMANGLE_TYPES) != 0)
    form = mangled_form::type;
  else
    return 0;

  size_t length = strlen(mangled);
  if (!length_fits(length)) return 0;
  demangle_parse_info di;
  cplus_demangle_init_info(mangled, options, length, &di);
  // Stays in scope until printing is over, because the nodes of dc lie in these arrays.
  parse_arrays arrays;
  if (!arrays.attach(&di, length)) return 0;
  demangle_component *dc = d_parse_whole(&di, form);
  if (dc == nullptr) return 0;
  uint64_t own_budget = d_print_budget_for(length);
  return d_print_callback_budget(options, dc, callback, opaque, budget != nullptr ? budget : &own_budget);
}

// Growable strings: doubling from 2, and a failure flag that makes every
// later append a no-op.
static void d_growable_string_resize(growable_string *dgs, size_t need) {
  // After a failure the string stays failed; allocating again would produce text with its earlier
  // part missing.
  if (dgs->allocation_failure) return;
  size_t newalc = dgs->alc > 0 ? dgs->alc : 2;
  // With nothing allocated and a need of 11, the size goes 2, 4, 8, 16.
  while (newalc < need) {
    // One more doubling would wrap around to a small size. Zero instead leads to the failure
    // branch below.
    if (newalc > SIZE_MAX / 2) {
      newalc = 0;
      break;
    }
    newalc <<= 1;
  }
  char *newbuf = newalc > 0 ? static_cast<char *>(realloc(dgs->buf, newalc)) : nullptr;
  // A failed realloc leaves the old block allocated, so it is freed here. The null pointer and
  // zero counts leave the owner nothing stale to use or free.
  if (newbuf == nullptr) {
    free(dgs->buf);
    dgs->buf = nullptr;
    dgs->len = 0;
    dgs->alc = 0;
    dgs->allocation_failure = 1;
    return;
  }
  dgs->buf = newbuf;
  dgs->alc = newalc;
}

void d_growable_string_init(growable_string *dgs, size_t estimate) {
  dgs->buf = nullptr;
  dgs->len = 0;
  dgs->alc = 0;
  dgs->allocation_failure = 0;
  // Without an estimate nothing is allocated, and buf stays null until the first append.
  if (estimate > 0) d_growable_string_resize(dgs, estimate);
}

static void d_growable_string_append_buffer(growable_string *dgs, const char *s, size_t l) {
  // The extra byte holds the terminator, which len does not count and each append writes again.
  size_t need = dgs->len + l + 1;
  if (need > dgs->alc) d_growable_string_resize(dgs, need);
  // Catches a failure from this resize as well as an earlier one; buf is null in both cases.
  if (dgs->allocation_failure) return;
  memcpy(dgs->buf + dgs->len, s, l);
  dgs->buf[dgs->len + l] = '\0';
  dgs->len += l;
}

void d_growable_string_callback_adapter(const char *s, size_t l, void *opaque) {
  d_growable_string_append_buffer(static_cast<growable_string *>(opaque), s, l);
}

// The caller frees the result. A null result has two meanings, told apart by *allocated: 0 when
// the text did not demangle, 1 when memory ran out. The second case needs the flag because the
// adapter returns nothing, so the printer cannot learn of a failed append.
char *d_demangle(const char *mangled, int options, size_t *allocated, uint64_t *budget) {
  growable_string dgs;
  d_growable_string_init(&dgs, 0);
  if (!d_demangle_callback(mangled, options, d_growable_string_callback_adapter, &dgs, budget)) {
    free(dgs.buf);
    if (allocated != nullptr) *allocated = 0;
    return nullptr;
  }
  if (allocated != nullptr) *allocated = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

char *cplus_demangle_v3(const char *mangled, int options) { return d_demangle(mangled, options, nullptr, nullptr); }

char *java_demangle_v3(const char *mangled) { return d_demangle(mangled, demangle_java_options, nullptr, nullptr); }

int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callback callback, void *opaque) {
  return d_demangle_callback(mangled, options, callback, opaque, nullptr);
}

int java_demangle_v3_callback(const char *mangled, demangle_callback callback, void *opaque) {
  return d_demangle_callback(mangled, demangle_java_options, callback, opaque, nullptr);
}

char *cplus_demangle_print(int options, const demangle_component *tree, int estimated_length, size_t *allocated_size) {
  growable_string dgs;
  // The estimate only saves reallocations; zero or a negative number starts with an empty string.
  d_growable_string_init(&dgs, estimated_length > 0 ? static_cast<size_t>(estimated_length) : 0);
  if (!cplus_demangle_print_callback(options, tree, d_growable_string_callback_adapter, &dgs)) {
    free(dgs.buf);
    if (allocated_size != nullptr) *allocated_size = 0;
    return nullptr;
  }
  if (allocated_size != nullptr) *allocated_size = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

// Uses the heap for any length, since the tree has to survive the return. On success *mem receives
// the block that holds all nodes, and the caller frees that block rather than single nodes. On
// failure *mem is not written.
demangle_component *cplus_demangle_v3_components(const char *mangled, int options, void **mem) {
  mangled_form form;
  if (mangled[0] == '_' && mangled[1] == 'Z')
    form = mangled_form::mangled;
  else if ((options & DEMANGLE_TYPES) != 0)
    form = mangled_form::type;
  else
    return nullptr;

  size_t length = strlen(mangled);
  if (length == 0 || !length_fits(length)) return nullptr;
  demangle_parse_info di;
  cplus_demangle_init_info(mangled, options, length, &di);
  di.comps = static_cast<demangle_component *>(malloc(2 * length * sizeof *di.comps));
  di.subs = static_cast<demangle_component **>(malloc(length * sizeof *di.subs));
  if (di.comps == nullptr || di.subs == nullptr) {
    free(di.comps);
    free(di.subs);
    return nullptr;
  }
  demangle_component *dc = d_parse_whole(&di, form);
  // The table is needed only while parsing; the tree's nodes are in comps.
  free(di.subs);
  if (dc == nullptr) {
    free(di.comps);
    return nullptr;
  }
  *mem = di.comps;
  return dc;
}

// Component fillers.

int cplus_demangle_fill_name(demangle_component *p, const char *text, int length) {
  // As in the other fillers, the arguments are checked before anything is written, so a call that
  // returns 0 leaves *p unchanged. The text is kept by pointer, not copied, and must outlive the
  // component.
  if (p == nullptr || text == nullptr || length <= 0) return 0;
  p->kind = K::name;
  p->u.name.text = text;
  p->u.name.length = length;
  return 1;
}

int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name) {
  if (p == nullptr || args < 0 || name == nullptr) return 0;
  p->kind = K::extended_operator;
  p->u.extended_operator.args = args;
  p->u.extended_operator.name = name;
  return 1;
}

int cplus_demangle_fill_ctor(demangle_component *p, ctor_kind kind, demangle_component *name) {
  if (p == nullptr || name == nullptr || kind < complete_object_ctor || kind > complete_object_allocating_ctor)
    return 0;
  p->kind = K::ctor;
  p->u.ctor.kind = kind;
  p->u.ctor.name = name;
  return 1;
}

int cplus_demangle_fill_dtor(demangle_component *p, dtor_kind kind, demangle_component *name) {
  // The range test relies on the declared order of the enumerators.
  if (p == nullptr || name == nullptr || kind < deleting_dtor || kind > base_object_dtor) return 0;
  p->kind = K::dtor;
  p->u.dtor.kind = kind;
  p->u.dtor.name = name;
  return 1;
}

// The first group takes both children as given, null included. The second has a single child, so a
// right one is refused. Kinds that store something else in the union, such as names and
// constructors, fail here and have fillers of their own.
int cplus_demangle_fill_component(demangle_component *p, K kind, demangle_component *left, demangle_component *right) {
  if (p == nullptr) return 0;
  switch (kind) {
    case K::qualified_name:
    case K::local_name:
    case K::typed_name:
    case K::template_:
    case K::construction_vtable:
    case K::vendor_qualifier:
    case K::function_type:
    case K::array_type:
    case K::pointer_to_member:
    case K::parameter_list:
    case K::template_argument_list:
    case K::unary:
    case K::binary:
    case K::binary_operands:
    case K::ternary:
    case K::ternary_operands_1:
    case K::ternary_operands_2:
    case K::literal:
    case K::negative_literal: break;
    case K::vtable:
    case K::vtt:
    case K::typeinfo:
    case K::typeinfo_name:
    case K::typeinfo_fn:
    case K::thunk:
    case K::virtual_thunk:
    case K::covariant_thunk:
    case K::java_class:
    case K::guard:
    case K::reference_temporary:
    case K::restrict_:
    case K::volatile_:
    case K::const_:
    case K::restrict_this:
    case K::volatile_this:
    case K::const_this:
    case K::pointer:
    case K::reference:
    case K::complex:
    case K::imaginary:
    case K::vendor_type:
    case K::cast:
      if (right != nullptr) return 0;
      break;
    default: return 0;
  }
  p->kind = kind;
  p->u.children.left = left;
  p->u.children.right = right;
  return 1;
}

int cplus_demangle_fill_operator(demangle_component *p, const char *opname, int args) {
  if (p == nullptr || opname == nullptr) return 0;
  size_t len = strlen(opname);
  // The argument count is part of the match because a spelling such as "-" serves as both a unary
  // and a binary operator. A row with a null name ends the table, and the component keeps a
  // pointer to the matching row.
  for (const demangle_operator_info *op = cplus_demangle_operators; op->name != nullptr; ++op) {
    if (static_cast<size_t>(op->len) == len && op->args == args && strcmp(opname, op->name) == 0) {
      p->kind = K::operator_;
      p->u.op.op = op;
      return 1;
    }
  }
  return 0;
}

int cplus_demangle_fill_builtin_type(demangle_component *p, const char *type_name) {
  if (p == nullptr || type_name == nullptr) return 0;
  size_t len = strlen(type_name);
  // Bounded by a count and not by an end row: rows with a null name may occur and are passed over.
  for (int i = 0; i < DEMANGLE_NUM_BUILTIN_TYPES; ++i) {
    const demangle_builtin_type_info *row = &cplus_demangle_builtin_types[i];
    if (row->name != nullptr && static_cast<size_t>(row->len) == len && strcmp(type_name, row->name) == 0) {
      p->kind = K::builtin_type;
      p->u.builtin.type = row;
      return 1;
    }
  }
  return 0;
}

// Constructor and destructor queries: walk from the root to the name.
static void is_ctor_or_dtor(const char *mangled, ctor_kind *ctor, dtor_kind *dtor) {
  *ctor = not_ctor;
  *dtor = not_dtor;
  // Both answers are already set to "not", so each early return below reports neither kind.
  size_t length = strlen(mangled);
  if (!length_fits(length)) return;
  demangle_parse_info di;
  cplus_demangle_init_info(mangled, vexa_v3_demangling, length, &di);
  parse_arrays arrays;
  if (!arrays.attach(&di, length)) return;
  const demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  // Goes down to the innermost name: the right child of a qualified or local name is its last
  // part, while the left child of a typed name, template or qualified method is the name itself.
  // For "_ZN3FooC1Ev" that is left to Foo's qualified name, then right to the constructor.
  while (dc != nullptr) {
    switch (dc->kind) {
      case K::qualified_name:
      case K::local_name: dc = d_right(dc); break;
      case K::typed_name:
      case K::template_:
      case K::restrict_this:
      case K::volatile_this:
      case K::const_this: dc = d_left(dc); break;
      case K::ctor: *ctor = dc->u.ctor.kind; return;
      case K::dtor: *dtor = dc->u.dtor.kind; return;
      default: return;
    }
  }
}

// Text that does not parse gives not_ctor, the same answer as a name that is no constructor.
ctor_kind is_vexa_v3_mangled_ctor(const char *mangled) {
  ctor_kind ctor;
  dtor_kind dtor;
  is_ctor_or_dtor(mangled, &ctor, &dtor);
  return ctor;
}

dtor_kind is_vexa_v3_mangled_dtor(const char *mangled) {
  ctor_kind ctor;
  dtor_kind dtor;
  is_ctor_or_dtor(mangled, &ctor, &dtor);
  return dtor;
}
