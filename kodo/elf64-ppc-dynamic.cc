// 64-bit PowerPC dynamic sections: PLT and copy decisions per symbol, the
// descriptor fix-ups and save/restore routines of the always-size step, GOT
// entries per input file, PLT entries with their ".glink" space, dynamic
// relocation space and tags; after relocation, the PLT and copy
// relocations, the dynamic section, the GOT header and the files' GOTs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kodo/elf-ppc-dynrel.h"
#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// The first PLT entry sits at offset 24, after the reserved head. A PLT entry is as long as an
// Elf64 RELA record, so an entry's offset less 24 is also the offset of its record in relplt.
// ppc64_elf_finish_dynamic_symbol relies on that, and changing the entry size alone would break
// it.
constexpr kodo_size_type PLT_INITIAL_ENTRY_SIZE = 24, PLT_ENTRY_SIZE = 24;
constexpr char DYNAMIC_INTERPRETER[] = "/usr/lib/ld.so.1";

// Runs a per-symbol step over the table; false when a step failed.
bool traverse_all(ppc64_link_hash_table *htab, kodo_link_info *info,
                  bool (*step)(elf_link_hash_entry *, kodo_link_info *)) {
  // The traversal takes a plain function and one void pointer, so the step, the link info and the
  // outcome travel together in this struct. The flag is needed because the result of the traversal
  // itself is not looked at.
  struct state {
    kodo_link_info *info;
    bool (*step)(elf_link_hash_entry *, kodo_link_info *);
    bool failed;
  } st{info, step, false};
  elf_link_hash_traverse(
      &htab->elf,
      [](elf_link_hash_entry *h, void *d) {
        auto *s = static_cast<state *>(d);
        if (!s->step(h, s->info)) {
          s->failed = true;
          return false;
        }
        return true;
      },
      &st);
  return !st.failed;
}

// Entries whose count has dropped to zero or below stay on the list, so a non-empty list alone
// does not prove that a PLT call remains. Both callers run before sizing hands out PLT offsets.
bool has_positive_plt(elf_link_hash_entry *h) {
  for (ppc64_plt_entry *ent = *plt_list(h); ent; ent = ent->next)
    if (ent->plt.refcount > 0) return true;
  return false;
}

}  // namespace

namespace ppc64 {

// No other module can supply such a symbol, so it resolves to zero at link time and needs neither
// a PLT entry nor a GOT relocation. A null h, as used for local symbols, gives false.
bool undefweak_nondefault(const elf_link_hash_entry *h) {
  return h && h->root.type == kodo_link_hash_undefweak && elf_st_visibility(h->other) != STV_DEFAULT;
}

// The section's reloc_count is the write cursor, which sizing resets to zero. With 24-byte records
// and a count of 2, the record goes to offset 48 and the section must hold at least 72 bytes.
// Running out of room means that sizing and finishing disagree, hence the abort instead of a
// truncated section.
void append_rela(kodo_file *obfd, kodo_section *s, const elf_internal_rela *rela, const char *who) {
  kodo_vma pos = static_cast<kodo_vma>(s->reloc_count) * RELA_SIZE;
  if (!s->contents || pos + RELA_SIZE > s->size) KODO_ABORT(who);
  s->reloc_count++;
  kodo_elf64_swap_reloca_out(obfd, rela, s->contents + pos);
}

}  // namespace ppc64

// ----------------------------------------------------- PLT and copies

bool ppc64_elf_adjust_dynamic_symbol(kodo_link_info *info, elf_link_hash_entry *h) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;

  // An IFUNC with a counted entry keeps its PLT list even when it binds locally, because its
  // address is known only once the resolver has run. Other functions lose the list when the call
  // resolves inside the output or when an undefined weak symbol can only be zero.
  if (h->type == STT_FUNC || h->type == STT_GNU_IFUNC || h->needs_plt) {
    bool keep = has_positive_plt(h) && (h->type == STT_GNU_IFUNC ||
                                        (!_kodo_elf_symbol_refs_local_p(h, info, true) && !undefweak_nondefault(h)));
    if (!keep) {
      h->plt.list = nullptr;
      h->needs_plt = 0;
    }
  } else {
    h->plt.list = nullptr;
  }

  // A weak alias takes over section and value from the real definition, so both names mean the
  // same address. These are copies, not links: the definition must already have its final place
  // when the alias gets here, or the two drift apart.
  if (h->u.weakdef) {
    elf_link_hash_entry *def = h->u.weakdef;
    KODO_ASSERT(is_defined(def));
    h->root.u.def.section = def->root.u.def.section;
    h->root.u.def.value = def->root.u.def.value;
    h->non_got_ref = def->non_got_ref;
    return true;
  }

  // A copy is considered only in a non-shared link, for a symbol that a dynamic object defines and
  // regular code refers to by means other than the GOT.
  if (info->shared || !h->non_got_ref || !(h->def_dynamic && h->ref_regular && !h->def_regular)) return true;

  // Dynamic relocations into writable sections serve instead of a copy.
  bool readonly = false;
  for (ppc64_dyn_reloc_count *p = ppc64_entry(h)->dynamic_relocs; p; p = p->next) {
    // One relocation in a read-only output section is enough to call for the copy. Input sections
    // without an output section are passed over.
    kodo_section *s = p->sec->output_section;
    if (s && (s->flags & SEC_READONLY)) {
      readonly = true;
      break;
    }
  }
  if (!readonly) {
    // Clearing this flag is what makes allocate_dynrelocs keep the symbol's dynamic relocations;
    // left set, they are dropped there in favour of the copy.
    h->non_got_ref = 0;
    return true;
  }

  if (h->plt.list)
    kodo_error_handler(_("copy reloc against `%s' requires lazy plt linking; "
                         "avoid setting LD_BIND_NOW=1 or upgrade corvo"),
                       h->root.root.string);
  // With no size there is nothing to copy, so the symbol is reported and left without a copy
  // relocation. The true result lets the link go on.
  if (h->size == 0) {
    kodo_error_handler(_("dynamic variable `%s' is zero size"), h->root.root.string);
    return true;
  }
  // The one record reserved here is the one that ppc64_elf_finish_dynamic_symbol writes when it
  // sees needs_copy, so size and flag have to change together.
  if ((h->root.u.def.section->flags & SEC_ALLOC) && htab->relbss) {
    htab->relbss->size += RELA_SIZE;
    h->needs_copy = 1;
  }
  if (!htab->dynbss) return true;
  return _kodo_elf_adjust_dynamic_copy(h, htab->dynbss);
}

