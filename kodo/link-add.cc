/* Symbol adding of the generic linker: the state table that enters one
   symbol into the link hash table, symbol wrapping, the generic adding of
   an object's symbols, the archive search by symbol map, and the lookup
   of a symbol's version node.  */

#include "kodo/libkodo.h"

#include <cstdlib>
#include <cstring>

/* ------------------------------------------------------------------ */
/* Wrapping.                                                            */

kodo_link_hash_entry *kodo_wrapped_link_hash_lookup(kodo_file *abfd, kodo_link_info *info, const char *string,
                                                    bool create, bool copy, bool follow) {
  // Without a wrap table the name goes to the link hash table unchanged, with the caller's create,
  // copy and follow.
  if (info->wrap_hash == nullptr) return kodo_link_hash_lookup(info->hash, string, create, copy, follow);

  // A leading character of the target, or wrap_char, is set aside, so the wrap table is searched
  // without it, and is put back in front of the built name. With leading character `_' and malloc
  // wrapped, "_malloc" is searched as "malloc" and becomes "___wrap_malloc": the prefix,
  // "__wrap_", then the base.
  char prefix = '\0';
  const char *l = string;
  if (*l != '\0' && ((abfd->target->leading_char != 0 && *l == abfd->target->leading_char) ||
                     (info->wrap_char != 0 && *l == info->wrap_char))) {
    prefix = *l;
    ++l;
  }

  static const char wrap[] = "__wrap_";
  static const char real[] = "__real_";
  const char *base = nullptr;
  const char *insert = "";
  // A name in the wrap table gets "__wrap_" inserted. Failing that, "__real_malloc" loses its
  // seven-character "__real_" when malloc is in the table, so it reaches the plain malloc entry. A
  // "__real_" name whose rest is not wrapped is looked up as it stands.
  if (kodo_hash_lookup(info->wrap_hash, l, false, false) != nullptr) {
    base = l;
    insert = wrap;
  } else if (strncmp(l, real, sizeof real - 1) == 0 &&
             kodo_hash_lookup(info->wrap_hash, l + sizeof real - 1, false, false) != nullptr)
    base = l + sizeof real - 1;
  if (base == nullptr) return kodo_link_hash_lookup(info->hash, string, create, copy, follow);

  size_t ilen = strlen(insert), blen = strlen(base);
  // Room for the possible prefix character, the inserted text, the base and the closing null;
  // without a prefix one byte stays unused.
  char *n = (char *)kodo_malloc(1 + ilen + blen + 1);
  if (n == nullptr) return nullptr;
  char *p = n;
  if (prefix != '\0') *p++ = prefix;
  memcpy(p, insert, ilen);
  memcpy(p + ilen, base, blen + 1);
  // The copy argument is true whatever the caller asked, because n is freed right after: an entry
  // created with the bare pointer would be left with a dangling name.
  kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, n, create, true, follow);
  free(n);
  return h;
}

/* ------------------------------------------------------------------ */
/* Entering one symbol.                                                 */

