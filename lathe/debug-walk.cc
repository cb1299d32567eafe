// The walk of the debugging-information model: every unit, file, name,
// function, block, line number and type handed to a writer through its
// table of slots, types in postfix order, each typedef, tag and structure
// in full once per walk and by reference afterwards.
#include <cstring>

#include "lathe/debug-int.h"
#include "lathe/lathecomm.h"

namespace {

// Passed by reference through the whole recursion, so a writer's slots see the same FHANDLE in
// each call, while marks, ids and the line cursor live in INFO.
struct walk {
  debug_handle *info;
  const debug_write_fns *fns;
  void *fhandle;
};

// Counts one level of recursion driven by the model's shape.
struct depth_guard {
  // A reference to a counter in the handle: write_type and write_block share write_depth, so types
  // nested inside blocks add to the same total, while type_samep counts in compare_depth.
  unsigned int &depth;
  // Counting happens before the test, so DEBUG_MAX_TYPE_DEPTH levels pass and the next one is
  // refused. The destructor takes the level back on every return path, including the refusal
  // itself.
  explicit depth_guard(unsigned int &d) : depth(d) { ++depth; }
  ~depth_guard() { --depth; }
  bool too_deep() const { return depth > DEBUG_MAX_TYPE_DEPTH; }
};

// Declared early because the class, array and kind helpers below call back into these two.
bool write_type(walk &w, debug_type *type, debug_name *name);
bool type_samep(debug_handle *info, debug_type *t1, debug_type *t2);

bool is_struct_kind(debug_type_kind k) {
  return k == DEBUG_KIND_STRUCT || k == DEBUG_KIND_UNION || k == DEBUG_KIND_CLASS || k == DEBUG_KIND_UNION_CLASS;
}

template <typename T>
int64_t count_of(T **array) {
  // -1 keeps a missing array apart from an empty one, which gives 0. set_class_id puts the count
  // in its key, in line with class_type_samep, which also treats missing and empty field lists as
  // different.
  if (array == nullptr) return -1;
  int64_t n = 0;
  while (array[n] != nullptr) n++;
  return n;
}

bool str_equal(const char *a, const char *b) {
  // With at least one null the pointers themselves are compared, so two nulls are equal and a null
  // never equals an empty string.
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

// Writes the unit's line numbers whose addresses lie below ADDRESS.
bool write_linenos(walk &w, kodo_vma address) {
  debug_handle *info = w.info;
  // The position is kept in the handle, not in a local, so each call resumes where the one before
  // stopped. Callers therefore have to ask for addresses in the order the output needs;
  // debug_write resets the position for each unit.
  while (info->current_write_lineno != nullptr) {
    debug_lineno *l = info->current_write_lineno;
    while (info->current_write_lineno_index < DEBUG_LINENO_COUNT) {
      unsigned int i = info->current_write_lineno_index;
      // An all-ones line number marks an unused slot and ends this chunk; the walk goes on with
      // the next chunk.
      if (l->linenos[i] == ~uint64_t(0)) break;
      // Stops without advancing, so the entry is offered again to the next call. With lines at
      // 0x10, 0x20 and 0x30 and ADDRESS 0x20, only the first is written and the index stays on the
      // second.
      if (l->addrs[i] >= address) return true;
      if (!w.fns->lineno(w.fhandle, l->file->filename, (unsigned long)l->linenos[i], l->addrs[i])) return false;
      info->current_write_lineno_index++;
    }
    info->current_write_lineno = l->next;
    info->current_write_lineno_index = 0;
  }
  // Running out of entries counts as success; the position is then null and later calls for this
  // unit do nothing.
  return true;
}

// Gives a structure its id for this walk: the id of an equal structure
// with the same kind and tag given one before, or a new one.
bool set_class_id(debug_handle *info, const char *tag, debug_type *type) {
  debug_class_type *c = type->u.kclass;
  // debug_write copies class_id to base_id before it starts, so only ids given in this walk are
  // greater. If a walk starts with base_id 7, its first structure gets 8; the next walk starts
  // from at least 8 and sees that id as stale.
  if (c->id > info->base_id) return true;

  // The key holds the cheap properties, so the costly structural comparison runs only within one
  // bucket. The tag has to be here because type_samep does not look at it for structures; the
  // extra flag keeps a null tag apart from an empty one.
  debug_id_key key{type->kind, tag != nullptr ? tag : "", tag != nullptr, type->size, count_of(c->fields)};
  // A reference to the map's own list head, null for a new key, so that the assignment at the end
  // of the function updates the map.
  debug_class_id *&bucket = info->id_list[key];
  for (debug_class_id *l = bucket; l != nullptr; l = l->next)
    if (type_samep(info, l->type, type)) {
      // Only the id is shared, not the mark: an equal structure held in another object is still
      // written in full once, under the same id.
      c->id = l->type->u.kclass->id;
      return true;
    }

  // Incrementing first makes the new id greater than base_id, which the test at the top relies on.
  c->id = ++info->class_id;
  debug_class_id *l = static_cast<debug_class_id *>(debug_xzalloc(info, sizeof *l));
  l->type = type;
  l->tag = tag;
  l->next = bucket;
  bucket = l;
  return true;
}

// Structural equality of two types, used only to share ids.

debug_type *skip_indirect(debug_type *t, bool *empty) {
  // Follows filled placeholders to the type behind them. A null T comes back as null with EMPTY
  // untouched, so the caller can tell a missing type from a placeholder that leads nowhere.
  for (unsigned int steps = 0; t != nullptr && t->kind == DEBUG_KIND_INDIRECT; steps++) {
    // The step limit ends chains that loop back on themselves; they are reported like an unfilled
    // slot.
    if (*t->u.kindirect->slot == nullptr || steps >= DEBUG_MAX_TYPE_DEPTH) {
      *empty = true;
      return nullptr;
    }
    t = *t->u.kindirect->slot;
  }
  return t;
}

// Arrays match when both are missing, or when they have the same length and equal types in the
// same order. A missing array differs from an empty one.
bool type_array_samep(debug_handle *info, debug_type **a1, debug_type **a2) {
  if ((a1 == nullptr) != (a2 == nullptr)) return false;
  if (a1 == nullptr) return true;
  for (; *a1 != nullptr && *a2 != nullptr; a1++, a2++)
    if (!type_samep(info, *a1, *a2)) return false;
  // The loop stops at the shorter array's end, so both must be at their null here; otherwise one
  // is only a prefix of the other.
  return *a1 == nullptr && *a2 == nullptr;
}

bool class_type_samep(debug_handle *info, debug_type *t1, debug_type *t2) {
  debug_class_type *c1 = t1->u.kclass;
  debug_class_type *c2 = t2->u.kclass;

  // Once presence agrees on both sides, the sections below need to test only C1 before using both
  // pointers.
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) || (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;

  if (c1->fields != nullptr) {
    debug_field **f1 = c1->fields, **f2 = c2->fields;
    for (; *f1 != nullptr && *f2 != nullptr; f1++, f2++) {
      const debug_field *a = *f1, *b = *f2;
      const char *an = a->name != nullptr ? a->name : "";
      const char *bn = b->name != nullptr ? b->name : "";
      // Cheap differences are ruled out before any recursion. Agreement on static_member also
      // settles which part of the union is valid in both fields.
      if (an[0] != bn[0] || a->visibility != b->visibility || a->static_member != b->static_member) return false;
      if (a->static_member) {
        if (!str_equal(a->u.s.physname, b->u.s.physname)) return false;
      } else if (a->u.f.bitpos != b->u.f.bitpos || a->u.f.bitsize != b->u.f.bitsize)
        return false;
      // Field types are compared through debug_get_real_type, unlike those of base classes and
      // methods, which are compared as they stand. A null result equals only another null.
      if (strcmp(an, bn) != 0 ||
          !type_samep(info, debug_get_real_type(info, a->type), debug_get_real_type(info, b->type)))
        return false;
    }
    if (*f1 != nullptr || *f2 != nullptr) return false;
  }

  // A class may be its own vptrbase. That leads back to the pair already under comparison, which
  // type_samep takes as equal, so the recursion ends.
  if (c1->vptrbase != nullptr && !type_samep(info, c1->vptrbase, c2->vptrbase)) return false;

  if (c1->baseclasses != nullptr) {
    debug_baseclass **b1 = c1->baseclasses, **b2 = c2->baseclasses;
    for (; *b1 != nullptr && *b2 != nullptr; b1++, b2++) {
      const debug_baseclass *a = *b1, *b = *b2;
      if (a->bitpos != b->bitpos || a->is_virtual != b->is_virtual || a->visibility != b->visibility ||
          !type_samep(info, a->type, b->type))
        return false;
    }
    if (*b1 != nullptr || *b2 != nullptr) return false;
  }

  if (c1->methods != nullptr) {
    debug_method **m1 = c1->methods, **m2 = c2->methods;
    for (; *m1 != nullptr && *m2 != nullptr; m1++, m2++) {
      const debug_method *a = *m1, *b = *m2;
      // Two methods without variant lists match on name alone; the inner loop may then be skipped.
      if (!str_equal(a->name, b->name) || (a->variants == nullptr) != (b->variants == nullptr)) return false;
      if (a->variants == nullptr) continue;
      debug_method_variant **v1 = a->variants, **v2 = b->variants;
      for (; *v1 != nullptr && *v2 != nullptr; v1++, v2++) {
        const debug_method_variant *x = *v1, *y = *v2;
        if (!str_equal(x->physname, y->physname) || x->visibility != y->visibility || x->constp != y->constp ||
            x->volatilep != y->volatilep || x->voffset != y->voffset ||
            (x->context == nullptr) != (y->context == nullptr) || !type_samep(info, x->type, y->type) ||
            (x->context != nullptr && !type_samep(info, x->context, y->context)))
          return false;
      }
      if (*v1 != nullptr || *v2 != nullptr) return false;
    }
    if (*m1 != nullptr || *m2 != nullptr) return false;
  }
  return true;
}

// The target of a pointer, reference, const or volatile type.
debug_type *target_of(debug_type *t) {
  // Callers must pass one of the four kinds, since the default reads the union as a volatile type.
  switch (t->kind) {
    case DEBUG_KIND_POINTER: return t->u.kpointer;
    case DEBUG_KIND_REFERENCE: return t->u.kreference;
    case DEBUG_KIND_CONST: return t->u.kconst;
    default: return t->u.kvolatile;
  }
}

// Called only from type_samep, after it has resolved placeholders and found both kinds and sizes
// the same. That is why T1's kind alone can choose the union member read from both types.
bool type_samep_by_kind(debug_handle *info, debug_type *t1, debug_type *t2) {
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      if (t1->u.kclass == nullptr || t2->u.kclass == nullptr) return t1->u.kclass == t2->u.kclass;
      // A shortcut for ids of this walk only; equal ids left from an earlier one prove nothing.
      // Different ids do not prove a difference either, as structures with different tags get
      // different ids, so the members are still compared.
      if (t1->u.kclass->id > info->base_id && t1->u.kclass->id == t2->u.kclass->id) return true;
      return class_type_samep(info, t1, t2);

    case DEBUG_KIND_ENUM: {
      debug_enum_type *e1 = t1->u.kenum, *e2 = t2->u.kenum;
      if (e1 == nullptr || e2 == nullptr) return e1 == e2;
      if ((e1->names == nullptr) != (e2->names == nullptr)) return false;
      if (e1->names == nullptr) return true;
      size_t i = 0;
      // Values run parallel to names and have no end mark of their own, so the names bound the
      // loop. Order matters: the same constants listed differently make a different enum.
      for (; e1->names[i] != nullptr && e2->names[i] != nullptr; i++)
        if (e1->values[i] != e2->values[i] || strcmp(e1->names[i], e2->names[i]) != 0) return false;
      return e1->names[i] == nullptr && e2->names[i] == nullptr;
    }

    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE: return type_samep(info, target_of(t1), target_of(t2));

    case DEBUG_KIND_FUNCTION:
      return t1->u.kfunction->varargs == t2->u.kfunction->varargs &&
             type_samep(info, t1->u.kfunction->return_type, t2->u.kfunction->return_type) &&
             type_array_samep(info, t1->u.kfunction->arg_types, t2->u.kfunction->arg_types);

    case DEBUG_KIND_RANGE:
      return t1->u.krange->lower == t2->u.krange->lower && t1->u.krange->upper == t2->u.krange->upper &&
             type_samep(info, t1->u.krange->type, t2->u.krange->type);

    case DEBUG_KIND_ARRAY:
      return t1->u.karray->lower == t2->u.karray->lower && t1->u.karray->upper == t2->u.karray->upper &&
             t1->u.karray->stringp == t2->u.karray->stringp &&
             type_samep(info, t1->u.karray->element_type, t2->u.karray->element_type);

    case DEBUG_KIND_SET:
      return t1->u.kset->bitstringp == t2->u.kset->bitstringp && type_samep(info, t1->u.kset->type, t2->u.kset->type);

    case DEBUG_KIND_OFFSET:
      return type_samep(info, t1->u.koffset->base_type, t2->u.koffset->base_type) &&
             type_samep(info, t1->u.koffset->target_type, t2->u.koffset->target_type);

    case DEBUG_KIND_METHOD:
      return t1->u.kmethod->varargs == t2->u.kmethod->varargs &&
             type_samep(info, t1->u.kmethod->return_type, t2->u.kmethod->return_type) &&
             type_samep(info, t1->u.kmethod->domain_type, t2->u.kmethod->domain_type) &&
             type_array_samep(info, t1->u.kmethod->arg_types, t2->u.kmethod->arg_types);

    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      // Names are compared first, so types with different names are told apart without descending
      // into what they name.
      return strcmp(t1->u.knamed->name->name, t2->u.knamed->name->name) == 0 &&
             type_samep(info, t1->u.knamed->type, t2->u.knamed->type);

    // Kinds without a case are equal only when type_samep finds both pointers identical.
    default: return false;
  }
}

bool type_samep(debug_handle *info, debug_type *t1, debug_type *t2) {
  if (t1 == nullptr || t2 == nullptr) return t1 == t2;

  bool empty = false;
  t1 = skip_indirect(t1, &empty);
  t2 = skip_indirect(t2, &empty);
  // This comes before the identity test, so an unfilled placeholder does not even equal itself:
  // what it will stand for is not known.
  if (empty) return false;
  if (t1 == t2) return true;

  // Damaged input can nest without end; such pairs count as unequal.
  depth_guard guard(info->compare_depth);
  if (guard.too_deep()) return false;

  // A typedef is looked through when the other side is a tag. This must precede the kind test,
  // which would reject the pair at once.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED) return type_samep(info, t1->u.knamed->type, t2);
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED) return type_samep(info, t1, t2->u.knamed->type);

