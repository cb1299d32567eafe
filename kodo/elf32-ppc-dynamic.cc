// 32-bit PowerPC linkage tables: the PLT layout choice, the decision per
// symbol between PLT entries, copy relocations and dynamic relocations,
// GOT allocation around its header, the sizes of ".plt", ".glink" and the
// relocation sections, the dynamic tags, and at the end the PLT words,
// call stubs, resolver, GOT header and dynamic relocations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/elf-ppc-dynrel.h"
#include "kodo/elf32-ppc-link.h"
#include "quill/objalloc.h"

namespace {

// Sizes and then fills the PowerPC linkage tables in a fixed order. The PLT layout is chosen
// first, because entry sizes and the GOT header depend on it; symbols are then adjusted, which
// settles who keeps a PLT list or needs a copy relocation. Sizing next turns reference counts into
// offsets and grows the sections, and contents are allocated once the sizes are final. The
// finishing functions write into exactly that space, so each condition that reserves bytes must
// match the one that later writes them. The linker hash table carries the shared state.
constexpr uint32_t NOP = 0x60000000, BLRL = 0x4e800021;
// Four instruction words. The size of the branch table is derived from this value, so changing the
// stub's length also changes that calculation.
constexpr int GLINK_ENTRY_SIZE = 16;
// The old layout's stub in a position-independent output: the code of that
// layout keeps no GOT pointer in r30 for its calls, so the stub finds its
// PLT word from its own address.
constexpr int GLINK_PCREL_ENTRY_SIZE = 32;
constexpr int GLINK_PLTRESOLVE = 16 * 4;
// sizeof counts the terminating zero, which must be in the section: 16 characters and the zero
// make 17.
constexpr kodo_vma ELF_DYNAMIC_INTERPRETER_SIZE = sizeof "/usr/lib/ld.so.1";
// The old PLT's entries up to this many take one slot each, the later ones
// two (and twice the section size).
constexpr kodo_vma OLD_PLT_SINGLE_ENTRIES = 8192;

// The high half to pair with lo. The low half is sign-extended by the instruction that adds it, so
// 0x8000 is added first to make up for a negative low part. For 0x12348000, ha is 0x1235 and lo is
// 0x8000, and 0x12350000 - 0x8000 gives the address back.
inline uint32_t ha(kodo_vma x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
inline uint32_t lo(kodo_vma x) { return static_cast<uint32_t>(x & 0xffff); }

// The generic symbol entry stores the list head under another pointer type; going through its
// address lets callers change the head as well as read it.
plt_entry **plt_list(elf_link_hash_entry *h) { return reinterpret_cast<plt_entry **>(&h->plt.list); }

// Final address of a defined symbol: value, output section address and the input section's place
// in it. The symbol must be defined, since the union member read here is valid only then. A
// section with no output counts as address 0.
kodo_vma sym_address(elf_link_hash_entry *h) {
  kodo_section *s = h->root.u.def.section;
  return h->root.u.def.value + (s->output_section ? s->output_section->vma : 0) + s->output_offset;
}

// Tells whether a dynamic relocation of h would make the loader write into a read-only loaded
// section. Such a symbol is better served by a copy relocation; if the relocation stays, the
// output is marked DF_TEXTREL.
bool readonly_dynrelocs(elf_link_hash_entry *h) {
  for (ppc_elf_dyn_relocs *p = ppc_elf_hash_entry(h)->dyn_relocs; p; p = p->next) {
    kodo_section *s = p->sec->output_section;
    if (s && (s->flags & (SEC_READONLY | SEC_ALLOC)) == (SEC_READONLY | SEC_ALLOC)) return true;
  }
  return false;
}

bool is_static_defined(elf_link_hash_entry *h) {
  return (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) && h->root.u.def.section &&
         h->root.u.def.section->output_section;
}

// The number of entries an old-layout ".plt" of size bytes holds.
kodo_vma old_plt_entries(const ppc_elf_link_hash_table *htab, kodo_vma size) {
  kodo_vma used = size - static_cast<kodo_vma>(htab->plt_initial_entry_size);
  kodo_vma entry = static_cast<kodo_vma>(htab->plt_entry_size);
  // Reverses the growth rule of allocate_dynrelocs: up to 8192 entries each take one entry size,
  // later ones two. If used is 8194 entry sizes, the result is 8192 + 2 / 2 = 8193 entries.
  if (used <= entry * OLD_PLT_SINGLE_ENTRIES) return used / entry;
  return OLD_PLT_SINGLE_ENTRIES + (used - entry * OLD_PLT_SINGLE_ENTRIES) / (2 * entry);
}

// Hands out need bytes of the GOT and returns their offset, keeping the header near the middle so
// that signed 16-bit offsets reach entries on both sides. In the secure layout with size 32764, a
// request for 8 leaves a gap of 4, puts the header at 32768 and returns 32780. A later request for
// 4 fits in the gap and gets 32764.
kodo_vma allocate_got(ppc_elf_link_hash_table *htab, unsigned need) {
  // The old layout puts one word before the GOT symbol, so its header starts 4 bytes earlier; the
  // symbol itself is at 32768 in both layouts.
  unsigned max_before_header = htab->plt_type == PLT_STYLE_SECURE ? 32768 : 32764;
  kodo_vma where;
  if (need <= htab->got_gap) {
    where = max_before_header - htab->got_gap;
    htab->got_gap -= need;
  } else {
    // True just once, when a request would first cross the limit: afterwards the size is past the
    // limit. The space left below the header is remembered as the gap and serves later small
    // requests.
    if (htab->got->size + need > max_before_header && htab->got->size <= max_before_header) {
      htab->got_gap = static_cast<unsigned>(max_before_header - htab->got->size);
      htab->got->size = max_before_header + htab->got_header_size;
    }
    where = htab->got->size;
    htab->got->size += need;
  }
  return where;
}

// A local symbol at a stub, for the map and debuggers.
bool add_stub_sym(plt_entry *ent, elf_link_hash_entry *h, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  char addend[9];
  snprintf(addend, sizeof addend, "%08x", static_cast<unsigned>(plt_addend(ent) & 0xffffffff));
  std::string name = addend;
  if (ent->sec) name += ent->sec->name;
  name += info->shared ? ".plt_pic32." : ".plt_call32.";
  name += h->root.root.string;
  elf_link_hash_entry *sh = elf_link_hash_lookup(&htab->elf, name.c_str(), true, true, false);
  if (!sh) return false;
  // A name that already exists keeps its definition; only a newly made entry is pointed at the
  // stub.
  if (sh->root.type == kodo_link_hash_new) {
    sh->root.type = kodo_link_hash_defined;
    sh->root.u.def.section = htab->glink;
    sh->root.u.def.value = ent->glink_offset;
    sh->ref_regular = 1;
    sh->def_regular = 1;
    sh->ref_regular_nonweak = 1;
    elf_link_force_local(&htab->elf, sh);
    sh->non_elf = 0;
  }
  return true;
}

// Number of GOT bytes one symbol needs: 4 for an ordinary address, otherwise the sum over the TLS
// access kinds in the mask. General dynamic together with a TPREL word gives 8 + 4 = 12. The
// result can be 0, and callers must then allocate nothing.
unsigned got_bytes(ppc_elf_link_hash_table *htab, unsigned char tls_mask, bool ld_in_pair, bool dyn_symbol_ld) {
  if ((tls_mask & TLS_TLS) == 0) return 4;
  unsigned need = 0;
  if (tls_mask & TLS_LD) {
    if (dyn_symbol_ld)
      need += 8;
    else if (ld_in_pair)
      htab->tlsld_got.refcount += 1;
  }
  if (tls_mask & TLS_GD) need += 8;
  if (tls_mask & (TLS_TPREL | TLS_TPRELGD)) need += 4;
  if (tls_mask & TLS_DTPREL) need += 4;
  return need;
}

// In an executable, a function that a shared object defines takes its
// linkage-table entry as its definition, so that calls and its address go
// through the entry.  A weak one that nothing defines stays undefined (its
// address 0), and only its calls go through the entry.
static bool plt_defines_symbol(const kodo_link_info *info, const elf_link_hash_entry *h) {
  return !info->shared && !h->def_regular && h->def_dynamic;
}

// Called for each global symbol during sizing. It replaces the reference counts by offsets,
// reserves PLT, stub, GOT and relocation space, and drops dynamic relocations that turn out not to
// be needed. A false return means failure and stops the walk.
bool allocate_dynrelocs(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kodo_link_info *>(inf);
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (h->root.type == kodo_link_hash_indirect || h->root.type == kodo_link_hash_warning) {
    // An indirect entry is skipped, as the symbol it leads to has its own turn. A list still
    // hanging on either kind of entry must keep the shared pool alive.
    if (h->plt.list) htab->global_plt_kept = true;
    if (h->root.type == kodo_link_hash_indirect) return true;
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  }
  ppc_elf_link_hash_entry *eh = ppc_elf_hash_entry(h);

  if ((htab->elf.dynamic_sections_created || h->type == STT_GNU_IFUNC) && h->plt.list) {
    bool doneone = false;
    kodo_vma plt_offset = 0, glink_offset = 0;
    for (plt_entry *ent = *plt_list(h); ent; ent = ent->next) {
      // An entry whose references have all gone gets the all-ones offset, the mark that
      // ppc_elf_finish_dynamic_symbol uses to skip it.
      if (ent->plt.refcount <= 0) {
        ent->plt.offset = ~kodo_vma{0};
        continue;
      }
      if (h->dynindx == -1 && !h->forced_local && !h->def_regular && htab->elf.dynamic_sections_created) {
        if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
      }
      bool dyn = ppc_plt_dynamic(htab, info, h);
      // In an executable, a call that resolves inside the output branches straight to its target.
      // Only indirect functions still need an entry, because their address is known at run time.
      if (!info->shared && h->type != STT_GNU_IFUNC && !dyn) {
        ent->plt.offset = ~kodo_vma{0};
        continue;
      }
      kodo_section *s = dyn ? htab->plt : htab->iplt;
      if (htab->plt_type == PLT_STYLE_SECURE || !dyn) {
        if (!doneone) {
          // All entries of one symbol share a single 4-byte word; the first live entry reserves it
          // and the later ones reuse its offset.
          plt_offset = s->size;
          s->size += 4;
        }
        ent->plt.offset = plt_offset;
        s = htab->glink;
        // In a shared output the entries may rely on different GOT pointers, so each gets its own
        // stub. In an executable the address is absolute and the first stub serves them all.
        if (!doneone || info->shared) {
          glink_offset = s->size;
          s->size += ppc_glink_stub_size(htab, h, ent, info);
          if (!doneone && plt_defines_symbol(info, h)) {
            h->root.type = kodo_link_hash_defined;
            h->root.u.def.section = s;
            h->root.u.def.value = glink_offset;
          }
        }
        ent->glink_offset = glink_offset;
        if (htab->emit_stub_syms && !add_stub_sym(ent, h, info)) return false;
      } else {
        if (!doneone) {
          if (s->size == 0) s->size += static_cast<kodo_size_type>(htab->plt_initial_entry_size);
          // Must be taken before the section grows, since the count of existing entries is the
          // index of the new one.
          kodo_vma n = old_plt_entries(htab, s->size);
          plt_offset =
              static_cast<kodo_vma>(htab->plt_initial_entry_size) + static_cast<kodo_vma>(htab->plt_slot_size) * n;
          // Entries past the limit take two slots. Index 8193 lands on slot 8193 + 1 = 8194, one
          // empty slot after the slot of index 8192.
          if (n >= OLD_PLT_SINGLE_ENTRIES)
            plt_offset += static_cast<kodo_vma>(htab->plt_slot_size) * (n - OLD_PLT_SINGLE_ENTRIES);
          s->size += static_cast<kodo_size_type>(htab->plt_entry_size);
          if (n >= OLD_PLT_SINGLE_ENTRIES) s->size += static_cast<kodo_size_type>(htab->plt_entry_size);
          if (plt_defines_symbol(info, h)) {
            h->root.type = kodo_link_hash_defined;
            h->root.u.def.section = s;
            h->root.u.def.value = plt_offset;
          }
        }
        ent->plt.offset = plt_offset;
      }
      if (!doneone) {
        // One 12-byte relocation per symbol, however many entries share the word. Entries the
        // loader does not bind by name go to the separate section for indirect functions.
        if (dyn)
          htab->relplt->size += 12;
        else
          htab->reliplt->size += 12;
        doneone = true;
      }
    }
    if (!doneone) {
      // With no live entry left the list is cleared, so later code sees a symbol without a PLT
      // entry.
      h->plt.list = nullptr;
      h->needs_plt = 0;
    } else {
      htab->global_plt_kept = true;
    }
  } else {
    h->plt.list = nullptr;
    h->needs_plt = 0;
  }

  eh = ppc_elf_hash_entry(h);
  if (h->got.refcount > 0) {
    // The loader can fill the GOT word by name only if the symbol is in the dynamic symbol table,
    // so it has to be entered before the test for a relocation below reads dynindx.
    if (h->dynindx == -1 && !h->forced_local && h->type != STT_GNU_IFUNC && htab->elf.dynamic_sections_created) {
      if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
    }
    bool ld_dyn = h->def_dynamic;
    unsigned need = got_bytes(htab, eh->tls_mask, true, ld_dyn);
    if (need == 0) {
      h->got.offset = ~kodo_vma{0};
    } else {
      h->got.offset = allocate_got(htab, need);
      bool dyn = htab->elf.dynamic_sections_created && h->dynindx != -1 && !(h->forced_local && !info->shared);
      // The word of an absolute symbol that binds locally holds its value.
      bool abs_word = _kodo_elf_got_word_is_value(info, h, false, eh->tls_mask & TLS_TLS, false);
      // A word needs a relocation when the output can move or the symbol is resolved at run time.
      // An undefined weak symbol with non-default visibility is simply 0 and needs none.
      if ((info->shared || dyn) && !abs_word &&
          (elf_st_visibility(h->other) == STV_DEFAULT || h->root.type != kodo_link_hash_undefweak)) {
        unsigned relbytes = need;
        // A local-dynamic pair needs a relocation for its module word only, so one word is taken
        // off the count: a need of 8 bytes reserves space for one relocation, not two.
        if ((eh->tls_mask & (TLS_TLS | TLS_LD)) == (TLS_TLS | TLS_LD) && ld_dyn) relbytes -= 4;
        // Each 4-byte word takes one 12-byte relocation, hence the factor 3.
        htab->relgot->size += relbytes * 3;
      }
    }
  } else {
    h->got.offset = ~kodo_vma{0};
  }

  if (!eh->dyn_relocs || !htab->elf.dynamic_sections_created) return true;

  if (info->shared) {
    // The distance to a symbol bound within the output is fixed at link time, so its pc-relative
    // references need nothing from the loader. Absolute references stay, because the load address
    // is unknown.
    if (_kodo_elf_symbol_refs_local_p(h, info, true)) drop_pc_relative(&eh->dyn_relocs);
    // Nor does a reference to an absolute symbol that binds locally.
    if (_kodo_elf_absolute_local_p(h, info, false)) eh->dyn_relocs = nullptr;
    if (eh->dyn_relocs && h->root.type == kodo_link_hash_undefweak) {
      // A hidden or protected weak symbol that nothing defines is 0 for good. With default
      // visibility another module may supply it, so it must be in the dynamic symbol table.
      if (elf_st_visibility(h->other) != STV_DEFAULT)
        eh->dyn_relocs = nullptr;
      else if (h->dynindx == -1 && !h->forced_local && !h->def_regular) {
        if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
      }
    }
    if (eh->dyn_relocs && h->root.type == kodo_link_hash_undefined) {
      unsigned vis = elf_st_visibility(h->other);
      if (vis == STV_INTERNAL || vis == STV_HIDDEN) eh->dyn_relocs = nullptr;
    }
  } else {
    // A copy relocation or a definition in the executable gives the symbol a known address, so its
    // references are settled at link time. ppc_elf_adjust_dynamic_symbol clears non_got_ref when
    // it prefers to keep these relocations.
    if (h->non_got_ref || h->def_regular) {
      eh->dyn_relocs = nullptr;
    } else {
      if (h->dynindx == -1 && !h->forced_local) {
        if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
      }
      // Still without a dynamic index, the symbol cannot be named in a relocation, so none may be
      // reserved.
      if (h->dynindx == -1) eh->dyn_relocs = nullptr;
    }
  }

  // Space is counted only after the pruning above; counting earlier would leave unused records in
  // the output.
  for (ppc_elf_dyn_relocs *p = eh->dyn_relocs; p; p = p->next) {
    kodo_section *sreloc = elf_sreloc(elf_sec_data(p->sec));
    if (sreloc) sreloc->size += p->count * 12;
  }
  return true;
}

// Used as a walk callback: false here means that the answer was found and the walk can stop, not
// that something failed.
bool maybe_set_textrel(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<kodo_link_info *>(data);
  if (h->root.type == kodo_link_hash_indirect) return true;
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (readonly_dynrelocs(h)) {
    info->dt_flags |= DF_TEXTREL;
    return false;
  }
  return true;
}

void put32(kodo_file *abfd, uint32_t v, unsigned char *p) { kodo_put_32(abfd, v, p); }

// Writes the next relocation of a section, with reloc_count as the cursor. The count must be 0
// when filling starts, which the sizing step sees to for the dynamic relocation sections. A record
// that would run past the reserved size trips the assertion and is not written.
void append_rela(kodo_file *abfd, kodo_section *s, const elf_internal_rela *rela) {
  unsigned char *loc = s->contents + static_cast<kodo_vma>(s->reloc_count++) * 12;
  if (!s->contents || loc + 12 > s->contents + s->size) {
    KODO_ASSERT(false);
    return;
  }
  kodo_elf32_swap_reloca_out(abfd, rela, loc);
}

}  // namespace

// Whether the stub of ent finds its PLT word from its own address: in a
// position-independent output, one of the old layout (only for indirect
// functions, whose callers may keep no GOT pointer there) and one of
// branches that keep none.
static bool pcrel_glink_stub(const ppc_elf_link_hash_table *htab, const plt_entry *ent, const kodo_link_info *info) {
  return info->shared && (htab->plt_type != PLT_STYLE_SECURE || plt_addend(ent) == PLT_KEY_NO_GOT_POINTER);
}

// Sizing and writing both call this, so the space reserved and the stub written agree. The stub
// for tls_get_addr has a 32-byte prefix unless that optimisation is off: 16 + 32 = 48 bytes.
unsigned ppc_glink_stub_size(const ppc_elf_link_hash_table *htab, const elf_link_hash_entry *h, const plt_entry *ent,
                             const kodo_link_info *info) {
  unsigned size = pcrel_glink_stub(htab, ent, info) ? GLINK_PCREL_ENTRY_SIZE : GLINK_ENTRY_SIZE;
  if (h && h == htab->tls_get_addr && !htab->no_tls_get_addr_opt) size += 32;
  return size;
}

// Writes the stub that loads the function's address from its PLT word and jumps to it. The form
// depends on how the word can be reached: from the stub's own address, from the caller's GOT
// pointer in r30, or by absolute address. plt_sec must be the section in which the entry's offset
// was allocated.
void ppc_write_glink_stub(const plt_entry *ent, const kodo_section *plt_sec, unsigned char *p, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  kodo_file *output_bfd = info->output_file;
  // PLT words lie on multiples of 4, so clearing the lowest bit does not alter the place of the
  // word.
  kodo_vma plt = (ent->plt.offset & ~kodo_vma{1}) + plt_sec->output_section->vma + plt_sec->output_offset;
  if (pcrel_glink_stub(htab, ent, info)) {
    // The bcl returns to the third word, whose address is the base.
    kodo_vma base = htab->glink->output_section->vma + htab->glink->output_offset +
                    static_cast<kodo_vma>(p - htab->glink->contents) + 8;
    static const uint32_t pcrel_stub[8] = {0x7c0802a6, 0x429f0005, 0x7d8802a6, 0x7c0803a6,
                                           0x3d8c0000, 0x816c0000, 0x7d6903a6, 0x4e800420};
    for (int k = 0; k < 8; k++) {
      uint32_t w = pcrel_stub[k];
      // Words 4 and 5 carry the two halves of the distance from the base to the PLT word; the
      // other six are the same for each stub.
      if (k == 4) w |= ha(plt - base);
      if (k == 5) w |= lo(plt - base);
      put32(output_bfd, w, p + 4 * k);
    }
  } else if (info->shared) {
    kodo_vma got = 0;
    // An addend of 32768 or more says that the caller's GOT pointer is that far into ent->sec;
    // otherwise it is the GOT symbol. The stub has to use the same base as its caller, which is
    // why a shared output keeps separate stubs per addend and section.
    if (plt_addend(ent) >= 32768)
      got = plt_addend(ent) + ent->sec->output_section->vma + ent->sec->output_offset;
    else if (htab->elf.hgot)
      got = sym_address(htab->elf.hgot);
    plt -= got;
    // True when the distance fits a signed 16-bit offset: -0x8000 becomes 0 and 0x7fff becomes
    // 0xffff, while 0x8000 becomes 0x10000 and fails. The subtraction may wrap, and adding 0x8000
    // relies on that.
    if (plt + 0x8000 < 0x10000) {
      put32(output_bfd, 0x817e0000 | lo(plt), p);
      put32(output_bfd, 0x7d6903a6, p + 4);
      put32(output_bfd, 0x4e800420, p + 8);
      // The short form needs three words; the fourth keeps the stub at the reserved 16 bytes.
      put32(output_bfd, NOP, p + 12);
    } else {
      put32(output_bfd, 0x3d7e0000 | ha(plt), p);
      put32(output_bfd, 0x816b0000 | lo(plt), p + 4);
      put32(output_bfd, 0x7d6903a6, p + 8);
      put32(output_bfd, 0x4e800420, p + 12);
    }
  } else {
    put32(output_bfd, 0x3d600000 | ha(plt), p);
    put32(output_bfd, 0x816b0000 | lo(plt), p + 4);
    put32(output_bfd, 0x7d6903a6, p + 8);
    put32(output_bfd, 0x4e800420, p + 12);
  }
}

// Settles plt_type for the whole link from the requested style and what the input files contain.
// Returns 1 for the secure layout, 0 for the old one and -1 on failure. It must run before sizing,
// which reads the layout for the GOT header and the entries.
int ppc_elf_select_plt_layout(kodo_file *, kodo_link_info *info, ppc_plt_style plt_style, int emit_stub_syms) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return -1;
  htab->emit_stub_syms = emit_stub_syms != 0;
  if (htab->plt_type == PLT_STYLE_UNSET) {
    if (plt_style == PLT_STYLE_BSS) {
      htab->plt_type = PLT_STYLE_BSS;
    } else {
      ppc_plt_style t = plt_style == PLT_STYLE_UNSET ? PLT_STYLE_BSS : plt_style;
      // A file with the newer relocations votes for the secure layout, but the scan goes on,
      // because a later file that makes PLT calls without them forces the old layout and ends it.
      // The file is remembered for the message below.
      for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
        if (!is_ppc_elf(ibfd)) continue;
        ppc_elf_obj_tdata *pt = ppc_elf_tdata(ibfd);
        if (pt->has_rel16) {
          t = PLT_STYLE_SECURE;
        } else if (pt->makes_plt_call) {
          t = PLT_STYLE_BSS;
          htab->old_plt_file = ibfd;
          break;
        }
      }
      htab->plt_type = t;
    }
  }
  if (htab->plt_type == PLT_STYLE_BSS && plt_style == PLT_STYLE_SECURE && info->callbacks->info)
    info->callbacks->info(_("Using bss-plt due to %B\n"), htab->old_plt_file);

  if (htab->plt_type == PLT_STYLE_SECURE) {
    // In the secure layout both sections hold data that the linker writes and loads; these flags
    // do not include SEC_CODE, so neither is marked as code.
    uint32_t flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
    if (htab->plt && !kodo_set_section_flags(htab->elf.dynobj, htab->plt, flags)) return -1;
    if (htab->got && !kodo_set_section_flags(htab->elf.dynobj, htab->got, flags)) return -1;
  } else if (htab->glink) {
    // The old layout needs no 16-byte resolver block, but ".glink" may still
    // hold call stubs of indirect functions: keep them on instruction words.
    htab->glink->alignment_power = 2;
  }
  return htab->plt_type == PLT_STYLE_SECURE;
}

