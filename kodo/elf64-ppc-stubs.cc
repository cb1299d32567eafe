// Linker stubs and TOC groups of 64-bit PowerPC links, the entry points a
// 64-bit emulation calls between placing sections and the final link: the
// stub file, the partition of the inputs into TOC groups, stub groups, the
// sizing of call and long-branch stubs pass after pass, and their writing
// with the ".glink" resolver and branch table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// Works through the stages of a link that place stubs, with their state in the link hash table.
// First the TOC sections are visited to give each input file a gp offset, GOT entries are laid out
// again per TOC group, and a second visit updates the offsets. Then input sections are chained by
// output section and cut into stub groups; ppc64_elf_size_stubs adds and sizes stubs in passes,
// and ppc64_elf_build_stubs writes them. size_one_stub and build_one_stub must choose the same
// instructions from the same addresses, as a size mismatch fails the link.
constexpr uint32_t STD_R2_40R1 = 0xf8410028, ADDIS_R2_R2 = 0x3c420000, ADDI_R2_R2 = 0x38420000,
                   ADDIS_R12_R2 = 0x3d820000, LD_R11_0R12 = 0xe96c0000, LD_R11_0R2 = 0xe9620000,
                   ADDI_R12_R12 = 0x398c0000, LD_R2_0R12 = 0xe84c0000, LD_R2_0R2 = 0xe8420000, MTCTR_R11 = 0x7d6903a6,
                   BCTR = 0x4e800420, BCTRL = 0x4e800421, B_DOT = 0x48000000;

// The stub-group record of a section, or null for one outside the table.
ppc64_stub_group *group_of(ppc64_link_hash_table *htab, const kodo_section *s) {
  // The table was sized from the ids present at setup, so a section made later, such as a stub
  // section, may lie outside it.
  if (!s || !htab->stub_group || s->id < 0 || static_cast<size_t>(s->id) >= htab->stub_group_count) return nullptr;
  return &htab->stub_group[s->id];
}

kodo_vma group_toc_off(ppc64_link_hash_table *htab, const kodo_section *s) {
  ppc64_stub_group *g = group_of(htab, s);
  // 0 means not set yet and 1 means looked at by toc_adjusting_stub_needed but not placed, so only
  // larger values are offsets; the others fall back to TOC_BASE_OFF.
  return g && g->toc_off > 1 ? g->toc_off : TOC_BASE_OFF;
}

// This is an address, while the gp of an input file holds an offset to be added to it.
kodo_vma out_gp(kodo_link_info *info) { return elf_tdata(info->output_file)->gp; }

// The TOC base follows the sections when the emulation lays them out
// again: stubs grow code placed before the TOC. Offsets of TOC groups are
// relative to it and stay valid.
void refresh_toc_base(kodo_link_info *info) {
  if (elf_tdata(info->output_file)->gp != 0) elf_tdata(info->output_file)->gp = ppc64_elf_toc(info->output_file);
}

// The distinct stub sections: each is recorded with its group's link
// section.
template <typename F>
void for_each_stub_section(ppc64_link_hash_table *htab, F f) {
  for (size_t i = 0; i < htab->stub_group_count; i++) {
    // Several members of a group can carry the same stub_sec; only the record whose own index is
    // the link section's id reports it, so f runs once per stub section.
    const ppc64_stub_group &g = htab->stub_group[i];
    if (g.link_sec && static_cast<size_t>(g.link_sec->id) == i && g.stub_sec) f(g.stub_sec);
  }
}

// Relocations a linker section emits: sized by its reloc_count during
// sizing, then handed out slot by slot while the stubs are built.
elf_internal_rela *get_relocs(kodo_section *sec, unsigned count) {
  // The first call turns the count from sizing into an array and resets reloc_count, which from
  // then on is the next free slot. Sized for 5, calls for 1 and then 3 return slots 0 and 1, and
  // leave reloc_count at 4.
  elf_section_data *d = elf_sec_data(sec);
  if (!d->relocs) {
    kodo_size_type n = sec->reloc_count;
    d->relocs = static_cast<elf_internal_rela *>(kodo_zalloc2(sec->owner, n ? n : 1, sizeof(elf_internal_rela)));
    if (!d->relocs) return nullptr;
    d->rel_hdr.sh_size = n * RELA_SIZE;
    d->rel_hdr.sh_entsize = RELA_SIZE;
    sec->reloc_count = 0;
  }
  if (static_cast<kodo_size_type>(sec->reloc_count) + count > d->rel_hdr.sh_size / RELA_SIZE) return nullptr;
  elf_internal_rela *r = d->relocs + sec->reloc_count;
  sec->reloc_count += count;
  return r;
}

bool is_call_reloc(unsigned type) {
  return type == R_PPC64_REL24 || type == R_PPC64_REL14 || type == R_PPC64_REL14_BRTAKEN ||
         type == R_PPC64_REL14_BRNTAKEN;
}

bool is_tls_get_addr(ppc64_link_hash_table *htab, const ppc64_link_hash_entry *h) {
  return h && (h == htab->tls_get_addr || h == htab->tls_get_addr_fd);
}

// Whether calls out of a code section may reach code using another TOC:
// -1 error, 0 no, 1 yes, 2 unknown (a cycle). The walk is bounded in depth
// and in the sections it visits: beyond, a stub is assumed needed.
int toc_adjusting_stub_needed(kodo_link_info *info, kodo_section *isec, unsigned depth, unsigned *budget) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if ((isec->flags & SEC_LINKER_CREATED) || isec->size == 0 || !isec->output_section ||
      kodo_is_abs_section(isec->output_section) || !(isec->flags & SEC_RELOC) || isec->reloc_count == 0 ||
      !is_ppc64_elf(isec->owner))
    return 0;
  if (depth > 256 || *budget == 0) return 1;
  --*budget;
  kodo_file *ibfd = isec->owner;
  elf_internal_rela *relstart = _kodo_elf_link_read_relocs(ibfd, isec, nullptr, nullptr, info->keep_memory);
  if (!relstart) return -1;
  int ret = 0;
  for (elf_internal_rela *rel = relstart; rel < relstart + isec->reloc_count; rel++) {
    if (!is_call_reloc(r_type(rel))) continue;
    elf_link_hash_entry *h;
    elf_internal_sym *sym;
    kodo_section *sym_sec;
    if (!get_sym_h(&h, &sym, &sym_sec, nullptr, r_sym(rel), ibfd)) {
      ret = -1;
      break;
    }
    if (h) {
      ppc64_link_hash_entry *eh = ppc64_entry(h);
      // A call through the PLT changes the TOC pointer, so it counts whether the PLT list hangs on
      // the symbol or on its descriptor.
      if (h->plt.list ||
          (eh->other_half && eh->other_half->is_descriptor && ppc64_follow(eh->other_half)->elf.plt.list)) {
        ret = 1;
        break;
      }
    }
    if (!sym_sec) continue;
    if (!sym_sec->output_section) {
      ret = 1;
      break;
    }
    kodo_vma sym_value = (h ? h->root.u.def.value : sym->st_value) + static_cast<kodo_vma>(rel->r_addend);
    kodo_vma dest;
    ppc64_section_data *opd = get_opd_info(sym_sec);
    if (opd) {
      // A move of -1 marks a descriptor that was deleted, and a call to it is ignored.
      if (!h && opd->u2.opd_entry_moves && sym_value / 8 < opd->slot_count &&
          opd->u2.opd_entry_moves[sym_value / 8] == -1)
        continue;
      dest = opd_entry_value(sym_sec, sym_value, &sym_sec, nullptr);
      if (dest == ONES || !sym_sec) continue;
    } else {
      dest = sym_value + out_addr(sym_sec);
    }
    if (sym_sec == isec) continue;
    if (sym_sec->has_toc_reloc || sym_sec->makes_toc_call) {
      ret = 1;
      break;
    }
    // An unsigned test for the reach of 32MB each way: a distance of -4 becomes 0x1fffffc and is
    // in reach, one of 0x2000000 becomes 0x4000000 and needs a stub.
    if (dest - (rel->r_offset + out_addr(isec)) + (kodo_vma{1} << 25) >= (kodo_vma{1} << 26)) {
      ret = 1;
      break;
    }
    // The target is being examined further up this call chain. The answer is open, but the loop
    // goes on, as a later call may still settle it to 1.
    if (sym_sec->toc_check_in_progress) {
      ret = 2;
      continue;
    }
    ppc64_stub_group *g = group_of(htab, sym_sec);
    if (g && g->toc_off == 0) {
      isec->toc_check_in_progress = 1;
      int recur = toc_adjusting_stub_needed(info, sym_sec, depth + 1, budget);
      isec->toc_check_in_progress = 0;
      if (recur < 0) {
        ret = -1;
        break;
      }
      // A definite answer is stored as 1 so the section is not walked again; an open one is not,
      // because it depends on where the cycle was entered.
      if (recur <= 1) g->toc_off = 1;
      if (recur == 1) {
        sym_sec->makes_toc_call = 1;
        ret = 1;
        break;
      }
      if (recur == 2) ret = 2;
    }
  }
  // Relocations cached on the section belong to it and are not freed here.
  if (elf_sec_data(isec)->relocs != relstart) free(relstart);
  return ret;
}

}  // namespace

