// The C++ records of IEEE-695 debugging information: attribute records
// (ATN 62 with the number 80) whose items describe classes, references
// and default arguments, read back into the debugging-information model.
#include <cstring>
#include <string>
#include <vector>

#include "lathe/debug-read.h"
#include "lathe/ieee.h"
#include "lathe/lathecomm.h"

namespace {

// Record names are counted bytes inside the section data with no terminating zero, while model
// names are C strings. The length test comes first so that memcmp stays within both, and a null
// model name matches nothing.
bool same_name(const char *a, uint64_t alen, const char *b) {
  return b != nullptr && strlen(b) == alen && memcmp(a, b, size_t(alen)) == 0;
}

// The list is built by parse_ty, which puts each new tag at its head, so of two structures with
// the same name the later one is found. Null means that no named structure or union of that name
// has been read.
ieee_tag *find_tag(ieee_info *info, const char *name, uint64_t namlen) {
  for (ieee_tag *it = info->tags; it != nullptr; it = it->next)
    if (same_name(name, namlen, it->name)) return it;
  return nullptr;
}

// The variable of that name, searched in the unit's table, then in the
// global one.
const ieee_var *find_var(ieee_info *info, const char *name, uint64_t namlen) {
  // The returned pointer leads into the table itself, not to a copy. Entries are tried in forward
  // order and the first one of that name wins, whereas read_reference walks the same tables
  // backwards.
  for (const auto *table : {&info->vars, &info->global_vars})
    for (const auto &[index, v] : *table)
      if (v.name != nullptr && v.namlen == namlen && memcmp(v.name, name, size_t(namlen)) == 0) return &v;
  return nullptr;
}

// Visibility from the two low bits of a member record's flags.
bool visibility_of(ieee_info *info, const uint8_t *at, uint64_t flags, debug_visibility *v) {
  // Two bits give four values, so the default is reached by 3 alone. For example, flags 0x25 leave
  // 1 after the mask, which is private; the higher bits are for the caller.
  switch (flags & 3) {
    case 0: *v = DEBUG_VISIBILITY_PUBLIC; return true;
    case 1: *v = DEBUG_VISIBILITY_PRIVATE; return true;
    case 2: *v = DEBUG_VISIBILITY_PROTECTED; return true;
    default: ieee_error(info, at, _("unknown C++ visibility")); return false;
  }
}

// Counts one item of the record.
struct counted {
  ieee_info *info;
  // This is the caller's own cursor, so each item taken here also moves the position from which
  // parse_ieee reads the next record.
  const uint8_t **pp;
  // Points at the count parameter of ieee_read_cxx_misc. Both methods below lower it by one per
  // item, and the loops of read_class and read_defaults end when it reaches zero.
  uint64_t *count;

