// Thread-local storage optimisation of 32-bit PowerPC executables: the
// setup of __tls_get_addr (and its optimised variant), the scan that
// decides which general-dynamic, local-dynamic and initial-exec accesses
// become cheaper ones, and the rewrite of thread-pointer accesses to
// undefined weak symbols.
#include <cstdlib>
#include <cstring>

#include "kodo/elf32-ppc-link.h"

// Drops reg from an instruction by either clearing the base field or replacing the source field.
// The result is the new instruction word, or 0 when neither form applies, so callers must test for
// 0 before storing it.
uint32_t _kodo_elf_ppc_at_tprel_transform(uint32_t insn, unsigned reg) {
  unsigned op = insn >> 26;
  if (((insn >> 16) & 31) == reg) {
    // In these two opcodes the low two bits choose the instruction. Value 1 is the update form
    // (ldu, stdu), which writes the address back to RA and so cannot do without a base register.
    bool ds_ok = (op == 58 && (insn & 3) != 1) || (op == 62 && ((insn & 3) == 0 || (insn & 3) == 3));
    switch (op) {
      case 14:
      case 15:
      case 32:
      case 34:
      case 36:
      case 38:
      case 40:
      case 42:
      case 44:
      case 46:
      case 47:
      case 48:
      case 50:
      case 52:
      // An RA field of 0 reads as the constant zero in these forms, not as r0. With reg 2, lwz
      // r3,8(r2), 0x80620008, becomes 0x80600008, which is lwz r3,8(0).
      case 54: return insn & ~(31u << 16);
      default:
        if (ds_ok) return insn & ~(31u << 16);
        break;
    }
  }
  // Opcodes 24 to 29 are the logical immediates, whose source sits in bits 21 to 25 and whose
  // destination sits in the RA field. The destination number is copied over the source: 0x60450000
  // (ori r5,r2,0) becomes 0x60a50000 (ori r5,r5,0).
  if (((insn >> 21) & 31) == reg && op >= 24 && op <= 29) {
    unsigned ra = (insn >> 16) & 31;
    return (insn & ~(31u << 21)) | (ra << 21);
  }
  return 0;
}

// Must run before ppc_elf_tls_optimize, which recognises calls by comparing them with the
// tls_get_addr entry stored here. That entry may be null.
kodo_section *ppc_elf_tls_setup(kodo_file *obfd, kodo_link_info *info, int no_tls_get_addr_opt) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return nullptr;
  htab->tls_get_addr = elf_link_hash_lookup(&htab->elf, "__tls_get_addr", false, false, true);
  if (no_tls_get_addr_opt) {
    htab->no_tls_get_addr_opt = 1;
  } else {
    elf_link_hash_entry *opt = elf_link_hash_lookup(&htab->elf, "__tls_get_addr_opt", false, false, true);
    // The optimised variant counts only if something defines it; a mere reference ends in the else
    // branch, as if the caller had turned it off.
    if (opt && (opt->root.type == kodo_link_hash_defined || opt->root.type == kodo_link_hash_defweak)) {
      htab->no_tls_get_addr_opt = 0;
      elf_link_hash_entry *tga = htab->tls_get_addr;
      if (htab->elf.dynamic_sections_created && tga && (tga->type == STT_FUNC || tga->needs_plt) &&
          !_kodo_elf_symbol_refs_local_p(tga, info, true) &&
          !(elf_st_visibility(tga->other) != STV_DEFAULT && tga->root.type == kodo_link_hash_undefweak)) {
        plt_entry *ent;
        // Only a PLT entry still in use justifies the redirection; without one, both symbols stay
        // as they are.
        for (ent = reinterpret_cast<plt_entry *>(tga->plt.list); ent; ent = ent->next)
          if (ent->plt.refcount > 0) break;
        if (ent) {
          // From here on, following the old symbol's link leads to the optimised one, which also
          // takes over its references.
          tga->root.type = kodo_link_hash_indirect;
          tga->root.u.i.link = &opt->root;
          ppc_elf_copy_indirect_symbol(info, opt, tga);
          if (opt->dynindx != -1) {
            // Recorded again under its own name.
            opt->dynindx = -1;
            // The name reference of the earlier registration is given up before the symbol is
            // recorded anew, so that the string is not counted twice.
            _kodo_elf_strtab_delref(htab->elf.dynstr, opt->dynstr_index);
            if (!kodo_elf_link_record_dynamic_symbol(info, opt)) return nullptr;
          }
          htab->tls_get_addr = opt;
        }
      }
    } else {
      htab->no_tls_get_addr_opt = 1;
    }
  }
  // In this style the PLT holds addresses to load rather than instructions, so its output section
  // becomes writable data without the execute flag.
  if (htab->plt_type == PLT_STYLE_SECURE && htab->plt && htab->plt->output_section) {
    elf_internal_shdr *hdr = &elf_sec_data(htab->plt->output_section)->this_hdr;
    hdr->sh_type = SHT_PROGBITS;
    hdr->sh_flags = SHF_ALLOC | SHF_WRITE;
  }
  return _kodo_elf_tls_setup(obfd, info);
}

