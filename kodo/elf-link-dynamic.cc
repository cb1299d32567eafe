// Dynamic sections and dynamic symbols of an ELF link: the linker-created
// sections in the dynamic-object file, entering symbols into `.dynsym' and
// names into `.dynstr', the growing `.dynamic', DT_NEEDED bookkeeping, the
// per-symbol fix-up and adjustment before sizing, dynamic relocation
// sections of input sections and the section symbols for dynamic
// relocations.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-link.h"

namespace {

unsigned file_align_power(kodo_file *abfd) { return get_elf_backend_data(abfd)->size_info->log_file_align; }

// Returns null when the section can't be made. With set_power false the power argument is ignored
// and the section keeps the alignment it was created with.
kodo_section *make_dyn_section(kodo_file *abfd, const char *name, uint32_t flags, unsigned power, bool set_power) {
  kodo_section *s = kodo_make_section_with_flags(abfd, name, flags);
  if (!s) return nullptr;
  if (set_power) s->alignment_power = power;
  return s;
}

}  // namespace

// Callers may repeat this freely: the first file to get here becomes the dynamic-object file and
// later calls keep both that file and the string table. A hash table of another format gives
// false.
bool _kodo_elf_link_create_dynstrtab(kodo_file *abfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynobj) htab->dynobj = abfd;
  if (!htab->dynstr) {
    htab->dynstr = _kodo_elf_strtab_init();
    if (!htab->dynstr) return false;
  }
  return true;
}

bool _kodo_elf_link_create_dynamic_sections(kodo_file *abfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created) return true;
  if (!_kodo_elf_link_create_dynstrtab(abfd, info)) return false;
  // From here on the sections go into the dynamic-object file, which may be another file than the
  // one passed in. Lookups elsewhere search that file by name, so all of them must land there.
  abfd = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  uint32_t flags = bed->dynamic_sec_flags;
  unsigned a = file_align_power(abfd);

  if (info->executable && !make_dyn_section(abfd, ".interp", flags | SEC_READONLY, 0, false)) return false;
  if (!make_dyn_section(abfd, ".gnu.version_d", flags | SEC_READONLY, a, true) ||
      !make_dyn_section(abfd, ".gnu.version", flags | SEC_READONLY, 1, true) ||
      !make_dyn_section(abfd, ".gnu.version_r", flags | SEC_READONLY, a, true) ||
      !make_dyn_section(abfd, ".dynsym", flags | SEC_READONLY, a, true) ||
      !make_dyn_section(abfd, ".dynstr", flags | SEC_READONLY, 0, false))
    return false;
  // Unlike its neighbours this section is made without SEC_READONLY, and `_DYNAMIC' is defined at
  // its offset 0.
  kodo_section *dynamic = make_dyn_section(abfd, ".dynamic", flags, a, true);
  if (!dynamic) return false;
  if (!_kodo_elf_define_linkage_sym(abfd, info, dynamic, "_DYNAMIC")) return false;
  if (info->emit_sysv_hash) {
    kodo_section *s = make_dyn_section(abfd, ".hash", flags | SEC_READONLY, a, true);
    if (!s) return false;
    elf_sec_data(s)->this_hdr.sh_entsize = bed->size_info->sizeof_hash_entry;
  }
  if (info->emit_gnu_hash) {
    kodo_section *s = make_dyn_section(abfd, ".gnu.hash", flags | SEC_READONLY, a, true);
    if (!s) return false;
    // 64-bit `.gnu.hash' mixes word sizes.
    elf_sec_data(s)->this_hdr.sh_entsize = bed->size_info->arch_size == 64 ? 0 : 4;
  }
  if (bed->create_dynamic_sections && !bed->create_dynamic_sections(abfd, info)) return false;
  // Set last, after every step including the backend's own has succeeded, because the test near
  // the top takes this flag as proof that the whole set exists.
  htab->dynamic_sections_created = true;
  return true;
}

