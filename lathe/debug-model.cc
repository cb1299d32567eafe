// The debugging-information model: compilation units, their files, named
// objects, functions with their blocks, line numbers and the type graph, as
// the readers build them.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lathe/debug-internal.h"
#include "lathe/lathecomm.h"
#include "quill/quill.h"

namespace {

// Zero fill is what gives new records their null links, false flags and empty unions; later code
// relies on that without setting them. No constructor runs, so T must be a plain record.
template <typename T>
T *
fresh (void)
{
  return (T *) xcalloc (1, sizeof (T));
}

// The union stays zeroed here, so a kind with a payload must have it attached by the caller; a
// struct made without one is a type whose definition is not known.
debug_type
make_type (debug_type_kind kind, unsigned int size)
{
  debug_type t = fresh<debug_type_s> ();
  t->kind = kind;
  t->size = size;
  return t;
}

// Makes the namespace on first use. The tail must be aimed at the new record's own list head, or
// the first append would write through a null pointer.
debug_namespace *
namespace_of (debug_namespace **slot)
{
  if (*slot == nullptr)
    {
      *slot = fresh<debug_namespace> ();
      (*slot)->tail = &(*slot)->list;
    }
  return *slot;
}

// Appends in constant time and returns the name with its union still zero; the caller must store
// the object that matches KIND. Names are kept in the order added and duplicates are not rejected,
// so a search from the head finds the oldest.
debug_name *
add_to_namespace (debug_namespace **nsp, const char *name,
                  debug_object_kind kind, debug_object_linkage linkage)
{
  debug_name *n = fresh<debug_name> ();
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;
  debug_namespace *ns = namespace_of (nsp);
  *ns->tail = n;
  ns->tail = &n->next;
  return n;
}

// Picks the innermost open block when there is one, else the current file's globals. Constants
// recorded inside a function thus stay local to the block they appear in.
debug_name *
add_to_current_namespace (debug_handle *info, const char *name,
                          debug_object_kind kind,
                          debug_object_linkage linkage)
{
  if (info->current_unit == nullptr || info->current_file == nullptr)
    {
      debug_error (_("debug_add_to_current_namespace: no current file"));
      return nullptr;
    }
  debug_namespace **nsp = info->current_block != nullptr
                            ? &info->current_block->locals
                            : &info->current_file->globals;
  return add_to_namespace (nsp, name, kind, linkage);
}

}  // namespace

void
debug_error (const char *message)
{
  fprintf (stderr, "%s\n", message);
}

debug_handle *
debug_init (void)
{
  return fresh<debug_handle> ();
}

// Opens a new unit even when NAME was used before, since no earlier unit is searched. The unit
// starts with one file, which becomes current.
bool
debug_set_filename (debug_handle *info, const char *name)
{
  if (name == nullptr)
    name = "";
  debug_file *file = fresh<debug_file> ();
  file->filename = name;
  debug_unit *unit = fresh<debug_unit> ();
  unit->files = file;
  if (info->current_unit == nullptr)
    info->units = unit;
  else
    info->current_unit->next = unit;
  info->current_unit = unit;
  info->current_file = file;
  // State from the previous unit is dropped, a function still open included: its block keeps the
  // all-ones end. Clearing current_lineno makes the first line of this unit start a list of its
  // own.
  info->current_function = nullptr;
  info->current_block = nullptr;
  info->current_lineno = nullptr;
  return true;
}

// Makes NAME the current file of the unit, reusing the record when the name was seen before. With
// a.c open, a switch to b.h and back to a.c adds one record and ends on the first one.
bool
debug_start_source (debug_handle *info, const char *name)
{
  if (info->current_unit == nullptr)
    {
      debug_error (_("debug_start_source: no debug_set_filename call"));
      return false;
    }
  if (name == nullptr)
    name = "";
  // The first two characters are compared before strcmp is called. An empty name skips the second
  // test, as it has no character after its terminator to read.
  for (debug_file *f = info->current_unit->files; f != nullptr; f = f->next)
    if (f->filename[0] == name[0]
        && (name[0] == '\0' || f->filename[1] == name[1])
        && strcmp (f->filename, name) == 0)
      {
        info->current_file = f;
        return true;
      }
  debug_file *f = fresh<debug_file> ();
  f->filename = name;
  // Starting from the current file rather than the head still reaches the end, as both are on the
  // same list.
  debug_file **pf = &info->current_file->next;
  while (*pf != nullptr)
    pf = &(*pf)->next;
  *pf = f;
  info->current_file = f;
  return true;
}