// ------------------------------------------------------- TOC groups

void ppc64_elf_init_stub_kodo(kodo_file *abfd, kodo_link_info *info) {
  if (is_elf_file(abfd)) elf_tdata(abfd)->elf_header.e_ident[EI_CLASS] = ELFCLASS64;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (htab) {
    // Being dynobj already, the stub file also receives the sections the scan creates, as the scan
    // sets dynobj only when it is null.
    htab->stub_bfd = abfd;
    htab->elf.dynobj = abfd;
  }
}

void ppc64_elf_start_multitoc_partition(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return;
  // toc_curr is an address in this stage and equals the output's base until a second group starts;
  // ppc64_elf_layout_multitoc compares the two.
  htab->toc_curr = ppc64_elf_toc(info->output_file);
  elf_tdata(info->output_file)->gp = htab->toc_curr;
  htab->toc_bfd = nullptr;
  htab->toc_first_sec = nullptr;
}

// Expects the TOC sections in address order, in two passes: the first assigns files to groups, the
// second, after the new layout, moves the groups' offsets to their new addresses. False is an
// error, such as a file that would get two offsets.
bool ppc64_elf_next_toc_section(kodo_link_info *info, kodo_section *isec) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab || !isec->output_section) return false;
  kodo_file *owner = isec->owner;
  if (!is_ppc64_elf(owner)) return true;
  kodo_vma obase = out_gp(info);
  if (!htab->second_toc_pass) {
    if (htab->toc_bfd != owner) {
      htab->toc_bfd = owner;
      htab->toc_first_sec = isec;
    }
    kodo_vma addr = out_addr(isec);
    // A file with 16-bit offsets must fit in 64K; others build offsets from a high and a low half
    // and reach much further.
    kodo_vma limit = ppc64_tdata(owner)->has_small_toc_reloc ? 0x10000 : 0x80008000;
    // With toc_curr at 0x10010000, a section of 0x2000 bytes at 0x1001f000 ends at distance
    // 0x11000, past 0x10000. The new group starts at the file's first TOC section, not at this
    // one, so a file is not split.
    if (addr + isec->size - htab->toc_curr > limit) htab->toc_curr = out_addr(htab->toc_first_sec);
    kodo_vma off = htab->toc_curr - obase + TOC_BASE_OFF;
    // The script must keep a file's TOC sections together.
    if (elf_tdata(owner)->gp != 0 && elf_tdata(owner)->gp != off) return false;
    elf_tdata(owner)->gp = off;
    return true;
  }
  // In this pass toc_curr holds the old offset of the group being moved, not an address. Files
  // with that same offset belong to the group and take the new address of its first section; the
  // comparison has to come before gp is overwritten.
  if (htab->toc_bfd == owner) return true;
  htab->toc_bfd = owner;
  if (!htab->toc_first_sec || elf_tdata(owner)->gp != htab->toc_curr) {
    htab->toc_curr = elf_tdata(owner)->gp;
    htab->toc_first_sec = isec;
  }
  elf_tdata(owner)->gp = out_addr(htab->toc_first_sec) - obase + TOC_BASE_OFF;
  return true;
}

namespace ppc64 {

bool merge_global_got(elf_link_hash_entry *h, void *) {
  h = walked_entry(h);
  if (!h) return true;
  merge_got_entries(got_list(h));
  return true;
}

bool reallocate_got(elf_link_hash_entry *h, void *inf) {
  h = walked_entry(h);
  if (!h) return true;
  // An indirect entry uses the slot of the entry it was merged into and takes no space.
  for (ppc64_got_entry *gent = *got_list(h); gent; gent = gent->next)
    if (!gent->is_indirect) allocate_got(h, static_cast<kodo_link_info *>(inf), gent);
  return true;
}

}  // namespace ppc64

bool ppc64_elf_layout_multitoc(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  // toc_curr has moved off the base only if a second group was started.
  if (htab->toc_curr != out_gp(info)) htab->multi_toc_needed = 1;
  if (!htab->do_multi_toc) return false;

  elf_link_hash_traverse(&htab->elf, merge_global_got, info);

  // One local-dynamic pair per TOC group.
  std::unordered_map<kodo_vma, ppc64_got_entry *> tlsld_by_gp;
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    ppc64_got_entry *ent = &ppc64_tdata(ibfd)->tlsld_got;
    if (ent->is_indirect || ent->got.offset == ONES) continue;
    // The first file of a group keeps its entry; the others point to it through got.ent, which
    // replaces their offset. Files with equal gp are in the same group.
    auto [it, inserted] = tlsld_by_gp.emplace(elf_tdata(ibfd)->gp, ent);
    if (!inserted) {
      ent->is_indirect = 1;
      ent->got.ent = it->second;
    }
  }

  std::vector<std::pair<kodo_section *, kodo_size_type>> old_sizes;
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    for (kodo_section *s : {ppc64_tdata(ibfd)->got, ppc64_tdata(ibfd)->relgot})
      if (s) {
        // Offsets are handed out again from zero, so the old sizes are kept to see afterwards
        // whether anything moved.
        old_sizes.push_back({s, s->size});
        s->size = 0;
      }
  }
  if (htab->reliplt) {
    htab->reliplt->size -= htab->got_reli_size;
    htab->got_reli_size = 0;
  }

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd) || !elf_tdata(ibfd)->local_got) continue;
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    size_t nloc = elf_tdata(ibfd)->symtab_hdr.sh_info;
    for (size_t i = 0; i < nloc; i++) {
      unsigned char usage = local_usage(ibfd)[i];
      for (ppc64_got_entry *ent = local_got_ents(ibfd)[i]; ent; ent = ent->next) {
        // General-dynamic needs two doublewords, module and offset. The usage bits may lack TLS_GD
        // by now, and then one is enough.
        unsigned num = (ent->tls_type & usage & TLS_GD) ? 2 : 1;
        ent->got.offset = pt->got->size;
        pt->got->size += num * 8;
        count_local_got_relocs(htab, info, pt, ent, usage, num);
      }
    }
  }
  elf_link_hash_traverse(&htab->elf, reallocate_got, info);
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    ppc64_got_entry *ent = &pt->tlsld_got;
    // ONES marks a pair that is not in use, and an indirect one lives in another file of the
    // group.
    if (ent->is_indirect || ent->got.offset == ONES || !pt->got) continue;
    ent->got.offset = pt->got->size;
    pt->got->size += 16;
    if (info->shared) pt->relgot->size += RELA_SIZE;
  }

  bool changed = false;
  for (auto &[s, size] : old_sizes)
    if (s->size != size) changed = true;
  // The next visit of the TOC sections has to see the new addresses, so layout comes before the
  // second pass begins. Clearing toc_bfd and toc_first_sec makes that pass open a group at its
  // first file.
  if (changed && htab->layout_sections_again) htab->layout_sections_again();
  htab->second_toc_pass = 1;
  htab->toc_bfd = nullptr;
  htab->toc_first_sec = nullptr;
  return changed;
}

