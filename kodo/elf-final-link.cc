// The ELF final link: relocation counts and the symbol table are planned,
// every input is processed once through the output sections' link orders,
// then the global symbols, the string table and the kept relocations'
// symbol indexes are written, dynamic relocations sorted, `.dynamic'
// filled in and the dynamic sections finished.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"

// Sizes one relocation header of output section O from the counts that kodo_elf_final_link has
// gathered, gives it zeroed contents, and makes the symbol array that O's two headers share.
// REL_HDR must be one of those two headers, as the count is chosen by comparing pointers.
bool _kodo_elf_link_size_reloc_section(kodo_file *abfd, elf_internal_shdr *rel_hdr, kodo_section *o) {
  elf_section_data *esdo = elf_sec_data(o);
  uint64_t reloc_count;
  if (rel_hdr == &esdo->rel_hdr)
    reloc_count = elf_rel_count(esdo);
  else if (rel_hdr == elf_rel_hdr2(esdo))
    reloc_count = elf_rel_count2(esdo);
  else {
    KODO_ABORT("_kodo_elf_link_size_reloc_section");
    return false;
  }
  // Three relocations of 24 bytes each give a size of 72.
  rel_hdr->sh_size = rel_hdr->sh_entsize * reloc_count;
  // An empty header still asks for one byte. A null result counts as failure only when the header
  // has entries to hold.
  rel_hdr->contents = static_cast<unsigned char *>(kodo_zalloc(abfd, rel_hdr->sh_size ? rel_hdr->sh_size : 1));
  if (!rel_hdr->contents && rel_hdr->sh_size != 0) return false;
  // The larger count wins, so that the one array serves both headers. With 5 relocations in the
  // main header and 2 in the second, o->reloc_count is 7 and 7 slots are made;
  // elf_link_adjust_relocs is later given slot 5 as the second header's start. The call for the
  // second header finds the array present and keeps it.
  uint64_t n = o->reloc_count > reloc_count ? o->reloc_count : reloc_count;
  if (!elf_rel_hashes(esdo) && n) {
    elf_section_extra *x = elf_sec_extra(abfd, esdo);
    if (!x) return false;
    // Zeroed, because elf_link_adjust_relocs takes a null slot to mean that the relocation keeps
    // the symbol index it has. The array is released by final_link_buffers.
    x->rel_hashes = static_cast<elf_link_hash_entry **>(kodo_zmalloc2(n, sizeof(elf_link_hash_entry *)));
    if (!x->rel_hashes) return false;
  }
  return true;
}

// Hash table callback that moves a symbol defined in a merged section to where its data lies after
// merging. It returns true in each case, so one entry never stops the walk.
bool _kodo_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *data) {
  auto *output_bfd = static_cast<kodo_file *>(data);
  // A warning entry wraps the real symbol, and the definition to be moved is the real one's.
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
      (h->root.u.def.section->flags & SEC_MERGE) && h->root.u.def.section->info_type == sec_info_type_merge) {
    kodo_section *sec = h->root.u.def.section;
    // The address of the symbol's section field is passed, so the call is able to move the symbol
    // to another section as well as to another offset.
    kodo_vma v = _kodo_merged_section_offset(output_bfd, &h->root.u.def.section, elf_sec_data(sec)->sec_info,
                                             h->root.u.def.value);
    h->root.u.def.value = v;
  }
  return true;
}

// Compares the ELF types of two sections. When either side is missing, is not ELF or has no ELF
// data there is nothing to compare, and the answer is true, so a caller cannot take true as proof
// of equal types.
bool _kodo_elf_match_sections_by_type(kodo_file *abfd, const kodo_section *asec, kodo_file *bbfd,
                                      const kodo_section *bsec) {
  if (!asec || !bsec || !abfd || !bbfd || abfd->target->family != kodo_family_elf ||
      bbfd->target->family != kodo_family_elf || !asec->format_data || !bsec->format_data)
    return true;
  return elf_sec_data(asec)->this_hdr.sh_type == elf_sec_data(bsec)->this_hdr.sh_type;
}