  bool asn(uint64_t *v) {
    --*count;
    return ieee_require_asn(info, pp, v);
  }
  // The name handed back points into the section data and has no terminator. Whoever keeps it or
  // needs a C string must copy it first.
  bool atn65(const char **name, uint64_t *namlen) {
    --*count;
    return ieee_require_atn65(info, pp, name, namlen);
  }
};

// Gathers the overloads of one method name while the record is read, because the model wants one
// method with a list of variants and the record gives one item group per variant.
struct method_group {
  const char *name;
  uint64_t namlen;
  std::vector<debug_method_variant *> variants;
};

// Rebuilds a structure already read by parse_ty as a C++ class. The structure supplies field types
// and positions, the record supplies names, visibility, bases and methods, and the finished object
// type takes the structure's place in the tag's slot. A failure before that point leaves the slot
// as it was.
bool read_class(ieee_info *info, const uint8_t *start, counted &c) {
  debug_handle *dhandle = info->dhandle;
  uint64_t cls;
  const char *tag;
  uint64_t taglen;
  if (!c.asn(&cls) || !c.atn65(&tag, &taglen)) return false;
  ieee_tag *it = find_tag(info, tag, taglen);
  if (it == nullptr) {
    ieee_error(info, start, _("undefined C++ object"));
    return false;
  }
  // Must be fetched while the slot still holds the plain structure. The result may be null, so
  // each use below checks it before searching.
  debug_field **fields = debug_get_fields(dhandle, it->slot);
  uint64_t field_count = 0;
  if (fields != nullptr)
    while (fields[field_count] != nullptr) field_count++;

  std::vector<debug_field *> members;
  std::vector<debug_baseclass *> bases;
  std::vector<method_group> methods;
  debug_type *vptrbase = nullptr;
  bool ownvptr = false;

  while (*c.count > 0) {
    // Remembered so that a report about this item group shows where the group starts and not where
    // the cursor has got to.
    const uint8_t *spec = *c.pp;
    uint64_t id;
    if (!c.asn(&id)) return false;
    switch (id) {
      // A base class spec has five items: the letter, flags, the base's name, a number, and the
      // name of the field that holds the base. That field, when given, is where the position comes
      // from.
      case 'b': {
        uint64_t flags, cinline;
        const char *basename, *fieldname;
        uint64_t baselen, fieldlen;
        if (!c.asn(&flags) || !c.atn65(&basename, &baselen) || !c.asn(&cinline) || !c.atn65(&fieldname, &fieldlen))
          return false;
        // The test stands after all items of the spec have been read, so the cursor is already at
        // the next letter. The break leaves the switch and drops just this spec.
        if (flags & 0x10) break;
        // Exactly one of the two must be given. A 5-letter field name with number 0 compares false
        // with true and passes; an empty name with 0, or a 5-letter name with 1, compares equal
        // and is refused.
        if ((fieldlen == 0) == (cinline == 0)) {
          ieee_error(info, spec, _("unsupported C++ object type"));
          return false;
        }
        // The lookup takes a C string, so the counted name needs a terminated copy, which lives no
        // longer than this case.
        std::string basecopy(basename, size_t(baselen));
        debug_type *basetype = debug_find_tagged_type(dhandle, basecopy.c_str(), DEBUG_KIND_ILLEGAL);
        if (basetype == nullptr) {
          ieee_error(info, spec, _("C++ base class not defined"));
          return false;
        }
        // Stays zero when the spec names no field, since there is then nothing to take a position
        // from.
        kodo_vma bitpos = 0;
        if (fieldlen != 0) {
          if (fields == nullptr) {
            ieee_error(info, spec, _("C++ object has no fields"));
            return false;
          }
          debug_field **pf = fields;
          for (; *pf != nullptr; pf++)
            if (same_name(fieldname, fieldlen, debug_get_field_name(dhandle, *pf))) break;
          if (*pf == nullptr) {
            ieee_error(info, spec, _("C++ base class not found in container"));
            return false;
          }
          bitpos = debug_get_field_bitpos(dhandle, *pf);
        }
        // Bit 0 chooses between private and public, with no protected choice here, unlike members,
        // whose two bits go through visibility_of. Flags 3 therefore give a private base with the
        // bit 1 argument true.
        bases.push_back(debug_make_baseclass(dhandle, basetype, bitpos, (flags & 2) != 0,
                                             (flags & 1) ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC));
        break;
      }

      // A data member is looked up by its second name but recorded under its first. A static one
      // has no place in the structure, so its type comes from the variable of the second name.
      case 'd': {
        uint64_t flags;
        const char *fieldname, *mangled;
        uint64_t fieldlen, mangledlen;
        if (!c.asn(&flags) || !c.atn65(&fieldname, &fieldlen) || !c.atn65(&mangled, &mangledlen)) return false;
        bool staticp = (flags & 4) != 0;
        debug_type *ftype;
        kodo_vma bitpos = 0, bitsize = 0;
        if (!staticp) {
          if (fields == nullptr) {
            ieee_error(info, spec, _("C++ object has no fields"));
            return false;
          }
          uint64_t i = 0;
          for (; fields[i] != nullptr; i++)
            if (same_name(mangled, mangledlen, debug_get_field_name(dhandle, fields[i]))) break;
          if (fields[i] == nullptr) {
            ieee_error(info, spec, _("C++ data member not found in container"));
            return false;
          }
          ftype = debug_get_field_type(dhandle, fields[i]);
          bitpos = debug_get_field_bitpos(dhandle, fields[i]);
          bitsize = debug_get_field_bitsize(dhandle, fields[i]);
          // All ones in either value is refused, because the member would otherwise be recorded
          // with a meaningless place.
          if (bitpos == ~kodo_vma(0) || bitsize == ~kodo_vma(0)) {
            ieee_error(info, spec, _("bad C++ field bit pos or size"));
            return false;
          }
          // A pointer may turn out to be a reference when a later 'R' record says so. The member
          // therefore gets a placeholder over its own table cell, and read_reference rewrites that
          // cell without touching the member.
          if (debug_get_type_kind(dhandle, ftype) == DEBUG_KIND_POINTER) {
            // The table is made at the first pointer member and runs parallel to the structure's
            // fields: cell i belongs to field i. The field list is kept beside it because the slot
            // will soon hold the class, whose members may be fewer and in another order.
            if (it->fslots == nullptr) {
              it->fslots = static_cast<debug_type **>(debug_xzalloc(dhandle, (field_count + 1) * sizeof(debug_type *)));
              it->struct_fields = fields;
            }
            it->fslots[i] = ftype;
            ftype = debug_make_indirect_type(dhandle, &it->fslots[i], nullptr);
          }
        } else {
          // Without a typed variable of that name the member is given builtin type 1, void, so
          // missing information does not reject the whole class.
          const ieee_var *v = find_var(info, mangled, mangledlen);
          ftype = v != nullptr && v->type != nullptr ? v->type : ieee_builtin_type(info, spec, 1);
          if (ftype == nullptr) return false;
        }
        debug_visibility vis;
        if (!visibility_of(info, spec, flags, &vis)) return false;
        const char *fieldcopy = ieee_savestring(info, fieldname, fieldlen);
        if (staticp)
          members.push_back(
              debug_make_static_member(dhandle, fieldcopy, ftype, ieee_savestring(info, mangled, mangledlen), vis));
        else
          members.push_back(debug_make_field(dhandle, fieldcopy, ftype, bitpos, bitsize, vis));
        break;
      }

      // Both letters describe one method variant. The virtual form 'v' has one item more, the
      // offset that sits between the mangled name and the control number, so the reads must keep
      // this order.
      case 'm':
      case 'v': {
        uint64_t flags, voffset = 0, control;
        const char *name, *mangled;
        uint64_t namlen, mangledlen;
        if (!c.asn(&flags) || !c.atn65(&name, &namlen) || !c.atn65(&mangled, &mangledlen)) return false;
        if (id == 'v' && !c.asn(&voffset)) return false;
        if (!c.asn(&control)) return false;
        if (flags & 0x10) break;

        debug_type *type;
        // The mangled name leads to the function variable that parse_ty filled in. Its return and
        // parameter types are reused, and a method type is built from them with the class's tagged
        // type, which goes through the slot and so comes to mean the finished class.
        const ieee_var *v = find_var(info, mangled, mangledlen);
        if (v != nullptr && v->type != nullptr) {
          if (debug_get_type_kind(dhandle, v->type) != DEBUG_KIND_FUNCTION) {
            ieee_error(info, spec, _("bad type for C++ method function"));
            return false;
          }
          bool varargs;
          debug_type *rtype = debug_get_return_type(dhandle, v->type);
          debug_type **args = debug_get_parameter_types(dhandle, v->type, &varargs);
          if (rtype == nullptr || args == nullptr) {
            ieee_error(info, spec, _("no type information for C++ method function"));
            return false;
          }
          type = debug_make_method_type(dhandle, rtype, it->type, args, varargs);
        } else {
          // An unknown method still gets a type: a function returning void with a null parameter
          // list.
          debug_type *vt = ieee_builtin_type(info, spec, 1);
          if (vt == nullptr) return false;
          type = debug_make_function_type(dhandle, vt, nullptr, false);
        }
        if (type == nullptr) return false;

        debug_visibility vis;
        if (!visibility_of(info, spec, flags, &vis)) return false;
        bool constp = (flags & 0x20) != 0;
        bool volatilep = (flags & 0x40) != 0;
        bool staticp = (flags & 4) != 0;
        if (staticp && id == 'v') {
          ieee_error(info, spec, _("C++ static virtual method"));
          return false;
        }
        const char *physname = ieee_savestring(info, mangled, mangledlen);
        debug_method_variant *variant =
            staticp ? debug_make_static_method_variant(dhandle, physname, type, vis, constp, volatilep)
                    : debug_make_method_variant(dhandle, physname, type, vis, constp, volatilep,
                                                id == 'v' ? voffset : 0, id == 'v' ? it->type : nullptr);
        // Starts at null for each method item because a push_back below may move the groups, so a
        // pointer kept from an earlier item could dangle. Two items named "get" and one named
        // "set" end as two groups with two variants and one.
        method_group *g = nullptr;
        for (method_group &m : methods)
          if (m.namlen == namlen && memcmp(m.name, name, size_t(namlen)) == 0) {
            g = &m;
            break;
          }
        if (g == nullptr) {
          methods.push_back(method_group{name, namlen, {}});
          g = &methods.back();
        }
        g->variants.push_back(variant);
        break;
      }

      // These items are read only to get past them. Bit 2 is tested before bit 3, so flags 12 take
      // the first form, a name and a number, while flags 8 take a name alone.
      case 'o': {
        uint64_t flags, ignore;
        const char *n;
        uint64_t nl;
        if (!c.asn(&flags)) return false;
        if (flags & 4) {
          if (!c.atn65(&n, &nl) || !c.asn(&ignore)) return false;
        } else if (flags & 8) {
          if (!c.atn65(&n, &nl)) return false;
        } else {
          ieee_error(info, spec, _("unrecognized C++ object overhead spec"));
          return false;
        }
        break;
      }

      // An empty class name says that the class has its own virtual table pointer; otherwise the
      // named class must be known already. Neither number is used.
      case 'z': {
        const char *vname, *vclass;
        uint64_t vnamelen, vclasslen, offset, ignore;
        if (!c.atn65(&vname, &vnamelen) || !c.asn(&offset) || !c.atn65(&vclass, &vclasslen) || !c.asn(&ignore))
          return false;
        if (vclasslen == 0)
          ownvptr = true;
        else {
          std::string copy(vclass, size_t(vclasslen));
          vptrbase = debug_find_tagged_type(dhandle, copy.c_str(), DEBUG_KIND_ILLEGAL);
          if (vptrbase == nullptr) {
            ieee_error(info, spec, _("undefined C++ vtable"));
            return false;
          }
        }
        break;
      }

      // An unknown letter cannot be skipped, as nothing tells how many items belong to it.
      default: ieee_error(info, spec, _("unrecognized C++ object spec")); return false;
    }
  }

  std::vector<debug_method *> made;
  for (method_group &m : methods) {
    // One entry more than there are variants is allotted, and its zero ends the list. The array
    // comes from the handle because the vectors vanish when this function returns.
    debug_method_variant **variants = static_cast<debug_method_variant **>(
        debug_xzalloc(dhandle, (m.variants.size() + 1) * sizeof(debug_method_variant *)));
    for (size_t i = 0; i < m.variants.size(); i++) variants[i] = m.variants[i];
    made.push_back(debug_make_method(dhandle, ieee_savestring(info, m.name, m.namlen), variants));
  }
  // The size is asked of the slot while it still holds the structure, so this call must come
  // before the assignment below. Any class letter other than 'u' counts as not a union.
  debug_type *dtype = debug_make_object_type(
      dhandle, cls != 'u', debug_get_type_size(dhandle, it->slot), debug_null_ended_or_none(dhandle, members),
      debug_null_ended_or_none(dhandle, bases), debug_null_ended_or_none(dhandle, made), vptrbase, ownvptr);
  if (dtype == nullptr) return false;
  // Uses of the structure made earlier go through an indirect type over this slot, so this one
  // store turns them all into uses of the class.
  it->slot = dtype;
  return true;
}

// The default values themselves are read and dropped. What takes effect is the list after them:
// the numbers of the parameters that are references and not pointers.
bool read_defaults(ieee_info *info, const uint8_t *start, counted &c) {
  debug_handle *dhandle = info->dhandle;
  // The innermost open block must be a function whose type has a number of 256 or more;
  // block_function leaves -1 for builtin types, and the other blocks keep -1 as well.
  if (info->block_count == 0 || info->blocks[info->block_count - 1].fnindx == -1) {
    ieee_error(info, start, _("C++ default values not in a function"));
    return false;
  }
  int64_t fnindx = info->blocks[info->block_count - 1].fnindx;

  const char *name;
  uint64_t namlen, defcount;
  if (!c.atn65(&name, &namlen) || !c.asn(&defcount)) return false;
  // Each kind has its own payload: none for 0 and 4, a number for 1 and 2, a string for 3 and 7.
  // It must be consumed even though unused, or the next kind would be read from the middle of it.
  for (uint64_t i = 0; i < defcount; i++) {
    const uint8_t *at = *c.pp;
    uint64_t kind, v;
    if (!c.asn(&kind)) return false;
    switch (kind) {
      case 0:
      case 4: break;
      case 1:
      case 2:
        if (!c.asn(&v)) return false;
        break;
      case 3:
      case 7:
        if (!c.atn65(&name, &namlen)) return false;
        break;
      default: ieee_error(info, at, _("unrecognized C++ default type")); return false;
    }
  }

  auto t = info->types.find(uint64_t(fnindx));
  while (*c.count > 0) {
    const uint8_t *at = *c.pp;
    uint64_t pindx;
    if (!c.asn(&pindx)) return false;
    debug_type **slot = nullptr;
    // Parameter numbers start at 1, so number 2 uses arg_slots[1]. A parameter that was not a
    // pointer when its function type was read has a null slot and is refused below.
    if (t != info->types.end() && t->second.arg_slots != nullptr && pindx > 0 && pindx <= t->second.arg_count)
      slot = t->second.arg_slots[pindx - 1];
    if (slot == nullptr || debug_get_type_kind(dhandle, *slot) != DEBUG_KIND_POINTER) {
      ieee_error(info, at, _("reference parameter is not a pointer"));
      return false;
    }
    *slot = debug_make_reference_type(dhandle, debug_get_target_type(dhandle, *slot));
  }
  return true;
}

// Turns a pointer into a reference by rewriting the slot behind its placeholder. Flags 3 mean a
// class member and come with the class name; the other values pick a variable or a function's
// return type by its kind.
bool read_reference(ieee_info *info, const uint8_t *start, counted &c) {
  debug_handle *dhandle = info->dhandle;
  uint64_t flags;
  const char *classname = nullptr, *name;
  uint64_t classlen = 0, namlen;
  if (!c.asn(&flags)) return false;
  if (flags == 3 && !c.atn65(&classname, &classlen)) return false;
  if (!c.atn65(&name, &namlen)) return false;

  debug_type **slot = nullptr;
  if (flags != 3) {
    for (auto *table : {&info->vars, &info->global_vars}) {
      // Walks from the highest index down, so of two matching variables at 4 and 9 the one at 9 is
      // taken. The global table is searched only if the unit's table gave nothing.
      for (auto it = table->rbegin(); it != table->rend(); ++it) {
        const ieee_var &v = it->second;
        // A null pslot means that no pointer type was put behind a placeholder for this variable,
        // so there is nothing to rewrite and the search goes on.
        if (v.pslot == nullptr || v.name == nullptr || v.namlen != namlen || memcmp(v.name, name, size_t(namlen)) != 0)
          continue;
        bool found;
        switch (flags) {
          // Functions match both flags 0 and 1, because parse_ty marks them with one kind that
          // does not tell global from static. For them the slot holds the return type.
          case 0: found = v.kind == IEEE_GLOBAL || v.kind == IEEE_EXTERNAL || v.kind == IEEE_FUNCTION; break;
          case 1: found = v.kind == IEEE_STATIC || v.kind == IEEE_FUNCTION; break;
          case 2: found = v.kind == IEEE_LOCAL; break;
          default: ieee_error(info, start, _("unrecognized C++ reference type")); return false;
        }
        if (found) {
          slot = v.pslot;
          break;
        }
      }
      if (slot != nullptr) break;
    }
  } else if (ieee_tag *it = find_tag(info, classname, classlen)) {
    // The table exists only after read_class has met a pointer member, so the class's 'T' record
    // has to come before an 'R' record for one of its members.
    if (it->fslots != nullptr) {
      if (debug_get_fields(dhandle, it->slot) == nullptr) {
        ieee_error(info, start, _("C++ reference in class with no fields"));
        return false;
      }
      // The slots follow the fields of the structure they were made
      // for, not those of the class that replaced it.
      debug_field **fields = it->struct_fields;
      for (size_t i = 0; fields[i] != nullptr; i++)
        if (same_name(name, namlen, debug_get_field_name(dhandle, fields[i]))) {
          slot = &it->fslots[i];
          break;
        }
    }
  }

  if (slot == nullptr) {
    ieee_error(info, start, _("C++ reference not found"));
    return false;
  }
  // The slot must still hold a pointer, since the reference is built from that pointer's target.
  if (debug_get_type_kind(dhandle, *slot) != DEBUG_KIND_POINTER) {
    ieee_error(info, start, _("C++ reference is not pointer"));
    return false;
  }
  *slot = debug_make_reference_type(dhandle, debug_get_target_type(dhandle, *slot));
  return *slot != nullptr;
}

}  // namespace

// The first item selects the kind of record and the rest go to its reader. Categories 'M' and 'z'
// are consumed without effect. The count is a local copy, so lowering it does not reach the
// caller.
bool ieee_read_cxx_misc(ieee_info *info, const uint8_t **pp, uint64_t count) {
  const uint8_t *start = *pp;
  counted c{info, pp, &count};
  uint64_t category;
  if (!c.asn(&category)) return false;
  switch (category) {
    case 'T': return read_class(info, start, c);
    case 'M': {
      uint64_t v;
      const char *n;
      uint64_t nl;
      if (!c.asn(&v)) return false;
      // The string is optional and is recognised by its first byte, 0xf1, which opens an ATN item.
      // The bounds test must come first because the byte is read.
      if (*pp < info->pend && **pp == 0xf1) return c.atn65(&n, &nl);
      return true;
    }
    case 'B': return read_defaults(info, start, c);
    case 'z': {
      const char *n;
      uint64_t nl, v;
      return c.atn65(&n, &nl) && c.atn65(&n, &nl) && c.atn65(&n, &nl) && c.asn(&v);
    }
    case 'R': return read_reference(info, start, c);
    default: ieee_error(info, start, _("unrecognized C++ misc record")); return false;
  }
}
