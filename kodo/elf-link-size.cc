// Sizing the dynamic sections of an ELF link: stack flags, the fixed
// `.dynamic' tags, exported and versioned symbols, the adjustment of every
// dynamic symbol and the back end's own sizing; afterwards the numbering
// of the dynamic symbols, `.dynsym', `.gnu.version', `.hash', `.gnu.hash'
// and the final `.dynstr'.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-link.h"

namespace {

// Two entry points size the dynamic part of an ELF link, and they depend on their order.
// kodo_elf_size_dynamic_sections settles stack flags, versions and symbol adjustment while
// appending tags to .dynamic; kodo_elf_size_dynsym_hash_dynstr then numbers the symbols, allocates
// their tables and turns string indices into offsets. The link-table entries carry the state
// between them: dynindx is -1 for a symbol outside .dynsym, and dynstr_index is a string table
// index until the last traversal. Much of the work is done by traversal callbacks that get their
// state through a void pointer. Numbers stay provisional until the .gnu.hash pass has regrouped
// the symbols by bucket.
const unsigned long elf_buckets[] = {1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031, 2053, 4099, 8209, 16411, 32771, 0};

// Holds the last index handed out. The callbacks increment before they assign, so index 0 stays
// free for the null symbol that ELF requires at the start of a symbol table.
struct renumber_state {
  uint64_t count;
};

// Numbers the symbols that are not forced local. It has to run after the local pass with the same
// state, because ELF wants the local symbols of a table ahead of the global ones.
bool elf_link_renumber_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<renumber_state *>(data);
  // A warning entry only wraps the real symbol, so the index has to be read and stored on the
  // entry it links to.
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->forced_local) return true;
  if (h->dynindx != -1) h->dynindx = static_cast<int64_t>(++st->count);
  return true;
}

// The counterpart for forced-local symbols that still have a dynamic index. The two callbacks test
// forced_local in opposite ways, so a symbol is numbered by one of them and not by both.
bool elf_link_renumber_local_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<renumber_state *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (!h->forced_local) return true;
  if (h->dynindx != -1) h->dynindx = static_cast<int64_t>(++st->count);
  return true;
}

bool add_dyn(kodo_link_info *info, uint64_t tag, uint64_t val) { return _kodo_elf_add_dynamic_entry(info, tag, val); }

uint64_t dynstr_add(elf_link_hash_table *htab, const char *s) { return _kodo_elf_strtab_add(htab->dynstr, s, false); }

bool output_section_with_input(kodo_file *abfd, const char *name) {
  kodo_section *s = kodo_get_section_by_name(abfd, name);
  return s && s->linker_has_input;
}

// The hash code of a name, cut at its first '@'.
std::string cut_name(const char *name) {
  // For example "foo@@V2" hashes as "foo". A lookup hashes the bare name and compares the version
  // separately, so a code taken over the suffix would never be found.
  const char *p = strchr(name, '@');
  return p ? std::string(name, static_cast<size_t>(p - name)) : std::string(name);
}

struct hash_codes {
  std::vector<unsigned long> codes;
};

// Gathers the codes from which the .hash bucket count is chosen. The code is also kept on the
// entry, since elf_link_output_extsym later picks the bucket from it; both uses must see the same
// value.
bool elf_collect_hash_codes(elf_link_hash_entry *h, void *data) {
  auto *hc = static_cast<hash_codes *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx == -1) return true;
  unsigned long ha = kodo_elf_hash(cut_name(h->root.root.string).c_str());
  hc->codes.push_back(ha);
  h->u.elf_hash_value = ha;
  return true;
}

// State shared by the two .gnu.hash traversals. The first fills the codes, nsyms and min_dynindx;
// the caller then derives the filter geometry and bucket starts; the second consumes counts and
// advances indx while it writes the chains.
struct collect_gnu_hash_codes {
  kodo_file *output_bfd;
  const elf_backend_data *bed;
  uint64_t nsyms;
  std::vector<unsigned long> hashcodes;
  // The indices are those from before the regrouping, so an entry's code must be looked up before
  // its dynindx is overwritten.
  std::vector<unsigned long> hashval;  // by dynamic index
  // Lowest index of a hashed symbol, or -1 while none has been seen. Unhashed symbols below it can
  // keep their numbers.
  int64_t min_dynindx;
  // Next index for an unhashed symbol that sits at or above min_dynindx.
  int64_t local_indx;
  // First index of the hashed block, which runs to the end of .dynsym.
  int64_t symindx;
  unsigned long bucketcount;
  // Per bucket: the symbols still to be placed, and the dynamic index the next of them gets.
  std::vector<unsigned long> counts, indx;
  std::vector<uint64_t> bitmask;
  unsigned maskbits, shift1, shift2;
  uint64_t mask;
  unsigned char *contents;
};

