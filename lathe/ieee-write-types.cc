// The type half of the IEEE-695 debugging writer: every type the walk
// delivers gets a type index (built-in ones below 256), a TY record in the
// global or the unit's types list when it is new, and reuse when it was
// written before; C++ classes become the class records the reader reads
// back.
#include <cstring>

#include "lathe/ieee-write.h"
#include "lathe/lathecomm.h"

namespace {

// The callbacks receive the writer as an untyped pointer; this cast has no check, so the argument
// must point to an ieee_handle.
ieee_handle *H(void *p) { return static_cast<ieee_handle *>(p); }

std::string anon_name(unsigned int id) { return "__anon" + std::to_string(id); }

// The result fills the two low bits of a member's flags. Callers OR in 4 for static members and
// 0x20 or 0x40 for const or volatile methods, so a protected const method gets 2 | 0x20 = 0x22.
unsigned int visibility_flags(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PRIVATE: return 1;
    case DEBUG_VISIBILITY_PROTECTED: return 2;
    default:
      // Public, and members whose visibility is to be ignored.
      return 0;
  }
}

ieee_modified_type &modified(ieee_handle *info, unsigned int indx) { return info->modified[indx]; }

}  // namespace

// The reference points into the type stack, so it must not be used after a later push or pop.
// Callers copy the entry, or call this again, when they need it across such a step.
ieee_write_type &ieee_top(ieee_handle *info) {
  if (info->type_stack.empty()) ieee_internal_error("ieee_top");
  return info->type_stack.back();
}

// Writes nothing: the entry only tells later callbacks which index, size and signedness the type
// has. The pointers to pending buffers start out null and are filled in by the callers that need
// them.
bool ieee_push_type(ieee_handle *info, unsigned int indx, unsigned int size, bool unsignedp, bool localp) {
  ieee_write_type t;
  t.indx = indx;
  t.size = size;
  t.unsignedp = unsignedp;
  t.localp = localp;
  info->type_stack.push_back(std::move(t));
  return true;
}

// An empty list first gets its block header, and that makes the list the current output buffer. A
// list already begun leaves the current buffer alone, so callers must select their buffer
// themselves before writing.
ieee_buflist *ieee_types_list(ieee_handle *info, bool localp) {
  ieee_buflist *list = localp ? &info->types : &info->global_types;
  if (list->empty()) {
    ieee_change_buffer(info, list);
    if (localp)
      ieee_write_bb(info, 1, info->modname.c_str());
    else
      ieee_write_bb(info, 2, "");
  }
  return list;
}

// Popping with this function means that the index is about to be used in a record. A function type
// whose record is still pending is therefore appended to its list now, ahead of what the caller
// goes on to write. This can switch the current buffer, so callers select theirs after the pop.
unsigned int ieee_pop_type(ieee_handle *info) {
  // A copy, because the pop destroys the stack entry while its pending buffer and index are still
  // needed.
  ieee_write_type t = ieee_top(info);
  info->type_stack.pop_back();
  if (t.fndef != nullptr && !t.fndef->empty()) {
    ieee_buflist *list = ieee_types_list(info, t.localp);
    ieee_append_buffer(list, t.fndef.get());
  }
  return t.indx;
}

// For types whose index will not be written: a pending function record is dropped with the entry
// instead of being put in a types list.
void ieee_pop_unused_type(ieee_handle *info) {
  // Called for its check alone, which reports an empty stack before pop_back runs on it.
  ieee_top(info);
  info->type_stack.pop_back();
}

// Writes only the head of a type record: the name, the type index and the link between the two.
// The caller must write the type code and its operands straight after, while the same buffer is
// current. The new type is left on top of the stack. A negative index asks for a fresh one; any
// other value is an index reserved earlier, as for a tag that was referred to before its
// definition.
bool ieee_define_named_type(ieee_handle *info, const char *name, int64_t indx, unsigned int size, bool unsignedp,
                            bool localp, ieee_buflist *list) {
  unsigned int type = indx < 0 ? info->type_indx++ : unsigned(indx);
  unsigned int nindx = info->name_indx++;
  // Callers pass their own buffer when the record has to wait, as functions and structures do;
  // otherwise it goes directly to the global or the unit's list.
  if (list == nullptr) list = ieee_types_list(info, localp);
  ieee_change_buffer(info, list);
  return ieee_push_type(info, type, size, unsignedp, localp) && ieee_write_byte(info, IEEE_NN) &&
         ieee_write_number(info, nindx) && ieee_write_id(info, name != nullptr ? name : "") &&
         ieee_write_byte(info, IEEE_TY) && ieee_write_number(info, type) && ieee_write_byte(info, IEEE_CE) &&
         ieee_write_number(info, nindx);
}

bool ieee_define_type(ieee_handle *info, unsigned int size, bool unsignedp, bool localp) {
  return ieee_define_named_type(info, nullptr, -1, size, unsignedp, localp, nullptr);
}

// Basic types.

bool ieee_empty_type(void *p) { return ieee_push_type(H(p), 0, 0, false, false); }

bool ieee_void_type(void *p) { return ieee_push_type(H(p), 1, 0, false, false); }

