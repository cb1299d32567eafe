// The ELF link hash table and its entries: creation, the small rules on
// entries that the back ends and the rest of the ELF linker share (copying
// an indirect symbol, hiding, dynamic or local binding), the common-symbol
// hooks and the thread-local storage setup.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-link.h"

// Back ends with a larger table call this with their own newfunc, entsize and target_id. It must
// run before any entry is made, because new entries copy their starting GOT and PLT values from
// the table.
bool _kodo_elf_link_hash_table_init(elf_link_hash_table *table, kodo_file *abfd,
                                    kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                    unsigned entsize, elf_target_id target_id) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Clears only the part behind the generic root, which has its own initializer below. Fields a
  // back end adds after elf_link_hash_table are not touched, so the back end must set those
  // itself.
  memset(reinterpret_cast<char *>(table) + sizeof(kodo_link_hash_table), 0,
         sizeof(elf_link_hash_table) - sizeof(kodo_link_hash_table));
  int64_t can_refcount = elf_bed_flag(bed, ELF_BED_CAN_REFCOUNT);
  // A flag of 1 gives a starting count of 0, and a flag of 0 gives -1. Code that tests for a count
  // above the initial value therefore works in both cases.
  table->init_got_refcount.refcount = can_refcount - 1;
  table->init_plt_refcount.refcount = can_refcount - 1;
  // All ones marks "no offset assigned", since 0 is a usable offset. Hiding a symbol stores this
  // value in its plt.
  table->init_got_offset.offset = ~uint64_t{0};
  table->init_plt_offset.offset = ~uint64_t{0};
  // Entry 0 of .dynsym is the null symbol.
  table->dynsymcount = 1;
  bool ok = _kodo_link_hash_table_init(&table->root, abfd, newfunc, entsize);
  // Set after the generic initializer so that nothing it does to the root can override the ELF
  // type. Both fields are written even when ok is false.
  table->root.type = kodo_link_elf_hash_table;
  table->hash_table_id = target_id;
  return ok;
}

kodo_link_hash_table *_kodo_elf_link_hash_table_create(kodo_file *abfd) {
  auto *ret = static_cast<elf_link_hash_table *>(kodo_malloc(sizeof(elf_link_hash_table)));
  if (!ret) return nullptr;
  // The entry size has to match what the newfunc allocates. On failure the table is still owned
  // here, so it is freed before returning null.
  if (!_kodo_elf_link_hash_table_init(ret, abfd, _kodo_elf_link_hash_newfunc, sizeof(elf_link_hash_entry),
                                      GENERIC_ELF_DATA)) {
    free(ret);
    return nullptr;
  }
  return &ret->root;
}

// Accepts either a null entry, which it allocates, or one that a back end has already allocated at
// a larger size. The table must really be an ELF table, since it is cast to one below.
kodo_hash_entry *_kodo_elf_link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(elf_link_hash_entry)));
    if (!entry) return nullptr;
  }
  entry = _kodo_link_hash_newfunc(entry, table, string);
  if (entry) {
    auto *ret = reinterpret_cast<elf_link_hash_entry *>(entry);
    auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
    ret->indx = -1;
    ret->dynindx = -1;
    // Clears from dynstr_index to the end of the ELF entry, so member order in the struct matters:
    // a member placed before dynstr_index is not cleared and needs its own assignment, as indx and
    // dynindx have. A larger back-end entry must initialize its own tail.
    memset(&ret->dynstr_index, 0, sizeof(elf_link_hash_entry) - offsetof(elf_link_hash_entry, dynstr_index));
    ret->got = htab->init_got_refcount;
    ret->plt = htab->init_plt_refcount;
    // Non-ELF readers make entries too; an ELF input or a script
    // assignment clears this when it finds the entry still new.
    ret->non_elf = 1;
  }
  return entry;
}

namespace {

// Carries the ELF callback and its argument through the generic walk, which knows only generic
// entries.
struct elf_traverse_info {
  bool (*func)(elf_link_hash_entry *, void *);
  void *data;
};

bool elf_traverse_one(kodo_link_hash_entry *h, void *data) {
  auto *t = static_cast<elf_traverse_info *>(data);
  return t->func(reinterpret_cast<elf_link_hash_entry *>(h), t->data);
}

}  // namespace

