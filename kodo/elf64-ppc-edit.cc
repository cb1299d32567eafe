// Editing of ".opd" and ".toc" in 64-bit PowerPC links: function
// descriptors of functions the link dropped are removed (their symbols
// moved with them), and TOC doublewords that only discarded code used are
// removed, with every relocation, symbol and TLS record that points into
// the edited section moved to match.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// Contents of an input section kept in memory from now on, in the file's
// pool, with room for `extra` more bytes.
unsigned char *contents_in_memory(kodo_section *sec, kodo_size_type extra) {
  // Edits have to stay in memory, because reading the section from the file again would bring back
  // the old bytes. At least one byte is requested even for an empty section, so that null can only
  // mean failure.
  kodo_size_type size = sec->size;
  auto *buf = static_cast<unsigned char *>(kodo_zalloc(sec->owner, size + extra ? size + extra : 1));
  if (!buf) return nullptr;
  if (size && !kodo_get_section_contents(sec->owner, sec, buf, 0, size)) return nullptr;
  sec->contents = buf;
  sec->flags |= SEC_IN_MEMORY | SEC_HAS_CONTENTS;
  return buf;
}

// The dynamic relocation the scan counted for a relocation of a removed
// entry is taken back.
bool take_back_dynrel(const elf_internal_rela *r, kodo_section *sec, kodo_link_info *info) {
  // Without this, sizing would reserve a record that relocation never writes. False means that the
  // symbol lookup or the decrement failed, and the callers give up the link.
  elf_link_hash_entry *h;
  kodo_section *sym_sec;
  return get_sym_h(&h, nullptr, &sym_sec, nullptr, r_sym(r), sec->owner) &&
         dec_dynrel_count(r->r_info, sec, info, h, sym_sec);
}

bool is_toc16_form(unsigned t) {
  return t == R_PPC64_TOC16 || t == R_PPC64_TOC16_LO || t == R_PPC64_TOC16_HI || t == R_PPC64_TOC16_HA ||
         t == R_PPC64_TOC16_DS || t == R_PPC64_TOC16_LO_DS;
}

// The first discarded section of a file: where global symbols of removed
// descriptors go.
kodo_section *deleted_section_of(kodo_file *f) {
  // The result is cached per file. It stays null when the file has no discarded section, and
  // adjust_opd_syms then leaves the symbol where it was.
  ppc64_file_data *pt = ppc64_tdata(f);
  if (!pt->deleted_section)
    for (kodo_section *s = f->sections; s; s = s->next)
      if (elf_discarded_section(s)) {
        pt->deleted_section = s;
        break;
      }
  return pt->deleted_section;
}

bool adjust_opd_syms(elf_link_hash_entry *h, void *) {
  h = walked_entry(h);
  if (!h) return true;
  if (!is_defined(h)) return true;
  ppc64_link_hash_entry *eh = ppc64_entry(h);
  // ppc64_elf_edit_opd has already moved some descriptors it reached through their code symbols;
  // the flag keeps them from being moved a second time.
  if (eh->opd_adjusted) return true;
  kodo_section *sym_sec = h->root.u.def.section;
  ppc64_section_data *opd = get_opd_info(sym_sec);
  if (!opd || !opd->u2.opd_entry_moves || h->root.u.def.value / 8 >= opd->slot_count) return true;
  // There is one move per doubleword. If the second of three 24-byte descriptors is removed, the
  // moves are 0, 0, 0, -1, -1, -1, -24, -24, -24, so a symbol at 48 looks up slot 6 and ends at
  // 24. Real moves are multiples of eight, which leaves -1 free to mean removed.
  int64_t adjust = opd->u2.opd_entry_moves[h->root.u.def.value / 8];
  if (adjust == -1) {
    kodo_section *dsec = deleted_section_of(sym_sec->owner);
    if (dsec) {
      h->root.u.def.value = 0;
      h->root.u.def.section = dsec;
    }
  } else {
    h->root.u.def.value += static_cast<kodo_vma>(adjust);
  }
  eh->opd_adjusted = 1;
  return true;
}

