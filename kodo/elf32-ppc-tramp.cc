// Branch trampolines of 32-bit PowerPC links: a relative branch that
// cannot reach its target is pointed at a stub appended to its own input
// section, which loads the target's address and jumps there. The stub's
// address pair is filled by the relocation of sections from the internal
// trampoline relocations left here.
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "kodo/elf32-ppc-link.h"

namespace {

const uint32_t stub_entry[] = {
    0x3d800000,  // lis r12,ha(target)
    0x398c0000,  // addi r12,r12,lo(target)
    0x7d8903a6,  // mtctr r12
    0x4e800420,  // bctr
};

const uint32_t shared_stub_entry[] = {
    0x7c0802a6,  // mflr r0
    0x429f0005,  // bcl 20,31,.+4
    0x7d8802a6,  // mflr r12
    0x3d8c0000,  // addis r12,r12,ha(target - return address)
    0x398c0008,  // addi r12,r12,lo(target - return address)
    0x7c0803a6,  // mtlr r0
    0x7d8903a6,  // mtctr r12
    0x4e800420,  // bctr
};

constexpr uint32_t B = 0x48000000;

uint64_t info(unsigned long sym, unsigned type) { return (static_cast<uint64_t>(sym) << 8) | (type & 0xff); }

// In a relocatable link the trampoline relocations of earlier passes
// become ordinary address pairs.
void expand_tramp_relocs(elf_internal_rela *relocs, unsigned count) {
  std::vector<elf_internal_rela *> pairs;
  elf_internal_rela *relend = relocs + count;
  for (elf_internal_rela *rel = relocs; rel < relend; rel++)
    if ((rel->r_info & 0xff) == R_PPC_TRAMP) ppc_expand_tramp_reloc(rel, &relend, &pairs);
  ppc_expand_tramp_pairs(relocs, count, pairs);
}

// The reach and the displacement field of a relative branch relocation;
// false for any other relocation.
bool branch_form(unsigned r_type, kodo_vma *max_branch_offset, uint32_t *mask) {
  switch (r_type) {
    case R_PPC_REL24:
    case R_PPC_LOCAL24PC:
    case R_PPC_PLTREL24:
      *max_branch_offset = 1 << 25;
      *mask = 0x3fffffc;
      return true;
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN:
      *max_branch_offset = 1 << 15;
      *mask = 0xfffc;
      return true;
    default: return false;
  }
}

bool is_branch(unsigned r_type) {
  kodo_vma reach;
  uint32_t mask;
  return branch_form(r_type, &reach, &mask);
}

// The lines of a link-table entry that the scan of a branch reads.
void prefetch_entry(const elf_link_hash_entry *h) {
  kodo_prefetch(&h->root.type);
  kodo_prefetch(&h->type);
}

// Asks for the symbols of the section's branches to global symbols, and
// then for their sections, to be fetched at once: the scan that follows
// waits on memory once instead of per branch.
void prefetch_targets(const elf_internal_rela *rel, const elf_internal_rela *relend, size_t nlocals, size_t nglobals,
                      elf_link_hash_entry **sym_hashes) {
  if (!sym_hashes) return;
  for (const elf_internal_rela *r = rel; r < relend; r++) {
    size_t indx = static_cast<size_t>(r->r_info >> 8) - nlocals;
    if (is_branch(static_cast<unsigned>(r->r_info & 0xff)) && indx < nglobals && sym_hashes[indx])
      prefetch_entry(sym_hashes[indx]);
  }
  for (const elf_internal_rela *r = rel; r < relend; r++) {
    size_t indx = static_cast<size_t>(r->r_info >> 8) - nlocals;
    if (is_branch(static_cast<unsigned>(r->r_info & 0xff)) && indx < nglobals && sym_hashes[indx])
      elf_prefetch_definition(sym_hashes[indx]);
  }
}

// An object file of the link with ELF data.
bool is_elf_object(const kodo_file *f) { return is_elf_file(f) && f->format == kodo_object; }

// The link-table entries of a file's global symbols.
struct file_globals {
  elf_link_hash_entry **hashes;
  size_t count;
};

file_globals globals_of(kodo_file *f) {
  if (!is_elf_object(f) || !is_ppc_elf(f) || !elf_tdata(f)->sym_hashes) return {nullptr, 0};
  size_t nlocals = elf_tdata(f)->symtab_hdr.sh_info, nsyms = elf_symbol_count(f);
  return {elf_tdata(f)->sym_hashes, nsyms > nlocals ? nsyms - nlocals : 0};
}

// The first pass meets the code sections file by file, in the order of
// the inputs, and each of their branches waits on its symbol's entry and
// then on the section that defines it, both anywhere in memory. So,
// entering a file, it asks for what the files ahead will need, a step
// further per file: for the sections that define the file's symbols
// (whose entries it asked for on entering the file before), for the
// entries of the next file, for the array of entries of the one after,
// for the data of the file three ahead and for the record of the file
// four ahead. A file's data is then in the cache when its sections come.
void prefetch_files_ahead(kodo_file *f) {
  kodo_file *ahead[5] = {f, nullptr, nullptr, nullptr, nullptr};
  for (int k = 1; k < 5 && ahead[k - 1]; k++) ahead[k] = ahead[k - 1]->next_input;
  if (ahead[4]) kodo_prefetch(&ahead[4]->format_data);
  if (is_elf_object(ahead[3])) {
    const elf_obj_tdata *t = elf_tdata(ahead[3]);
    kodo_prefetch(&t->object_id);
    kodo_prefetch(&t->symtab_hdr);
    kodo_prefetch(&t->sym_hashes);
  }
  file_globals g = globals_of(ahead[2]);
  for (size_t i = 0; i < g.count; i += 64 / sizeof *g.hashes) kodo_prefetch(&g.hashes[i]);
  g = globals_of(ahead[1]);
  for (size_t i = 0; i < g.count; i++)
    if (g.hashes[i]) prefetch_entry(g.hashes[i]);
  g = globals_of(f);
  elf_prefetch_definitions(g.hashes, g.count);
}

// A branch whose distance d to its target was in reach: moving either end
// by less than half of this keeps it so.
kodo_vma reach_left(kodo_vma d, kodo_vma max_branch_offset) {
  kodo_vma v = d + max_branch_offset;
  return v < 2 * max_branch_offset - 1 - v ? v : 2 * max_branch_offset - 1 - v;
}

ppc_relax_state *relax_state(ppc_elf_link_hash_table *htab) {
  if (!htab->relax) {
    htab->relax = static_cast<ppc_relax_state *>(kodo_zmalloc(sizeof(ppc_relax_state)));
    if (htab->relax) htab->relax->trip = -1;
  }
  return htab->relax;
}

// Whether the section's branches are known to be in reach: none can have
// left it since the pass that found them so, as no section has moved far
// enough. A link that keeps relocations in its output is always scanned,
// as each pass rewrites its trampoline relocations.
bool still_in_reach(ppc_relax_state *st, const kodo_section *isec, const kodo_link_info *info) {
  if (st->trip != info->relax_trip) {
    if (info->relax_trip == 0 && st->trip != 0) {
      // A new relaxation: its first pass scans every section.
      if (st->reach) memset(st->reach, 0, st->reach_count * sizeof *st->reach);
      st->base = info->relax_walk_start;
      st->file = nullptr;
    }
    st->trip = info->relax_trip;
  }
  if (info->relax_trip == 0 || info->relocatable) return false;
  size_t id = static_cast<size_t>(isec->id);
  if (id >= st->reach_count || st->reach[id] == 0) return false;
  return info->relax_moved - st->base < st->reach[id];
}

// Records how far the link may move before the section must be scanned
// again: half the least reach left of its branches.
void note_reach(ppc_relax_state *st, const kodo_section *isec, const kodo_link_info *info, kodo_vma left) {
  size_t id = static_cast<size_t>(isec->id);
  if (id >= st->reach_count) {
    size_t count = st->reach_count ? st->reach_count : 1024;
    while (count <= id) count *= 2;
    auto *grown = static_cast<uint32_t *>(realloc(st->reach, count * sizeof(uint32_t)));
    if (!grown) return;
    memset(grown + st->reach_count, 0, (count - st->reach_count) * sizeof *grown);
    st->reach = grown;
    st->reach_count = count;
  }
  kodo_vma allowed = info->relax_walk_start - st->base + left / 2;
  st->reach[id] = left == 0 ? 0 : allowed < UINT32_MAX - 1 ? static_cast<uint32_t>(allowed) + 1 : UINT32_MAX;
}

// The section's relocations: those kept with it, or read into the
// relaxation's buffers.
elf_internal_rela *relax_relocs(kodo_file *abfd, kodo_section *isec, ppc_relax_state *st) {
  elf_section_data *esd = elf_sec_data(isec);
  if (esd->relocs) return esd->relocs;
  size_t ext = static_cast<size_t>(esd->rel_hdr.sh_size + (elf_rel_hdr2(esd) ? elf_rel_hdr2(esd)->sh_size : 0));
  size_t count = static_cast<size_t>(isec->reloc_count) * get_elf_backend_data(abfd)->size_info->int_rels_per_ext_rel;
  if (ext > st->external_size) {
    void *grown = realloc(st->external, ext);
    if (!grown) {
      kodo_set_error(kodo_error_no_memory);
      return nullptr;
    }
    st->external = static_cast<unsigned char *>(grown);
    st->external_size = ext;
  }
  if (count > st->internal_count) {
    void *grown = realloc(st->internal, count * sizeof(elf_internal_rela));
    if (!grown) {
      kodo_set_error(kodo_error_no_memory);
      return nullptr;
    }
    st->internal = static_cast<elf_internal_rela *>(grown);
    st->internal_count = count;
  }
  return _kodo_elf_link_read_relocs(abfd, isec, st->external, st->internal, false);
}

}  // namespace