// Makes the procedure linkage table, its relocation section, the GOT sections and the space for
// copied variables, and stores the main ones in the hash table so later passes needn't look them
// up by name. A false return can leave the sections made so far in place.
bool _kodo_elf_create_dynamic_sections(kodo_file *abfd, kodo_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  uint32_t flags = bed->dynamic_sec_flags;
  unsigned a = file_align_power(abfd);

  uint32_t pltflags = flags;
  // A backend whose table is not loaded gets a section without code, load or contents flags;
  // otherwise all that the table needs to be mapped and run is added to the backend's usual flags.
  if (elf_bed_flag(bed, ELF_BED_PLT_NOT_LOADED))
    pltflags &= ~(SEC_CODE | SEC_LOAD | SEC_HAS_CONTENTS);
  else
    pltflags |= SEC_ALLOC | SEC_CODE | SEC_LOAD;
  if (elf_bed_flag(bed, ELF_BED_PLT_READONLY)) pltflags |= SEC_READONLY;
  kodo_section *s = make_dyn_section(abfd, ".plt", pltflags, elf_bed_plt_alignment_of(bed), true);
  if (!s) return false;
  htab->splt = s;
  if (elf_bed_flag(bed, ELF_BED_WANT_PLT_SYM)) {
    elf_link_hash_entry *h = _kodo_elf_define_linkage_sym(abfd, info, s, "_PROCEDURE_LINKAGE_TABLE_");
    htab->hplt = h;
    if (!h) return false;
  }
  bool rela = elf_bed_flag(bed, ELF_BED_RELA_PLTS_AND_COPIES_P);
  s = make_dyn_section(abfd, rela ? ".rela.plt" : ".rel.plt", flags | SEC_READONLY, a, true);
  if (!s) return false;
  htab->srelplt = s;
  if (!_kodo_elf_create_got_section(abfd, info)) return false;
  if (elf_bed_flag(bed, ELF_BED_WANT_DYNBSS)) {
    // Without SEC_LOAD or SEC_HAS_CONTENTS this section takes memory at run time but no bytes in
    // the file. Its alignment isn't set here because _kodo_elf_adjust_dynamic_copy raises it as
    // variables are placed.
    if (!make_dyn_section(abfd, ".dynbss", SEC_ALLOC | SEC_LINKER_CREATED, 0, false)) return false;
    // Copy relocations belong to a program that takes over a library's variable, so a shared
    // output gets no section for them.
    if (!info->shared && !make_dyn_section(abfd, rela ? ".rela.bss" : ".rel.bss", flags | SEC_READONLY, a, true))
      return false;
  }
  return true;
}

bool _kodo_elf_create_got_section(kodo_file *abfd, kodo_link_info *info) {
  kodo_section *s = kodo_get_section_by_name(abfd, ".got");
  // The flag matters as well as the name: an input section that happens to be called `.got'
  // doesn't count as already created. With this test the function can be called again without
  // making a second set.
  if (s && (s->flags & SEC_LINKER_CREATED)) return true;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  uint32_t flags = bed->dynamic_sec_flags;
  unsigned a = file_align_power(abfd);
  bool rela = elf_bed_flag(bed, ELF_BED_RELA_PLTS_AND_COPIES_P);

  s = make_dyn_section(abfd, rela ? ".rela.got" : ".rel.got", flags | SEC_READONLY, a, true);
  if (!s) return false;
  htab->srelgot = s;
  s = make_dyn_section(abfd, ".got", flags, a, true);
  if (!s) return false;
  htab->sgot = s;
  if (elf_bed_flag(bed, ELF_BED_WANT_GOT_PLT)) {
    s = make_dyn_section(abfd, ".got.plt", flags, a, true);
    if (!s) return false;
    htab->sgotplt = s;
  }
  // Here s is `.got.plt' if the backend wants one and `.got' otherwise. The reserved header goes
  // at the start of whichever it is, and `_GLOBAL_OFFSET_TABLE_' is defined at offset 0 of the
  // same section, so the two stay together.
  s->size += bed->got_header_size;
  if (elf_bed_flag(bed, ELF_BED_WANT_GOT_SYM)) {
    elf_link_hash_entry *h = _kodo_elf_define_linkage_sym(abfd, info, s, "_GLOBAL_OFFSET_TABLE_");
    htab->hgot = h;
    if (!h) return false;
  }
  return true;
}

// Defines a linker-owned symbol at offset 0 of sec and hides it, since it describes this output
// alone and must not be bound to from other modules. Returns null if the symbol can't be added.
elf_link_hash_entry *_kodo_elf_define_linkage_sym(kodo_file *abfd, kodo_link_info *info, kodo_section *sec,
                                                  const char *name) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
  if (h) {
    // A definition from a shared object gives way.
    h->root.type = kodo_link_hash_new;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  kodo_link_hash_entry *bh = h ? &h->root : nullptr;
  if (!_kodo_generic_link_add_one_symbol(info, abfd, name, SYM_GLOBAL, sec, 0, nullptr, false,
                                         elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME), &bh))
    return nullptr;
  h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->def_regular = 1;
  h->type = STT_OBJECT;
  // The low two bits of st_other hold the visibility and the rest belongs to the backend, so just
  // those two are replaced: 0x60 becomes 0x62.
  h->other = static_cast<unsigned char>((h->other & ~3u) | STV_HIDDEN);
  bed->hide_symbol(info, h, true);
  return h;
}

// ------------------------------------------------------- dynamic symbols

bool kodo_elf_link_record_dynamic_symbol(kodo_link_info *info, elf_link_hash_entry *h) {
  // A dynindx of -1 means the symbol has no place in `.dynsym'. Any other value ends the call
  // here, so recording a symbol twice doesn't use up a second index.
  if (h->dynindx != -1) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  unsigned vis = elf_st_visibility(h->other);
  // A hidden or internal symbol that is not undefined binds inside the output, so it is made local
  // and normally gets no index. The call still returns true then, so success doesn't prove that
  // dynindx was set. Undefined symbols go on to be recorded whatever their visibility.
  if ((vis == STV_INTERNAL || vis == STV_HIDDEN) && h->root.type != kodo_link_hash_undefined &&
      h->root.type != kodo_link_hash_undefweak) {
    elf_link_force_local(htab, h);
    if (!htab->is_relocatable_executable) return true;
  }
  // The index is the running count: with dynsymcount at 5 the symbol gets 5 and the count becomes
  // 6.
  h->dynindx = static_cast<int64_t>(htab->dynsymcount);
  ++htab->dynsymcount;
  if (!htab->dynstr) {
    htab->dynstr = _kodo_elf_strtab_init();
    if (!htab->dynstr) return false;
  }
  // Versions stay out of `.dynstr'.
  char *name = const_cast<char *>(h->root.root.string);
  // The name is cut in place at the first `@', so `foo@@V1' is entered as `foo'. The character
  // must go back before the result is tested, or a failed add would leave the hash table with a
  // shortened name.
  char *p = strchr(name, '@');
  if (p) *p = 0;
  uint64_t indx = _kodo_elf_strtab_add(htab->dynstr, name, p != nullptr);
  if (p) *p = '@';
  if (indx == ~uint64_t{0}) return false;
  h->dynstr_index = indx;
  return true;
}