void ppc64_elf_finish_multitoc_partition(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  // From here on toc_curr is an offset like toc_off, the one sections take until a file brings its
  // own.
  if (htab) htab->toc_curr = TOC_BASE_OFF;
}

// ------------------------------------------------------ stub groups

int ppc64_elf_setup_section_lists(kodo_link_info *info, ppc64_add_stub_section_fn add_stub_section,
                                  ppc64_layout_sections_fn layout_sections_again) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return -1;
  // Returns -1 on error, 0 when there is no .branch_lt and so nothing to do, and 1 when the lists
  // are ready. Must run before ppc64_elf_next_input_section, which records nothing without the
  // table.
  if (!htab->brlt) return 0;
  htab->add_stub_section = add_stub_section;
  htab->layout_sections_again = layout_sections_again;

  int top_id = 3;
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input)
    for (kodo_section *s = ibfd->sections; s; s = s->next)
      if (s->id > top_id) top_id = s->id;
  htab->top_id = top_id;
  free(htab->stub_group);
  htab->stub_group_count = static_cast<size_t>(top_id) + 1;
  htab->stub_group = static_cast<ppc64_stub_group *>(kodo_zmalloc2(htab->stub_group_count, sizeof(ppc64_stub_group)));
  if (!htab->stub_group) {
    htab->stub_group_count = 0;
    return -1;
  }
  for (int i = 0; i < 3; i++) htab->stub_group[i].toc_off = TOC_BASE_OFF;

  int top_index = 0;
  for (kodo_section *s = info->output_file->sections; s; s = s->next)
    if (s->index > top_index) top_index = s->index;
  htab->top_index = top_index;
  free(htab->input_list);
  htab->input_list =
      static_cast<kodo_section **>(kodo_zmalloc2(static_cast<size_t>(top_index) + 1, sizeof(kodo_section *)));
  if (!htab->input_list) return -1;
  return 1;
}

// Sections must arrive in output order: link_sec first serves as a chain to the section before,
// and toc_curr passes the TOC of one section on to the next.
bool ppc64_elf_next_input_section(kodo_link_info *info, kodo_section *isec) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  if (!htab->stub_group || static_cast<size_t>(isec->id) >= htab->stub_group_count) return true;
  kodo_section *os = isec->output_section;
  if (os && !kodo_is_abs_section(os) && (os->flags & SEC_CODE) && htab->input_list && os->index >= 0 &&
      os->index <= htab->top_index) {
    // Pushed in output order: each section links to the one before it.
    htab->stub_group[isec->id].link_sec = htab->input_list[os->index];
    htab->input_list[os->index] = isec;
  }
  if (htab->multi_toc_needed && is_elf_file(isec->owner)) {
    kodo_vma file_gp = elf_tdata(isec->owner)->gp;
    // Sections tied to their own file's TOC switch toc_curr. Code without TOC use takes over the
    // offset of the section before it, which avoids stubs between the two.
    if ((isec->has_toc_reloc || !(isec->flags & SEC_CODE) || strcmp(isec->name, ".fixup") == 0) && file_gp != 0) {
      htab->toc_curr = file_gp;
    } else if ((isec->flags & SEC_CODE) && !isec->has_toc_reloc && htab->stub_group[isec->id].toc_off == 0) {
      unsigned budget = 4096;
      int ret = toc_adjusting_stub_needed(info, isec, 0, &budget);
      if (ret < 0) return false;
      // 0 and 2 both give 0: a cycle in which nothing was found to need another TOC does not count
      // as a TOC call.
      isec->makes_toc_call = ret & 1;
    }
  }
  htab->stub_group[isec->id].toc_off = htab->toc_curr;
  return true;
}