  if (t1->kind != t2->kind || t1->size != t2->size) return false;

  // These kinds have no parts to descend into, so they are settled by kind, size and, for
  // integers, signedness, without entering the list of open pairs.
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL: return true;
    case DEBUG_KIND_INT: return t1->u.kint_unsigned == t2->u.kint_unsigned;
    default: break;
  }

  // A pair under comparison already counts as equal: this ends the
  // recursion through types that refer to themselves.
  auto pair = std::make_pair(t1, t2);
  // For two list nodes that each hold a pointer to their own kind, the comparison comes back to
  // the same pair through the pointer; the failed insertion ends it there, and the other fields
  // decide. The pair is ordered, which works because the recursion keeps each side in its place.
  if (!info->compare_list.insert(pair).second) return true;
  bool same = type_samep_by_kind(info, t1, t2);
  // The assumption holds only while the pair is open. Left in the list, an unequal pair would
  // count as equal the next time it was met.
  info->compare_list.erase(pair);
  return same;
}

// Writing.

bool write_class_type(walk &w, debug_type *type, const char *tag) {
  debug_handle *info = w.info;
  const debug_write_fns *fns = w.fns;
  debug_class_type *c = type->u.kclass;
  // Stays 0 for a structure without a body, which gets neither an id nor a mark.
  unsigned int id = 0;

  if (c != nullptr) {
    if (!set_class_id(info, tag, type)) return false;
    id = c->id;
    if (c->mark == info->mark)
      // Written before in this walk (its id is one of this walk).
      return fns->tag_type(w.fhandle, tag, id, type->kind);
    // Set before the members are written, so a structure that points to itself is written as a tag
    // reference inside its own definition instead of recursing.
    c->mark = info->mark;
  }

  if (type->kind == DEBUG_KIND_STRUCT || type->kind == DEBUG_KIND_UNION) {
    if (!fns->start_struct_type(w.fhandle, tag, id, type->kind == DEBUG_KIND_STRUCT, type->size)) return false;
    if (c != nullptr && c->fields != nullptr)
      for (debug_field **pf = c->fields; *pf != nullptr; pf++) {
        debug_field *f = *pf;
        // Each member's type goes to the writer just before the call that uses it; the same order
        // holds for classes below.
        if (!write_type(w, f->type, nullptr) ||
            !fns->struct_field(w.fhandle, f->name, f->u.f.bitpos, f->u.f.bitsize, f->visibility))
          return false;
      }
    return fns->end_struct_type(w.fhandle);
  }

  // Three cases reach start_class_type: no vptrbase gives false, false; another class gives true,
  // false and is written first; the class itself gives true, true and is not written, since it is
  // only now being started.
  debug_type *vptrbase = c != nullptr ? c->vptrbase : nullptr;
  if (vptrbase != nullptr && vptrbase != type && !write_type(w, vptrbase, nullptr)) return false;
  if (!fns->start_class_type(w.fhandle, tag, id, type->kind == DEBUG_KIND_CLASS, type->size, vptrbase != nullptr,
                             vptrbase == type))
    return false;

  if (c != nullptr) {
    if (c->fields != nullptr)
      for (debug_field **pf = c->fields; *pf != nullptr; pf++) {
        debug_field *f = *pf;
        if (!write_type(w, f->type, nullptr)) return false;
        // static_member selects the union part: a physical name for static members, a bit position
        // and size for the others.
        bool ok = f->static_member
                      ? fns->class_static_member(w.fhandle, f->name, f->u.s.physname, f->visibility)
                      : fns->struct_field(w.fhandle, f->name, f->u.f.bitpos, f->u.f.bitsize, f->visibility);
        if (!ok) return false;
      }
    if (c->baseclasses != nullptr)
      for (debug_baseclass **pb = c->baseclasses; *pb != nullptr; pb++) {
        debug_baseclass *b = *pb;
        if (!write_type(w, b->type, nullptr) ||
            !fns->class_baseclass(w.fhandle, b->bitpos, b->is_virtual, b->visibility))
          return false;
      }
    if (c->methods != nullptr)
      for (debug_method **pm = c->methods; *pm != nullptr; pm++) {
        debug_method *m = *pm;
        if (!fns->class_start_method(w.fhandle, m->name)) return false;
        if (m->variants != nullptr)
          for (debug_method_variant **pv = m->variants; *pv != nullptr; pv++) {
            debug_method_variant *v = *pv;
            // The context, if there is one, precedes the variant's type, and class_method_variant
            // is told by its last argument whether it was written.
            if (v->context != nullptr && !write_type(w, v->context, nullptr)) return false;
            if (!write_type(w, v->type, nullptr)) return false;
            // An all-ones voffset marks a static method, which has no virtual table offset to pass
            // on.
            bool ok =
                v->voffset == ~kodo_vma(0)
                    ? fns->class_static_method_variant(w.fhandle, v->physname, v->visibility, v->constp, v->volatilep)
                    : fns->class_method_variant(w.fhandle, v->physname, v->visibility, v->constp, v->volatilep,
                                                v->voffset, v->context != nullptr);
            if (!ok) return false;
          }
        if (!fns->class_end_method(w.fhandle)) return false;
      }
  }
  return fns->end_class_type(w.fhandle);
}