// Each size has a signed index with its unsigned partner right after it, so 4 bytes gives 6, or 7
// when unsigned. Other sizes fail with a message and push nothing.
bool ieee_int_type(void *p, unsigned int size, bool unsignedp) {
  unsigned int indx;
  switch (size) {
    case 1: indx = 2; break;
    case 2: indx = 4; break;
    case 4: indx = 6; break;
    case 8: indx = 8; break;
    default: fprintf(stderr, _("IEEE unsupported integer type size %u\n"), size); return false;
  }
  if (unsignedp) indx++;
  return ieee_push_type(H(p), indx, size, unsignedp, false);
}

// Booleans have no index of their own here and become unsigned integers of the same size; one byte
// gives index 3.
bool ieee_bool_type(void *p, unsigned int size) { return ieee_int_type(p, size, true); }

bool ieee_float_type(void *p, unsigned int size) {
  unsigned int indx;
  switch (size) {
    case 4: indx = 10; break;
    case 8: indx = 11; break;
    case 12: indx = 12; break;
    case 16: indx = 13; break;
    default: fprintf(stderr, _("IEEE unsupported float type size %u\n"), size); return false;
  }
  return ieee_push_type(H(p), indx, size, false, false);
}

// The size is that of one part, so the pushed size is doubled: 8 becomes 16. Complex types have no
// built-in index here; a record is written on first use and its index is cached. The record holds
// no size, which lets the sizes 8, 12 and 16 share one index.
bool ieee_complex_type(void *p, unsigned int size) {
  ieee_handle *info = H(p);
  char code;
  unsigned int *cache;
  switch (size) {
    case 4:
      code = 'c';
      cache = &info->complex_float_index;
      break;
    case 8:
    case 12:
    case 16:
      code = 'd';
      cache = &info->complex_double_index;
      break;
    default: fprintf(stderr, _("IEEE unsupported complex type size %u\n"), size); return false;
  }
  // Zero means not written yet; it cannot be mistaken for a cached index, since defined types are
  // numbered above the built-in ones.
  if (*cache != 0) return ieee_push_type(info, *cache, size * 2, false, false);
  if (!ieee_define_type(info, size * 2, false, false) || !ieee_write_number(info, uint8_t(code)) ||
      !ieee_write_id(info, ""))
    return false;
  *cache = ieee_top(info).indx;
  return true;
}

// Types made from other types.

namespace {

// A pointer, function-returning or qualified type made once per target
// when the target is global.
bool modify_type(ieee_handle *info, char code, unsigned int qualifier, unsigned int size, bool unsignedp,
                 unsigned int ieee_modified_type::*cache) {
  // Must be read before the pop, which removes the entry. A type made from a local type is local
  // too, because a global record must not refer to an index that exists in one unit only.
  bool localp = ieee_top(info).localp;
  unsigned int indx = ieee_pop_type(info);
  if (!localp) {
    // Indexed by the target, with one slot for each kind of modification, so that a second pointer
    // to the same global structure reuses the first record.
    unsigned int cached = modified(info, indx).*cache;
    if (cached != 0) return ieee_push_type(info, cached, size, unsignedp, false);
  }
  // A qualifier of 0 means the code takes no such operand: a pointer is written as 'P' and the
  // target, a const type as 'n', 1 and the target.
  if (!ieee_define_type(info, size, unsignedp, localp) || !ieee_write_number(info, uint8_t(code)) ||
      (qualifier != 0 && !ieee_write_number(info, qualifier)) || !ieee_write_number(info, indx))
    return false;
  // Local results stay out of the cache, which outlives the unit's own types list.
  if (!localp) modified(info, indx).*cache = ieee_top(info).indx;
  return true;
}

}  // namespace

bool ieee_pointer_type(void *p) {
  ieee_handle *info = H(p);
  // Pointers to the first 32 built-in types are built in themselves, at the target's index plus
  // 32: void is 1, so a pointer to void is 33. No record is written for them.
  if (ieee_top(info).indx < 32) {
    unsigned int indx = ieee_pop_type(info);
    return ieee_push_type(info, indx + 32, 0, true, false);
  }
  return modify_type(info, 'P', 0, 4, true, &ieee_modified_type::pointer);
}

// A reference is written as a pointer. The mark exists only on the stack entry, where
// ieee_struct_field finds it and adds a class record saying that the member is a reference.
bool ieee_reference_type(void *p) {
  ieee_handle *info = H(p);
  if (!ieee_pointer_type(p)) return false;
  ieee_top(info).referencep = true;
  return true;
}

bool ieee_const_type(void *p) {
  ieee_handle *info = H(p);
  // The reference is read only to build the arguments; size and signedness are passed by value, so
  // the pop inside modify_type does no harm.
  const ieee_write_type &t = ieee_top(info);
  return modify_type(info, 'n', 1, t.size, t.unsignedp, &ieee_modified_type::const_qualified);
}

bool ieee_volatile_type(void *p) {
  ieee_handle *info = H(p);
  const ieee_write_type &t = ieee_top(info);
  return modify_type(info, 'n', 2, t.size, t.unsignedp, &ieee_modified_type::volatile_qualified);
}