namespace {

// The rows index link_action_table directly, so their order here must match the order of the
// table's lines.
enum link_row { UNDEF_ROW, UNDEFW_ROW, DEF_ROW, DEFW_ROW, COMMON_ROW, INDR_ROW, WARN_ROW, SET_ROW };

// What the table can ask for. Some actions report and then fall through to another: CDEF to DEF,
// CIND to IND, MIND to MDEF. CYCLE, REFC and WARNC instead move to the linked entry and consult
// the table again, so that a symbol's effect lands on the entry behind an indirect or warning one.
enum kodo_link_action {
  FAIL,
  UND,
  WEAK,
  DEF,
  DEFW,
  COM,
  REF,
  CREF,
  CDEF,
  NOACT,
  BIG,
  MDEF,
  MIND,
  IND,
  CIND,
  SET,
  MWARN,
  WARN,
  CWARN,
  CYCLE,
  REFC,
  WARNC
};

/* By class of the incoming symbol and by the entry's current type (new,
   undefined, undefweak, defined, defweak, common, indirect, warning).  */
const kodo_link_action link_action_table[8][8] = {
    /* UNDEF */ {UND, NOACT, UND, REF, REF, NOACT, REFC, WARNC},
    /* UNDEFW */ {WEAK, NOACT, NOACT, REF, REF, NOACT, REFC, WARNC},
    /* DEF */ {DEF, DEF, DEF, MDEF, DEF, CDEF, MDEF, CYCLE},
    /* DEFW */ {DEFW, DEFW, DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},
    /* COMMON */ {COM, COM, COM, CREF, COM, BIG, REFC, WARNC},
    /* INDR */ {IND, IND, IND, MDEF, IND, CIND, MIND, CYCLE},
    /* WARN */ {MWARN, WARN, WARN, CWARN, CWARN, WARN, CWARN, NOACT},
    /* SET */ {SET, SET, SET, SET, SET, SET, CYCLE, CYCLE},
};

// The order of the tests decides where classes overlap. Indirect beats everything else, and a
// warning beats a constructor. Weak is tested before common, so a weak symbol in a common section
// is entered as a weak definition.
link_row symbol_row(unsigned int flags, kodo_section *section) {
  if (kodo_is_ind_section(section) || (flags & SYM_INDIRECT) != 0) return INDR_ROW;
  if (flags & SYM_WARNING) return WARN_ROW;
  if (flags & SYM_CONSTRUCTOR) return SET_ROW;
  if (kodo_is_und_section(section)) return (flags & SYM_WEAK) ? UNDEFW_ROW : UNDEF_ROW;
  if (flags & SYM_WEAK) return DEFW_ROW;
  if (kodo_is_com_section(section)) return COMMON_ROW;
  return DEF_ROW;
}

/* Integer part of log2 (0 for 0 and 1), capped at 16-byte alignment.  */
unsigned int common_alignment_power(kodo_vma size) {
  // The power rounds down and stops at 4: size 8 gives 3, size 12 also gives 3, and size 100 gives
  // 4.
  unsigned int power = 0;
  while (size > 1 && power < 4) {
    size >>= 1;
    power++;
  }
  return power;
}

/* The section of FILE that holds a common symbol of SECTION.  */
kodo_section *common_section_for(kodo_file *abfd, kodo_section *section) {
  kodo_section *s;
  // The shared common section becomes a "COMMON" section of abfd, and a section of another file
  // gets a section of the same name in abfd. Both are marked SEC_ALLOC. A section abfd already
  // owns is returned with its flags untouched. The result is null when no section could be made,
  // which callers must check.
  if (section == &kodo_com_section)
    s = kodo_make_section_old_way(abfd, "COMMON");
  else if (section->owner != abfd)
    s = kodo_make_section_old_way(abfd, section->name);
  else
    return section;
  if (s != nullptr) s->flags |= SEC_ALLOC;
  return s;
}

// An entry counts as referenced while it is on the undefs list or has been marked by
// mark_referenced. The tail of the list has a null next, hence the second test.
bool is_referenced(kodo_link_info *info, kodo_link_hash_entry *h) {
  return h->u.undef.next != nullptr || info->hash->undefs_tail == h;
}

// An entry that is off the list is marked by linking it to itself, which makes next non-null
// without listing it. Entries on the list are left alone, since a self-link there would cut off
// the rest and trap a walk. The mark is set on defined entries too, so code changing an entry's
// type must not disturb next.
void mark_referenced(kodo_link_info *info, kodo_link_hash_entry *h) {
  if (!is_referenced(info, h)) h->u.undef.next = h;
}

// Puts a warning entry in the table in place of h. The real symbol lives on in h, reachable
// through u.i.link, so later symbols of that name meet the warning first and are then passed on to
// h. When copy is false the entry keeps the caller's pointer, so the text must outlive the table.
bool make_warning_entry(kodo_link_info *info, kodo_link_hash_entry *h, const char *string, bool copy,
                        kodo_link_hash_entry **hashp) {
  kodo_hash_table *table = &info->hash->table;
  kodo_link_hash_entry *sub = (kodo_link_hash_entry *)table->newfunc(nullptr, table, h->root.string);
  if (sub == nullptr) return false;
  *sub = *h;
  // These fields are set after the whole of h was copied, which gave the new entry h's name and
  // other base data; the other order would overwrite them.
  sub->type = kodo_link_hash_warning;
  sub->u.i.link = h;
  if (!copy)
    sub->u.i.warning = string;
  else {
    size_t len = strlen(string) + 1;
    char *w = (char *)kodo_hash_allocate(table, len);
    if (w == nullptr) return false;
    memcpy(w, string, len);
    sub->u.i.warning = w;
  }
  // The swap comes last, so running out of memory earlier leaves the table as it was. The caller's
  // *hashp is then moved to the entry the table now holds.
  kodo_hash_replace(table, &h->root, &sub->root);
  if (hashp != nullptr) *hashp = sub;
  return true;
}

}  // namespace