// ------------------------------------------------------ always size

namespace ppc64 {

// Calls refer to the code symbol ".foo", while dynamic linking works on the descriptor "foo". This
// step finds or makes the descriptor, hands it the reference flags and PLT entries of the code
// symbol, and then hides the code symbol. False means a missing hash table, a descriptor that
// could not be made or a dynamic symbol that could not be recorded.
bool func_desc_adjust(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kodo_link_info *>(inf);
  h = walked_entry(h);
  if (!h) return true;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  ppc64_link_hash_entry *fh = ppc64_entry(h);

  // A code entry weakened for its defined descriptor takes the code the
  // descriptor names.
  if (fh->elf.root.type == kodo_link_hash_undefweak && fh->undefined_before && fh->other_half) {
    ppc64_link_hash_entry *fdh = ppc64_follow(fh->other_half);
    if (is_defined(&fdh->elf) && get_opd_info(fdh->elf.root.u.def.section)) {
      kodo_section *code_sec = nullptr;
      kodo_vma code_off = 0;
      // Nothing in fh changes unless both the value and the code section were found, so a
      // descriptor that cannot be resolved leaves the code symbol weak and undefined.
      if (opd_entry_value(fdh->elf.root.u.def.section, fdh->elf.root.u.def.value, &code_sec, &code_off) != ONES &&
          code_sec) {
        fh->elf.root.type = fdh->elf.root.type;
        fh->elf.type = fdh->elf.type;
        fh->elf.root.u.def.section = code_sec;
        fh->elf.root.u.def.value = code_off;
        elf_link_force_local(&htab->elf, &fh->elf);
        fh->elf.def_regular = fdh->elf.def_regular;
        fh->elf.def_dynamic = fdh->elf.def_dynamic;
      }
    }
  }

  // Without a counted PLT entry there is nothing to hand over, and the code symbol stays as it is.
  if (!fh->is_code_entry || !has_positive_plt(&fh->elf)) return true;
  const char *name = fh->elf.root.root.string;
  // A lone "." is turned away too, since nothing would be left for the descriptor's name.
  if (name[0] != '.' || !name[1]) return true;

  ppc64_link_hash_entry *fdh = lookup_fdh(fh, htab);
  // A missing descriptor is made only for an undefined code symbol outside an executable, which
  // gives the dynamic linker a name to bind. In the other cases the code symbol is hidden just
  // below.
  if (!fdh && !info->executable && is_undefined(&fh->elf)) {
    fdh = make_fdh(info, fh);
    if (!fdh) return false;
  }
  if (!fdh) {
    _kodo_elf_link_hash_hide_symbol(info, &fh->elf, true);
    return true;
  }

  // A made-up descriptor starts out weak and undefined. It has to become strong when the code
  // symbol is strongly undefined, or a missing function would go unnoticed; when the code is
  // defined here, the made-up descriptor is kept out of the dynamic symbols.
  if (fdh->made_up && fdh->elf.root.type == kodo_link_hash_undefweak) {
    if (fh->elf.root.type == kodo_link_hash_undefined) {
      fdh->elf.root.type = kodo_link_hash_undefined;
      // An entry already on the undefs list has a next pointer, except for the last one, which the
      // tail comparison catches. Adding an entry twice would damage the list.
      if (!fdh->elf.root.u.undef.next && htab->elf.root.undefs_tail != &fdh->elf.root)
        kodo_link_add_undef(&htab->elf.root, &fdh->elf.root);
    } else if (is_defined(&fh->elf)) {
      _kodo_elf_link_hash_hide_symbol(info, &fdh->elf, true);
    }
  }

  // In an executable, the descriptor becomes dynamic only if a dynamic object defines or refers to
  // it, or if it is a default-visibility weak symbol that may be found at run time.
  if (!fdh->elf.forced_local &&
      (!info->executable || fdh->elf.def_dynamic || fdh->elf.ref_dynamic ||
       (fdh->elf.root.type == kodo_link_hash_undefweak && elf_st_visibility(fdh->elf.other) == STV_DEFAULT))) {
    if (fdh->elf.dynindx == -1 && !kodo_elf_link_record_dynamic_symbol(info, &fdh->elf)) return false;
    // The flags are merged with OR because the descriptor may have references of its own that must
    // not be lost.
    fdh->elf.ref_regular |= fh->elf.ref_regular;
    fdh->elf.ref_dynamic |= fh->elf.ref_dynamic;
    fdh->elf.ref_regular_nonweak |= fh->elf.ref_regular_nonweak;
    fdh->elf.non_got_ref |= fh->elf.non_got_ref;
    // A code symbol with restricted visibility cannot be bound elsewhere, so its PLT entries are
    // not passed to the descriptor.
    if (elf_st_visibility(fh->elf.other) == STV_DEFAULT) {
      move_plt_plist(fh, fdh);
      fdh->elf.needs_plt = 1;
    }
    fdh->is_descriptor = 1;
    fdh->other_half = fh;
    fh->is_code_entry = 1;
    fh->other_half = fdh;
  }

  // The code symbol stays global only if regular files define both halves and the descriptor is
  // global as well; otherwise the output could export a function it merely imports. Hiding comes
  // last, when flags and PLT entries are already on the descriptor.
  bool force_local = !(fh->elf.def_regular && fdh->elf.def_regular && !fdh->elf.forced_local);
  _kodo_elf_link_hash_hide_symbol(info, &fh->elf, force_local);
  return true;
}

}  // namespace ppc64

