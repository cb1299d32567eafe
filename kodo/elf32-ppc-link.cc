// 32-bit PowerPC links: the extended link hash table, small common symbols
// moved into ".sbss", and the relocation scan that counts GOT entries, PLT
// uses, small-data pointer slots and dynamic relocations (undone for
// sections that garbage collection removes).
#include <cstdlib>
#include <cstring>

#include "kodo/elf32-ppc-link.h"
#include "quill/objalloc.h"

// Keeps the PowerPC state of a link in one hash table and works out from the input relocations
// what the output will need before it is laid out. The table comes first; the GOT and glink
// sections are made when something first asks for them, in the file held as dynobj.
// ppc_elf_check_relocs then walks each section's relocations and records needs on global symbols
// or, for locals, in per-file arrays. ppc_elf_gc_sweep_hook walks a removed section's relocations
// again to lower those counts, and ppc_elf_copy_indirect_symbol merges the records of two symbols
// that turn out to be one.
kodo_hash_entry *ppc_elf_link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  // A caller may pass in memory it has already allocated. Without it the full PowerPC entry size
  // is taken here, because the base initialiser gets the same block and the fields beyond the base
  // part are written afterwards.
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(ppc_elf_link_hash_entry)));
    if (!entry) return nullptr;
  }
  entry = _kodo_elf_link_hash_newfunc(entry, table, string);
  if (entry) {
    auto *e = reinterpret_cast<ppc_elf_link_hash_entry *>(entry);
    e->dyn_relocs = nullptr;
    e->tls_mask = 0;
    e->has_sda_refs = 0;
  }
  return entry;
}

// The block starts zeroed, so section pointers such as got, glink and sbss begin as null, which
// the functions below read as "not made yet". The caller gets a pointer to the embedded root;
// ppc_elf_link_hash_table_free casts it back, so the ELF part and its root must stay at the very
// start of the structure.
kodo_link_hash_table *ppc_elf_link_hash_table_create(kodo_file *abfd) {
  auto *ret = static_cast<ppc_elf_link_hash_table *>(kodo_zmalloc(sizeof(ppc_elf_link_hash_table)));
  if (!ret) return nullptr;
  if (!_kodo_elf_link_hash_table_init(&ret->elf, abfd, ppc_elf_link_hash_newfunc, sizeof(ppc_elf_link_hash_entry),
                                      PPC32_ELF_DATA)) {
    free(ret);
    return nullptr;
  }
  ret->elf.init_plt_refcount.refcount = 0;
  ret->elf.init_plt_refcount.list = nullptr;
  ret->elf.init_plt_offset.offset = 0;
  ret->elf.init_plt_offset.list = nullptr;
  ret->sdata[0].name = ".sdata";
  ret->sdata[0].sym_name = "_SDA_BASE_";
  ret->sdata[0].bss_name = ".sbss";
  ret->sdata[1].name = ".sdata2";
  ret->sdata[1].sym_name = "_SDA2_BASE_";
  ret->sdata[1].bss_name = ".sbss2";
  ret->plt_entry_size = 12;
  ret->plt_slot_size = 8;
  ret->plt_initial_entry_size = 72;
  return &ret->elf.root;
}

// Releases the PowerPC parts first and the base table last, since the base call ends the use of
// the memory that holds these fields. Null is accepted and does nothing.
void ppc_elf_link_hash_table_free(kodo_link_hash_table *hash) {
  if (!hash) return;
  auto *htab = reinterpret_cast<ppc_elf_link_hash_table *>(hash);
  ppc_relax_state_free(htab->relax);
  htab->relax = nullptr;
  if (htab->global_plt_pool) objalloc_free(htab->global_plt_pool);
  htab->global_plt_pool = nullptr;
  // Deletes only the maps from symbol to slot list. The slot records they point to were allocated
  // from the input files' memory in elf_create_pointer_linker_section and must not be freed here.
  for (elf_linker_section &lsect : htab->sdata) {
    delete lsect.global_pointers;
    lsect.global_pointers = nullptr;
  }
  _kodo_elf_link_hash_table_free(hash);
}

// Redirects a small common symbol by changing the section and value that the caller goes on to
// use. With a gp_size of 8, a common symbol of 8 bytes moves to ".sbss" and one of 12 bytes stays
// an ordinary common. False is returned only when the section can't be made.
bool ppc_elf_add_symbol_hook(kodo_file *abfd, kodo_link_info *info, elf_internal_sym *sym, const char **, uint32_t *,
                             kodo_section **secp, kodo_vma *valp) {
  if (sym->st_shndx == SHN_COMMON && !info->relocatable && is_ppc_elf(info->output_file) &&
      sym->st_size <= elf_tdata(abfd)->gp_size) {
    ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
    if (!htab) return true;
    if (!htab->sbss) {
      if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
      // SEC_IS_COMMON keeps the symbol a common one in its new section, so its value is still a
      // size and not an offset; that is why the value set below is st_size.
      htab->sbss = kodo_make_section_anyway_with_flags(htab->elf.dynobj, ".sbss", SEC_IS_COMMON | SEC_LINKER_CREATED);
      if (!htab->sbss) return false;
    }
    *secp = htab->sbss;
    *valp = sym->st_size;
  }
  if (elf_st_type(sym->st_info) == STT_GNU_IFUNC && is_elf_file(info->output_file))
    elf_tdata(info->output_file)->has_ifunc_symbols = true;
  return true;
}

// ------------------------------------------------------------- sections

namespace {

// Needs a hash table that exists, which callers check beforehand. The generic code makes ".got"
// and ".rela.got", and they are then found by name, so a missing one after success is an internal
// error and aborts instead of returning false.
bool ppc_elf_create_got(kodo_file *abfd, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!_kodo_elf_create_got_section(abfd, info)) return false;
  kodo_section *s = kodo_get_section_by_name(abfd, ".got");
  if (!s) KODO_ABORT("ppc_elf_create_got");
  htab->got = s;
  // The old layout executes the GOT's first word.
  if (!kodo_set_section_flags(abfd, s,
                              SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED))
    return false;
  htab->relgot = kodo_get_section_by_name(abfd, ".rela.got");
  if (!htab->relgot) KODO_ABORT("ppc_elf_create_got");
  return true;
}