void kodo_elf_link_mark_dynamic_symbol(kodo_link_info *info, elf_link_hash_entry *h, const elf_internal_sym *sym) {
  // This just sets a flag; _kodo_elf_export_symbol and the fix-up pass act on it later. A symbol
  // qualifies as a data object, by its entry or by sym, which may be null, or by matching the
  // dynamic list. The list is consulted only while the entry is still new, so the call has to come
  // before the symbol gets a definition.
  if (h->dynamic || info->relocatable) return;
  kodo_dynamic_list *d = info->dynamic_list;
  if ((info->dynamic_data && (h->type == STT_OBJECT || (sym && elf_st_type(sym->st_info) == STT_OBJECT))) ||
      (d && h->root.type == kodo_link_hash_new && d->match(&d->head, nullptr, h->root.root.string)))
    h->dynamic = 1;
}

// Enters a local symbol of an input file into the dynamic symbols. Returns 1 if it is recorded now
// or was before, 0 on failure, and 2 if its section can't be found or was sent to the absolute
// section, in which case it has no address in the output.
int kodo_elf_link_record_local_dynamic_symbol(kodo_link_info *info, kodo_file *input_bfd, long input_indx) {
  if (!is_elf_hash_table(info->hash)) return 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e; e = e->next)
    if (e->input_bfd == input_bfd && e->input_indx == input_indx) return 1;

  auto *entry =
      static_cast<elf_link_local_dynamic_entry *>(kodo_alloc(input_bfd, sizeof(elf_link_local_dynamic_entry)));
  if (!entry) return 0;
  elf_internal_shdr *symtab_hdr = &elf_tdata(input_bfd)->symtab_hdr;
  if (!kodo_elf_get_elf_syms(input_bfd, symtab_hdr, 1, static_cast<size_t>(input_indx), &entry->isym, nullptr,
                             nullptr)) {
    kodo_release(input_bfd, entry);
    return 0;
  }
  // Only ordinary section numbers can be looked up. Undefined symbols and reserved numbers such as
  // SHN_ABS have no section to check and are accepted as they are.
  if (entry->isym.st_shndx != SHN_UNDEF && entry->isym.st_shndx < SHN_LORESERVE) {
    kodo_section *s = kodo_section_from_elf_index(input_bfd, entry->isym.st_shndx);
    if (!s || (s->output_section && kodo_is_abs_section(s->output_section))) {
      kodo_release(input_bfd, entry);
      return 2;
    }
  }
  const char *name =
      kodo_elf_string_from_elf_section(input_bfd, symtab_hdr->sh_link, static_cast<unsigned>(entry->isym.st_name));
  if (!_kodo_elf_link_create_dynstrtab(input_bfd, info) || !name) return 0;
  uint64_t dynstr_index = _kodo_elf_strtab_add(htab->dynstr, name, false);
  if (dynstr_index == ~uint64_t{0}) return 0;
  // Until now st_name was an offset into the input file's string table; from here on it is an
  // index into `.dynstr'.
  entry->isym.st_name = dynstr_index;
  entry->next = htab->dynlocal;
  htab->dynlocal = entry;
  entry->input_bfd = input_bfd;
  entry->input_indx = input_indx;
  // The count is raised now to reserve a slot, but the entry has no index of its own yet.
  entry->dynindx = -1;
  htab->dynsymcount++;
  // The binding is forced to local while the type is kept: an st_info of 0x12, a global function,
  // becomes 0x02.
  entry->isym.st_info = static_cast<unsigned char>(elf_st_info(STB_LOCAL, elf_st_type(entry->isym.st_info)));
  return 1;
}

// The answer -1 covers two cases: the symbol was not recorded, or it was recorded but has not been
// given its index yet.
int64_t _kodo_elf_link_lookup_local_dynindx(kodo_link_info *info, kodo_file *input_bfd, long input_indx) {
  if (!is_elf_hash_table(info->hash)) return -1;
  for (elf_link_local_dynamic_entry *e = elf_hash_table(info)->dynlocal; e; e = e->next)
    if (e->input_bfd == input_bfd && e->input_indx == input_indx) return e->dynindx;
  return -1;
}