namespace {

// Puts final symbol indexes into the COUNT relocations held in REL_HDR's contents. Slot i of
// REL_HASH belongs to external relocation i, so both pointers advance together, also past entries
// that are skipped. It can run only after the global symbols have received their output indexes.
void elf_link_adjust_relocs(kodo_file *abfd, elf_internal_shdr *rel_hdr, unsigned count,
                            elf_link_hash_entry **rel_hash) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  void (*swap_in)(kodo_file *, const unsigned char *, elf_internal_rela *);
  void (*swap_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
  // The entry size alone tells whether the records have an addend, and so which pair of swap
  // routines can read and write them.
  if (rel_hdr->sh_entsize == bed->size_info->sizeof_rel) {
    swap_in = bed->size_info->swap_reloc_in;
    swap_out = bed->size_info->swap_reloc_out;
  } else if (rel_hdr->sh_entsize == bed->size_info->sizeof_rela) {
    swap_in = bed->size_info->swap_reloca_in;
    swap_out = bed->size_info->swap_reloca_out;
  } else {
    KODO_ABORT("elf_link_adjust_relocs");
    return;
  }
  unsigned per = bed->size_info->int_rels_per_ext_rel;
  // The local array below holds three internal relocations, the most that one external record may
  // expand to here.
  if (per > 3) {
    KODO_ABORT("elf_link_adjust_relocs");
    return;
  }
  unsigned char *erela = rel_hdr->contents;
  for (unsigned i = 0; i < count; i++, rel_hash++, erela += rel_hdr->sh_entsize) {
    if (!*rel_hash) continue;
    // A symbol named by a kept relocation must have been written to the output symbol table by
    // now; a negative index would mean it has no place there.
    KODO_ASSERT((*rel_hash)->indx >= 0);
    elf_internal_rela irela[3];
    swap_in(abfd, erela, irela);
    // One external record may stand for several internal ones. Each gets the same symbol index and
    // keeps its own type.
    for (unsigned j = 0; j < per; j++)
      irela[j].r_info = elf_r_info(abfd, static_cast<uint64_t>((*rel_hash)->indx), elf_r_type(abfd, irela[j].r_info));
    swap_out(abfd, irela, erela);
  }
}

// One dynamic relocation while it is being sorted, with its decoded form and the place it was read
// from.
struct elf_reloc_sort_entry {
  // Holds the symbol bits of r_info for the first sort; for the middle part it is then overwritten
  // with the lowest offset of the symbol's group for the second sort.
  kodo_vma key;
  elf_reloc_class reloc_class;  // "class" is a keyword
  elf_internal_rela rela;
  // The external record inside the input section's contents, or null if no input filled this slot.
  unsigned char *where;
};

// Relative relocations first and those that run a resolver last, since a
// resolver may read any word the others fill; within each part by symbol,
// then by offset.
bool elf_link_sort_cmp1(const elf_reloc_sort_entry &a, const elf_reloc_sort_entry &b) {
  // Maps the classes to 0 for relative, 2 for those that run a resolver and 1 for the rest. The
  // counting loops in elf_link_sort_relocs depend on these three parts being contiguous.
  auto part = [](elf_reloc_class c) { return c == reloc_class_relative ? 0 : c == reloc_class_ifunc ? 2 : 1; };
  if (part(a.reloc_class) != part(b.reloc_class)) return part(a.reloc_class) < part(b.reloc_class);
  if (a.key != b.key) return a.key < b.key;
  return a.rela.r_offset < b.rela.r_offset;
}

// Whether the dynamic symbol of index SYMNDX is an indirect function, whose
// resolver the loader runs to apply a relocation against it.
bool dynsym_is_ifunc(kodo_file *abfd, const kodo_section *dynsym, uint64_t symndx) {
  // Index 0 is the null symbol, which relocations without a symbol use, so it is never an indirect
  // function.
  if (symndx == 0 || dynsym == nullptr || dynsym->contents == nullptr) return false;
  const elf_size_info *si = get_elf_backend_data(abfd)->size_info;
  // An index past the end of the table is answered with false instead of being read.
  if (symndx >= dynsym->size / si->sizeof_sym) return false;
  elf_internal_sym isym{};
  // The type is read before an extended section index could fail the swap.
  si->swap_symbol_in(abfd, dynsym->contents + symndx * si->sizeof_sym, nullptr, &isym);
  return elf_st_type(isym.st_info) == STT_GNU_IFUNC;
}

// By the offset that orders each symbol's group, copies after PLT slots
// after the others, then by offset.
bool elf_link_sort_cmp2(const elf_reloc_sort_entry &a, const elf_reloc_sort_entry &b) {
  auto rank = [](elf_reloc_class c) { return c == reloc_class_copy ? 2 : c == reloc_class_plt ? 1 : 0; };
  if (a.key != b.key) return a.key < b.key;
  if (rank(a.reloc_class) != rank(b.reloc_class)) return rank(a.reloc_class) < rank(b.reloc_class);
  return a.rela.r_offset < b.rela.r_offset;
}

// Sorts the dynamic relocations: relative ones first, then the others
// grouped by symbol, then those that run a resolver. Returns the count of
// relative relocations.
size_t elf_link_sort_relocs(kodo_file *abfd, kodo_link_info *info, kodo_section **psec) {
  // Decides which of the two dynamic relocation sections to sort, decodes its entries, sorts them
  // twice and stores them back in memory. A return of 0 may leave *psec unset; fix_dynamic copes,
  // as it reads that section only when the count is positive.
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  kodo_section *reldyn = kodo_get_section_by_name(abfd, ".rela.dyn");
  unsigned ext_size, int_rels;
  void (*swap_in)(kodo_file *, const unsigned char *, elf_internal_rela *);
  void (*swap_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
  bool use_rela;
  unsigned rela_size = bed->size_info->sizeof_rela, rel_size = bed->size_info->sizeof_rel;

  kodo_section *rela_dyn = reldyn;
  kodo_section *rel_dyn = kodo_get_section_by_name(abfd, ".rel.dyn");
  // When both output sections have data, the sizes of their inputs decide which format is in use.
  // With entries of 24 and 16 bytes, an input of 72 bytes can only be the 24-byte kind, 48 fits
  // both and decides nothing, and 40 fits neither and is an error.
  if (rela_dyn && rela_dyn->size > 0 && rel_dyn && rel_dyn->size > 0) {
    bool use_rela_initialised = false;
    // This stays in force if every input's size fits both formats.
    use_rela = true;
    for (kodo_section *dynsec : {rela_dyn, rel_dyn})
      for (kodo_link_order *lo = dynsec->map_head.link_order; lo; lo = lo->next) {
        if (lo->type != kodo_indirect_link_order) continue;
        kodo_size_type sz = lo->u.indirect.section->size;
        bool by_rela = sz % rela_size == 0, by_rel = sz % rel_size == 0;
        if (by_rela && by_rel) continue;
        if (!by_rela && !by_rel) {
          kodo_error_handler(_("%B: Unable to sort relocs - they are of an unknown size"), abfd);
          kodo_set_error(kodo_error_invalid_operation);
          return 0;
        }
        // Two inputs that point to different formats cannot be sorted as one table, so the sort is
        // given up with nothing changed.
        if (use_rela_initialised && use_rela != by_rela) {
          kodo_error_handler(_("%B: Unable to sort relocs - they are in more than one size"), abfd);
          kodo_set_error(kodo_error_invalid_operation);
          return 0;
        }
        use_rela = by_rela;
        use_rela_initialised = true;
      }
  } else if (rela_dyn && rela_dyn->size > 0) {
    use_rela = true;
  } else if (rel_dyn && rel_dyn->size > 0) {
    use_rela = false;
  } else {
    return 0;
  }

  if (use_rela) {
    reldyn = rela_dyn;
    ext_size = rela_size;
    swap_in = bed->size_info->swap_reloca_in;
    swap_out = bed->size_info->swap_reloca_out;
  } else {
    reldyn = rel_dyn;
    ext_size = rel_size;
    swap_in = bed->size_info->swap_reloc_in;
    swap_out = bed->size_info->swap_reloc_out;
  }
  int_rels = bed->size_info->int_rels_per_ext_rel;
  (void)int_rels;

  // The inputs must account for the whole output section. Otherwise some entries would come from
  // elsewhere and the slot numbers below would not cover them, so the section is left unsorted.
  kodo_size_type size = 0;
  for (kodo_link_order *lo = reldyn->map_head.link_order; lo; lo = lo->next)
    if (lo->type == kodo_indirect_link_order) size += lo->u.indirect.section->size;
  if (size != reldyn->size) return 0;
  size_t count = reldyn->size / ext_size;
  if (count == 0) return 0;

  std::vector<elf_reloc_sort_entry> sort;
  sort.resize(count);
  // The symbol index sits above the low 8 bits of r_info in 32-bit ELF and above the low 32 bits
  // in 64-bit ELF. A 32-bit r_info of 0x507 gives the key 0x500 and, shifted by 8, symbol 5.
  uint64_t r_sym_mask = bed->size_info->arch_size == 32 ? ~uint64_t{0xff} : ~uint64_t{0xffffffff};
  auto reloc_type_class = bed->reloc_type_class ? bed->reloc_type_class : _kodo_elf_reloc_type_class;
  unsigned r_sym_shift = bed->size_info->arch_size == 32 ? 8 : 32;
  kodo_file *dynobj = elf_hash_table(info)->dynobj;
  // The symbol types are read from the table's contents in memory, so the sort has to come after
  // the passes that write the dynamic symbols.
  kodo_section *dynsym = dynobj ? kodo_get_section_by_name(dynobj, ".dynsym") : nullptr;
  for (kodo_link_order *lo = reldyn->map_head.link_order; lo; lo = lo->next) {
    if (lo->type != kodo_indirect_link_order) continue;
    kodo_section *o = lo->u.indirect.section;
    // Giving up here is harmless to the contents, since nothing is written back until the whole
    // table has been read and sorted.
    if (!o->contents && o->size != 0) return 0;
    unsigned char *erel = o->contents;
    unsigned char *erelend = o->contents + o->size;
    // The slot follows from the input's place in the output, not from the order of the link
    // orders. An input at output offset 48 with 24-byte entries starts at slot 2.
    size_t idx = static_cast<size_t>(o->output_offset / ext_size);
    // Both bounds matter: a partial record at the end of an input is not read, and a slot beyond
    // the table is not written.
    for (; erel + ext_size <= erelend && idx < count; erel += ext_size, idx++) {
      elf_reloc_sort_entry &s = sort[idx];
      swap_in(abfd, erel, &s.rela);
      s.reloc_class = reloc_type_class(&s.rela);
      // Relative and copy relocations keep their class. Any other one against an indirect function
      // is reclassified, whatever the backend called it, so that it lands in the last part.
      if (s.reloc_class != reloc_class_relative && s.reloc_class != reloc_class_copy &&
          dynsym_is_ifunc(abfd, dynsym, s.rela.r_info >> r_sym_shift))
        s.reloc_class = reloc_class_ifunc;
      s.key = s.rela.r_info & r_sym_mask;
      s.where = erel;
    }
  }

  // The record addresses are saved in their original order before sorting moves the entries.
  // Sorted entry i is then stored at the address that slot i was read from.
  std::vector<unsigned char *> where(count);
  for (size_t i = 0; i < count; i++) where[i] = sort[i].where;
  std::stable_sort(sort.begin(), sort.end(), elf_link_sort_cmp1);
  size_t ret = 0;
  while (ret < count && sort[ret].reloc_class == reloc_class_relative) ret++;
  // The middle part runs from the end of the relative relocations to the first one that runs a
  // resolver.
  size_t others_end = ret;
  while (others_end < count && sort[others_end].reloc_class != reloc_class_ifunc) others_end++;
  // The first sort left each symbol's entries together with the lowest offset in front, and that
  // offset becomes the key of the whole group. If symbol 3 has offsets 0x10 and 0x40 and symbol 5
  // has 0x08, the keys become 0x10, 0x10 and 0x08, so symbol 5 goes first and symbol 3's pair
  // stays together.
  for (size_t i = ret; i < others_end;) {
    size_t j = i;
    kodo_vma first_offset = sort[i].rela.r_offset;
    kodo_vma symkey = sort[i].key;
    while (j < others_end && sort[j].key == symkey) {
      sort[j].key = first_offset;
      j++;
    }
    i = j;
  }
  // Only the middle part is sorted again; the relative entries in front and the resolver entries
  // at the end keep their places from the first sort.
  std::stable_sort(sort.begin() + static_cast<ptrdiff_t>(ret), sort.begin() + static_cast<ptrdiff_t>(others_end),
                   elf_link_sort_cmp2);
  // This changes the input sections' contents in memory. Those that belong to dynobj reach the
  // file in the loop near the end of kodo_elf_final_link, so the sort must precede it.
  for (size_t i = 0; i < count; i++)
    if (where[i]) swap_out(abfd, &sort[i].rela, where[i]);
  *psec = reldyn;
  return ret;
}

// Rewrites in place the entries of `.dynamic' that depend on the final layout. Inside the switch,
// "continue" goes to the next entry and leaves this one as it is, while "break" leads to the code
// below that fills in the value and stores it. It fails only when a tag needs an output section
// that does not exist.
bool fix_dynamic(kodo_file *abfd, kodo_link_info *info, size_t relativecount, kodo_section *reldyn) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_file *dynobj = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  kodo_section *o = kodo_get_section_by_name(dynobj, ".dynamic");
  KODO_ASSERT(o);
  if (!o || !o->contents) return true;
  size_t dynsize = bed->size_info->sizeof_dyn;
  unsigned char *dyncon = o->contents, *dynconend = o->contents + o->size;
  for (; dyncon + dynsize <= dynconend; dyncon += dynsize) {
    elf_internal_dyn dyn;
    bed->size_info->swap_dyn_in(dynobj, dyncon, &dyn);
    const char *name = nullptr;
    bool size_tag = false;
    switch (dyn.d_tag) {
      default: continue;
      case DT_NULL:
        // A spare null entry is turned into the count of relative relocations. The last entry of
        // the section is not used for this, so that the table can still end with a terminator.
        if (relativecount > 0 && dyncon + dynsize < dynconend) {
          unsigned type = elf_sec_data(reldyn)->this_hdr.sh_type;
          if (type == SHT_RELA)
            dyn.d_tag = DT_RELACOUNT;
          else if (type == SHT_REL)
            dyn.d_tag = DT_RELCOUNT;
          else
            continue;
          dyn.d_val = relativecount;
          // Cleared so that later null entries stay terminators and the count is entered once.
          relativecount = 0;
          break;
        }
        continue;
      case DT_INIT:
      case DT_FINI: {
        const char *fname = dyn.d_tag == DT_INIT ? info->init_function : info->fini_function;
        if (!fname) continue;
        elf_link_hash_entry *h = elf_link_hash_lookup(htab, fname, false, false, true);
        if (h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak)) {
          kodo_section *s = h->root.u.def.section;
          dyn.d_val = h->root.u.def.value;
          // A defined symbol becomes an address: value 0x10 in a section placed at offset 0x20 of
          // an output section at 0x1000 gives 0x1030. If its section has no place in the output,
          // the entry gets 0.
          if (s->output_section)
            dyn.d_val += s->output_section->vma + s->output_offset;
          else
            dyn.d_val = 0;
          break;
        }
        continue;
      }
      // From here on most cases only choose a section name and whether its size or its address is
      // wanted; the code after the switch looks the section up.
      case DT_PREINIT_ARRAYSZ:
        name = ".preinit_array";
        size_tag = true;
        break;
      case DT_INIT_ARRAYSZ:
        name = ".init_array";
        size_tag = true;
        break;
      case DT_FINI_ARRAYSZ:
        name = ".fini_array";
        size_tag = true;
        break;
      case DT_PREINIT_ARRAY: name = ".preinit_array"; break;
      case DT_INIT_ARRAY: name = ".init_array"; break;
      case DT_FINI_ARRAY: name = ".fini_array"; break;
      case DT_HASH: name = ".hash"; break;
      case DT_GNU_HASH: name = ".gnu.hash"; break;
      case DT_STRTAB: name = ".dynstr"; break;
      case DT_SYMTAB: name = ".dynsym"; break;
      case DT_VERSYM: name = ".gnu.version"; break;
      case DT_VERDEF: name = ".gnu.version_d"; break;
      case DT_VERNEED: name = ".gnu.version_r"; break;
      case DT_REL:
      case DT_RELA:
      case DT_RELSZ:
      case DT_RELASZ: {
        // These tags describe all loaded relocation sections of one type together: the sizes are
        // added up and the lowest address is taken. Sections at 0x400 with 0x30 bytes and at 0x430
        // with 0x48 bytes give the address 0x400 and the size 0x78.
        unsigned type = (dyn.d_tag == DT_REL || dyn.d_tag == DT_RELSZ) ? SHT_REL : SHT_RELA;
        bool sz = dyn.d_tag == DT_RELSZ || dyn.d_tag == DT_RELASZ;
        dyn.d_val = 0;
        elf_obj_tdata *t = elf_tdata(abfd);
        // Header 0 is the null section header of ELF and describes no section.
        for (unsigned i = 1; i < t->num_elf_sections; i++) {
          elf_internal_shdr *hdr = t->elf_sect_ptr[i];
          // Relocations that are merely kept in the output are not loaded, lack SHF_ALLOC and must
          // not be counted for the loader.
          if (hdr && hdr->sh_type == type && (hdr->sh_flags & SHF_ALLOC)) {
            if (sz)
              dyn.d_val += hdr->sh_size;
            else if (dyn.d_val == 0 || hdr->sh_addr < dyn.d_val)
              dyn.d_val = hdr->sh_addr;
          }
        }
        break;
      }
    }
    if (name) {
      kodo_section *s = kodo_get_section_by_name(abfd, name);
      // The tag promises the loader a section, so its absence fails the link, whereas an empty
      // array section below only earns a warning.
      if (!s) {
        kodo_error_handler(_("%B: could not find output section %s"), abfd, name);
        return false;
      }
      if (size_tag) {
        if (s->size == 0) kodo_error_handler(_("warning: %s section has zero size"), name);
        dyn.d_val = s->size;
      } else {
        dyn.d_val = s->vma;
      }
    }
    bed->size_info->swap_dyn_out(dynobj, &dyn, dyncon);
  }
  return true;
}

