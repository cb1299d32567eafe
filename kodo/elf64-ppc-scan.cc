// The relocation scan of 64-bit PowerPC links, which counts GOT entries
// (with their TLS kinds), PLT uses, dynamic relocations and TOC slots of
// every input relocation, and the section garbage-collection hooks that
// lead from function descriptors to their code and take the counts of
// removed sections back.
#include <cstring>

#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// Turns the relocations of input sections into counts kept on symbols, files and sections, and
// lets garbage collection correct them. ppc64_elf_check_relocs takes one section at a time, looks
// up each symbol and raises the reference count of its GOT or PLT record, or adds to the dynamic
// relocations counted for the section. The mark and keep hooks follow a function descriptor to the
// section of its code. ppc64_elf_gc_sweep_hook reads the relocations of a removed section again
// and lowers the same records, so it must run after the scan and sort relocations the way the scan
// does.
constexpr uint32_t LINKER_CODE_FLAGS =
    SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
constexpr uint32_t LINKER_DATA_FLAGS = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
constexpr uint32_t LINKER_RELA_FLAGS = LINKER_DATA_FLAGS | SEC_READONLY;

kodo_section *make_linker_section(kodo_file *abfd, const char *name, uint32_t flags, unsigned align_power) {
  kodo_section *s = kodo_make_section_anyway_with_flags(abfd, name, flags);
  if (s) s->alignment_power = align_power;
  return s;
}

// The file's own GOT and its relocations, after the table's GOT with its
// header.
bool create_got_section(kodo_file *abfd, kodo_link_info *info, ppc64_link_hash_table *htab) {
  // Made once for the whole link, for the first file that needs a GOT. If no file holds the
  // dynamic sections yet, this one becomes that file.
  if (!htab->got) {
    if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
    if (!_kodo_elf_create_got_section(htab->elf.dynobj, info)) return false;
    htab->got = kodo_get_section_by_name(htab->elf.dynobj, ".got");
    if (!htab->got) KODO_ABORT("create_got_section");
  }
  kodo_section *got = make_linker_section(abfd, ".got", LINKER_DATA_FLAGS, 3);
  kodo_section *relgot = got ? make_linker_section(abfd, ".rela.got", LINKER_RELA_FLAGS, 3) : nullptr;
  if (!relgot) return false;
  // Both fields are set together and only on success: the scan tests just got, and
  // ppc64_elf_layout_multitoc uses relgot beside it without a test.
  ppc64_tdata(abfd)->got = got;
  ppc64_tdata(abfd)->relgot = relgot;
  return true;
}

bool is_dot_name(const elf_link_hash_entry *h) { return h->root.root.string[0] == '.' && h->root.root.string[1]; }

// The TLS kind of a GOT-form relocation, or -1 for other types.
int got_tls_type(unsigned type) {
  // Zero is a real answer, the plain GOT entry, so callers must test for >= 0. The scan and the
  // sweep hook both take the kind from here, which makes the keys of their records agree.
  switch (type) {
    case R_PPC64_GOT16:
    case R_PPC64_GOT16_DS:
    case R_PPC64_GOT16_HA:
    case R_PPC64_GOT16_HI:
    case R_PPC64_GOT16_LO:
    case R_PPC64_GOT16_LO_DS: return 0;
    case R_PPC64_GOT_TLSGD16:
    case R_PPC64_GOT_TLSGD16_LO:
    case R_PPC64_GOT_TLSGD16_HI:
    case R_PPC64_GOT_TLSGD16_HA: return TLS_TLS | TLS_GD;
    case R_PPC64_GOT_TLSLD16:
    case R_PPC64_GOT_TLSLD16_LO:
    case R_PPC64_GOT_TLSLD16_HI:
    case R_PPC64_GOT_TLSLD16_HA: return TLS_TLS | TLS_LD;
    case R_PPC64_GOT_TPREL16_DS:
    case R_PPC64_GOT_TPREL16_LO_DS:
    case R_PPC64_GOT_TPREL16_HI:
    case R_PPC64_GOT_TPREL16_HA: return TLS_TLS | TLS_TPREL;
    case R_PPC64_GOT_DTPREL16_DS:
    case R_PPC64_GOT_DTPREL16_LO_DS:
    case R_PPC64_GOT_DTPREL16_HI:
    case R_PPC64_GOT_DTPREL16_HA: return TLS_TLS | TLS_DTPREL;
    default: return -1;
  }
}