void ppc_relax_state_free(ppc_relax_state *st) {
  if (!st) return;
  free(st->reach);
  free(st->external);
  free(st->internal);
  free(st);
}

bool ppc_expand_tramp_room(const elf_internal_rela *rel, const elf_internal_rela *relend) {
  // The spare R_PPC_NONE at the end of the array makes room.
  return relend - rel >= 2 && (relend[-1].r_info & 0xff) == R_PPC_NONE;
}

bool ppc_expand_tramp_reloc(elf_internal_rela *rel, elf_internal_rela **relend,
                            std::vector<elf_internal_rela *> *pairs) {
  if (!ppc_expand_tramp_room(rel, *relend)) return false;
  pairs->push_back(rel);
  --*relend;
  return true;
}

void ppc_expand_tramp_pairs(elf_internal_rela *relocs, size_t count, const std::vector<elf_internal_rela *> &pairs) {
  // Each entry moves up by the pairs before it; the spare ones past the
  // walk's end are dropped.
  elf_internal_rela *to = relocs + count;
  elf_internal_rela *from = to - pairs.size();
  for (size_t left = pairs.size(); left > 0;) {
    --from;
    if (from != pairs[left - 1]) {
      *--to = *from;
      continue;
    }
    left--;
    elf_internal_rela tramp = *from;
    unsigned long sym = static_cast<unsigned long>(tramp.r_info >> 8);
    to -= 2;
    to[0] = tramp;
    to[0].r_offset += 2;
    to[0].r_info = info(sym, R_PPC_ADDR16_HA);
    to[1] = tramp;
    to[1].r_offset += 6;
    to[1].r_info = info(sym, R_PPC_ADDR16_LO);
  }
}