// One descriptor of ".opd": its offset, size (16 or 24 bytes) and the
// relocations [first, last) that fill it.
struct opd_entry {
  // The pointers lead into the section's relocation array, with last one past the end. An entry
  // has two relocations, or three when its environment word is relocated too.
  kodo_vma offset;
  kodo_vma size;
  elf_internal_rela *first, *last;
};

}  // namespace

// Each file's ".opd" is first checked in full and only then rewritten, so a section with an
// unexpected layout stays untouched. The moves recorded per section are applied to global symbols
// in a single walk after all files are done, and padding of the final descriptor comes last.
bool ppc64_elf_edit_opd(kodo_file *, kodo_link_info *info, bool non_overlapping) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  bool some_edited = false;
  kodo_section *need_pad = nullptr;

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    kodo_section *sec = kodo_get_section_by_name(ibfd, ".opd");
    if (!sec || sec->size == 0 || sec->info_type == sec_info_type_justsyms || elf_discarded_section(sec) ||
        (sec->output_section && kodo_is_abs_section(sec->output_section)))
      continue;
    if (!(sec->flags & SEC_RELOC) || sec->reloc_count == 0) continue;
    // The relocations are kept in memory because the rewrite below compacts this same array in
    // place, and later readers must see the result.
    elf_internal_rela *relstart = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, true);
    if (!relstart) return false;
    elf_internal_rela *relend = relstart + sec->reloc_count;

    // The relocations must describe a regular array of descriptors.
    std::vector<opd_entry> entries;
    const char *broken = nullptr;
    unsigned bad_type = 0;
    std::string bad_sym;
    bool need_edit = false;
    unsigned cnt_16b = 0;
    kodo_vma offset = 0;
    for (elf_internal_rela *rel = relstart; rel < relend && !broken;) {
      if (r_type(rel) != R_PPC64_ADDR64) {
        broken = "type";
        bad_type = r_type(rel);
        break;
      }
      // A descriptor starts with the code address and the TOC base, so its relocations must be an
      // ADDR64 followed directly by a TOC one, eight bytes apart.
      if (rel + 1 >= relend || r_type(rel + 1) != R_PPC64_TOC) {
        broken = rel + 1 < relend ? "type" : "array";
        if (rel + 1 < relend) bad_type = r_type(rel + 1);
        break;
      }
      if (rel->r_offset != offset || rel[1].r_offset != offset + 8) {
        broken = "array";
        break;
      }
      elf_link_hash_entry *h;
      elf_internal_sym *sym;
      kodo_section *sym_sec;
      if (!get_sym_h(&h, &sym, &sym_sec, nullptr, r_sym(rel), ibfd)) return false;
      if (!sym_sec) {
        broken = "undef";
        bad_sym = h ? h->root.root.string : kodo_elf_sym_name(ibfd, &elf_tdata(ibfd)->symtab_hdr, sym, nullptr);
        break;
      }
      // Code that another file provides, or that is discarded, means this descriptor is not needed
      // here. One such entry is enough to have the section rewritten.
      if (sym_sec->owner != ibfd || elf_discarded_section(sym_sec)) need_edit = true;
      opd_entry e{offset, 24, rel, rel + 2};
      rel += 2;
      if (rel == relend) {
        // No relocation follows the last descriptor, so the section's size tells whether it has 16
        // or 24 bytes.
        if (sec->size == offset + 16) {
          e.size = 16;
          cnt_16b++;
        }
      } else if (rel->r_offset == offset + 16) {
        // A relocation 16 bytes in may start the next short descriptor or fill this one's
        // environment word. It starts a new one only if it is an ADDR64 with a TOC relocation
        // right behind it at offset 24.
        if (r_type(rel) == R_PPC64_ADDR64 && rel + 1 < relend && r_type(rel + 1) == R_PPC64_TOC &&
            rel[1].r_offset == offset + 24) {
          e.size = 16;
          cnt_16b++;
        } else {
          // A relocation of the environment word.
          rel += 1;
          e.last = rel;
          if (rel != relend && rel->r_offset != offset + 24) broken = "array";
        }
      } else if (rel->r_offset != offset + 24) {
        broken = "array";
      }
      entries.push_back(e);
      offset += e.size;
    }
    // Bytes after the last descriptor that no relocation accounts for also make the section
    // irregular.
    if (!broken && offset != sec->size) broken = "array";
    if (broken) {
      if (strcmp(broken, "type") == 0)
        kodo_error_handler(_("%B: unexpected reloc type %u in .opd section"), ibfd, bad_type);
      else if (strcmp(broken, "undef") == 0)
        kodo_error_handler(_("%B: undefined sym `%s' in .opd section"), ibfd, bad_sym.c_str());
      else
        kodo_error_handler(_("%B: .opd is not a regular array of opd entries"), ibfd);
      need_pad = nullptr;
      continue;
    }

    // Short descriptors overlap their environment word with the next descriptor. When overlap is
    // not wanted, each one is widened to 24 bytes, even if nothing is removed.
    bool add_aux = non_overlapping && cnt_16b > 0;
    bool last_16 = !entries.empty() && entries.back().size == 16;
    if (!need_edit && !add_aux) {
      // Every later section that gets this far replaces need_pad, so the padding at the end does
      // not go to a section that has others behind it.
      need_pad = last_16 ? sec : nullptr;
      continue;
    }

    ppc64_section_data *psd = ppc64_section(sec);
    if (!psd) continue;
    kodo_size_type old_size = sec->size;
    kodo_size_type nslots = (old_size + 7) / 8;
    auto *moves = static_cast<int64_t *>(kodo_zalloc2(ibfd, nslots ? nslots : 1, sizeof(int64_t)));
    if (!moves) return false;
    // A section already marked as ".opd" keeps its recorded entry sections; only one that was
    // still ordinary has the field cleared.
    if (psd->sec_type == sec_normal) psd->u1.opd_entry_sections = nullptr;
    psd->sec_type = sec_opd;
    psd->u2.opd_entry_moves = moves;
    psd->slot_count = nslots;

    unsigned char *contents = sec->contents && (sec->flags & SEC_IN_MEMORY) ? sec->contents : nullptr;
    if (!contents && !(contents = contents_in_memory(sec, 0))) return false;
    unsigned char *out = contents;
    if (add_aux) {
      // Widening moves entries up, which in a single buffer would overwrite descriptors not yet
      // read: with two 16-byte entries, the second goes from 16 to 24. Removal alone only moves
      // entries down, and then the same buffer serves as source and target.
      out = static_cast<unsigned char *>(kodo_zalloc(ibfd, old_size + cnt_16b * 8));
      if (!out) return false;
    }
    kodo_vma wpos = 0;
    elf_internal_rela *write_rel = relstart;
    for (const opd_entry &e : entries) {
      elf_link_hash_entry *h;
      elf_internal_sym *sym;
      kodo_section *sym_sec;
      if (!get_sym_h(&h, &sym, &sym_sec, nullptr, r_sym(e.first), ibfd)) return false;
      ppc64_link_hash_entry *fdh = nullptr;
      if (h && h->root.root.string[0] == '.') fdh = defined_func_desc(ppc64_entry(h));
      kodo_vma first_slot = e.offset / 8, end_slot = (e.offset + e.size + 7) / 8;
      bool skip = sym_sec->owner != ibfd || elf_discarded_section(sym_sec);
      if (skip) {
        for (kodo_vma s = first_slot; s < end_slot && s < nslots; s++) moves[s] = -1;
        // The descriptor goes with its function.
        if (fdh && fdh->elf.root.u.def.section == sec && sym_sec->owner == ibfd) {
          fdh->elf.root.u.def.value = 0;
          fdh->elf.root.u.def.section = sym_sec;
        }
        // A relocatable link takes nothing back, since dynamic relocations are a matter for final
        // links.
        if (!info->relocatable)
          for (elf_internal_rela *r = e.first; r < e.last; r++)
            if (!take_back_dynrel(r, sec, info)) return false;
        continue;
      }
      // The move is the new offset less the old: positive after widened entries, negative after
      // removed ones.
      int64_t move = static_cast<int64_t>(wpos) - static_cast<int64_t>(e.offset);
      for (kodo_vma s = first_slot; s < end_slot && s < nslots; s++) moves[s] = move;
      if (fdh && fdh->elf.root.u.def.section == sec) {
        fdh->elf.root.u.def.value = wpos;
        fdh->opd_adjusted = 1;
      }
      memmove(out + wpos, contents + e.offset, e.size);
      kodo_vma new_size = e.size;
      if (add_aux && e.size == 16) {
        memset(out + wpos + 16, 0, 8);
        new_size = 24;
      }
      // Writing to the front of the array is sound because write_rel never gets ahead of r: each
      // kept relocation is written once and removed ones are skipped. The offsets shift by the
      // same move as the descriptor's bytes.
      for (elf_internal_rela *r = e.first; r < e.last; r++) {
        *write_rel = *r;
        write_rel->r_offset = static_cast<kodo_vma>(static_cast<int64_t>(r->r_offset) + move);
        write_rel++;
      }
      wpos += new_size;
    }
    sec->contents = out;
    sec->flags |= SEC_IN_MEMORY | SEC_HAS_CONTENTS;
    sec->size = wpos;
    // Count and header size both have to match the compacted array, or later passes would read
    // stale relocations past its end.
    sec->reloc_count = static_cast<unsigned>(write_rel - relstart);
    elf_sec_data(sec)->rel_hdr.sh_size =
        static_cast<uint64_t>(sec->reloc_count) * elf_sec_data(sec)->rel_hdr.sh_entsize;
    some_edited = true;
    need_pad = last_16 && !add_aux && wpos > 0 ? sec : nullptr;
  }

  // All sections have their moves by now, so one walk over the symbol table covers every edited
  // file.
  if (some_edited) elf_link_hash_traverse(&htab->elf, adjust_opd_syms, nullptr);

  // The last descriptor of the output needs its environment word.
  if (!info->relocatable && need_pad) {
    // The eight zero bytes go at the end, so no descriptor changes its offset and the recorded
    // moves stay valid.
    kodo_size_type size = need_pad->size;
    unsigned char *buf = static_cast<unsigned char *>(kodo_zalloc(need_pad->owner, size + 8));
    if (!buf) return false;
    if (need_pad->contents && (need_pad->flags & SEC_IN_MEMORY))
      memcpy(buf, need_pad->contents, size);
    else if (size && !kodo_get_section_contents(need_pad->owner, need_pad, buf, 0, size))
      return false;
    need_pad->contents = buf;
    need_pad->flags |= SEC_IN_MEMORY | SEC_HAS_CONTENTS;
    need_pad->size = size + 8;
  }
  return true;
}