bool ppc64_elf_func_desc_adjust(kodo_file *, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  // Without the save/restore section the whole step is skipped, descriptor fix-ups included.
  if (!htab->sfpr) return true;
  if (!define_sfpr_routines(info, htab)) return false;
  if (!traverse_all(htab, info, [](elf_link_hash_entry *h, kodo_link_info *i) { return func_desc_adjust(h, i); }))
    return false;
  if (htab->sfpr->size == 0) htab->sfpr->flags |= SEC_EXCLUDE;
  return true;
}

// ------------------------------------------------------------ sizing

namespace ppc64 {

kodo_section *dynrel_section_of(kodo_section *sec) { return elf_sreloc(elf_sec_data(sec)); }

bool got_word_is_value(elf_link_hash_entry *h, const ppc64_got_entry *ent, kodo_link_info *info, bool values_set) {
  return _kodo_elf_got_word_is_value(info, h, ent->abs_value, ent->tls_type != 0, values_set);
}

// Here num is the number of GOT words, so a general-dynamic pair in shared output reserves two
// records. In a non-shared link only IFUNC entries need relocations; they go to reliplt, and
// got_reli_size tracks the share of that section that belongs to GOT words.
void count_local_got_relocs(ppc64_link_hash_table *htab, kodo_link_info *info, ppc64_file_data *pt,
                            const ppc64_got_entry *ent, unsigned char usage, unsigned num) {
  if (got_word_is_value(nullptr, ent, info, false)) return;
  if (info->shared) {
    pt->relgot->size += num * RELA_SIZE;
  } else if (usage & PLT_IFUNC) {
    htab->reliplt->size += num * RELA_SIZE;
    htab->got_reli_size += num * RELA_SIZE;
  }
}

void allocate_got(elf_link_hash_entry *h, kodo_link_info *info, ppc64_got_entry *gent) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  ppc64_link_hash_entry *eh = ppc64_entry(h);
  ppc64_file_data *owner = ppc64_tdata(gent->owner);
  // Masking the entry's kind with the symbol's remaining TLS usage gives optimized accesses their
  // smaller size. With 24-byte records, a general-dynamic entry still in use takes 16 bytes and 48
  // bytes of relocations, a local-dynamic one 16 and 24, and others 8 and 24.
  kodo_size_type entsize = (gent->tls_type & eh->tls_usage & (TLS_GD | TLS_LD)) ? 16 : 8;
  kodo_size_type rentsize = (gent->tls_type & eh->tls_usage & TLS_GD) ? 2 * RELA_SIZE : RELA_SIZE;
  kodo_section *got = owner->got;
  if (!got) KODO_ABORT("allocate_got");
  gent->got.offset = got->size;
  got->size += entsize;
  bool dyn = htab->elf.dynamic_sections_created;
  // This branch is empty on purpose: a word whose value is fixed at link time needs its GOT space
  // but no relocation, and the test has to come before those that reserve one.
  if (got_word_is_value(h, gent, info, false)) {
  } else if ((info->shared || (dyn && !h->forced_local && h->dynindx != -1)) && !undefweak_nondefault(h)) {
    owner->relgot->size += rentsize;
  } else if (h->type == STT_GNU_IFUNC) {
    htab->reliplt->size += rentsize;
    htab->got_reli_size += rentsize;
  }
}