// Enters one symbol by a state machine: its class picks the row, the entry's current type the
// column, and the action found changes the entry, reports through a callback, or moves on to
// another entry and repeats. string is the target's name for an indirect symbol and the text for a
// warning. A non-null *hashp supplies the entry and saves the lookup; on success *hashp holds the
// entry of the name. The result is false when a callback refuses, memory runs out or an indirect
// symbol is bad.
bool _kodo_generic_link_add_one_symbol(kodo_link_info *info, kodo_file *abfd, const char *name, unsigned int flags,
                                       kodo_section *section, kodo_vma value, const char *string, bool copy,
                                       bool collect, kodo_link_hash_entry **hashp) {
  link_row row = symbol_row(flags, section);
  kodo_link_hash_entry *h;

  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else {
    // References go through wrapping, definitions do not. With malloc wrapped, a call to malloc
    // refers to __wrap_malloc, while a file that defines malloc still defines malloc. follow is
    // false in both lookups because the table has to see indirect and warning entries themselves.
    if (row == UNDEF_ROW || row == UNDEFW_ROW)
      h = kodo_wrapped_link_hash_lookup(abfd, info, name, true, copy, false);
    else
      h = kodo_link_hash_lookup(info->hash, name, true, copy, false);
    if (h == nullptr) {
      if (hashp != nullptr) *hashp = nullptr;
      return false;
    }
  }

  // The notice table is searched for the incoming name, but the callback is given the entry's
  // name; the two differ for a wrapped reference. This happens before the entry changes.
  if (info->notice_all ||
      (info->notice_hash != nullptr && kodo_hash_lookup(info->notice_hash, name, false, false) != nullptr)) {
    if (!info->callbacks->notice(info, h->root.string, abfd, section, value)) return false;
  }

  // Stored before the loop, which may move h along links: the caller gets the entry found under
  // the name, not the one finally changed. make_warning_entry later replaces it when it puts a new
  // entry in the table.
  if (hashp != nullptr) *hashp = h;

  bool cycle;
  do {
    // Read afresh on each round, since the previous one may have changed h or row. A reference to
    // an indirect symbol first gets REFC, then the action for its target: UND if that is
    // undefweak, NOACT if it is already undefined.
    kodo_link_action action = link_action_table[row][h->type];
    cycle = false;
    switch (action) {
      case FAIL: KODO_ABORT("_kodo_generic_link_add_one_symbol"); return false;

      case NOACT: break;

      // The entry joins the undefs list, which the archive search walks to find members worth
      // linking. An undefweak entry that meets a strong reference also comes here and is listed
      // from then on.
      case UND:
        h->type = kodo_link_hash_undefined;
        h->u.undef.file = abfd;
        kodo_link_add_undef(info->hash, h);
        break;

      // A weak reference is not put on the undefs list, so by itself it makes the archive search
      // pull in no member.
      case WEAK:
        h->type = kodo_link_hash_undefweak;
        h->u.undef.file = abfd;
        h->u.undef.weak_file = abfd;
        break;

      // The report has to come before the fall through, while the entry still describes the common
      // symbol: its size and owner are arguments of the callback, and DEF then turns the entry
      // into a definition.
      case CDEF:
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.info->section->owner, kodo_link_hash_common,
                                              h->u.c.size, abfd, kodo_link_hash_defined, 0))
          return false;
        [[fallthrough]];
      case DEF:
      case DEFW: {
        h->type = action == DEFW ? kodo_link_hash_defweak : kodo_link_hash_defined;
        h->u.def.section = section;
        h->u.def.value = value;

        /* Constructor and destructor names of the collecting mode:
           _GLOBAL_$I$... and _GLOBAL_.D.... */
        if (collect && name[0] == '_') {
          const char *s = name + 1;
          while (*s == '_') ++s;
          if (s[0] == 'G' && strncmp(s, "GLOBAL_", 7) == 0) {
            char c = s[7];
            if ((c == 'I' || c == 'D') && s[6] == s[8]) {
              if (!info->callbacks->constructor(info, c == 'I', h->root.string, abfd, section, value)) return false;
            }
          }
        }
        break;
      }

      // A new entry is listed because the archive search also looks at common symbols, for which a
      // member may hold a real definition. An entry that was undefined is on the list already. The
      // incoming value is the symbol's size.
      case COM:
        if (h->type == kodo_link_hash_new) kodo_link_add_undef(info->hash, h);
        h->type = kodo_link_hash_common;
        h->u.c.info = (decltype(h->u.c.info))kodo_hash_allocate(&info->hash->table, sizeof *h->u.c.info);
        if (h->u.c.info == nullptr) return false;
        h->u.c.size = value;
        h->u.c.info->alignment_power = common_alignment_power(value);
        h->u.c.info->section = common_section_for(abfd, section);
        if (h->u.c.info->section == nullptr) return false;
        break;

      case REF: mark_referenced(info, h); break;

      case BIG:
        KODO_ASSERT(h->type == kodo_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.info->section->owner, kodo_link_hash_common,
                                              h->u.c.size, abfd, kodo_link_hash_common, value))
          return false;
        // The larger size wins and brings its own alignment and section. A common of 4 bytes
        // followed by one of 16 ends with size 16 and power 4; an equal or smaller one is reported
        // but changes nothing.
        if (value > h->u.c.size) {
          h->u.c.size = value;
          h->u.c.info->alignment_power = common_alignment_power(value);
          kodo_section *s = common_section_for(abfd, section);
          if (s == nullptr) return false;
          h->u.c.info->section = s;
        }
        break;

      // A common symbol meeting a definition leaves it in force and is merely reported. The
      // definition's size is passed as 0, and value is the size of the common.
      case CREF: {
        kodo_file *obfd = nullptr;
        if (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) obfd = h->u.def.section->owner;
        if (!info->callbacks->multiple_common(info, h->root.string, obfd, h->type, 0, abfd, kodo_link_hash_common,
                                              value))
          return false;
        break;
      }

      // Two indirections to the same target name agree and need no report. Otherwise the second is
      // handled as a multiple definition.
      case MIND:
        if (h->u.i.link != nullptr && string != nullptr && strcmp(h->u.i.link->root.string, string) == 0) break;
        [[fallthrough]];
      // The first definition stays whatever the callback does here; a false result ends the
      // adding. For an indirect entry, which has no section or value of its own, the indirect
      // section and 0 stand in.
      case MDEF: {
        if (info->allow_multiple_definition) break;
        kodo_section *msec = nullptr;
        kodo_vma mval = 0;
        if (h->type == kodo_link_hash_defined) {
          msec = h->u.def.section;
          mval = h->u.def.value;
        } else if (h->type == kodo_link_hash_indirect) {
          msec = &kodo_ind_section;
          mval = 0;
        } else {
          KODO_ABORT("_kodo_generic_link_add_one_symbol");
          return false;
        }
        // The same absolute value defined twice is no conflict: two files that both set a symbol
        // to absolute 16 pass without a report.
        if (kodo_is_abs_section(section) && kodo_is_abs_section(msec) && value == mval) break;
        if (!info->callbacks->multiple_definition(info, h->root.string, msec->owner, msec, mval, abfd, section, value))
          return false;
        break;
      }

      case CIND:
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.info->section->owner, kodo_link_hash_common,
                                              h->u.c.size, abfd, kodo_link_hash_indirect, 0))
          return false;
        [[fallthrough]];
      case IND: {
        if (string == nullptr) {
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        // The target is looked up as a reference, wrapping included, and created if missing.
        // follow is false, so the loop check below sees each link of the chain. An indirection of
        // a name to itself is caught at its first step, where t equals h.
        kodo_link_hash_entry *inh = kodo_wrapped_link_hash_lookup(abfd, info, string, true, copy, false);
        if (inh == nullptr) return false;
        /* The target must not lead back to this symbol, or every
           lookup that follows it would go round for ever.  */
        bool loop = false;
        for (kodo_link_hash_entry *t = inh; t != nullptr;
             t = (t->type == kodo_link_hash_indirect || t->type == kodo_link_hash_warning) ? t->u.i.link : nullptr)
          if (t == h) {
            loop = true;
            break;
          }
        if (loop) {
          kodo_error_handler(_("%B: indirect symbol `%s' to `%s' is a loop"), abfd, name, string);
          kodo_set_error(kodo_error_invalid_operation);
          return false;
        }
        // A target not seen before becomes an undefined symbol of this file and goes on the undefs
        // list, so an archive can still supply it.
        if (inh->type == kodo_link_hash_new) {
          inh->type = kodo_link_hash_undefined;
          inh->u.undef.file = abfd;
          kodo_link_add_undef(info->hash, inh);
        }
        bool was_new = h->type == kodo_link_hash_new;
        h->type = kodo_link_hash_indirect;
        h->u.i.link = inh;
        // An entry that existed before may have been referenced, and that reference now belongs to
        // the target. Going round again as an undefined symbol meets the indirect entry, takes
        // REFC and moves to the target; a target that was undefweak thereby becomes undefined.
        if (!was_new) {
          row = UNDEF_ROW;
          cycle = true;
        }
        break;
      }

      case SET:
        if (!info->callbacks->add_to_set(info, h, KODO_RELOC_CTOR, abfd, section, value)) return false;
        break;

      // The first reference to the symbol gives the warning and clears its text, so later
      // references pass to the real entry in silence.
      case WARNC:
        if (h->u.i.warning != nullptr) {
          if (!info->callbacks->warning(info, h->u.i.warning, h->root.string, abfd, nullptr, 0)) return false;
          h->u.i.warning = nullptr;
        }
        [[fallthrough]];
      case CYCLE:
        h = h->u.i.link;
        cycle = true;
        break;

      // The indirect entry is marked before moving on, so that a warning symbol arriving later
      // finds it referenced and reports at once.
      case REFC:
        mark_referenced(info, h);
        h = h->u.i.link;
        cycle = true;
        break;

      // If nothing has referenced the symbol yet, the warning is stored in the table and waits for
      // a reference. Otherwise the reference has already gone by, and the warning is given now.
      case CWARN:
        if (!is_referenced(info, h)) {
          if (!make_warning_entry(info, h, string, copy, hashp)) return false;
          break;
        }
        [[fallthrough]];
      case WARN:
        if (!info->callbacks->warning(info, string, h->root.string, hash_entry_kodo(h), nullptr, 0)) return false;
        break;

      case MWARN:
        if (!make_warning_entry(info, h, string, copy, hashp)) return false;
        break;
    }
  } while (cycle);

  return true;
}