bool check_dynsym(kodo_file *abfd, elf_internal_sym *sym) {
  // Section numbers in this range are real sections internally, but cut to the 16 bits of st_shndx
  // they would read as reserved values, so the symbol can't be written.
  if (sym->st_shndx >= (SHN_FILE_LORESERVE & 0xffff) && sym->st_shndx < SHN_LORESERVE) {
    kodo_error_handler(_("%B: Too many sections: %d (>= %d)"), abfd, static_cast<int>(abfd->section_count),
                       static_cast<int>(SHN_FILE_LORESERVE & 0xffff));
    kodo_set_error(kodo_error_nonrepresentable_section);
    return false;
  }
  return true;
}

// ---------------------------------------------------------- .dynamic

bool _kodo_elf_add_dynamic_entry(kodo_link_info *info, uint64_t tag, uint64_t val) {
  return _kodo_elf_add_dynamic_entries(info, tag, val, 1);
}

// Appends count copies of the same entry. The `.dynamic' section has to exist by then. Nothing in
// the section changes until the new array is allocated, so a failure leaves the old contents and
// size intact.
bool _kodo_elf_add_dynamic_entries(kodo_link_info *info, uint64_t tag, uint64_t val, kodo_size_type count) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_section *s = htab->dynobj ? kodo_get_section_by_name(htab->dynobj, ".dynamic") : nullptr;
  KODO_ASSERT(s);
  if (!s) return false;
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  size_t esz = bed->size_info->sizeof_dyn;
  // Dividing the room that is left avoids the overflow that computing count * esz first could
  // hide.
  if (count > (~kodo_size_type{0} - s->size) / esz) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  kodo_size_type newsize = s->size + count * esz;
  // The array is short: each call copies it once into the file's pool.
  auto *newcontents = static_cast<uint8_t *>(kodo_alloc(htab->dynobj, newsize));
  if (!newcontents) return false;
  if (s->size) memcpy(newcontents, s->contents, s->size);
  elf_internal_dyn dyn{tag, val};
  // With 16-byte entries, a size of 32 and a count of 2, newsize is 64 and the entries are written
  // at 32 and 48. Pointers taken into the old contents don't see them, because s->contents is
  // replaced below.
  for (kodo_size_type at = s->size; at < newsize; at += esz)
    bed->size_info->swap_dyn_out(htab->dynobj, &dyn, newcontents + at);
  s->size = newsize;
  s->contents = newcontents;
  return true;
}

// Returns 1 if a DT_NEEDED entry for soname already exists, 0 if there was none, and -1 on
// failure. With do_it false it is a query: no entry is added, though the dynamic string table may
// be created.
int elf_add_dt_needed_tag(kodo_file *abfd, kodo_link_info *info, const char *soname, bool do_it) {
  if (!_kodo_elf_link_create_dynstrtab(abfd, info)) return -1;
  elf_link_hash_table *htab = elf_hash_table(info);
  uint64_t oldsize = _kodo_elf_strtab_size(htab->dynstr);
  uint64_t strindex = _kodo_elf_strtab_add(htab->dynstr, soname, false);
  if (strindex == ~uint64_t{0}) return -1;
  // If the table didn't grow, the string was there before, so an entry may exist and the array is
  // searched. The string alone proves nothing, since it may have been entered as a symbol name;
  // tag and index must both match.
  if (oldsize == _kodo_elf_strtab_size(htab->dynstr)) {
    kodo_section *sdyn = kodo_get_section_by_name(htab->dynobj, ".dynamic");
    if (sdyn && sdyn->contents) {
      const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
      size_t esz = bed->size_info->sizeof_dyn;
      for (uint8_t *p = sdyn->contents; p + esz <= sdyn->contents + sdyn->size; p += esz) {
        elf_internal_dyn dyn;
        bed->size_info->swap_dyn_in(htab->dynobj, p, &dyn);
        if (dyn.d_tag == DT_NEEDED && dyn.d_val == strindex) {
          // Gives back the reference taken by the add above; the existing entry holds its own.
          _kodo_elf_strtab_delref(htab->dynstr, strindex);
          return 1;
        }
      }
    }
  }
  if (do_it) {
    if (!_kodo_elf_link_create_dynamic_sections(htab->dynobj, info)) return -1;
    if (!_kodo_elf_add_dynamic_entry(info, DT_NEEDED, strindex)) return -1;
  } else {
    _kodo_elf_strtab_delref(htab->dynstr, strindex);
  }
  return 0;
}

// ----------------------------------------------- passes before sizing