// Makes the call stub section and the PLT and relocation sections for ifuncs. Callers test
// htab->glink first, so the set is made once, whether the first need comes from the relocation
// scan or from the dynamic sections.
bool ppc_elf_create_glink(kodo_file *abfd, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  kodo_section *s = kodo_make_section_anyway_with_flags(
      abfd, ".glink",
      SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
  if (!s) return false;
  // The alignment is a power of two: 4 means 16 bytes here and for ".iplt", while the 2 given to
  // ".rela.iplt" means 4 bytes.
  s->alignment_power = 4;
  htab->glink = s;
  s = kodo_make_section_anyway_with_flags(abfd, ".iplt", SEC_ALLOC | SEC_LINKER_CREATED);
  if (!s) return false;
  s->alignment_power = 4;
  htab->iplt = s;
  s = kodo_make_section_with_flags(
      abfd, ".rela.iplt", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
  if (!s) return false;
  s->alignment_power = 2;
  htab->reliplt = s;
  return true;
}

}  // namespace

// The GOT and glink may already exist from the relocation scan, hence the tests. The generic call
// has to come before the lookups by name, because it makes the ".dynbss", ".rela.bss", ".rela.plt"
// and ".plt" sections that they search for.
bool ppc_elf_create_dynamic_sections(kodo_file *abfd, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return false;
  if (!htab->got && !ppc_elf_create_got(abfd, info)) return false;
  if (!_kodo_elf_create_dynamic_sections(abfd, info)) return false;
  if (!htab->glink && !ppc_elf_create_glink(abfd, info)) return false;
  htab->dynbss = kodo_get_section_by_name(abfd, ".dynbss");
  kodo_section *s = kodo_make_section_anyway_with_flags(abfd, ".dynsbss", SEC_ALLOC | SEC_LINKER_CREATED);
  if (!s) return false;
  htab->dynsbss = s;
  // Copy relocations belong to an output at a fixed address, so only there are these two sections
  // set up. In a position-independent output relbss and relsbss are left as they were, null from
  // the zeroed table.
  if (!info->shared) {
    htab->relbss = kodo_get_section_by_name(abfd, ".rela.bss");
    s = kodo_make_section_with_flags(
        abfd, ".rela.sbss",
        SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
    if (!s) return false;
    s->alignment_power = 2;
    htab->relsbss = s;
  }
  htab->relplt = kodo_get_section_by_name(abfd, ".rela.plt");
  htab->plt = s = kodo_get_section_by_name(abfd, ".plt");
  if (!s) KODO_ABORT("ppc_elf_create_dynamic_sections");
  // No contents: the old layout; the new one makes it loaded data.
  return kodo_set_section_flags(abfd, s, SEC_ALLOC | SEC_CODE | SEC_LINKER_CREATED);
}

// ------------------------------------------------------------ helpers

bool is_branch_reloc(unsigned r_type) {
  // Takes in absolute and relative branches as well as the PLT and local forms, so it is wider
  // than is_pc_branch_reloc. The scan and the sweep both use it to pick the uses of a local ifunc
  // that count in a position-independent output, and must agree on it.
  switch (r_type) {
    case R_PPC_ADDR24:
    case R_PPC_ADDR14:
    case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN:
    case R_PPC_REL24:
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN:
    case R_PPC_PLTREL24:
    case R_PPC_LOCAL24PC: return true;
    default: return false;
  }
}

// Picks the plain relative branches, which may go through the PLT even in a position-independent
// output. R_PPC_PLTREL24 and R_PPC_LOCAL24PC are relative too, but the scan gives them cases of
// their own.
bool is_pc_branch_reloc(unsigned r_type) {
  switch (r_type) {
    case R_PPC_REL24:
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN: return true;
    default: return false;
  }
}

// Tells whether a relocation needs work at run time even when its symbol binds locally. A relative
// one does not, as both ends move together when the output is loaded. A thread-pointer offset is
// fixed at link time only in an executable, whose TLS block has a known place. Anything else holds
// an address that depends on where the output is loaded.
bool must_be_dyn_reloc(kodo_link_info *info, unsigned r_type) {
  switch (r_type) {
    case R_PPC_REL24:
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN:
    case R_PPC_REL32: return false;
    case R_PPC_TPREL32:
    case R_PPC_TPREL16:
    case R_PPC_TPREL16_LO:
    case R_PPC_TPREL16_HI:
    case R_PPC_TPREL16_HA: return !info->executable;
    default: return true;
  }
}

// The pool of the records of global symbols' PLT lists, made when first
// needed; null when the host gives no memory.
static objalloc *global_plt_pool(ppc_elf_link_hash_table *htab) {
  if (!htab->global_plt_pool) htab->global_plt_pool = objalloc_create();
  return htab->global_plt_pool;
}

// A PLT record is keyed by section and addend, but the section counts only from 32768 up. Such an
// addend comes from large-model position-independent code whose base register points into its own
// file's ".got2", so stubs can't be shared between files. With addend 0, two files find the same
// record; with 32768 each finds the one for its own ".got2".
plt_entry *find_plt_ent(plt_entry **plist, kodo_section *sec, kodo_vma addend) {
  if (addend < 32768) sec = nullptr;
  for (plt_entry *ent = *plist; ent; ent = ent->next)
    if (ent->sec == sec && plt_addend(ent) == addend) return ent;
  return nullptr;
}

// Adds one use to the record with this key, making the record if there is none. The section is
// dropped by the same rule as in find_plt_ent, or later lookups would miss it. A null pool is an
// error only if a record must be made; an existing one is still counted.
bool update_plt_info(objalloc *pool, plt_entry **plist, kodo_section *sec, kodo_vma addend) {
  if (addend < 32768) sec = nullptr;
  plt_entry *ent;
  for (ent = *plist; ent; ent = ent->next)
    if (ent->sec == sec && plt_addend(ent) == addend) break;
  if (!ent) {
    ent = pool ? static_cast<plt_entry *>(objalloc_alloc(pool, sizeof(plt_entry))) : nullptr;
    if (!ent) {
      kodo_set_error(kodo_error_no_memory);
      return false;
    }
    ent->next = *plist;
    ent->sec = sec;
    ent->addend = static_cast<int32_t>(addend);
    // Starts at zero because the shared increment below adds the first use, so a new record leaves
    // here with a count of 1.
    ent->plt.refcount = 0;
    ent->glink_offset = 0;
    *plist = ent;
  }
  ent->plt.refcount += 1;
  return true;
}

// Local symbols have no hash entry, so each file gets one zeroed block with a 64-bit GOT count, a
// PLT list head and a mask byte per local. With 10 locals and 8-byte pointers that is 10 * 17 =
// 170 bytes. The index must be below sh_info, the number of locals. Returns the symbol's PLT list
// head, or null if memory runs out.
plt_entry **update_local_sym_info(kodo_file *abfd, elf_internal_shdr *symtab_hdr, unsigned long r_symndx,
                                  int tls_type) {
  if (!elf_tdata(abfd)->local_got) {
    kodo_size_type n = symtab_hdr->sh_info;
    // At least one element is asked for, so that a file with no locals still gets a block and null
    // can only mean failure.
    void *block = kodo_zalloc2(abfd, n ? n : 1, sizeof(int64_t) + sizeof(plt_entry *) + 1);
    if (!block) return nullptr;
    elf_tdata(abfd)->local_got = block;
  }
  local_tls_masks(abfd)[r_symndx] |= static_cast<unsigned char>(tls_type);
  // A PLT use of an ifunc only sets its mask bit here; the caller counts it in the returned list,
  // and counting it as a GOT use would reserve an entry nobody reads.
  if (tls_type != PLT_IFUNC) local_got_refcounts(abfd)[r_symndx] += 1;
  return &local_plt_heads(abfd)[r_symndx];
}

namespace {

// Returns false in every case, so that a caller can report the relocation and fail in a single
// return statement.
bool bad_shared_reloc(kodo_file *abfd, unsigned r_type) {
  kodo_error_handler(_("%B: relocation %s cannot be used when making a shared object"), abfd,
                     ppc_elf_howto_table[r_type] ? ppc_elf_howto_table[r_type]->name : "?");
  kodo_set_error(kodo_error_bad_value);
  return false;
}

// Finds or creates the base symbol of a small-data area and stores it in lsect->sym, which callers
// test to do this once. It is marked as referenced from a regular file and then forced local, so
// that each output keeps its own base.
bool create_sdata_sym(kodo_link_info *info, elf_linker_section *lsect) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(&htab->elf, lsect->sym_name, true, false, true);
  if (!h) return false;
  lsect->sym = h;
  // An entry the lookup has just made has the type "new" and must be claimed as an ELF symbol; one
  // that an input already named keeps its state.
  if (h->root.type == kodo_link_hash_new) h->non_elf = 0;
  h->ref_regular = 1;
  _kodo_elf_link_hash_hide_symbol(info, h, true);
  return true;
}

// The caller's flags carry only what differs between the areas: nothing for ".sdata" and
// SEC_READONLY for ".sdata2". The section goes into dynobj, and this file takes that role if no
// other has yet.
bool ppc_elf_create_linker_section(kodo_file *abfd, kodo_link_info *info, uint32_t flags, elf_linker_section *lsect) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  flags |= SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
  kodo_section *s = kodo_make_section_anyway_with_flags(htab->elf.dynobj, lsect->name, flags);
  if (!s) return false;
  s->alignment_power = 2;
  lsect->section = s;
  return create_sdata_sym(info, lsect);
}

// Reserves a 4-byte slot in the small-data area to hold the address of symbol plus addend. Globals
// keep their slot lists in a map on the area, locals in an array on the file, indexed by symbol
// number. The area's section must exist already, since its size gives the offset of the slot.
bool elf_create_pointer_linker_section(kodo_file *abfd, elf_linker_section *lsect, elf_link_hash_entry *h,
                                       const elf_internal_rela *rel) {
  elf_linker_section_pointers **ptr_linker_section_ptr;
  if (h) {
    if (!lsect->global_pointers) lsect->global_pointers = new std::remove_pointer_t<decltype(lsect->global_pointers)>;
    // Indexing the map enters a null list head for a symbol seen for the first time, which the
    // search below treats as an empty list.
    ptr_linker_section_ptr = &(*lsect->global_pointers)[h];
  } else {
    KODO_ASSERT(is_ppc_elf(abfd));
    ppc_elf_obj_tdata *t = ppc_elf_tdata(abfd);
    if (!t->linker_section_pointers) {
      kodo_size_type n = elf_tdata(abfd)->symtab_hdr.sh_info;
      t->linker_section_pointers =
          static_cast<elf_linker_section_pointers **>(kodo_zalloc2(abfd, n ? n : 1, sizeof(void *)));
      if (!t->linker_section_pointers) return false;
    }
    ptr_linker_section_ptr = &t->linker_section_pointers[rel->r_info >> 8];
  }
  // A repeated reference with the same addend shares the slot; without this check every reference
  // would take four more bytes.
  if (elf_find_pointer_linker_section(*ptr_linker_section_ptr, static_cast<kodo_vma>(rel->r_addend), lsect))
    return true;
  auto *p = static_cast<elf_linker_section_pointers *>(kodo_alloc(abfd, sizeof(elf_linker_section_pointers)));
  if (!p) return false;
  p->next = *ptr_linker_section_ptr;
  p->addend = static_cast<kodo_vma>(rel->r_addend);
  p->lsect = lsect;
  *ptr_linker_section_ptr = p;
  // The slot starts at the old end of the section: if its size is 8, this slot gets offset 8 and
  // the size becomes 12. The offset must be read before the size grows.
  p->offset = lsect->section->size;
  lsect->section->size += 4;
  return true;
}

// The records of the PLT lists of a file's global symbols, which every
// call and GOT reference the scan meets looks through: the symbols were
// entered just before and are at hand, but with thousands of inputs their
// records lie anywhere in memory.  Those of all the file's symbols are
// asked for when its first section is scanned; of a large file only the
// first ones, which would otherwise be gone from the cache before their use.
void prefetch_plt_lists(elf_link_hash_entry **sym_hashes, size_t count) {
  // This is a hint and changes no result. The entries are read as they stand, without following
  // indirect links, and those that are null or have an empty PLT list are skipped.
  for (size_t i = 0; i < count && i < elf_file_prefetch_limit; i++) {
    const elf_link_hash_entry *h = sym_hashes[i];
    if (h && h->plt.list) kodo_prefetch(h->plt.list);
  }
}

// Accepts null for a local symbol, which needs no mark. For a global it also sets non_got_ref, as
// a small-data reference reaches the symbol directly and not through a GOT entry.
void mark_sda(elf_link_hash_entry *h) {
  if (h) {
    ppc_elf_hash_entry(h)->has_sda_refs = 1;
    h->non_got_ref = 1;
  }
}

}  // namespace