namespace {

// Stub groups, walking each code output section from its end.
void group_sections(ppc64_link_hash_table *htab, kodo_size_type size, kodo_size_type size14, bool always_before,
                    bool explicit_size) {
  if (!htab->input_list) return;
  for (int i = 0; i <= htab->top_index; i++) {
    kodo_section *tail = htab->input_list[i];
    while (tail) {
      // link_sec still chains to the previous section here; once a section is grouped it names the
      // group's first section instead, so the previous one must be read before it is overwritten.
      auto prev_of = [&](kodo_section *s) { return htab->stub_group[s->id].link_sec; };
      auto group_size = [&](kodo_section *s) { return has_14bit_branch(s) ? size14 : size; };
      kodo_section *curr = tail;
      kodo_size_type total = tail->size;
      // If the last section alone is over the limit, the step that adds sections ahead of the
      // group is skipped.
      bool big_sec = total > group_size(tail);
      if (big_sec && explicit_size) kodo_error_handler(_("%B section %A exceeds stub group size"), tail->owner, tail);
      kodo_vma curr_toc = htab->stub_group[tail->id].toc_off;
      kodo_section *prev;
      // total is the span from the start of prev to the end of the last section, gaps included: a
      // last section of 0x100 bytes at 0x500 with prev at 0x300 gives 0x100 + 0x200 = 0x300. A
      // group also needs one TOC offset, since its stubs load addresses relative to a single TOC
      // pointer.
      while ((prev = prev_of(curr)) != nullptr &&
             (total += curr->output_offset - prev->output_offset) < group_size(prev) &&
             htab->stub_group[prev->id].toc_off == curr_toc)
        curr = prev;
      // curr is the first section of the group, tail its last.
      kodo_section *next;
      do {
        next = prev_of(tail);
        htab->stub_group[tail->id].link_sec = curr;
      } while (tail != curr && (tail = next) != nullptr);
      tail = next;
      if (!always_before && !big_sec) {
        // Sections before curr may join too and branch forward to its stubs; total now measures
        // from their start to the start of curr.
        total = 0;
        while (tail && (total += curr->output_offset - tail->output_offset) < group_size(tail) &&
               htab->stub_group[tail->id].toc_off == curr_toc) {
          next = prev_of(tail);
          htab->stub_group[tail->id].link_sec = curr;
          tail = next;
        }
      }
    }
  }
}

// Tries a PLT entry first, with the same addend and an assigned offset, then the branch's reach.
// *hash and *plt_ent change only for a PLT call, where *hash may become the descriptor. The TOC
// difference is left to the caller, who turns the answer into an r2off stub.
enum ppc64_stub_type type_of_stub(kodo_section *input_sec, const elf_internal_rela *rel, ppc64_link_hash_entry **hash,
                                  ppc64_plt_entry **plt_ent, kodo_vma destination) {
  ppc64_link_hash_entry *h = *hash;
  if (h) {
    ppc64_link_hash_entry *fdh = h;
    if (h->other_half && h->other_half->is_descriptor) fdh = ppc64_follow(h->other_half);
    if (fdh->elf.plt.list) h = fdh;
    for (ppc64_plt_entry *ent = *plt_list(&h->elf); ent; ent = ent->next)
      if (ent->addend == static_cast<kodo_vma>(rel->r_addend) && ent->plt.offset != ONES) {
        *hash = h;
        *plt_ent = ent;
        return ppc_stub_plt_call;
      }
    // Neither the code entry nor its descriptor is ours: the dynamic
    // linker resolves it.
    if (!h->elf.def_regular && (!h->other_half || !h->other_half->elf.def_regular)) return ppc_stub_none;
  } else {
    kodo_file *ibfd = input_sec->owner;
    unsigned long idx = r_sym(rel);
    if (elf_tdata(ibfd)->local_got && idx < elf_tdata(ibfd)->symtab_hdr.sh_info &&
        (local_usage(ibfd)[idx] & PLT_IFUNC)) {
      for (ppc64_plt_entry *ent = local_plt(ibfd)[idx]; ent; ent = ent->next)
        if (ent->addend == static_cast<kodo_vma>(rel->r_addend) && ent->plt.offset != ONES) {
          *plt_ent = ent;
          return ppc_stub_plt_call;
        }
    }
  }
  kodo_vma location = out_addr(input_sec) + rel->r_offset;
  // REL24 reaches 32MB each way, the 14-bit forms 32K. For the latter a distance of 0x7ffc gives
  // 0xfffc and fits, while 0x9000 gives 0x11000, not below 0x10000, and needs a stub.
  kodo_vma max_branch = r_type(rel) == R_PPC64_REL24 ? kodo_vma{1} << 25 : kodo_vma{1} << 15;
  if (destination - location + max_branch >= 2 * max_branch) return ppc_stub_long_branch;
  return ppc_stub_none;
}

// The first stub of a group makes its section, named after the link section, as .text.stub for
// .text, and stores it in that section's record; a member that adds a stub then gets a copy of the
// pointer.
ppc64_stub_entry *add_stub(const char *stub_name, kodo_section *section, ppc64_link_hash_table *htab) {
  kodo_section *link_sec = htab->stub_group[section->id].link_sec;
  if (!link_sec) return nullptr;
  ppc64_stub_group *lg = group_of(htab, link_sec);
  if (!lg) return nullptr;
  kodo_section *stub_sec = lg->stub_sec;
  if (!stub_sec) {
    if (!htab->add_stub_section) return nullptr;
    std::string name = std::string(link_sec->name) + ".stub";
    stub_sec = htab->add_stub_section(name.c_str(), link_sec);
    if (!stub_sec) return nullptr;
    lg->stub_sec = stub_sec;
  }
  htab->stub_group[section->id].stub_sec = stub_sec;
  auto *stub = reinterpret_cast<ppc64_stub_entry *>(kodo_hash_lookup(&htab->stub_hash_table, stub_name, true, true));
  if (!stub) {
    kodo_error_handler(_("%B: cannot create stub entry %s"), section->owner, stub_name);
    return nullptr;
  }
  stub->stub_sec = stub_sec;
  stub->stub_offset = 0;
  stub->id_sec = link_sec;
  return stub;
}

// Gives the stub the next bytes of its section, in the order of the hash walk, which the build
// repeats. The sizes chosen below have to mirror the instructions build_one_stub writes.
bool size_one_stub(kodo_hash_entry *gen, void *inf) {
  auto *stub = reinterpret_cast<ppc64_stub_entry *>(gen);
  auto *info = static_cast<kodo_link_info *>(inf);
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  kodo_vma size;
  if (stub->stub_type == ppc_stub_plt_call) {
    ppc64_plt_entry *ent = stub->plt_ent;
    if (!ent || ent->plt.offset == ONES) KODO_ABORT("ppc_size_one_stub");
    kodo_section *plt = htab->plt;
    if (!htab->elf.dynamic_sections_created || !stub->h || stub->h->elf.dynindx == -1) plt = htab->iplt;
    // Bit 0 of the offset is a flag build_one_stub sets once the entry's relocation is written.
    kodo_vma off = (ent->plt.offset & ~kodo_vma{1}) + out_addr(plt);
    off -= out_gp(info) + group_toc_off(htab, stub->id_sec);
    // Seven instructions. A high part of 0 saves the addis. The stub reads words at off, off + 8
    // and off + 16, and if the last needs another high part, one addi is added: off 0x7ff8 has
    // high part 0, but 0x8008 has 1, so 28 - 4 + 4 = 28.
    size = 28;
    if (ha(off) == 0) size -= 4;
    if (ha(off + 16) != ha(off)) size += 4;
    // Nine words before the call and four after it.
    if (is_tls_get_addr(htab, stub->h) && !htab->no_tls_get_addr_opt) size += 13 * 4;
    if (info->emit_relocs) stub->stub_sec->reloc_count += 3 - (ha(off) == 0) + (ha(off + 16) == ha(off));
  } else {
    // An earlier pass may have turned the stub into a table branch by adding 2. Undoing it lets
    // each pass judge from the current addresses.
    if (stub->stub_type == ppc_stub_plt_branch || stub->stub_type == ppc_stub_plt_branch_r2off)
      stub->stub_type = static_cast<ppc64_stub_type>(stub->stub_type - 2);
    kodo_vma off = stub->target_value + out_addr(stub->target_section);
    off -= stub->stub_sec->size + out_addr(stub->stub_sec);
    size = 4;
    kodo_vma r2off = 0;
    if (stub->stub_type == ppc_stub_long_branch_r2off) {
      r2off = group_toc_off(htab, stub->target_section) - group_toc_off(htab, stub->id_sec);
      // Save r2, add the low half, branch: 12 bytes, or 16 with an addis. The branch comes last,
      // so its distance is counted from size - 4.
      size = 12;
      if (ha(r2off) != 0) size = 16;
      off -= size - 4;
    }
    if (off + (kodo_vma{1} << 25) >= (kodo_vma{1} << 26)) {
      stub->stub_type = static_cast<ppc64_stub_type>(stub->stub_type + 2);
      // The key is the stub name without its first nine characters, so stubs whose names agree
      // from there on share one .branch_lt slot.
      const char *key = stub->root.string + 9;
      auto *br = reinterpret_cast<ppc64_branch_entry *>(kodo_hash_lookup(&htab->branch_hash_table, key, true, true));
      if (!br) {
        kodo_error_handler(_("can't build branch stub `%s'"), stub->root.string);
        htab->stub_error = 1;
        return false;
      }
      // iter tells whether this pass already gave the slot a place; sharing stubs reuse its
      // offset.
      if (br->iter != htab->stub_iteration) {
        br->iter = htab->stub_iteration;
        br->offset = static_cast<uint32_t>(htab->brlt->size);
        htab->brlt->size += 8;
        if (htab->relbrlt) {
          htab->relbrlt->size += RELA_SIZE;
        } else if (info->emit_relocs) {
          htab->brlt->reloc_count += 1;
          htab->brlt->flags |= SEC_RELOC;
        }
      }
      off = br->offset + out_addr(htab->brlt) - out_gp(info) - group_toc_off(htab, stub->id_sec);
      if (info->emit_relocs) stub->stub_sec->reloc_count += 1 + (ha(off) != 0);
      // ld, mtctr, bctr, with an addis when the high part is not 0. The r2off form adds the std
      // and addi, and another addis for a large TOC difference.
      if (stub->stub_type == ppc_stub_plt_branch) {
        size = ha(off) == 0 ? 12 : 16;
      } else {
        size = ha(off) == 0 ? 20 : 24;
        if (ha(r2off) != 0) size += 4;
      }
    } else if (info->emit_relocs) {
      stub->stub_sec->reloc_count += 1;
    }
  }
  stub->stub_offset = stub->stub_sec->size;
  stub->stub_sec->size += size;
  return true;
}

}  // namespace