bool _kodo_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif) {
  const elf_backend_data *bed;
  kodo_link_info *info = eif->info;

  // For these entries the regular flags are worked out from where the definition ended up. No
  // definition, or one in an ELF file, means the symbol was referenced from a regular file; a
  // definition elsewhere makes it regularly defined.
  if (h->non_elf) {
    while (h->root.type == kodo_link_hash_indirect) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    if (h->root.type != kodo_link_hash_defined && h->root.type != kodo_link_hash_defweak) {
      h->ref_regular = 1;
      h->ref_regular_nonweak = 1;
    } else if (h->root.u.def.section->owner && is_elf_file(h->root.u.def.section->owner)) {
      h->ref_regular = 1;
      h->ref_regular_nonweak = 1;
    } else {
      h->def_regular = 1;
    }
    // A shared object defines or uses this symbol, so it must be visible to the dynamic linker.
    if (h->dynindx == -1 && (h->def_dynamic || h->ref_dynamic)) {
      if (!kodo_elf_link_record_dynamic_symbol(info, h)) {
        eif->failed = true;
        return false;
      }
    }
  } else {
    // An ELF entry can still be defined by a file of another format, or by an absolute value with
    // no file behind it. Neither sets def_regular on the way in, so it is set here.
    if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) && !h->def_regular) {
      kodo_section *s = h->root.u.def.section;
      if ((s->owner && s->owner->target->family != kodo_family_elf) ||
          (!s->owner && kodo_is_abs_section(s) && !h->def_dynamic))
        h->def_regular = 1;
    }
  }

  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynobj) {
    bed = get_elf_backend_data(htab->dynobj);
    if (bed->fixup_symbol && !bed->fixup_symbol(info, h)) return false;
  }

  // The definition sits in a section of a file that is not a shared object, yet neither definition
  // flag is set. Without this step later tests would treat the symbol as not defined by the link.
  if (h->root.type == kodo_link_hash_defined && !h->def_regular && h->ref_regular && !h->def_dynamic &&
      h->root.u.def.section->owner && (h->root.u.def.section->owner->flags & DYNAMIC) == 0)
    h->def_regular = 1;

  bed = get_elf_backend_data(info->output_file);
  // In a shared output these symbols bind to their own definition, so calls needn't go through the
  // table. The last argument is true for hidden and internal symbols alone; symbolic, unlisted or
  // protected ones are passed with false.
  if (h->needs_plt && info->shared && is_elf_hash_table(info->hash) && h->def_regular) {
    unsigned vis = elf_st_visibility(h->other);
    if (info->symbolic || (info->has_dynamic_list && !h->dynamic) || vis != STV_DEFAULT)
      bed->hide_symbol(info, h, vis == STV_INTERNAL || vis == STV_HIDDEN);
  }

  // No other module may supply a symbol of restricted visibility, so an undefined weak one is
  // settled within this output and needs no dynamic symbol.
  if (elf_st_visibility(h->other) != STV_DEFAULT && h->root.type == kodo_link_hash_undefweak)
    bed->hide_symbol(info, h, true);

  // h is a weak alias of a definition in a shared object. If a regular file has since defined the
  // real symbol, the two no longer share storage and the tie is cut; otherwise what is known about
  // the alias is passed on to the real symbol.
  if (h->u.weakdef) {
    elf_link_hash_entry *weakdef = h->u.weakdef;
    while (h->root.type == kodo_link_hash_indirect) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    KODO_ASSERT(h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak);
    KODO_ASSERT(weakdef->def_dynamic);
    if (weakdef->def_regular) {
      h->u.weakdef = nullptr;
    } else {
      KODO_ASSERT(weakdef->root.type == kodo_link_hash_defined || weakdef->root.type == kodo_link_hash_defweak);
      bed->copy_indirect_symbol(info, weakdef, h);
    }
  }
  return true;
}