// Decides how a symbol that may come from a shared object is reached: through a PLT entry, through
// its strong alias, by dynamic relocations kept in place, or by a copy in this executable. It runs
// before sizing, which acts on plt.list, non_got_ref and needs_copy as left here.
bool ppc_elf_adjust_dynamic_symbol(kodo_link_info *info, elf_link_hash_entry *h) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  KODO_ASSERT(htab && htab->elf.dynobj &&
              (h->needs_plt || h->type == STT_GNU_IFUNC || h->u.weakdef ||
               (h->def_dynamic && h->ref_regular && !h->def_regular)));
  if (!htab) return false;

  if (h->type == STT_FUNC || h->type == STT_GNU_IFUNC || h->needs_plt) {
    plt_entry *ent;
    for (ent = *plt_list(h); ent; ent = ent->next)
      if (ent->plt.refcount > 0) break;
    // No entry is needed when no reference is left, or when the call binds locally or goes to a
    // hidden undefined weak symbol. Indirect functions are exempt: even a local one must go
    // through an entry.
    if (!ent || (h->type != STT_GNU_IFUNC &&
                 (_kodo_elf_symbol_refs_local_p(h, info, true) ||
                  (elf_st_visibility(h->other) != STV_DEFAULT && h->root.type == kodo_link_hash_undefweak)))) {
      h->plt.list = nullptr;
      h->needs_plt = 0;
    } else if (!h->ref_regular_nonweak && h->non_got_ref && h->type != STT_GNU_IFUNC &&
               !ppc_elf_hash_entry(h)->has_sda_refs && !readonly_dynrelocs(h)) {
      // Only weak references take the function's address outside the GOT and none sits in
      // read-only memory, so the dynamic relocations can stay and the symbol need not be tied to
      // its stub.
      h->non_got_ref = 0;
    }
    return true;
  }
  // From here on the symbol is data, so call references recorded for it are dropped.
  h->plt.list = nullptr;

  if (h->u.weakdef) {
    KODO_ASSERT(h->u.weakdef->root.type == kodo_link_hash_defined || h->u.weakdef->root.type == kodo_link_hash_defweak);
    // A weak alias takes the place of its strong definition. If that one is copied into the
    // executable, both names must lead to the same copy; non_got_ref is carried over for the same
    // reason.
    h->root.u.def.section = h->u.weakdef->root.u.def.section;
    h->root.u.def.value = h->u.weakdef->root.u.def.value;
    h->non_got_ref = h->u.weakdef->non_got_ref;
    return true;
  }

  // A shared output makes no copies, and a symbol reached only through the GOT needs none.
  if (info->shared || !h->non_got_ref) return true;

  // Keeping the dynamic relocations avoids the copy when all of them lie in writable memory.
  // Small-data references rule this out, since the variable must then be within reach of the
  // small-data base.
  if (!ppc_elf_hash_entry(h)->has_sda_refs && !h->def_regular && !readonly_dynrelocs(h)) {
    h->non_got_ref = 0;
    return true;
  }

  if (h->size == 0) {
    kodo_error_handler(_("dynamic variable `%s' is zero size"), h->root.root.string);
    return true;
  }

  // The copy goes to the small-data section when code reaches it by a short offset from that base;
  // the relocation sections are paired the same way here and when the relocation is written.
  kodo_section *s = ppc_elf_hash_entry(h)->has_sda_refs ? htab->dynsbss : htab->dynbss;
  KODO_ASSERT(s);
  if (!s) return true;
  // Only a variable that is loaded at run time has initial bytes to copy. needs_copy tells
  // ppc_elf_finish_dynamic_symbol to write the record reserved here.
  if (h->root.u.def.section->flags & SEC_ALLOC) {
    kodo_section *srel = ppc_elf_hash_entry(h)->has_sda_refs ? htab->relsbss : htab->relbss;
    KODO_ASSERT(srel);
    if (srel) srel->size += 12;
    h->needs_copy = 1;
  }
  return _kodo_elf_adjust_dynamic_copy(h, s);
}