// Expects the return type below the arguments, with the last argument on top. A negative argc
// means the arguments are unknown; that form alone is cached by return type, since it does not
// depend on any argument list.
bool ieee_function_type(void *p, int argc, bool varargs) {
  ieee_handle *info = H(p);
  bool localp = false;
  std::vector<unsigned int> args;
  if (argc > 0) {
    args.resize(size_t(argc));
    // The last argument comes off the stack first, so the array is filled from its end to restore
    // the declared order. One local argument makes the whole function type local.
    for (int i = argc - 1; i >= 0; i--) {
      if (ieee_top(info).localp) localp = true;
      args[size_t(i)] = ieee_pop_type(info);
    }
  } else if (argc < 0)
    varargs = false;

  if (ieee_top(info).localp) localp = true;
  unsigned int retindx = ieee_pop_type(info);

  if (!localp && argc == -1) {
    unsigned int cached = modified(info, retindx).function;
    if (cached != 0) return ieee_push_type(info, cached, 0, true, false);
  }

  // Written when the type is first used.
  auto fndef = std::make_shared<ieee_buflist>();
  // The record goes into its own buffer, which is attached to the stack entry below. The index is
  // fixed now, but the record reaches a types list only if ieee_pop_type takes the entry.
  if (!ieee_define_named_type(info, nullptr, -1, 0, true, localp, fndef.get()) || !ieee_write_number(info, 'x') ||
      !ieee_write_number(info, 0x41) || !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, retindx) ||
      !ieee_write_number(info, argc < 0 ? ~uint64_t(0) : uint64_t(argc) + (varargs ? 1 : 0)))
    return false;
  for (unsigned int a : args)
    if (!ieee_write_number(info, a)) return false;
  // Supplies the extra argument counted above for varargs: 33 is the built-in pointer to void.
  if ((varargs && !ieee_write_number(info, 33)) || !ieee_write_number(info, 0)) return false;
  ieee_top(info).fndef = fndef;
  if (!localp && argc == -1) modified(info, retindx).function = ieee_top(info).indx;
  return true;
}

bool ieee_method_type(void *p, bool domain, int argc, bool varargs) {
  // The domain type lies on top of the arguments, so it has to go before ieee_function_type starts
  // popping them.
  ieee_handle *info = H(p);
  // Methods are written as plain functions.
  if (domain) ieee_pop_unused_type(info);
  return ieee_function_type(p, argc, varargs);
}

// Takes both the target and the class type off the stack and stands in the built-in 4-byte
// unsigned type, index 7, for the pair.
bool ieee_offset_type(void *p) {
  ieee_handle *info = H(p);
  ieee_pop_type(info);
  ieee_pop_type(info);
  return ieee_push_type(info, 7, 4, true, false);
}

bool ieee_range_type(void *p, int64_t low, int64_t high) {
  ieee_handle *info = H(p);
  // Copied because the entry is dropped next. The record describes the base by size and signedness
  // and not by index, so the base type itself counts as unused.
  ieee_write_type base = ieee_top(info);
  ieee_pop_unused_type(info);
  return ieee_define_type(info, base.size, base.unsignedp, base.localp) && ieee_write_number(info, 'R') &&
         ieee_write_number(info, uint64_t(low)) && ieee_write_number(info, uint64_t(high)) &&
         ieee_write_number(info, base.unsignedp ? 0 : 1) && ieee_write_number(info, base.size);
}

// The index range type is on top and the element type below it. The range is dropped because the
// bounds arrive as arguments.
bool ieee_array_type(void *p, int64_t low, int64_t high, bool) {
  ieee_handle *info = H(p);
  ieee_pop_unused_type(info);
  unsigned int elesize = ieee_top(info).size;
  bool localp = ieee_top(info).localp;
  unsigned int eleindx = ieee_pop_type(info);
  // Both bounds are inclusive: 4-byte elements from 0 to 9 take 4 * 10 = 40 bytes. When high is
  // not above low, the size of one element is used.
  unsigned int size = low < high ? unsigned(uint64_t(elesize) * uint64_t(high - low + 1)) : elesize;

  // One element type can have several arrays, so the cache is a list searched by both bounds.
  // Arrays of local elements are neither looked up nor stored.
  if (!localp)
    for (const ieee_modified_array &a : modified(info, eleindx).arrays)
      if (a.low == low && a.high == high) return ieee_push_type(info, a.indx, size, false, false);

  // The reader takes the high bound as the highest index, and reads
  // arrays with another low bound from 'A'.
  if (!ieee_define_type(info, size, false, localp)) return false;
  bool ok = low == 0 ? ieee_write_number(info, 'Z') && ieee_write_number(info, eleindx) &&
                           ieee_write_number(info, uint64_t(high))
                     : ieee_write_number(info, 'A') && ieee_write_number(info, eleindx) &&
                           ieee_write_number(info, uint64_t(low)) && ieee_write_number(info, uint64_t(high));
  if (!ok) return false;
  if (!localp) modified(info, eleindx).arrays.push_back(ieee_modified_array{ieee_top(info).indx, low, high});
  return true;
}

