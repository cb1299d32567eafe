// The debugging-information model: building compilation units, files,
// names, functions, blocks, line numbers and types, and reading them back.
#include <cstdlib>
#include <cstring>
#include <new>

#include "lathe/debug-int.h"
#include "lathe/lathecomm.h"
#include "quill/quill.h"

// Turns a stream of recording calls into linked lists and a graph of type nodes held by one
// handle, and answers lookups over them. The handle carries a cursor of current unit, file,
// function, block and line chunk; debug_set_filename sets it up first, and later records attach
// there. Lists grow through tail pointers, so they keep the order of recording. Names go to the
// open block or to the current file's globals, and typedefs and tags in the globals also feed hash
// indexes. Readers that need a type's structure first peel off its naming nodes with
// debug_get_real_type.
void debug_error(const char *message) { fprintf(stderr, "%s\n", message); }

// Memory.

debug_handle *debug_init(void) {
  // The handle holds C++ containers that need real construction, so it comes from new and not from
  // the pool that holds its records.
  debug_handle *info = new debug_handle();
  info->pool = objalloc_create();
  if (info->pool == nullptr) xmalloc_failed(sizeof(objalloc));
  return info;
}

// Every type, name and string obtained from the handle dies here. A null handle is accepted and
// does nothing.
void debug_free(debug_handle *info) {
  if (info == nullptr) return;
  // These blocks are released with free, so they must come from the malloc family; the pool does
  // not own them. The handle itself goes last because both the list and the pool are reached
  // through it.
  for (void *block : info->kept) free(block);
  objalloc_free(info->pool);
  delete info;
}

// Callers use the result unchecked, since running out of memory ends in xmalloc_failed. The zero
// fill matters: null pointers end the lists, and the builders set only the fields that differ from
// zero.
void *debug_xzalloc(debug_handle *info, size_t size) {
  void *block = objalloc_alloc(info->pool, size);
  if (block == nullptr) xmalloc_failed(size);
  memset(block, 0, size);
  return block;
}

char *debug_strndup(debug_handle *info, const char *text, size_t length) {
  // The extra byte stays zero and ends the string. Exactly length bytes are copied with no search
  // for a terminator, so length 3 on "point" gives "poi", and text must have at least that many
  // readable bytes.
  char *copy = static_cast<char *>(debug_xzalloc(info, length + 1));
  memcpy(copy, text, length);
  return copy;
}

char *debug_strdup(debug_handle *info, const char *text) { return debug_strndup(info, text, strlen(text)); }

// The handle takes ownership of the block. Registering the same block twice would free it twice;
// null is ignored.
void debug_keep(debug_handle *info, void *block) {
  if (block != nullptr) info->kept.push_back(block);
}