// allocate_dynrelocs for a walk over every symbol; a walk cut short by a
// failure counts as leaving PLT lists behind.
static bool allocate_dynrelocs_whole_walk(elf_link_hash_entry *h, void *inf) {
  if (allocate_dynrelocs(h, inf)) return true;
  ppc_elf_hash_table(static_cast<kodo_link_info *>(inf))->global_plt_kept = true;
  return false;
}

// Gives the linkage sections their final sizes. Local symbols come first, then global ones, then
// the shared TLS pair, the GOT header and the tail of ".glink"; contents are allocated and dynamic
// tags added last. The order matters because each step adds to sizes that the next one reads, and
// the reference counts are overwritten as it goes.
bool ppc_elf_size_dynamic_sections(kodo_file *output_bfd, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return false;
  KODO_ASSERT(htab->elf.dynobj);

  if (htab->elf.dynamic_sections_created && info->executable) {
    kodo_section *s = kodo_get_section_by_name(htab->elf.dynobj, ".interp");
    KODO_ASSERT(s);
    if (s) {
      s->size = ELF_DYNAMIC_INTERPRETER_SIZE;
      s->contents = static_cast<uint8_t *>(kodo_alloc(htab->elf.dynobj, s->size));
      if (!s->contents) return false;
      memcpy(s->contents, "/usr/lib/ld.so.1", s->size);
    }
  }

  // Must be set before the first allocate_got call, which adds the header when the GOT outgrows
  // its first half. The old layout has one word more, placed before the GOT symbol.
  htab->got_header_size = htab->plt_type == PLT_STYLE_BSS ? 16 : 12;

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc_elf(ibfd)) continue;
    for (kodo_section *s = ppc_elf_tdata(ibfd)->has_local_dynrel ? ibfd->sections : nullptr; s; s = s->next) {
      for (auto *p = static_cast<ppc_elf_dyn_relocs *>(elf_local_dynrel(elf_sec_data(s))); p; p = p->next) {
        if (p->count == 0 || elf_discarded_section(p->sec) || !p->sec->output_section) continue;
        // Without dynamic sections the relocations left for local symbols go with those of the
        // indirect functions. Each takes 12 bytes.
        kodo_section *sreloc = htab->elf.dynamic_sections_created ? elf_sreloc(elf_sec_data(p->sec)) : htab->reliplt;
        if (sreloc) sreloc->size += p->count * 12;
        kodo_section *os = p->sec->output_section;
        // Found here for local symbols; global ones are checked by a separate walk near the end,
        // which is skipped if the flag is already set.
        if ((os->flags & (SEC_READONLY | SEC_ALLOC)) == (SEC_READONLY | SEC_ALLOC)) info->dt_flags |= DF_TEXTREL;
      }
    }
    if (!elf_tdata(ibfd)->local_got) continue;
    size_t locsymcount = elf_tdata(ibfd)->symtab_hdr.sh_info;
    int64_t *local_got = local_got_refcounts(ibfd);
    unsigned char *lgot_masks = local_tls_masks(ibfd);
    for (size_t k = 0; k < locsymcount; k++) {
      // The same array element holds the reference count before this loop and the GOT offset after
      // it, with -1 for no entry. The loop must therefore run once per file.
      if (local_got[k] > 0) {
        unsigned need = got_bytes(htab, lgot_masks[k], true, false);
        if (need == 0) {
          local_got[k] = -1;
        } else {
          local_got[k] = static_cast<int64_t>(allocate_got(htab, need));
          // In a shared output the words of a local symbol depend on the load address or module,
          // except where the word is a plain value. An executable knows them at link time.
          if (info->shared &&
              !_kodo_elf_got_word_is_value(info, nullptr, lgot_masks[k] & LOCAL_ABS, lgot_masks[k] & TLS_TLS, false))
            htab->relgot->size += need * 3;
        }
      } else {
        local_got[k] = -1;
      }
    }
    plt_entry **local_plt = local_plt_heads(ibfd);
    for (size_t k = 0; k < locsymcount; k++) {
      bool doneone = false;
      kodo_vma plt_offset = 0, glink_offset = 0;
      // Local symbols with PLT entries use the section for indirect functions. One word and one
      // relocation are shared by the list, while a shared output gets a stub per entry.
      for (plt_entry *ent = local_plt[k]; ent; ent = ent->next) {
        if (ent->plt.refcount > 0) {
          if (!doneone) {
            plt_offset = htab->iplt->size;
            htab->iplt->size += 4;
          }
          ent->plt.offset = plt_offset;
          if (!doneone || info->shared) {
            glink_offset = htab->glink->size;
            htab->glink->size += ppc_glink_stub_size(htab, nullptr, ent, info);
          }
          ent->glink_offset = glink_offset;
          if (!doneone) {
            htab->reliplt->size += 12;
            doneone = true;
          }
        } else {
          ent->plt.offset = ~kodo_vma{0};
        }
      }
    }
  }

  // Cleared first and set again by the walk when some list survives. If it stays false, no global
  // symbol points into the pool and the pool can be freed.
  htab->global_plt_kept = false;
  elf_link_hash_traverse_reading(&htab->elf, allocate_dynrelocs_whole_walk, info, kodo_link_walk_whole_entry);
  // No global symbol keeps a PLT list: their records are garbage.
  if (!htab->global_plt_kept && htab->global_plt_pool) {
    objalloc_free(htab->global_plt_pool);
    htab->global_plt_pool = nullptr;
  }

  // Has to follow both the local and the global pass, since each may add references. The pair
  // takes 8 bytes and, in a shared output, one relocation for the module word.
  if (htab->tlsld_got.refcount > 0) {
    htab->tlsld_got.offset = allocate_got(htab, 8);
    if (info->shared) htab->relgot->size += 12;
  } else {
    htab->tlsld_got.offset = ~kodo_vma{0};
  }

  if (htab->got && htab->elf.hgot) {
    unsigned g_o_t = 32768;
    // A size above 32768 means that allocate_got has already placed the header and the symbol
    // belongs at 32768. Otherwise the header goes at the end. With 100 bytes in the old layout,
    // the symbol is at 104 and the size becomes 116.
    if (htab->got->size <= 32768) {
      g_o_t = static_cast<unsigned>(htab->got->size);
      if (htab->plt_type == PLT_STYLE_BSS) g_o_t += 4;
      htab->got->size += htab->got_header_size;
    }
    htab->elf.hgot->root.u.def.value = g_o_t;
  } else if (htab->got) {
    if (htab->got->size <= 32768) htab->got->size += htab->got_header_size;
  }

  if (info->shared) {
    // In a shared output a small-data base symbol that has no definition is given the place of the
    // GOT symbol, so this must follow the assignment of that symbol's value.
    elf_linker_section *sda = &htab->sdata[0];
    if (sda->sym && !is_static_defined(sda->sym) && htab->elf.hgot) {
      sda->sym->root.type = htab->elf.hgot->root.type;
      sda->sym->root.u.def.section = htab->elf.hgot->root.u.def.section;
      sda->sym->root.u.def.value = htab->elf.hgot->root.u.def.value;
    }
  }

  // The branch table and resolver serve the new layout's ".plt"; in the old
  // layout ".glink" holds only the stubs of indirect functions.
  if (htab->glink && htab->glink->size != 0 && htab->elf.dynamic_sections_created &&
      htab->plt_type == PLT_STYLE_SECURE) {
    // The table starts right after the stubs, and its offset must be saved before the size grows.
    // PLT words first point into this table.
    htab->pltresolve_offset = htab->glink->size;
    // One branch word per 16 bytes of stubs, less one, as the last entry can fall into the
    // resolver. Three stubs take 48 bytes and add 48 / 4 - 4 = 8, giving 56; rounding up makes 64
    // and the resolver brings it to 128.
    htab->glink->size += htab->glink->size / (GLINK_ENTRY_SIZE / 4) - 4;
    htab->glink->size = (htab->glink->size + 15) & ~kodo_size_type{15};
    htab->glink->size += GLINK_PLTRESOLVE;
    if (htab->emit_stub_syms) {
      for (int k = 0; k < 2; k++) {
        const char *nm = k == 0 ? "__glink" : "__glink_PLTresolve";
        elf_link_hash_entry *sh = elf_link_hash_lookup(&htab->elf, nm, true, false, false);
        if (!sh) return false;
        if (sh->root.type == kodo_link_hash_new) {
          sh->root.type = kodo_link_hash_defined;
          sh->root.u.def.section = htab->glink;
          // Evaluated after the size is final: the resolver is the last 64 bytes of the section.
          sh->root.u.def.value = k == 0 ? htab->pltresolve_offset : htab->glink->size - GLINK_PLTRESOLVE;
          sh->ref_regular = 1;
          sh->def_regular = 1;
          sh->ref_regular_nonweak = 1;
          elf_link_force_local(&htab->elf, sh);
          sh->non_elf = 0;
        }
      }
    }
  }

  bool relocs = false;
  for (kodo_section *s = htab->elf.dynobj->sections; s; s = s->next) {
    if (!(s->flags & SEC_LINKER_CREATED)) continue;
    // An empty PLT or GOT is dropped only if no PLT symbol exists, because such a symbol may still
    // be defined in the section.
    if (s == htab->plt || s == htab->got) {
      if (!htab->elf.hplt && s->size == 0) s->flags |= SEC_EXCLUDE;
    } else if (s == htab->iplt || s == htab->glink || s == htab->sbss || s == htab->dynbss || s == htab->dynsbss ||
               s == htab->sdata[0].section || s == htab->sdata[1].section) {
      if (s->size == 0) s->flags |= SEC_EXCLUDE;
    } else if (strncmp(s->name, ".rela", 5) == 0) {
      if (s->size != 0) {
        // The sizing is over, so the counter is reset to serve as the write position in
        // append_rela.
        s->reloc_count = 0;
        relocs = true;
      } else {
        s->flags |= SEC_EXCLUDE;
      }
    } else {
      continue;
    }
    if (s->flags & SEC_EXCLUDE) continue;
    if (!(s->flags & SEC_HAS_CONTENTS)) continue;
    // Zeroed memory matters for relocation sections: a reserved record that is never written reads
    // as type 0, R_PPC_NONE, which does nothing.
    s->contents = static_cast<uint8_t *>(kodo_zalloc(htab->elf.dynobj, s->size ? s->size : 1));
    if (!s->contents) return false;
  }

  if (htab->elf.dynamic_sections_created) {
    // The entries must be added now, as they enlarge ".dynamic". Addresses and sizes not known yet
    // are entered as 0; those of the PLT and the GOT are filled in by
    // ppc_elf_finish_dynamic_sections.
    auto add = [&](uint64_t tag, uint64_t val) { return _kodo_elf_add_dynamic_entry(info, tag, val); };
    if (info->executable && !add(DT_DEBUG, 0)) return false;
    if (htab->plt && htab->plt->size != 0) {
      if (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_RELA) || !add(DT_JMPREL, 0)) return false;
    }
    // DT_PPC_GOT tells the loader that ".plt" is of the new layout.
    if (htab->glink && htab->glink->size != 0 && htab->plt_type == PLT_STYLE_SECURE) {
      if (!add(DT_PPC_GOT, 0)) return false;
      if (!htab->no_tls_get_addr_opt && htab->tls_get_addr && htab->tls_get_addr->plt.list && !add(DT_PPC_TLSOPT, 0))
        return false;
    }
    if (relocs) {
      if (!add(DT_RELA, 0) || !add(DT_RELASZ, 0) || !add(DT_RELAENT, 12)) return false;
    }
    // Runs after the symbol walk has pruned the relocations, so a symbol whose list was dropped no
    // longer counts.
    if (!(info->dt_flags & DF_TEXTREL)) elf_link_hash_traverse(&htab->elf, maybe_set_textrel, info);
    if ((info->dt_flags & DF_TEXTREL) && !add(DT_TEXTREL, 0)) return false;
  }
  (void)output_bfd;
  return true;
}