// The set is local if its element type is. The stack entry has size 0, while the record gives the
// size as 4.
bool ieee_set_type(void *p, bool) {
  ieee_handle *info = H(p);
  bool localp = ieee_top(info).localp;
  unsigned int indx = ieee_pop_type(info);
  return ieee_define_type(info, 0, true, localp) && ieee_write_number(info, 's') && ieee_write_number(info, 4) &&
         ieee_write_number(info, indx);
}

// Enumerations.

namespace {

// Compares two null-terminated name lists with their values, in order. A missing list equals only
// another missing list, and a list that is a prefix of the other does not match.
bool same_enum(const char **n1, const int64_t *v1, const char **n2, const int64_t *v2) {
  if (n1 == nullptr || n2 == nullptr) return n1 == n2;
  size_t i = 0;
  for (; n1[i] != nullptr && n2[i] != nullptr; i++)
    if (strcmp(n1[i], n2[i]) != 0 || v1[i] != v2[i]) return false;
  return n1[i] == nullptr && n2[i] == nullptr;
}

}  // namespace

// Decides between three outcomes: reuse of an identical enumeration, completion of a tag whose
// index ieee_tag_type handed out earlier, or a new record. The name and value arrays are kept by
// pointer for later comparisons, so the caller must leave them alive and unchanged.
bool ieee_enum_type(void *p, const char *tag, const char **names, int64_t *values) {
  ieee_handle *info = H(p);
  bool localp = false;
  int64_t indx = -1;
  ieee_defined_enum *lent = nullptr;

  if (tag != nullptr) {
    for (ieee_defined_enum &e : info->enums)
      if (e.tag != nullptr && strcmp(e.tag, tag) == 0) {
        // The tag was referred to before its definition. Its reserved index must be used here,
        // because records already written may contain it.
        if (!e.defined) {
          indx = e.indx;
          lent = &e;
        } else if (same_enum(e.names, e.values, names, values))
          return ieee_push_type(info, e.indx, 4, true, false);
        else
          localp = true;
        break;
      }
  } else
    for (const ieee_defined_enum &e : info->enums)
      if (e.tag == nullptr && e.defined && same_enum(e.names, e.values, names, values))
        return ieee_push_type(info, e.indx, 4, true, false);

  // Values that count up from 0 need not be written. With 0, 1, 2 the compact 'E' form holds just
  // the names; with 1, 2 the 'N' form pairs each name with its value. An enumeration without names
  // counts as simple.
  bool simple = true;
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; i++)
      if (values[i] != int64_t(i)) simple = false;

  if (!ieee_define_named_type(info, tag, indx, 4, true, localp, nullptr) ||
      !ieee_write_number(info, simple ? 'E' : 'N'))
    return false;
  if (simple && !ieee_write_number(info, 4)) return false;
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; i++)
      if (!ieee_write_id(info, names[i]) || (!simple && !ieee_write_number(info, uint64_t(values[i])))) return false;

  if (!localp) {
    if (lent != nullptr) {
      lent->defined = true;
      lent->names = names;
      lent->values = values;
    } else
      info->enums.push_back(ieee_defined_enum{ieee_top(info).indx, tag, true, names, values});
  }
  return true;
}

// Tags and structures.

namespace {

// Finds or creates the list of structures that share a tag. New names are also added to tag_order,
// which gives ieee_write_undefined_tags its order of output. The reference stays valid while
// entries are added to the list.
std::list<ieee_struct_entry> &tag_entry(ieee_handle *info, const std::string &name) {
  auto it = info->tags.find(name);
  if (it == info->tags.end()) {
    info->tag_order.push_back(name);
    it = info->tags.emplace(name, std::list<ieee_struct_entry>()).first;
  }
  return it->second;
}

}  // namespace

// Refers to a tag that may not be defined yet. The first reference reserves a type index without
// writing a record; the definition later takes over that index, matched by name for enumerations
// and by name and id for the others.
bool ieee_tag_type(void *p, const char *name, unsigned int id, debug_type_kind kind) {
  ieee_handle *info = H(p);
  if (kind == DEBUG_KIND_ENUM) {
    for (const ieee_defined_enum &e : info->enums)
      if (e.tag != nullptr && name != nullptr && strcmp(e.tag, name) == 0)
        return ieee_push_type(info, e.indx, 0, true, false);
    unsigned int indx = info->type_indx++;
    info->enums.push_back(ieee_defined_enum{indx, name, false, nullptr, nullptr});
    return ieee_push_type(info, indx, 0, true, false);
  }

  // An unnamed structure gets a name made from its id, so later references with the same id find
  // the same entry. The handle keeps the string because the temporary one dies at the end of the
  // statement.
  const char *copy = name != nullptr ? name : info->keep(anon_name(id));
  std::list<ieee_struct_entry> &list = tag_entry(info, copy);
  bool localp = false;
  // The id separates different structures with one tag. If the tag belongs to another structure
  // that is global, the new one is made local.
  for (const ieee_struct_entry &t : list) {
    if (t.id == id) {
      info->type_stack.push_back(t.type);
      return true;
    }
    if (!t.type.localp) localp = true;
  }
  ieee_struct_entry t;
  t.id = id;
  t.type.indx = info->type_indx++;
  t.type.name = copy;
  t.type.localp = localp;
  t.kind = kind;
  list.push_front(t);
  info->type_stack.push_back(t.type);
  return true;
}