namespace {

// No constructor runs on the memory, and no destructor runs when the pool goes, so T must be a
// plain record for which all-zero bytes are a valid start.
template <typename T>
T *alloc(debug_handle *info) {
  return static_cast<T *>(debug_xzalloc(info, sizeof(T)));
}

// Size 0 means not known, and debug_get_type_size then looks behind naming nodes. The union is
// left zero, so a kind with details has a null detail pointer until its maker fills it in.
debug_type *make_type(debug_handle *info, debug_type_kind kind, unsigned int size) {
  debug_type *t = alloc<debug_type>(info);
  t->kind = kind;
  t->size = size;
  return t;
}

debug_file *new_file(debug_handle *info, debug_unit *unit, const char *name) {
  debug_file *f = alloc<debug_file>(info);
  f->filename = name != nullptr ? name : "";
  // The number runs over the whole handle, not per unit, so comparing two of them also orders
  // files of different units.
  f->seq = info->file_count++;
  *unit->files_tail = f;
  // The tail is the address of the next slot to fill: the unit's own list head while it is empty,
  // then the last file's next field. Appending therefore needs no case for the first file.
  unit->files_tail = &f->next;
  // The key uses the stored filename because the name argument may be null, while the stored one
  // never is.
  info->unit_files.emplace(debug_unit_name_key{unit, f->filename}, f);
  return f;
}

// Whether name A stands before name B in a search over every file in
// order.
bool name_before(const debug_name *a, const debug_name *b) {
  // The file decides first and the position inside it second: file 0, index 5 stands before file
  // 1, index 0, even if the latter was recorded earlier. That happens when a file is left and
  // later made current again.
  return a->file_seq < b->file_seq || (a->file_seq == b->file_seq && a->index < b->index);
}

// Appends one name and returns it with its value union still zero; the caller must then store the
// variable, type, function or constant that matches the kind.
debug_name *add_to_namespace(debug_handle *info, debug_namespace **nsp, debug_file *file, const char *name,
                             debug_object_kind kind, debug_linkage linkage) {
  debug_name *n = alloc<debug_name>(info);
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;

  // The namespace is made on the first name, so a file or block without names keeps a null pointer
  // that every walk has to check for.
  debug_namespace *ns = *nsp;
  if (ns == nullptr) {
    ns = alloc<debug_namespace>(info);
    ns->tail = &ns->list;
    *nsp = ns;
  }
  // A name without a file gets the largest number and so sorts behind names that have one.
  n->file_seq = file != nullptr ? file->seq : UINT32_MAX;
  n->index = ns->count++;
  *ns->tail = n;
  ns->tail = &n->next;
  return n;
}

// Adds a name to the current file's globals and keeps the lookup indexes.
debug_name *add_to_globals(debug_handle *info, const char *name, debug_object_kind kind, debug_linkage linkage) {
  // Used without a check here: callers make sure that a file is current.
  debug_file *file = info->current_file;
  debug_name *n = add_to_namespace(info, &file->globals, file, name, kind, linkage);
  if (kind == DEBUG_OBJECT_TYPE) {
    // A new key starts out as null, which means no such typedef yet. The entry then keeps the name
    // that comes first in file order, not the one recorded last. The key includes the unit, so
    // equal typedef names in two units stay apart.
    debug_name *&first = info->named_types[debug_unit_name_key{info->current_unit, name}];
    if (first == nullptr || name_before(n, first)) first = n;
  } else if (kind == DEBUG_OBJECT_TAG) {
    // Tags are indexed by name alone across all units, unlike typedefs, and the earliest one in
    // file order is kept. This gives debug_find_tagged_type the answer that a walk over all files
    // would reach first.
    debug_name *&first = info->tagged_types[name];
    if (first == nullptr || name_before(n, first)) first = n;
  }
  return n;
}

// Serves the constants, which belong to the innermost open block if there is one and otherwise to
// the file. Returns null after printing a message when nothing is current.
debug_name *add_to_current_namespace(debug_handle *info, const char *name, debug_object_kind kind,
                                     debug_linkage linkage) {
  if (info->current_unit == nullptr || info->current_file == nullptr) {
    debug_error(_("debug_add_to_current_namespace: no current file"));
    return nullptr;
  }
  // Names in a block bypass the lookup indexes, which cover file globals only.
  if (info->current_block != nullptr)
    return add_to_namespace(info, &info->current_block->locals, info->current_file, name, kind, linkage);
  return add_to_globals(info, name, kind, linkage);
}

}  // namespace

// Units, files, functions, blocks and lines.

bool debug_set_filename(debug_handle *info, const char *name) {
  debug_unit *unit = alloc<debug_unit>(info);
  unit->files_tail = &unit->files;
  debug_file *file = new_file(info, unit, name);
  // The current unit is the last in the list, so linking behind it appends. The units thus stay in
  // the same order as the file numbers, on which name_before relies.
  if (info->current_unit == nullptr)
    info->units = unit;
  else {
    unit->next = info->current_unit->next;
    info->current_unit->next = unit;
  }
  info->current_unit = unit;
  info->current_file = file;
  // The new unit starts with nothing open. If the line chunk were kept, the next line record would
  // be chained into the previous unit's list and this unit's list would stay empty.
  info->current_function = nullptr;
  info->current_block = nullptr;
  info->current_lineno = nullptr;
  return true;
}

bool debug_start_source(debug_handle *info, const char *name) {
  if (info->current_unit == nullptr) {
    debug_error(_("debug_start_source: no debug_set_filename call"));
    return false;
  }
  // Null is turned into the empty name before the lookup, matching what new_file stores, so
  // repeated null names find the same file.
  if (name == nullptr) name = "";
  // A file met before in this unit becomes current again.
  auto it = info->unit_files.find(debug_unit_name_key{info->current_unit, name});
  // Going from main.c to a.h and back to main.c gives two file records, and names recorded after
  // the return are added behind the earlier ones of main.c.
  if (it != info->unit_files.end()) {
    info->current_file = it->second;
    return true;
  }
  info->current_file = new_file(info, info->current_unit, name);
  return true;
}