// Later entries equal to an earlier one (addend, TLS kind and the TOC base
// of the owner) become references to it.
void merge_got_entries(ppc64_got_entry **pent) {
  std::vector<ppc64_got_entry *> ents;
  for (ppc64_got_entry *ent = *pent; ent; ent = ent->next)
    if (!ent->is_indirect) ents.push_back(ent);
  if (ents.size() < 2) return;
  // The TOC base is part of the key because code reaches a GOT entry by its distance from that
  // base, so files with different bases cannot share one.
  auto key_less = [](const ppc64_got_entry *a, const ppc64_got_entry *b) {
    if (a->addend != b->addend) return a->addend < b->addend;
    if (a->tls_type != b->tls_type) return a->tls_type < b->tls_type;
    return elf_tdata(a->owner)->gp < elf_tdata(b->owner)->gp;
  };
  // Only the vector of pointers is sorted; the symbol's list keeps its order. Stability makes the
  // entry that comes first in the list the one that owns the slot. Entries turned into references
  // get no offset of their own, so merging has to be done before allocate_got runs.
  std::stable_sort(ents.begin(), ents.end(), key_less);
  ppc64_got_entry *first = ents[0];
  for (size_t i = 1; i < ents.size(); i++) {
    ppc64_got_entry *ent = ents[i];
    if (!key_less(first, ent) && !key_less(ent, first)) {
      ent->is_indirect = 1;
      ent->got.ent = first;
    } else {
      first = ent;
    }
  }
}

// A local-dynamic entry of the file's own TLS block.
static void add_tlsld_ref(kodo_file *owner) {
  if (is_ppc64_elf(owner)) ppc64_tdata(owner)->tlsld_got.got.refcount += 1;
}

void allocate_local_got(kodo_file *ibfd, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!elf_tdata(ibfd)->local_got) return;
  size_t nloc = elf_tdata(ibfd)->symtab_hdr.sh_info;
  ppc64_file_data *pt = ppc64_tdata(ibfd);
  ppc64_got_entry **lgot = local_got_ents(ibfd);
  unsigned char *usage = local_usage(ibfd);
  for (size_t i = 0; i < nloc; i++) {
    // Walking by the address of the link lets an entry be taken out without tracking its
    // predecessor; pent moves on only past entries that stay.
    for (ppc64_got_entry **pent = &lgot[i]; *pent;) {
      ppc64_got_entry *ent = *pent;
      if (ent->got.refcount <= 0) {
        *pent = ent->next;
        continue;
      }
      // A local-dynamic pair identifies the module and not a symbol, so these entries become
      // counts on the file's single tlsld_got entry, which gets its space after all symbols are
      // done.
      if (ent->tls_type & usage[i] & TLS_LD) {
        pt->tlsld_got.got.refcount += 1;
        *pent = ent->next;
        continue;
      }
      unsigned num = (ent->tls_type & usage[i] & TLS_GD) ? 2 : 1;
      kodo_section *s = pt->got;
      if (!s) KODO_ABORT("allocate_local_got");
      ent->got.offset = s->size;
      s->size += num * 8;
      count_local_got_relocs(htab, info, pt, ent, usage[i], num);
      pent = &ent->next;
    }
  }
}

}  // namespace ppc64