// Fills in what sizing reserved for one symbol: its PLT word, the relocation for it, its stubs and
// its copy relocation. It also corrects the symbol table entry about to be written. Section
// contents must be allocated and output addresses fixed by now.
bool ppc_elf_finish_dynamic_symbol(kodo_file *output_bfd, kodo_link_info *info, elf_link_hash_entry *h,
                                   elf_internal_sym *sym) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return false;
  // Without the dynamic-sections file no relocation asked for a linkage
  // table: an indirect function nothing calls keeps its own address.
  if (!htab->elf.dynobj) return true;

  bool doneone = false;
  for (plt_entry *ent = *plt_list(h); ent; ent = ent->next) {
    if (ent->plt.offset == ~kodo_vma{0}) continue;
    bool dyn = ppc_plt_dynamic(htab, info, h);
    if (!doneone) {
      kodo_vma reloc_index;
      // For 4-byte words the index is the offset divided by 4. For the old layout it is a slot
      // number, to be turned into an entry number below.
      if (htab->plt_type == PLT_STYLE_SECURE || !dyn) {
        reloc_index = ent->plt.offset / 4;
      } else {
        reloc_index = (ent->plt.offset - static_cast<kodo_vma>(htab->plt_initial_entry_size)) /
                      static_cast<kodo_vma>(htab->plt_slot_size);
        // Entries after the first 8192 take two slots, so half of the excess is taken off: slot
        // 8194 gives 8194 - 2 / 2 = 8193, the index from which sizing computed that offset.
        if (reloc_index > OLD_PLT_SINGLE_ENTRIES) reloc_index -= (reloc_index - OLD_PLT_SINGLE_ENTRIES) / 2;
      }
      elf_internal_rela rela{};
      if (dyn) {
        if (htab->plt_type == PLT_STYLE_SECURE && htab->plt->contents && ent->plt.offset + 4 <= htab->plt->size) {
          // Until the loader binds the function, its PLT word points at the branch table slot with
          // the same offset, which leads to the resolver. This works because PLT words and table
          // slots are both 4 bytes.
          kodo_vma val =
              htab->glink->output_section->vma + htab->glink->output_offset + htab->pltresolve_offset + ent->plt.offset;
          kodo_put_32(output_bfd, val, htab->plt->contents + ent->plt.offset);
        }
        rela.r_offset = htab->plt->output_section->vma + htab->plt->output_offset + ent->plt.offset;
        rela.r_info = (static_cast<uint64_t>(h->dynindx) << 8) | R_PPC_JMP_SLOT;
        rela.r_addend = 0;
        // Written by index and not appended, since the position of the record has to match the PLT
        // entry: lazy binding finds the relocation from the entry's number.
        unsigned char *loc = htab->relplt->contents + reloc_index * 12;
        if (htab->relplt->contents && loc + 12 <= htab->relplt->contents + htab->relplt->size)
          kodo_elf32_swap_reloca_out(output_bfd, &rela, loc);
      } else {
        KODO_ASSERT(h->type == STT_GNU_IFUNC && h->def_regular &&
                    (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak));
        rela.r_offset = htab->iplt->output_section->vma + htab->iplt->output_offset + ent->plt.offset;
        // Names no symbol: the addend is the address of the function's own code, which the loader
        // calls to obtain the target.
        rela.r_info = R_PPC_IRELATIVE;
        rela.r_addend = static_cast<int64_t>(sym_address(h));
        append_rela(output_bfd, htab->reliplt, &rela);
      }
      if (!h->def_regular) {
        // The dynamic symbol must stay undefined so that the loader looks for the real definition.
        // A value is kept only when the function's address is compared or stored; it tells the
        // loader to use the stub as that address in other modules too.
        sym->st_shndx = SHN_UNDEF;
        if (!(h->pointer_equality_needed && h->ref_regular_nonweak)) sym->st_value = 0;
      } else if (h->type == STT_GNU_IFUNC && !info->shared) {
        // The stub stands for the function; other modules take the
        // exported symbol for an ordinary function there.
        kodo_section *glink = htab->glink;
        sym->st_shndx = static_cast<uint32_t>(elf_sec_data(glink->output_section)->this_idx);
        sym->st_value = glink->output_section->vma + glink->output_offset + ent->glink_offset;
        if (h->dynindx != -1)
          sym->st_info = static_cast<unsigned char>(elf_st_info(elf_st_bind(sym->st_info), STT_FUNC));
      }
      doneone = true;
    }

    if (htab->plt_type == PLT_STYLE_SECURE || !dyn) {
      kodo_section *splt = dyn ? htab->plt : htab->iplt;
      // The __tls_get_addr stub starts with its prefix: callers enter
      // there, and the ordinary stub follows.
      if (htab->glink->contents && ent->glink_offset + ppc_glink_stub_size(htab, h, ent, info) <= htab->glink->size) {
        unsigned char *p = htab->glink->contents + ent->glink_offset;
        if (h == htab->tls_get_addr && !htab->no_tls_get_addr_opt) {
          static const uint32_t prefix[8] = {0x81630000, 0x81830004, 0x7c601b78, 0x2c0b0000,
                                             0x7c6c1214, 0x4d820020, 0x7c030378, NOP};
          for (int k = 0; k < 8; k++) kodo_put_32(output_bfd, prefix[k], p + 4 * k);
          p += 32;
        }
        ppc_write_glink_stub(ent, splt, p, info);
      }
      // An executable has one stub shared by the list, so one pass is enough; a shared output goes
      // on to write the stub of each remaining entry.
      if (!info->shared) break;
    } else {
      break;
    }
  }

  if (h->needs_copy) {
    KODO_ASSERT(h->dynindx != -1);
    kodo_section *s = ppc_elf_hash_entry(h)->has_sda_refs ? htab->relsbss : htab->relbss;
    KODO_ASSERT(s);
    if (s) {
      elf_internal_rela rela{};
      // For a copied variable the symbol is defined in the executable's own space, so its address
      // is where the loader must put the initial bytes.
      rela.r_offset = sym_address(h);
      rela.r_info = (static_cast<uint64_t>(h->dynindx) << 8) | R_PPC_COPY;
      rela.r_addend = 0;
      append_rela(output_bfd, s, &rela);
    }
  }

  const char *name = h->root.root.string;
  if (strcmp(name, "_DYNAMIC") == 0 || h == htab->elf.hgot || h == htab->elf.hplt) sym->st_shndx = SHN_ABS;
  return true;
}