// Both .gnu.hash traversals must get the same answer from this for a symbol; otherwise the counts
// made in the first would not match the slots filled in the second.
bool hashable(const elf_backend_data *bed, elf_link_hash_entry *h) {
  return bed->elf_hash_symbol ? bed->elf_hash_symbol(h) : _kodo_elf_hash_symbol(h);
}

bool elf_collect_gnu_hash_codes(elf_link_hash_entry *h, void *data) {
  auto *s = static_cast<collect_gnu_hash_codes *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx == -1) return true;
  if (!hashable(s->bed, h)) return true;
  unsigned long ha = kodo_elf_gnu_hash(cut_name(h->root.root.string).c_str());
  s->hashcodes.push_back(ha);
  // hashval has one slot per dynamic symbol, the null symbol included, so the current index
  // addresses it directly.
  if (static_cast<uint64_t>(h->dynindx) < s->hashval.size()) s->hashval[h->dynindx] = ha;
  ++s->nsyms;
  if (s->min_dynindx < 0 || s->min_dynindx > h->dynindx) s->min_dynindx = h->dynindx;
  return true;
}

// Moves the hashed symbols to the end of .dynsym, grouped by bucket, and writes their chain words.
// Take eight entries with hashed symbols at 3, 5, 6 and 7: the unhashed symbol at 4 moves to 3,
// and the hashed ones share 4 to 7.
bool elf_renumber_gnu_hash_syms(elf_link_hash_entry *h, void *data) {
  auto *s = static_cast<collect_gnu_hash_codes *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx == -1) return true;
  if (!hashable(s->bed, h)) {
    if (h->dynindx >= s->min_dynindx) h->dynindx = s->local_indx++;
    return true;
  }
  unsigned long ha = static_cast<uint64_t>(h->dynindx) < s->hashval.size() ? s->hashval[h->dynindx] : 0;
  unsigned long bucket = ha % s->bucketcount;
  // Selects the filter word. The number of words is a power of two, so subtracting one gives a
  // mask; with 64 filter bits and shift1 of 6 there is one word and the result is 0.
  unsigned long val = (ha >> s->shift1) & ((s->maskbits >> s->shift1) - 1);
  // Each symbol sets up to two bits in one word. A lookup that finds either bit clear can reject
  // the name without reading a chain.
  s->bitmask[val] |= (uint64_t{1} << (ha & s->mask)) | (uint64_t{1} << ((ha >> s->shift2) & s->mask));
  // Chain words exist only for hashed symbols, so the position counts from symindx and not from
  // index 0.
  unsigned long pos = s->indx[bucket] - static_cast<unsigned long>(s->symindx);
  unsigned long word = ha & ~1ul;
  // Bit 0 of a chain word marks the end of its bucket, which is why the hash loses that bit above.
  // A remaining count of 1 means this is the bucket's last symbol.
  if (s->counts[bucket] == 1) word |= 1;
  kodo_put_32(s->output_bfd, word, s->contents + pos * 4);
  --s->counts[bucket];
  // The new index and the chain position come from the same indx value, which keeps .dynsym and
  // the chains parallel. Advancing it only now leaves the next slot for the next symbol of the
  // bucket.
  h->dynindx = static_cast<int64_t>(s->indx[bucket]++);
  return true;
}

// Replaces the string table index by the final offset. It may run only once for a table and only
// after the table is finalized, since a second run would treat offsets as indices.
bool elf_adjust_dynstr_offsets(elf_link_hash_entry *h, void *data) {
  auto *dynstr = static_cast<elf_strtab *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx != -1) h->dynstr_index = _kodo_elf_strtab_offset(dynstr, h->dynstr_index);
  return true;
}

}  // namespace