namespace {

// The order inside matters: PLT space first, then the change of TLS kinds, which can zero counts,
// then the removal of dead entries, then merging, and only then GOT offsets. Dynamic relocations
// come last, once it is settled whether the symbol is dynamic.
bool allocate_dynrelocs(elf_link_hash_entry *h, kodo_link_info *info) {
  h = walked_entry(h);
  if (!h) return true;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  ppc64_link_hash_entry *eh = ppc64_entry(h);
  bool dyn = htab->elf.dynamic_sections_created;

  if ((dyn && h->dynindx != -1 && (info->shared || !h->forced_local)) || h->type == STT_GNU_IFUNC) {
    bool doneone = false;
    for (ppc64_plt_entry *pent = *plt_list(h); pent; pent = pent->next) {
      if (pent->plt.refcount <= 0) {
        pent->plt.offset = ONES;
        continue;
      }
      // A dynamic symbol grows plt, glink and relplt in step, one entry each. An IFUNC without a
      // dynamic index goes to iplt and reliplt instead. ppc64_elf_finish_dynamic_symbol repeats
      // this same test to pick the section, so both must stay alike.
      if (dyn && h->dynindx != -1) {
        kodo_section *s = htab->plt;
        if (s->size == 0) s->size = PLT_INITIAL_ENTRY_SIZE;
        pent->plt.offset = s->size;
        s->size += PLT_ENTRY_SIZE;
        s = htab->glink;
        if (s->size == 0) s->size = GLINK_CALL_STUB_SIZE;
        // Entries 0 to 32767 take 8 bytes each. Entry 32768 starts 262144 bytes after the call
        // stub and takes 12, as its index no longer fits a signed 16-bit immediate and needs one
        // more instruction.
        if (s->size >= GLINK_CALL_STUB_SIZE + 32768 * 8) s->size += 4;
        s->size += 8;
        htab->relplt->size += RELA_SIZE;
      } else {
        pent->plt.offset = htab->iplt->size;
        htab->iplt->size += PLT_ENTRY_SIZE;
        htab->reliplt->size += RELA_SIZE;
      }
      doneone = true;
    }
    if (!doneone) {
      h->plt.list = nullptr;
      h->needs_plt = 0;
    }
  } else {
    h->plt.list = nullptr;
    h->needs_plt = 0;
  }

  if (eh->tls_usage & TLS_TPRELGD) {
    // A general-dynamic entry becomes the thread-pointer entry of its
    // owner, or goes when that one exists already.
    std::vector<ppc64_got_entry *> tprel;
    for (ppc64_got_entry *gent = *got_list(h); gent; gent = gent->next)
      if (gent->tls_type == (TLS_TLS | TLS_TPREL) && gent->got.refcount > 0) tprel.push_back(gent);
    auto before = [](const ppc64_got_entry *a, const ppc64_got_entry *b) {
      return a->owner != b->owner ? std::less<const kodo_file *>()(a->owner, b->owner) : a->addend < b->addend;
    };
    // Sorted by owner and addend, the surviving thread-pointer entries can be searched quickly. A
    // match zeroes the general-dynamic entry's count, and the loop that follows takes it off the
    // list; without a match the entry changes kind and keeps its count.
    std::sort(tprel.begin(), tprel.end(), before);
    for (ppc64_got_entry *gent = *got_list(h); gent; gent = gent->next) {
      if (!(gent->tls_type & TLS_GD) || gent->got.refcount <= 0) continue;
      ppc64_got_entry key{};
      key.owner = gent->owner;
      key.addend = gent->addend;
      if (std::binary_search(tprel.begin(), tprel.end(), &key, before))
        gent->got.refcount = 0;
      else
        gent->tls_type = TLS_TLS | TLS_TPREL;
    }
  }

  for (ppc64_got_entry **pgent = got_list(h); *pgent;) {
    ppc64_got_entry *gent = *pgent;
    if (gent->got.refcount <= 0) {
      *pgent = gent->next;
      continue;
    }
    if ((gent->tls_type & TLS_LD) && !h->def_dynamic) {
      add_tlsld_ref(gent->owner);
      *pgent = gent->next;
      continue;
    }
    pgent = &gent->next;
  }

  if (!htab->do_multi_toc) merge_got_entries(got_list(h));

  for (ppc64_got_entry *gent = *got_list(h); gent; gent = gent->next) {
    if (gent->is_indirect) continue;
    // allocate_got reserves a relocation only if the symbol has a dynamic index, so a symbol that
    // still lacks one, such as an undefined weak, must be recorded before that call.
    if (dyn && h->dynindx == -1 && !h->forced_local && h->type != STT_GNU_IFUNC &&
        !kodo_elf_link_record_dynamic_symbol(info, h))
      return false;
    if (!is_ppc64_elf(gent->owner)) KODO_ABORT("allocate_dynrelocs");
    allocate_got(h, info, gent);
  }

  if (!eh->dynamic_relocs || (!dyn && h->type != STT_GNU_IFUNC)) return true;

  if (info->shared) {
    // The distance to a symbol that binds inside the output is fixed at link time, so pc-relative
    // relocations against it need nothing at run time. Absolute ones still do, because the load
    // address is unknown.
    if (_kodo_elf_symbol_refs_local_p(h, info, true)) drop_pc_relative(&eh->dynamic_relocs);
    // Nor does a reference to an absolute symbol that binds locally.
    if (_kodo_elf_absolute_local_p(h, info, false)) eh->dynamic_relocs = nullptr;
    // A weak undefined symbol with restricted visibility is simply zero and needs no relocations.
    // One with default visibility may be found at run time, so it needs a dynamic symbol to
    // relocate against.
    if (h->root.type == kodo_link_hash_undefweak) {
      if (elf_st_visibility(h->other) != STV_DEFAULT)
        eh->dynamic_relocs = nullptr;
      else if (h->dynindx == -1 && !h->forced_local && !kodo_elf_link_record_dynamic_symbol(info, h))
        return false;
    }
  } else if (h->type == STT_GNU_IFUNC) {
    if (!h->non_got_ref) eh->dynamic_relocs = nullptr;
  } else {
    bool keep = false;
    // Relocations survive in a non-shared link only for a symbol that no regular file defines,
    // that got no copy, and that has or now receives a dynamic index.
    if (!h->non_got_ref && !h->def_regular) {
      if (h->dynindx == -1 && !h->forced_local && !kodo_elf_link_record_dynamic_symbol(info, h)) return false;
      keep = h->dynindx != -1;
    }
    if (!keep) eh->dynamic_relocs = nullptr;
  }

  for (ppc64_dyn_reloc_count *p = eh->dynamic_relocs; p; p = p->next) {
    // Without dynamic sections only IFUNC symbols get this far, and their relocations share
    // reliplt.
    kodo_section *sreloc = dyn ? dynrel_section_of(p->sec) : htab->reliplt;
    if (!sreloc) KODO_ABORT("allocate_dynrelocs");
    sreloc->size += p->count * RELA_SIZE;
  }
  return true;
}

// False stops the walk because one hit settles the matter; it does not mean failure. That is why
// this goes straight to elf_link_hash_traverse and not through traverse_all, which would report an
// error.
bool readonly_dynrelocs(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kodo_link_info *>(inf);
  h = walked_entry(h);
  if (!h) return true;
  for (ppc64_dyn_reloc_count *p = ppc64_entry(h)->dynamic_relocs; p; p = p->next) {
    kodo_section *s = p->sec->output_section;
    if (s && (s->flags & SEC_READONLY)) {
      info->dt_flags |= DF_TEXTREL;
      return false;
    }
  }
  return true;
}

// Zeroed contents for a linker section that keeps some size, EXCLUDE for
// one left empty.
bool finish_size(kodo_file *owner, kodo_section *s) {
  // Zeroing matters, since reserved words that nothing fills later reach the output as zeros.
  // Sections that occupy no file space get no buffer. False is returned only when memory runs out.
  if (s->size == 0) {
    s->flags |= SEC_EXCLUDE;
    return true;
  }
  if (!(s->flags & SEC_HAS_CONTENTS)) return true;
  s->contents = static_cast<unsigned char *>(kodo_zalloc(owner, s->size));
  return s->contents != nullptr;
}

}  // namespace