// Completes what belongs to the output as a whole once addresses are final: the dynamic tags, the
// GOT header, and the branch table with its resolver at the end of ".glink". Returns false if the
// GOT symbol is defined outside the linker's GOT.
bool ppc_elf_finish_dynamic_sections(kodo_file *output_bfd, kodo_link_info *info) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return false;
  kodo_file *dynobj = htab->elf.dynobj;
  kodo_section *sdyn = kodo_get_section_by_name(dynobj, ".dynamic");
  kodo_vma got = htab->elf.hgot ? sym_address(htab->elf.hgot) : 0;

  if (htab->elf.dynamic_sections_created) {
    KODO_ASSERT(htab->plt && sdyn);
    if (sdyn && sdyn->contents) {
      // Visits whole 8-byte entries and rewrites in place those that describe the PLT and the GOT;
      // the others are left as they are.
      for (unsigned char *p = sdyn->contents; p + 8 <= sdyn->contents + sdyn->size; p += 8) {
        elf_internal_dyn dyn;
        kodo_elf32_swap_dyn_in(dynobj, p, &dyn);
        switch (dyn.d_tag) {
          case DT_PLTGOT: dyn.d_val = htab->plt->output_section->vma + htab->plt->output_offset; break;
          case DT_PLTRELSZ: dyn.d_val = htab->relplt->size; break;
          case DT_JMPREL: dyn.d_val = htab->relplt->output_section->vma + htab->relplt->output_offset; break;
          case DT_PPC_GOT: dyn.d_val = got; break;
          default: continue;
        }
        kodo_elf32_swap_dyn_out(output_bfd, &dyn, p);
      }
    }
  }

  if (htab->got && htab->elf.hgot) {
    if (htab->elf.hgot->root.u.def.section == htab->got) {
      unsigned char *p = htab->got->contents + htab->elf.hgot->root.u.def.value;
      if (htab->got->contents) {
        if (htab->plt_type == PLT_STYLE_BSS) {
          KODO_ASSERT(htab->elf.hgot->root.u.def.value >= 4);
          // This is the extra header word of the old layout, directly before the GOT symbol.
          // Sizing placed the symbol 4 bytes into the header to make room for it.
          if (htab->elf.hgot->root.u.def.value >= 4) kodo_put_32(output_bfd, BLRL, p - 4);
        }
        kodo_vma val = 0;
        // The first word at the GOT symbol holds the address of ".dynamic", or 0 when there is no
        // such section.
        if (sdyn) val = sdyn->output_section->vma + sdyn->output_offset;
        KODO_ASSERT(htab->elf.hgot->root.u.def.value + 4 <= htab->got->size);
        if (htab->elf.hgot->root.u.def.value + 4 <= htab->got->size) kodo_put_32(output_bfd, val, p);
      }
    } else {
      kodo_error_handler(_("%s not defined in linker created %s"), htab->elf.hgot->root.root.string, htab->got->name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // A script may have discarded the GOT (its output is then no ELF section).
    kodo_section *gout = htab->got->output_section;
    if (gout && elf_sec_data(gout)) elf_sec_data(gout)->this_hdr.sh_entsize = 4;
  }

  if (htab->glink && htab->glink->contents && htab->elf.dynamic_sections_created &&
      htab->plt_type == PLT_STYLE_SECURE && htab->glink->size >= GLINK_PLTRESOLVE) {
    kodo_section *glink = htab->glink;
    kodo_vma res0 = glink->output_section->vma + glink->output_offset + htab->pltresolve_offset;
    // Found by counting back from the end, because padding may lie between the branch table and
    // the resolver.
    kodo_vma endp = glink->output_section->vma + glink->output_offset + glink->size - GLINK_PLTRESOLVE;
    kodo_vma end_off = glink->size - GLINK_PLTRESOLVE;
    unsigned char *end = glink->contents + end_off;
    // Branches to the resolver, then nops that fall into it.
    for (kodo_vma off = htab->pltresolve_offset; off + 4 <= end_off; off += 4) {
      // More than 32 bytes from the resolver a slot branches; nearer ones are nops, which run on
      // into it. With twelve 16-byte stubs the table starts at 192 and the resolver at 240, so the
      // slots at 192 to 204 branch and the eight from 208 are nops.
      if (end_off - off > 32) {
        // The distance is counted from the slot itself, and the mask keeps the bits that the
        // branch instruction can hold.
        kodo_vma disp = endp - (glink->output_section->vma + glink->output_offset + off);
        kodo_put_32(output_bfd, 0x48000000 | (disp & 0x3fffffc), glink->contents + off);
      } else {
        kodo_put_32(output_bfd, NOP, glink->contents + off);
      }
    }
    uint32_t w[16];
    if (info->shared) {
      // Address of the resolver's fourth word, 12 bytes in, which the code obtains at run time.
      // The distances to the GOT and to the start of the branch table are taken from it, so moving
      // that word in the sequence means changing the 3 here.
      kodo_vma bcl = glink->size - GLINK_PLTRESOLVE + 3 * 4 + glink->output_section->vma + glink->output_offset;
      kodo_vma g = got - bcl;
      kodo_vma b = bcl - res0;
      static const uint32_t pic_plt_resolve[16] = {
          0x3d6b0000, 0x7c0802a6, 0x429f0005, 0x396b0000, 0x7d8802a6, 0x7c0803a6, 0x7d6c5850, 0x3d8c0000,
          0x800c0000, 0x818c0000, 0x7c0903a6, 0x7c0b5a14, 0x7d605a14, 0x4e800420, NOP,        NOP};
      memcpy(w, pic_plt_resolve, sizeof w);
      // These halves turn the address of the branch table slot into an offset from the start of
      // the table, which identifies the PLT entry.
      w[0] |= ha(b);
      w[3] |= lo(b);
      w[7] |= ha(g + 4);
      // The two header words at got + 4 and got + 8 normally share a high half. If the first
      // distance ends in 0x7ffc, the second ends in 0x8000 and its high half is one more, so the
      // other pair of words is used, in which the second has the fixed offset 4.
      if (ha(g + 4) == ha(g + 8)) {
        w[8] |= lo(g + 4);
        w[9] |= lo(g + 8);
      } else {
        w[8] = 0x840c0000 | lo(g + 4);
        w[9] = 0x818c0004;
      }
    } else {
      static const uint32_t plt_resolve[16] = {0x3d800000, 0x3d6b0000, 0x800c0000, 0x396b0000, 0x7c0903a6, 0x7c0b5a14,
                                               0x818c0000, 0x7d605a14, 0x4e800420, NOP,        NOP,        NOP,
                                               NOP,        NOP,        NOP,        NOP};
      memcpy(w, plt_resolve, sizeof w);
      w[0] |= ha(got + 4);
      // Adding the negated table address leaves the slot's offset in the table. An executable
      // knows the address at link time, so no run-time base is needed.
      w[1] |= ha(static_cast<kodo_vma>(0) - res0);
      w[3] |= lo(static_cast<kodo_vma>(0) - res0);
      // The same carry case with absolute addresses: for got + 4 = 0x10017ffc the high half is
      // 0x1001, but for got + 8 = 0x10018000 it is 0x1002.
      if (ha(got + 4) == ha(got + 8)) {
        w[2] |= lo(got + 4);
        w[6] |= lo(got + 8);
      } else {
        w[2] = 0x840c0000 | lo(got + 4);
        w[6] = 0x818c0004;
      }
    }
    // Sixteen words fill the 64 bytes reserved as GLINK_PLTRESOLVE; both variants are padded with
    // nops to that length.
    for (int k = 0; k < 16; k++) kodo_put_32(output_bfd, w[k], end + 4 * k);
  }
  return true;
}