/* ------------------------------------------------------------------ */
/* Adding an object's symbols.                                          */

namespace {

// Local symbols do not take part in the link hash table. Undefined, common and indirect symbols
// are recognised by their section as well, even when no flag marks them global.
bool symbol_matters(const kodo_symbol *p) {
  return (p->flags & (SYM_INDIRECT | SYM_WARNING | SYM_GLOBAL | SYM_CONSTRUCTOR | SYM_WEAK)) != 0 ||
         kodo_is_und_section(p->section) || kodo_is_com_section(p->section) || kodo_is_ind_section(p->section);
}

// Enters the symbols in order. An indirect or warning symbol forms a pair with the one after it;
// the pair is entered as a single symbol with the flags, section and value of the first. A list
// that ends in the middle of a pair fails with bad_value.
bool generic_link_add_symbol_list(kodo_file *abfd, kodo_link_info *info, kodo_size_type count, kodo_symbol **symbols,
                                  bool collect) {
  kodo_symbol **pp = symbols, **ppend = symbols + count;
  for (; pp < ppend; pp++) {
    kodo_symbol *p = *pp;
    if (!symbol_matters(p)) continue;

    const char *name = p->name;
    const char *string = nullptr;
    if ((p->flags & SYM_INDIRECT) || kodo_is_ind_section(p->section)) {
      /* The next symbol names the target.  */
      if (pp + 1 >= ppend) {
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      // Stepping pp here consumes the partner, so the loop does not enter it a second time as a
      // symbol of its own.
      string = (*++pp)->name;
    } else if (p->flags & SYM_WARNING) {
      /* The warning text is this symbol's name; the next symbol is the
         one warned about.  */
      if (pp + 1 >= ppend) {
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      string = name;
      name = (*++pp)->name;
    }

    generic_link_hash_entry *h = nullptr;
    kodo_link_hash_entry *bh = nullptr;
    // bh starts null to force a lookup by name. Copying is off, so a warning entry keeps a pointer
    // to the text in the file's symbols, which must stay in memory as long as the table.
    if (!_kodo_generic_link_add_one_symbol(info, abfd, name, p->flags, p->section, p->value, string, false, collect,
                                           &bh))
      return false;
    h = (generic_link_hash_entry *)bh;

    // An entry that is still new means the add_to_set callback did nothing with the constructor
    // symbol. It then gets a null user_data instead of a hash entry. The test also keeps a null h
    // from reaching the code below.
    if ((p->flags & SYM_CONSTRUCTOR) != 0 && (h == nullptr || h->root.type == kodo_link_hash_new)) {
      p->user_data.p = nullptr;
      continue;
    }

    // For an output of the same target, sym keeps the most telling symbol seen. The first is taken
    // whatever it is, a common replaces an undefined one, and a definition replaces whatever is
    // there. A later undefined symbol replaces nothing.
    if (info->output_file->target == abfd->target) {
      if (h->sym == nullptr || (!kodo_is_und_section(p->section) &&
                                (!kodo_is_com_section(p->section) || kodo_is_und_section(h->sym->section)))) {
        h->sym = p;
        if (kodo_is_com_section(p->section)) p->flags |= SYM_OLD_COMMON;
      }
    }
    p->user_data.p = h;
  }
  return true;
}

bool generic_link_add_object_symbols(kodo_file *abfd, kodo_link_info *info, bool collect) {
  if (!kodo_generic_link_read_symbols(abfd)) return false;
  return generic_link_add_symbol_list(abfd, info, abfd->symbol_count, abfd->output_symbols, collect);
}

// Decides whether an archive member is to be linked. The first non-common global, weak or indirect
// symbol whose name is wanted settles it, and all symbols of the member are then entered. Common
// symbols by themselves usually just alter the waiting entries, leaving *pneeded false.
bool generic_link_check_archive_element(kodo_file *abfd, kodo_link_info *info, bool *pneeded, bool collect) {
  *pneeded = false;
  if (!kodo_generic_link_read_symbols(abfd)) return false;

  kodo_symbol **pp = abfd->output_symbols;
  kodo_symbol **ppend = pp + abfd->symbol_count;
  for (; pp < ppend; pp++) {
    kodo_symbol *p = *pp;
    if (!kodo_is_com_section(p->section) && (p->flags & (SYM_GLOBAL | SYM_INDIRECT | SYM_WEAK)) == 0) continue;

    // Nothing is created here, since looking at a member must not add names to the link. follow is
    // true, so the test sees the real entry behind an indirect or warning one. Undefweak entries
    // are passed over: a weak reference does not call for a member.
    kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, p->name, false, false, true);
    if (h == nullptr || (h->type != kodo_link_hash_undefined && h->type != kodo_link_hash_common)) continue;

    if (!kodo_is_com_section(p->section)) {
      /* A real definition (or any global) satisfies the reference.  */
      if (!info->callbacks->add_archive_element(info, abfd, p->name)) return false;
      *pneeded = true;
      return generic_link_add_symbol_list(abfd, info, abfd->symbol_count, abfd->output_symbols, collect);
    }

    if (h->type == kodo_link_hash_undefined) {
      kodo_file *symbfd = h->u.undef.file;
      if (symbfd == nullptr) {
        /* A name made undefined from outside: link the member.  */
        if (!info->callbacks->add_archive_element(info, abfd, p->name)) return false;
        *pneeded = true;
        return true;
      }
      // The undefined entry becomes common without linking the member. Its section is made in
      // symbfd, the file that made the reference, because this member's own sections will not be
      // in the link. The entry stays on the undefs list, so a later member can still define it.
      kodo_vma size = p->value + p->section->vma;
      h->type = kodo_link_hash_common;
      h->u.c.info = (decltype(h->u.c.info))kodo_hash_allocate(&info->hash->table, sizeof *h->u.c.info);
      if (h->u.c.info == nullptr) return false;
      h->u.c.size = size;
      h->u.c.info->alignment_power = common_alignment_power(size);
      const char *secname = p->section == &kodo_com_section ? "COMMON" : p->section->name;
      kodo_section *s = kodo_make_section_old_way(symbfd, secname);
      if (s == nullptr) return false;
      s->flags |= SEC_ALLOC;
      h->u.c.info->section = s;
    } else {
      kodo_vma size = p->value + p->section->vma;
      if (size > h->u.c.size) h->u.c.size = size;
    }
  }
  return true;
}

bool generic_link_add_symbols(kodo_file *abfd, kodo_link_info *info, bool collect) {
  kodo_set_error(kodo_error_no_error);
  switch (abfd->format) {
    case kodo_object: return generic_link_add_object_symbols(abfd, info, collect);
    case kodo_archive:
      // The checking callback has no argument for the collecting mode, so the mode is carried by
      // the choice between two functions.
      return _kodo_generic_link_add_archive_symbols(
          abfd, info,
          collect ? generic_link_check_archive_element_collect : generic_link_check_archive_element_no_collect);
    default: kodo_set_error(kodo_error_wrong_format); return false;
  }
}

}  // namespace

bool generic_link_check_archive_element_collect(kodo_file *abfd, kodo_link_info *info, bool *pneeded) {
  return generic_link_check_archive_element(abfd, info, pneeded, true);
}

bool generic_link_check_archive_element_no_collect(kodo_file *abfd, kodo_link_info *info, bool *pneeded) {
  return generic_link_check_archive_element(abfd, info, pneeded, false);
}

bool _kodo_generic_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  return generic_link_add_symbols(abfd, info, false);
}

