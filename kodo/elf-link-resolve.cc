// ELF symbol resolution: which side wins when an input's global symbol
// meets an entry of the same name (regular against shared definitions,
// weak and common symbols, visibility, TLS agreement), the aliases made for
// default versions (NAME@@V), and the merge of st_other.
#include <cstring>

#include "kodo/elf-link.h"

namespace {

bool is_function(const elf_backend_data *bed, unsigned type) {
  return type != STT_NOTYPE && (bed->is_function_type ? bed->is_function_type(type) : _kodo_elf_is_function_type(type));
}

// The list is chained through undef.next and its last entry has a null next, so the tail needs a
// test of its own.
bool on_undef_list(kodo_link_info *info, elf_link_hash_entry *h) {
  return h->root.u.undef.next != nullptr || info->hash->undefs_tail == &h->root;
}

}  // namespace

// Folds a symbol's st_other into the entry. Visibility from shared objects is not merged; for
// their definitions protected_def is set instead. The const is cast away because a definition from
// a no_export file or archive is made hidden in the caller's own symbol, where code that reads it
// afterwards sees the change.
void elf_merge_st_other(kodo_file *abfd, elf_link_hash_entry *h, const elf_internal_sym *isym, bool definition,
                        bool dynamic) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->merge_symbol_attribute) bed->merge_symbol_attribute(h, isym, definition, dynamic);

  auto *sym = const_cast<elf_internal_sym *>(isym);
  if (definition && dynamic) h->protected_def = elf_st_visibility(sym->st_other) == STV_PROTECTED;
  if (definition && !dynamic) {
    bool no_export = abfd->no_export || (abfd->containing_archive && abfd->containing_archive->no_export);
    if (no_export && elf_st_visibility(sym->st_other) != STV_INTERNAL)
      sym->st_other = static_cast<unsigned char>(STV_HIDDEN | (sym->st_other & ~3u));
  }

  if (!dynamic && elf_st_visibility(sym->st_other) != 0) {
    unsigned symvis = elf_st_visibility(sym->st_other);
    unsigned hvis = elf_st_visibility(h->other);
    unsigned newvis;
    // Among nonzero visibilities the smaller is the stricter: internal 1, hidden 2, protected 3.
    // Protected meeting hidden gives 2. Default is 0 and would win by that rule, so an entry still
    // at default takes the symbol's value instead.
    if (!hvis)
      newvis = symvis;
    else
      newvis = symvis < hvis ? symvis : hvis;
    h->other = static_cast<unsigned char>(newvis | (h->other & ~3u));
  }
}