bool ppc_elf_relax_section(kodo_file *abfd, kodo_section *isec, kodo_link_info *link_info, bool *again) {
  *again = false;
  if ((isec->flags & (SEC_ALLOC | SEC_CODE | SEC_RELOC)) != (SEC_ALLOC | SEC_CODE | SEC_RELOC) ||
      isec->reloc_count == 0 || (link_info->relocatable && link_info->shared))
    return true;
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(link_info);
  if (!htab || !is_ppc_elf(abfd)) return true;
  ppc_relax_state *st = relax_state(htab);
  if (!st) return false;
  if (still_in_reach(st, isec, link_info)) return true;

  kodo_vma trampoff = (isec->size + 3) & ~kodo_vma{3};
  trampoff += 4;  // the branch over the trampolines
  const kodo_vma stub_size = link_info->shared ? sizeof shared_stub_entry : sizeof stub_entry;
  const kodo_vma insn_offset = link_info->shared ? 12 : 0;

  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  elf_internal_rela *internal_relocs = relax_relocs(abfd, isec, st);
  if (!internal_relocs) return false;
  elf_section_data *esd = elf_sec_data(isec);

  elf_internal_sym *isymbuf = reinterpret_cast<elf_internal_sym *>(symtab_hdr->contents);
  bool own_syms = false;
  unsigned char *contents = esd->this_hdr.contents;
  bool own_contents = false;
  kodo_section *got2 = nullptr;
  bool got2_known = false;
  size_t nlocals = symtab_hdr->sh_info;
  size_t nglobals = elf_symbol_count(abfd) > nlocals ? elf_symbol_count(abfd) - nlocals : 0;
  elf_link_hash_entry **sym_hashes = elf_tdata(abfd)->sym_hashes;

  // The trampolines made in this call, by target.
  std::map<std::pair<kodo_section *, kodo_vma>, kodo_vma> fixups;
  unsigned changes = 0;
  bool ok = true;
  // The least reach left of the branches that stay; 0 when one may
  // change without any section moving (its target may move of its own).
  kodo_vma least_left = ~kodo_vma{0};

  elf_internal_rela *irelend = internal_relocs + isec->reloc_count;
  if (link_info->relax_trip == 0 && st->file != abfd) {
    st->file = abfd;
    prefetch_files_ahead(abfd);
  }
  prefetch_targets(internal_relocs, irelend, nlocals, nglobals, sym_hashes);
  for (elf_internal_rela *irel = internal_relocs; irel < irelend; irel++) {
    unsigned r_type = static_cast<unsigned>(irel->r_info & 0xff);
    kodo_vma max_branch_offset;
    uint32_t mask;
    if (!branch_form(r_type, &max_branch_offset, &mask)) continue;

    // The target.
    unsigned long r_symndx = static_cast<unsigned long>(irel->r_info >> 8);
    kodo_section *tsec;
    kodo_vma toff;
    elf_link_hash_entry *h = nullptr;
    plt_entry **plist = nullptr;
    if (r_symndx < nlocals) {
      if (!isymbuf && nlocals) {
        isymbuf = kodo_elf_get_elf_syms(abfd, symtab_hdr, nlocals, 0, nullptr, nullptr, nullptr);
        if (!isymbuf) {
          ok = false;
          break;
        }
        own_syms = true;
      }
      elf_internal_sym *isym = isymbuf + r_symndx;
      tsec = elf_symbol_section(abfd, isym);
      if (!tsec) continue;
      toff = isym->st_value;
      if (elf_st_type(isym->st_info) == STT_GNU_IFUNC && local_got_refcounts(abfd))
        plist = &local_plt_heads(abfd)[r_symndx];
    } else {
      unsigned long indx = r_symndx - nlocals;
      if (indx >= nglobals || !sym_hashes || !sym_hashes[indx]) continue;
      h = elf_follow_link(sym_hashes[indx]);
      if (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) {
        tsec = h->root.u.def.section;
        toff = h->root.u.def.value;
      } else if (h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak) {
        tsec = &kodo_und_section;
        toff = link_info->relocatable ? indx : 0;
      } else {
        least_left = 0;
        continue;
      }
      if (h->type == STT_GNU_IFUNC || r_type == R_PPC_PLTREL24 || ppc_branch_call_entry(link_info, h, r_type))
        plist = reinterpret_cast<plt_entry **>(&h->plt.list);
    }

    if (plist) {
      if (!got2_known) {
        got2 = kodo_get_section_by_name(abfd, ".got2");
        got2_known = true;
      }
      kodo_vma key = ppc_branch_plt_key(link_info, r_type, static_cast<kodo_vma>(irel->r_addend));
      if (plt_entry *ent = find_plt_ent(plist, got2, key)) {
        least_left = 0;
        if (!ppc_calls_reach_plt(htab, link_info, h)) {
          tsec = htab->glink;
          toff = ent->glink_offset;
        } else {
          tsec = htab->plt;
          toff = ent->plt.offset;
        }
      }
    }
    if (!tsec || tsec == isec) continue;
    if (r_type != R_PPC_PLTREL24) toff += static_cast<kodo_vma>(irel->r_addend);
    if (!tsec->output_section) continue;

    kodo_vma roff = irel->r_offset;
    if (roff + 4 > isec->size) {
      least_left = 0;
      continue;  // a branch outside its section is reported when relocated
    }
    if (tsec != &kodo_und_section && !(link_info->relocatable && tsec->output_section != isec->output_section)) {
      kodo_vma symaddr = tsec->output_section->vma + tsec->output_offset + toff;
      kodo_vma reladdr = isec->output_section->vma + isec->output_offset + roff;
      if (symaddr - reladdr + max_branch_offset < 2 * max_branch_offset) {
        // A target in an input section keeps its place in it; an absolute
        // symbol (whose section is its own output section) may be given
        // another value by the script.
        kodo_vma left = tsec->output_section != tsec ? reach_left(symaddr - reladdr, max_branch_offset) : 0;
        if (left < least_left) least_left = left;
        continue;
      }
    }
    least_left = 0;

    kodo_vma tramp;
    auto found = fixups.find({tsec, toff});
    if (found != fixups.end()) {
      tramp = found->second;
      if (tramp - roff >= max_branch_offset) continue;
      irel->r_info = info(0, R_PPC_NONE);
    } else {
      if (trampoff - roff >= max_branch_offset) continue;
      unsigned stub_rtype;
      if (tsec == htab->plt || tsec == htab->glink) {
        stub_rtype = r_type == R_PPC_PLTREL24 ? R_PPC_TRAMP_PLTREL24 : R_PPC_TRAMP_PLT;
      } else {
        stub_rtype = R_PPC_TRAMP;
        if (r_type == R_PPC_PLTREL24) irel->r_addend = 0;
      }
      irel->r_info = info(r_symndx, stub_rtype);
      irel->r_offset = trampoff + insn_offset;
      tramp = trampoff;
      fixups.emplace(std::make_pair(tsec, toff), tramp);
      trampoff += stub_size;
      changes++;
    }

    // Point the branch at the trampoline.
    if (!contents) {
      if (isec->contents) {
        contents = isec->contents;
      } else {
        if (!kodo_malloc_and_get_section(abfd, isec, &contents)) {
          ok = false;
          break;
        }
        own_contents = true;
      }
    }
    uint32_t insn = static_cast<uint32_t>(kodo_get_32(abfd, contents + roff));
    insn = (insn & ~mask) | (static_cast<uint32_t>(tramp - roff) & mask);
    kodo_put_32(abfd, insn, contents + roff);
  }

  if (ok && changes) {
    // The contents grow: the branch over, then the trampolines. They stay
    // with the section (in its file's memory) for the final link.
    kodo_vma start = (isec->size + 3) & ~kodo_vma{3};
    unsigned char *grown = static_cast<unsigned char *>(kodo_alloc(abfd, trampoff));
    if (!grown) {
      ok = false;
    } else {
      memcpy(grown, contents, isec->size);
      memset(grown + isec->size, 0, start - isec->size);
      kodo_put_32(abfd, B + static_cast<uint32_t>(trampoff - start), grown + start);
      const uint32_t *tmpl = link_info->shared ? shared_stub_entry : stub_entry;
      size_t words = static_cast<size_t>(stub_size / 4), i = 0;
      for (kodo_vma p = start + 4; p < trampoff; p += 4, i = (i + 1) % words) kodo_put_32(abfd, tmpl[i], grown + p);
      KODO_ASSERT(i == 0);
      esd->this_hdr.contents = grown;
      isec->size = trampoff;
    }
  }
  if (own_contents) free(contents);

  if (own_syms) {
    // Cached with the file when the link keeps memory.
    elf_internal_sym *kept = nullptr;
    if (link_info->keep_memory &&
        (kept = static_cast<elf_internal_sym *>(kodo_alloc2(abfd, nlocals, sizeof(elf_internal_sym)))) != nullptr) {
      memcpy(kept, isymbuf, nlocals * sizeof(elf_internal_sym));
      symtab_hdr->contents = reinterpret_cast<unsigned char *>(kept);
    }
    free(isymbuf);
  }

  if (ok && changes) {
    // One spare relocation per trampoline: the relocation of sections
    // turns each trampoline relocation into an address pair.
    unsigned count = isec->reloc_count + changes;
    auto *grown = static_cast<elf_internal_rela *>(kodo_alloc2(abfd, count, sizeof(elf_internal_rela)));
    if (!grown) return false;
    memcpy(grown, internal_relocs, isec->reloc_count * sizeof *grown);
    for (unsigned i = isec->reloc_count; i < count; i++) grown[i] = elf_internal_rela{0, info(0, R_PPC_NONE), 0};
    esd->relocs = grown;
    isec->reloc_count = count;
    esd->rel_hdr.sh_size += static_cast<uint64_t>(changes) * esd->rel_hdr.sh_entsize;
    note_reach(st, isec, link_info, least_left);
    *again = true;
    return true;
  }
  if (!ok) return false;

  // The array kept with the section holds the earlier passes' relocations.
  if (link_info->relocatable) expand_tramp_relocs(internal_relocs, isec->reloc_count);
  note_reach(st, isec, link_info, least_left);
  return true;
}