bool _kodo_generic_link_add_symbols_collect(kodo_file *abfd, kodo_link_info *info) {
  return generic_link_add_symbols(abfd, info, true);
}

/* ------------------------------------------------------------------ */
/* The archive search by symbol map.                                    */

namespace {

// One symbol map entry of a name. indx is its position in the map, which get_elt_at_index turns
// into the member.
struct archive_def {
  archive_def *next;
  unsigned int indx;
};

// root must stay first, because the hash table hands out pointers to it that are cast to the whole
// entry.
struct archive_hash_entry {
  kodo_hash_entry root;
  archive_def *defs;
};

// Allocates the full entry when none is given, lets the base function fill root, and then empties
// defs, which the base function knows nothing of.
kodo_hash_entry *archive_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(archive_hash_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry != nullptr) ((archive_hash_entry *)entry)->defs = nullptr;
  return entry;
}

}  // namespace

// Links the members that define wanted symbols. The map is first turned into a hash table from
// name to map entries, then the undefs list is walked once. Members linked on the way append their
// own undefined symbols to the list being walked, so their needs are met in the same walk.
bool _kodo_generic_link_add_archive_symbols(kodo_file *abfd, kodo_link_info *info,
                                            bool (*checkfn)(kodo_file *, kodo_link_info *, bool *)) {
  if (!abfd->has_armap) {
    // An archive without a map is accepted if it has no first member. The error is cleared because
    // finding none is a success here.
    if (kodo_openr_next_archived_file(abfd, nullptr) == nullptr) {
      kodo_set_error(kodo_error_no_error);
      return true;
    }
    kodo_set_error(kodo_error_no_armap);
    return false;
  }

  kodo_archive_data *ar = kodo_ardata(abfd);
  kodo_hash_table arsym_table;
  if (!kodo_hash_table_init(&arsym_table, archive_hash_newfunc, sizeof(archive_hash_entry))) return false;

  // Stays false until the whole walk is done, so each jump to done reports failure and still frees
  // the table.
  bool ok = false;
  kodo_armap_entry *arsyms = ar->symdefs;
  kodo_size_type count = ar->symdef_count;
  for (kodo_size_type i = 0; i < count; i++) {
    archive_hash_entry *arh = (archive_hash_entry *)kodo_hash_lookup(&arsym_table, arsyms[i].name, true, false);
    if (arh == nullptr) goto done;
    archive_def *d = (archive_def *)kodo_hash_allocate(&arsym_table, sizeof(archive_def));
    if (d == nullptr) goto done;
    d->indx = (unsigned int)i;
    d->next = nullptr;
    /* Keep map order: append.  The list of one name is short.  */
    archive_def **tail = &arh->defs;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = d;
  }

  {
    // Members checked and found unneeded are marked with the pass number. Starting one above the
    // archive's stored number makes members marked by an earlier search of it eligible again. The
    // braces end the scope of pass before done, as C++ lets no goto jump into a scope past an
    // initialization.
    int pass = abfd->archive_pass + 1;
    kodo_link_hash_entry **pundef = &info->hash->undefs;
    while (*pundef != nullptr) {
      kodo_link_hash_entry *h = *pundef;
      // Entries defined since they were listed are passed over. The tail has to remain even then,
      // or undefs_tail would point to an entry that is off the list and later additions would be
      // lost.
      if (h->type != kodo_link_hash_undefined && h->type != kodo_link_hash_common) {
        /* Not needed any more: unlink it, unless it is the tail.  */
        if (*pundef != info->hash->undefs_tail) {
          *pundef = (*pundef)->u.undef.next;
          h->u.undef.next = nullptr;
        } else
          pundef = &(*pundef)->u.undef.next;
        continue;
      }

      archive_hash_entry *arh = (archive_hash_entry *)kodo_hash_lookup(&arsym_table, h->root.string, false, false);
      // With auto_import, a name missing from the map is tried again with "__imp_" in front, so
      // foo can be met by a member that defines __imp_foo. The 7 extra bytes are those six
      // characters and the closing null.
      if (arh == nullptr && info->auto_import != 0) {
        const char *nm = h->root.string;
        size_t len = strlen(nm);
        char *buf = (char *)kodo_malloc(len + 7);
        if (buf == nullptr) goto done;
        memcpy(buf, "__imp_", 6);
        memcpy(buf + 6, nm, len + 1);
        arh = (archive_hash_entry *)kodo_hash_lookup(&arsym_table, buf, false, false);
        free(buf);
      }
      if (arh == nullptr) {
        pundef = &(*pundef)->u.undef.next;
        continue;
      }

      // Members are tried in map order, and the type is tested again before each one, since
      // linking a member may have defined the symbol: the first that does so ends the search.
      for (archive_def *l = arh->defs;
           l != nullptr && (h->type == kodo_link_hash_undefined || h->type == kodo_link_hash_common); l = l->next) {
        kodo_file *element = abfd->target->get_elt_at_index(abfd, l->indx);
        if (element == nullptr) goto done;
        // A mark of -1 means the member is linked or not an object, and it is not looked at again.
        // The current pass number means it was already checked and nothing has been linked since.
        if (element->archive_pass == -1 || element->archive_pass == pass) continue;
        if (!kodo_check_format(element, kodo_object)) {
          element->archive_pass = -1;
          continue;
        }
        bool needed = false;
        if (!checkfn(element, info, &needed)) goto done;
        if (!needed)
          element->archive_pass = pass;
        else {
          element->archive_pass = -1;
          // A linked member may have brought new undefined symbols, so earlier refusals no longer
          // hold. If A was refused in pass 1 and B is then linked, pass becomes 2, and A is
          // checked again when a later symbol names it.
          ++pass;
        }
      }
      /* The list may have grown or this entry may have been unlinked by a
         nested search; step on from where this entry stands.  */
      if (*pundef == h) pundef = &(*pundef)->u.undef.next;
    }
    // Stored for the next search of this archive, which starts above it.
    abfd->archive_pass = pass;
    ok = true;
  }

done:
  kodo_hash_table_free(&arsym_table);
  return ok;
}