bool ppc64_elf_size_stubs(kodo_link_info *info, kodo_signed_vma group_size) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab || !htab->stub_group) return false;
  bool always_before = group_size < 0;
  // 1 and -1 ask for the defaults; a negative size keeps sections ahead of the stubs from joining.
  kodo_size_type size = static_cast<kodo_size_type>(group_size < 0 ? -group_size : group_size);
  bool explicit_size = size != 1;
  kodo_size_type size14;
  if (!explicit_size) {
    // 28MB or 30MB out of the 32MB reach, which leaves 4MB or 2MB for the stubs themselves. The
    // 14-bit sizes do the same with 28K or 30K of 32K.
    size = always_before ? 0x1e00000 : 0x1c00000;
    size14 = always_before ? 0x7800 : 0x7000;
  } else {
    // An explicit size must still keep 14-bit branches within their reach.
    size14 = std::min<kodo_size_type>(size, always_before ? 0x7800 : 0x7000);
  }
  // Runs once only: it uses up the chains that link_sec held, and the passes below keep the
  // groups.
  group_sections(htab, size, size14, always_before, explicit_size);

  for (unsigned pass = 0;; pass++) {
    htab->stub_iteration += 1;
    for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
      if (!is_ppc64_elf(ibfd) || elf_tdata(ibfd)->symtab_hdr.sh_size == 0) continue;
      for (kodo_section *section = ibfd->sections; section; section = section->next) {
        if (!(section->flags & SEC_RELOC) || section->reloc_count == 0 ||
            (section->flags & (SEC_ALLOC | SEC_LOAD | SEC_CODE)) != (SEC_ALLOC | SEC_LOAD | SEC_CODE) ||
            !section->output_section || kodo_is_abs_section(section->output_section) ||
            static_cast<size_t>(section->id) >= htab->stub_group_count)
          continue;
        elf_internal_rela *relocs = _kodo_elf_link_read_relocs(ibfd, section, nullptr, nullptr, info->keep_memory);
        if (!relocs) return false;
        bool ok = true;
        for (elf_internal_rela *irela = relocs; ok && irela < relocs + section->reloc_count; irela++) {
          unsigned type = r_type(irela);
          if (type >= 255) {
            kodo_set_error(kodo_error_bad_value);
            ok = false;
            break;
          }
          if (!is_call_reloc(type)) continue;
          elf_link_hash_entry *h;
          elf_internal_sym *sym;
          kodo_section *sym_sec;
          if (!get_sym_h(&h, &sym, &sym_sec, nullptr, r_sym(irela), ibfd)) {
            ok = false;
            break;
          }
          ppc64_link_hash_entry *hash = h ? ppc64_entry(h) : nullptr;
          ppc64_link_hash_entry *fdh = nullptr;
          kodo_vma sym_value = 0;
          bool ok_dest = false;
          if (!hash) {
            sym_value = sym->st_value;
            ok_dest = sym_sec != nullptr;
          } else if (is_defined(h)) {
            // Code of a shared library is reached through its PLT entry.
            sym_value = h->root.u.def.value;
            ok_dest = sym_sec->output_section != nullptr;
          } else if (is_undefined(h)) {
            // An undefined code symbol may still have a defined descriptor; the call then goes by
            // it. Otherwise fdh is cleared, as later steps take a non-null fdh to mean it was
            // used.
            if (h->root.root.string[0] == '.' && (fdh = lookup_fdh(hash, htab)) != nullptr && is_defined(&fdh->elf) &&
                fdh->elf.root.u.def.section->output_section) {
              sym_sec = fdh->elf.root.u.def.section;
              sym_value = fdh->elf.root.u.def.value;
              ok_dest = true;
            } else {
              fdh = nullptr;
            }
          } else {
            kodo_set_error(kodo_error_bad_value);
            ok = false;
            break;
          }
          kodo_vma destination = 0;
          if (ok_dest) {
            sym_value += static_cast<kodo_vma>(irela->r_addend);
            destination = sym_value + out_addr(sym_sec);
          }
          kodo_section *code_sec = sym_sec;
          kodo_vma code_value = sym_value;
          ppc64_section_data *opd = ok_dest ? get_opd_info(sym_sec) : nullptr;
          if (opd) {
            // Values of local symbols still need the move made when .opd was edited: -24 takes
            // value 48 to 24. A move of -1 marks a deleted descriptor, and the branch is skipped.
            if (!hash && opd->u2.opd_entry_moves && sym_value / 8 < opd->slot_count) {
              int64_t adjust = opd->u2.opd_entry_moves[sym_value / 8];
              if (adjust == -1) continue;
              code_value += static_cast<kodo_vma>(adjust);
              sym_value += static_cast<kodo_vma>(adjust);
            }
            // Goes from the descriptor to the code, whose address is what a direct or long branch
            // must reach; sym_value keeps the descriptor's.
            kodo_vma dest = opd_entry_value(sym_sec, sym_value, &code_sec, &code_value);
            if (dest != ONES) {
              destination = dest;
              if (fdh) {
                // The undefined code entry is the code behind the
                // descriptor.
                hash->elf.root.type = kodo_link_hash_defweak;
                hash->elf.root.u.def.section = code_sec;
                hash->elf.root.u.def.value = code_value;
                hash->elf.def_regular = 1;
              }
            }
          }
          ppc64_plt_entry *plt_ent = nullptr;
          ppc64_stub_type stub_type = type_of_stub(section, irela, &hash, &plt_ent, destination);
          // Even a branch in reach needs a stub if the callee uses the TOC, itself or through its
          // calls, and has another TOC offset: r2 has to change on the way. A PLT call loads r2
          // already.
          if (stub_type != ppc_stub_plt_call && code_sec && code_sec->output_section &&
              group_toc_off(htab, code_sec) != group_toc_off(htab, section) &&
              (code_sec->has_toc_reloc || code_sec->makes_toc_call))
            stub_type = ppc_stub_long_branch_r2off;
          // A branch to no section has nowhere to go through a stub.
          if (stub_type == ppc_stub_none || (stub_type != ppc_stub_plt_call && !code_sec)) continue;
          // A call the TLS optimisation removes needs no stub.
          if (stub_type != ppc_stub_plt_call && is_tls_get_addr(htab, hash) && section->has_tls_reloc &&
              irela != relocs) {
            // The relocation before the call tells which access it serves, hence the test that
            // there is one.
            unsigned char *usage = nullptr;
            if (!get_tls_mask(&usage, nullptr, nullptr, irela - 1, ibfd)) {
              ok = false;
              break;
            }
            if (usage && *usage != 0) continue;
          }
          kodo_section *id_sec = htab->stub_group[section->id].link_sec;
          if (!id_sec) continue;
          char *stub_name = ppc_stub_name(id_sec, sym_sec, hash, irela);
          if (!stub_name) {
            ok = false;
            break;
          }
          auto *stub =
              reinterpret_cast<ppc64_stub_entry *>(kodo_hash_lookup(&htab->stub_hash_table, stub_name, false, false));
          if (stub) {
            free(stub_name);
            continue;
          }
          stub = add_stub(stub_name, section, htab);
          free(stub_name);
          if (!stub) {
            ok = false;
            break;
          }
          stub->stub_type = stub_type;
          if (stub_type != ppc_stub_plt_call) {
            stub->target_value = code_value;
            stub->target_section = code_sec;
          } else {
            stub->target_value = sym_value;
            stub->target_section = sym_sec;
          }
          stub->h = hash;
          stub->plt_ent = plt_ent;
          stub->addend = static_cast<kodo_vma>(irela->r_addend);
          if (hash) htab->stub_globals += 1;
        }
        if (elf_sec_data(section)->relocs != relocs) free(relocs);
        if (!ok) return false;
      }
    }

    // Sizes from scratch, against the current layout.
    std::vector<std::pair<kodo_section *, kodo_size_type>> before;
    // Stubs stay in the table from pass to pass, so their sections are emptied and filled again
    // from all of them, not added to.
    for_each_stub_section(htab, [&](kodo_section *s) {
      if (!(s->flags & SEC_LINKER_CREATED)) {
        before.push_back({s, s->size});
        s->rawsize = s->size;
        s->size = 0;
        s->reloc_count = 0;
      }
    });
    kodo_size_type brlt_before = htab->brlt->size;
    htab->brlt->size = 0;
    htab->brlt->reloc_count = 0;
    if (htab->relbrlt) {
      htab->relbrlt->size = 0;
      htab->relbrlt->reloc_count = 0;
    }
    kodo_hash_traverse(&htab->stub_hash_table, size_one_stub, info);
    if (htab->stub_error) return false;
    if (info->emit_relocs && htab->glink && htab->glink->size) htab->glink->reloc_count = 1;

    bool changed = htab->brlt->size != brlt_before;
    for (auto &[s, old] : before)
      if (s->size != old) changed = true;
    // No size changed, so the layout the stubs were judged against still holds.
    if (!changed) break;
    // Sizes that never settle leave the check of the built stubs to fail.
    if (pass >= 64) break;
    // Grown stub sections push code apart and may put more branches out of reach, so the next pass
    // looks at the branches again.
    if (htab->layout_sections_again) htab->layout_sections_again();
    refresh_toc_base(info);
  }
  return true;
}