bool _kodo_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  if (!is_elf_hash_table(eif->info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(eif->info);
  // The warning entry gets the initial GOT and PLT values itself, and the work is done on the
  // symbol behind it.
  if (h->root.type == kodo_link_hash_warning) {
    h->got = htab->init_got_offset;
    h->plt = htab->init_plt_offset;
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  }
  if (h->root.type == kodo_link_hash_indirect) return true;

  if (!_kodo_elf_fix_symbol_flags(h, eif)) return false;

  // Nothing is left for the backend when the symbol needs no table entry and is defined in the
  // link, or isn't defined by a shared object, or isn't used by regular files. A weak alias is the
  // exception to the last case if its real definition is a dynamic symbol.
  if (!h->needs_plt && h->type != STT_GNU_IFUNC &&
      (h->def_regular || !h->def_dynamic || (!h->ref_regular && (!h->u.weakdef || h->u.weakdef->dynindx == -1)))) {
    h->plt = htab->init_plt_offset;
    return true;
  }

  // This test has to follow the one above. A real definition can be visited first, leave early as
  // unreferenced, and come back through its weak alias with ref_regular set; marking it on the
  // first visit would lose that second pass.
  if (h->dynamic_adjusted) return true;
  h->dynamic_adjusted = 1;

  // The real definition is handled before its alias, so the backend has already decided its place
  // when it sees the alias. The reference to the alias counts as one to the definition too.
  if (h->u.weakdef) {
    h->u.weakdef->ref_regular = 1;
    if (!_kodo_elf_adjust_dynamic_symbol(h->u.weakdef, eif)) return false;
  }

  if (h->size == 0 && h->type == STT_NOTYPE && !h->needs_plt)
    kodo_error_handler(_("warning: type and size of dynamic symbol `%s' are not defined"), h->root.root.string);

  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  if (bed->adjust_dynamic_symbol && !bed->adjust_dynamic_symbol(eif->info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

// Moves a library variable into dynbss, which grows to hold it. The caller must pass a defined
// symbol, since its section and value are read without a check.
bool _kodo_elf_adjust_dynamic_copy(elf_link_hash_entry *h, kodo_section *dynbss) {
  kodo_section *sec = h->root.u.def.section;
  // The library binds its own references to a protected definition: a copy
  // in the program would be a second variable.
  if (h->protected_def) {
    kodo_error_handler(_("%B: protected variable `%s' cannot be copied into the program; build the program "
                         "position-independent (-fPIE)"),
                       sec->owner, h->root.root.string);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  kodo_vma value = h->root.u.def.value;
  // The variable's own alignment isn't recorded, so it is derived: start from its section's and
  // lower it until the address fits. With power 4 and a value of 0x1008 the test fails for 16 and
  // passes for 8, giving power 3.
  unsigned power = sec->alignment_power;
  while (power > 0 && (value & ((kodo_vma{1} << power) - 1)) != 0) --power;
  if (power > dynbss->alignment_power) dynbss->alignment_power = power;
  kodo_vma mask = (kodo_vma{1} << power) - 1;
  // Rounds the end of the section up to that alignment: size 20 with mask 7 gives 27, then 24. A
  // symbol of 8 bytes is placed at 24 and the size becomes 32.
  kodo_vma sz = dynbss->size + mask;
  sz = sz < dynbss->size ? ~kodo_vma{0} : sz & ~mask;
  dynbss->size = sz;
  h->root.u.def.section = dynbss;
  h->root.u.def.value = dynbss->size;
  dynbss->size += h->size;
  return true;
}

bool _kodo_elf_export_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  if (!eif->info->export_dynamic && !h->dynamic) return true;
  if (h->root.type == kodo_link_hash_indirect) return true;
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx == -1 && (h->def_regular || h->ref_regular)) {
    bool record = true;
    // With version definitions present, a symbol is exported only if some version node matches it
    // and doesn't hide it. Without them every symbol that reaches this point is recorded.
    if (eif->verdefs) {
      bool hide = false;
      kodo_version_node *t = kodo_find_version_for_sym(eif->verdefs, h->root.root.string, &hide);
      record = t && !hide;
    }
    if (record && !kodo_elf_link_record_dynamic_symbol(eif->info, h)) {
      eif->failed = true;
      return false;
    }
  }
  return true;
}

bool kodo_elf_record_link_assignment(kodo_file *output_bfd, kodo_link_info *info, const char *name, bool provide,
                                     bool hidden) {
  if (!is_elf_hash_table(info->hash)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  // A provided symbol isn't created by the lookup. If it is missing, nothing has mentioned it and
  // the assignment succeeds without effect, whereas for a plain assignment a null entry is a
  // failure.
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, !provide, true, false);
  if (!h) return provide;

  switch (h->root.type) {
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak:
    case kodo_link_hash_common: break;
    case kodo_link_hash_undefweak:
    case kodo_link_hash_undefined: {
      // The last entry of the undefined list has a null next pointer, just like an entry that
      // isn't listed, so the tail has to be compared as well.
      bool listed = h->root.u.undef.next != nullptr || htab->root.undefs_tail == &h->root;
      h->root.type = kodo_link_hash_new;
      if (listed) kodo_link_repair_undef_list(&htab->root);
    } break;
    case kodo_link_hash_new:
      // Must run while the type is still new, because the dynamic list is matched only then.
      // Clearing non_elf afterwards keeps the fix-up pass from deriving the flags as for a symbol
      // of another format.
      kodo_elf_link_mark_dynamic_symbol(info, h, nullptr);
      h->non_elf = 0;
      break;
    case kodo_link_hash_indirect: {
      // A versioned symbol of a shared object: its chain comes here.
      const elf_backend_data *bed = get_elf_backend_data(output_bfd);
      // The link is turned round. hv ends up as the real symbol at the end of the chain; h becomes
      // an undefined symbol of its own and hv is made to point to it, so uses of the versioned
      // name follow the assignment.
      elf_link_hash_entry *hv = h;
      do hv = reinterpret_cast<elf_link_hash_entry *>(hv->root.u.i.link);
      while (hv->root.type == kodo_link_hash_indirect || hv->root.type == kodo_link_hash_warning);
      h->root.type = kodo_link_hash_undefined;
      hv->root.type = kodo_link_hash_indirect;
      hv->root.u.i.link = &h->root;
      h->root.u.undef.file = nullptr;
      bed->copy_indirect_symbol(info, h, hv);
    } break;
    case kodo_link_hash_warning: KODO_ABORT("kodo_elf_record_link_assignment"); break;
  }

  // A definition that exists only in a shared object doesn't satisfy a provided symbol: it is made
  // undefined so that the assigned value can take its place. A plain assignment instead drops the
  // library's version information.
  if (provide && h->def_dynamic && !h->def_regular) h->root.type = kodo_link_hash_undefined;
  if (!provide && h->def_dynamic && !h->def_regular) h->verinfo.verdef = nullptr;
  h->def_regular = 1;

  if (provide && hidden) {
    const elf_backend_data *bed = get_elf_backend_data(output_bfd);
    h->other = static_cast<unsigned char>((h->other & ~3u) | STV_HIDDEN);
    bed->hide_symbol(info, h, true);
  }

  unsigned vis = elf_st_visibility(h->other);
  // The symbol may have been given a dynamic index before it became hidden.
  if (!info->relocatable && h->dynindx != -1 && (vis == STV_HIDDEN || vis == STV_INTERNAL))
    elf_link_force_local(htab, h);

  if ((h->def_dynamic || h->ref_dynamic || info->shared || (info->executable && htab->is_relocatable_executable)) &&
      h->dynindx == -1) {
    if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
    // A weak alias and its real definition must both be dynamic, or the dynamic linker would see
    // just one name for their shared storage.
    if (h->u.weakdef && h->u.weakdef->dynindx == -1)
      if (!kodo_elf_link_record_dynamic_symbol(info, h->u.weakdef)) return false;
  }
  return true;
}

// ------------------------------------------- dynamic relocation sections

namespace {

const char *get_dynamic_reloc_section_name(kodo_file *abfd, kodo_section *sec, bool is_rela) {
  static bool reported;
  elf_section_data *d = elf_sec_data(sec);
  const elf_internal_shdr *hdr = &d->rel_hdr;
  const char *name = kodo_elf_string_from_elf_section(abfd, elf_tdata(abfd)->elf_header.e_shstrndx, hdr->sh_name);
  if (!name) return nullptr;
  const char *prefix = is_rela ? ".rela" : ".rel";
  size_t plen = strlen(prefix);
  // The name must be exactly the prefix followed by the section's name, as `.rela.text' for
  // `.text'. The message appears once per run because the flag is static; later mismatches still
  // return null, but silently.
  if (strncmp(name, prefix, plen) != 0 || strcmp(name + plen, sec->name) != 0) {
    if (!reported) {
      reported = true;
      kodo_error_handler(_("%B: bad relocation section name `%s'"), abfd, name);
    }
    return nullptr;
  }
  return name;
}

}  // namespace

// Finds or creates the output relocation section that serves sec and remembers it in sec's own
// data, so further calls return at once. Input sections of the same name share one section in
// dynobj, and the alignment given counts only for the call that creates it.
kodo_section *_kodo_elf_make_dynamic_reloc_section(kodo_section *sec, kodo_file *dynobj, unsigned alignment,
                                                   kodo_file *abfd, bool is_rela) {
  elf_section_data *d = elf_sec_data(sec);
  if (elf_sreloc(d)) return elf_sreloc(d);
  const char *name = get_dynamic_reloc_section_name(abfd, sec, is_rela);
  if (!name) return nullptr;
  kodo_section *reloc_sec = kodo_get_section_by_name(dynobj, name);
  if (reloc_sec && !(reloc_sec->flags & SEC_LINKER_CREATED)) {
    // An input section of that name, not one of its relocation headers.
    kodo_error_handler(_("%B: bad relocation section name `%s'"), dynobj, name);
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  if (!reloc_sec) {
    uint32_t flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_IN_MEMORY | SEC_LINKER_CREATED;
    // Relocations are loaded only if the section they apply to is in memory at run time.
    if (sec->flags & SEC_ALLOC) flags |= SEC_ALLOC | SEC_LOAD;
    reloc_sec = kodo_make_section_with_flags(dynobj, name, flags);
    if (!reloc_sec) return nullptr;
    reloc_sec->alignment_power = alignment;
  }
  elf_section_extra *x = elf_sec_extra(sec->owner, d);
  if (!x) return nullptr;
  x->sreloc = reloc_sec;
  return reloc_sec;
}

// The lookup counterpart of the function above: it creates no section, and abfd serves both to
// read the name and as the file searched for it.
kodo_section *_kodo_elf_get_dynamic_reloc_section(kodo_file *abfd, kodo_section *sec, bool is_rela) {
  elf_section_data *d = elf_sec_data(sec);
  if (elf_sreloc(d)) return elf_sreloc(d);
  const char *name = get_dynamic_reloc_section_name(abfd, sec, is_rela);
  if (!name) return nullptr;
  kodo_section *reloc_sec = kodo_get_section_by_name(abfd, name);
  if (!reloc_sec) return nullptr;
  elf_section_extra *x = elf_sec_extra(sec->owner, d);
  if (!x) return nullptr;
  x->sreloc = reloc_sec;
  return reloc_sec;
}

// True means that the output section gets no section symbol in `.dynsym'. Types other than those
// listed, such as string tables, are left out at once.
bool _kodo_elf_link_omit_section_dynsym(kodo_file *, kodo_link_info *info, kodo_section *p) {
  switch (elf_sec_data(p)->this_hdr.sh_type) {
    case SHT_PROGBITS:
    case SHT_NOBITS:
    case SHT_NULL: break;
    default: return true;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  if (p == htab->tls_sec) return false;
  // Once the index sections are chosen, only those two keep a symbol, apart from the TLS section
  // above. While they are being chosen text_index_section is null, and the test by name below
  // decides.
  if (htab->text_index_section) return p != htab->text_index_section && p != htab->data_index_section;
  if (strcmp(p->name, ".got") == 0 || strcmp(p->name, ".got.plt") == 0 || strcmp(p->name, ".plt") == 0) {
    if (htab->dynobj) {
      kodo_section *ip = kodo_get_section_by_name(htab->dynobj, p->name);
      if (ip && (ip->flags & SEC_LINKER_CREATED) && ip->output_section == p) return true;
    }
  }
  return false;
}

namespace {

bool omitted(kodo_file *output_bfd, kodo_link_info *info, kodo_section *s) {
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  return bed->omit_section_dynsym ? bed->omit_section_dynsym(output_bfd, info, s)
                                  : _kodo_elf_link_omit_section_dynsym(output_bfd, info, s);
}

}  // namespace

// For backends that use one section for all such relocations: the first allocated, not excluded
// section that isn't omitted. If there is none, the field is left as it was.
void _kodo_elf_init_1_index_section(kodo_file *output_bfd, kodo_link_info *info) {
  for (kodo_section *s = output_bfd->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC)) == SEC_ALLOC && !omitted(output_bfd, info, s)) {
      elf_hash_table(info)->text_index_section = s;
      break;
    }
}

void _kodo_elf_init_2_index_sections(kodo_file *output_bfd, kodo_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // The writable section has to be picked first. As soon as text_index_section is set, the default
  // omission test rejects every other section, and this search would find nothing.
  for (kodo_section *s = output_bfd->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC | SEC_READONLY)) == SEC_ALLOC && !omitted(output_bfd, info, s)) {
      htab->data_index_section = s;
      break;
    }
  for (kodo_section *s = output_bfd->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC | SEC_READONLY)) == (SEC_ALLOC | SEC_READONLY) &&
        !omitted(output_bfd, info, s)) {
      htab->text_index_section = s;
      break;
    }
  // An output without a suitable read-only section uses the writable one for both purposes; if
  // that is missing too, both stay as they were.
  if (!htab->text_index_section) htab->text_index_section = htab->data_index_section;
}