void elf_link_hash_traverse(elf_link_hash_table *table, bool (*func)(elf_link_hash_entry *, void *), void *data) {
  elf_link_hash_traverse_reading(table, func, data, kodo_link_walk_everything);
}

void elf_link_hash_traverse_reading(elf_link_hash_table *table, bool (*func)(elf_link_hash_entry *, void *), void *data,
                                    unsigned int reads) {
  elf_traverse_info t{func, data};
  kodo_link_hash_traverse_reading(&table->root, elf_traverse_one, &t, reads);
}

// Merges what is known about ind into dir. The reference flags are merged for every caller, while
// counts and the dynamic index move only when ind is truly indirect.
void _kodo_elf_link_hash_copy_indirect(kodo_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  elf_link_hash_table *htab = elf_hash_table(info);

  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->non_got_ref |= ind->non_got_ref;
  dir->needs_plt |= ind->needs_plt;
  dir->pointer_equality_needed |= ind->pointer_equality_needed;

  // A weak alias being copied keeps its counts and dynamic index.
  if (ind->root.type != kodo_link_hash_indirect) return;

  // Moves the count instead of copying it, so no reference is counted twice. With an initial value
  // of -1, dir at -1 and ind at 2, dir is first raised to 0, then becomes 2, and ind returns to
  // -1. Without the raise to 0, dir would end at 1.
  if (ind->got.refcount > htab->init_got_refcount.refcount) {
    if (dir->got.refcount < 0) dir->got.refcount = 0;
    dir->got.refcount += ind->got.refcount;
    ind->got.refcount = htab->init_got_refcount.refcount;
  }
  if (ind->plt.refcount > htab->init_plt_refcount.refcount) {
    if (dir->plt.refcount < 0) dir->plt.refcount = 0;
    dir->plt.refcount += ind->plt.refcount;
    ind->plt.refcount = htab->init_plt_refcount.refcount;
  }
  // The dynamic index and its name string pass to dir together. If dir already had an index, its
  // own string reference is dropped first, because dynstr_index is about to be overwritten. ind's
  // string reference changes owner, so its count stays the same.
  if (ind->dynindx != -1) {
    if (dir->dynindx != -1) _kodo_elf_strtab_delref(htab->dynstr, dir->dynstr_index);
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  }
}

void _kodo_elf_link_hash_hide_symbol(kodo_link_info *info, elf_link_hash_entry *h, bool force_local) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // An IFUNC symbol keeps its PLT entry even when hidden, because its address comes from calling a
  // resolver at run time.
  if (h->type != STT_GNU_IFUNC) {
    h->plt = htab->init_plt_offset;
    h->needs_plt = 0;
  }
  if (force_local) {
    elf_link_force_local(htab, h);
    // The test on dynindx makes a repeated call harmless: the string reference is dropped once,
    // and later calls find -1.
    if (h->dynindx != -1) {
      h->dynindx = -1;
      _kodo_elf_strtab_delref(htab->dynstr, h->dynstr_index);
    }
  }
}

// Only an undefined weak symbol in a PIE that has no dynamic index yet is recorded as dynamic;
// everything else succeeds unchanged.
bool _kodo_elf_link_hash_fixup_symbol(kodo_link_info *info, elf_link_hash_entry *h) {
  if (info->pie && h->dynindx == -1 && h->root.type == kodo_link_hash_undefweak)
    return kodo_elf_link_record_dynamic_symbol(info, h);
  return true;
}

namespace {

// The back end's own test for function types is used once a dynobj exists to find the back end
// from; otherwise the generic test decides.
bool protected_is_function(kodo_link_info *info, elf_link_hash_entry *h) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynobj) return _kodo_elf_is_function_type(h->type);
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  return bed->is_function_type ? bed->is_function_type(h->type) : _kodo_elf_is_function_type(h->type);
}

}  // namespace