/* ------------------------------------------------------------------ */
/* Version lookup.                                                      */

kodo_version_node *kodo_find_version_for_sym(kodo_version_node *verdefs, const char *sym_name, bool *hide) {
  // Wildcard matches are remembered while the search goes on, in separate variables for patterns
  // such as "foo*" and for a bare "*", because a later node may match more exactly. Among
  // wildcards of one kind, the last matching node wins.
  kodo_version_node *t, *local_ver = nullptr, *global_ver = nullptr;
  kodo_version_node *exist_ver = nullptr, *star_local_ver = nullptr;
  kodo_version_node *star_global_ver = nullptr;

  for (t = verdefs; t != nullptr; t = t->next) {
    if (t->globals.list != nullptr) {
      kodo_version_pattern *d = nullptr;
      // Each call continues after the match d, and null means there are no more. A literal match
      // breaks out with d non-null, which also ends the walk over the nodes.
      while ((d = t->match(&t->globals, d, sym_name)) != nullptr) {
        d->script = 1;
        if (d->literal || strcmp(d->pattern, "*") != 0)
          global_ver = t;
        else
          star_global_ver = t;
        if (d->symver) exist_ver = t;
        if (d->literal) break;
      }
      if (d != nullptr) break;
    }

    if (t->locals.list != nullptr) {
      kodo_version_pattern *d = nullptr;
      while ((d = t->match(&t->locals, d, sym_name)) != nullptr) {
        // A literal local name beats global wildcards found so far, so those are dropped. With
        // global "foo*" and local "foobar", foobar comes out local while foobaz stays global.
        if (d->literal) {
          local_ver = t;
          global_ver = nullptr;
          star_global_ver = nullptr;
          break;
        } else if (strcmp(d->pattern, "*") != 0)
          local_ver = t;
        else
          star_local_ver = t;
      }
      if (d != nullptr) break;
    }
  }

  // A bare global "*" counts only when no closer pattern matched on either side. With global "*"
  // and local "bar*", bar1 is therefore local and other names are global.
  if (global_ver == nullptr && local_ver == nullptr) global_ver = star_global_ver;

  if (global_ver != nullptr) {
    // hide is written only to set it to true; otherwise it keeps the caller's value, which should
    // be false beforehand. Here it is set when the chosen node is also the last one with a
    // matching pattern marked symver.
    if (exist_ver == global_ver) *hide = true;
    return global_ver;
  }
  // A bare local "*" comes last of all. A name that matched nothing gets null, with hide
  // untouched.
  if (local_ver == nullptr) local_ver = star_local_ver;
  if (local_ver != nullptr) {
    *hide = true;
    return local_ver;
  }
  return nullptr;
}