// Opens a function together with its outermost block and makes both current, so that later locals
// and nested blocks attach to it until debug_end_function. The name goes to the file's globals
// even for a static function; the linkage tells the two apart.
bool
debug_record_function (debug_handle *info, const char *name,
                       debug_type return_type, bool global, uint64_t addr)
{
  if (name == nullptr)
    name = "";
  if (return_type == nullptr)
    return false;
  if (info->current_unit == nullptr)
    {
      debug_error (_("debug_record_function: no debug_set_filename call"));
      return false;
    }
  debug_function *f = fresh<debug_function> ();
  f->return_type = return_type;
  debug_block *b = fresh<debug_block> ();
  b->start = addr;
  // All ones marks the block as open until its end address is recorded.
  b->end = (uint64_t) -1;
  f->blocks = b;
  info->current_function = f;
  info->current_block = b;
  debug_name *n = add_to_namespace (&info->current_file->globals, name,
                                    DEBUG_OBJECT_FUNCTION,
                                    global ? DEBUG_LINKAGE_GLOBAL
                                           : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

// Appends to the current function's list, so the order of the calls is the order of the
// parameters. A null name or type fails without a message; a missing function is reported.
bool
debug_record_parameter (debug_handle *info, const char *name, debug_type type,
                        debug_parm_kind kind, uint64_t val)
{
  if (name == nullptr || type == nullptr)
    return false;
  if (info->current_unit == nullptr || info->current_function == nullptr)
    {
      debug_error (_("debug_record_parameter: no current function"));
      return false;
    }
  debug_parameter *p = fresh<debug_parameter> ();
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->val = val;
  debug_parameter **pp = &info->current_function->parameters;
  while (*pp != nullptr)
    pp = &(*pp)->next;
  *pp = p;
  return true;
}

bool
debug_end_function (debug_handle *info, uint64_t addr)
{
  if (info->current_unit == nullptr || info->current_block == nullptr
      || info->current_function == nullptr)
    {
      debug_error (_("debug_end_function: no current function"));
      return false;
    }
  // A parent means the current block is nested. After a function start and one debug_start_block,
  // a single debug_end_block is needed before this test lets the function close.
  if (info->current_block->parent != nullptr)
    {
      debug_error (_("debug_end_function: some blocks were not closed"));
      return false;
    }
  info->current_block->end = addr;
  info->current_function = nullptr;
  info->current_block = nullptr;
  return true;
}

// Nests the new block under the current one, after its earlier siblings, and descends into it. The
// outermost block comes from debug_record_function, so this fails outside a function.
bool
debug_start_block (debug_handle *info, uint64_t addr)
{
  if (info->current_unit == nullptr || info->current_block == nullptr)
    {
      debug_error (_("debug_start_block: no current block"));
      return false;
    }
  debug_block *b = fresh<debug_block> ();
  b->parent = info->current_block;
  b->start = addr;
  b->end = (uint64_t) -1;
  debug_block **pb = &info->current_block->children;
  while (*pb != nullptr)
    pb = &(*pb)->next;
  *pb = b;
  info->current_block = b;
  return true;
}

// Steps back to the parent, so blocks close innermost first and the next debug_start_block makes a
// sibling.
bool
debug_end_block (debug_handle *info, uint64_t addr)
{
  if (info->current_unit == nullptr || info->current_block == nullptr)
    {
      debug_error (_("debug_end_block: no current block"));
      return false;
    }
  debug_block *parent = info->current_block->parent;
  if (parent == nullptr)
    {
      debug_error (_("debug_end_block: attempt to close top level block"));
      return false;
    }
  info->current_block->end = addr;
  info->current_block = parent;
  return true;
}

// Lines are packed ten to a block. The first ten calls for a file fill one block; the eleventh
// finds no free slot and opens another, linked after it.
bool
debug_record_line (debug_handle *info, unsigned long lineno, uint64_t addr)
{
  if (info->current_unit == nullptr)
    {
      debug_error (_("debug_record_line: no current unit"));
      return false;
    }
  debug_lineno *l = info->current_lineno;
  // A block belongs to one file. After a switch from a.c to b.h, or back again, the next line
  // opens a new block even if older ones have free slots, which keeps the list in the order the
  // lines were recorded.
  if (l != nullptr && l->file == info->current_file)
    for (int i = 0; i < DEBUG_LINENO_COUNT; i++)
      if (l->linenos[i] == (unsigned long) -1)
        {
          l->linenos[i] = lineno;
          l->addrs[i] = addr;
          return true;
        }
  l = fresh<debug_lineno> ();
  l->file = info->current_file;
  l->linenos[0] = lineno;
  l->addrs[0] = addr;
  // Zero fill is not enough here: the search above takes all ones as free, so the nine remaining
  // slots must be set.
  for (int i = 1; i < DEBUG_LINENO_COUNT; i++)
    {
      l->linenos[i] = (unsigned long) -1;
      l->addrs[i] = (uint64_t) -1;
    }
  if (info->current_lineno != nullptr)
    info->current_lineno->next = l;
  else
    info->current_unit->linenos = l;
  info->current_lineno = l;
  return true;
}

bool
debug_start_common_block (debug_handle *, const char *)
{
  debug_error (_("debug_start_common_block: not implemented"));
  return false;
}

bool
debug_end_common_block (debug_handle *, const char *)
{
  debug_error (_("debug_end_common_block: not implemented"));
  return false;
}

bool
debug_record_int_const (debug_handle *info, const char *name, uint64_t val)
{
  if (name == nullptr)
    return false;
  debug_name *n = add_to_current_namespace (info, name, DEBUG_OBJECT_INT_CONSTANT,
                                            DEBUG_LINKAGE_NONE);
  if (n == nullptr)
    return false;
  n->u.int_constant = val;
  return true;
}

bool
debug_record_float_const (debug_handle *info, const char *name, double val)
{
  if (name == nullptr)
    return false;
  debug_name *n = add_to_current_namespace (info, name,
                                            DEBUG_OBJECT_FLOAT_CONSTANT,
                                            DEBUG_LINKAGE_NONE);
  if (n == nullptr)
    return false;
  n->u.float_constant = val;
  return true;
}

bool
debug_record_typed_const (debug_handle *info, const char *name,
                          debug_type type, uint64_t val)
{
  if (name == nullptr || type == nullptr)
    return false;
  debug_name *n = add_to_current_namespace (info, name,
                                            DEBUG_OBJECT_TYPED_CONSTANT,
                                            DEBUG_LINKAGE_NONE);
  if (n == nullptr)
    return false;
  debug_typed_constant *tc = fresh<debug_typed_constant> ();
  tc->type = type;
  tc->val = val;
  n->u.typed_constant = tc;
  return true;
}

bool
debug_record_label (debug_handle *, const char *, debug_type, uint64_t)
{
  debug_error (_("debug_record_label: not implemented"));
  return false;
}

// Global and static variables go to the file's globals even while a block is open; every other
// kind goes to the open block with automatic linkage, or to the globals when no block is open.
bool
debug_record_variable (debug_handle *info, const char *name, debug_type type,
                       debug_var_kind kind, uint64_t val)
{
  if (name == nullptr || type == nullptr)
    return false;
  if (info->current_unit == nullptr || info->current_file == nullptr)
    {
      debug_error (_("debug_record_variable: no current file"));
      return false;
    }
  debug_namespace **nsp;
  debug_object_linkage linkage;
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC)
    {
      nsp = &info->current_file->globals;
      linkage = kind == DEBUG_VAR_GLOBAL ? DEBUG_LINKAGE_GLOBAL
                                         : DEBUG_LINKAGE_STATIC;
    }
  else
    {
      nsp = info->current_block != nullptr ? &info->current_block->locals
                                           : &info->current_file->globals;
      linkage = DEBUG_LINKAGE_AUTOMATIC;
    }
  debug_name *n = add_to_namespace (nsp, name, DEBUG_OBJECT_VARIABLE, linkage);
  debug_variable *v = fresh<debug_variable> ();
  v->kind = kind;
  v->type = type;
  v->val = val;
  n->u.variable = v;
  return true;
}

// --- Types ------------------------------------------------------------------

debug_type
debug_make_indirect_type (debug_handle *, debug_type *slot, const char *tag)
{
  // Serves forward references: the slot may be empty now and be filled once the type is known,
  // because its address is kept and not its present content.
  debug_type t = make_type (DEBUG_KIND_INDIRECT, 0);
  debug_indirect_type *i = fresh<debug_indirect_type> ();
  i->slot = slot;
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type
debug_make_void_type (debug_handle *)
{
  return make_type (DEBUG_KIND_VOID, 0);
}

debug_type
debug_make_int_type (debug_handle *, unsigned int size, bool unsignedp)
{
  debug_type t = make_type (DEBUG_KIND_INT, size);
  t->u.kint = unsignedp;
  return t;
}

debug_type
debug_make_float_type (debug_handle *, unsigned int size)
{
  return make_type (DEBUG_KIND_FLOAT, size);
}

debug_type
debug_make_bool_type (debug_handle *, unsigned int size)
{
  return make_type (DEBUG_KIND_BOOL, size);
}

debug_type
debug_make_complex_type (debug_handle *, unsigned int size)
{
  return make_type (DEBUG_KIND_COMPLEX, size);
}

// FIELDS is kept as passed, not copied, so the caller must leave it in place for as long as the
// type is used. Base classes, methods and vptrbase stay null.
debug_type
debug_make_struct_type (debug_handle *, bool structp, uint64_t size,
                        debug_field *fields)
{
  debug_type t = make_type (structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION,
                            (unsigned int) size);
  debug_class_type *c = fresh<debug_class_type> ();
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type
debug_make_object_type (debug_handle *, bool structp, uint64_t size,
                        debug_field *fields, debug_baseclass *baseclasses,
                        debug_method *methods, debug_type vptrbase,
                        bool ownvptr)
{
  debug_type t = make_type (structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS,
                            (unsigned int) size);
  debug_class_type *c = fresh<debug_class_type> ();
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // With OWNVPTR the class refers to itself and VPTRBASE is ignored, so code that follows this
  // link must expect to arrive back at the same type.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

debug_type
debug_make_enum_type (debug_handle *, const char **names, int64_t *values)
{
  debug_type t = make_type (DEBUG_KIND_ENUM, 0);
  debug_enum_type *e = fresh<debug_enum_type> ();
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

// At most one pointer type is made for a type: the first call stores it in the target, and later
// calls return it. Two requests for a pointer to the same int type thus share one record.
debug_type
debug_make_pointer_type (debug_handle *, debug_type type)
{
  if (type == nullptr)
    return nullptr;
  if (type->pointer != nullptr)
    return type->pointer;
  debug_type t = make_type (DEBUG_KIND_POINTER, 0);
  t->u.kpointer = type;
  type->pointer = t;
  return t;
}

debug_type
debug_make_function_type (debug_handle *, debug_type return_type,
                          debug_type *arg_types, bool varargs)
{
  if (return_type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_FUNCTION, 0);
  debug_function_type *f = fresh<debug_function_type> ();
  f->return_type = return_type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

namespace {

// Reference, const and volatile types carry just a target. Storing it through kpointer serves all
// three, since their union members have the same type, and debug_get_target_type reads it back the
// same way. No wrapper is cached, so two calls give two records.
debug_type
wrap (debug_type_kind kind, debug_type target)
{
  if (target == nullptr)
    return nullptr;
  debug_type t = make_type (kind, 0);
  t->u.kpointer = target;
  return t;
}

}  // namespace

debug_type
debug_make_reference_type (debug_handle *, debug_type type)
{
  return wrap (DEBUG_KIND_REFERENCE, type);
}

debug_type
debug_make_const_type (debug_handle *, debug_type type)
{
  return wrap (DEBUG_KIND_CONST, type);
}

debug_type
debug_make_volatile_type (debug_handle *, debug_type type)
{
  return wrap (DEBUG_KIND_VOLATILE, type);
}

debug_type
debug_make_range_type (debug_handle *, debug_type type, int64_t lower,
                       int64_t upper)
{
  if (type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_RANGE, 0);
  debug_range_type *r = fresh<debug_range_type> ();
  r->type = type;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type
debug_make_array_type (debug_handle *, debug_type element_type,
                       debug_type range_type, int64_t lower, int64_t upper,
                       bool stringp)
{
  if (element_type == nullptr || range_type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_ARRAY, 0);
  debug_array_type *a = fresh<debug_array_type> ();
  a->element_type = element_type;
  a->range_type = range_type;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type
debug_make_set_type (debug_handle *, debug_type type, bool bitstringp)
{
  if (type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_SET, 0);
  debug_set_type *s = fresh<debug_set_type> ();
  s->type = type;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type
debug_make_offset_type (debug_handle *, debug_type base_type,
                        debug_type target_type)
{
  if (base_type == nullptr || target_type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_OFFSET, 0);
  debug_offset_type *o = fresh<debug_offset_type> ();
  o->base_type = base_type;
  o->target_type = target_type;
  t->u.koffset = o;
  return t;
}

debug_type
debug_make_method_type (debug_handle *, debug_type return_type,
                        debug_type domain_type, debug_type *arg_types,
                        bool varargs)
{
  if (return_type == nullptr)
    return nullptr;
  debug_type t = make_type (DEBUG_KIND_METHOD, 0);
  debug_method_type *m = fresh<debug_method_type> ();
  m->return_type = return_type;
  m->domain_type = domain_type;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

// Makes a tagged type whose target has no definition: size 0 and a null payload. Code that reads
// such a type must cope with that, as debug_get_fields does.
debug_type
debug_make_undefined_tagged_type (debug_handle *info, const char *name,
                                  debug_type_kind kind)
{
  if (name == nullptr)
    return nullptr;
  switch (kind)
    {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM:
      break;
    default:
      debug_error (_("debug_make_undefined_type: unsupported kind"));
      return nullptr;
    }
  return debug_tag_type (info, name, make_type (kind, 0));
}

debug_baseclass
debug_make_baseclass (debug_handle *, debug_type type, uint64_t bitpos,
                      bool is_virtual, debug_visibility visibility)
{
  debug_baseclass b = fresh<debug_baseclass_s> ();
  b->type = type;
  b->bitpos = (unsigned int) bitpos;
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

debug_field
debug_make_field (debug_handle *, const char *name, debug_type type,
                  uint64_t bitpos, uint64_t bitsize,
                  debug_visibility visibility)
{
  debug_field f = fresh<debug_field_s> ();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->u.f.bitpos = (unsigned int) bitpos;
  f->u.f.bitsize = (unsigned int) bitsize;
  return f;
}

debug_field
debug_make_static_member (debug_handle *, const char *name, debug_type type,
                          const char *physname, debug_visibility visibility)
{
  debug_field f = fresh<debug_field_s> ();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  // The flag must go with physname: the bit position readers would otherwise take part of the
  // pointer for a number.
  f->static_member = true;
  f->u.s.physname = physname;
  return f;
}

debug_method
debug_make_method (debug_handle *, const char *name,
                   debug_method_variant *variants)
{
  debug_method m = fresh<debug_method_s> ();
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant
debug_make_method_variant (debug_handle *, const char *physname,
                           debug_type type, debug_visibility visibility,
                           bool constp, bool volatilep, uint64_t voffset,
                           debug_type context)
{
  debug_method_variant m = fresh<debug_method_variant_s> ();
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  m->voffset = voffset;
  m->context = context;
  return m;
}

debug_method_variant
debug_make_static_method_variant (debug_handle *, const char *physname,
                                  debug_type type, debug_visibility visibility,
                                  bool constp, bool volatilep)
{
  debug_method_variant m = fresh<debug_method_variant_s> ();
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  // No separate flag marks a static variant, so an ordinary one must not be given this offset. The
  // context stays null.
  m->voffset = (uint64_t) -1;
  return m;
}

namespace {

// A typedef or tag of TYPE, named in the current file's globals.
debug_type
make_named (debug_handle *info, const char *name, debug_type type,
            debug_type_kind kind, debug_object_kind object)
{
  debug_type t = make_type (kind, 0);
  debug_named_type *n = fresh<debug_named_type> ();
  n->type = type;
  t->u.knamed = n;
  debug_name *nm = add_to_namespace (&info->current_file->globals, name,
                                     object, DEBUG_LINKAGE_NONE);
  nm->u.type = t;
  n->name = nm;
  return t;
}

}  // namespace

// Does not look for an existing NAME: a second call makes a second named type, and a search of the
// unit yields whichever stands first in file order.
debug_type
debug_name_type (debug_handle *info, const char *name, debug_type type)
{
  if (name == nullptr || type == nullptr)
    return nullptr;
  if (info->current_unit == nullptr || info->current_file == nullptr)
    {
      debug_error (_("debug_name_type: no current file"));
      return nullptr;
    }
  return make_named (info, name, type, DEBUG_KIND_NAMED, DEBUG_OBJECT_TYPE);
}

// Giving a tagged type its own tag again returns it unchanged, while a different tag is an error.
// A named type over a tagged one is not looked through, so it can still be given a tag of its own.
debug_type
debug_tag_type (debug_handle *info, const char *name, debug_type type)
{
  if (type == nullptr)
    return nullptr;
  if (info->current_file == nullptr)
    {
      debug_error (_("debug_tag_type: no current file"));
      return nullptr;
    }
  if (type->kind == DEBUG_KIND_TAGGED)
    {
      if (strcmp (type->u.knamed->name->name, name) == 0)
        return type;
      debug_error (_("debug_tag_type: extra tag attempted"));
      return nullptr;
    }
  return make_named (info, name, type, DEBUG_KIND_TAGGED, DEBUG_OBJECT_TAG);
}

// Size 0 counts as unset, so going from 0 to 4 is silent while 4 to 8 prints a warning. The new
// size is stored in both cases and the result is true.
bool
debug_record_type_size (debug_handle *, debug_type type, unsigned int size)
{
  if (type->size != 0 && type->size != size)
    fprintf (stderr, _("Warning: changing type size from %d to %d\n"),
             type->size, size);
  type->size = size;
  return true;
}

// --- Finding and reading ----------------------------------------------------

debug_type
debug_find_named_type (debug_handle *info, const char *name)
{
  if (info->current_unit == nullptr)
    {
      debug_error (_("debug_find_named_type: no current compilation unit"));
      return nullptr;
    }
  // Inner blocks are searched before outer ones, then the files of the current unit in order, so
  // the innermost match wins. Typedefs in other units are not seen.
  for (debug_block *b = info->current_block; b != nullptr; b = b->parent)
    if (b->locals != nullptr)
      for (debug_name *n = b->locals->list; n != nullptr; n = n->next)
        if (n->kind == DEBUG_OBJECT_TYPE && n->name[0] == name[0]
            && strcmp (n->name, name) == 0)
          return n->u.type;
  for (debug_file *f = info->current_unit->files; f != nullptr; f = f->next)
    if (f->globals != nullptr)
      for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
        if (n->kind == DEBUG_OBJECT_TYPE && n->name[0] == name[0]
            && strcmp (n->name, name) == 0)
          return n->u.type;
  return nullptr;
}

// Unlike typedefs, tags are sought over every unit, so one made in an earlier unit is found, and
// the earliest match wins. DEBUG_KIND_ILLEGAL as KIND accepts any tag of that name. Block locals
// are left out, as tags are put in file globals.
debug_type
debug_find_tagged_type (debug_handle *info, const char *name,
                        debug_type_kind kind)
{
  for (debug_unit *u = info->units; u != nullptr; u = u->next)
    for (debug_file *f = u->files; f != nullptr; f = f->next)
      if (f->globals != nullptr)
        for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
          if (n->kind == DEBUG_OBJECT_TAG
              && (kind == DEBUG_KIND_ILLEGAL || n->u.tag->kind == kind)
              && n->name[0] == name[0] && strcmp (n->name, name) == 0)
            return n->u.tag;
  return nullptr;
}

namespace {

// The type an indirect type's slot holds, or none while it is empty.
debug_type
indirect_target (debug_type t)
{
  return t->u.kindirect->slot != nullptr ? *t->u.kindirect->slot : nullptr;
}

// Steps through naming kinds; a chain that comes back on itself ends the
// walk (reported by the caller).
template <typename Step>
bool
walk_names (debug_type type, std::vector<debug_type> &seen, Step step)
{
  // STEP gets the current type and either sets the next one and returns true, or returns false to
  // stop there. A false result from the walk means a type came up twice; a null next type ends it
  // normally. With A leading to B and B to A, the third pass finds A in SEEN and fails.
  while (type != nullptr)
    {
      for (debug_type s : seen)
        if (s == type)
          return false;
      seen.push_back (type);
      if (!step (type, &type))
        return true;
    }
  return true;
}

}  // namespace

debug_type
debug_get_real_type (debug_handle *info, debug_type type)
{
  std::vector<debug_type> seen;
  debug_type result = type;
  // RESULT follows the walk and ends on the last type reached. An indirect type with an empty slot
  // stops it, so the outcome is then the indirect type itself, not null.
  bool ok = walk_names (type, seen, [&result] (debug_type t, debug_type *next) {
    result = t;
    switch (t->kind)
      {
      case DEBUG_KIND_INDIRECT:
        if (indirect_target (t) == nullptr)
          return false;
        *next = indirect_target (t);
        return true;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        *next = t->u.knamed->type;
        return true;
      default:
        return false;
      }
  });
  if (!ok)
    {
      // The name lookup keeps its own list of types seen, so it also ends on this cycle; a cycle
      // of indirect types alone has no name and prints as empty.
      const char *name = debug_get_type_name (info, type);
      fprintf (stderr, _("debug_get_real_type: circular debug information for %s\n"),
               name != nullptr ? name : "");
      return nullptr;
    }
  return result;
}

namespace {

debug_type
real_type_or_none (debug_handle *info, debug_type type)
{
  return type != nullptr ? debug_get_real_type (info, type) : nullptr;
}

}  // namespace

// An illegal kind stands for both no type and a circular one. A typedef of a struct gives the
// struct's kind; a const struct gives const.
debug_type_kind
debug_get_type_kind (debug_handle *info, debug_type type)
{
  if (type == nullptr)
    return DEBUG_KIND_ILLEGAL;
  type = debug_get_real_type (info, type);
  return type == nullptr ? DEBUG_KIND_ILLEGAL : type->kind;
}

const char *
debug_get_type_name (debug_handle *, debug_type type)
{
  // Indirect chains from malformed input may loop: bounded by the nodes
  // seen.
  std::vector<debug_type> seen;
  // Stays null when no name is met, which covers unnamed types, pointers to named ones and cycles
  // of indirect types.
  const char *result = nullptr;
  walk_names (type, seen, [&result] (debug_type t, debug_type *next) {
    switch (t->kind)
      {
      case DEBUG_KIND_INDIRECT:
        if (indirect_target (t) == nullptr)
          {
            result = t->u.kindirect->tag;
            return false;
          }
        *next = indirect_target (t);
        return true;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        result = t->u.knamed->name->name;
        return false;
      default:
        return false;
      }
  });
  return result;
}

// The first size other than 0 on the way wins. A typedef of a 4-byte int has size 0 itself and
// yields 4; once debug_record_type_size gives the typedef 8, it yields 8. A cycle or an empty slot
// with no size on the way yields 0.
uint64_t
debug_get_type_size (debug_handle *, debug_type type)
{
  std::vector<debug_type> seen;
  uint64_t result = 0;
  walk_names (type, seen, [&result] (debug_type t, debug_type *next) {
    if (t->size != 0)
      {
        result = t->size;
        return false;
      }
    switch (t->kind)
      {
      case DEBUG_KIND_INDIRECT:
        if (indirect_target (t) == nullptr)
          return false;
        *next = indirect_target (t);
        return true;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        *next = t->u.knamed->type;
        return true;
      default:
        return false;
      }
  });
  return result;
}

debug_type
debug_get_return_type (debug_handle *info, debug_type type)
{
  type = real_type_or_none (info, type);
  if (type == nullptr)
    return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION)
    return type->u.kfunction->return_type;
  if (type->kind == DEBUG_KIND_METHOD)
    return type->u.kmethod->return_type;
  return nullptr;
}

// VARARGS is written just for function and method types, so a caller that reads it regardless must
// set it beforehand. A null result can also come from a function type made without an argument
// array.
const debug_type *
debug_get_parameter_types (debug_handle *info, debug_type type, bool *varargs)
{
  type = real_type_or_none (info, type);
  if (type == nullptr)
    return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION)
    {
      *varargs = type->u.kfunction->varargs;
      return type->u.kfunction->arg_types;
    }
  if (type->kind == DEBUG_KIND_METHOD)
    {
      *varargs = type->u.kmethod->varargs;
      return type->u.kmethod->arg_types;
    }
  return nullptr;
}

// Peels one level: for a pointer to a typedef of int the result is the typedef, not int.
debug_type
debug_get_target_type (debug_handle *info, debug_type type)
{
  type = real_type_or_none (info, type);
  if (type == nullptr)
    return nullptr;
  switch (type->kind)
    {
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      return type->u.kpointer;
    default:
      return nullptr;
    }
}

const debug_field *
debug_get_fields (debug_handle *info, debug_type type)
{
  type = real_type_or_none (info, type);
  if (type == nullptr)
    return nullptr;
  switch (type->kind)
    {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      // The payload is null for a type made by debug_make_undefined_tagged_type.
      return type->u.kclass != nullptr ? type->u.kclass->fields : nullptr;
    default:
      return nullptr;
    }
}

debug_type
debug_get_field_type (debug_handle *, debug_field field)
{
  return field != nullptr ? field->type : nullptr;
}

const char *
debug_get_field_name (debug_handle *, debug_field field)
{
  return field != nullptr ? field->name : nullptr;
}

// All ones means there is no bit position. A real one is widened from unsigned int, so with 32
// bits its largest value, 0xffffffff, cannot be mistaken for that.
uint64_t
debug_get_field_bitpos (debug_handle *, debug_field field)
{
  if (field == nullptr || field->static_member)
    return (uint64_t) -1;
  return field->u.f.bitpos;
}

// Static members hold physname in the same storage, so the flag is tested before the size is read.
uint64_t
debug_get_field_bitsize (debug_handle *, debug_field field)
{
  if (field == nullptr || field->static_member)
    return (uint64_t) -1;
  return field->u.f.bitsize;
}

debug_visibility
debug_get_field_visibility (debug_handle *, debug_field field)
{
  return field != nullptr ? field->visibility : DEBUG_VISIBILITY_IGNORE;
}

// The mirror of the bit accessors: an ordinary member gives null, since u.s is not the live half
// for it.
const char *
debug_get_field_physname (debug_handle *, debug_field field)
{
  if (field == nullptr || !field->static_member)
    return nullptr;
  return field->u.s.physname;
}