// ------------------------------------------------------------ .toc

namespace {

// Both bits can be set on one slot, and then USED wins: a slot referenced from discarded code is
// still kept if live code needs it.
constexpr uint64_t REF_FROM_DISCARDED = 1, USED = 2;

struct toc_ref {
  kodo_vma from_slot;  // source slot for relocations inside ".toc"
  kodo_vma to_slot;
};

// The ".toc" slot a TOC16 form or ADDR64 relocation refers to, or false.
bool toc_slot_of(const elf_internal_rela *rel, kodo_file *ibfd, kodo_section *toc, kodo_vma nslots, kodo_vma *slot) {
  elf_link_hash_entry *h;
  elf_internal_sym *sym;
  kodo_section *sym_sec;
  if (!get_sym_h(&h, &sym, &sym_sec, nullptr, r_sym(rel), ibfd) || sym_sec != toc) return false;
  // The slot comes from symbol value plus addend: the ".toc" section symbol at 0 with addend 24
  // names slot 3. Globals take their value from the hash entry, locals from the symbol table.
  kodo_vma val = (h ? h->root.u.def.value : sym->st_value) + static_cast<kodo_vma>(rel->r_addend);
  if (val % 8 != 0 || val / 8 >= nslots) return false;
  *slot = val / 8;
  return true;
}

// Global symbols defined in ".toc" sections, by section, made once.
struct toc_globals {
  bool built = false;
  std::unordered_map<kodo_section *, std::vector<elf_link_hash_entry *>> by_section;
};

bool collect_toc_global(elf_link_hash_entry *h, void *d) {
  h = walked_entry(h);
  if (!h) return true;
  if (is_defined(h) && strcmp(h->root.u.def.section->name, ".toc") == 0)
    static_cast<toc_globals *>(d)->by_section[h->root.u.def.section].push_back(h);
  return true;
}

}  // namespace