// Releases the working memory of the final link when kodo_elf_final_link returns, by whichever
// path. Pointers not yet set are null, which free accepts. The object must be declared after the
// state it points to, so that it is destroyed first.
struct final_link_buffers {
  elf_final_link_state *flinfo;
  ~final_link_buffers() {
    free(flinfo->contents_buffer);
    free(flinfo->external_relocs_buffer);
    free(flinfo->internal_relocs_buffer);
    free(flinfo->external_syms_buffer);
    free(flinfo->internal_syms_buffer);
    free(flinfo->local_indexes);
    free(flinfo->local_sections);
    free(flinfo->symbol_buffer);
    free(flinfo->shndx_buffer);
    free(flinfo->local_shndx_buffer);
    if (flinfo->symbol_strings) _kodo_stringtab_free(flinfo->symbol_strings);
    // The symbol arrays hang on the output sections and not on the link state, so they are
    // collected from there. Each pointer is cleared so that no later code finds the released
    // array.
    for (kodo_section *o = flinfo->output->sections; o; o = o->next) {
      elf_section_data *d = elf_sec_data(o);
      if (d && elf_rel_hashes(d)) {
        free(d->extra->rel_hashes);
        d->extra->rel_hashes = nullptr;
      }
    }
  }
};

}  // namespace