// Opens a structure whose record is collected in a private buffer. Field types may write records
// of their own while it is open, and a local field turns the structure local, so its list is
// chosen only in ieee_end_struct_type.
bool ieee_start_struct_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  ieee_handle *info = H(p);
  const char *copy = tag != nullptr ? tag : info->keep(anon_name(id));
  std::list<ieee_struct_entry> &list = tag_entry(info, copy);

  bool localp = false, ignorep = false;
  ieee_struct_entry *found = nullptr;
  for (ieee_struct_entry &t : list) {
    if (t.id == id)
      found = &t;
    else if (!t.type.localp)
      localp = true;
  }
  if (found != nullptr) {
    // A global structure defined before: this definition is not written.
    if (found->kind == DEBUG_KIND_ILLEGAL && !found->type.localp) ignorep = true;
  } else {
    ieee_struct_entry t;
    t.id = id;
    t.type.indx = info->type_indx++;
    t.type.name = copy;
    t.kind = DEBUG_KIND_STRUCT;
    list.push_front(t);
    found = &list.front();
  }
  // In these entries DEBUG_KIND_ILLEGAL means defined; ieee_write_undefined_tags skips such
  // entries. A reference made earlier by ieee_tag_type still holds its real kind until this point.
  found->kind = DEBUG_KIND_ILLEGAL;

  auto strdef = std::make_shared<ieee_buflist>();
  if (!ieee_define_named_type(info, copy, found->type.indx, size, true, localp, strdef.get()) ||
      !ieee_write_number(info, structp ? 'S' : 'U') || !ieee_write_number(info, size))
    return false;
  ieee_write_type &t = ieee_top(info);
  t.name = copy;
  // The buffer is attached even when the definition is to be ignored, so the later callbacks find
  // the stack in the usual shape. The stored entry is then left as the first definition made it.
  t.ignorep = ignorep;
  t.strdef = strdef;
  if (!ignorep) found->type = t;
  return true;
}

// The field's type is on top with its structure directly below. The field type is consumed and the
// structure is left on top for the next field.
bool ieee_struct_field(void *p, const char *name, kodo_vma bitpos, kodo_vma bitsize, debug_visibility visibility) {
  ieee_handle *info = H(p);
  if (info->type_stack.size() < 2) ieee_internal_error("ieee_struct_field");
  ieee_write_type &s = info->type_stack[info->type_stack.size() - 2];
  if (s.strdef == nullptr) ieee_internal_error("ieee_struct_field");
  // Dropped as unused, so that a field of a repeated definition does not cause a function record
  // to be written.
  if (s.ignorep) {
    ieee_pop_unused_type(info);
    return true;
  }
  ieee_write_type field = ieee_top(info);
  unsigned int indx = ieee_pop_type(info);
  ieee_write_type &st = ieee_top(info);
  // The structure's record will contain this local index, so the structure has to move to the
  // unit's list as well.
  if (field.localp) st.localp = true;

  if (st.classdef != nullptr) {
    ieee_defined_class *c = st.classdef.get();
    ieee_change_buffer(info, &c->items);
    if (!ieee_write_asn(info, c->indx, 'd') || !ieee_write_asn(info, c->indx, visibility_flags(visibility)) ||
        !ieee_write_atn65(info, c->indx, name) || !ieee_write_atn65(info, c->indx, name))
      return false;
    // Must equal the number of attribute records just written. The total goes into the header that
    // ieee_end_class_type writes ahead of them, so a record added here needs a matching change.
    c->count += 4;
    // The record names the class and the member and is a separate entry with its own name index.
    // It is collected in its own buffer, since it must not land among the class's counted items.
    if (field.referencep) {
      ieee_change_buffer(info, &c->refs);
      unsigned int nindx = info->name_indx++;
      if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, nindx) || !ieee_write_id(info, "") ||
          !ieee_write_2bytes(info, IEEE_ATN) || !ieee_write_number(info, nindx) || !ieee_write_number(info, 0) ||
          !ieee_write_number(info, 62) || !ieee_write_number(info, 80) || !ieee_write_number(info, 4) ||
          !ieee_write_asn(info, nindx, 'R') || !ieee_write_asn(info, nindx, 3) ||
          !ieee_write_atn65(info, nindx, st.name) || !ieee_write_atn65(info, nindx, name))
        return false;
    }
  }

  kodo_vma offset;
  // An ordinary field is placed in bytes: a 4-byte field at bit 64 gets offset 8. A type of
  // unknown size, or a bit size of 0, is also treated this way. A 3-bit field at bit 35 takes the
  // other branch and keeps 35, in bits.
  if (field.size == 0 || bitsize == 0 || bitsize == kodo_vma(field.size) * 8)
    offset = bitpos / 8;
  else {
    // A bit field gets a type of its own.
    if (!ieee_define_type(info, 0, field.unsignedp, st.localp) || !ieee_write_number(info, 'g') ||
        !ieee_write_number(info, field.unsignedp ? 0 : 1) || !ieee_write_number(info, bitsize) ||
        !ieee_write_number(info, indx))
      return false;
    indx = ieee_pop_type(info);
    offset = bitpos;
  }

  // Fetched again because defining the bit field type pushed onto the stack, which can move its
  // entries. The buffer is selected again too, since the steps above may have written elsewhere.
  ieee_write_type &str = ieee_top(info);
  ieee_change_buffer(info, str.strdef.get());
  return ieee_write_id(info, name) && ieee_write_number(info, indx) && ieee_write_number(info, offset);
}