// Assigns dynamic indices in the order section symbols, forced-local symbols, dynlocal entries,
// globals. With 3 sections, 2 forced locals, 1 dynlocal entry and 4 globals they get 1-3, 4-5, 6
// and 7-10, and the result is 11. It starts from zero on each call, so it can be repeated once the
// set of symbols has changed.
uint64_t _kodo_elf_link_renumber_dynsyms(kodo_file *output_bfd, kodo_link_info *info, uint64_t *section_sym_count) {
  uint64_t dynsymcount = 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (info->shared || htab->is_relocatable_executable) {
    const elf_backend_data *bed = get_elf_backend_data(output_bfd);
    for (kodo_section *p = output_bfd->sections; p; p = p->next) {
      bool omit = bed->omit_section_dynsym ? bed->omit_section_dynsym(output_bfd, info, p)
                                           : _kodo_elf_link_omit_section_dynsym(output_bfd, info, p);
      // A section needs a symbol only if it is allocated and kept. The others get index 0, so a
      // number from an earlier call cannot survive.
      if ((p->flags & SEC_EXCLUDE) == 0 && (p->flags & SEC_ALLOC) != 0 && !omit)
        elf_sec_data(p)->dynindx = static_cast<int>(++dynsymcount);
      else
        elf_sec_data(p)->dynindx = 0;
    }
  }
  *section_sym_count = dynsymcount;

  renumber_state st{dynsymcount};
  elf_link_hash_traverse(htab, elf_link_renumber_local_hash_table_dynsyms, &st);
  for (elf_link_local_dynamic_entry *p = htab->dynlocal; p; p = p->next) p->dynindx = static_cast<int64_t>(++st.count);
  elf_link_hash_traverse(htab, elf_link_renumber_hash_table_dynsyms, &st);
  dynsymcount = st.count;
  // Adds the null symbol, but only if there is something to follow it. An empty table therefore
  // stays at 0, which callers test for.
  if (dynsymcount != 0) ++dynsymcount;
  htab->dynsymcount = dynsymcount;
  return dynsymcount;
}

// Picks the number of hash buckets. Without optimization it takes the largest table entry not
// above nsyms, such as 97 for 100 symbols; with it, every candidate size is tried against the real
// codes. The result is 0 only if memory runs out, and callers treat that as failure.
uint64_t compute_bucket_count(kodo_link_info *info, const unsigned long *hashcodes, uint64_t nsyms, bool gnu_hash) {
  if (!info->optimize) {
    uint64_t best_size = 0;
    for (size_t i = 0; elf_buckets[i] != 0; i++) {
      best_size = elf_buckets[i];
      if (nsyms < elf_buckets[i + 1]) break;
    }
    // The element count minus 2 is the index of the last real size, the one before the terminating
    // zero. Large symbol counts stay at that size.
    if (elf_buckets[sizeof elf_buckets / sizeof elf_buckets[0] - 2] <= nsyms)
      best_size = elf_buckets[sizeof elf_buckets / sizeof elf_buckets[0] - 2];
    if (gnu_hash && best_size < 2) best_size = 2;
    return best_size;
  }

  // Candidates run from a quarter of the symbol count up to, but not including, twice that count.
  // For 8 symbols that is 2 to 15.
  uint64_t minsize = nsyms / 4;
  if (minsize == 0) minsize = 1;
  if (gnu_hash && minsize < 2) minsize = 2;
  uint64_t maxsize = nsyms * 2;
  uint64_t best_size = maxsize;
  // If the loop finds nothing, this fallback is returned, so it must avoid multiples of 32 too: 16
  // symbols give 32, which becomes 33.
  if (gnu_hash && best_size % 32 == 0) best_size++;
  if (maxsize == 0) return best_size ? best_size : 1;
  auto *counts = static_cast<unsigned long *>(kodo_malloc2(maxsize, sizeof(unsigned long)));
  if (!counts) return 0;
  const unsigned hash_entry_size = 4;
  uint64_t best_chlen = ~uint64_t{0};
  for (uint64_t i = minsize; i < maxsize; ++i) {
    // With a multiple of 32 buckets, all codes in a bucket share their low five bits. Those bits
    // also choose the first filter bit, so bucket and filter would no longer be independent.
    if (gnu_hash && i % 32 == 0) continue;
    memset(counts, 0, i * sizeof(unsigned long));
    for (uint64_t j = 0; j < nsyms; ++j) ++counts[hashcodes[j] % i];
    uint64_t max = (2 + nsyms) * hash_entry_size;
    // Squaring the chain lengths favours an even spread: 4 symbols in 2 buckets add 8 when split 2
    // and 2, but 10 when split 3 and 1.
    for (uint64_t j = 0; j < i; ++j) max += static_cast<uint64_t>(counts[j]) * counts[j];
    // Penalizes tables that spread over more pages. Up to 1023 buckets the factor is 1; from 1024
    // it is 2, which multiplies the cost by 4.
    uint64_t factor = i / (4096 / hash_entry_size) + 1;
    max *= factor * factor;
    // The strict comparison keeps the smaller table when two sizes cost the same.
    if (max < best_chlen) {
      best_chlen = max;
      best_size = i;
    }
  }
  free(counts);
  return best_size;
}