void elf_free_symbufs(kodo_link_info *info);

namespace {

// Filter for the local pass over the hash table: it hands on entries that were made local and
// skips the others by returning true, which lets the walk go on.
bool output_local_extsym(kodo_hash_entry *entry, void *data) {
  auto *h = reinterpret_cast<elf_link_hash_entry *>(entry);
  if (h->root.type == kodo_link_hash_warning) {
    auto *real = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    // For a warning entry the real symbol decides. The warning is skipped when that symbol is
    // known and not made local; one whose real entry is still new is handed on.
    if (real->root.type != kodo_link_hash_new && !real->forced_local) return true;
  } else if (!h->forced_local) {
    return true;
  }
  return elf_link_output_extsym(h, data);
}

}  // namespace

// Runs the whole link in a fixed order, because each step uses results of the ones before: counts
// give sizes, sizes give file positions, and written symbols give the indexes that relocations
// need. It returns false at the first failure, when the output may already be partly written.
bool kodo_elf_final_link(kodo_file *abfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  if (info->shared) abfd->flags |= DYNAMIC;

  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  bool dynamic = htab->dynamic_sections_created;
  kodo_file *dynobj = htab->dynobj;
  bool emit_relocs = info->relocatable || info->emit_relocs;
  elf_obj_tdata *otd = elf_tdata(abfd);

  // Zeroed, so that the cleanup object below may run after any early return.
  elf_final_link_state flinfo{};
  flinfo.link_info = info;
  flinfo.output = abfd;
  final_link_buffers cleanup{&flinfo};
  flinfo.symbol_strings = _kodo_elf_stringtab_init();
  if (!flinfo.symbol_strings) return false;
  if (dynamic) {
    flinfo.dynsym_section = kodo_get_section_by_name(dynobj, ".dynsym");
    flinfo.hash_section = kodo_get_section_by_name(dynobj, ".hash");
    KODO_ASSERT(flinfo.dynsym_section);
    flinfo.versym_section = kodo_get_section_by_name(dynobj, ".gnu.version");
    // A version section without contents is treated as absent from here on.
    if (flinfo.versym_section && !flinfo.versym_section->contents) flinfo.versym_section = nullptr;
  }

  // Object attributes are built here, not copied.
  const char *std_attrs_section = bed->obj_attrs_section ? bed->obj_attrs_section : ".gnu.attributes";
  kodo_section *attr_section = nullptr;
  kodo_size_type attr_size = 0;
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    if (strcmp(o->name, std_attrs_section) != 0 && strcmp(o->name, ".gnu.attributes") != 0) continue;
    // The inputs' attribute sections lose their contents flag, so their bytes are not copied as
    // ordinary data.
    for (kodo_link_order *p = o->map_head.link_order; p; p = p->next)
      if (p->type == kodo_indirect_link_order) p->u.indirect.section->flags &= ~SEC_HAS_CONTENTS;
    attr_size = kodo_elf_obj_attr_size(abfd);
    if (attr_size) {
      // The section gets its computed size and loses its link orders now, before the layout is
      // fixed. Its bytes are produced at the very end of this function and must have exactly this
      // size.
      o->size = attr_size;
      o->map_head.link_order = o->map_tail.link_order = nullptr;
      attr_section = o;
    } else {
      o->flags |= SEC_EXCLUDE;
    }
  }

  // Count relocations and the largest inputs.
  kodo_size_type max_contents_size = 0, max_external_reloc_size = 0;
  // The working buffers are shared by all inputs, so each is made once, for the largest input
  // found in this loop.
  size_t max_internal_reloc_count = 0, max_sym_count = 0, max_sym_shndx_count = 0;
  bool merged = false;
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    elf_section_data *esdo = elf_sec_data(o);
    o->reloc_count = 0;
    for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
      unsigned reloc_count = 0;
      if (p->type == kodo_section_reloc_link_order || p->type == kodo_symbol_reloc_link_order) {
        reloc_count = 1;
      } else if (p->type == kodo_indirect_link_order) {
        kodo_section *sec = p->u.indirect.section;
        sec->linker_mark = 1;
        // Contents that run past the end of their input are the input's
        // fault, told before anything is laid out for the output.
        if (sec->owner && !(sec->flags & SEC_LINKER_CREATED) && !kodo_section_contents_in_file(sec->owner, sec)) {
          kodo_error_handler(_("%B: could not read contents of section `%A'"), sec->owner, sec);
          return false;
        }
        if (sec->flags & SEC_MERGE) merged = true;
        // Only an ELF input of the output's class has its relocations
        // written with it; another's are applied by the generic link order.
        kodo_file *owner = sec->owner;
        bool elf_input =
            owner && is_elf_file(owner) && get_elf_backend_data(owner)->size_info->elfclass == bed->size_info->elfclass;
        // Relocations that are kept are counted as the input has them. In other links the
        // backend's hook, if there is one, says how many this section will need in the output.
        if (emit_relocs && elf_input)
          reloc_count = sec->reloc_count;
        else if (bed->count_relocs)
          reloc_count = bed->count_relocs(info, sec);
        // Either size can be the larger one, and the contents buffer has to hold both.
        if (sec->rawsize > max_contents_size) max_contents_size = sec->rawsize;
        if (sec->size > max_contents_size) max_contents_size = sec->size;
        kodo_file *sub = sec->owner;
        if (sub && is_elf_file(sub) && !(sub->flags & DYNAMIC)) {
          size_t sym_count = elf_local_count(sub);
          if (sym_count > max_sym_count) max_sym_count = sym_count;
          // Only inputs with an extended section index table need room for such indexes.
          if (sym_count > max_sym_shndx_count && elf_tdata(sub)->symtab_shndx_hdr.sh_size != 0)
            max_sym_shndx_count = sym_count;
          if (sec->flags & SEC_RELOC) {
            elf_section_data *esdi = elf_sec_data(sec);
            kodo_size_type ext_size = esdi->rel_hdr.sh_size + (elf_rel_hdr2(esdi) ? elf_rel_hdr2(esdi)->sh_size : 0);
            if (ext_size > max_external_reloc_size) max_external_reloc_size = ext_size;
            if (sec->reloc_count > max_internal_reloc_count) max_internal_reloc_count = sec->reloc_count;
          }
        }
      }
      if (reloc_count == 0) continue;
      o->reloc_count += reloc_count;
      elf_section_extra *x = elf_sec_extra(abfd, esdo);
      if (!x) return false;

      if (p->type == kodo_indirect_link_order) {
        kodo_section *sec = p->u.indirect.section;
        elf_section_data *esdi = sec->owner && is_elf_file(sec->owner) ? elf_sec_data(sec) : nullptr;
        // An input that is not ELF, or that has no entry size recorded, is counted as having the
        // output section's own kind of relocation.
        unsigned entsize = esdi ? static_cast<unsigned>(esdi->rel_hdr.sh_entsize) : 0;
        if (entsize == 0)
          entsize = o->use_rela ? bed->size_info->sizeof_rela : bed->size_info->sizeof_rel;
        else
          KODO_ASSERT(entsize == bed->size_info->sizeof_rel || entsize == bed->size_info->sizeof_rela);
        // Each input header's relocations go to the output header of
        // their own entry size (the main one is the output's kind).
        auto count_of = [&](uint64_t size) {
          // With 24-byte and 16-byte entries and an output section that uses addends, size 24 goes
          // to the main count and size 16 to the second; without addends it is the other way
          // round.
          bool same = (!o->use_rela && size == bed->size_info->sizeof_rel) ||
                      (o->use_rela && size != bed->size_info->sizeof_rel);
          return same ? &x->rel_count : &x->rel_count2;
        };
        if (const elf_internal_shdr *hdr2 = esdi ? elf_rel_hdr2(esdi) : nullptr) {
          KODO_ASSERT(!bed->count_relocs);
          // The total is split between the input's two headers. Of 10 relocations with 4 in the
          // second header, 4 go to that header's kind and 6 to the other. The limit keeps the
          // unsigned subtraction from wrapping below zero.
          unsigned n2 = hdr2->sh_entsize ? hdr2->sh_size / hdr2->sh_entsize : 0;
          if (n2 > reloc_count) n2 = reloc_count;
          *count_of(hdr2->sh_entsize ? hdr2->sh_entsize : entsize) += n2;
          reloc_count -= n2;
        }
        *count_of(entsize) += reloc_count;
      } else {
        x->rel_count += reloc_count;
      }
    }
    // The flag is made to agree with the count, because the later loops that size and adjust
    // relocations go by the flag.
    if (o->reloc_count > 0)
      o->flags |= SEC_RELOC;
    else
      o->flags &= ~SEC_RELOC;
    if (!(o->flags & SEC_ALLOC) && !o->vma_set) o->vma = 0;
    // An output section that receives both kinds of relocation needs a second header of the
    // opposite kind. It has to exist before the file positions are computed.
    if (elf_rel_count2(esdo) && !elf_rel_hdr2(esdo)) {
      elf_section_extra *x = elf_sec_extra(abfd, esdo);
      if (!x) return false;
      x->rel_hdr2 = static_cast<elf_internal_shdr *>(kodo_zalloc(abfd, sizeof(elf_internal_shdr)));
      if (!x->rel_hdr2 || !_kodo_elf_init_reloc_shdr(abfd, x->rel_hdr2, o, !o->use_rela)) return false;
    }
  }

  // Symbols in merged sections must be moved before any symbol or relocation is written from their
  // values. A relocatable link leaves them alone.
  if (!info->relocatable && merged)
    elf_link_hash_traverse_reading(htab, _kodo_elf_link_sec_merge_syms, abfd, kodo_link_walk_section);

  KODO_ASSERT(!abfd->output_has_begun);
  // A symbol table is planned unless nothing will be in it.
  abfd->symbol_count = (info->strip == strip_all && !emit_relocs) ? 0 : 1;
  // At this point symbol_count merely tells the layout whether there will be a symbol table. The
  // real count starts from zero below.
  if (!_kodo_elf_compute_section_file_positions(abfd, info)) return false;

  for (kodo_section *o = abfd->sections; o; o = o->next) {
    elf_section_data *esdo = elf_sec_data(o);
    if (o->flags & SEC_RELOC) {
      if (!_kodo_elf_link_size_reloc_section(abfd, &esdo->rel_hdr, o)) return false;
      if (elf_rel_hdr2(esdo) && !_kodo_elf_link_size_reloc_section(abfd, elf_rel_hdr2(esdo), o)) return false;
    }
    // The counts have served to size the headers. They restart from zero and must count up again
    // as relocations are written, since elf_link_adjust_relocs is later given them as the number
    // of entries to patch.
    if (esdo->extra) esdo->extra->rel_count = esdo->extra->rel_count2 = 0;
  }
  // Possible only now, because the relocation headers had no sizes before the loop above.
  _kodo_elf_assign_file_positions_for_relocs(abfd);

  // From here on the count is also the index that the next symbol written will get.
  abfd->symbol_count = 0;
  elf_internal_shdr *symtab_hdr = &otd->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_flags = 0;
  symtab_hdr->sh_addr = 0;
  symtab_hdr->sh_size = 0;
  symtab_hdr->sh_entsize = bed->size_info->sizeof_sym;
  symtab_hdr->sh_addralign = uint64_t{1} << bed->size_info->log_file_align;
  int64_t off = otd->next_file_pos;
  // The table's place is fixed while its size is still zero, so that symbols can be written as
  // they are met. Until its final size is added to OFF after the last flush, nothing else may be
  // given file space from OFF.
  off = _kodo_elf_assign_file_position_for_section(symtab_hdr, off, true);

  // At least 20 symbols are buffered. With keep_memory and an input of 500 local symbols, the
  // buffer holds 500.
  flinfo.symbol_buffer_capacity = 20;
  if (info->keep_memory && max_sym_count >= 20) flinfo.symbol_buffer_capacity = max_sym_count;
  flinfo.symbol_buffer =
      static_cast<unsigned char *>(kodo_malloc2(flinfo.symbol_buffer_capacity, bed->size_info->sizeof_sym));
  if (!flinfo.symbol_buffer) return false;
  // With this many sections some indexes fall in the reserved range of the 16-bit field in a
  // symbol, so the full indexes are collected in a table of their own.
  if (otd->num_elf_sections > (SHN_FILE_LORESERVE & 0xffff)) {
    flinfo.shndx_buffer_capacity = 2 * max_sym_count + otd->num_elf_sections + 1000;
    flinfo.shndx_buffer = static_cast<uint32_t *>(kodo_zmalloc2(flinfo.shndx_buffer_capacity, sizeof(uint32_t)));
    if (!flinfo.shndx_buffer) return false;
  }

  // ELF wants a null symbol at index 0. The section symbols follow it, ahead of the symbols of the
  // inputs.
  if (info->strip != strip_all || emit_relocs) {
    elf_internal_sym elfsym{};
    elfsym.st_shndx = SHN_UNDEF;
    if (elf_link_output_sym(&flinfo, nullptr, &elfsym, &kodo_und_section, nullptr) != 1) return false;
    for (unsigned i = 1; i < otd->num_elf_sections; i++) {
      elf_internal_shdr *hdr = otd->elf_sect_ptr[i];
      kodo_section *o = hdr ? hdr->section : nullptr;
      // A header may name a section without being that section's main header; this check gives
      // each section one symbol.
      if (!o || elf_sec_data(o)->this_idx != static_cast<int>(i)) continue;
      // Must be read before the symbol is written, as writing it moves the count on.
      o->target_index = static_cast<int>(abfd->symbol_count);
      elfsym = elf_internal_sym{};
      elfsym.st_info = static_cast<unsigned char>(elf_st_info(STB_LOCAL, STT_SECTION));
      elfsym.st_shndx = i;
      // Symbol values in relocatable output are relative to their section, so a section's own
      // symbol is 0 there.
      elfsym.st_value = info->relocatable ? 0 : o->vma;
      if (elf_link_output_sym(&flinfo, nullptr, &elfsym, o, nullptr) != 1) return false;
    }
  }

  // A maximum of zero leaves the buffer null, here and in the blocks that follow.
  if (max_contents_size) {
    flinfo.contents_buffer = static_cast<unsigned char *>(kodo_malloc(max_contents_size));
    if (!flinfo.contents_buffer) return false;
  }
  if (max_external_reloc_size) {
    flinfo.external_relocs_buffer = static_cast<unsigned char *>(kodo_malloc(max_external_reloc_size));
    if (!flinfo.external_relocs_buffer) return false;
  }
  if (max_internal_reloc_count) {
    // The internal form may need several entries for one external relocation, hence the factor.
    flinfo.internal_relocs_buffer = static_cast<elf_internal_rela *>(
        kodo_malloc2(static_cast<kodo_size_type>(max_internal_reloc_count) * bed->size_info->int_rels_per_ext_rel,
                     sizeof(elf_internal_rela)));
    if (!flinfo.internal_relocs_buffer) return false;
  }
  if (max_sym_count) {
    flinfo.external_syms_buffer = static_cast<unsigned char *>(kodo_malloc2(max_sym_count, bed->size_info->sizeof_sym));
    flinfo.internal_syms_buffer =
        static_cast<elf_internal_sym *>(kodo_malloc2(max_sym_count, sizeof(elf_internal_sym)));
    flinfo.local_indexes = static_cast<int64_t *>(kodo_malloc2(max_sym_count, sizeof(int64_t)));
    flinfo.local_sections = static_cast<kodo_section **>(kodo_malloc2(max_sym_count, sizeof(kodo_section *)));
    if (!flinfo.external_syms_buffer || !flinfo.internal_syms_buffer || !flinfo.local_indexes || !flinfo.local_sections)
      return false;
  }
  if (max_sym_shndx_count) {
    flinfo.local_shndx_buffer = static_cast<uint32_t *>(kodo_malloc2(max_sym_shndx_count, sizeof(uint32_t)));
    if (!flinfo.local_shndx_buffer) return false;
  }

  // Measures the thread-local segment, from the first such section through the unbroken run of
  // thread-local sections after it.
  if (htab->tls_sec) {
    kodo_vma base = htab->tls_sec->vma, end = 0;
    for (kodo_section *sec = htab->tls_sec; sec && (sec->flags & SEC_THREAD_LOCAL); sec = sec->next) {
      kodo_size_type size = sec->size;
      // A section without contents may not have its size set, in which case the end of its last
      // link order serves instead.
      if (size == 0 && !(sec->flags & SEC_HAS_CONTENTS)) {
        kodo_link_order *o = sec->map_tail.link_order;
        if (o) size = o->offset + o->size;
      }
      end = sec->vma + size;
    }
    // The end is rounded up to the first section's alignment. A base of 0x1000, an end of 0x1034
    // and an alignment of 16 give 0x1040 less 0x1000, a size of 0x40.
    kodo_vma align = kodo_vma{1} << htab->tls_sec->alignment_power;
    htab->tls_size = ((end + align - 1) & ~(align - 1)) - base;
  }

  // Done for all sections before any input is written, because an input is processed as a whole
  // and may feed several output sections.
  for (kodo_section *o = abfd->sections; o; o = o->next)
    if (!elf_fixup_link_order(abfd, o)) return false;

  // Every input once, when its first section is met.
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) sub->output_has_begun = 0;
  unsigned oclass = bed->size_info->elfclass;
  for (kodo_section *o = abfd->sections; o; o = o->next)
    for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
      if (p->type == kodo_indirect_link_order) {
        kodo_file *sub = p->u.indirect.section->owner;
        if (sub && is_elf_file(sub) && get_elf_backend_data(sub)->size_info->elfclass == oclass) {
          // The call handles the entire input file, so the flag makes the link orders for its
          // other sections do nothing. Inputs that are not ELF or are of another class fall
          // through to the generic handling, one link order at a time.
          if (!sub->output_has_begun) {
            if (!elf_link_input_kodo(&flinfo, sub)) return false;
            sub->output_has_begun = 1;
          }
          continue;
        }
      }
      if (p->type == kodo_section_reloc_link_order || p->type == kodo_symbol_reloc_link_order) {
        if (!elf_reloc_link_order(abfd, info, o, p)) return false;
      } else if (!_kodo_default_link_order(abfd, info, o, p)) {
        return false;
      }
    }

  if (!info->reduce_memory_overheads) elf_free_symbufs(info);
  // Every section's contents are written: unless the dynamic relocations
  // are to be sorted by them, the symbols to come get the link orders' memory.
  bool sort_dynamic_relocs = dynamic && info->combreloc && dynobj;
  if (!sort_dynamic_relocs) kodo_free_link_orders(abfd);
  // The merged sections are written and the symbols in them moved: the
  // merging tables go too.
  if (htab->merge_info) elf_free_merge_info(htab->merge_info, true);
  htab->merge_info = nullptr;

  // The local pass writes few symbols, if any: it reads the entries alone,
  // not their names and sections.
  elf_extsym_pass eoinfo{false, true, &flinfo};
  // None is written when no entry was made local.
  if (htab->some_forced_local) {
    kodo_hash_walk_reads local_reads{htab->root.table.entry_size, nullptr};
    kodo_hash_traverse_reading(&htab->root.table, output_local_extsym, &eoinfo, &local_reads);
  }
  // The walk does not report failure itself; the callback leaves it in this field.
  if (eoinfo.failed) return false;
  if (bed->output_arch_local_syms &&
      !bed->output_arch_local_syms(abfd, info, &flinfo, reinterpret_cast<void *>(elf_link_output_sym)))
    return false;

  // ELF puts local symbols before global ones and keeps the index of the first global in sh_info.
  // The count is exactly that index now, so no local symbol may be written after this line.
  symtab_hdr->sh_info = abfd->symbol_count;

  // Fills in the local part of the dynamic symbol table: section symbols first, then the local
  // symbols that were entered for dynamic use.
  if (dynamic && flinfo.dynsym_section && flinfo.dynsym_section->output_section &&
      !kodo_is_abs_section(flinfo.dynsym_section->output_section) && flinfo.dynsym_section->contents) {
    kodo_section *dynsym = flinfo.dynsym_section;
    size_t symsz = bed->size_info->sizeof_sym;
    int64_t last_local = 0;
    if (info->shared || htab->is_relocatable_executable) {
      for (kodo_section *s = abfd->sections; s; s = s->next) {
        int dynindx = elf_sec_data(s)->dynindx;
        // Zero or less means that the section has no dynamic symbol.
        if (dynindx <= 0) continue;
        elf_internal_sym sym{};
        sym.st_info = static_cast<unsigned char>(elf_st_info(STB_LOCAL, STT_SECTION));
        sym.st_shndx = static_cast<uint32_t>(elf_sec_data(s)->this_idx);
        KODO_ASSERT(elf_sec_data(s)->this_idx > 0);
        if (!check_dynsym(abfd, &sym)) return false;
        sym.st_value = s->vma;
        // An entry that would end past the table is not written. With 24-byte symbols and a table
        // of 120 bytes, index 4 just fits and index 5 does not.
        if (static_cast<uint64_t>(dynindx) * symsz + symsz <= dynsym->size)
          bed->size_info->swap_symbol_out(abfd, &sym, dynsym->contents + dynindx * symsz, nullptr);
        if (dynindx > last_local) last_local = dynindx;
      }
    }
    for (elf_link_local_dynamic_entry *e = htab->dynlocal; e; e = e->next) {
      elf_internal_sym sym = e->isym;
      // The low two bits hold the visibility; clearing them makes it the default one.
      sym.st_other &= ~3u;
      kodo_section *s = kodo_section_from_elf_index(e->input_bfd, e->isym.st_shndx);
      // A symbol whose index leads to no section keeps its value and index as they are.
      if (s) {
        kodo_section *os = s->output_section;
        if (os) {
          sym.st_shndx = static_cast<uint32_t>(elf_sec_data(os)->this_idx);
          if (!check_dynsym(abfd, &sym)) return false;
          // Turns a value relative to the input section into an address: 0x8 in a section at
          // offset 0x100 of an output section at 0x2000 becomes 0x2108.
          sym.st_value += os->vma + s->output_offset;
        }
      }
      if (e->dynindx >= 0 && static_cast<uint64_t>(e->dynindx) * symsz + symsz <= dynsym->size)
        bed->size_info->swap_symbol_out(abfd, &sym, dynsym->contents + e->dynindx * symsz, nullptr);
      if (e->dynindx > last_local) last_local = e->dynindx;
    }
    // One past the last local index. With no local dynamic symbols this is 1, as index 0 is the
    // null symbol.
    elf_sec_data(dynsym->output_section)->this_hdr.sh_info = static_cast<uint32_t>(last_local + 1);
  }

  // The second pass writes the remaining symbols, which therefore follow the locals counted in
  // sh_info.
  eoinfo.local_pass = false;
  elf_link_hash_traverse(htab, elf_link_output_extsym, &eoinfo);
  if (eoinfo.failed) return false;
  if (bed->output_arch_syms &&
      !bed->output_arch_syms(abfd, info, &flinfo, reinterpret_cast<void *>(elf_link_output_sym)))
    return false;

  // Writes out what is still buffered. After this the table's size is final, and OFF can move past
  // it.
  if (!elf_link_flush_output_syms(&flinfo, bed)) return false;
  off += static_cast<int64_t>(symtab_hdr->sh_size);

  elf_internal_shdr *symstrtab_hdr = &otd->strtab_hdr;
  // A name in this header shows that an extended index section was planned.
  if (otd->symtab_shndx_hdr.sh_name != 0) {
    elf_internal_shdr *sh = &otd->symtab_shndx_hdr;
    sh->sh_type = SHT_SYMTAB_SHNDX;
    sh->sh_entsize = 4;
    // The table runs parallel to the symbol table, with one 4-byte entry for each symbol. If
    // entries are due but no buffer was made, the link fails.
    kodo_size_type amt = static_cast<kodo_size_type>(abfd->symbol_count) * 4;
    sh->sh_size = amt;
    sh->sh_addralign = 4;
    off = _kodo_elf_assign_file_position_for_section(sh, off, true);
    if (amt && (!flinfo.shndx_buffer || kodo_seek(abfd, static_cast<kodo_file_ptr>(sh->sh_offset), SEEK_SET) != 0 ||
                kodo_bwrite(flinfo.shndx_buffer, amt, abfd) != amt))
      return false;
  }

  symstrtab_hdr->sh_type = SHT_STRTAB;
  symstrtab_hdr->sh_flags = 0;
  symstrtab_hdr->sh_addr = 0;
  // The size is known only now, because each symbol written could add a name.
  symstrtab_hdr->sh_size = _kodo_stringtab_size(flinfo.symbol_strings);
  symstrtab_hdr->sh_entsize = 0;
  symstrtab_hdr->sh_link = 0;
  symstrtab_hdr->sh_info = 0;
  symstrtab_hdr->sh_addralign = 1;
  off = _kodo_elf_assign_file_position_for_section(symstrtab_hdr, off, true);
  otd->next_file_pos = off;
  if (abfd->symbol_count > 0) {
    if (kodo_seek(abfd, static_cast<kodo_file_ptr>(symstrtab_hdr->sh_offset), SEEK_SET) != 0 ||
        !_kodo_stringtab_emit(abfd, flinfo.symbol_strings))
      return false;
  }

  for (kodo_section *o = abfd->sections; o; o = o->next) {
    if (!(o->flags & SEC_RELOC)) continue;
    elf_section_data *esdo = elf_sec_data(o);
    if (elf_section_extra *x = elf_rel_hashes(esdo) ? esdo->extra : nullptr) {
      // The counts are those reached while relocations were written. The second header's symbols
      // start right after the main header's in the shared array.
      elf_link_adjust_relocs(abfd, &esdo->rel_hdr, x->rel_count, x->rel_hashes);
      if (x->rel_hdr2) elf_link_adjust_relocs(abfd, x->rel_hdr2, x->rel_count2, x->rel_hashes + x->rel_count);
    }
    // The generic writer must not write them again.
    o->reloc_count = 0;
  }

  size_t relativecount = 0;
  kodo_section *reldyn = nullptr;
  if (sort_dynamic_relocs) {
    // Has to run before the link orders are freed, since it finds the relocations through them.
    relativecount = elf_link_sort_relocs(abfd, info, &reldyn);
    kodo_free_link_orders(abfd);
  }

  // Comes before the loop that copies dynobj's sections to the file, because it changes `.dynamic'
  // in memory only. The same holds for the backend's finishing hook below.
  if (dynamic && !fix_dynamic(abfd, info, relativecount, reldyn)) return false;

  if (dynobj) {
    if (bed->finish_dynamic_sections && !bed->finish_dynamic_sections(abfd, info)) return false;
    // Looks for the tag in the finished section and warns once; the link still succeeds.
    if (info->warn_shared_textrel && info->shared) {
      kodo_section *o = kodo_get_section_by_name(dynobj, ".dynamic");
      if (o && o->contents) {
        size_t dynsize = bed->size_info->sizeof_dyn;
        for (unsigned char *p = o->contents; p + dynsize <= o->contents + o->size; p += dynsize) {
          elf_internal_dyn dyn;
          bed->size_info->swap_dyn_in(dynobj, p, &dyn);
          if (dyn.d_tag == DT_TEXTREL) {
            info->callbacks->einfo(_("%P: warning: creating a DT_TEXTREL in a shared object.\n"));
            break;
          }
        }
      }
    }
    // Copies the sections that the linker itself created from memory to their places in the
    // output. Those without contents, size or a real output section are passed over.
    for (kodo_section *o = dynobj->sections; o; o = o->next) {
      if (!(o->flags & SEC_HAS_CONTENTS) || o->size == 0 || !o->output_section ||
          kodo_is_abs_section(o->output_section) || !(o->flags & SEC_LINKER_CREATED))
        continue;
      // These two have writers of their own, called further down.
      if (o == htab->stab_info.stabstr || o == htab->eh_info.hdr_section) continue;
      // The dynamic string table is written from the table held in the hash table and not from the
      // section's contents.
      if (strcmp(o->name, ".dynstr") == 0 && elf_sec_data(o->output_section)->this_hdr.sh_type == SHT_STRTAB) {
        if (kodo_seek(abfd, o->output_section->filepos + static_cast<kodo_file_ptr>(o->output_offset), SEEK_SET) != 0 ||
            !_kodo_elf_strtab_emit(abfd, htab->dynstr))
          return false;
      } else {
        if (!o->contents) continue;
        if (!kodo_set_section_contents(abfd, o->output_section, o->contents,
                                       static_cast<kodo_file_ptr>(o->output_offset), o->size))
          return false;
      }
    }
  }

  if (info->relocatable) {
    // The callback has no return value to give, so it reports failure through this flag.
    bool failed = false;
    kodo_map_over_sections(abfd, kodo_elf_set_group_contents, &failed);
    if (failed) return false;
  }

  if (htab->stab_info.stabstr && !_kodo_write_stab_strings(abfd, &htab->stab_info)) return false;
  if (info->eh_frame_hdr && !_kodo_elf_write_section_eh_frame_hdr(abfd, info)) return false;

  otd->is_link_output = true;
  if (attr_section && attr_size) {
    // Built now at the size measured at the start; the attributes must not change in between, or
    // the bytes would not fit the space laid out for them.
    auto *contents = static_cast<unsigned char *>(kodo_malloc(attr_size));
    if (!contents) return false;
    kodo_elf_set_obj_attr_contents(abfd, contents, attr_size);
    bool ok = kodo_set_section_contents(abfd, attr_section, contents, 0, attr_size);
    // Freed before the result is examined, so that a failed write does not leak the buffer.
    free(contents);
    if (!ok) return false;
  }
  return true;
}