// Moves the finished record to the list that fits the structure's final locality. The structure
// stays on the stack for the caller to use as a type.
bool ieee_end_struct_type(void *p) {
  ieee_handle *info = H(p);
  ieee_write_type &t = ieee_top(info);
  if (t.strdef == nullptr) ieee_internal_error("ieee_end_struct_type");
  if (!t.ignorep && !t.strdef->empty()) {
    ieee_buflist *list = ieee_types_list(info, t.localp);
    ieee_append_buffer(list, t.strdef.get());
  }
  return true;
}

// Classes.

bool ieee_start_class_type(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                           bool ownvptr) {
  // When the virtual table pointer is inherited, the class that holds it is on top of the stack.
  // It must be taken off before the new structure is pushed; only its name is kept, for the record
  // written by ieee_end_class_type.
  ieee_handle *info = H(p);
  const char *copy = tag != nullptr ? tag : info->keep(anon_name(id));
  const char *vclass = nullptr;
  if (vptr && !ownvptr) {
    vclass = ieee_top(info).name;
    if (vclass == nullptr) ieee_internal_error("ieee_start_class_type");
    ieee_pop_type(info);
  }
  if (!ieee_start_struct_type(p, copy, id, structp, size)) return false;

  auto c = std::make_shared<ieee_defined_class>();
  // A name index for the class record, distinct from the type index of the structure. The class is
  // written twice: as a structure with fields, and as this list of attributes.
  c->indx = info->name_indx++;
  // Accounts for the three attributes written below: 'T', the kind and the tag.
  c->count = 3;
  c->vclass = vclass;
  c->ownvptr = ownvptr;
  c->voffset = 0;
  c->method = nullptr;
  ieee_change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, 'T') || !ieee_write_asn(info, c->indx, structp ? 'o' : 'u') ||
      !ieee_write_atn65(info, c->indx, copy))
    return false;
  ieee_top(info).classdef = c;
  return true;
}

namespace {

// Finds the open class under a given number of argument types: depth 0 is the top itself. The
// pointer stays good after those types are popped, because the class's own entry, which shares
// ownership, is still on the stack.
ieee_defined_class *class_below(ieee_handle *info, size_t depth, const char *function) {
  if (info->type_stack.size() <= depth) ieee_internal_error(function);
  ieee_write_type &t = info->type_stack[info->type_stack.size() - 1 - depth];
  if (t.classdef == nullptr) ieee_internal_error(function);
  return t.classdef.get();
}

}  // namespace

bool ieee_class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  ieee_handle *info = H(p);
  ieee_defined_class *c = class_below(info, 1, "ieee_class_static_member");
  ieee_pop_unused_type(info);
  ieee_change_buffer(info, &c->items);
  // The flag 4 marks the member as static, and the physical name takes the place of the second
  // copy of the field name. No structure field is written and the type is not recorded.
  if (!ieee_write_asn(info, c->indx, 'd') || !ieee_write_asn(info, c->indx, visibility_flags(visibility) | 4) ||
      !ieee_write_atn65(info, c->indx, name) || !ieee_write_atn65(info, c->indx, physname))
    return false;
  c->count += 4;
  return true;
}

bool ieee_class_baseclass(void *p, kodo_vma bitpos, bool is_virtual, debug_visibility visibility) {
  ieee_handle *info = H(p);
  ieee_defined_class *c = class_below(info, 1, "ieee_class_baseclass");
  const char *bname = ieee_top(info).name;
  if (bname == nullptr) ieee_internal_error("ieee_class_baseclass");
  bool localp = ieee_top(info).localp;
  unsigned int bindx = ieee_pop_type(info);
  ieee_write_type &st = ieee_top(info);

  const char *fname;
  // An ordinary base also becomes a field of the structure, so a base named A appears as _b$A at
  // its byte offset. A virtual base has no such field and is known only by the class record, under
  // _vb$A.
  if (!is_virtual) {
    fname = info->keep(std::string("_b$") + bname);
    ieee_change_buffer(info, st.strdef.get());
    if (!ieee_write_id(info, fname) || !ieee_write_number(info, bindx) || !ieee_write_number(info, bitpos / 8))
      return false;
    // Needed for the ordinary base alone, whose type index was just written into the structure.
    if (localp) st.localp = true;
  } else
    fname = info->keep(std::string("_vb$") + bname);

  unsigned int flags = is_virtual ? 2 : 0;
  if (visibility == DEBUG_VISIBILITY_PRIVATE) flags |= 1;
  ieee_change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, 'b') || !ieee_write_asn(info, c->indx, flags) ||
      !ieee_write_atn65(info, c->indx, bname) || !ieee_write_asn(info, c->indx, 0) ||
      !ieee_write_atn65(info, c->indx, fname))
    return false;
  c->count += 5;
  return true;
}