// Fixes the contents of .dynamic except for the addresses and final string offsets. The order
// matters: symbols are exported, then versioned, then adjusted, and only then does the back end
// size its own sections. A false return means the link has failed; a link without dynamic sections
// returns true early or skips the tag blocks.
bool kodo_elf_size_dynamic_sections(kodo_file *output_bfd, const char *soname, const char *rpath,
                                    const char *filter_shlib, const char *audit, const char *depaudit,
                                    const char *const *auxiliary_filters, kodo_link_info *info,
                                    kodo_section **sinterpptr, kodo_version_node *verdefs) {
  *sinterpptr = nullptr;
  if (!is_elf_hash_table(info->hash)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  elf_obj_tdata *otd = elf_tdata(output_bfd);

  // Stack flags.
  if (info->execstack) {
    otd->stack_flags = PF_R | PF_W | PF_X;
  } else if (info->noexecstack) {
    otd->stack_flags = PF_R | PF_W;
  } else {
    kodo_section *notesec = nullptr;
    bool exec = false;
    for (kodo_file *inputobj = info->input_files; inputobj; inputobj = inputobj->next_input) {
      // Shared libraries, executables and files the linker made itself have no say in the stack of
      // the output.
      if (inputobj->flags & (DYNAMIC | EXEC_P | KODO_LINKER_CREATED)) continue;
      kodo_section *s = kodo_get_section_by_name(inputobj, ".note.GNU-stack");
      if (s) {
        if (s->flags & SEC_CODE) exec = true;
        // Remembers that at least one input carried the note. If none did, stack_flags is left as
        // it was, even when the back end's default set exec.
        notesec = s;
      } else if (elf_bed_flag(bed, ELF_BED_DEFAULT_EXECSTACK)) {
        exec = true;
      }
    }
    if (notesec) {
      otd->stack_flags = PF_R | PF_W | (exec ? PF_X : 0);
      // In a relocatable link the request must survive in the output's own note section, because a
      // later link reads SEC_CODE from there.
      if (exec && info->relocatable && notesec->output_section && !kodo_is_abs_section(notesec->output_section))
        notesec->output_section->flags |= SEC_CODE;
    }
  }

  // From here on, entries initialized from the refcount defaults start with the offset defaults,
  // since reference counting is over and the GOT and PLT fields are about to hold offsets.
  htab->init_got_refcount = htab->init_got_offset;
  htab->init_plt_refcount = htab->init_plt_offset;

  if (bed->always_size_sections && !bed->always_size_sections(output_bfd, info)) return false;
  if (!_kodo_elf_maybe_strip_eh_frame_hdr(info)) return false;

  kodo_file *dynobj = htab->dynobj;
  if (!dynobj) return true;

  uint64_t soname_indx = ~uint64_t{0};
  // Declared outside the block because the version list it holds is used again after the back end
  // has run. Reading asvinfo.verdefs instead of the argument picks up changes the assignment pass
  // makes to the list.
  elf_info_failed asvinfo{info, verdefs, false};
  if (htab->dynamic_sections_created) {
    *sinterpptr = kodo_get_section_by_name(dynobj, ".interp");
    KODO_ASSERT(*sinterpptr || !info->executable);

    if (soname) {
      soname_indx = _kodo_elf_strtab_add(htab->dynstr, soname, true);
      if (soname_indx == ~uint64_t{0} || !add_dyn(info, DT_SONAME, soname_indx)) return false;
    }
    if (info->symbolic) {
      if (!add_dyn(info, DT_SYMBOLIC, 0)) return false;
      info->dt_flags |= DF_SYMBOLIC;
    }
    if (rpath) {
      uint64_t indx = dynstr_add(htab, rpath);
      if (indx == ~uint64_t{0} || !add_dyn(info, DT_RPATH, indx)) return false;
      if (info->new_dtags) {
        // Two tags now refer to one string, so it needs a second reference.
        _kodo_elf_strtab_addref(htab->dynstr, indx);
        if (!add_dyn(info, DT_RUNPATH, indx)) return false;
      }
    }
    if (filter_shlib) {
      uint64_t indx = dynstr_add(htab, filter_shlib);
      if (indx == ~uint64_t{0} || !add_dyn(info, DT_FILTER, indx)) return false;
    }
    if (auxiliary_filters)
      for (const char *const *p = auxiliary_filters; *p; p++) {
        uint64_t indx = dynstr_add(htab, *p);
        if (indx == ~uint64_t{0} || !add_dyn(info, DT_AUXILIARY, indx)) return false;
      }
    if (audit) {
      uint64_t indx = dynstr_add(htab, audit);
      if (indx == ~uint64_t{0} || !add_dyn(info, DT_AUDIT, indx)) return false;
    }
    if (depaudit) {
      uint64_t indx = dynstr_add(htab, depaudit);
      if (indx == ~uint64_t{0} || !add_dyn(info, DT_DEPAUDIT, indx)) return false;
    }

    // Exporting comes before version assignment so that symbols made dynamic here are seen by the
    // version and adjustment passes.
    if (info->export_dynamic || (info->executable && info->dynamic_list)) {
      elf_info_failed eif{info, verdefs, false};
      elf_link_hash_traverse(htab, _kodo_elf_export_symbol, &eif);
      if (eif.failed) return false;
    }

    if (!elf_mark_script_symver(info, verdefs)) return false;
    elf_link_hash_traverse(htab, _kodo_elf_link_assign_sym_version, &asvinfo);
    if (asvinfo.failed) return false;
    if (!elf_check_undefined_versions(info, asvinfo.verdefs)) return false;

    elf_info_failed eif{info, asvinfo.verdefs, false};
    elf_link_hash_traverse(htab, _kodo_elf_adjust_dynamic_symbol, &eif);
    if (eif.failed) return false;

    for (int k = 0; k < 2; k++) {
      const char *fname = k == 0 ? info->init_function : info->fini_function;
      if (!fname) continue;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, fname, false, false, false);
      // The lookup does not create an entry. A symbol known only from shared libraries gives no
      // tag, because this output does not use it.
      if (h && (h->ref_regular || h->def_regular))
        if (!add_dyn(info, k == 0 ? DT_INIT : DT_FINI, 0)) return false;
    }

    kodo_section *s = kodo_get_section_by_name(output_bfd, ".preinit_array");
    if (s && s->linker_has_input) {
      // The dynamic linker runs .preinit_array only for the executable. The search merely names
      // the input files at fault, once each; the link fails whatever it finds.
      if (!info->executable) {
        for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) {
          if (!is_elf_file(sub)) continue;
          for (kodo_section *o = sub->sections; o; o = o->next)
            if (elf_sec_data(o)->this_hdr.sh_type == SHT_PREINIT_ARRAY) {
              kodo_error_handler(_("%B: .preinit_array section is not allowed in DSO"), sub);
              break;
            }
        }
        kodo_set_error(kodo_error_nonrepresentable_section);
        return false;
      }
      if (!add_dyn(info, DT_PREINIT_ARRAY, 0) || !add_dyn(info, DT_PREINIT_ARRAYSZ, 0)) return false;
    }
    if (output_section_with_input(output_bfd, ".init_array"))
      if (!add_dyn(info, DT_INIT_ARRAY, 0) || !add_dyn(info, DT_INIT_ARRAYSZ, 0)) return false;
    if (output_section_with_input(output_bfd, ".fini_array"))
      if (!add_dyn(info, DT_FINI_ARRAY, 0) || !add_dyn(info, DT_FINI_ARRAYSZ, 0)) return false;

    kodo_section *dynstr = kodo_get_section_by_name(dynobj, ".dynstr");
    // When .dynstr was assigned to the absolute section it has no place in the output, so the tags
    // that describe the symbol and hash tables are left out with it.
    if (dynstr && !(dynstr->output_section && kodo_is_abs_section(dynstr->output_section))) {
      if (info->emit_sysv_hash && !add_dyn(info, DT_HASH, 0)) return false;
      if (info->emit_gnu_hash && !add_dyn(info, DT_GNU_HASH, 0)) return false;
      if (!add_dyn(info, DT_STRTAB, 0) || !add_dyn(info, DT_SYMTAB, 0) ||
          !add_dyn(info, DT_STRSZ, _kodo_elf_strtab_size(htab->dynstr)) ||
          !add_dyn(info, DT_SYMENT, bed->size_info->sizeof_sym))
        return false;
    }
  }

  // Called even when only dynobj exists and no dynamic sections were created. The flags are turned
  // into tags after it, so bits the back end sets in dt_flags are still included.
  if (bed->size_dynamic_sections && !bed->size_dynamic_sections(output_bfd, info)) return false;

  if (htab->dynamic_sections_created) {
    if (!elf_build_version_definitions(output_bfd, info, asvinfo.verdefs, soname, soname_indx)) return false;
    // DF_STATIC_TLS has no older tag of its own, so it forces DT_FLAGS even without new_dtags.
    // DF_BIND_NOW alone can fall back to DT_BIND_NOW.
    if ((info->new_dtags && info->dt_flags) || (info->dt_flags & DF_STATIC_TLS)) {
      if (!add_dyn(info, DT_FLAGS, info->dt_flags)) return false;
    } else if (info->dt_flags & DF_BIND_NOW) {
      if (!add_dyn(info, DT_BIND_NOW, 0)) return false;
    }
    if (info->dt_flags_1) {
      // These bits govern how a shared library is loaded, initialized or unloaded and mean nothing
      // for an executable.
      if (info->executable) info->dt_flags_1 &= ~(DF_1_NODELETE | DF_1_INITFIRST | DF_1_NOOPEN);
      if (!add_dyn(info, DT_FLAGS_1, info->dt_flags_1)) return false;
    }
    if (!elf_build_version_requirements(output_bfd, info)) return false;
    uint64_t section_sym_count;
    // The symbols are counted here only if versions exist, because the first test short-circuits.
    // Without versions or without dynamic symbols, .gnu.version is excluded, and the next phase
    // then neither allocates it nor adds DT_VERSYM.
    if ((otd->cverdefs == 0 && otd->cverrefs == 0) ||
        _kodo_elf_link_renumber_dynsyms(output_bfd, info, &section_sym_count) == 0) {
      kodo_section *s = kodo_get_section_by_name(dynobj, ".gnu.version");
      if (s) s->flags |= SEC_EXCLUDE;
    }
  }
  return true;
}