// The sweep hook uses this to pick relocations whose PLT count the scan raised. It must list the
// same types as the PLT cases of the switch in ppc64_elf_check_relocs, or counts would stay too
// high.
bool is_plt_form(unsigned type) {
  return type == R_PPC64_PLT16_LO || type == R_PPC64_PLT16_HI || type == R_PPC64_PLT16_HA || type == R_PPC64_PLT32 ||
         type == R_PPC64_PLT64;
}

bool is_rel14_form(unsigned type) {
  return type == R_PPC64_REL14 || type == R_PPC64_REL14_BRTAKEN || type == R_PPC64_REL14_BRNTAKEN;
}

// The code section behind a descriptor symbol, or null.
kodo_section *code_behind(elf_link_hash_entry *fd) {
  // The symbol must be defined, as u.def is read without a test.
  kodo_section *sec = fd->root.u.def.section;
  kodo_section *code = nullptr;
  if (get_opd_info(sec) && opd_entry_value(sec, fd->root.u.def.value, &code, nullptr) != ONES) return code;
  return nullptr;
}

}  // namespace

namespace ppc64 {

bool create_linker_sections(kodo_file *dynobj, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  htab->sfpr = make_linker_section(dynobj, ".sfpr", LINKER_CODE_FLAGS, 2);
  if (!htab->sfpr) return false;
  // Aligned to 8 because it starts with a 64-bit offset, ahead of its instructions.
  htab->glink = make_linker_section(dynobj, ".glink", LINKER_CODE_FLAGS, 3);
  if (!htab->glink) return false;
  // No SEC_LOAD and no contents: the section takes address space only, and its words are filled at
  // run time through the relocations in .rela.iplt.
  htab->iplt = make_linker_section(dynobj, ".iplt", SEC_ALLOC | SEC_LINKER_CREATED, 3);
  if (!htab->iplt) return false;
  htab->reliplt = make_linker_section(dynobj, ".rela.iplt", LINKER_RELA_FLAGS, 3);
  if (!htab->reliplt) return false;
  htab->brlt = make_linker_section(dynobj, ".branch_lt", LINKER_DATA_FLAGS, 3);
  if (!htab->brlt) return false;
  // .branch_lt holds absolute addresses, which move with a shared output and need relocations at
  // load time. In other links relbrlt is not made here, and its users test it for null.
  if (info->shared) {
    htab->relbrlt = make_linker_section(dynobj, ".rela.branch_lt", LINKER_RELA_FLAGS, 3);
    if (!htab->relbrlt) return false;
  }
  return true;
}

}  // namespace ppc64