// ---------------------------------------------------------- building

namespace {

// A local symbol the linker defines at a stub or resolver, when new.
void define_stub_symbol(ppc64_link_hash_table *htab, elf_link_hash_entry *h, kodo_section *sec, kodo_vma value) {
  if (h->root.type != kodo_link_hash_new) return;
  h->root.type = kodo_link_hash_defined;
  h->root.u.def.section = sec;
  h->root.u.def.value = value;
  h->ref_regular = 1;
  h->def_regular = 1;
  h->ref_regular_nonweak = 1;
  elf_link_force_local(&htab->elf, h);
  h->non_elf = 0;
}

struct stub_writer {
  kodo_file *abfd;
  unsigned char *start, *p;
  void put(uint32_t insn) {
    kodo_put_32(abfd, insn, p);
    p += 4;
  }
};

bool build_one_stub(kodo_hash_entry *gen, void *inf) {
  auto *stub = reinterpret_cast<ppc64_stub_entry *>(gen);
  auto *info = static_cast<kodo_link_info *>(inf);
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  kodo_section *ss = stub->stub_sec;
  // ss->size was reset to 0 by ppc64_elf_build_stubs and grows by each stub, so it doubles as the
  // write position.
  stub->stub_offset = ss->size;
  if (!ss->contents || stub->stub_type == ppc_stub_none) {
    htab->stub_error = 1;
    return false;
  }
  htab->stub_count[stub->stub_type - 1] += 1;
  // The largest stub is the __tls_get_addr call: 21 words.
  unsigned char buf[128];
  stub_writer w{ss->owner, buf, buf};
  kodo_vma stub_addr = out_addr(ss) + stub->stub_offset;
  // TOC16 relocations point at the 16-bit field, which is the second half of a big-endian
  // instruction word.
  const uint64_t d_offset = info->output_file->target->data_order == kodo_endian_big ? 2 : 0;

  switch (stub->stub_type) {
    case ppc_stub_long_branch:
    case ppc_stub_long_branch_r2off: {
      kodo_vma dest = stub->target_value + out_addr(stub->target_section);
      kodo_vma off = dest - stub_addr;
      kodo_vma size = 4;
      if (stub->stub_type == ppc_stub_long_branch_r2off) {
        kodo_vma r2off = group_toc_off(htab, stub->target_section) - group_toc_off(htab, stub->id_sec);
        w.put(STD_R2_40R1);
        size = 12;
        if (ha(r2off) != 0) {
          size = 16;
          w.put(ADDIS_R2_R2 | ha(r2off));
        }
        w.put(ADDI_R2_R2 | lo(r2off));
        off -= size - 4;
      }
      // The sizing turns such a stub into a table branch, so this is reached when addresses have
      // moved since.
      if (off + (kodo_vma{1} << 25) >= (kodo_vma{1} << 26)) {
        kodo_error_handler(_("long branch stub `%s' offset overflow"), stub->root.string);
        htab->stub_error = 1;
        return false;
      }
      kodo_vma branch_at = static_cast<kodo_vma>(w.p - w.start);
      // The mask keeps the 26-bit distance and clears the absolute and link bits: -8 gives
      // 0x3fffff8, and the word 0x4bfffff8. The link register still holds the return address of
      // the original call.
      w.put(B_DOT | static_cast<uint32_t>(off & 0x3fffffc));
      if (info->emit_relocs) {
        elf_internal_rela *r = get_relocs(ss, 1);
        if (!r) return false;
        r->r_offset = stub_addr + branch_at;
        r->r_info = r_info(0, R_PPC64_REL24);
        r->r_addend = static_cast<int64_t>(dest);
      }
      break;
    }
    case ppc_stub_plt_branch:
    case ppc_stub_plt_branch_r2off: {
      auto *br = reinterpret_cast<ppc64_branch_entry *>(
          kodo_hash_lookup(&htab->branch_hash_table, stub->root.string + 9, false, false));
      if (!br) {
        kodo_error_handler(_("can't find branch stub `%s'"), stub->root.string);
        htab->stub_error = 1;
        return false;
      }
      kodo_vma dest = stub->target_value + out_addr(stub->target_section);
      if (!htab->brlt->contents || br->offset + 8 > htab->brlt->size) KODO_ABORT("ppc_build_one_stub");
      kodo_put_64(htab->brlt->owner, dest, htab->brlt->contents + br->offset);
      // Clearing iter makes sure a slot shared by several stubs gets one relocation.
      if (br->iter == htab->stub_iteration) {
        br->iter = 0;
        elf_internal_rela rela{};
        rela.r_offset = br->offset + out_addr(htab->brlt);
        rela.r_info = r_info(0, R_PPC64_RELATIVE);
        rela.r_addend = static_cast<int64_t>(dest);
        if (htab->relbrlt) {
          append_rela(info->output_file, htab->relbrlt, &rela, "ppc_build_one_stub");
        } else if (info->emit_relocs) {
          elf_internal_rela *r = get_relocs(htab->brlt, 1);
          if (!r) return false;
          *r = rela;
        }
      }
      kodo_vma off = br->offset + out_addr(htab->brlt) - out_gp(info) - group_toc_off(htab, stub->id_sec);
      // The offset has to fit a signed high half plus a signed low half, from -0x80008000 to
      // 0x7fff7fff; the last gives exactly 0xffffffff here. Slots are 8 bytes wide, so the low
      // three bits must be 0.
      if (off + 0x80008000 > 0xffffffff || (off & 7) != 0) {
        kodo_error_handler(_("linkage table error against `%s'"), stub->root.string);
        kodo_set_error(kodo_error_bad_value);
        htab->stub_error = 1;
        return false;
      }
      bool r2 = stub->stub_type == ppc_stub_plt_branch_r2off;
      kodo_vma r2off = r2 ? group_toc_off(htab, stub->target_section) - group_toc_off(htab, stub->id_sec) : 0;
      // The caller's TOC pointer goes to its slot in the stack frame, from where the code after
      // the call can take it back.
      if (r2) w.put(STD_R2_40R1);
      kodo_vma load_at = static_cast<kodo_vma>(w.p - w.start);
      if (ha(off) != 0) {
        w.put(ADDIS_R12_R2 | ha(off));
        w.put(LD_R11_0R12 | lo(off));
      } else {
        w.put(LD_R11_0R2 | lo(off));
      }
      // r2 may change only now: the load above found the slot through the old value.
      if (r2) {
        if (ha(r2off) != 0) w.put(ADDIS_R2_R2 | ha(r2off));
        w.put(ADDI_R2_R2 | lo(r2off));
      }
      w.put(MTCTR_R11);
      w.put(BCTR);
      if (info->emit_relocs) {
        unsigned n = ha(off) != 0 ? 2 : 1;
        elf_internal_rela *r = get_relocs(ss, n);
        if (!r) return false;
        kodo_vma at = stub_addr + load_at + d_offset;
        kodo_vma slot = br->offset + out_addr(htab->brlt);
        if (n == 2) {
          r[0] = {at, r_info(0, R_PPC64_TOC16_HA), static_cast<int64_t>(slot)};
          r[1] = {at + 4, r_info(0, R_PPC64_TOC16_LO_DS), static_cast<int64_t>(slot)};
        } else {
          r[0] = {at, r_info(0, R_PPC64_TOC16_DS), static_cast<int64_t>(slot)};
        }
      }
      break;
    }
    case ppc_stub_plt_call: {
      ppc64_link_hash_entry *h = stub->h;
      // The call goes through the stub, so an undefined code symbol is made weak and need not be
      // reported.
      if (h && h->is_descriptor && h->other_half) {
        ppc64_link_hash_entry *fh = ppc64_follow(h->other_half);
        if (fh->elf.root.type == kodo_link_hash_undefined) fh->elf.root.type = kodo_link_hash_undefweak;
      }
      ppc64_plt_entry *ent = stub->plt_ent;
      if (!ent || ent->plt.offset == ONES) KODO_ABORT("ppc_build_one_stub");
      kodo_section *plt = htab->plt;
      if (!htab->elf.dynamic_sections_created || !h || h->elf.dynindx == -1) plt = htab->iplt;
      // A local indirect function has no symbol entry, so the first stub that uses the PLT entry
      // writes its relocation here, and bit 0 keeps others from writing it twice.
      if (!h && !(ent->plt.offset & 1) && stub->target_section) {
        elf_internal_rela rela{};
        rela.r_offset = out_addr(htab->iplt) + ent->plt.offset;
        rela.r_info = r_info(0, R_PPC64_JMP_IREL);
        rela.r_addend = static_cast<int64_t>(stub->target_value + out_addr(stub->target_section));
        append_rela(info->output_file, htab->reliplt, &rela, "ppc_build_one_stub");
        ent->plt.offset |= 1;
      }
      kodo_vma off = (ent->plt.offset & ~kodo_vma{1}) + out_addr(plt);
      off -= out_gp(info) + group_toc_off(htab, stub->id_sec);
      if (off + 0x80008000 > 0xffffffff || (off & 7) != 0) {
        kodo_error_handler(_("linkage table error against `%s'"), h ? h->elf.root.root.string : "<local sym>");
        kodo_set_error(kodo_error_bad_value);
        htab->stub_error = 1;
        return false;
      }
      bool tls_opt = is_tls_get_addr(htab, h) && !htab->no_tls_get_addr_opt;
      if (tls_opt) {
        static const uint32_t prefix[] = {0xe9630000, 0xe9830008, 0x7c601b78, 0x2c2b0000, 0x7c6c6a14,
                                          0x4d820020, 0x7c030378, 0x7d6802a6, 0xf9610020};
        for (uint32_t insn : prefix) w.put(insn);
      }
      kodo_vma call_at = static_cast<kodo_vma>(w.p - w.start);
      kodo_vma plt_addr = (ent->plt.offset & ~kodo_vma{1}) + out_addr(plt);
      std::vector<elf_internal_rela> emitted;
      auto emit = [&](kodo_vma at, unsigned type, kodo_vma value) {
        emitted.push_back({stub_addr + at + d_offset, r_info(0, type), static_cast<int64_t>(value)});
      };
      if (ha(off) != 0) {
        emit(call_at, R_PPC64_TOC16_HA, plt_addr);
        w.put(ADDIS_R12_R2 | ha(off));
        w.put(STD_R2_40R1);
        emit(static_cast<kodo_vma>(w.p - w.start), R_PPC64_TOC16_LO_DS, plt_addr);
        w.put(LD_R11_0R12 | lo(off));
        // The three words no longer share a high part. With off 0x17ff8 it is 1, but at 0x18008 it
        // is 2; adding the low half to r12 makes it the full address, and the displacements become
        // 8 and 16.
        if (ha(off + 16) != ha(off)) {
          emit(static_cast<kodo_vma>(w.p - w.start), R_PPC64_TOC16_LO, plt_addr);
          w.put(ADDI_R12_R12 | lo(off));
          off = 0;
        }
        w.put(MTCTR_R11);
        w.put(LD_R2_0R12 | lo(off + 8));
        w.put(LD_R11_0R12 | lo(off + 16));
      } else {
        w.put(STD_R2_40R1);
        emit(static_cast<kodo_vma>(w.p - w.start), R_PPC64_TOC16_DS, plt_addr);
        w.put(LD_R11_0R2 | lo(off));
        if (ha(off + 16) != ha(off)) {
          emit(static_cast<kodo_vma>(w.p - w.start), R_PPC64_TOC16_LO, plt_addr);
          w.put(ADDI_R2_R2 | lo(off));
          off = 0;
        }
        // The first r11 is the code address. It moves to CTR before r11 takes the third word of
        // the descriptor. r2 is the base here and must be loaded last.
        w.put(MTCTR_R11);
        w.put(LD_R11_0R2 | lo(off + 16));
        w.put(LD_R2_0R2 | lo(off + 8));
      }
      // The four extra words below run after the callee returns, so the stub must get control
      // back, hence bctrl.
      w.put(tls_opt ? BCTRL : BCTR);
      if (tls_opt) {
        w.put(0xe9610020);
        w.put(0xe8410028);
        w.put(0x7d6803a6);
        w.put(0x4e800020);
      }
      if (info->emit_relocs) {
        elf_internal_rela *r = get_relocs(ss, static_cast<unsigned>(emitted.size()));
        if (!r) return false;
        for (const elf_internal_rela &e : emitted) *r++ = e;
      }
      break;
    }
    default: KODO_ABORT("ppc_build_one_stub");
  }

  kodo_size_type written = static_cast<kodo_size_type>(w.p - w.start);
  // Larger than its sized space, so nothing is copied. True lets the walk go on; stub_error fails
  // the build afterwards.
  if (stub->stub_offset + written > ss->rawsize) {
    htab->stub_error = 1;
    return true;
  }
  memcpy(ss->contents + stub->stub_offset, buf, written);
  ss->size += written;

  if (htab->emit_stub_syms) {
    static const char *const kind_names[] = {"",           "long_branch",      "long_branch_r2off",
                                             "plt_branch", "plt_branch_r2off", "plt_call"};
    std::string name(stub->root.string, 9);
    name += kind_names[stub->stub_type];
    name += stub->root.string + 8;
    elf_link_hash_entry *sh = elf_link_hash_lookup(&htab->elf, name.c_str(), true, true, false);
    if (!sh) return false;
    define_stub_symbol(htab, sh, ss, stub->stub_offset);
  }
  return true;
}

}  // namespace