bool kodo_elf_size_dynsym_hash_dynstr(kodo_file *output_bfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return true;
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  if (bed->init_index_section) bed->init_index_section(output_bfd, info);
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynamic_sections_created) return true;
  kodo_file *dynobj = htab->dynobj;
  elf_obj_tdata *otd = elf_tdata(output_bfd);

  uint64_t section_sym_count = 0;
  uint64_t dynsymcount = _kodo_elf_link_renumber_dynsyms(output_bfd, info, &section_sym_count);

  kodo_section *s = kodo_get_section_by_name(dynobj, ".gnu.version");
  KODO_ASSERT(s);
  if (s && dynsymcount != 0 && !(s->flags & SEC_EXCLUDE)) {
    // One 16-bit version per dynamic symbol, the null symbol included.
    s->size = dynsymcount * 2;
    s->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, s->size));
    if (!s->contents) return false;
    if (!_kodo_elf_add_dynamic_entry(info, DT_VERSYM, 0)) return false;
  }

  s = kodo_get_section_by_name(dynobj, ".dynsym");
  KODO_ASSERT(s);
  if (!s) return false;
  s->size = dynsymcount * bed->size_info->sizeof_sym;
  if (dynsymcount != 0) {
    // Zero-filled memory already provides the null symbol at index 0; the other slots are written
    // by elf_link_output_extsym.
    s->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, s->size));
    if (!s->contents) return false;
  }

  // A count of 0 tells elf_link_output_extsym that there is no .hash table to chain symbols into.
  htab->bucketcount = 0;
  if (info->emit_sysv_hash) {
    hash_codes hc;
    elf_link_hash_traverse(htab, elf_collect_hash_codes, &hc);
    uint64_t bucketcount = compute_bucket_count(info, hc.codes.data(), hc.codes.size(), false);
    if (bucketcount == 0) return false;
    htab->bucketcount = bucketcount;
    kodo_section *hs = kodo_get_section_by_name(dynobj, ".hash");
    KODO_ASSERT(hs);
    if (!hs) return false;
    unsigned hash_entry_size = static_cast<unsigned>(elf_sec_data(hs)->this_hdr.sh_entsize);
    if (hash_entry_size != 4 && hash_entry_size != 8) hash_entry_size = bed->size_info->sizeof_hash_entry;
    // Two header words, one word per bucket and one chain word per symbol: 3 buckets and 10
    // symbols of 4 bytes take 60 bytes. Only the header is written now, because the .gnu.hash pass
    // may still change the indices.
    hs->size = (2 + bucketcount + dynsymcount) * hash_entry_size;
    hs->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, hs->size));
    if (!hs->contents) return false;
    if (hash_entry_size == 4) {
      kodo_put_32(output_bfd, bucketcount, hs->contents);
      kodo_put_32(output_bfd, dynsymcount, hs->contents + 4);
    } else {
      kodo_put_64(output_bfd, bucketcount, hs->contents);
      kodo_put_64(output_bfd, dynsymcount, hs->contents + 8);
    }
  }

  if (info->emit_gnu_hash) {
    collect_gnu_hash_codes cinfo{};
    cinfo.output_bfd = output_bfd;
    cinfo.bed = bed;
    cinfo.min_dynindx = -1;
    cinfo.hashval.assign(dynsymcount, 0);
    elf_link_hash_traverse(htab, elf_collect_gnu_hash_codes, &cinfo);
    uint64_t bucketcount = compute_bucket_count(info, cinfo.hashcodes.data(), cinfo.nsyms, true);
    if (bucketcount == 0) return false;
    kodo_section *gs = kodo_get_section_by_name(dynobj, ".gnu.hash");
    KODO_ASSERT(gs);
    if (!gs) return false;
    unsigned word = bed->size_info->arch_size / 8;
    // With nothing to hash, the table is still well formed: one bucket, first index 1, one filter
    // word and shift 0. The zero filter word rejects every lookup. On a 64-bit target that takes
    // 28 bytes.
    if (cinfo.nsyms == 0) {
      KODO_ASSERT(cinfo.min_dynindx == -1);
      gs->size = 5 * 4 + word;
      gs->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, gs->size));
      if (!gs->contents) return false;
      kodo_put_32(output_bfd, 1, gs->contents);
      kodo_put_32(output_bfd, 1, gs->contents + 4);
      kodo_put_32(output_bfd, 1, gs->contents + 8);
      kodo_put_32(output_bfd, 0, gs->contents + 12);
    } else {
      KODO_ASSERT(cinfo.min_dynindx != -1);
      // Sizes the filter from the symbol count. 20 symbols give 5, then 7 because the bit below
      // the top one is clear, so 128 filter bits; 28 symbols have that bit set and get 8, so 256.
      // Fewer than 4 symbols use the minimum of 5.
      unsigned maskbitslog2 = 0;
      for (uint64_t n = cinfo.nsyms; n > 1; n >>= 1) maskbitslog2++;
      maskbitslog2 += 1;
      if (maskbitslog2 < 3)
        maskbitslog2 = 5;
      else if ((uint64_t{1} << (maskbitslog2 - 2)) & cinfo.nsyms)
        maskbitslog2 += 3;
      else
        maskbitslog2 += 2;
      if (bed->size_info->arch_size == 32) {
        cinfo.shift1 = 5;
      } else {
        // A 64-bit filter word needs 6 bits of position, so the filter must fill at least one
        // word; otherwise the shift for maskwords would be negative.
        if (maskbitslog2 == 5) maskbitslog2 = 6;
        cinfo.shift1 = 6;
      }
      cinfo.mask = (uint64_t{1} << cinfo.shift1) - 1;
      cinfo.shift2 = maskbitslog2;
      cinfo.maskbits = 1u << maskbitslog2;
      unsigned maskwords = 1u << (maskbitslog2 - cinfo.shift1);
      cinfo.symindx = static_cast<int64_t>(dynsymcount - cinfo.nsyms);
      cinfo.bucketcount = bucketcount;
      cinfo.local_indx = cinfo.min_dynindx;
      cinfo.counts.assign(bucketcount, 0);
      cinfo.indx.assign(bucketcount, 0);
      cinfo.bitmask.assign(maskwords, 0);
      for (unsigned long code : cinfo.hashcodes) ++cinfo.counts[code % bucketcount];
      // Running sum over the buckets. With symindx 4 and counts 2, 0, 2 the first bucket starts at
      // 4 and the third at 6, and the sum ends at 8, the full symbol count.
      unsigned long cnt = static_cast<unsigned long>(cinfo.symindx);
      for (uint64_t i = 0; i < bucketcount; ++i)
        if (cinfo.counts[i] != 0) {
          cinfo.indx[i] = cnt;
          cnt += cinfo.counts[i];
        }
      KODO_ASSERT(cnt == dynsymcount);

      // Four header words, the buckets, one chain word per hashed symbol, and the filter in bytes.
      // 3 buckets, 4 symbols and 64 filter bits need 44 + 8 = 52 bytes.
      gs->size = (4 + bucketcount + cinfo.nsyms) * 4 + cinfo.maskbits / 8;
      gs->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, gs->size));
      if (!gs->contents) return false;
      unsigned char *contents = gs->contents;
      kodo_put_32(output_bfd, bucketcount, contents);
      kodo_put_32(output_bfd, static_cast<uint64_t>(cinfo.symindx), contents + 4);
      kodo_put_32(output_bfd, maskwords, contents + 8);
      kodo_put_32(output_bfd, cinfo.shift2, contents + 12);
      // Skips over the filter, whose bits are known only after the traversal below.
      contents += 16 + cinfo.maskbits / 8;
      for (uint64_t i = 0; i < bucketcount; ++i) {
        // The bucket starts must be written before that traversal, because it advances indx as it
        // places symbols.
        kodo_put_32(output_bfd, cinfo.counts[i] == 0 ? 0 : cinfo.indx[i], contents);
        contents += 4;
      }
      cinfo.contents = contents;
      elf_link_hash_traverse(htab, elf_renumber_gnu_hash_syms, &cinfo);
      contents = gs->contents + 16;
      for (unsigned i = 0; i < maskwords; ++i) {
        if (word == 4)
          kodo_put_32(output_bfd, cinfo.bitmask[i], contents);
        else
          kodo_put_64(output_bfd, cinfo.bitmask[i], contents);
        contents += word;
      }
    }
  }

  // The final string table: every reference takes its final offset.
  _kodo_elf_strtab_finalize(htab->dynstr);
  kodo_section *sdyn = kodo_get_section_by_name(dynobj, ".dynamic");
  KODO_ASSERT(sdyn);
  if (sdyn && sdyn->contents) {
    size_t dynsize = bed->size_info->sizeof_dyn;
    for (unsigned char *p = sdyn->contents; p + dynsize <= sdyn->contents + sdyn->size; p += dynsize) {
      elf_internal_dyn dyn;
      bed->size_info->swap_dyn_in(dynobj, p, &dyn);
      switch (dyn.d_tag) {
        case DT_STRSZ: dyn.d_val = _kodo_elf_strtab_size(htab->dynstr); break;
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
        case DT_FILTER:
        case DT_AUXILIARY:
        case DT_AUDIT:
        case DT_DEPAUDIT: dyn.d_val = _kodo_elf_strtab_offset(htab->dynstr, dyn.d_val); break;
        // This continues the loop over the tags, so an entry without a string is not written back.
        default: continue;
      }
      bed->size_info->swap_dyn_out(dynobj, &dyn, p);
    }
  }
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e; e = e->next)
    e->isym.st_name = _kodo_elf_strtab_offset(htab->dynstr, e->isym.st_name);
  elf_link_hash_traverse(htab, elf_adjust_dynstr_offsets, htab->dynstr);

  // Version definitions are patched directly in the section contents. A definition record is 20
  // bytes and each name record 8; names are patched only where they follow their definition
  // directly, and a vd_next of 0 ends the walk.
  if (otd->cverdefs) {
    kodo_section *vd = kodo_get_section_by_name(dynobj, ".gnu.version_d");
    if (vd && vd->contents) {
      unsigned char *p = vd->contents;
      unsigned char *end = vd->contents + vd->size;
      while (p + 20 <= end) {
        elf_internal_verdef def;
        _kodo_elf_swap_verdef_in(output_bfd, p, &def);
        if (def.vd_aux == 20) {
          unsigned char *q = p + 20;
          for (unsigned i = 0; i < def.vd_cnt && q + 8 <= end; ++i) {
            elf_internal_verdaux defaux;
            _kodo_elf_swap_verdaux_in(output_bfd, q, &defaux);
            defaux.vda_name = _kodo_elf_strtab_offset(htab->dynstr, defaux.vda_name);
            _kodo_elf_swap_verdaux_out(output_bfd, &defaux, q);
            q += 8;
          }
        }
        if (def.vd_next == 0) break;
        p += def.vd_next;
      }
    }
  }
  if (otd->cverrefs) {
    // Version requirements live in linked lists, so the names are corrected there first and the
    // section is then written from them.
    for (elf_internal_verneed *t = otd->verref; t; t = t->vn_nextref) {
      t->vn_file = _kodo_elf_strtab_offset(htab->dynstr, t->vn_file);
      for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
        a->vna_name = _kodo_elf_strtab_offset(htab->dynstr, a->vna_name);
    }
    kodo_section *vr = kodo_get_section_by_name(dynobj, ".gnu.version_r");
    if (vr && vr->contents) {
      unsigned char *p = vr->contents;
      // The records are packed at 16 bytes each, every requirement followed at once by its own
      // versions, in list order.
      for (elf_internal_verneed *t = otd->verref; t; t = t->vn_nextref) {
        _kodo_elf_swap_verneed_out(output_bfd, t, p);
        p += 16;
        for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) {
          _kodo_elf_swap_vernaux_out(output_bfd, a, p);
          p += 16;
        }
      }
    }
  }

  s = kodo_get_section_by_name(dynobj, ".dynstr");
  KODO_ASSERT(s);
  if (s) s->size = _kodo_elf_strtab_size(htab->dynstr);

  // DT_NULL ends the array, so it comes after all other tags. With 5 spare tags, 6 null entries
  // are added, and the extra ones leave room for tags added to the finished file.
  return _kodo_elf_add_dynamic_entries(info, DT_NULL, 0, kodo_size_type{1} + info->spare_dynamic_tags);
}