bool ppc_elf_tls_optimize(kodo_file *, kodo_link_info *info) {
  // Only a final executable has thread-pointer offsets that are fixed at link time; other outputs
  // keep their accesses and still report success.
  if (info->relocatable || !info->executable) return true;
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(info);
  if (!htab) return true;

  // The first pass only checks call sequences and may clear a section's has_tls_reloc. The second
  // skips such sections and alters masks and counts, so no count changes before every section has
  // been checked.
  for (int pass = 0; pass < 2; ++pass)
    for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
      if (!is_ppc_elf(ibfd)) continue;
      elf_internal_shdr *symtab_hdr = &elf_tdata(ibfd)->symtab_hdr;
      kodo_section *got2 = kodo_get_section_by_name(ibfd, ".got2");
      size_t nlocals = symtab_hdr->sh_info, nsyms = elf_symbol_count(ibfd);
      elf_link_hash_entry **sym_hashes = elf_tdata(ibfd)->sym_hashes;
      for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
        if (!sec->has_tls_reloc || elf_discarded_section(sec)) continue;
        elf_internal_rela *relstart = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, info->keep_memory);
        if (!relstart) return false;
        elf_internal_rela *relend = relstart + sec->reloc_count;
        for (elf_internal_rela *rel = relstart; rel < relend; rel++) {
          // The symbol index lies above the low eight bits, which hold the type: 0x1205 is symbol
          // 0x12 with type 5.
          unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> 8);
          unsigned r_type = static_cast<unsigned>(rel->r_info & 0xff);
          elf_link_hash_entry *h = nullptr;
          if (r_symndx >= nlocals) {
            if (!sym_hashes || r_symndx >= nsyms) continue;
            h = sym_hashes[r_symndx - nlocals];
            if (h) h = elf_follow_link(h);
          }
          // Local here means that no shared library defines the symbol, so an undefined one counts
          // as local too.
          bool is_local = !h || !h->def_dynamic;
          unsigned char tls_set = 0, tls_clear = 0;
          bool expecting_tls_get_addr = false, marker = false;
          switch (r_type) {
            // The plain and LO forms complete the argument of __tls_get_addr, so the call should
            // come next; HI and HA only build its upper half.
            case R_PPC_GOT_TLSLD16:
            case R_PPC_GOT_TLSLD16_LO: expecting_tls_get_addr = true; [[fallthrough]];
            case R_PPC_GOT_TLSLD16_HI:
            case R_PPC_GOT_TLSLD16_HA:
              if (!is_local) continue;
              tls_clear = TLS_LD;
              break;
            case R_PPC_GOT_TLSGD16:
            case R_PPC_GOT_TLSGD16_LO: expecting_tls_get_addr = true; [[fallthrough]];
            case R_PPC_GOT_TLSGD16_HI:
            case R_PPC_GOT_TLSGD16_HA:
              // A local symbol needs no GOT access at all. One from a shared library moves to
              // initial-exec, which still loads its offset from the GOT.
              tls_set = is_local ? 0 : (TLS_TLS | TLS_TPRELGD);
              tls_clear = TLS_GD;
              break;
            case R_PPC_GOT_TPREL16:
            case R_PPC_GOT_TPREL16_LO:
            case R_PPC_GOT_TPREL16_HI:
            case R_PPC_GOT_TPREL16_HA:
              if (!is_local) continue;
              tls_clear = TLS_TPREL;
              break;
            case R_PPC_TLSGD:
            case R_PPC_TLSLD: marker = true; break;
            default: continue;
          }

          if (pass == 0) {
            if (marker || (expecting_tls_get_addr && sec->has_tls_get_addr_call)) {
              // The very next relocation must be the branch to __tls_get_addr. The bound is tested
              // first, as the sequence may end the array.
              if (rel + 1 >= relend || !branch_reloc_hash_match(ibfd, rel + 1, htab->tls_get_addr)) {
                // This section keeps its general sequences.
                sec->has_tls_reloc = 0;
                break;
              }
            }
            continue;
          }

          if (expecting_tls_get_addr || marker) {
            if (htab->tls_get_addr) {
              kodo_vma key = 0;
              if (rel + 1 < relend)
                key = ppc_branch_plt_key(info, static_cast<unsigned>(rel[1].r_info & 0xff),
                                         static_cast<kodo_vma>(rel[1].r_addend));
              // One symbol can have several PLT entries, so the branch's type and addend give the
              // key, as in ppc_elf_relax_section.
              plt_entry *ent = find_plt_ent(reinterpret_cast<plt_entry **>(&htab->tls_get_addr->plt.list), got2, key);
              if (ent && ent->plt.refcount > 0) ent->plt.refcount -= 1;
            }
            // A marker only tags the call and has no GOT entry of its own, so it must not reach
            // the count below.
            if (marker) continue;
          }

          unsigned char *tls_mask;
          int64_t *got_count;
          if (h) {
            tls_mask = &ppc_elf_hash_entry(h)->tls_mask;
            got_count = &h->got.refcount;
          } else {
            // Local symbols have no hash entry; their masks and counts are arrays indexed by
            // symbol number, which must exist before they are indexed.
            if (!elf_tdata(ibfd)->local_got) KODO_ABORT("ppc_elf_tls_optimize");
            tls_mask = &local_tls_masks(ibfd)[r_symndx];
            got_count = &local_got_refcounts(ibfd)[r_symndx];
          }
          // Each relocation gives up one reference, so an HA and LO pair takes a count of 2 to 0.
          // A move to initial-exec has tls_set nonzero and keeps its reference.
          if (tls_set == 0 && *got_count > 0) *got_count -= 1;
          *tls_mask = static_cast<unsigned char>((*tls_mask | tls_set) & ~tls_clear);
        }
        // An array cached with the section belongs to it and must survive; only a private copy is
        // freed.
        if (elf_sec_data(sec)->relocs != relstart) free(relstart);
      }
    }
  return true;
}