// For each file this marks slots referenced from discarded and from kept code, decides which
// doublewords go, and compacts the section. Afterwards TLS records, relocations, addends and
// symbols are moved by the same table, so nothing may use an old offset once the contents have
// shifted. Files that lose no slot are left alone.
bool ppc64_elf_edit_toc(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  toc_globals globals;

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    kodo_section *toc = kodo_get_section_by_name(ibfd, ".toc");
    if (!toc || toc->size == 0 || toc->info_type == sec_info_type_justsyms || elf_discarded_section(toc) ||
        (toc->output_section && kodo_is_abs_section(toc->output_section)))
      continue;
    kodo_vma nslots = toc->size / 8;
    if (nslots == 0) continue;
    std::vector<uint64_t> skip(nslots, 0);

    auto relevant = [](kodo_section *s) {
      return (s->flags & SEC_ALLOC) && !(s->flags & SEC_DEBUGGING) && (s->flags & SEC_RELOC) && s->reloc_count &&
             strcmp(s->name, ".opd") != 0;
    };

    // Slots referenced from code the link discards.
    for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
      if (!elf_discarded_section(sec) || !relevant(sec)) continue;
      elf_internal_rela *rels = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, info->keep_memory);
      if (!rels) return false;
      for (elf_internal_rela *rel = rels; rel < rels + sec->reloc_count; rel++) {
        kodo_vma slot;
        // A slot that no discarded code refers to can never start a removed run, which protects
        // entries whose use cannot be seen.
        if (is_toc16_form(r_type(rel)) && toc_slot_of(rel, ibfd, toc, nslots, &slot)) skip[slot] |= REF_FROM_DISCARDED;
      }
      // The array is freed only if the section did not cache it; otherwise the section still owns
      // it.
      if (elf_sec_data(sec)->relocs != rels) free(rels);
    }

    // Slots used by kept code; chains of TOC entries follow the uses.
    std::vector<kodo_vma> work;
    auto mark = [&](kodo_vma slot) {
      // Setting the bit before pushing means that a slot enters the work list at most once, so
      // even circular TOC references come to an end.
      if (!(skip[slot] & USED)) {
        skip[slot] |= USED;
        work.push_back(slot);
      }
    };
    std::vector<toc_ref> inner;
    for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
      if (elf_discarded_section(sec) || !relevant(sec)) continue;
      elf_internal_rela *rels = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, info->keep_memory);
      if (!rels) return false;
      for (elf_internal_rela *rel = rels; rel < rels + sec->reloc_count; rel++) {
        unsigned type = r_type(rel);
        kodo_vma slot;
        if (!(is_toc16_form(type) || type == R_PPC64_ADDR64) || !toc_slot_of(rel, ibfd, toc, nslots, &slot)) continue;
        // A reference from inside ".toc" does not prove use by itself, because the slot holding it
        // may be removed. It is set aside until it is known which slots live.
        if (sec == toc) {
          if (rel->r_offset / 8 < nslots) inner.push_back({rel->r_offset / 8, slot});
        } else {
          mark(slot);
        }
      }
      if (elf_sec_data(sec)->relocs != rels) free(rels);
    }
    // A slot not referenced from discarded code passes its references
    // on; one that is, only once it is used itself.
    std::vector<size_t> first(nslots + 1, 0);
    // The references are grouped by source slot through counting: the targets of slot s lie from
    // first[s] up to first[s + 1]. For 0 to 3, 2 to 1 and 0 to 4 in five slots, first becomes 0,
    // 2, 2, 3, 3, 3 and targets 3, 4, 1.
    for (const toc_ref &r : inner) first[r.from_slot + 1]++;
    for (kodo_vma i = 0; i < nslots; i++) first[i + 1] += first[i];
    std::vector<kodo_vma> targets(inner.size());
    {
      std::vector<size_t> fill(first.begin(), first.end() - 1);
      for (const toc_ref &r : inner) targets[fill[r.from_slot]++] = r.to_slot;
    }
    for (kodo_vma s = 0; s < nslots; s++)
      if (!(skip[s] & REF_FROM_DISCARDED))
        for (size_t k = first[s]; k < first[s + 1]; k++) mark(targets[k]);
    while (!work.empty()) {
      kodo_vma s = work.back();
      work.pop_back();
      // Slots without the discarded mark have already passed on their references in the loop
      // above, so only marked ones need following here.
      if (skip[s] & REF_FROM_DISCARDED)
        for (size_t k = first[s]; k < first[s + 1]; k++) mark(targets[k]);
    }

    // Kept, removed, or part of the entry before.
    std::vector<bool> removed(nslots, false);
    bool any_removed = false;
    // A slot with neither mark follows the one before it, as the later doubleword of a longer
    // entry. If slot 0 is marked discarded, 1 is unmarked, 2 is used and 3 is unmarked, then 0 and
    // 1 go while 2 and 3 stay. An unmarked slot 0 is kept.
    for (kodo_vma s = 0; s < nslots; s++) {
      if (skip[s] & USED)
        removed[s] = false;
      else if (skip[s] & REF_FROM_DISCARDED)
        removed[s] = true;
      else
        removed[s] = s > 0 && removed[s - 1];
      any_removed |= removed[s];
    }
    if (!any_removed) continue;

    // Move the kept doublewords down.
    unsigned char *contents = toc->contents && (toc->flags & SEC_IN_MEMORY) ? toc->contents : nullptr;
    if (!contents && !(contents = contents_in_memory(toc, 0))) return false;
    std::vector<int64_t> move(nslots, 0);
    kodo_vma wpos = 0;
    for (kodo_vma s = 0; s < nslots; s++) {
      if (removed[s]) {
        move[s] = -1;
        continue;
      }
      // With four slots and slot 1 removed, the table reads 0, -1, -8, -8. Data only moves down,
      // so the copy can work within one buffer.
      move[s] = static_cast<int64_t>(wpos) - static_cast<int64_t>(s * 8);
      memmove(contents + wpos, contents + s * 8, 8);
      wpos += 8;
    }
    // Bytes after the last whole doubleword belong to no slot and are carried along unchanged.
    kodo_size_type tail = toc->size - nslots * 8;
    memmove(contents + wpos, contents + nslots * 8, tail);
    toc->size = wpos + tail;
    auto moved = [&](kodo_vma off) -> bool { return off / 8 < nslots && move[off / 8] != -1; };
    // The caller must rule out removed slots first, because their -1 would be added as if it were
    // a distance. Offsets beyond the last slot shift by the total number of bytes removed.
    auto new_off = [&](kodo_vma off) -> kodo_vma {
      return off / 8 < nslots ? static_cast<kodo_vma>(static_cast<int64_t>(off) + move[off / 8])
                              : off - (nslots * 8 - wpos);
    };

    // The TLS records of the slots move with them.
    ppc64_section_data *psd = ppc64_section(toc);
    if (psd && psd->sec_type == sec_toc && psd->u1.toc_symbol_indexes) {
      kodo_vma n = psd->slot_count < nslots ? psd->slot_count : nslots;
      // The target index is never above the source index, so each record is read before it can be
      // overwritten.
      for (kodo_vma s = 0; s < n; s++)
        if (!removed[s]) {
          kodo_vma d = new_off(s * 8) / 8;
          psd->u1.toc_symbol_indexes[d] = psd->u1.toc_symbol_indexes[s];
          psd->u2.toc_addends[d] = psd->u2.toc_addends[s];
        }
      // The bound is inclusive because the index array has one element more than slot_count.
      // Clearing the rest keeps stale symbol indexes from being read as records.
      for (kodo_vma d = wpos / 8; d <= psd->slot_count; d++) psd->u1.toc_symbol_indexes[d] = 0;
      psd->slot_count = wpos / 8;
    }

    // The relocations of ".toc" itself.
    if ((toc->flags & SEC_RELOC) && toc->reloc_count) {
      elf_internal_rela *rels = _kodo_elf_link_read_relocs(ibfd, toc, nullptr, nullptr, true);
      if (!rels) return false;
      elf_internal_rela *w = rels;
      for (elf_internal_rela *rel = rels; rel < rels + toc->reloc_count; rel++) {
        // A relocation that filled a removed slot goes with it, and in a final link the dynamic
        // relocation counted for it goes too.
        if (rel->r_offset / 8 < nslots && removed[rel->r_offset / 8]) {
          if (!info->relocatable && !take_back_dynrel(rel, toc, info)) return false;
          continue;
        }
        *w = *rel;
        w->r_offset = new_off(rel->r_offset);
        w++;
      }
      toc->reloc_count = static_cast<unsigned>(w - rels);
      elf_sec_data(toc)->rel_hdr.sh_size =
          static_cast<uint64_t>(toc->reloc_count) * elf_sec_data(toc)->rel_hdr.sh_entsize;
    }

    // References through the ".toc" section symbol name an offset.
    elf_internal_sym *locals = local_syms(ibfd);
    size_t nlocals = elf_tdata(ibfd)->symtab_hdr.sh_info;
    for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
      if (elf_discarded_section(sec) || !(sec->flags & SEC_RELOC) || sec->reloc_count == 0 ||
          (sec->flags & SEC_DEBUGGING))
        continue;
      elf_internal_rela *rels = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, true);
      if (!rels) return false;
      for (elf_internal_rela *rel = rels; rel < rels + sec->reloc_count; rel++) {
        unsigned type = r_type(rel);
        unsigned long r_symndx = r_sym(rel);
        if (!(is_toc16_form(type) || type == R_PPC64_ADDR64) || r_symndx >= nlocals || !locals) continue;
        elf_internal_sym *sym = &locals[r_symndx];
        // Only references through the section symbol carry the offset in the addend. Those through
        // other symbols are put right when the symbol itself moves below; changing both would
        // shift them twice.
        if (elf_st_type(sym->st_info) != STT_SECTION || sym->st_value != 0 ||
            kodo_section_from_elf_index(ibfd, sym->st_shndx) != toc)
          continue;
        kodo_vma off = static_cast<kodo_vma>(rel->r_addend);
        if (moved(off)) rel->r_addend = static_cast<int64_t>(new_off(off));
      }
    }

    // Local symbols defined in ".toc".
    if (locals) {
      for (size_t i = 1; i < elf_local_count(ibfd); i++) {
        elf_internal_sym *sym = &locals[i];
        // The section symbol stays at the start of ".toc", because its references were adjusted
        // through their addends.
        if (elf_st_type(sym->st_info) == STT_SECTION || kodo_section_from_elf_index(ibfd, sym->st_shndx) != toc)
          continue;
        // A symbol on a removed slot has no place left, so it is reported and made absolute zero.
        // The link still continues.
        if (sym->st_value / 8 < nslots && removed[sym->st_value / 8]) {
          kodo_error_handler(_("%s defined in removed toc entry"),
                             kodo_elf_sym_name(ibfd, &elf_tdata(ibfd)->symtab_hdr, sym, nullptr));
          sym->st_value = 0;
          sym->st_shndx = SHN_ABS;
        } else {
          sym->st_value = new_off(sym->st_value);
        }
      }
    }

    // Global symbols defined in this ".toc".
    if (!globals.built) {
      // The symbol table is walked at most once, and only when some file really loses a slot;
      // later files look up their own section in the map.
      elf_link_hash_traverse(&htab->elf, collect_toc_global, &globals);
      globals.built = true;
    }
    auto it = globals.by_section.find(toc);
    if (it != globals.by_section.end()) {
      for (elf_link_hash_entry *h : it->second) {
        kodo_vma v = h->root.u.def.value;
        if (v / 8 < nslots && removed[v / 8]) {
          kodo_error_handler(_("%s defined in removed toc entry"), h->root.root.string);
          h->root.u.def.section = &kodo_abs_section;
          h->root.u.def.value = 0;
        } else {
          h->root.u.def.value = new_off(v);
        }
        // The flag records that this value is already final, so adjust_opd_syms would not move it
        // again.
        ppc64_entry(h)->opd_adjusted = 1;
      }
    }
  }
  return true;
}