bool ppc64_elf_build_stubs(bool emit_stub_syms, kodo_link_info *info, char **stats) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  htab->emit_stub_syms = emit_stub_syms;
  refresh_toc_base(info);

  bool failed = false;
  for_each_stub_section(htab, [&](kodo_section *s) {
    if (s->size == 0) return;
    s->contents = static_cast<unsigned char *>(kodo_zalloc(s->owner, s->size));
    if (!s->contents) failed = true;
    // rawsize keeps the sized length and size starts again at 0; the two are compared when the
    // stubs are written.
    s->rawsize = s->size;
    s->size = 0;
  });
  if (failed) return false;

  kodo_section *glink = htab->glink;
  if (glink && glink->size != 0) {
    if (emit_stub_syms) {
      elf_link_hash_entry *h = elf_link_hash_lookup(&htab->elf, "__glink_PLTresolve", true, false, false);
      if (!h) return false;
      define_stub_symbol(htab, h, glink, 8);
    }
    if (!glink->contents) {
      glink->contents = static_cast<unsigned char *>(kodo_zalloc(glink->owner, glink->size));
      if (!glink->contents) return false;
    }
    kodo_vma plt0 = out_addr(htab->plt) - 16;
    if (info->emit_relocs) {
      elf_internal_rela *r = get_relocs(glink, 1);
      if (!r) return false;
      *r = {out_addr(glink), r_info(0, R_PPC64_REL64), static_cast<int64_t>(plt0)};
    }
    kodo_file *abfd = glink->owner;
    unsigned char *start = glink->contents, *end = start + glink->size, *p = start;
    if (glink->size < GLINK_CALL_STUB_SIZE) KODO_ABORT("ppc64_elf_build_stubs");
    // A distance is stored, not an address, so it holds wherever the output is loaded.
    kodo_put_64(abfd, plt0 - out_addr(glink), p);
    p += 8;
    static const uint32_t resolver[] = {0x7d8802a6, 0x429f0005, 0x7d6802a6, 0xe84bfff0, 0x7d8803a6, 0x7d825a14,
                                        0xe96c0000, 0xe84c0008, 0x7d6903a6, 0xe96c0010, 0x4e800420};
    for (uint32_t insn : resolver) {
      kodo_put_32(abfd, insn, p);
      p += 4;
    }
    // 8 bytes and 11 instructions make 52; the rest of the fixed header is filled with NOPs so the
    // table starts at a known place.
    while (p - start < static_cast<ptrdiff_t>(GLINK_CALL_STUB_SIZE)) {
      kodo_put_32(abfd, NOP, p);
      p += 4;
    }
    // The branch table: the PLT index in r0, then back to the resolver.
    for (uint32_t i = 0;; i++) {
      // li takes a signed 16-bit value, so indexes from 0x8000 need two instructions: 0x12345 is
      // lis 1 and ori 0x2345. The table ends when the next entry no longer fits in the size set
      // before.
      unsigned need = i < 0x8000 ? 8 : 12;
      if (end - p < static_cast<ptrdiff_t>(need)) break;
      if (i < 0x8000) {
        kodo_put_32(abfd, 0x38000000 | i, p);
        p += 4;
      } else {
        kodo_put_32(abfd, 0x3c000000 | (i >> 16), p);
        p += 4;
        kodo_put_32(abfd, 0x60000000 | (i & 0xffff), p);
        p += 4;
      }
      kodo_vma indx = static_cast<kodo_vma>(p - start);
      // Back to offset 8, the resolver's first instruction; an entry whose branch sits at 68 goes
      // -60.
      kodo_put_32(abfd, B_DOT | static_cast<uint32_t>((8 - indx) & 0x3fffffc), p);
      p += 4;
    }
    glink->rawsize = static_cast<kodo_size_type>(p - start);
  }

  for (kodo_section *s : {htab->brlt, htab->relbrlt}) {
    if (s && s->size != 0) {
      // Needed before the walk, as the stubs write their target addresses into .branch_lt.
      s->contents = static_cast<unsigned char *>(kodo_zalloc(s->owner, s->size));
      if (!s->contents) return false;
    }
  }
  if (htab->relbrlt) htab->relbrlt->reloc_count = 0;

  kodo_hash_traverse(&htab->stub_hash_table, build_one_stub, info);
  if (htab->stub_error) return false;

  unsigned groups = 0;
  bool mismatch = false;
  for_each_stub_section(htab, [&](kodo_section *s) {
    groups++;
    if (s->rawsize != s->size) mismatch = true;
  });
  if (glink && glink->size != 0 && glink->rawsize != glink->size) mismatch = true;
  if (mismatch) {
    htab->stub_error = 1;
    kodo_error_handler(_("stubs don't match calculated size"));
  }
  if (htab->stub_error) return false;

  if (stats) {
    *stats = static_cast<char *>(kodo_malloc(500));
    if (!*stats) return false;
    snprintf(*stats, 500,
             _("linker stubs in %u group%s\n"
               "  branch       %lu\n"
               "  toc adjust   %lu\n"
               "  long branch  %lu\n"
               "  long toc adj %lu\n"
               "  plt call     %lu"),
             groups, groups == 1 ? "" : "s", htab->stub_count[ppc_stub_long_branch - 1],
             htab->stub_count[ppc_stub_long_branch_r2off - 1], htab->stub_count[ppc_stub_plt_branch - 1],
             htab->stub_count[ppc_stub_plt_branch_r2off - 1], htab->stub_count[ppc_stub_plt_call - 1]);
  }
  return true;
}