// --------------------------------------------- per-file dynamic data

void kodo_elf_set_dt_needed_name(kodo_file *abfd, const char *name) {
  // The ELF data exists only for an object file of this family whose format data is set up. For
  // other files the call does nothing.
  if (abfd->target->family == kodo_family_elf && abfd->format == kodo_object && abfd->format_data)
    elf_tdata(abfd)->dt_name = name;
}

int kodo_elf_get_dyn_lib_class(kodo_file *abfd) {
  if (abfd->target->family == kodo_family_elf && abfd->format == kodo_object && abfd->format_data)
    return elf_tdata(abfd)->dyn_lib_class;
  return 0;
}

void kodo_elf_set_dyn_lib_class(kodo_file *abfd, int lib_class) {
  if (abfd->target->family == kodo_family_elf && abfd->format == kodo_object && abfd->format_data)
    elf_tdata(abfd)->dyn_lib_class = static_cast<elf_dyn_lib_class>(lib_class);
}

// The list covers the whole link and belongs to the hash table; the file argument is not used.
kodo_link_needed_list *kodo_elf_get_needed_list(kodo_file *, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return nullptr;
  return elf_hash_table(info)->needed;
}

kodo_link_needed_list *kodo_elf_get_runpath_list(kodo_file *, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return nullptr;
  return elf_hash_table(info)->runpath;
}