// Tells whether references to h must go through the dynamic linker. A null h stands for a local
// symbol and gives false.
bool _kodo_elf_dynamic_symbol_p(elf_link_hash_entry *h, kodo_link_info *info, bool ignore_protected) {
  if (!h) return false;
  h = elf_follow_link(h);
  if (h->dynindx == -1 || h->forced_local) return false;
  bool binding_stays_local_p = info->executable || info->symbolic || (info->has_dynamic_list && !h->dynamic);
  switch (elf_visibility(h->other)) {
    case STV_INTERNAL:
    case STV_HIDDEN: return false;
    case STV_PROTECTED:
      if (!is_elf_hash_table(info->hash)) return false;
      // Protected symbols bind locally, except that a function does not gain this when the caller
      // passes ignore_protected.
      if (!ignore_protected || !protected_is_function(info, h)) binding_stays_local_p = true;
      break;
    default: break;
  }
  // Without a regular definition the symbol must come from elsewhere at run time, so local binding
  // rules such as those for executables do not matter.
  if (!h->def_regular) return true;
  return !binding_stays_local_p;
}

// Close to the reverse of the dynamic test, but not its exact negation: it does not follow links,
// and an undefined hidden symbol counts as local here.
bool _kodo_elf_symbol_refs_local_p(elf_link_hash_entry *h, kodo_link_info *info, bool local_protected) {
  if (!h) return true;
  if (elf_visibility(h->other) == STV_HIDDEN || elf_visibility(h->other) == STV_INTERNAL) return true;
  // A common symbol that became a definition counts as regular.
  if (!h->def_regular && !(!h->def_dynamic && h->root.type == kodo_link_hash_defined)) return false;
  if (h->forced_local) return true;
  if (h->dynindx == -1) return true;
  if (info->executable || info->symbolic || (info->has_dynamic_list && !h->dynamic)) return true;
  // What remains is a symbol with a dynamic index in a shared output without symbolic binding.
  // With default visibility, another module may preempt it.
  if (elf_visibility(h->other) == STV_DEFAULT) return false;
  if (!is_elf_hash_table(info->hash)) return true;
  if (!protected_is_function(info, h)) return true;
  // Only protected functions get this far, and the caller decides for them.
  return local_protected;
}

bool _kodo_elf_symbol_absolute_p(const elf_link_hash_entry *h, bool values_set) {
  // A value assigned by a linker script outranks the section test. Until values are set, one
  // marked as other is reported as not absolute, whatever its section says at the moment.
  if (h->root.script_value == kodo_script_value_absolute) return true;
  if (!values_set && h->root.script_value == kodo_script_value_other) return false;
  if (h->root.type != kodo_link_hash_defined && h->root.type != kodo_link_hash_defweak) return false;
  // A just-symbols file's symbols keep their addresses.
  const kodo_section *s = h->root.u.def.section;
  return kodo_is_abs_section(s) || s->info_type == sec_info_type_justsyms;
}

bool _kodo_elf_absolute_local_p(elf_link_hash_entry *h, kodo_link_info *info, bool values_set) {
  return _kodo_elf_symbol_absolute_p(h, values_set) && _kodo_elf_symbol_refs_local_p(h, info, false);
}

// With no hash entry the symbol is local: index 0, the null symbol, counts as absolute, and
// otherwise its section decides.
bool _kodo_elf_reloc_target_absolute_p(const elf_link_hash_entry *h, unsigned long r_symndx, const kodo_section *sec) {
  return h ? _kodo_elf_symbol_absolute_p(h, true) : r_symndx == 0 || (sec && kodo_is_abs_section(sec));
}

bool _kodo_elf_got_word_is_value(kodo_link_info *info, elf_link_hash_entry *h, bool local_absolute, bool tls,
                                 bool values_set) {
  return info->shared && !tls && (h ? _kodo_elf_absolute_local_p(h, info, values_set) : local_absolute);
}

bool _kodo_elf_dtprel_unresolved_p(const elf_link_hash_entry *h, bool warned) {
  return h && !warned && (h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak);
}

// Reports and sets the error code but returns nothing, so the caller has to fail the link itself.
void _kodo_elf_report_absolute_pc_relative(kodo_file *input, kodo_section *section, kodo_vma offset,
                                           const char *type_name, const elf_link_hash_entry *h, unsigned long r_symndx,
                                           const char *sym_name) {
  const char *name = !h && r_symndx == 0 ? "*ABS*" : sym_name ? sym_name : "(null)";
  kodo_error_handler(_("%B(%A+0x%lx): %s relocation against absolute symbol `%s' cannot be used in a "
                       "position-independent output"),
                     input, section, static_cast<long>(offset), type_name, name);
  kodo_set_error(kodo_error_bad_value);
}