// Counts are added, not set, so a section must be scanned only once or its needs double. Any
// failure returns false at once and leaves the counts made so far in place.
bool ppc_elf_check_relocs(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, const elf_internal_rela *relocs) {
  // A relocatable link passes relocations on to a later link, and sections that aren't loaded,
  // such as debug data, need no GOT, PLT or run-time relocations. The sweep starts with the same
  // test, so it doesn't lower counts that were never raised.
  if (info->relocatable || !(sec->flags & SEC_ALLOC)) return true;
  KODO_ASSERT(is_ppc_elf(abfd));
  if (!ppc_elf_howto_table[R_PPC_ADDR32]) ppc_elf_howto_init();

  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return false;
  if (!htab->glink) {
    if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
    if (!ppc_elf_create_glink(htab->elf.dynobj, info)) return false;
  }
  // Looked up without being created, so this is null when no input has named the symbol, and no
  // global entry can then match it in the test below.
  elf_link_hash_entry *tga = elf_link_hash_lookup(&htab->elf, "__tls_get_addr", false, false, true);
  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(abfd)->sym_hashes;
  kodo_section *got2 = kodo_get_section_by_name(abfd, ".got2");
  kodo_section *sreloc = nullptr;
  size_t nlocals = symtab_hdr->sh_info;
  size_t nsyms = elf_symbol_count(abfd);
  // Remembering the last file makes the prefetch run at that file's first section and not again
  // for the sections that follow it.
  if (htab->plt_ahead_file != abfd) {
    htab->plt_ahead_file = abfd;
    if (sym_hashes && nsyms > nlocals) prefetch_plt_lists(sym_hashes, nsyms - nlocals);
  }

  const elf_internal_rela *rel_end = relocs + sec->reloc_count;
  for (const elf_internal_rela *rel = relocs; rel < rel_end; rel++) {
    // The symbol index is in the bits above the low eight and the type is in those eight: an
    // r_info of 0x50a means symbol 5 and type 10.
    unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> 8);
    unsigned r_type = static_cast<unsigned>(rel->r_info & 0xff);
    elf_link_hash_entry *h = nullptr;
    elf_internal_sym *isym = nullptr;
    int tls_type = 0;

    if (r_symndx < nlocals) {
      isym = kodo_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
      if (!isym) return false;
    } else {
      // The array holds only globals, so the locals are subtracted: with 10 locals, symbol 12 is
      // sym_hashes[2]. An index past the symbol table or an empty slot means a damaged input and
      // stops the link.
      h = r_symndx < nsyms && sym_hashes ? sym_hashes[r_symndx - nlocals] : nullptr;
      if (!h) {
        kodo_error_handler(_("%B: bad symbol index: %lu"), abfd, r_symndx);
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      h = elf_follow_link(h);
      // Naming this symbol is enough to need a GOT, even if no GOT relocation follows, because
      // creating the section also defines the symbol.
      if (h && !htab->got && strcmp(h->root.root.string, "_GLOBAL_OFFSET_TABLE_") == 0) {
        if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
        if (!ppc_elf_create_got(htab->elf.dynobj, info)) return false;
        KODO_ASSERT(h == htab->elf.hgot);
      }
    }

    // The address of a local ifunc is known only after its resolver has run, so its uses go
    // through a PLT entry. In a position-independent output that holds for branches alone. The
    // switch below still runs for the same relocation and counts its other needs.
    if (isym && elf_st_type(isym->st_info) == STT_GNU_IFUNC && (!info->shared || is_branch_reloc(r_type))) {
      plt_entry **ifunc = update_local_sym_info(abfd, symtab_hdr, r_symndx, PLT_IFUNC);
      if (!ifunc) return false;
      if (r_type == R_PPC_PLTREL24) ppc_elf_tdata(abfd)->makes_plt_call = 1;
      kodo_vma addend = ppc_branch_plt_key(info, r_type, static_cast<kodo_vma>(rel->r_addend));
      if (!update_plt_info(abfd->pool, ifunc, got2, addend)) return false;
    }

    if (!isym && h && is_branch_reloc(r_type) && h == tga) {
      // A marker relocation just before a __tls_get_addr call ties it to the code that sets up its
      // argument. A call without one flags the section. The first relocation has no predecessor,
      // so it is tested separately to avoid reading before the array.
      unsigned prev = rel == relocs ? 0 : static_cast<unsigned>((rel - 1)->r_info & 0xff);
      if (rel == relocs || (prev != R_PPC_TLSGD && prev != R_PPC_TLSLD)) sec->has_tls_get_addr_call = 1;
    }

    if (r_type > 254) continue;

    // Counts one GOT use and notes its TLS kind; a kind of 0 is a plain entry and adds no bit. The
    // GOT section is made at the first use.
    auto got_use = [&](int kind) -> bool {
      if (!htab->got) {
        if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
        if (!ppc_elf_create_got(htab->elf.dynobj, info)) return false;
      }
      if (h) {
        h->got.refcount += 1;
        ppc_elf_hash_entry(h)->tls_mask |= static_cast<unsigned char>(kind);
        // At a fixed address the symbol may turn out to be an ifunc, which needs a PLT entry for
        // its address. The sweep therefore lowers this count together with the GOT count.
        if (!info->shared &&
            !update_plt_info(global_plt_pool(htab), reinterpret_cast<plt_entry **>(&h->plt.list), nullptr, 0))
          return false;
      } else if (!update_local_sym_info(abfd, symtab_hdr, r_symndx,
                                        kind | (isym && isym->st_shndx == SHN_ABS ? LOCAL_ABS : 0))) {
        return false;
      }
      return true;
    };

    // Counts a possible run-time relocation for the current one. In a position-independent output
    // it is wanted if the type requires it or if another module may supply the symbol; at a fixed
    // address only if the symbol is weak or has no regular definition so far. This errs on the
    // high side, since a later input may still define the symbol.
    auto dyn_reloc = [&]() -> bool {
      bool need = false;
      if (info->shared && (must_be_dyn_reloc(info, r_type) ||
                           (h && (!info->symbolic || h->root.type == kodo_link_hash_defweak || !h->def_regular))))
        need = true;
      else if (!info->shared && h && (h->root.type == kodo_link_hash_defweak || !h->def_regular))
        need = true;
      // An absolute local symbol has its value wherever the output is
      // loaded, as has a relocation that names no symbol.
      if (!need || (isym && (r_symndx == 0 || isym->st_shndx == SHN_ABS))) return true;
      if (!sreloc) {
        if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
        sreloc = _kodo_elf_make_dynamic_reloc_section(sec, htab->elf.dynobj, 2, abfd, true);
        if (!sreloc) return false;
      }
      ppc_elf_dyn_relocs **head;
      if (h) {
        head = &ppc_elf_hash_entry(h)->dyn_relocs;
      } else {
        // For a local symbol the record hangs on the section that defines it, not on the one that
        // holds the relocation. An index that names no section, as for special symbols, falls back
        // to the section being scanned.
        elf_internal_sym *lsym = kodo_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
        if (!lsym) return false;
        kodo_section *s = kodo_section_from_elf_index(abfd, lsym->st_shndx);
        if (!s) s = sec;
        elf_section_extra *x = elf_sec_extra(s->owner, elf_sec_data(s));
        if (!x) return false;
        head = reinterpret_cast<ppc_elf_dyn_relocs **>(&x->local_dynrel);
        ppc_elf_tdata(s->owner)->has_local_dynrel = 1;
      }
      ppc_elf_dyn_relocs *p = *head;
      // One section is scanned at a time and new records go in front, so if this section already
      // has a record for the symbol it is the first in the list and no search is needed.
      if (!p || p->sec != sec) {
        p = static_cast<ppc_elf_dyn_relocs *>(kodo_zalloc(htab->elf.dynobj, sizeof(ppc_elf_dyn_relocs)));
        if (!p) return false;
        p->next = *head;
        *head = p;
        p->sec = sec;
      }
      p->count += 1;
      // pc_count is the part of count that isn't needed if the symbol binds locally. Two
      // R_PPC_ADDR32 and one R_PPC_REL32 against a global in a shared object give a count of 3 and
      // a pc_count of 1.
      if (!must_be_dyn_reloc(info, r_type)) p->pc_count += 1;
      return true;
    };

    // Thread-pointer offsets work only if the module's TLS block is in the static area set up at
    // program start. Anything but an executable has to announce this, so that the dynamic linker
    // can refuse to load it late when there is no room.
    auto set_static_tls = [&]() {
      if (!info->executable) info->dt_flags |= DF_STATIC_TLS;
    };
    plt_entry **hplt = h ? reinterpret_cast<plt_entry **>(&h->plt.list) : nullptr;

    switch (r_type) {
      case R_PPC_GOT_TLSLD16:
      case R_PPC_GOT_TLSLD16_LO:
      case R_PPC_GOT_TLSLD16_HI:
      case R_PPC_GOT_TLSLD16_HA: tls_type = TLS_TLS | TLS_LD; goto dogottls;
      case R_PPC_GOT_TLSGD16:
      case R_PPC_GOT_TLSGD16_LO:
      case R_PPC_GOT_TLSGD16_HI:
      case R_PPC_GOT_TLSGD16_HA: tls_type = TLS_TLS | TLS_GD; goto dogottls;
      case R_PPC_GOT_TPREL16:
      case R_PPC_GOT_TPREL16_LO:
      case R_PPC_GOT_TPREL16_HI:
      case R_PPC_GOT_TPREL16_HA:
        set_static_tls();
        tls_type = TLS_TLS | TLS_TPREL;
        goto dogottls;
      case R_PPC_GOT_DTPREL16:
      case R_PPC_GOT_DTPREL16_LO:
      case R_PPC_GOT_DTPREL16_HI:
      case R_PPC_GOT_DTPREL16_HA:
        tls_type = TLS_TLS | TLS_DTPREL;
      dogottls:
        // The TLS forms set their kind and join the plain GOT cases here; the plain ones enter
        // below this line with the kind still 0 and leave the section's TLS flag alone.
        sec->has_tls_reloc = 1;
        [[fallthrough]];
      case R_PPC_GOT16:
      case R_PPC_GOT16_LO:
      case R_PPC_GOT16_HI:
      case R_PPC_GOT16_HA:
        if (!got_use(tls_type)) return false;
        break;

      case R_PPC_SDAREL16:
        // An offset from the small-data base needs only the base symbol, so neither the linker's
        // own section nor a pointer slot is made here.
        if (!htab->sdata[0].sym && !create_sdata_sym(info, &htab->sdata[0])) return false;
        mark_sda(h);
        break;

      case R_PPC_EMB_SDAI16:
      case R_PPC_EMB_SDA2I16: {
        if (info->shared) return bad_shared_reloc(abfd, r_type);
        elf_linker_section *lsect = &htab->sdata[r_type == R_PPC_EMB_SDAI16 ? 0 : 1];
        if (!lsect->section &&
            !ppc_elf_create_linker_section(abfd, info, r_type == R_PPC_EMB_SDAI16 ? 0 : SEC_READONLY, lsect))
          return false;
        if (!elf_create_pointer_linker_section(abfd, lsect, h, rel)) return false;
        mark_sda(h);
        break;
      }

      case R_PPC_EMB_SDA2REL:
        if (info->shared) return bad_shared_reloc(abfd, r_type);
        if (!htab->sdata[1].sym && !create_sdata_sym(info, &htab->sdata[1])) return false;
        mark_sda(h);
        break;

      case R_PPC_EMB_SDA21:
      case R_PPC_EMB_RELSDA:
        if (info->shared) return bad_shared_reloc(abfd, r_type);
        // These relocations may refer to either small-data area, and which one is settled by where
        // the symbol ends up, so both base symbols must exist.
        if (!htab->sdata[0].sym && !create_sdata_sym(info, &htab->sdata[0])) return false;
        if (!htab->sdata[1].sym && !create_sdata_sym(info, &htab->sdata[1])) return false;
        mark_sda(h);
        break;

      case R_PPC_EMB_NADDR32:
      case R_PPC_EMB_NADDR16:
      case R_PPC_EMB_NADDR16_LO:
      case R_PPC_EMB_NADDR16_HI:
      case R_PPC_EMB_NADDR16_HA:
        if (info->shared) return bad_shared_reloc(abfd, r_type);
        if (h) h->non_got_ref = 1;
        break;

      case R_PPC_PLT32:
      case R_PPC_PLTREL32:
      case R_PPC_PLT16_LO:
      case R_PPC_PLT16_HI:
      case R_PPC_PLT16_HA:
        if (!h) {
          kodo_error_handler(_("%B(%A+0x%lx): %s reloc against local symbol"), abfd, sec,
                             static_cast<long>(rel->r_offset), ppc_elf_howto_table[r_type]->name);
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        h->needs_plt = 1;
        if (!update_plt_info(global_plt_pool(htab), hplt, got2, 0)) return false;
        break;

      case R_PPC_PLTREL24:
        // Against a local symbol this is an ordinary branch with no PLT entry. A local ifunc has
        // been counted before the switch.
        if (!h) break;
        ppc_elf_tdata(abfd)->makes_plt_call = 1;
        h->needs_plt = 1;
        if (!update_plt_info(global_plt_pool(htab), hplt, got2,
                             ppc_branch_plt_key(info, r_type, static_cast<kodo_vma>(rel->r_addend))))
          return false;
        break;

      case R_PPC_REL16:
      case R_PPC_REL16_LO:
      case R_PPC_REL16_HI:
      case R_PPC_REL16_HA: ppc_elf_tdata(abfd)->has_rel16 = 1; break;

      case R_PPC_GNU_VTINHERIT:
        if (!kodo_elf_gc_record_vtinherit(abfd, sec, h, rel->r_offset)) return false;
        break;

      case R_PPC_GNU_VTENTRY:
        // An entry of a local vtable has no symbol to record it with.
        if (h && !kodo_elf_gc_record_vtentry(abfd, sec, h, static_cast<kodo_vma>(rel->r_addend))) return false;
        break;

      case R_PPC_LOCAL24PC:
        // Old position-independent code finds the GOT by branching to an instruction stored next
        // to it. That works only with an executable GOT, so the old PLT layout is chosen, and the
        // first file that forces it is kept. A layout already chosen is not overridden.
        if (h && h == htab->elf.hgot && htab->plt_type == PLT_STYLE_UNSET) {
          htab->plt_type = PLT_STYLE_BSS;
          htab->old_plt_file = abfd;
        }
        break;

      case R_PPC_REL24:
      case R_PPC_REL14:
      case R_PPC_REL14_BRTAKEN:
      case R_PPC_REL14_BRNTAKEN:
        if (!h) break;
        if (h == htab->elf.hgot) {
          if (htab->plt_type == PLT_STYLE_UNSET) {
            htab->plt_type = PLT_STYLE_BSS;
            htab->old_plt_file = abfd;
          }
          break;
        }
        [[fallthrough]];
      case R_PPC_ADDR24:
      case R_PPC_ADDR14:
      case R_PPC_ADDR14_BRTAKEN:
      case R_PPC_ADDR14_BRNTAKEN:
        // A branch to a symbol goes through the PLT, unless the symbol
        // turns out to bind locally; in a position-independent output only
        // a relative one.
        if (h && (!info->shared || is_pc_branch_reloc(r_type))) {
          // The branch is filed under no section, and the sweep has to look it up the same way. An
          // absolute branch in a position-independent output, or one to a local symbol, goes on to
          // dyn_reloc instead.
          h->needs_plt = 1;
          if (!update_plt_info(global_plt_pool(htab), hplt, nullptr, ppc_branch_plt_key(info, r_type, 0))) return false;
          break;
        }
        if (!dyn_reloc()) return false;
        break;

      case R_PPC_REL32:
        if (!h) {
          // Code that holds the distance to its own file's ".got2" comes from the old large-model
          // prologue, which also depends on the old PLT layout.
          if (got2 && (sec->flags & SEC_CODE) && info->shared && htab->plt_type == PLT_STYLE_UNSET && isym &&
              kodo_section_from_elf_index(abfd, isym->st_shndx) == got2) {
            htab->plt_type = PLT_STYLE_BSS;
            htab->old_plt_file = abfd;
          }
          break;
        }
        // The distance to the GOT symbol is fixed within the output, so it needs no run-time
        // relocation.
        if (h == htab->elf.hgot) break;
        [[fallthrough]];
      case R_PPC_ADDR32:
      case R_PPC_ADDR16:
      case R_PPC_ADDR16_LO:
      case R_PPC_ADDR16_HI:
      case R_PPC_ADDR16_HA:
      case R_PPC_UADDR32:
      case R_PPC_UADDR16:
        // At a fixed address it isn't known yet whether the symbol is a function or data from a
        // shared library. A function needs a PLT entry that can stand for its address everywhere,
        // data needs a copy in the output, so the records for both are kept.
        if (h && !info->shared) {
          if (!update_plt_info(global_plt_pool(htab), hplt, nullptr, 0)) return false;
          h->non_got_ref = 1;
          h->pointer_equality_needed = 1;
        }
        if (!dyn_reloc()) return false;
        break;

      case R_PPC_TPREL16:
      case R_PPC_TPREL16_LO:
      case R_PPC_TPREL16_HI:
      case R_PPC_TPREL16_HA:
      case R_PPC_TPREL32:
        set_static_tls();
        if (!dyn_reloc()) return false;
        break;

      case R_PPC_DTPMOD32:
      case R_PPC_DTPREL32:
        if (!dyn_reloc()) return false;
        break;

      default: break;
    }
  }
  return true;
}

// ------------------------------------------------- indirect and hiding

void ppc_elf_copy_indirect_symbol(kodo_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  // Moves onto dir what was gathered for ind, either because ind is now an indirect name for dir
  // or because it is a weak alias. An alias hands over only the dynamic relocation records and the
  // flags; the GOT, PLT and dynamic symbol parts below are for the indirect case.
  ppc_elf_link_hash_entry *edir = ppc_elf_hash_entry(dir), *eind = ppc_elf_hash_entry(ind);

  if (eind->dyn_relocs) {
    if (edir->dyn_relocs) {
      // Records for the same section are added up and unlinked from ind's list; then dir's list is
      // hung on the end of what remains. If ind has A:2 and B:1 and dir has A:3, the result is B:1
      // followed by A:5. Two records for one section would break the sweep, which removes only the
      // first it finds.
      ppc_elf_dyn_relocs **pp = &eind->dyn_relocs;
      while (*pp) {
        ppc_elf_dyn_relocs *p = *pp;
        ppc_elf_dyn_relocs *q;
        for (q = edir->dyn_relocs; q; q = q->next)
          if (q->sec == p->sec) break;
        if (q) {
          q->pc_count += p->pc_count;
          q->count += p->count;
          *pp = p->next;
        } else {
          pp = &p->next;
        }
      }
      *pp = edir->dyn_relocs;
    }
    edir->dyn_relocs = eind->dyn_relocs;
    eind->dyn_relocs = nullptr;
  }

  edir->tls_mask |= eind->tls_mask;
  edir->has_sda_refs |= eind->has_sda_refs;

  // If dir has already been adjusted, its need for a copy was settled then, so a weak alias must
  // not raise the flag again.
  if (!(ind->root.type != kodo_link_hash_indirect && dir->dynamic_adjusted)) dir->non_got_ref |= ind->non_got_ref;
  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->needs_plt |= ind->needs_plt;
  dir->pointer_equality_needed |= ind->pointer_equality_needed;

  if (ind->root.type != kodo_link_hash_indirect) return;

  dir->got.refcount += ind->got.refcount;
  ind->got.refcount = 0;

  // PLT records with equal keys add up; the others join the front.
  auto **ipp = reinterpret_cast<plt_entry **>(&ind->plt.list);
  auto **dhead = reinterpret_cast<plt_entry **>(&dir->plt.list);
  while (*ipp) {
    plt_entry *ent = *ipp;
    // The stored section and addend are compared again after the lookup, so counts are merged only
    // for records whose keys match exactly.
    plt_entry *dent = find_plt_ent(dhead, ent->sec, plt_addend(ent));
    if (dent && dent->sec == ent->sec && dent->addend == ent->addend) {
      dent->plt.refcount += ent->plt.refcount;
      *ipp = ent->next;
    } else {
      ipp = &ent->next;
    }
  }
  *ipp = *dhead;
  *dhead = reinterpret_cast<plt_entry *>(ind->plt.list);
  // When no record of ind was left over, ipp still pointed at ind's own head, so the splice above
  // gave dir its list back unchanged. The head is cleared so that the records belong to one list
  // only.
  ind->plt.list = nullptr;

  // The surviving symbol takes over ind's place in the dynamic symbol table. If dir had a name of
  // its own in the string table, that reference is released first, or the unused string would stay
  // counted.
  if (ind->dynindx != -1) {
    if (dir->dynindx != -1) _kodo_elf_strtab_delref(elf_hash_table(info)->dynstr, dir->dynstr_index);
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  }
}

bool ppc_elf_hash_symbol(elf_link_hash_entry *h) {
  // A symbol that is only called through the PLT and not defined here offers nothing for others to
  // find, so it stays out of the hash table. It must remain if a non-weak reference needs pointer
  // equality, because the PLT entry then acts as the function's address for other modules.
  if (h->plt.list && !h->def_regular && (!h->pointer_equality_needed || !h->ref_regular_nonweak)) return false;
  return _kodo_elf_hash_symbol(h);
}

// -------------------------------------------------- garbage collection

kodo_section *ppc_elf_gc_mark_hook(kodo_section *sec, kodo_link_info *info, elf_internal_rela *rel,
                                   elf_link_hash_entry *h, elf_internal_sym *sym) {
  // The two vtable relocations only record class relations for garbage collection. Following them
  // would keep every vtable they name alive.
  if (h) {
    unsigned r_type = static_cast<unsigned>(rel->r_info & 0xff);
    if (r_type == R_PPC_GNU_VTINHERIT || r_type == R_PPC_GNU_VTENTRY) return nullptr;
  }
  return _kodo_elf_gc_mark_hook(sec, info, rel, h, sym);
}

// Undoes the scan for a section that is being removed. A change to how ppc_elf_check_relocs counts
// or keys a relocation has to be matched here, or entries stay reserved for code that is gone.
bool ppc_elf_gc_sweep_hook(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, const elf_internal_rela *relocs) {
  if (info->relocatable || !(sec->flags & SEC_ALLOC)) return true;
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return true;
  // Drops the records of relocations against this section's own local symbols, whichever section
  // holds them, since their targets disappear with it.
  if (elf_sec_data(sec)->extra) elf_sec_data(sec)->extra->local_dynrel = nullptr;
  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(abfd)->sym_hashes;
  kodo_section *got2 = kodo_get_section_by_name(abfd, ".got2");
  size_t nlocals = symtab_hdr->sh_info, nsyms = elf_symbol_count(abfd);
  // A count stops at zero, so a use that was not counted can't drive it negative.
  auto dec = [](int64_t &c) {
    if (c > 0) c--;
  };

  const elf_internal_rela *relend = relocs + sec->reloc_count;
  for (const elf_internal_rela *rel = relocs; rel < relend; rel++) {
    unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> 8);
    unsigned r_type = static_cast<unsigned>(rel->r_info & 0xff);
    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= nlocals) {
      if (r_symndx >= nsyms || !sym_hashes) continue;
      h = sym_hashes[r_symndx - nlocals];
      if (!h) continue;
      h = elf_follow_link(h);
      ppc_elf_link_hash_entry *eh = ppc_elf_hash_entry(h);
      // The whole record for this section goes at the first relocation that names the symbol;
      // later ones find nothing to remove. A section has at most one record per symbol, so the
      // loop can stop at a match.
      for (ppc_elf_dyn_relocs **pp = &eh->dyn_relocs; *pp; pp = &(*pp)->next)
        if ((*pp)->sec == sec) {
          *pp = (*pp)->next;
          break;
        }
    } else if (elf_tdata(abfd)->local_got && (!info->shared || is_branch_reloc(r_type)) &&
               (local_tls_masks(abfd)[r_symndx] & PLT_IFUNC)) {
      // The scan filed local ifunc uses under the file's ".got2" with a key from the same
      // function, so this lookup must pass both the same way.
      plt_entry **local_plt = local_plt_heads(abfd);
      kodo_vma addend = ppc_branch_plt_key(info, r_type, static_cast<kodo_vma>(rel->r_addend));
      plt_entry *ent = find_plt_ent(&local_plt[r_symndx], got2, addend);
      if (ent) dec(ent->plt.refcount);
      continue;
    }

    switch (r_type) {
      case R_PPC_GOT_TLSLD16:
      case R_PPC_GOT_TLSLD16_LO:
      case R_PPC_GOT_TLSLD16_HI:
      case R_PPC_GOT_TLSLD16_HA:
      case R_PPC_GOT_TLSGD16:
      case R_PPC_GOT_TLSGD16_LO:
      case R_PPC_GOT_TLSGD16_HI:
      case R_PPC_GOT_TLSGD16_HA:
      case R_PPC_GOT_TPREL16:
      case R_PPC_GOT_TPREL16_LO:
      case R_PPC_GOT_TPREL16_HI:
      case R_PPC_GOT_TPREL16_HA:
      case R_PPC_GOT_DTPREL16:
      case R_PPC_GOT_DTPREL16_LO:
      case R_PPC_GOT_DTPREL16_HI:
      case R_PPC_GOT_DTPREL16_HA:
      case R_PPC_GOT16:
      case R_PPC_GOT16_LO:
      case R_PPC_GOT16_HI:
      case R_PPC_GOT16_HA:
        if (h) {
          dec(h->got.refcount);
          // Mirrors got_use, which outside position-independent outputs also counted a PLT use
          // with addend 0 and no section for every global GOT reference.
          if (!info->shared) {
            plt_entry *ent = find_plt_ent(reinterpret_cast<plt_entry **>(&h->plt.list), nullptr, 0);
            if (ent) dec(ent->plt.refcount);
          }
        } else if (elf_tdata(abfd)->local_got) {
          dec(local_got_refcounts(abfd)[r_symndx]);
        }
        break;

      case R_PPC_REL24:
      case R_PPC_REL14:
      case R_PPC_REL14_BRTAKEN:
      case R_PPC_REL14_BRNTAKEN:
      case R_PPC_REL32:
        // For these types the scan counted no PLT use for a local symbol or the GOT symbol, so
        // there is none to take back.
        if (!h || h == htab->elf.hgot) break;
        [[fallthrough]];
      case R_PPC_ADDR32:
      case R_PPC_ADDR24:
      case R_PPC_ADDR16:
      case R_PPC_ADDR16_LO:
      case R_PPC_ADDR16_HI:
      case R_PPC_ADDR16_HA:
      case R_PPC_ADDR14:
      case R_PPC_ADDR14_BRTAKEN:
      case R_PPC_ADDR14_BRNTAKEN:
      case R_PPC_UADDR32:
      case R_PPC_UADDR16:
        // In a position-independent output only a relative branch goes
        // through the PLT.
        if (info->shared && !is_pc_branch_reloc(r_type)) break;
        [[fallthrough]];
      case R_PPC_PLT32:
      case R_PPC_PLTREL24:
      case R_PPC_PLTREL32:
      case R_PPC_PLT16_LO:
      case R_PPC_PLT16_HI:
      case R_PPC_PLT16_HA:
        if (h) {
          kodo_vma addend = ppc_branch_plt_key(info, r_type, static_cast<kodo_vma>(rel->r_addend));
          // The scan filed the explicit PLT relocations under the file's ".got2" and plain
          // branches and addresses under no section, so the lookup has to choose in the same way.
          bool plt_kind = r_type == R_PPC_PLT32 || r_type == R_PPC_PLTREL24 || r_type == R_PPC_PLTREL32 ||
                          r_type == R_PPC_PLT16_LO || r_type == R_PPC_PLT16_HI || r_type == R_PPC_PLT16_HA;
          plt_entry *ent =
              find_plt_ent(reinterpret_cast<plt_entry **>(&h->plt.list), plt_kind ? got2 : nullptr, addend);
          if (ent) dec(ent->plt.refcount);
        }
        break;

      default: break;
    }
  }
  return true;
}

unsigned ppc_elf_action_discarded(kodo_section *sec) {
  // These sections serve a whole file and may rightly refer to functions whose sections were
  // discarded as duplicates, so no action is requested for them.
  if (strcmp(".fixup", sec->name) == 0 || strcmp(".got2", sec->name) == 0) return 0;
  return _kodo_elf_default_action_discarded(sec);
}

// The pointer slot of a small-data area made for this addend, or null.
elf_linker_section_pointers *elf_find_pointer_linker_section(elf_linker_section_pointers *list, kodo_vma addend,
                                                             elf_linker_section *lsect) {
  // The area is compared as well as the addend, because a local symbol has one list for both
  // small-data areas: a slot in ".sdata" with addend 4 must not answer a request for ".sdata2"
  // with addend 4.
  for (; list; list = list->next)
    if (list->addend == addend && list->lsect == lsect) return list;
  return nullptr;
}