// Reads the DT_NEEDED names straight from the file, without a hash table. A file of another format
// or without `.dynamic' gives an empty list and true; false means that reading or allocating
// failed.
bool kodo_elf_get_kodo_needed_list(kodo_file *abfd, kodo_link_needed_list **pneeded) {
  *pneeded = nullptr;
  if (abfd->target->family != kodo_family_elf || abfd->format != kodo_object || !abfd->format_data) return true;
  kodo_section *s = kodo_get_section_by_name(abfd, ".dynamic");
  if (!s || s->size == 0) return true;
  unsigned char *dynbuf = nullptr;
  if (!kodo_malloc_and_get_section(abfd, s, &dynbuf)) {
    free(dynbuf);
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned shlink = elf_sec_data(s)->this_hdr.sh_link;
  size_t esz = bed->size_info->sizeof_dyn;
  // The test of esz keeps a zero entry size from looping forever, and an incomplete entry at the
  // end is ignored.
  for (unsigned char *p = dynbuf; esz && p + esz <= dynbuf + s->size; p += esz) {
    elf_internal_dyn dyn;
    bed->size_info->swap_dyn_in(abfd, p, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_NEEDED) continue;
    // The string lookup takes an unsigned offset. A larger value would be cut down and could name
    // an unrelated string, so it is treated as an error.
    const char *str = dyn.d_val > 0xffffffffu
                          ? nullptr
                          : kodo_elf_string_from_elf_section(abfd, shlink, static_cast<unsigned>(dyn.d_val));
    auto *l = static_cast<kodo_link_needed_list *>(kodo_alloc(abfd, sizeof(kodo_link_needed_list)));
    if (!str || !l) {
      free(dynbuf);
      return false;
    }
    l->by = abfd;
    l->name = str;
    // Each entry goes to the front, so names A then B come out as B, A. The entries are allocated
    // from abfd and mustn't be used after it is closed.
    l->next = *pneeded;
    *pneeded = l;
  }
  free(dynbuf);
  return true;
}