// Leaves out symbols that are forced local, undefined, or defined in a section with no output
// section. A common symbol passes.
bool _kodo_elf_hash_symbol(elf_link_hash_entry *h) {
  if (h->forced_local) return false;
  if (h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak) return false;
  if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
      !h->root.u.def.section->output_section)
    return false;
  return true;
}

bool _kodo_elf_common_definition(elf_internal_sym *sym) { return sym->st_shndx == SHN_COMMON; }
unsigned _kodo_elf_common_section_index(kodo_section *) { return SHN_COMMON; }
kodo_section *_kodo_elf_common_section(kodo_section *) { return &kodo_com_section; }

kodo_vma _kodo_elf_default_got_elt_size(kodo_file *abfd, kodo_link_info *, elf_link_hash_entry *, kodo_file *,
                                        unsigned long) {
  // Converts bits to bytes: 64 gives 8 and 32 gives 4.
  return get_elf_backend_data(abfd)->size_info->arch_size / 8;
}

void _kodo_elf_copy_link_hash_symbol_type(kodo_file *, kodo_link_hash_entry *hdest, kodo_link_hash_entry *hsrc) {
  reinterpret_cast<elf_link_hash_entry *>(hdest)->type = reinterpret_cast<elf_link_hash_entry *>(hsrc)->type;
}

void _kodo_elf_link_just_syms(kodo_section *sec, kodo_link_info *info) {
  // This mark is what later makes the absolute-symbol test accept symbols from this section.
  if (is_elf_hash_table(info->hash)) sec->info_type = sec_info_type_justsyms;
  _kodo_generic_link_just_syms(sec, info);
}

kodo_section *_kodo_elf_tls_setup(kodo_file *obfd, kodo_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_section *sec;
  for (sec = obfd->sections; sec; sec = sec->next)
    if (sec->flags & SEC_THREAD_LOCAL) break;
  htab->tls_sec = sec;
  if (sec) {
    unsigned align = sec->alignment_power;
    // Raises the first TLS section to the strictest alignment in the unbroken run that follows it.
    // Powers 3, 5 and 4 leave the first at 5, which is 32 bytes. The run ends at the first section
    // without the flag.
    for (kodo_section *s = sec->next; s && (s->flags & SEC_THREAD_LOCAL); s = s->next)
      if (s->alignment_power > align) align = s->alignment_power;
    sec->alignment_power = align;
  }
  return sec;
}

bool _kodo_elf_default_relocs_compatible(const kodo_target *input, const kodo_target *output) {
  return input == output;
}

bool _kodo_elf_relocs_compatible(const kodo_target *input, const kodo_target *output) {
  if (input == output) return true;
  auto *obed = static_cast<const elf_backend_data *>(output->backend_data);
  auto *ibed = static_cast<const elf_backend_data *>(input->backend_data);
  if (!obed || !ibed || ibed->arch != obed->arch) return false;
  // Sharing an architecture is not enough: both back ends must use this same function as their
  // hook, so one with its own rule is not matched from the other side.
  return ibed->relocs_compatible == _kodo_elf_relocs_compatible &&
         obed->relocs_compatible == _kodo_elf_relocs_compatible;
}

void _kodo_elf_link_hash_table_free(kodo_link_hash_table *hash) {
  if (!hash) return;
  // The ELF-only parts are released first because the generic call at the end disposes of the
  // table that points to them. A table of another kind goes straight to that call.
  if (is_elf_hash_table(hash)) {
    auto *htab = reinterpret_cast<elf_link_hash_table *>(hash);
    if (htab->merge_info) elf_free_merge_info(htab->merge_info, false);
    htab->merge_info = nullptr;
    elf_free_stab_info(&htab->stab_info);
    elf_free_eh_frame_info(&htab->eh_info);
    if (htab->dynstr) _kodo_elf_strtab_free(htab->dynstr);
    htab->dynstr = nullptr;
    _kodo_elf_gc_free_held(htab);
  }
  _kodo_generic_link_hash_table_free(hash);
}