// Each relocation first has its symbol looked up. GOT forms are then recorded and finished; the
// others go through the switch, and those that set dodyn may add a dynamic relocation count at the
// end.
bool ppc64_elf_check_relocs(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, const elf_internal_rela *relocs) {
  // Sections that are not loaded need no GOT, PLT or run-time relocation. The sweep hook has the
  // same test, so it skips the sections skipped here.
  if (info->relocatable || !(sec->flags & SEC_ALLOC)) return true;
  KODO_ASSERT(is_ppc64_elf(abfd));
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab || !is_ppc64_elf(abfd)) return false;
  ensure_howtos();

  // Looked up without creating them, so either may be null when no input names the function. The
  // comparisons below therefore test h first: the null eh of a local symbol would equal a null
  // tga.
  auto *tga = ppc64_entry(elf_link_hash_lookup(&htab->elf, "__tls_get_addr", false, false, true));
  auto *tga_fd = ppc64_entry(elf_link_hash_lookup(&htab->elf, ".__tls_get_addr", false, false, true));
  ppc64_section_data *psec = ppc64_section(sec);
  kodo_size_type sec_size = sec->rawsize ? sec->rawsize : sec->size;
  kodo_size_type nslots = sec_size / 8;

  kodo_section **opd_sym_map = nullptr;
  if (strcmp(sec->name, ".opd") == 0 && psec) {
    KODO_ASSERT(psec->sec_type == sec_normal);
    // Zeroed, so a slot without a recorded code section reads as null, which the mark hook returns
    // as nothing to keep. A 72-byte .opd gives 9 slots, three for each descriptor; an empty one
    // still allocates one element.
    opd_sym_map = static_cast<kodo_section **>(kodo_zalloc2(abfd, nslots ? nslots : 1, sizeof(kodo_section *)));
    if (!opd_sym_map) return false;
    psec->u1.opd_entry_sections = opd_sym_map;
    psec->slot_count = nslots;
    psec->sec_type = sec_opd;
  }

  if (!htab->sfpr) {
    if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
    if (!create_linker_sections(htab->elf.dynobj, info)) return false;
  }

  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  // In a symbol table header sh_info is the index of the first symbol that is not local, so the
  // comparison below splits locals from globals.
  size_t nlocals = symtab_hdr->sh_info;
  kodo_section *sreloc = nullptr;
  const elf_internal_rela *rel_end = relocs + sec->reloc_count;
  for (const elf_internal_rela *rel = relocs; rel < rel_end; rel++) {
    unsigned long r_symndx = r_sym(rel);
    unsigned type = r_type(rel);
    kodo_vma addend = static_cast<kodo_vma>(rel->r_addend);
    elf_link_hash_entry *h = nullptr;
    elf_internal_sym *isym = nullptr;
    ppc64_plt_entry **ifunc = nullptr;

    if (r_symndx >= nlocals) {
      h = global_sym(abfd, r_symndx);
      if (!h) {
        kodo_error_handler(_("%B: bad symbol index: %lu"), abfd, r_symndx);
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      if (h->type == STT_GNU_IFUNC) {
        // Set for data references too: the address of an indirect function has to come from a PLT
        // entry. A non-null ifunc also tells the REL24 case below that the branch was counted
        // already.
        h->needs_plt = 1;
        ifunc = plt_list(h);
      }
    } else {
      isym = kodo_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
      if (!isym) return false;
      if (elf_st_type(isym->st_info) == STT_GNU_IFUNC) {
        ifunc = update_local_sym_info(abfd, r_symndx, addend, PLT_IFUNC);
        if (!ifunc) return false;
      }
    }
    ppc64_link_hash_entry *eh = h ? ppc64_entry(h) : nullptr;

    if (is_branch_reloc(type)) {
      if (h && (eh == tga || eh == tga_fd)) {
        // A marker relocation stands right before the call it belongs to. The first relocation of
        // a section has none before it and is taken as unmarked; an unmarked call sets
        // has_tls_get_addr_call.
        unsigned prev = rel == relocs ? R_PPC64_NONE : r_type(rel - 1);
        if (prev != R_PPC64_TLSGD && prev != R_PPC64_TLSLD) sec->has_tls_get_addr_call = 1;
      }
      if (ifunc && !update_plt_info(abfd, ifunc, addend)) return false;
    }

    bool dodyn = false;
    int got_type = got_tls_type(type);
    unsigned tls_type = 0;
    if (got_type >= 0) {
      tls_type = static_cast<unsigned>(got_type);
      if (tls_type & TLS_TPREL) {
        if (!info->executable) info->dt_flags |= DF_STATIC_TLS;
      }
      if (tls_type) sec->has_tls_reloc = 1;
      if (type == R_PPC64_GOT16 || type == R_PPC64_GOT16_DS || type == R_PPC64_GOT_TLSGD16 ||
          type == R_PPC64_GOT_TLSLD16 || type == R_PPC64_GOT_TPREL16_DS || type == R_PPC64_GOT_DTPREL16_DS) {
        // These forms have a single 16-bit offset and reach 64K in all, so a big GOT may have to
        // be split. has_small_toc_reloc later lowers the limit in ppc64_elf_next_toc_section to
        // 0x10000.
        htab->do_multi_toc = 1;
        ppc64_tdata(abfd)->has_small_toc_reloc = 1;
      }
      sec->has_toc_reloc = 1;
      if (!ppc64_tdata(abfd)->got && !create_got_section(abfd, info, htab)) return false;
      if (h) {
        // This file's entries are the newest, at the front of the list.
        ppc64_got_entry *ent = nullptr;
        // The loop may stop at the first entry of another file, as long as each file is scanned in
        // one go and new entries go to the front. Addend and TLS kind must both match: a symbol
        // used as plain GOT and as TLS_GD gets two entries.
        for (ppc64_got_entry *e = *got_list(h); e && e->owner == abfd; e = e->next)
          if (e->addend == addend && e->tls_type == tls_type) {
            ent = e;
            break;
          }
        if (!ent) {
          invalidate_got_index(htab);
          ent = static_cast<ppc64_got_entry *>(kodo_zalloc(abfd, sizeof(ppc64_got_entry)));
          if (!ent) return false;
          ent->next = *got_list(h);
          ent->addend = addend;
          ent->owner = abfd;
          ent->tls_type = static_cast<unsigned char>(tls_type);
          h->got.list = ent;
        }
        ent->got.refcount += 1;
        eh->tls_usage |= static_cast<unsigned char>(tls_type);
      } else if (!update_local_sym_info(abfd, r_symndx, addend, tls_type, isym && isym->st_shndx == SHN_ABS)) {
        return false;
      }
      continue;
    }

    switch (type) {
      case R_PPC64_PLT16_HA:
      case R_PPC64_PLT16_HI:
      case R_PPC64_PLT16_LO:
      case R_PPC64_PLT32:
      case R_PPC64_PLT64:
        if (!h) {
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        h->needs_plt = 1;
        if (is_dot_name(h)) eh->is_code_entry = 1;
        if (!update_plt_info(abfd, plt_list(h), addend)) return false;
        break;

      case R_PPC64_REL14:
      case R_PPC64_REL14_BRTAKEN:
      case R_PPC64_REL14_BRNTAKEN: {
        kodo_section *dest = nullptr;
        if (h) {
          if (is_defined(h)) dest = h->root.u.def.section;
        } else {
          dest = kodo_section_from_elf_index(abfd, isym->st_shndx);
        }
        // A 14-bit branch reaches only 32K each way. Leaving this section, or having no known
        // target (dest is null), sets the flag that makes group_sections use the smaller group
        // size.
        if (dest != sec && psec) psec->has_14bit_branch = 1;
      }
        [[fallthrough]];
      case R_PPC64_REL24:
        // A call to a global symbol is counted because it may turn out to be defined in a shared
        // library. An indirect function was counted above, and the sweep hook would take back only
        // one of two counts.
        if (h && !ifunc) {
          h->needs_plt = 1;
          if (is_dot_name(h)) eh->is_code_entry = 1;
          if (!update_plt_info(abfd, plt_list(h), addend)) return false;
        }
        if (h && (eh == tga || eh == tga_fd)) sec->has_tls_reloc = 1;
        break;

      case R_PPC64_TOC16:
      case R_PPC64_TOC16_DS:
        htab->do_multi_toc = 1;
        ppc64_tdata(abfd)->has_small_toc_reloc = 1;
        [[fallthrough]];
      case R_PPC64_TOC16_LO:
      case R_PPC64_TOC16_HI:
      case R_PPC64_TOC16_HA:
      case R_PPC64_TOC16_LO_DS: sec->has_toc_reloc = 1; break;

      case R_PPC64_TPREL64:
      case R_PPC64_DTPMOD64:
      case R_PPC64_DTPREL64: {
        unsigned usage;
        if (type == R_PPC64_TPREL64) {
          usage = TLS_IN_TOC | TLS_TLS | TLS_TPREL;
          if (!info->executable) info->dt_flags |= DF_STATIC_TLS;
        } else if (type == R_PPC64_DTPMOD64) {
          // DTPMOD64 at 0x40 and DTPREL64 at 0x48 on the same symbol form a module/offset pair and
          // count as TLS_GD. Without the second half, the module id alone counts as TLS_LD.
          bool pair = rel + 1 < rel_end && r_type(rel + 1) == R_PPC64_DTPREL64 && r_sym(rel + 1) == r_symndx &&
                      rel[1].r_offset == rel->r_offset + 8;
          usage = TLS_IN_TOC | TLS_TLS | (pair ? TLS_GD : TLS_LD);
        } else {
          // The second half of a module/offset pair records nothing.
          if (rel > relocs && r_type(rel - 1) == R_PPC64_DTPMOD64 && r_sym(rel - 1) == r_symndx &&
              rel[-1].r_offset + 8 == rel->r_offset) {
            // The break leaves the whole switch, so the mark that the first half wrote into the
            // next slot is not overwritten; only the dynamic relocation is still counted.
            dodyn = true;
            break;
          }
          usage = TLS_IN_TOC | TLS_TLS | TLS_DTPREL;
        }
        sec->has_tls_reloc = 1;
        if (h)
          eh->tls_usage |= static_cast<unsigned char>(usage);
        else if (!update_local_sym_info(abfd, r_symndx, addend, usage))
          return false;
        if (psec && psec->sec_type != sec_toc) {
          KODO_ASSERT(psec->sec_type == sec_normal);
          if (psec->sec_type == sec_normal) {
            // One index more than there are slots, for the mark written at slot + 1 below: in a
            // 40-byte section the last slot is 4 and its mark goes to index 5.
            auto *idx = static_cast<uint32_t *>(kodo_zalloc2(abfd, nslots + 1, sizeof(uint32_t)));
            auto *add = static_cast<kodo_vma *>(kodo_zalloc2(abfd, nslots ? nslots : 1, sizeof(kodo_vma)));
            if (!idx || !add) return false;
            psec->u1.toc_symbol_indexes = idx;
            psec->u2.toc_addends = add;
            psec->slot_count = nslots;
            psec->sec_type = sec_toc;
          }
        }
        KODO_ASSERT(rel->r_offset % 8 == 0);
        if (psec && psec->sec_type == sec_toc && rel->r_offset % 8 == 0 && rel->r_offset / 8 < psec->slot_count) {
          kodo_vma slot = rel->r_offset / 8;
          psec->u1.toc_symbol_indexes[slot] = static_cast<uint32_t>(r_symndx);
          psec->u2.toc_addends[slot] = addend;
          // The slot after a module id gets a mark in place of a symbol index, 0xffffffff for a
          // pair and 0xfffffffe for a lone module id.
          if (usage == (TLS_IN_TOC | TLS_TLS | TLS_GD))
            psec->u1.toc_symbol_indexes[slot + 1] = 0xffffffffu;
          else if (usage == (TLS_IN_TOC | TLS_TLS | TLS_LD))
            psec->u1.toc_symbol_indexes[slot + 1] = 0xfffffffeu;
        }
        dodyn = true;
        break;
      }

      case R_PPC64_GNU_VTINHERIT:
        if (!kodo_elf_gc_record_vtinherit(abfd, sec, h, rel->r_offset)) return false;
        break;

      case R_PPC64_GNU_VTENTRY:
        KODO_ASSERT(h);
        if (h && !kodo_elf_gc_record_vtentry(abfd, sec, h, addend)) return false;
        break;

      default:
        if (is_tprel16_form(type)) {
          // In a shared output the offset from the thread pointer is known only at load time, so a
          // dynamic relocation is needed. An output both shared and executable is a
          // position-independent program and leaves the flag alone.
          if (info->shared) {
            if (!info->executable) info->dt_flags |= DF_STATIC_TLS;
            dodyn = true;
          }
          break;
        }
        if (!is_data_reloc(type)) break;
        if (type == R_PPC64_ADDR64 && opd_sym_map && rel + 1 < rel_end && r_type(rel + 1) == R_PPC64_TOC) {
          if (h) {
            if (!(is_dot_name(h) && lookup_fdh(eh, htab))) eh->is_code_entry = 1;
          } else {
            kodo_section *s = kodo_section_from_elf_index(abfd, isym->st_shndx);
            // The map lets the mark hook go from a local descriptor to its code: offset 48, the
            // third 24-byte descriptor, is slot 6. A target in .opd itself is left out.
            if (s && s != sec && rel->r_offset / 8 < nslots) opd_sym_map[rel->r_offset / 8] = s;
          }
        }
        if (h && !info->shared) h->non_got_ref = 1;
        dodyn = true;
        break;
    }

    if (!dodyn) continue;

    // Dynamic relocations this one may need.
    bool need = false;
    // In a shared output absolute types need a relocation, and PC-relative ones only if the symbol
    // may be resolved elsewhere: the link is not symbolic, or the symbol is weak or has no regular
    // definition. In other links only weak symbols, symbols without a regular definition and
    // indirect functions need one.
    if (info->shared && (must_be_dyn_reloc(info, type) ||
                         (h && (!info->symbolic || h->root.type == kodo_link_hash_defweak || !h->def_regular))))
      need = true;
    else if (!info->shared && h && (h->root.type == kodo_link_hash_defweak || !h->def_regular))
      need = true;
    else if (!info->shared && ifunc)
      need = true;
    // An absolute local symbol has its value wherever the output is loaded.
    if (!need || (isym && isym->st_shndx == SHN_ABS)) continue;
    if (!sreloc) {
      if (!htab->elf.dynobj) htab->elf.dynobj = abfd;
      sreloc = _kodo_elf_make_dynamic_reloc_section(sec, htab->elf.dynobj, 3, abfd, true);
      if (!sreloc) return false;
    }
    ppc64_dyn_reloc_count **head;
    if (h) {
      head = &eh->dynamic_relocs;
    } else {
      kodo_section *s = kodo_section_from_elf_index(abfd, isym->st_shndx);
      // Local counts hang on the section that defines the symbol, so sweeping that section drops
      // them in one step. If it is unknown or has no format data, the scanned section stands in.
      if (!s || !s->format_data) s = sec;
      elf_section_extra *x = elf_sec_extra(s->owner, elf_sec_data(s));
      if (!x) return false;
      head = reinterpret_cast<ppc64_dyn_reloc_count **>(&x->local_dynrel);
    }
    ppc64_dyn_reloc_count *p = *head;
    // Looking at the head is enough: a section's relocations are scanned in one run, so its own
    // record is the newest.
    if (!p || p->sec != sec) {
      p = static_cast<ppc64_dyn_reloc_count *>(kodo_zalloc(htab->elf.dynobj, sizeof(ppc64_dyn_reloc_count)));
      if (!p) return false;
      p->next = *head;
      *head = p;
      p->sec = sec;
    }
    p->count += 1;
    if (!must_be_dyn_reloc(info, type)) p->pc_count += 1;
  }
  return true;
}

// -------------------------------------------------- garbage collection

kodo_section *ppc64_elf_gc_mark_hook(kodo_section *sec, kodo_link_info *info, elf_internal_rela *rel,
                                     elf_link_hash_entry *h, elf_internal_sym *sym) {
  // ".opd" would keep every function: its relocations keep nothing.
  if (sec_kind(sec) == sec_opd) return nullptr;
  kodo_section *rsec = nullptr;
  if (h) {
    unsigned type = r_type(rel);
    if (type == R_PPC64_GNU_VTINHERIT || type == R_PPC64_GNU_VTENTRY) return nullptr;
    switch (h->root.type) {
      case kodo_link_hash_defined:
      case kodo_link_hash_defweak: {
        ppc64_link_hash_entry *eh = ppc64_entry(h);
        // Moves from a code symbol to its descriptor, then finds the code by symbol or else
        // through .opd. A symbol with neither keeps the section it lies in.
        ppc64_link_hash_entry *fdh = defined_func_desc(eh);
        if (fdh) eh = fdh;
        ppc64_link_hash_entry *fh = defined_code_entry(eh);
        if (fh) {
          // Only one section can be returned for the caller to follow, so the descriptor's is
          // marked here. Its relocations need no visit, as those of .opd keep nothing.
          eh->elf.root.u.def.section->gc_mark = 1;
          rsec = fh->elf.root.u.def.section;
        } else if (kodo_section *code = code_behind(&eh->elf)) {
          eh->elf.root.u.def.section->gc_mark = 1;
          rsec = code;
        } else {
          rsec = h->root.u.def.section;
        }
        break;
      }
      case kodo_link_hash_common: return h->root.u.c.info->section;
      default: return _kodo_elf_gc_mark_hook(sec, info, rel, h, sym);
    }
  } else {
    rsec = kodo_section_from_elf_index(sec->owner, sym->st_shndx);
    ppc64_section_data *opd = get_opd_info(rsec);
    if (opd && opd->u1.opd_entry_sections) {
      rsec->gc_mark = 1;
      // A reference through the section symbol, value 0 with addend 72, gives slot 9, the code
      // address of the fourth descriptor. A slot past the end keeps nothing.
      kodo_vma slot = (sym->st_value + static_cast<kodo_vma>(rel->r_addend)) / 8;
      rsec = slot < opd->slot_count ? opd->u1.opd_entry_sections[slot] : nullptr;
    }
  }
  return rsec;
}

namespace {

void keep_code_of(ppc64_link_hash_entry *eh) {
  // eh must be defined. The code's section is flagged as well as the descriptor's, since .opd does
  // not lead the collector to the code.
  if (!kodo_is_abs_section(eh->elf.root.u.def.section)) eh->elf.root.u.def.section->flags |= SEC_KEEP;
  ppc64_link_hash_entry *fh = defined_code_entry(eh);
  if (fh) {
    if (!kodo_is_abs_section(fh->elf.root.u.def.section)) fh->elf.root.u.def.section->flags |= SEC_KEEP;
  } else if (kodo_section *code = code_behind(&eh->elf)) {
    code->flags |= SEC_KEEP;
  }
}

}  // namespace

bool ppc64_elf_gc_mark_dynamic_ref(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kodo_link_info *>(inf);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  ppc64_link_hash_entry *eh = ppc64_entry(h);
  ppc64_link_hash_entry *fdh = defined_func_desc(eh);
  if (fdh) eh = fdh;
  unsigned vis = elf_st_visibility(eh->elf.other);
  // Kept when a shared library refers to it, or when a library being built exports it: defined in
  // an input object and neither internal nor hidden.
  if (is_defined(&eh->elf) &&
      (eh->elf.ref_dynamic || (!info->executable && eh->elf.def_regular && vis != STV_INTERNAL && vis != STV_HIDDEN)))
    keep_code_of(eh);
  return true;
}

void ppc64_elf_gc_keep(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return;
  for (kodo_sym_chain *sym = info->gc_roots; sym; sym = sym->next) {
    auto *eh = ppc64_entry(elf_link_hash_lookup(&htab->elf, sym->name, false, false, true));
    if (eh && is_defined(&eh->elf)) keep_code_of(eh);
  }
}

bool ppc64_elf_gc_sweep_hook(kodo_file *abfd, kodo_link_info *info, kodo_section *sec,
                             const elf_internal_rela *relocs) {
  if (info->relocatable || !(sec->flags & SEC_ALLOC)) return true;
  if (elf_sec_data(sec)->extra) elf_sec_data(sec)->extra->local_dynrel = nullptr;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  size_t nlocals = elf_tdata(abfd)->symtab_hdr.sh_info;
  // A file for which no local record was made has no local arrays to index.
  bool have_local = elf_tdata(abfd)->local_got != nullptr;
  auto dec = [](int64_t &c) {
    if (c > 0) c--;
  };

  const elf_internal_rela *relend = relocs + sec->reloc_count;
  for (const elf_internal_rela *rel = relocs; rel < relend; rel++) {
    unsigned long r_symndx = r_sym(rel);
    unsigned type = r_type(rel);
    kodo_vma addend = static_cast<kodo_vma>(rel->r_addend);
    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= nlocals) {
      h = global_sym(abfd, r_symndx);
      if (h) {
        // The record for this section goes as a whole, at its first relocation against the symbol;
        // later ones find nothing to unlink.
        for (ppc64_dyn_reloc_count **pp = &ppc64_entry(h)->dynamic_relocs; *pp; pp = &(*pp)->next)
          if ((*pp)->sec == sec) {
            *pp = (*pp)->next;
            break;
          }
      }
    }

    bool ifunc_branch = false;
    if (is_branch_reloc(type)) {
      ppc64_plt_entry **ifunc = nullptr;
      if (h && h->type == STT_GNU_IFUNC)
        ifunc = plt_list(h);
      else if (!h && r_symndx < nlocals && have_local && (local_usage(abfd)[r_symndx] & PLT_IFUNC))
        ifunc = &local_plt(abfd)[r_symndx];
      if (ifunc) {
        ifunc_branch = true;
        // A symbol that became an indirect function after this section
        // was scanned has no record to take back.
        for (ppc64_plt_entry *ent = *ifunc; ent; ent = ent->next)
          if (ent->addend == addend) {
            dec(ent->plt.refcount);
            break;
          }
      }
    }

    int got_type = got_tls_type(type);
    if (got_type >= 0) {
      ppc64_got_entry *ent = nullptr;
      if (h)
        ent = find_global_got(htab, h, addend, abfd, static_cast<unsigned>(got_type));
      else if (r_symndx < nlocals && have_local)
        ent = find_got(local_got_ents(abfd)[r_symndx], addend, abfd, static_cast<unsigned>(got_type));
      // The scan made an entry under this same key, so a missing one means the two walks disagree,
      // and the link stops.
      if (!ent) KODO_ABORT("ppc64_elf_gc_sweep_hook");
      dec(ent->got.refcount);
      continue;
    }

    // Branches to indirect functions were lowered above; doing it again here would take the count
    // of another reference.
    if (h && !ifunc_branch && (is_plt_form(type) || is_rel14_form(type) || type == R_PPC64_REL24)) {
      for (ppc64_plt_entry *ent = *plt_list(h); ent; ent = ent->next)
        if (ent->addend == addend) {
          dec(ent->plt.refcount);
          break;
        }
    }
  }
  return true;
}