// Local symbols are sized first, then global ones, and both add to the per-file tlsld_got counts,
// so the local-dynamic pairs can only follow them. Buffers are allocated once the sizes are
// settled, and the dynamic tags come last because they depend on which sections ended up
// non-empty.
bool ppc64_elf_size_dynamic_sections(kodo_file *, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  kodo_file *dynobj = htab->elf.dynobj;
  if (!dynobj) KODO_ABORT("ppc64_elf_size_dynamic_sections");
  // Entries go and change kind below.
  invalidate_got_index(htab);
  bool dyn = htab->elf.dynamic_sections_created;

  if (dyn && info->executable) {
    kodo_section *s = kodo_get_section_by_name(dynobj, ".interp");
    if (!s) KODO_ABORT("ppc64_elf_size_dynamic_sections");
    // The size takes in the terminating NUL: 16 characters make 17 bytes.
    s->size = sizeof DYNAMIC_INTERPRETER;
    s->contents = static_cast<unsigned char *>(kodo_alloc(dynobj, s->size));
    if (!s->contents) return false;
    memcpy(s->contents, DYNAMIC_INTERPRETER, s->size);
  }

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    for (kodo_section *s = ibfd->sections; s; s = s->next) {
      if (!s->format_data) continue;
      for (auto *p = static_cast<ppc64_dyn_reloc_count *>(elf_local_dynrel(elf_sec_data(s))); p; p = p->next) {
        // An input section sent to the absolute output section was discarded, so its relocations
        // take no space. A section that is absolute itself is still counted.
        if (!kodo_is_abs_section(p->sec) && p->sec->output_section && kodo_is_abs_section(p->sec->output_section))
          continue;
        if (p->count == 0) continue;
        kodo_section *srel = dyn ? dynrel_section_of(p->sec) : htab->reliplt;
        if (!srel) KODO_ABORT("ppc64_elf_size_dynamic_sections");
        srel->size += p->count * RELA_SIZE;
        if (p->sec->output_section && (p->sec->output_section->flags & SEC_READONLY)) info->dt_flags |= DF_TEXTREL;
      }
    }
    allocate_local_got(ibfd, info);
    if (elf_tdata(ibfd)->local_got) {
      size_t nloc = elf_tdata(ibfd)->symtab_hdr.sh_info;
      // Counted PLT entries of local symbols go to iplt, each with a record in reliplt, because a
      // local symbol has no dynamic index for the ordinary PLT.
      for (size_t i = 0; i < nloc; i++)
        for (ppc64_plt_entry *ent = local_plt(ibfd)[i]; ent; ent = ent->next) {
          if (ent->plt.refcount > 0) {
            ent->plt.offset = htab->iplt->size;
            htab->iplt->size += PLT_ENTRY_SIZE;
            htab->reliplt->size += RELA_SIZE;
          } else {
            ent->plt.offset = ONES;
          }
        }
    }
  }

  if (!traverse_all(htab, info, allocate_dynrelocs)) return false;

  // One local-dynamic pair serves every file, unless small TOC references
  // need a pair in each file's own GOT.
  ppc64_got_entry *first_tlsld = nullptr;
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    ppc64_got_entry *ent = &pt->tlsld_got;
    if (ent->got.refcount <= 0) {
      ent->got.offset = ONES;
      continue;
    }
    // The pair takes 16 bytes in the GOT of the file that owns it. Shared output needs one
    // relocation for the module word; an executable knows its own module number at link time.
    // Later files point at the first pair through got.ent.
    if (!first_tlsld || htab->do_multi_toc) {
      if (!pt->got) KODO_ABORT("ppc64_elf_size_dynamic_sections");
      ent->got.offset = pt->got->size;
      ent->owner = ibfd;
      pt->got->size += 16;
      if (info->shared) pt->relgot->size += RELA_SIZE;
      if (!first_tlsld) first_tlsld = ent;
    } else {
      ent->is_indirect = 1;
      ent->got.ent = first_tlsld;
    }
  }

  bool relocs = false;
  ppc64_file_data *dyn_pt = is_ppc64_elf(dynobj) ? ppc64_tdata(dynobj) : nullptr;
  for (kodo_section *s = dynobj->sections; s; s = s->next) {
    if (!(s->flags & SEC_LINKER_CREATED)) continue;
    if (s == htab->brlt || s == htab->relbrlt) continue;
    if (dyn_pt && (s == dyn_pt->got || s == dyn_pt->relgot)) continue;
    if (s == htab->got || s == htab->plt || s == htab->iplt || s == htab->glink || s == htab->dynbss) {
      // Stripped when empty.
    } else if (strncmp(s->name, ".rela", 5) == 0) {
      if (s->size != 0) {
        // The PLT relocations are announced by DT_JMPREL, so they alone do not call for DT_RELA.
        // Resetting reloc_count prepares the section for append_rela, which uses it as its cursor.
        if (s != htab->relplt) relocs = true;
        s->reloc_count = 0;
      }
    } else {
      continue;
    }
    if (!finish_size(dynobj, s)) return false;
  }

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    if (pt->got && pt->got != htab->got && !finish_size(ibfd, pt->got)) return false;
    if (pt->relgot) {
      if (pt->relgot->size != 0) {
        relocs = true;
        pt->relgot->reloc_count = 0;
      }
      if (!finish_size(ibfd, pt->relgot)) return false;
    }
  }

  if (dyn) {
    // Zero values only reserve room in ".dynamic", because addresses are not known yet;
    // ppc64_elf_finish_dynamic_sections fills in those that concern the PLT.
    auto add = [&](uint64_t tag, uint64_t val) { return _kodo_elf_add_dynamic_entry(info, tag, val); };
    if (info->executable && !add(DT_DEBUG, 0)) return false;
    if (htab->plt && htab->plt->size != 0) {
      if (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_RELA) || !add(DT_JMPREL, 0) ||
          !add(DT_PPC64_GLINK, 0))
        return false;
    }
    if (!htab->no_tls_get_addr_opt && htab->tls_get_addr_fd && htab->tls_get_addr_fd->elf.plt.list &&
        !add(DT_PPC64_TLSOPT, 0))
      return false;
    if (relocs) {
      if (!add(DT_RELA, 0) || !add(DT_RELASZ, 0) || !add(DT_RELAENT, RELA_SIZE)) return false;
      // The walk over global symbols is needed only if local relocations have not already set the
      // flag. It has to come before the DT_TEXTREL test below.
      if (!(info->dt_flags & DF_TEXTREL)) elf_link_hash_traverse(&htab->elf, readonly_dynrelocs, info);
    }
    if ((info->dt_flags & DF_TEXTREL) && !add(DT_TEXTREL, 0)) return false;
  }
  return true;
}

