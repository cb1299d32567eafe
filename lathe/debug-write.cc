// The walk of the debugging-information model: everything in a handle, in a
// fixed order, as calls on a table of writer callbacks.  Types come in
// postfix order; each typedef, tag and structure is written in full once per
// walk and by reference afterwards, and structures get ids that equal
// anonymous structures share.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lathe/debug-internal.h"
#include "lathe/lathecomm.h"
#include "quill/quill.h"

namespace {

// Carried by reference through the whole walk. The progress of the walk lives in the handle
// itself: the marks, the structure ids, the list of comparisons under way and the line-number
// position. Two walks over one handle therefore cannot overlap.
struct walk
{
  debug_handle *info;
  const debug_write_fns *fns;
  void *fhandle;
};

bool write_type (walk &w, debug_type type, debug_name *name);

// Writes the line entries that lie below ADDRESS and remembers in the handle where it stopped, so
// that the next call goes on from there. With entries at 0x10, 0x18 and 0x20 and an ADDRESS of
// 0x20, the first two are written and the third waits. Entries are taken in stored order, and the
// first one at or above ADDRESS ends the call even if a lower one follows.
bool
write_linenos (walk &w, uint64_t address)
{
  debug_handle *info = w.info;
  while (info->current_write_lineno != nullptr)
    {
      debug_lineno *l = info->current_write_lineno;
      while (info->current_write_lineno_index < DEBUG_LINENO_COUNT)
        {
          unsigned int i = info->current_write_lineno_index;
          // A line number of -1 ends the used part of a chunk, and the walk then moves to the next
          // chunk.
          if (l->linenos[i] == (unsigned long) -1)
            break;
          // An entry exactly at ADDRESS is held back, so a line at the start of a block comes out
          // after start_block, and a line at its end comes after end_block.
          if (l->addrs[i] >= address)
            return true;
          if (!w.fns->lineno (w.fhandle, l->file->filename, l->linenos[i],
                              l->addrs[i]))
            return false;
          info->current_write_lineno_index++;
        }
      // Chunk and index form one position, so the index has to go back to 0 whenever the chunk
      // changes.
      info->current_write_lineno = l->next;
      info->current_write_lineno_index = 0;
    }
  return true;
}

bool types_equal (debug_handle *info, debug_type t1, debug_type t2);

// Resolves indirect types for a comparison; a chain that loops or ends in
// an empty slot gives none.
debug_type
follow_indirect (debug_type t)
{
  // Remembers the indirect types already passed. For a chain A, B, A the list holds A and B when A
  // turns up again, and the result is null instead of an endless loop.
  std::vector<debug_type> seen;
  while (t != nullptr && t->kind == DEBUG_KIND_INDIRECT)
    {
      for (debug_type s : seen)
        if (s == t)
          return nullptr;
      seen.push_back (t);
      t = t->u.kindirect->slot != nullptr ? *t->u.kindirect->slot : nullptr;
    }
  return t;
}

// Compares two null-terminated lists element by element, in order. A missing list is equal to
// another missing list but not to an empty one, which keeps unknown arguments apart from no
// arguments.
bool
type_lists_equal (debug_handle *info, debug_type *a, debug_type *b)
{
  if ((a == nullptr) != (b == nullptr))
    return false;
  if (a == nullptr)
    return true;
  for (; *a != nullptr && *b != nullptr; a++, b++)
    if (!types_equal (info, *a, *b))
      return false;
  // Both lists must end together: {int} against {int, int} leaves the loop with one side at its
  // end and the other not.
  return *a == nullptr && *b == nullptr;
}

// Compares members in declaration order, so the same fields in another order make a different
// structure. The caller, types_equal, has already matched kind and size and put the pair on
// compare_list, which is what ends the recursion for structures that refer to themselves.
bool
class_types_equal (debug_handle *info, debug_type t1, debug_type t2)
{
  debug_class_type *c1 = t1->u.kclass;
  debug_class_type *c2 = t2->u.kclass;
  // A null kclass is a structure without a definition. Two of them are equal here, and one never
  // equals a defined structure.
  if (c1 == nullptr && c2 == nullptr)
    return true;
  if (c1 == nullptr || c2 == nullptr)
    return false;
  // An id above base_id was given during this walk, so sharing it means an earlier comparison
  // found the two equal. An id left over from an earlier walk proves nothing, and differing ids do
  // not decide the matter either, since the second structure may not be numbered yet.
  if (c1->id > info->base_id && c1->id == c2->id)
    return true;
  // After this test a list present on one side is present on the other, so the sections below look
  // at c1 alone before using both.
  if ((c1->fields == nullptr) != (c2->fields == nullptr)
      || (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr)
      || (c1->methods == nullptr) != (c2->methods == nullptr)
      || (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;
  if (c1->fields != nullptr)
    {
      debug_field *f1 = c1->fields, *f2 = c2->fields;
      for (; *f1 != nullptr && *f2 != nullptr; f1++, f2++)
        {
          // The cheap tests come before strcmp and the recursive type comparison. The name is read
          // without a null test, so each field needs one.
          debug_field a = *f1, b = *f2;
          if (a->name[0] != b->name[0] || a->visibility != b->visibility
              || a->static_member != b->static_member)
            return false;
          // static_member was found equal above, so both fields use the same part of u: a physical
          // name for static members, a bit position and size for the others.
          if (a->static_member)
            {
              if (strcmp (a->u.s.physname, b->u.s.physname) != 0)
                return false;
            }
          else if (a->u.f.bitpos != b->u.f.bitpos
                   || a->u.f.bitsize != b->u.f.bitsize)
            return false;
          if (strcmp (a->name, b->name) != 0
              || !types_equal (info, debug_get_real_type (info, a->type),
                               debug_get_real_type (info, b->type)))
            return false;
        }
      if (*f1 != nullptr || *f2 != nullptr)
        return false;
    }
  // When a class is its own vptrbase, this leads back to the pair being compared, which
  // types_equal finds on compare_list and accepts.
  if (c1->vptrbase != nullptr && !types_equal (info, c1->vptrbase, c2->vptrbase))
    return false;
  if (c1->baseclasses != nullptr)
    {
      debug_baseclass *b1 = c1->baseclasses, *b2 = c2->baseclasses;
      for (; *b1 != nullptr && *b2 != nullptr; b1++, b2++)
        if ((*b1)->bitpos != (*b2)->bitpos
            || (*b1)->is_virtual != (*b2)->is_virtual
            || (*b1)->visibility != (*b2)->visibility
            || !types_equal (info, (*b1)->type, (*b2)->type))
          return false;
      if (*b1 != nullptr || *b2 != nullptr)
        return false;
    }
  if (c1->methods != nullptr)
    {
      debug_method *m1 = c1->methods, *m2 = c2->methods;
      for (; *m1 != nullptr && *m2 != nullptr; m1++, m2++)
        {
          if ((*m1)->name[0] != (*m2)->name[0]
              || strcmp ((*m1)->name, (*m2)->name) != 0
              || ((*m1)->variants == nullptr) != ((*m2)->variants == nullptr))
            return false;
          // Both methods lack variants at this point, so the matching name is enough to make them
          // equal.
          if ((*m1)->variants == nullptr)
            continue;
          debug_method_variant *v1 = (*m1)->variants, *v2 = (*m2)->variants;
          for (; *v1 != nullptr && *v2 != nullptr; v1++, v2++)
            {
              debug_method_variant a = *v1, b = *v2;
              if (a->physname[0] != b->physname[0]
                  || a->visibility != b->visibility || a->constp != b->constp
                  || a->volatilep != b->volatilep || a->voffset != b->voffset
                  || (a->context == nullptr) != (b->context == nullptr)
                  || strcmp (a->physname, b->physname) != 0
                  || !types_equal (info, a->type, b->type)
                  || (a->context != nullptr
                      && !types_equal (info, a->context, b->context)))
                return false;
            }
          if (*v1 != nullptr || *v2 != nullptr)
            return false;
        }
      if (*m1 != nullptr || *m2 != nullptr)
        return false;
    }
  return true;
}

// Decides structural equality, recursing through the parts of a type. The tests before
// compare_list need no recursion guard of their own for simple kinds; the compound kinds below it
// are entered on the list first.
bool
types_equal (debug_handle *info, debug_type t1, debug_type t2)
{
  if (t1 == nullptr || t2 == nullptr)
    return t1 == nullptr && t2 == nullptr;
  if (t1->kind == DEBUG_KIND_INDIRECT || t2->kind == DEBUG_KIND_INDIRECT)
    {
      t1 = follow_indirect (t1);
      t2 = follow_indirect (t2);
      // An indirect type that cannot be resolved equals nothing. This comes before the identity
      // test, so it holds even when both arguments are the same unresolved type.
      if (t1 == nullptr || t2 == nullptr)
        return false;
    }
  if (t1 == t2)
    return true;
  // A typedef of a tagged type is the tagged type.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED)
    return types_equal (info, t1->u.knamed->type, t2);
  // The same rule with the sides exchanged. Both tests must precede the kind comparison, which
  // would reject a typedef against a tag.
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED)
    return types_equal (info, t1, t2->u.knamed->type);
  if (t1->kind != t2->kind || t1->size != t2->size)
    return false;
  switch (t1->kind)
    {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return t1->u.kint == t2->u.kint;
    default:
      break;
    }

  // A pair already being compared further up the stack is taken as equal. For two copies of a node
  // structure with a pointer to itself, the structures are entered, then the pointers, and then
  // the structures are met again and accepted here; any real difference is still found by the
  // outer comparison.
  for (debug_type_compare_list *l = info->compare_list; l != nullptr; l = l->next)
    if (l->t1 == t1 && l->t2 == t2)
      return true;
  // The list entry lives on the stack of this call, so it must be unlinked before the function
  // returns. The cases below therefore set ret and break; a return among them would leave
  // compare_list pointing at a dead frame.
  debug_type_compare_list top = { info->compare_list, t1, t2 };
  info->compare_list = &top;

  bool ret = false;
  switch (t1->kind)
    {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      ret = class_types_equal (info, t1, t2);
      break;
    case DEBUG_KIND_ENUM:
      {
        debug_enum_type *e1 = t1->u.kenum, *e2 = t2->u.kenum;
        if (e1 == nullptr || e2 == nullptr)
          ret = e1 == nullptr && e2 == nullptr;
        else
          {
            const char **n1 = e1->names, **n2 = e2->names;
            int64_t *v1 = e1->values, *v2 = e2->values;
            // Names and values run in parallel and only the names carry a terminator. A mismatch
            // breaks out with both names non-null, so the test after the loop yields false; it
            // yields true only when both lists ran out together.
            for (; *n1 != nullptr && *n2 != nullptr; n1++, n2++, v1++, v2++)
              if ((*n1)[0] != (*n2)[0] || *v1 != *v2 || strcmp (*n1, *n2) != 0)
                break;
            ret = *n1 == nullptr && *n2 == nullptr;
          }
        break;
      }
    // One case serves four kinds by reading kpointer, while the writer reads kreference, kconst
    // and kvolatile for the other three. It depends on those members of u sharing storage and
    // type.
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      ret = types_equal (info, t1->u.kpointer, t2->u.kpointer);
      break;
    case DEBUG_KIND_FUNCTION:
      ret = t1->u.kfunction->varargs == t2->u.kfunction->varargs
            && types_equal (info, t1->u.kfunction->return_type,
                            t2->u.kfunction->return_type)
            && type_lists_equal (info, t1->u.kfunction->arg_types,
                                 t2->u.kfunction->arg_types);
      break;
    case DEBUG_KIND_RANGE:
      ret = t1->u.krange->lower == t2->u.krange->lower
            && t1->u.krange->upper == t2->u.krange->upper
            && types_equal (info, t1->u.krange->type, t2->u.krange->type);
      break;
    case DEBUG_KIND_ARRAY:
      ret = t1->u.karray->lower == t2->u.karray->lower
            && t1->u.karray->upper == t2->u.karray->upper
            && t1->u.karray->stringp == t2->u.karray->stringp
            && types_equal (info, t1->u.karray->element_type,
                            t2->u.karray->element_type);
      break;
    case DEBUG_KIND_SET:
      ret = t1->u.kset->bitstringp == t2->u.kset->bitstringp
            && types_equal (info, t1->u.kset->type, t2->u.kset->type);
      break;
    case DEBUG_KIND_OFFSET:
      ret = types_equal (info, t1->u.koffset->base_type, t2->u.koffset->base_type)
            && types_equal (info, t1->u.koffset->target_type,
                            t2->u.koffset->target_type);
      break;
    case DEBUG_KIND_METHOD:
      ret = t1->u.kmethod->varargs == t2->u.kmethod->varargs
            && types_equal (info, t1->u.kmethod->return_type,
                            t2->u.kmethod->return_type)
            && types_equal (info, t1->u.kmethod->domain_type,
                            t2->u.kmethod->domain_type)
            && type_lists_equal (info, t1->u.kmethod->arg_types,
                                 t2->u.kmethod->arg_types);
      break;
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      ret = strcmp (t1->u.knamed->name->name, t2->u.knamed->name->name) == 0
            && types_equal (info, t1->u.knamed->type, t2->u.knamed->type);
      break;
    default:
      break;
    }
  info->compare_list = top.next;
  return ret;
}

// Gives a structure its id for this walk.
void
set_class_id (debug_handle *info, const char *tag, debug_type type)
{
  // The callers check that kclass is not null before coming here.
  debug_class_type *c = type->u.kclass;
  // Numbered already in this walk, perhaps by a reference that came before the definition. The id
  // has to stay, as it may already have been passed to a callback.
  if (c->id > info->base_id)
    return;
  for (debug_class_id *l = info->id_list; l != nullptr; l = l->next)
    {
      if (l->type->kind != type->kind)
        continue;
      // Untagged structures are matched with untagged ones, and tagged ones with the same tag, so
      // two equal structures tagged "a" and "b" get separate ids.
      if (tag == nullptr ? l->tag != nullptr
                         : l->tag == nullptr || l->tag[0] != tag[0]
                             || strcmp (l->tag, tag) != 0)
        continue;
      if (types_equal (info, l->type, type))
        {
          // Only the id is shared, not the mark. A second equal copy is thus still written in
          // full, under the id of the first.
          c->id = l->type->u.kclass->id;
          return;
        }
    }
  // Incrementing first makes each new id greater than base_id. If the last walk ended with
  // class_id 7, base_id is now 7 and this walk starts at 8, while a structure still holding 5
  // counts as not numbered.
  c->id = ++info->class_id;
  // The entry borrows TYPE and TAG, which must stay valid while the list exists. The list outlives
  // the walk and is freed when the next one starts.
  debug_class_id *l = (debug_class_id *) xcalloc (1, sizeof *l);
  l->type = type;
  l->tag = tag;
  l->next = info->id_list;
  info->id_list = l;
}

// Writes a class, or a reference to it if this walk has already begun writing it. The types that a
// callback builds on are written just before that callback.
bool
write_class_type (walk &w, debug_type type, const char *tag)
{
  debug_handle *info = w.info;
  const debug_write_fns *fns = w.fns;
  debug_class_type *c = type->u.kclass;
  unsigned int id = 0;
  if (c != nullptr)
    {
      set_class_id (info, tag, type);
      id = c->id;
      if (c->mark == info->mark)
        return fns->tag_type (w.fhandle, tag, id, type->kind);
      // The mark is set before the members are visited, so a member type that leads back to this
      // class gives a tag reference instead of endless recursion.
      c->mark = info->mark;
      // The vptrbase type has to come out before start_class_type, which is told by a flag that it
      // is there. A class that is its own vptrbase is not written first; the last flag reports
      // that case.
      if (c->vptrbase != nullptr && c->vptrbase != type
          && !write_type (w, c->vptrbase, nullptr))
        return false;
    }
  bool structp = type->kind == DEBUG_KIND_CLASS;
  if (!fns->start_class_type (w.fhandle, tag, id, structp, type->size,
                              c != nullptr && c->vptrbase != nullptr,
                              c != nullptr && c->vptrbase == type))
    return false;
  // A class without a definition is written as an empty one with id 0.
  if (c == nullptr)
    return fns->end_class_type (w.fhandle);
  if (c->fields != nullptr)
    for (debug_field *f = c->fields; *f != nullptr; f++)
      {
        if (!write_type (w, (*f)->type, nullptr))
          return false;
        if ((*f)->static_member)
          {
            if (!fns->class_static_member (w.fhandle, (*f)->name,
                                           (*f)->u.s.physname,
                                           (*f)->visibility))
              return false;
          }
        else if (!fns->struct_field (w.fhandle, (*f)->name, (*f)->u.f.bitpos,
                                     (*f)->u.f.bitsize, (*f)->visibility))
          return false;
      }
  if (c->baseclasses != nullptr)
    for (debug_baseclass *b = c->baseclasses; *b != nullptr; b++)
      if (!write_type (w, (*b)->type, nullptr)
          || !fns->class_baseclass (w.fhandle, (*b)->bitpos, (*b)->is_virtual,
                                    (*b)->visibility))
        return false;
  if (c->methods != nullptr)
    for (debug_method *m = c->methods; *m != nullptr; m++)
      {
        if (!fns->class_start_method (w.fhandle, (*m)->name))
          return false;
        if ((*m)->variants != nullptr)
          for (debug_method_variant *v = (*m)->variants; *v != nullptr; v++)
            {
              // The optional context precedes the method type, and class_method_variant is told by
              // its last argument whether a context was written.
              if ((*v)->context != nullptr
                  && !write_type (w, (*v)->context, nullptr))
                return false;
              if (!write_type (w, (*v)->type, nullptr))
                return false;
              // A voffset of -1 marks a static method variant, which has its own callback without
              // an offset or context flag.
              if ((*v)->voffset != (uint64_t) -1)
                {
                  if (!fns->class_method_variant (w.fhandle, (*v)->physname,
                                                  (*v)->visibility,
                                                  (*v)->constp, (*v)->volatilep,
                                                  (*v)->voffset,
                                                  (*v)->context != nullptr))
                    return false;
                }
              else if (!fns->class_static_method_variant (w.fhandle,
                                                          (*v)->physname,
                                                          (*v)->visibility,
                                                          (*v)->constp,
                                                          (*v)->volatilep))
                return false;
            }
        if (!fns->class_end_method (w.fhandle))
          return false;
      }
  return fns->end_class_type (w.fhandle);
}

// Writes each argument type; the count is -1 when none are given.
bool
write_arg_types (walk &w, debug_type *args, int *count)
{
  *count = -1;
  // A count of -1 says the arguments are unknown, whereas an empty list gives 0. A list of two
  // types gives 2, with the types already written in order.
  if (args == nullptr)
    return true;
  for (*count = 0; args[*count] != nullptr; (*count)++)
    if (!write_type (w, args[*count], nullptr))
      return false;
  return true;
}

// Writes a type; NAME is the typedef or tag being defined through it.
// DEPTH bounds indirect chains that lead back to themselves.
bool
write_type_at (walk &w, debug_type type, debug_name *name, int depth)
{
  debug_handle *info = w.info;
  const debug_write_fns *fns = w.fns;

  // Decides between reference and definition. A typedef is referred to once its name is marked;
  // before that, its underlying type is written in its place. A tag is referred to unless it is
  // the very one being defined, even if its definition has yet to come.
  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED)
    {
      debug_name *own = type->u.knamed->name;
      if (own->mark == info->mark
          || (type->kind == DEBUG_KIND_TAGGED && own != name))
        {
          if (type->kind == DEBUG_KIND_NAMED)
            return fns->typedef_type (w.fhandle, own->name);
          debug_type real = debug_get_real_type (info, type);
          if (real == nullptr)
            return fns->empty_type (w.fhandle);
          unsigned int id = 0;
          if ((real->kind == DEBUG_KIND_STRUCT || real->kind == DEBUG_KIND_UNION
               || real->kind == DEBUG_KIND_CLASS
               || real->kind == DEBUG_KIND_UNION_CLASS)
              && real->u.kclass != nullptr)
            {
              // Numbering the structure at a forward reference lets the later definition carry the
              // same id, because set_class_id keeps an id given in this walk.
              set_class_id (info, own->name, real);
              id = real->u.kclass->id;
            }
          return fns->tag_type (w.fhandle, own->name, id, real->kind);
        }
    }

  const char *tag = nullptr;
  // Marked after the reference test above, or a definition would turn into a reference to itself,
  // and before the descent, so that uses inside the definition become references.
  if (name != nullptr)
    name->mark = info->mark;
  if (name != nullptr && type->kind != DEBUG_KIND_NAMED
      && type->kind != DEBUG_KIND_TAGGED)
    {
      // A bare type may be defined directly only under a tag. A typedef entry is expected to
      // arrive through its named type, which passes no name further down.
      if (name->kind != DEBUG_OBJECT_TAG)
        _kodo_abort (__FILE__, __LINE__, __func__);
      tag = name->name;
    }

  switch (type->kind)
    {
    case DEBUG_KIND_ILLEGAL:
      debug_error (_("debug_write_type: illegal type encountered"));
      return false;
    case DEBUG_KIND_INDIRECT:
      {
        debug_type target = type->u.kindirect->slot != nullptr
                              ? *type->u.kindirect->slot : nullptr;
        // DEPTH counts indirect steps in a row. A slot that leads back to itself is followed until
        // the depth reaches 65 and is then written as an empty type, the same result as for an
        // empty slot.
        if (target == nullptr || depth > 64)
          return fns->empty_type (w.fhandle);
        return write_type_at (w, target, name,
                              target->kind == DEBUG_KIND_INDIRECT ? depth + 1 : 0);
      }
    case DEBUG_KIND_VOID:
      return fns->void_type (w.fhandle);
    case DEBUG_KIND_INT:
      return fns->int_type (w.fhandle, type->size, type->u.kint);
    case DEBUG_KIND_FLOAT:
      return fns->float_type (w.fhandle, type->size);
    case DEBUG_KIND_COMPLEX:
      return fns->complex_type (w.fhandle, type->size);
    case DEBUG_KIND_BOOL:
      return fns->bool_type (w.fhandle, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
      {
        debug_class_type *c = type->u.kclass;
        unsigned int id = 0;
        if (c != nullptr)
          {
            set_class_id (info, tag, type);
            id = c->id;
            if (c->mark == info->mark)
              {
                // set_class_id has just left an id above base_id, so the abort guards that rule: a
                // reference must not carry an id from an earlier walk.
                if (id <= info->base_id)
                  _kodo_abort (__FILE__, __LINE__, __func__);
                // The tag is null when the structure is reached without a name, and the id alone
                // then tells which structure is meant.
                return fns->tag_type (w.fhandle, tag, id, type->kind);
              }
            // Set before the fields are written, for the same reason as in write_class_type: a
            // structure that points to itself must find its mark.
            c->mark = info->mark;
          }
        if (!fns->start_struct_type (w.fhandle, tag, id,
                                     type->kind == DEBUG_KIND_STRUCT,
                                     type->size))
          return false;
        if (c != nullptr && c->fields != nullptr)
          for (debug_field *f = c->fields; *f != nullptr; f++)
            if (!write_type (w, (*f)->type, nullptr)
                || !fns->struct_field (w.fhandle, (*f)->name, (*f)->u.f.bitpos,
                                       (*f)->u.f.bitsize, (*f)->visibility))
              return false;
        return fns->end_struct_type (w.fhandle);
      }
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return write_class_type (w, type, tag);
    case DEBUG_KIND_ENUM:
      // An enumeration without a definition is passed on with null names and values.
      if (type->u.kenum == nullptr)
        return fns->enum_type (w.fhandle, tag, nullptr, nullptr);
      return fns->enum_type (w.fhandle, tag, type->u.kenum->names,
                             type->u.kenum->values);
    // The inner type goes first and the wrapper callback applies to it. A pointer to a const
    // integer comes out as int_type, const_type, pointer_type.
    case DEBUG_KIND_POINTER:
      return write_type (w, type->u.kpointer, nullptr)
             && fns->pointer_type (w.fhandle);
    case DEBUG_KIND_FUNCTION:
      {
        debug_function_type *f = type->u.kfunction;
        int count;
        // The order is return type, then arguments, then function_type with the count, which tells
        // the callback how many of the preceding types are arguments.
        if (!write_type (w, f->return_type, nullptr)
            || !write_arg_types (w, f->arg_types, &count))
          return false;
        return fns->function_type (w.fhandle, count, f->varargs);
      }
    case DEBUG_KIND_REFERENCE:
      return write_type (w, type->u.kreference, nullptr)
             && fns->reference_type (w.fhandle);
    case DEBUG_KIND_RANGE:
      return write_type (w, type->u.krange->type, nullptr)
             && fns->range_type (w.fhandle, type->u.krange->lower,
                                 type->u.krange->upper);
    case DEBUG_KIND_ARRAY:
      return write_type (w, type->u.karray->element_type, nullptr)
             && write_type (w, type->u.karray->range_type, nullptr)
             && fns->array_type (w.fhandle, type->u.karray->lower,
                                 type->u.karray->upper, type->u.karray->stringp);
    case DEBUG_KIND_SET:
      return write_type (w, type->u.kset->type, nullptr)
             && fns->set_type (w.fhandle, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type (w, type->u.koffset->base_type, nullptr)
             && write_type (w, type->u.koffset->target_type, nullptr)
             && fns->offset_type (w.fhandle);
    case DEBUG_KIND_METHOD:
      {
        debug_method_type *m = type->u.kmethod;
        int count;
        if (!write_type (w, m->return_type, nullptr)
            || !write_arg_types (w, m->arg_types, &count))
          return false;
        // The domain type follows the arguments, and method_type is told whether one was written.
        if (m->domain_type != nullptr && !write_type (w, m->domain_type, nullptr))
          return false;
        return fns->method_type (w.fhandle, m->domain_type != nullptr, count,
                                 m->varargs);
      }
    case DEBUG_KIND_CONST:
      return write_type (w, type->u.kconst, nullptr)
             && fns->const_type (w.fhandle);
    case DEBUG_KIND_VOLATILE:
      return write_type (w, type->u.kvolatile, nullptr)
             && fns->volatile_type (w.fhandle);
    case DEBUG_KIND_NAMED:
      // No name is passed, so a structure beneath a typedef does not take the typedef's name as
      // its tag.
      return write_type (w, type->u.knamed->type, nullptr);
    case DEBUG_KIND_TAGGED:
      // Passing the tag's own name down is what gives the structure or enumeration beneath it its
      // tag.
      return write_type (w, type->u.knamed->type, type->u.knamed->name);
    }
  return false;
}

bool
write_type (walk &w, debug_type type, debug_name *name)
{
  return write_type_at (w, type, name, 0);
}

bool write_name (walk &w, debug_name *n);

// Writes a block and its children, with the line entries placed among the callbacks by address.
bool
write_block (walk &w, debug_block *block)
{
  if (!write_linenos (w, block->start))
    return false;
  // A nested block without locals gets no start_block or end_block, but its children and line
  // entries are still written. A child with locals then appears directly inside the nearest
  // enclosing block that was started.
  bool calls = block->locals != nullptr || block->parent == nullptr;
  if (calls && !w.fns->start_block (w.fhandle, block->start))
    return false;
  if (block->locals != nullptr)
    for (debug_name *n = block->locals->list; n != nullptr; n = n->next)
      if (!write_name (w, n))
        return false;
  for (debug_block *c = block->children; c != nullptr; c = c->next)
    if (!write_block (w, c))
      return false;
  // The children have already written the lines up to their own ends; this adds the remaining ones
  // below the end of this block.
  if (!write_linenos (w, block->end))
    return false;
  return !calls || w.fns->end_block (w.fhandle, block->end);
}

bool
write_function (walk &w, const char *name, debug_object_linkage linkage,
                debug_function *f)
{
  // Needs at least one block, since the first block's start is read without a test. Lines below
  // that address are written before start_function, and the return type must also come out ahead
  // of it.
  if (!write_linenos (w, f->blocks->start)
      || !write_type (w, f->return_type, nullptr)
      || !w.fns->start_function (w.fhandle, name,
                                 linkage == DEBUG_LINKAGE_GLOBAL))
    return false;
  for (debug_parameter *p = f->parameters; p != nullptr; p = p->next)
    if (!write_type (w, p->type, nullptr)
        || !w.fns->function_parameter (w.fhandle, p->name, p->kind, p->val))
      return false;
  for (debug_block *b = f->blocks; b != nullptr; b = b->next)
    if (!write_block (w, b))
      return false;
  return w.fns->end_function (w.fhandle);
}

// Writes one named object, its type before the callback that names it. Typedefs and tags pass N
// along so that write_type treats them as being defined; variables and typed constants pass null.
// A kind outside the list fails the walk.
bool
write_name (walk &w, debug_name *n)
{
  switch (n->kind)
    {
    case DEBUG_OBJECT_TYPE:
      return write_type (w, n->u.type, n)
             && w.fns->typdef (w.fhandle, n->name);
    case DEBUG_OBJECT_TAG:
      return write_type (w, n->u.tag, n)
             && w.fns->tag (w.fhandle, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type (w, n->u.variable->type, nullptr)
             && w.fns->variable (w.fhandle, n->name, n->u.variable->kind,
                                 n->u.variable->val);
    case DEBUG_OBJECT_FUNCTION:
      return write_function (w, n->name, n->linkage, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return w.fns->int_constant (w.fhandle, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return w.fns->float_constant (w.fhandle, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type (w, n->u.typed_constant->type, nullptr)
             && w.fns->typed_constant (w.fhandle, n->name,
                                       n->u.typed_constant->val);
    }
  return false;
}

}  // namespace

// Writes the units in list order and stops with false at the first failure, leaving whatever the
// callbacks have already received. The handle is modified, but it can be walked again, since the
// marks and ids are renewed here.
bool
debug_write (debug_handle *info, const debug_write_fns *fns, void *fhandle)
{
  walk w = { info, fns, fhandle };
  // A new mark value makes everything count as unwritten at once, without visiting the names and
  // structures to clear them.
  info->mark++;
  // Taken before any id is given out, as it separates ids of this walk from older ones.
  info->base_id = info->class_id;
  // Entries of the previous walk must go, since set_class_id would otherwise match against
  // structures whose ids are no longer current. Only the entries are freed, not the types they
  // point to.
  while (info->id_list != nullptr)
    {
      debug_class_id *next = info->id_list->next;
      free (info->id_list);
      info->id_list = next;
    }

  for (debug_unit *u = info->units; u != nullptr; u = u->next)
    {
      // Each unit has its own line entries, so the position starts afresh here.
      info->current_write_lineno = u->linenos;
      info->current_write_lineno_index = 0;
      // The first file names the unit and must exist. It gets no start_source; only the files
      // after it do.
      if (!fns->start_compilation_unit (fhandle, u->files->filename))
        return false;
      bool first = true;
      for (debug_file *f = u->files; f != nullptr; f = f->next)
        {
          if (!first && !fns->start_source (fhandle, f->filename))
            return false;
          first = false;
          if (f->globals != nullptr)
            for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
              if (!write_name (w, n))
                return false;
        }
      // The highest address flushes the entries that no function or block has claimed, such as
      // lines beyond the last function.
      if (!write_linenos (w, (uint64_t) -1))
        return false;
    }
  return true;
}