// The name is kept by pointer for the variants that follow, so the string must last until
// ieee_class_end_method clears it.
bool ieee_class_start_method(void *p, const char *name) {
  class_below(H(p), 0, "ieee_class_start_method")->method = name;
  return true;
}

bool ieee_class_end_method(void *p) {
  class_below(H(p), 0, "ieee_class_end_method")->method = nullptr;
  return true;
}

namespace {

bool method_variant(ieee_handle *info, ieee_defined_class *c, const char *physname, unsigned int flags, bool is_virtual,
                    kodo_vma voffset) {
  // Variants are accepted only between the start and the end of a method, since the record needs
  // its name.
  if (c->method == nullptr) ieee_internal_error("ieee_class_method_variant");
  ieee_change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, is_virtual ? 'v' : 'm') || !ieee_write_asn(info, c->indx, flags) ||
      !ieee_write_atn65(info, c->indx, c->method) || !ieee_write_atn65(info, c->indx, physname))
    return false;
  if (is_virtual) {
    // The largest offset seen is kept for the virtual table record that ieee_end_class_type
    // writes.
    if (voffset > c->voffset) c->voffset = voffset;
    if (!ieee_write_asn(info, c->indx, voffset)) return false;
    // A virtual method has one attribute more than the five counted below, which makes six.
    c->count++;
  }
  if (!ieee_write_asn(info, c->indx, 0)) return false;
  c->count += 5;
  return true;
}

}  // namespace

bool ieee_class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp, bool volatilep,
                               kodo_vma voffset, bool context) {
  ieee_handle *info = H(p);
  // With a context, two types lie above the class, the method's and the context's, so the class is
  // one place deeper.
  ieee_defined_class *c = class_below(info, context ? 2 : 1, "ieee_class_method_variant");
  ieee_pop_unused_type(info);
  if (context) ieee_pop_unused_type(info);
  unsigned int flags = visibility_flags(visibility) | (constp ? 0x20 : 0) | (volatilep ? 0x40 : 0);
  // A context or a nonzero offset marks the method as virtual, so a virtual method at offset 0 is
  // recognised by its context.
  return method_variant(info, c, physname, flags, context || voffset != 0, voffset);
}

bool ieee_class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                      bool volatilep) {
  ieee_handle *info = H(p);
  ieee_defined_class *c = class_below(info, 1, "ieee_class_static_method_variant");
  ieee_pop_unused_type(info);
  unsigned int flags = visibility_flags(visibility) | 4 | (constp ? 0x20 : 0) | (volatilep ? 0x40 : 0);
  return method_variant(info, c, physname, flags, false, 0);
}

// Must run after all members are in, since the header written here holds the final attribute
// count. The output order is header, class attributes, then the reference records; the structure
// half is finished last.
bool ieee_end_class_type(void *p) {
  ieee_handle *info = H(p);
  ieee_write_type &t = ieee_top(info);
  if (t.classdef == nullptr) ieee_internal_error("ieee_end_class_type");
  if (!t.ignorep) {
    ieee_defined_class *c = t.classdef.get();
    // Written if the class has a virtual table pointer of its own or takes it from another class.
    // The name is empty when the pointer is its own.
    if (c->vclass != nullptr || c->ownvptr) {
      ieee_change_buffer(info, &c->items);
      if (!ieee_write_asn(info, c->indx, 'z') || !ieee_write_atn65(info, c->indx, "") ||
          !ieee_write_asn(info, c->indx, c->voffset) ||
          !ieee_write_atn65(info, c->indx, c->vclass != nullptr ? c->vclass : "") || !ieee_write_asn(info, c->indx, 0))
        return false;
      c->count += 5;
    }
    ieee_change_buffer(info, &info->cxx);
    if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, c->indx) || !ieee_write_id(info, "") ||
        !ieee_write_2bytes(info, IEEE_ATN) || !ieee_write_number(info, c->indx) || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, 62) || !ieee_write_number(info, 80) || !ieee_write_number(info, c->count))
      return false;
    ieee_append_buffer(&info->cxx, &c->items);
    ieee_append_buffer(&info->cxx, &c->refs);
  }
  return ieee_end_struct_type(p);
}

// Names of types.

bool ieee_typedef_type(void *p, const char *name) {
  ieee_handle *info = H(p);
  auto it = info->typedefs.find(name);
  if (it == info->typedefs.end() || it->second.empty()) ieee_internal_error("ieee_typedef_type");
  info->type_stack.push_back(it->second.front().type);
  return true;
}