// -------------------------------------------------------- finishing

bool ppc64_elf_finish_dynamic_symbol(kodo_file *obfd, kodo_link_info *info, elf_link_hash_entry *h,
                                     elf_internal_sym *sym) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  bool dyn = htab->elf.dynamic_sections_created;

  for (ppc64_plt_entry *ent = *plt_list(h); ent; ent = ent->next) {
    if (ent->plt.offset == ONES) continue;
    // Offsets are multiples of eight, so the lowest bit is no part of the address and is masked
    // off.
    kodo_vma off = ent->plt.offset & ~kodo_vma{1};
    elf_internal_rela rela{};
    if (dyn && h->dynindx != -1) {
      rela.r_offset = out_addr(htab->plt) + off;
      rela.r_info = r_info(static_cast<unsigned long>(h->dynindx), R_PPC64_JMP_SLOT);
      rela.r_addend = static_cast<int64_t>(ent->addend);
      kodo_section *s = htab->relplt;
      // The record's place follows from the PLT offset: an entry at 48 has its record at 24 in
      // relplt. This keeps both tables in the same order whatever order the symbols arrive in.
      if (off < PLT_INITIAL_ENTRY_SIZE || !s->contents || off - PLT_INITIAL_ENTRY_SIZE + RELA_SIZE > s->size)
        KODO_ABORT("ppc64_elf_finish_dynamic_symbol");
      kodo_elf64_swap_reloca_out(obfd, &rela, s->contents + (off - PLT_INITIAL_ENTRY_SIZE));
    } else {
      KODO_ASSERT(h->type == STT_GNU_IFUNC && h->def_regular && is_defined(h));
      if (!is_defined(h)) continue;
      rela.r_offset = out_addr(htab->iplt) + off;
      // The relocation names no symbol. Its addend is the address of the resolver, which the
      // loader calls to get the value for the slot. These records are appended in order of
      // arrival.
      rela.r_info = r_info(0, R_PPC64_JMP_IREL);
      rela.r_addend = static_cast<int64_t>(h->root.u.def.value + out_addr(h->root.u.def.section) + ent->addend);
      append_rela(obfd, htab->reliplt, &rela, "ppc64_elf_finish_dynamic_symbol");
    }
  }

  if (h->needs_copy) {
    if (h->dynindx == -1 || !is_defined(h) || !htab->relbss) KODO_ABORT("ppc64_elf_finish_dynamic_symbol");
    elf_internal_rela rela{};
    rela.r_offset = h->root.u.def.value + out_addr(h->root.u.def.section);
    rela.r_info = r_info(static_cast<unsigned long>(h->dynindx), R_PPC64_COPY);
    append_rela(obfd, htab->relbss, &rela, "ppc64_elf_finish_dynamic_symbol");
  }

  if (strcmp(h->root.root.string, "_DYNAMIC") == 0) sym->st_shndx = SHN_ABS;
  return true;
}