// Opens the function together with its outermost block, so that parameters, locals and nested
// blocks have a place to go until debug_end_function.
bool debug_record_function(debug_handle *info, const char *name, debug_type *return_type, bool global,
                           kodo_vma address) {
  if (name == nullptr) name = "";
  // Refused before anything is allocated or the cursor moves, so a failed call leaves the model
  // unchanged.
  if (return_type == nullptr) return false;
  if (info->current_unit == nullptr) {
    debug_error(_("debug_record_function: no debug_set_filename call"));
    return false;
  }
  debug_function *f = alloc<debug_function>(info);
  f->return_type = return_type;
  f->parameters_tail = &f->parameters;
  debug_block *b = alloc<debug_block>(info);
  // This block keeps a null parent, and that is how debug_end_function and debug_end_block
  // recognise the outermost block.
  b->children_tail = &b->children;
  b->start = address;
  // All ones marks an end address that is not known yet; closing the block replaces it.
  b->end = ~kodo_vma(0);
  f->blocks = b;
  info->current_function = f;
  info->current_block = b;

  // A block is already open at this point, so add_to_current_namespace would file the function
  // among its own locals. Going to the globals directly puts it in the current file.
  debug_name *n =
      add_to_globals(info, name, DEBUG_OBJECT_FUNCTION, global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

// Parameters hang on the function in call order and are not entered in any namespace.
bool debug_record_parameter(debug_handle *info, const char *name, debug_type *type, debug_parm_kind kind,
                            kodo_vma value) {
  if (name == nullptr || type == nullptr) return false;
  if (info->current_unit == nullptr || info->current_function == nullptr) {
    debug_error(_("debug_record_parameter: no current function"));
    return false;
  }
  debug_parameter *p = alloc<debug_parameter>(info);
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->val = value;
  debug_function *f = info->current_function;
  *f->parameters_tail = p;
  f->parameters_tail = &p->next;
  return true;
}

// Closes the function and its outermost block in one step. Every nested block must have been ended
// first, or the call fails and leaves the cursor where it was.
bool debug_end_function(debug_handle *info, kodo_vma address) {
  if (info->current_unit == nullptr || info->current_block == nullptr || info->current_function == nullptr) {
    debug_error(_("debug_end_function: no current function"));
    return false;
  }
  // A block with a parent is a nested one that is still open.
  if (info->current_block->parent != nullptr) {
    debug_error(_("debug_end_function: some blocks were not closed"));
    return false;
  }
  info->current_block->end = address;
  info->current_function = nullptr;
  info->current_block = nullptr;
  return true;
}

bool debug_start_block(debug_handle *info, kodo_vma address) {
  if (info->current_unit == nullptr || info->current_block == nullptr) {
    debug_error(_("debug_start_block: no current block"));
    return false;
  }
  debug_block *b = alloc<debug_block>(info);
  // The link back to the enclosing block lets debug_end_block restore the cursor without a
  // separate stack.
  b->parent = info->current_block;
  b->children_tail = &b->children;
  b->start = address;
  b->end = ~kodo_vma(0);
  *info->current_block->children_tail = b;
  info->current_block->children_tail = &b->next;
  info->current_block = b;
  return true;
}

// Closes the innermost block and makes its parent current again. The outermost block is refused,
// because ending it must also end the function, which is the task of debug_end_function.
bool debug_end_block(debug_handle *info, kodo_vma address) {
  if (info->current_unit == nullptr || info->current_block == nullptr) {
    debug_error(_("debug_end_block: no current block"));
    return false;
  }
  debug_block *parent = info->current_block->parent;
  if (parent == nullptr) {
    debug_error(_("debug_end_block: attempt to close top level block"));
    return false;
  }
  info->current_block->end = address;
  info->current_block = parent;
  return true;
}

// Line records are packed into chunks of DEBUG_LINENO_COUNT pairs, each chunk belonging to one
// file. Lines from file A, then B, then A again therefore make three chunks, even when the first
// still has room, and the order of recording is kept.
bool debug_record_line(debug_handle *info, unsigned long lineno, kodo_vma address) {
  if (info->current_unit == nullptr) {
    debug_error(_("debug_record_line: no current unit"));
    return false;
  }
  debug_lineno *l = info->current_lineno;
  // Only the current chunk is tried, and only if it belongs to the current file. The first slot
  // that still holds the all-ones marker takes the pair.
  if (l != nullptr && l->file == info->current_file)
    for (int i = 0; i < DEBUG_LINENO_COUNT; i++)
      if (l->linenos[i] == ~uint64_t(0)) {
        l->linenos[i] = lineno;
        l->addrs[i] = address;
        return true;
      }

  debug_lineno *n = alloc<debug_lineno>(info);
  n->file = info->current_file;
  n->linenos[0] = lineno;
  n->addrs[0] = address;
  // Slot 0 was just filled; the others get the marker for unused, because zero from the allocation
  // would look like a recorded line.
  for (int i = 1; i < DEBUG_LINENO_COUNT; i++) n->linenos[i] = ~uint64_t(0);
  if (l == nullptr)
    info->current_unit->linenos = n;
  else {
    // The current chunk is the last of its unit, so this appends and keeps the chunks in the order
    // they were recorded.
    n->next = l->next;
    l->next = n;
  }
  info->current_lineno = n;
  return true;
}

bool debug_start_common_block(debug_handle *, const char *) {
  debug_error(_("debug_start_common_block: not implemented"));
  return false;
}

bool debug_end_common_block(debug_handle *, const char *) {
  debug_error(_("debug_end_common_block: not implemented"));
  return false;
}

bool debug_record_label(debug_handle *, const char *, debug_type *, kodo_vma) {
  debug_error(_("debug_record_label: not implemented"));
  return false;
}

// Names.

bool debug_record_int_const(debug_handle *info, const char *name, kodo_vma value) {
  if (name == nullptr) return false;
  debug_name *n = add_to_current_namespace(info, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  // The message has already been printed by add_to_current_namespace.
  if (n == nullptr) return false;
  n->u.int_constant = value;
  return true;
}

bool debug_record_float_const(debug_handle *info, const char *name, double value) {
  if (name == nullptr) return false;
  debug_name *n = add_to_current_namespace(info, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.float_constant = value;
  return true;
}

// The constant's type and value do not fit the name's union together, so they go into a record of
// their own that the name points to.
bool debug_record_typed_const(debug_handle *info, const char *name, debug_type *type, kodo_vma value) {
  if (name == nullptr || type == nullptr) return false;
  debug_name *n = add_to_current_namespace(info, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  debug_typed_constant *tc = alloc<debug_typed_constant>(info);
  tc->type = type;
  tc->val = value;
  n->u.typed_constant = tc;
  return true;
}

bool debug_record_variable(debug_handle *info, const char *name, debug_type *type, debug_var_kind kind,
                           kodo_vma value) {
  if (name == nullptr || type == nullptr) return false;
  if (info->current_unit == nullptr || info->current_file == nullptr) {
    debug_error(_("debug_record_variable: no current file"));
    return false;
  }
  debug_name *n;
  // Globals and file statics go to the file even while a function is open. The remaining kinds,
  // including DEBUG_VAR_LOCAL_STATIC, go to the innermost block, or to the file if no block is
  // open, and are marked automatic in both cases.
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC)
    n = add_to_globals(info, name, DEBUG_OBJECT_VARIABLE,
                       kind == DEBUG_VAR_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  else if (info->current_block != nullptr)
    n = add_to_namespace(info, &info->current_block->locals, info->current_file, name, DEBUG_OBJECT_VARIABLE,
                         DEBUG_LINKAGE_AUTOMATIC);
  else
    n = add_to_globals(info, name, DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_AUTOMATIC);
  debug_variable *v = alloc<debug_variable>(info);
  v->kind = kind;
  v->type = type;
  v->val = value;
  n->u.variable = v;
  return true;
}

// Wraps the type in a node that carries the name. The node and the name record point at each
// other: the node finds its spelling through the name, and debug_find_named_type finds the node
// through the name.
debug_type *debug_name_type(debug_handle *info, const char *name, debug_type *type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (info->current_unit == nullptr || info->current_file == nullptr) {
    debug_error(_("debug_name_type: no current file"));
    return nullptr;
  }
  debug_type *t = make_type(info, DEBUG_KIND_NAMED, 0);
  debug_named_type *nt = alloc<debug_named_type>(info);
  nt->type = type;
  t->u.knamed = nt;
  // Goes to the file's globals even inside a block, which is what lets debug_find_named_type rely
  // on its index alone.
  debug_name *n = add_to_globals(info, name, DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  n->u.type = t;
  nt->name = n;
  return t;
}

// Gives a struct, union or enum style tag to a type by wrapping it, so callers must go on with the
// returned node and not the one they passed in.
debug_type *debug_tag_type(debug_handle *info, const char *name, debug_type *type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (info->current_file == nullptr) {
    debug_error(_("debug_tag_type: no current file"));
    return nullptr;
  }
  // Tagging again with the same name is harmless and returns the existing node without a second
  // name record. A different name is refused, so one tag never wraps another directly.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (strcmp(type->u.knamed->name->name, name) == 0) return type;
    debug_error(_("debug_tag_type: extra tag attempted"));
    return nullptr;
  }
  debug_type *t = make_type(info, DEBUG_KIND_TAGGED, 0);
  debug_named_type *nt = alloc<debug_named_type>(info);
  nt->type = type;
  t->u.knamed = nt;
  debug_name *n = add_to_globals(info, name, DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  n->u.tag = t;
  nt->name = n;
  return t;
}

// Types.

debug_type *debug_make_indirect_type(debug_handle *info, debug_type **slot, const char *tag) {
  debug_type *t = make_type(info, DEBUG_KIND_INDIRECT, 0);
  debug_indirect_type *i = alloc<debug_indirect_type>(info);
  // The address of the slot is kept, not its content. A reference to a type that is not yet
  // defined starts to resolve once the slot is filled, so the slot must stay in place as long as
  // the handle is read.
  i->slot = slot;
  // Serves as the type's name while the slot is still empty.
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type *debug_make_void_type(debug_handle *info) { return make_type(info, DEBUG_KIND_VOID, 0); }

debug_type *debug_make_int_type(debug_handle *info, unsigned int size, bool is_unsigned) {
  debug_type *t = make_type(info, DEBUG_KIND_INT, size);
  t->u.kint_unsigned = is_unsigned;
  return t;
}

debug_type *debug_make_float_type(debug_handle *info, unsigned int size) {
  return make_type(info, DEBUG_KIND_FLOAT, size);
}

debug_type *debug_make_complex_type(debug_handle *info, unsigned int size) {
  return make_type(info, DEBUG_KIND_COMPLEX, size);
}

debug_type *debug_make_bool_type(debug_handle *info, unsigned int size) {
  return make_type(info, DEBUG_KIND_BOOL, size);
}

debug_type *debug_make_struct_type(debug_handle *info, bool structp, kodo_vma size, debug_field **fields) {
  debug_type *t = make_type(info, structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, unsigned(size));
  debug_class_type *c = alloc<debug_class_type>(info);
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type *debug_make_object_type(debug_handle *info, bool structp, kodo_vma size, debug_field **fields,
                                   debug_baseclass **baseclasses, debug_method **methods, debug_type *vptrbase,
                                   bool ownvptr) {
  debug_type *t = make_type(info, structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS, unsigned(size));
  debug_class_type *c = alloc<debug_class_type>(info);
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class that owns its virtual table pointer is recorded as its own base for it. Comparing
  // vptrbase with the node itself tells that case from an inherited pointer, and null means no
  // such pointer.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

// The two arrays are kept by pointer, not copied. The size starts as unknown and can be given
// later through debug_record_type_size.
debug_type *debug_make_enum_type(debug_handle *info, const char **names, int64_t *values) {
  debug_type *t = make_type(info, DEBUG_KIND_ENUM, 0);
  debug_enum_type *e = alloc<debug_enum_type>(info);
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

debug_type *debug_make_pointer_type(debug_handle *info, debug_type *target) {
  if (target == nullptr) return nullptr;
  // Each type has at most one pointer node, so asking twice for a pointer to the same target
  // returns the same node. A size recorded on it therefore shows for all its users.
  if (target->pointer != nullptr) return target->pointer;
  debug_type *t = make_type(info, DEBUG_KIND_POINTER, 0);
  t->u.kpointer = target;
  target->pointer = t;
  return t;
}

debug_type *debug_make_function_type(debug_handle *info, debug_type *return_type, debug_type **arg_types,
                                     bool varargs) {
  if (return_type == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_FUNCTION, 0);
  debug_function_type *f = alloc<debug_function_type>(info);
  f->return_type = return_type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

// Unlike pointers, references are not cached, and each call makes a new node.
debug_type *debug_make_reference_type(debug_handle *info, debug_type *target) {
  if (target == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_REFERENCE, 0);
  t->u.kreference = target;
  return t;
}

debug_type *debug_make_range_type(debug_handle *info, debug_type *base, int64_t lower, int64_t upper) {
  if (base == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_RANGE, 0);
  debug_range_type *r = alloc<debug_range_type>(info);
  r->type = base;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type *debug_make_array_type(debug_handle *info, debug_type *element, debug_type *range, int64_t lower,
                                  int64_t upper, bool stringp) {
  if (element == nullptr || range == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_ARRAY, 0);
  debug_array_type *a = alloc<debug_array_type>(info);
  a->element_type = element;
  a->range_type = range;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type *debug_make_set_type(debug_handle *info, debug_type *element, bool bitstringp) {
  if (element == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_SET, 0);
  debug_set_type *s = alloc<debug_set_type>(info);
  s->type = element;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type *debug_make_offset_type(debug_handle *info, debug_type *base, debug_type *target) {
  if (base == nullptr || target == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_OFFSET, 0);
  debug_offset_type *o = alloc<debug_offset_type>(info);
  o->base_type = base;
  o->target_type = target;
  t->u.koffset = o;
  return t;
}

// Only the return type is required; a null domain is stored as it is.
debug_type *debug_make_method_type(debug_handle *info, debug_type *return_type, debug_type *domain,
                                   debug_type **arg_types, bool varargs) {
  if (return_type == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_METHOD, 0);
  debug_method_type *m = alloc<debug_method_type>(info);
  m->return_type = return_type;
  m->domain_type = domain;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

// The node's own size stays unknown, and debug_get_type_size does not look through const, so it
// reports 0 unless a size is recorded on this node.
debug_type *debug_make_const_type(debug_handle *info, debug_type *target) {
  if (target == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_CONST, 0);
  t->u.kconst = target;
  return t;
}

debug_type *debug_make_volatile_type(debug_handle *info, debug_type *target) {
  if (target == nullptr) return nullptr;
  debug_type *t = make_type(info, DEBUG_KIND_VOLATILE, 0);
  t->u.kvolatile = target;
  return t;
}

// Makes a placeholder for a tag whose definition has not been seen. Only kinds that can carry a
// tag are accepted.
debug_type *debug_make_undefined_tagged_type(debug_handle *info, const char *name, debug_type_kind kind) {
  if (name == nullptr) return nullptr;
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM: break;
    default: debug_error(_("debug_make_undefined_type: unsupported kind")); return nullptr;
  }
  // The inner node has size 0 and a null detail pointer, so code that reads members must check for
  // it, as debug_get_fields does.
  return debug_tag_type(info, name, make_type(info, kind, 0));
}

bool debug_record_type_size(debug_handle *, debug_type *type, unsigned int size) {
  // Setting a size for the first time is silent. Going from 4 to 8 prints the warning and still
  // leaves 8. Only the node passed in changes, not a type it names.
  if (type->size != 0 && type->size != size)
    fprintf(stderr, _("Warning: changing type size from %d to %d\n"), int(type->size), int(size));
  type->size = size;
  return true;
}

// Members.

debug_field *debug_make_field(debug_handle *info, const char *name, debug_type *type, kodo_vma bitpos, kodo_vma bitsize,
                              debug_visibility visibility) {
  // The static_member flag stays false from the zero fill, which tells readers that the bit
  // position and size are the valid half of the union.
  debug_field *f = alloc<debug_field>(info);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->u.f.bitpos = uint32_t(bitpos);
  f->u.f.bitsize = uint32_t(bitsize);
  return f;
}

debug_field *debug_make_static_member(debug_handle *info, const char *name, debug_type *type, const char *physname,
                                      debug_visibility visibility) {
  debug_field *f = alloc<debug_field>(info);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  // Switches the union to the physical name; the bit position getters test this flag before they
  // read.
  f->static_member = true;
  f->u.s.physname = physname;
  return f;
}

debug_baseclass *debug_make_baseclass(debug_handle *info, debug_type *type, kodo_vma bitpos, bool is_virtual,
                                      debug_visibility visibility) {
  debug_baseclass *b = alloc<debug_baseclass>(info);
  b->type = type;
  b->bitpos = uint32_t(bitpos);
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

debug_method *debug_make_method(debug_handle *info, const char *name, debug_method_variant **variants) {
  debug_method *m = alloc<debug_method>(info);
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant *debug_make_method_variant(debug_handle *info, const char *physname, debug_type *type,
                                                debug_visibility visibility, bool constp, bool volatilep,
                                                kodo_vma voffset, debug_type *context) {
  debug_method_variant *m = alloc<debug_method_variant>(info);
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  m->voffset = voffset;
  m->context = context;
  return m;
}

// A static method has no place in a virtual table, so it is stored as an ordinary variant with an
// all-ones offset and no context.
debug_method_variant *debug_make_static_method_variant(debug_handle *info, const char *physname, debug_type *type,
                                                       debug_visibility visibility, bool constp, bool volatilep) {
  return debug_make_method_variant(info, physname, type, visibility, constp, volatilep, ~kodo_vma(0), nullptr);
}

// Finding and reading.

debug_type *debug_find_named_type(debug_handle *info, const char *name) {
  if (info->current_unit == nullptr) {
    debug_error(_("debug_find_named_type: no current compilation unit"));
    return nullptr;
  }
  // Typedefs are only ever recorded in a file's globals, so the locals of
  // the open blocks hold none.
  auto it = info->named_types.find(debug_unit_name_key{info->current_unit, name});
  // A lookup with find leaves the index untouched on a miss, where the bracket operator would add
  // a null entry.
  if (it == info->named_types.end()) return nullptr;
  return it->second->u.type;
}

// DEBUG_KIND_ILLEGAL asks for a tag of any kind and is answered from the index.
debug_type *debug_find_tagged_type(debug_handle *info, const char *name, debug_type_kind kind) {
  if (kind == DEBUG_KIND_ILLEGAL) {
    auto it = info->tagged_types.find(name);
    return it == info->tagged_types.end() ? nullptr : it->second->u.tag;
  }
  // The index holds only the first tag of each name, which may have another kind. With a struct
  // node first and an enum node later, a search for the enum has to walk past the struct.
  for (debug_unit *u = info->units; u != nullptr; u = u->next)
    for (debug_file *f = u->files; f != nullptr; f = f->next)
      if (f->globals != nullptr)
        for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
          if (n->kind == DEBUG_OBJECT_TAG && debug_get_type_kind(info, n->u.tag) == kind && strcmp(n->name, name) == 0)
            return n->u.tag;
  return nullptr;
}

namespace {

// Follows one step of an indirect, named or tagged type; null when the
// type is none of these or its slot is still empty.
debug_type *naming_step(debug_type *t) {
  switch (t->kind) {
    case DEBUG_KIND_INDIRECT: return *t->u.kindirect->slot;
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED: return t->u.knamed->type;
    default: return nullptr;
  }
}

}  // namespace

// Peels indirect, named and tagged nodes until something else is reached; const, pointer and the
// like are not peeled. An indirect node with an empty slot is returned itself. Null means a null
// input or a chain that loops.
debug_type *debug_get_real_type(debug_handle *info, debug_type *type) {
  // Short chains are checked against the types seen so far; a long one
  // (only from damaged input) against a hash set.
  constexpr int short_chain = 32;
  debug_type *seen[short_chain];
  int count = 0;
  std::unordered_set<debug_type *> many;

  debug_type *t = type;
  while (t != nullptr) {
    debug_type *next = naming_step(t);
    if (next == nullptr) return t;
    bool cycle = false;
    if (count < short_chain) {
      // For a chain from A to B and back to A, the third step finds A in the first place and
      // stops.
      for (int i = 0; i < count; i++)
        if (seen[i] == t) cycle = true;
      seen[count++] = t;
    } else {
      // At the 33rd node the set is first seeded with the 32 already seen, so a loop back into the
      // early part is still found. After that a failed insert means a repeat.
      if (many.empty()) many.insert(seen, seen + short_chain);
      cycle = !many.insert(t).second;
    }
    if (cycle) {
      // This cannot hang on the loop being reported, because debug_get_type_name limits its own
      // steps.
      const char *name = debug_get_type_name(info, t);
      fprintf(stderr, _("debug_get_real_type: circular debug information for %s\n"), name != nullptr ? name : "(null)");
      return nullptr;
    }
    t = next;
  }
  return nullptr;
}

debug_type_kind debug_get_type_kind(debug_handle *info, debug_type *type) {
  if (type == nullptr) return DEBUG_KIND_ILLEGAL;
  type = debug_get_real_type(info, type);
  return type == nullptr ? DEBUG_KIND_ILLEGAL : type->kind;
}

const char *debug_get_type_name(debug_handle *, debug_type *type) {
  // Indirect chains are followed a bounded number of steps: a chain that
  // leads back to itself has no name.
  for (unsigned int steps = 0; type != nullptr && steps < DEBUG_MAX_TYPE_DEPTH; steps++) {
    if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) return type->u.knamed->name->name;
    if (type->kind != DEBUG_KIND_INDIRECT) return nullptr;
    // Nothing is behind the slot yet, so the tag given at creation is the best name there is.
    if (*type->u.kindirect->slot == nullptr) return type->u.kindirect->tag;
    type = *type->u.kindirect->slot;
  }
  return nullptr;
}

// Returns the first nonzero size along the naming chain, so a size recorded on a typedef wins over
// that of the type behind it. The step limit makes a looping chain end with 0, without the message
// debug_get_real_type prints.
kodo_vma debug_get_type_size(debug_handle *, debug_type *type) {
  for (unsigned int steps = 0; type != nullptr && steps < DEBUG_MAX_TYPE_DEPTH; steps++) {
    if (type->size != 0) return type->size;
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT: type = *type->u.kindirect->slot; break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED: type = type->u.knamed->type; break;
      default: return 0;
    }
  }
  return 0;
}

debug_type *debug_get_return_type(debug_handle *info, debug_type *type) {
  if (type == nullptr) return nullptr;
  debug_type *t = debug_get_real_type(info, type);
  if (t == nullptr) return nullptr;
  switch (t->kind) {
    case DEBUG_KIND_FUNCTION: return t->u.kfunction->return_type;
    case DEBUG_KIND_METHOD: return t->u.kmethod->return_type;
    default: return nullptr;
  }
}

debug_type **debug_get_parameter_types(debug_handle *info, debug_type *type, bool *varargs) {
  if (type == nullptr) return nullptr;
  debug_type *t = debug_get_real_type(info, type);
  if (t == nullptr) return nullptr;
  switch (t->kind) {
    // The flag is written only for functions and methods; on the null returns the caller's
    // variable keeps its old value.
    case DEBUG_KIND_FUNCTION: *varargs = t->u.kfunction->varargs; return t->u.kfunction->arg_types;
    case DEBUG_KIND_METHOD: *varargs = t->u.kmethod->varargs; return t->u.kmethod->arg_types;
    default: return nullptr;
  }
}

// Takes off one pointer, reference, const or volatile layer after the naming nodes. The result may
// itself be a named type.
debug_type *debug_get_target_type(debug_handle *info, debug_type *type) {
  if (type == nullptr) return nullptr;
  debug_type *t = debug_get_real_type(info, type);
  if (t == nullptr) return nullptr;
  switch (t->kind) {
    case DEBUG_KIND_POINTER: return t->u.kpointer;
    case DEBUG_KIND_REFERENCE: return t->u.kreference;
    case DEBUG_KIND_CONST: return t->u.kconst;
    case DEBUG_KIND_VOLATILE: return t->u.kvolatile;
    default: return nullptr;
  }
}

debug_field **debug_get_fields(debug_handle *info, debug_type *type) {
  if (type == nullptr) return nullptr;
  debug_type *t = debug_get_real_type(info, type);
  if (t == nullptr) return nullptr;
  switch (t->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    // Placeholders from debug_make_undefined_tagged_type have no class record, so they report no
    // fields.
    case DEBUG_KIND_UNION_CLASS: return t->u.kclass != nullptr ? t->u.kclass->fields : nullptr;
    default: return nullptr;
  }
}

debug_type *debug_get_field_type(debug_handle *, debug_field *field) {
  return field == nullptr ? nullptr : field->type;
}

const char *debug_get_field_name(debug_handle *, debug_field *field) {
  return field == nullptr ? nullptr : field->name;
}

// All ones is the answer for a null or static field, since 0 is a valid position.
kodo_vma debug_get_field_bitpos(debug_handle *, debug_field *field) {
  if (field == nullptr || field->static_member) return ~kodo_vma(0);
  return field->u.f.bitpos;
}

kodo_vma debug_get_field_bitsize(debug_handle *, debug_field *field) {
  if (field == nullptr || field->static_member) return ~kodo_vma(0);
  return field->u.f.bitsize;
}

debug_visibility debug_get_field_visibility(debug_handle *, debug_field *field) {
  return field == nullptr ? DEBUG_VISIBILITY_IGNORE : field->visibility;
}

// Only static members have a physical name; for an ordinary field the same union bytes hold the
// bit position.
const char *debug_get_field_physname(debug_handle *, debug_field *field) {
  if (field == nullptr || !field->static_member) return nullptr;
  return field->u.s.physname;
}