// Settles how a symbol meets its entry but leaves the adding to the caller. The caller must obey
// *skip and *override and go on with the possibly changed *psec and *pvalue; false means an error.
// *sym_hash is the entry of the name itself, while h is the one reached through its links. The
// early skip for TLS symbols returns before *sym_hash is set.
bool _kodo_elf_merge_symbol(kodo_file *abfd, kodo_link_info *info, const char *name, elf_internal_sym *sym,
                            kodo_section **psec, kodo_vma *pvalue, unsigned *pold_alignment,
                            elf_link_hash_entry **sym_hash, bool *skip, bool *override, bool *type_change_ok,
                            bool *size_change_ok, elf_link_hash_entry *known) {
  *skip = false;
  *override = false;
  kodo_section *sec = *psec;
  unsigned bind = elf_st_bind(sym->st_info);
  unsigned stype = elf_st_type(sym->st_info);

  if (stype == STT_TLS && sec->info_type == sec_info_type_justsyms) {
    *skip = true;
    return true;
  }

  // known is the entry of the name the caller has already looked up (and
  // made): the table is not searched for it again.
  elf_link_hash_entry *h;
  if (known)
    h = known;
  else if (kodo_is_und_section(sec))
    h = reinterpret_cast<elf_link_hash_entry *>(kodo_wrapped_link_hash_lookup(abfd, info, name, true, false, false));
  else
    h = elf_link_hash_lookup(elf_hash_table(info), name, true, false, false);
  if (!h) return false;
  *sym_hash = h;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->relocs_compatible && !bed->relocs_compatible(abfd->target, info->output_file->target)) return true;

  h = elf_follow_link(h);
  kodo_elf_link_mark_dynamic_symbol(info, h, sym);

  if (h->root.type == kodo_link_hash_new) {
    h->non_elf = 0;
    return true;
  }

  kodo_file *oldbfd = nullptr;
  kodo_section *oldsec = nullptr;
  switch (h->root.type) {
    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak: oldbfd = h->root.u.undef.file; break;
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak:
      oldsec = h->root.u.def.section;
      oldbfd = oldsec->owner;
      break;
    case kodo_link_hash_common:
      oldsec = h->root.u.c.info->section;
      oldbfd = oldsec->owner;
      break;
    default: break;
  }

  // An input that meets its own earlier symbol has nothing to contest. A shared file still goes on
  // if a regular definition is recorded as well.
  if (abfd == oldbfd && ((abfd->flags & DYNAMIC) == 0 || !h->def_regular)) return true;

  bool newdyn = (abfd->flags & DYNAMIC) != 0;
  bool olddyn;
  if (oldbfd)
    olddyn = (oldbfd->flags & DYNAMIC) != 0;
  else if (oldsec)
    olddyn = oldsec->symbol && (oldsec->symbol->flags & SYM_DYNAMIC) != 0;
  else
    olddyn = false;

  // A common symbol is not a definition in these two flags, which is why the rules below test for
  // it separately.
  bool newdef = !kodo_is_und_section(sec) && !kodo_is_com_section(sec);
  bool olddef = h->root.type != kodo_link_hash_undefined && h->root.type != kodo_link_hash_undefweak &&
                h->root.type != kodo_link_hash_common;
  bool newfunc = is_function(bed, stype);
  bool oldfunc = is_function(bed, h->type);

  // A shared definition of another kind than the regular one is ignored
  // when nothing else makes it matter.
  if (!pold_alignment && !info->shared && !info->export_dynamic && !h->ref_dynamic && newdyn && newdef && !olddyn &&
      (olddef || h->root.type == kodo_link_hash_common) && stype != h->type && stype != STT_NOTYPE &&
      h->type != STT_NOTYPE && !(newfunc && oldfunc)) {
    *skip = true;
    return true;
  }

  if (oldbfd && (stype == STT_TLS || h->type == STT_TLS) && stype != h->type) {
    kodo_file *tbfd, *ntbfd;
    kodo_section *tsec, *ntsec;
    bool tdef, ntdef;
    // Exactly one side is TLS here, so the two are sorted into a t side and an nt side, and one
    // set of messages serves both orders of arrival. A new TLS reference against an old plain
    // definition gives tdef false and ntdef true, the last message.
    if (stype == STT_TLS) {
      tbfd = abfd;
      tsec = sec;
      tdef = newdef;
      ntbfd = oldbfd;
      ntsec = oldsec;
      ntdef = olddef;
    } else {
      tbfd = oldbfd;
      tsec = oldsec;
      tdef = olddef;
      ntbfd = abfd;
      ntsec = sec;
      ntdef = newdef;
    }
    if (tdef && ntdef)
      kodo_error_handler(_("%s: TLS definition in %B section %A mismatches non-TLS definition in %B section %A"), tbfd,
                         tsec, ntbfd, ntsec, h->root.root.string);
    else if (!tdef && !ntdef)
      kodo_error_handler(_("%s: TLS reference in %B mismatches non-TLS reference in %B"), tbfd, ntbfd,
                         h->root.root.string);
    else if (tdef)
      kodo_error_handler(_("%s: TLS definition in %B section %A mismatches non-TLS reference in %B"), tbfd, tsec, ntbfd,
                         h->root.root.string);
    else
      kodo_error_handler(_("%s: TLS reference in %B mismatches non-TLS definition in %B section %A"), tbfd, ntbfd,
                         ntsec, h->root.root.string);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }

  // While no shared definition has been seen, dynamic_weak tells whether the shared references are
  // weak: the first one sets it if weak, and a later strong one clears it.
  if (newdyn && !h->dynamic_def) {
    if (!kodo_is_und_section(sec))
      h->dynamic_def = 1;
    else if (!h->ref_dynamic) {
      if (bind == STB_WEAK) h->dynamic_weak = 1;
    } else if (bind != STB_WEAK) {
      h->dynamic_weak = 0;
    }
  }

  if (newdyn && newdef && elf_st_visibility(h->other) != STV_DEFAULT) {
    // A regular symbol of non-default visibility hides the shared one.
    *skip = true;
    h->ref_dynamic = 1;
    // Shared objects may still bind to a protected symbol, so it needs a dynamic entry; hidden and
    // internal ones do not.
    if (elf_st_visibility(h->other) == STV_PROTECTED) return kodo_elf_link_record_dynamic_symbol(info, h);
    return true;
  }
  if (!newdyn && elf_st_visibility(sym->st_other) != STV_DEFAULT && h->def_dynamic) {
    // The old shared definition is removed.
    elf_link_hash_entry *vh = *sym_hash;
    // The name is an alias leading to the shared definition h. The types are exchanged before
    // copy_indirect_symbol runs, so that vh is the real entry and h the indirect one during the
    // copy. For a protected symbol h stays an alias of vh; otherwise h gets its type back and vh
    // is hidden.
    if (vh->root.type == kodo_link_hash_indirect) {
      if (h->ref_regular) {
        vh->root.type = h->root.type;
        h->root.type = kodo_link_hash_indirect;
        bed->copy_indirect_symbol(info, vh, h);
        if (elf_st_visibility(sym->st_other) == STV_PROTECTED) {
          h->root.u.i.link = &vh->root;
          vh->dynamic_def = 1;
          vh->ref_dynamic = 1;
        } else {
          h->root.type = vh->root.type;
          vh->ref_dynamic = 0;
          bed->hide_symbol(info, vh, true);
        }
      }
      h = vh;
    }

    // An entry already on the undefined list must not be added a second time, which could happen
    // if it looked new when an undefined symbol is added. Otherwise the entry is reset to new, so
    // that the regular symbol is added as if it were the first.
    if (on_undef_list(info, h) && kodo_is_und_section(sec)) {
      h->root.type = kodo_link_hash_undefined;
      h->root.u.undef.file = abfd;
    } else {
      h->root.type = kodo_link_hash_new;
      h->root.u.undef.file = nullptr;
    }
    // The shared definition now counts as a reference, and dynamic_def still records that there
    // was one. Size and type came from it, so they are cleared as well.
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      h->ref_dynamic = 1;
      h->dynamic_def = 1;
    }
    h->size = 0;
    h->type = 0;
    return true;
  }

  bool newweak = bind == STB_WEAK;
  bool oldweak = h->root.type == kodo_link_hash_defweak || h->root.type == kodo_link_hash_undefweak;
  if (bind == STB_GNU_UNIQUE) h->unique_global = 1;
  // Weakness does not count between a regular and a shared definition. A weak regular definition
  // still replaces a strong shared one, since newweak is cleared here, and a weak regular one
  // already present is not given up to a shared newcomer.
  if (newdef && !newdyn && olddyn) newweak = false;
  if (olddef && newdyn) oldweak = false;

  if ((newfunc && oldfunc) || oldweak || newweak || (newdef && h->root.type == kodo_link_hash_undefined))
    *type_change_ok = true;
  if (*type_change_ok || h->root.type == kodo_link_hash_undefined) *size_change_ok = true;

  // A shared object has no common symbols left, so a nonempty data symbol in space that is
  // allocated but not loaded, such as a 64-byte array in .bss, is taken as a possible former
  // common symbol.
  bool newdyncommon = newdyn && newdef && !newweak && (sec->flags & SEC_ALLOC) && !(sec->flags & SEC_LOAD) &&
                      sym->st_size > 0 && !newfunc;
  bool olddyncommon = olddyn && olddef && h->root.type == kodo_link_hash_defined && h->def_dynamic &&
                      (h->root.u.def.section->flags & SEC_ALLOC) && !(h->root.u.def.section->flags & SEC_LOAD) &&
                      h->size > 0 && !oldfunc;

  if (olddyncommon && newdyncommon && sym->st_size != h->size) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldbfd, kodo_link_hash_common, h->size, abfd,
                                          kodo_link_hash_common, sym->st_size))
      return false;
    if (sym->st_size > h->size) h->size = sym->st_size;
    *size_change_ok = true;
  }

  if (newdyn && newdef && (olddef || (h->root.type == kodo_link_hash_common && (newweak || newfunc)))) {
    // A shared definition never overrides one already there.
    *override = true;
    // From here on the symbol is a plain reference. Clearing the flags along with the section
    // keeps the later rules from treating it as a definition.
    newdef = false;
    newdyncommon = false;
    *psec = sec = &kodo_und_section;
    *size_change_ok = true;
    if (h->root.type == kodo_link_hash_common) *type_change_ok = true;
  }

  // The shared symbol is passed on as a common one, whose value holds its size. An old common
  // symbol of 32 bytes meeting a shared one of 64 thus leads to *pvalue 64.
  if (newdyncommon && h->root.type == kodo_link_hash_common) {
    *override = true;
    newdef = false;
    newdyncommon = false;
    *pvalue = sym->st_size;
    *psec = sec = bed->common_section ? bed->common_section(oldsec) : &kodo_com_section;
    *size_change_ok = true;
  }

  // Both definitions are regular here, as the earlier steps cleared newdef or newweak in the mixed
  // cases. The first one stays, but the weak one's visibility still counts, and an entry that
  // already has a dynamic index must be hidden if it has become hidden or internal.
  if (newdef && olddef && newweak) {
    *skip = true;
    elf_merge_st_other(abfd, h, sym, newdef, newdyn);
    if (h->dynindx != -1) {
      unsigned vis = elf_st_visibility(h->other);
      if (vis == STV_INTERNAL || vis == STV_HIDDEN) bed->hide_symbol(info, h, true);
    }
  }

  elf_link_hash_entry *flip = nullptr;
  bool newcommon = kodo_is_com_section(sec);
  if (!newdyn && (newdef || (newcommon && (oldweak || oldfunc))) && olddyn && olddef && h->def_dynamic) {
    // A regular definition replaces the shared one.
    kodo_file *owner = h->root.u.def.section->owner;
    // Making the entry undefined lets the caller add the regular symbol without a clash of
    // definitions. The owner was fetched beforehand because u.undef shares storage with u.def.
    h->root.type = kodo_link_hash_undefined;
    h->root.u.undef.file = owner;
    *size_change_ok = true;
    olddef = false;
    olddyncommon = false;
    if (newcommon) {
      if (oldfunc) {
        h->def_dynamic = 0;
        h->type = STT_NOTYPE;
      }
      *type_change_ok = true;
    }
    if ((*sym_hash)->root.type == kodo_link_hash_indirect)
      flip = *sym_hash;
    else
      h->verinfo.vertree = nullptr;
  }

  if (!newdyn && newcommon && olddyncommon) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldbfd, kodo_link_hash_common, h->size, abfd,
                                          kodo_link_hash_common, sym->st_size))
      return false;
    // The regular common symbol must be large enough for the shared object's use too: 32 bytes
    // against a shared 64 gives *pvalue 64. The shared section's alignment is handed back for the
    // same reason.
    if (h->size > *pvalue) *pvalue = h->size;
    KODO_ASSERT(pold_alignment);
    if (pold_alignment) *pold_alignment = h->root.u.def.section->alignment_power;
    kodo_file *owner = h->root.u.def.section->owner;
    olddef = false;
    olddyncommon = false;
    h->root.type = kodo_link_hash_undefined;
    h->root.u.undef.file = owner;
    *size_change_ok = true;
    *type_change_ok = true;
    if ((*sym_hash)->root.type == kodo_link_hash_indirect)
      flip = *sym_hash;
    else
      h->verinfo.vertree = nullptr;
  }

  // If "foo" was an alias of the shared "foo@@V1", the direction is reversed: "foo" takes over the
  // undefined state and "foo@@V1" becomes the alias. The state must be copied first, since setting
  // u.i.link overwrites the union.
  if (flip) {
    flip->root.type = h->root.type;
    flip->root.u.undef.file = h->root.u.undef.file;
    h->root.type = kodo_link_hash_indirect;
    h->root.u.i.link = &flip->root;
    bed->copy_indirect_symbol(info, flip, h);
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      flip->ref_dynamic = 1;
    }
  }
  (void)olddef;
  (void)olddyncommon;
  return true;
}