bool ppc64_elf_finish_dynamic_sections(kodo_file *obfd, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  kodo_file *dynobj = htab->elf.dynobj;

  if (htab->elf.dynamic_sections_created) {
    kodo_section *sdyn = kodo_get_section_by_name(dynobj, ".dynamic");
    if (!sdyn || !htab->got) KODO_ABORT("ppc64_elf_finish_dynamic_sections");
    const elf_backend_data *bed = get_elf_backend_data(obfd);
    size_t esz = bed->size_info->sizeof_dyn;
    for (unsigned char *p = sdyn->contents; p && p + esz <= sdyn->contents + sdyn->size; p += esz) {
      elf_internal_dyn dyn;
      bed->size_info->swap_dyn_in(dynobj, p, &dyn);
      kodo_section *s;
      switch (dyn.d_tag) {
        // This continue belongs to the enclosing loop, so tags not handled here are not written
        // back.
        default: continue;
        case DT_PPC64_GLINK:
          s = htab->glink;
          dyn.d_val = out_addr(s) + 32;
          break;
        case DT_PPC64_OPD:
          s = kodo_get_section_by_name(obfd, ".opd");
          if (!s) continue;
          dyn.d_val = s->vma;
          break;
        case DT_PPC64_OPDSZ:
          s = kodo_get_section_by_name(obfd, ".opd");
          if (!s) continue;
          dyn.d_val = s->rawsize ? s->rawsize : s->size;
          break;
        case DT_PLTGOT: dyn.d_val = out_addr(htab->plt); break;
        case DT_JMPREL: dyn.d_val = out_addr(htab->relplt); break;
        case DT_PLTRELSZ: dyn.d_val = htab->relplt->size; break;
        case DT_RELASZ:
          // The PLT relocations have tags of their own and must not be counted twice: with 240
          // bytes in all and 48 in relplt, 192 remain. DT_RELA moves past relplt only when relplt
          // comes first in the range.
          if (htab->relplt) dyn.d_val -= htab->relplt->size;
          break;
        case DT_RELA:
          if (htab->relplt && htab->relplt->output_section && dyn.d_val == out_addr(htab->relplt))
            dyn.d_val += htab->relplt->size;
          break;
      }
      bed->size_info->swap_dyn_out(obfd, &dyn, p);
    }
  }

  if (htab->got && htab->got->size != 0 && htab->got->contents) {
    // The first GOT doubleword holds the TOC base, which is the output's gp plus TOC_BASE_OFF.
    kodo_put_64(obfd, elf_tdata(obfd)->gp + TOC_BASE_OFF, htab->got->contents);
    if (htab->got->output_section && elf_sec_data(htab->got->output_section))
      elf_sec_data(htab->got->output_section)->this_hdr.sh_entsize = 8;
  }
  if (htab->plt && htab->plt->size != 0 && htab->plt->output_section && elf_sec_data(htab->plt->output_section))
    elf_sec_data(htab->plt->output_section)->this_hdr.sh_entsize = PLT_ENTRY_SIZE;

  for (kodo_section *s : {htab->brlt, htab->glink}) {
    if (s && s->reloc_count && elf_sec_data(s)->relocs &&
        !_kodo_elf_link_output_relocs(obfd, s, &elf_sec_data(s)->rel_hdr, elf_sec_data(s)->relocs))
      return false;
  }

  // The per-file GOT sections belong to their input files and not to dynobj, so their contents are
  // written out here one by one. Empty, discarded and shared ones are passed over.
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (ibfd == dynobj || !is_ppc64_elf(ibfd)) continue;
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    for (kodo_section *s : {pt->got, pt->relgot}) {
      if (!s || s == htab->got || s->size == 0 || !s->contents || !s->output_section ||
          kodo_is_abs_section(s->output_section))
        continue;
      if (!kodo_set_section_contents(obfd, s->output_section, s->contents, static_cast<kodo_file_ptr>(s->output_offset),
                                     s->size))
        return false;
    }
  }
  return true;
}