namespace {

// Says that a typedef of one of the targets under this name is the built-in type indx. Unused
// target slots are zero.
struct builtin_name {
  unsigned int targets[4];
  const char *name;
  unsigned int indx;
};

const builtin_name builtin_names[] = {
    {{1}, "void", 1},
    {{2, 19}, "signed char", 2},
    {{2, 19}, "char", 19},
    {{3}, "unsigned char", 3},
    {{4, 21, 23, 24}, "signed short int", 4},
    {{4, 21, 23, 24}, "short", 21},
    {{4, 21, 23, 24}, "short int", 23},
    {{4, 21, 23, 24}, "signed short", 24},
    {{5, 22}, "unsigned short int", 5},
    {{5, 22}, "short unsigned int", 5},
    {{5, 22}, "unsigned short", 22},
    {{6, 16, 20}, "signed long", 6},
    {{6, 16, 20}, "int", 16},
    {{6, 16, 20}, "long", 20},
    {{6, 16, 20}, "long int", 20},
    {{7, 17, 18}, "unsigned long", 7},
    {{7, 17, 18}, "long unsigned int", 7},
    {{7, 17, 18}, "unsigned", 17},
    {{7, 17, 18}, "unsigned int", 18},
    {{8}, "signed long long", 8},
    {{8}, "long long int", 8},
    {{9}, "unsigned long long", 9},
    {{9}, "long long unsigned int", 9},
    {{10}, "float", 10},
    {{11}, "double", 11},
    {{12}, "long double", 12},
    {{13}, "long long double", 13},
};

// The built-in index a typedef name denotes for its target, or 0.
unsigned int builtin_for(unsigned int target, const char *name) {
  // A 4-byte signed integer has index 6, so naming it "int" gives 16. The target lists include the
  // aliases, so 16 named "long" gives 20. Zero slots are skipped, or the empty type, whose index
  // is 0, would match them.
  for (const builtin_name &b : builtin_names)
    for (unsigned int t : b.targets)
      if (t != 0 && t == target && strcmp(name, b.name) == 0) return b.indx;
  return 0;
}

}  // namespace

// Takes the target off the stack and leaves nothing in its place. A matching built-in name
// replaces the target's index and needs no record; other names get a 'T' record.
bool ieee_typdef(void *p, const char *name) {
  ieee_handle *info = H(p);
  ieee_write_type target = ieee_top(info);
  unsigned int builtin = builtin_for(target.indx, name);
  if (builtin != 0) target.indx = builtin;

  std::list<ieee_defined_typedef> &list = info->typedefs[name];
  bool localp = target.localp;
  for (const ieee_defined_typedef &d : list) {
    // The same name for the same target is already global, so there is nothing to write. The same
    // name for another target makes the new typedef local.
    if (d.type.indx == target.indx && !d.localp) {
      ieee_pop_unused_type(info);
      return true;
    }
    if (d.type.indx != target.indx) localp = true;
  }
  list.push_front(ieee_defined_typedef{target, localp});

  if (builtin != 0) {
    ieee_pop_unused_type(info);
    return true;
  }
  // Popped as used, because the record below refers to the index and a pending function type has
  // to be written first.
  unsigned int indx = ieee_pop_type(info);
  if (!ieee_define_named_type(info, name, -1, target.size, target.unsignedp, localp, nullptr) ||
      !ieee_write_number(info, 'T') || !ieee_write_number(info, indx))
    return false;
  ieee_pop_unused_type(info);
  return true;
}

// The tag was already written with the type's definition, so only the stack entry is consumed; a
// pending function record is still put out.
bool ieee_tag(void *p, const char *) {
  ieee_pop_type(H(p));
  return true;
}

bool ieee_typed_constant(void *p, const char *, kodo_vma) {
  ieee_pop_unused_type(H(p));
  return true;
}

// Gives each index that was handed out for a tag but never defined an empty record of size 0, so
// references to it resolve. It must run after all types have been delivered, since a later
// definition would use the same index again.
bool ieee_write_undefined_tags(ieee_handle *info) {
  for (const std::string &name : info->tag_order)
    for (const ieee_struct_entry &t : info->tags[name]) {
      if (t.kind == DEBUG_KIND_ILLEGAL) continue;
      char code;
      switch (t.kind) {
        case DEBUG_KIND_STRUCT:
        case DEBUG_KIND_CLASS: code = 'S'; break;
        case DEBUG_KIND_UNION:
        case DEBUG_KIND_UNION_CLASS: code = 'U'; break;
        case DEBUG_KIND_ENUM: code = 'E'; break;
        default: ieee_internal_error("ieee_write_undefined_tags");
      }
      // Makes sure that the block header exists. The buffer must still be selected afterwards,
      // because a list already begun does not become the current one.
      ieee_types_list(info, false);
      ieee_change_buffer(info, &info->global_types);
      unsigned int nindx = info->name_indx++;
      if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, nindx) || !ieee_write_id(info, name.c_str()) ||
          !ieee_write_byte(info, IEEE_TY) || !ieee_write_number(info, t.type.indx) || !ieee_write_byte(info, IEEE_CE) ||
          !ieee_write_number(info, nindx) || !ieee_write_number(info, uint8_t(code)) || !ieee_write_number(info, 0))
        return false;
    }
  return true;
}