namespace {

// A symbol has to be dynamic when the regular and the shared side both touch it, or when the
// output is itself shared. The flag is set here but not cleared.
void update_dynsym(kodo_file *abfd, kodo_link_info *info, elf_link_hash_entry *hi, bool *dynsym) {
  if (*dynsym) return;
  if ((abfd->flags & DYNAMIC) == 0) {
    if (info->shared || hi->ref_dynamic) *dynsym = true;
  } else if (hi->ref_regular) {
    *dynsym = true;
  }
}

}  // namespace

// For a default version such as "foo@@V1", makes "foo" and "foo@V1" lead to the same entry. Names
// without a double @ are left alone.
bool _kodo_elf_add_default_symbol(kodo_file *abfd, kodo_link_info *info, elf_link_hash_entry *h, const char *name,
                                  elf_internal_sym *sym, kodo_section **psec, kodo_vma *value, bool *dynsym,
                                  bool override) {
  const char *p = strchr(name, '@');
  if (!p || p[1] != '@') return true;

  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  bool collect = elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME);

  // If the name already leads to h, there is nothing to add, and linking h to it further down
  // would make a loop.
  if (override) {
    elf_link_hash_entry *hi = elf_link_hash_lookup(htab, name, true, false, false);
    KODO_ASSERT(hi);
    if (!hi || hi == h) return true;
    while (hi->root.type == kodo_link_hash_indirect || hi->root.type == kodo_link_hash_warning) {
      hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
      if (hi == h) return true;
    }
  }

  size_t shortlen = static_cast<size_t>(p - name);
  auto *shortname = static_cast<char *>(kodo_hash_allocate(&htab->root.table, shortlen + 1));
  if (!shortname) return false;
  memcpy(shortname, name, shortlen);
  shortname[shortlen] = 0;

  bool type_change_ok = false, size_change_ok = false, skip = false;
  kodo_section *sec = *psec;
  elf_link_hash_entry *hi = nullptr;
  if (!_kodo_elf_merge_symbol(abfd, info, shortname, sym, &sec, value, nullptr, &hi, &skip, &override, &type_change_ok,
                              &size_change_ok))
    return false;

  if (!skip) {
    if (!override) {
      kodo_link_hash_entry *bh = &hi->root;
      if (!_kodo_generic_link_add_one_symbol(info, abfd, shortname, SYM_INDIRECT, &kodo_ind_section, 0, name, false,
                                             collect, &bh))
        return false;
      hi = reinterpret_cast<elf_link_hash_entry *>(bh);
    } else {
      // A regular definition of the plain name exists: the versioned
      // name refers to it.
      hi = elf_follow_link(hi);
      // The shared definition h turns into an alias of the regular one. Its def_dynamic becomes
      // ref_dynamic on the target, which then needs a dynamic entry if regular code defines or
      // refers to it.
      h->root.type = kodo_link_hash_indirect;
      h->root.u.i.link = &hi->root;
      if (h->def_dynamic) {
        h->def_dynamic = 0;
        hi->ref_dynamic = 1;
        if (hi->ref_regular || hi->def_regular) {
          if (!kodo_elf_link_record_dynamic_symbol(info, hi)) return false;
        }
      }
      hi = h;
    }

    if (hi->root.type == kodo_link_hash_warning) hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
    if (hi->root.type == kodo_link_hash_indirect) {
      auto *ht = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
      bed->copy_indirect_symbol(info, ht, hi);
      update_dynsym(abfd, info, hi, dynsym);
    }
  }

  // The hidden-version name NAME@V refers to the default version too.
  size_t len = strlen(name);
  // Dropping one @ leaves room for the terminator: "foo@@V1" has length 7, and "foo@V1" with its
  // null takes 7 bytes. The second memcpy copies "@V1" and the null.
  auto *vname = static_cast<char *>(kodo_hash_allocate(&htab->root.table, len));
  if (!vname) return false;
  memcpy(vname, name, shortlen);
  memcpy(vname + shortlen, p + 1, len - shortlen);

  type_change_ok = false;
  size_change_ok = false;
  // The first merge may have redirected the local sec to the undefined or common section, so the
  // second starts again from the caller's section.
  sec = *psec;
  if (!_kodo_elf_merge_symbol(abfd, info, vname, sym, &sec, value, nullptr, &hi, &skip, &override, &type_change_ok,
                              &size_change_ok))
    return false;
  if (skip) return true;
  if (override) {
    // An alias that is not a definition is reported, but the function still returns true.
    if (hi->root.type != kodo_link_hash_defined && hi->root.type != kodo_link_hash_defweak)
      kodo_error_handler(_("%B: unexpected redefinition of indirect versioned symbol `%s'"), abfd, vname);
  } else {
    kodo_link_hash_entry *bh = &hi->root;
    if (!_kodo_generic_link_add_one_symbol(info, abfd, vname, SYM_INDIRECT, &kodo_ind_section, 0, name, false, collect,
                                           &bh))
      return false;
    hi = reinterpret_cast<elf_link_hash_entry *>(bh);
    if (hi->root.type == kodo_link_hash_indirect) {
      bed->copy_indirect_symbol(info, h, hi);
      update_dynsym(abfd, info, hi, dynsym);
    }
  }
  return true;
}