// Writes the types in order and gives their number for the call that follows. A missing list gives
// -1, an empty one 0, so a writer can tell unknown arguments from none.
bool write_type_array(walk &w, debug_type **types, int *count) {
  *count = 0;
  if (types == nullptr) {
    *count = -1;
    return true;
  }
  for (; *types != nullptr; types++, ++*count)
    if (!write_type(w, *types, nullptr)) return false;
  return true;
}

// NAME is the entry being defined when the call comes from write_name, and null when the type is
// only being used. A parent type is handed over after its parts: a pointer to a const unsigned
// 4-byte integer becomes int_type (4, true), const_type, pointer_type.
bool write_type(walk &w, debug_type *type, debug_name *name) {
  debug_handle *info = w.info;
  const debug_write_fns *fns = w.fns;
  void *fh = w.fhandle;

  depth_guard guard(info->write_depth);
  if (guard.too_deep()) {
    debug_error(_("debug_write_type: type nesting too deep"));
    return false;
  }

  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) {
    debug_name *own = type->u.knamed->name;
    // A typedef goes by name once it has been marked; before that, its target is written in its
    // place. A tag goes by reference unless this call is its own first definition.
    if (own->mark == info->mark || (type->kind == DEBUG_KIND_TAGGED && name != own)) {
      if (type->kind == DEBUG_KIND_NAMED) return fns->typedef_type(fh, own->name);
      debug_type *real = debug_get_real_type(info, type);
      if (real == nullptr) return fns->empty_type(fh);
      unsigned int id = 0;
      if (is_struct_kind(real->kind) && real->u.kclass != nullptr) {
        // The id is given here even if the structure has not been written yet, so a reference that
        // comes before the definition carries the same id as the definition.
        if (!set_class_id(info, own->name, real)) return false;
        id = real->u.kclass->id;
      }
      return fns->tag_type(fh, own->name, id, real->kind);
    }
  }

  const char *tag = nullptr;
  if (name != nullptr) {
    // Marked before descending, so uses of the name within its own definition are written by name
    // and do not recurse.
    name->mark = info->mark;
    // For a wrapper the tag is left null; the TAGGED case passes NAME on, and the tag is picked up
    // when the type beneath is reached. A typedef's name is never used as a tag.
    if (type->kind != DEBUG_KIND_NAMED && type->kind != DEBUG_KIND_TAGGED && name->kind == DEBUG_OBJECT_TAG)
      tag = name->name;
  }

  int count;
  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL: debug_error(_("debug_write_type: illegal type encountered")); return false;
    case DEBUG_KIND_INDIRECT: {
      // A chain of placeholders that leads back to itself is written as
      // an unknown type, like an empty slot.
      debug_type *t = type;
      for (unsigned int steps = 0; t->kind == DEBUG_KIND_INDIRECT && steps < DEBUG_MAX_TYPE_DEPTH; steps++) {
        t = *t->u.kindirect->slot;
        if (t == nullptr) return fns->empty_type(fh);
      }
      if (t->kind == DEBUG_KIND_INDIRECT) return fns->empty_type(fh);
      // NAME goes along, so a definition reached through a placeholder keeps its tag.
      return write_type(w, t, name);
    }
    case DEBUG_KIND_VOID: return fns->void_type(fh);
    case DEBUG_KIND_INT: return fns->int_type(fh, type->size, type->u.kint_unsigned);
    case DEBUG_KIND_FLOAT: return fns->float_type(fh, type->size);
    case DEBUG_KIND_COMPLEX: return fns->complex_type(fh, type->size);
    case DEBUG_KIND_BOOL: return fns->bool_type(fh, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: return write_class_type(w, type, tag);
    case DEBUG_KIND_ENUM:
      // An enum without a body is still written, with null in place of both arrays.
      if (type->u.kenum == nullptr) return fns->enum_type(fh, tag, nullptr, nullptr);
      return fns->enum_type(fh, tag, type->u.kenum->names, type->u.kenum->values);
    case DEBUG_KIND_POINTER: return write_type(w, type->u.kpointer, nullptr) && fns->pointer_type(fh);
    case DEBUG_KIND_FUNCTION:
      // The && order matters: COUNT is set by write_type_array before function_type reads it, and
      // a failure stops the calls after it.
      return write_type(w, type->u.kfunction->return_type, nullptr) &&
             write_type_array(w, type->u.kfunction->arg_types, &count) &&
             fns->function_type(fh, count, type->u.kfunction->varargs);
    case DEBUG_KIND_REFERENCE: return write_type(w, type->u.kreference, nullptr) && fns->reference_type(fh);
    case DEBUG_KIND_RANGE:
      return write_type(w, type->u.krange->type, nullptr) &&
             fns->range_type(fh, type->u.krange->lower, type->u.krange->upper);
    case DEBUG_KIND_ARRAY:
      return write_type(w, type->u.karray->element_type, nullptr) &&
             write_type(w, type->u.karray->range_type, nullptr) &&
             fns->array_type(fh, type->u.karray->lower, type->u.karray->upper, type->u.karray->stringp);
    case DEBUG_KIND_SET:
      return write_type(w, type->u.kset->type, nullptr) && fns->set_type(fh, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type(w, type->u.koffset->base_type, nullptr) &&
             write_type(w, type->u.koffset->target_type, nullptr) && fns->offset_type(fh);
    case DEBUG_KIND_METHOD: {
      debug_method_type *m = type->u.kmethod;
      // The order is return type, arguments, then domain. method_type gets the count and a flag
      // for the domain, so the writer knows how many types came before.
      if (!write_type(w, m->return_type, nullptr) || !write_type_array(w, m->arg_types, &count)) return false;
      if (m->domain_type != nullptr && !write_type(w, m->domain_type, nullptr)) return false;
      return fns->method_type(fh, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_CONST: return write_type(w, type->u.kconst, nullptr) && fns->const_type(fh);
    case DEBUG_KIND_VOLATILE: return write_type(w, type->u.kvolatile, nullptr) && fns->volatile_type(fh);
    // The null name keeps the target from taking the typedef's name and leaves the typedef
    // unmarked when it is merely used.
    case DEBUG_KIND_NAMED: return write_type(w, type->u.knamed->type, nullptr);
    case DEBUG_KIND_TAGGED: return write_type(w, type->u.knamed->type, name);
  }
  debug_error(_("debug_write_type: illegal type encountered"));
  return false;
}

// Needed early because blocks hold names, and a name can be a function with blocks of its own.
bool write_name(walk &w, debug_name *n);

bool write_block(walk &w, debug_block *block) {
  depth_guard guard(w.info->write_depth);
  if (guard.too_deep()) {
    debug_error(_("debug_write_block: blocks nested too deeply"));
    return false;
  }
  // Lines below the start belong before the block; one exactly at the start is held back and falls
  // inside it.
  if (!write_linenos(w, block->start)) return false;
  // A nested block without locals gets no start or end call. Its children and lines are still
  // written, and so appear directly in the enclosing block. The outermost block always gets both
  // calls.
  bool own_calls = block->locals != nullptr || block->parent == nullptr;
  if (own_calls && !w.fns->start_block(w.fhandle, block->start)) return false;
  if (block->locals != nullptr)
    for (debug_name *n = block->locals->list; n != nullptr; n = n->next)
      if (!write_name(w, n)) return false;
  for (debug_block *c = block->children; c != nullptr; c = c->next)
    if (!write_block(w, c)) return false;
  // Lines left after the children go out before the block is closed; a line exactly at the end
  // address waits for what follows.
  if (!write_linenos(w, block->end)) return false;
  return !own_calls || w.fns->end_block(w.fhandle, block->end);
}

bool write_function(walk &w, const char *name, debug_linkage linkage, debug_function *f) {
  // F needs an outermost block, since its start address is read first. Earlier lines and the
  // return type must both be out before start_function, and each parameter's type before its own
  // call.
  if (!write_linenos(w, f->blocks->start) || !write_type(w, f->return_type, nullptr) ||
      !w.fns->start_function(w.fhandle, name, linkage == DEBUG_LINKAGE_GLOBAL))
    return false;
  for (debug_parameter *p = f->parameters; p != nullptr; p = p->next)
    if (!write_type(w, p->type, nullptr) || !w.fns->function_parameter(w.fhandle, p->name, p->kind, p->val))
      return false;
  return write_block(w, f->blocks) && w.fns->end_function(w.fhandle);
}

bool write_name(walk &w, debug_name *n) {
  const debug_write_fns *fns = w.fns;
  void *fh = w.fhandle;
  switch (n->kind) {
    // Passing N itself makes write_type treat this as the definition and mark the name; the other
    // kinds pass null because they only use a type.
    case DEBUG_OBJECT_TYPE: return write_type(w, n->u.type, n) && fns->typdef(fh, n->name);
    case DEBUG_OBJECT_TAG: return write_type(w, n->u.tag, n) && fns->tag(fh, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(w, n->u.variable->type, nullptr) &&
             fns->variable(fh, n->name, n->u.variable->kind, n->u.variable->val);
    case DEBUG_OBJECT_FUNCTION: return write_function(w, n->name, n->linkage, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT: return fns->int_constant(fh, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT: return fns->float_constant(fh, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(w, n->u.typed_constant->type, nullptr) &&
             fns->typed_constant(fh, n->name, n->u.typed_constant->val);
  }
  // A name of an unlisted kind fails, which ends the whole walk.
  return false;
}

}  // namespace

// Returns false at the first slot or check that fails, leaving whatever the writer has received so
// far. The model can be written again, because the per-walk state is reset here.
bool debug_write(debug_handle *info, const debug_write_fns *fns, void *fhandle) {
  // A new mark makes those left by earlier walks stale at once, with no need to visit the model
  // and clear them.
  info->mark++;
  info->base_id = info->class_id;
  // Entries of an earlier walk hold ids that are now stale, so none may be found again.
  info->id_list.clear();
  info->compare_list.clear();
  info->write_depth = 0;
  info->compare_depth = 0;

  walk w{info, fns, fhandle};
  for (debug_unit *u = info->units; u != nullptr; u = u->next) {
    info->current_write_lineno = u->linenos;
    info->current_write_lineno_index = 0;
    // The unit takes its name from its first file, so it needs at least one; the loop below does
    // not start that file a second time.
    if (!fns->start_compilation_unit(fhandle, u->files->filename)) return false;
    for (debug_file *f = u->files; f != nullptr; f = f->next) {
      if (f != u->files && !fns->start_source(fhandle, f->filename)) return false;
      if (f->globals != nullptr)
        for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
          if (!write_name(w, n)) return false;
    }
    // The highest address serves as the limit, to bring out the lines that lie beyond the unit's
    // last function before the next unit resets the position.
    if (!write_linenos(w, ~kodo_vma(0))) return false;
  }
  return true;
}
