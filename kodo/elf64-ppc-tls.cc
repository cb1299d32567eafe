// Thread-local storage of 64-bit PowerPC links: the __tls_get_addr
// symbols and their optimised call form, the choice of initial-exec and
// local-exec accesses in executables (with the counts the relocation scan
// made taken back), and the undoing of weakened code entries after a link.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// A symbol becomes an indirect one pointing to another, which takes over
// its records and is recorded again as dynamic.
bool redirect(kodo_link_info *info, ppc64_link_hash_table *htab, ppc64_link_hash_entry *from,
              ppc64_link_hash_entry *to) {
  // The source is turned indirect before the copy, so a lookup that follows links ends at the
  // target from here on. A false result comes only from recording the dynamic symbol, and by then
  // the redirection itself is already in place.
  from->elf.root.type = kodo_link_hash_indirect;
  from->elf.root.u.i.link = &to->elf.root;
  ppc64_elf_copy_indirect_symbol(info, &to->elf, &from->elf);
  // An index of -1 means the target is not dynamic and needs nothing more. Otherwise the index is
  // cleared and its name reference given back before the symbol is recorded again, so the old
  // index and string are not carried along.
  if (to->elf.dynindx != -1) {
    to->elf.dynindx = -1;
    _kodo_elf_strtab_delref(htab->elf.dynstr, to->elf.dynstr_index);
    if (!kodo_elf_link_record_dynamic_symbol(info, &to->elf)) return false;
  }
  return true;
}

}  // namespace

// Must run before ppc64_elf_tls_optimize, which recognises calls by the two __tls_get_addr entries
// stored in the table here. Null is returned when there is no PowerPC table or an adjustment
// fails; otherwise the result is that of the generic TLS setup.
kodo_section *ppc64_elf_tls_setup(kodo_link_info *info, int no_tls_get_addr_opt, int *no_multi_toc) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return nullptr;
  // The flag works in both directions: nonzero on entry turns multiple TOCs off in the table,
  // while zero on entry becomes 1 if the table already has them off. A null pointer leaves the
  // table's setting alone.
  if (no_multi_toc) {
    if (*no_multi_toc)
      htab->do_multi_toc = 0;
    else if (!htab->do_multi_toc)
      *no_multi_toc = 1;
  }

  // Creation is switched off, so asking for a name adds no symbol. An absent name yields null,
  // which is why the results are tested before they are used.
  auto lookup = [&](const char *name) {
    return ppc64_entry(elf_link_hash_lookup(&htab->elf, name, false, false, true));
  };
  // The name with a leading dot is the code entry and the plain name is the function descriptor.
  // Calls may refer to either, so both are kept.
  htab->tls_get_addr = lookup(".__tls_get_addr");
  htab->tls_get_addr_fd = lookup("__tls_get_addr");
  if (htab->tls_get_addr && !func_desc_adjust(&htab->tls_get_addr->elf, info)) return nullptr;

  bool opt_defined = false;
  if (!no_tls_get_addr_opt) {
    ppc64_link_hash_entry *opt = lookup(".__tls_get_addr_opt");
    if (opt && !func_desc_adjust(&opt->elf, info)) return nullptr;
    ppc64_link_hash_entry *opt_fd = lookup("__tls_get_addr_opt");
    // Stays false when the caller disabled the optimised form or nothing defines its descriptor;
    // the final setting of no_tls_get_addr_opt depends on it.
    opt_defined = opt_fd && is_defined(&opt_fd->elf);
    ppc64_link_hash_entry *tga_fd = htab->tls_get_addr_fd;
    // The swap is made only for a __tls_get_addr that is a function reached through the dynamic
    // linker. One that resolves inside the output, or an undefined weak one with non-default
    // visibility, keeps its own symbol.
    if (opt_defined && htab->elf.dynamic_sections_created && tga_fd &&
        (tga_fd->elf.type == STT_FUNC || tga_fd->elf.needs_plt) &&
        !_kodo_elf_symbol_refs_local_p(&tga_fd->elf, info, true) &&
        !(tga_fd->elf.root.type == kodo_link_hash_undefweak && elf_st_visibility(tga_fd->elf.other) != STV_DEFAULT)) {
      // A PLT entry with a positive count stands for a call that is still live. If the loop runs
      // off the list, ent is null and no symbol is redirected.
      ppc64_plt_entry *ent = nullptr;
      for (ent = *plt_list(&tga_fd->elf); ent; ent = ent->next)
        if (ent->plt.refcount > 0) break;
      if (ent) {
        // Calls of __tls_get_addr go to the optimised routine.
        if (!redirect(info, htab, tga_fd, opt_fd)) return nullptr;
        htab->tls_get_addr_fd = opt_fd;
        ppc64_link_hash_entry *tga = htab->tls_get_addr;
        // The code entries are redirected only when both dotted names exist; the descriptors above
        // have been switched regardless.
        if (opt && tga) {
          if (!redirect(info, htab, tga, opt)) return nullptr;
          _kodo_elf_link_hash_hide_symbol(info, &opt->elf, opt->elf.forced_local);
          htab->tls_get_addr = opt;
        }
        // Descriptor and code entry are tied together in both directions, so either half leads to
        // the other.
        if (opt) {
          opt_fd->is_descriptor = 1;
          opt_fd->other_half = opt;
          opt->is_code_entry = 1;
          opt->other_half = opt_fd;
        }
      }
    }
  }
  // The optimised form counts as unavailable if it was refused or has no defined descriptor. It
  // stays available even when no live call caused a redirection above.
  htab->no_tls_get_addr_opt = no_tls_get_addr_opt || !opt_defined;
  return _kodo_elf_tls_setup(info->output_file, info);
}

// ------------------------------------------------- dynamic relocations

namespace ppc64 {

// Takes back one dynamic relocation that the scan had counted. True also covers relocations that
// had no count to take back; false means a failed symbol lookup or a missing record.
bool dec_dynrel_count(uint64_t rinfo, kodo_section *sec, kodo_link_info *info, elf_link_hash_entry *h,
                      kodo_section *sym_sec) {
  // The low half of the info word is the type and the high half the symbol index:
  // 0x0000000500000026 gives type 38 and symbol 5.
  unsigned type = static_cast<unsigned>(rinfo & 0xffffffff);
  // The 16-bit thread-pointer forms are counted in shared links only, so an executable has nothing
  // to undo for them.
  if (is_tprel16_form(type)) {
    if (!info->shared) return true;
  } else if (!is_data_reloc(type) && type != R_PPC64_TPREL64 && type != R_PPC64_DTPMOD64 && type != R_PPC64_DTPREL64) {
    return true;
  }
  kodo_file *ibfd = sec->owner;
  unsigned long r_symndx = static_cast<unsigned long>(rinfo >> 32);
  elf_internal_sym *sym = nullptr;
  // A caller that already holds the hash entry or the section passes it in; the lookup by index
  // runs only when both are null.
  if (!h && !sym_sec && !get_sym_h(&h, &sym, &sym_sec, nullptr, r_symndx, ibfd)) return false;
  bool ifunc = h ? h->type == STT_GNU_IFUNC
                 : (elf_tdata(ibfd)->local_got && r_symndx < elf_tdata(ibfd)->symtab_hdr.sh_info &&
                    (local_usage(ibfd)[r_symndx] & PLT_IFUNC));
  // These conditions have to agree with the ones under which the scan counted. If they accept a
  // relocation the scan passed over, the search below finds no record and reports a miscount.
  bool counted =
      (info->shared && (must_be_dyn_reloc(info, type) ||
                        (h && (!info->symbolic || h->root.type == kodo_link_hash_defweak || !h->def_regular)))) ||
      (!info->shared && h && (h->root.type == kodo_link_hash_defweak || !h->def_regular)) || (!info->shared && ifunc);
  if (!counted) return true;
  ppc64_dyn_reloc_count **pp;
  // Records for a global hang on its hash entry. Those for a local hang on the section that
  // defines the symbol, or on the relocated section when the former has no format data.
  if (h) {
    pp = &ppc64_entry(h)->dynamic_relocs;
  } else {
    kodo_section *s = sym_sec && sym_sec->format_data ? sym_sec : sec;
    // Garbage collection took the counts back already.
    if (!elf_local_dynrel(elf_sec_data(s))) return true;
    pp = reinterpret_cast<ppc64_dyn_reloc_count **>(&elf_sec_data(s)->extra->local_dynrel);
  }
  // The walk keeps the address of the link, not of the node, so a record whose count drops to 0 is
  // unlinked without a pointer to its predecessor. The tests for nonzero keep the counters from
  // wrapping.
  for (; *pp; pp = &(*pp)->next) {
    ppc64_dyn_reloc_count *p = *pp;
    if (p->sec != sec) continue;
    if (!must_be_dyn_reloc(info, type) && p->pc_count) p->pc_count -= 1;
    if (p->count) p->count -= 1;
    if (p->count == 0) *pp = p->next;
    return true;
  }
  kodo_error_handler(_("dynreloc miscount for %B, section %A"), ibfd, sec);
  kodo_set_error(kodo_error_bad_value);
  return false;
}

}  // namespace ppc64

// --------------------------------------------------- TLS optimisation

namespace {

bool is_got_tlsld(unsigned t) {
  return t == R_PPC64_GOT_TLSLD16 || t == R_PPC64_GOT_TLSLD16_LO || t == R_PPC64_GOT_TLSLD16_HI ||
         t == R_PPC64_GOT_TLSLD16_HA;
}
bool is_got_tlsgd(unsigned t) {
  return t == R_PPC64_GOT_TLSGD16 || t == R_PPC64_GOT_TLSGD16_LO || t == R_PPC64_GOT_TLSGD16_HI ||
         t == R_PPC64_GOT_TLSGD16_HA;
}
// The two low-half forms exist only as DS relocations, whose field leaves the bottom two bits of
// the instruction untouched.
bool is_got_tprel(unsigned t) {
  return t == R_PPC64_GOT_TPREL16_DS || t == R_PPC64_GOT_TPREL16_LO_DS || t == R_PPC64_GOT_TPREL16_HI ||
         t == R_PPC64_GOT_TPREL16_HA;
}
bool is_toc16_form(unsigned t) {
  return t == R_PPC64_TOC16 || t == R_PPC64_TOC16_LO || t == R_PPC64_TOC16_HI || t == R_PPC64_TOC16_HA ||
         t == R_PPC64_TOC16_DS || t == R_PPC64_TOC16_LO_DS;
}

}  // namespace

// Rewrites the per-symbol TLS usage bits for an executable and lowers the reference counts that
// the changed accesses no longer need. Relocatable and shared links return at once with success
// and no change.
bool ppc64_elf_tls_optimize(kodo_link_info *info) {
  if (info->relocatable || !info->executable) return true;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  kodo_section *tls_sec = htab->elf.tls_sec;

  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if (!is_ppc64_elf(ibfd)) continue;
    kodo_section *toc = kodo_get_section_by_name(ibfd, ".toc");
    // Each slot is 8 bytes, so a ".toc" of 0x40 bytes has 8 slots. A nonzero rawsize takes
    // precedence over size, and a file without ".toc" gets an empty vector.
    kodo_size_type toc_slots = toc ? (toc->rawsize ? toc->rawsize : toc->size) / 8 : 0;
    // TOC slots that a TLS sequence loads.
    std::vector<unsigned char> toc_ref(toc_slots, 0);

    // The first pass only checks sequences and marks TOC slots; counts and usage bits change in
    // the second. The split is needed because a slot may be judged before the code that loads it
    // has been visited.
    for (int pass = 0; pass < 2; pass++) {
      for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
        if (!sec->has_tls_reloc || elf_discarded_section(sec) || !(sec->flags & SEC_RELOC) || sec->reloc_count == 0)
          continue;
        elf_internal_rela *relstart = _kodo_elf_link_read_relocs(ibfd, sec, nullptr, nullptr, info->keep_memory);
        if (!relstart) return false;
        elf_internal_rela *relend = relstart + sec->reloc_count;
        bool ok = true;
        for (elf_internal_rela *rel = relstart; rel < relend; rel++) {
          unsigned type = r_type(rel);
          unsigned long r_symndx = r_sym(rel);
          elf_link_hash_entry *h;
          elf_internal_sym *sym;
          kodo_section *sym_sec;
          unsigned char *usage;
          if (!get_sym_h(&h, &sym, &sym_sec, &usage, r_symndx, ibfd)) {
            ok = false;
            break;
          }
          kodo_vma value;
          // An undefined weak symbol reads as 0. Other entries without a definition are skipped,
          // as they have no value to reason about.
          if (h) {
            if (is_defined(h))
              value = h->root.u.def.value;
            else if (h->root.type == kodo_link_hash_undefweak)
              value = 0;
            else
              continue;
          } else {
            value = sym->st_value;
          }
          // The offset within the section is kept because value is about to become an offset from
          // the TLS segment, while the slot calculation needs the original.
          kodo_vma sec_value = value;
          bool ok_tprel = false, is_local = false;
          if (!h || !h->def_dynamic) {
            is_local = true;
            if (h && h->root.type == kodo_link_hash_undefweak) {
              ok_tprel = true;
            } else if (sym_sec && sym_sec->output_section && tls_sec) {
              value += out_addr(sym_sec);
              value -= tls_sec->vma;
              // Adding 0x80000000 maps the signed 32-bit range onto 0 to 0xffffffff, so one
              // unsigned comparison checks both ends. A sum of 0x7fffffff before the bias passes
              // as 0xffffffff; 0x80000000 becomes 0x100000000 and fails.
              ok_tprel = value + TP_OFFSET + 0x80000000u <= 0xffffffffu;
            }
          }

          unsigned tls_set = 0, tls_clear = 0, tls_type = 0;
          int expecting = 0;  // 1: the argument of an older-form call; 2: a TOC load of one
          bool toc_slot_rel = false;
          kodo_vma slot = 0;
          if (toc && sym_sec == toc) {
            // The symbol's offset plus the addend selects the slot: 0x10 + 8 = 0x18 is slot 3. An
            // unaligned offset or one past the end selects none.
            kodo_vma off = sec_value + static_cast<kodo_vma>(rel->r_addend);
            KODO_ASSERT(off % 8 == 0 && off / 8 < toc_slots);
            if (off % 8 == 0 && off / 8 < toc_slots) {
              toc_slot_rel = true;
              slot = off / 8;
            }
          }
          if (is_got_tlsld(type)) {
            if (!is_local) continue;
            // Only the plain and low-half forms complete the argument of the call, so only after
            // them is a branch expected in the next relocation.
            if (type == R_PPC64_GOT_TLSLD16 || type == R_PPC64_GOT_TLSLD16_LO) expecting = 1;
            tls_clear = TLS_LD;
            tls_type = TLS_TLS | TLS_LD;
          } else if (is_got_tlsgd(type)) {
            if (type == R_PPC64_GOT_TLSGD16 || type == R_PPC64_GOT_TLSGD16_LO) expecting = 1;
            // An offset within reach needs no GOT entry at all, shown by an empty set. Otherwise
            // general dynamic becomes initial exec, and TLS_TPRELGD records that the entry now
            // holds a thread-pointer offset.
            tls_set = ok_tprel ? 0 : TLS_TLS | TLS_TPRELGD;
            tls_clear = TLS_GD;
            tls_type = TLS_TLS | TLS_GD;
          } else if (is_got_tprel(type)) {
            if (!ok_tprel) continue;
            tls_clear = TLS_TPREL;
            tls_type = TLS_TLS | TLS_TPREL;
          } else if (is_toc16_form(type) || type == R_PPC64_TLS || type == R_PPC64_TLSGD || type == R_PPC64_TLSLD) {
            if (!toc_slot_rel) continue;
            // The marker relocations prove that their slot belongs to a TLS sequence, which is all
            // they contribute here.
            if (type == R_PPC64_TLS || type == R_PPC64_TLSGD || type == R_PPC64_TLSLD) {
              if (pass == 0) toc_ref[slot] = 1;
              continue;
            }
            if (pass == 1 && !toc_ref[slot]) continue;
            if (type == R_PPC64_TOC16 || type == R_PPC64_TOC16_LO) expecting = 2;
          } else if (type == R_PPC64_TPREL64 || type == R_PPC64_DTPMOD64) {
            // Here the relocation fills a slot itself, so the slot number comes from its own
            // position, not from its symbol. Slots no TLS sequence was seen to load are left
            // alone.
            kodo_vma own = rel->r_offset / 8;
            if (pass == 0 || sec != toc || own >= toc_slots || !toc_ref[own]) continue;
            if (type == R_PPC64_TPREL64) {
              if (!ok_tprel) continue;
              tls_set = TLS_IN_TOC;
              // A module word followed 8 bytes later by an offset word for the same symbol is a
              // general-dynamic pair. A module word alone is local dynamic and is accepted only
              // for a local symbol.
              tls_clear = TLS_TPREL;
            } else if (rel + 1 < relend && r_type(rel + 1) == R_PPC64_DTPREL64 && r_sym(rel + 1) == r_symndx &&
                       rel[1].r_offset == rel->r_offset + 8) {
              tls_set = TLS_IN_TOC | TLS_GD | (ok_tprel ? 0 : TLS_TPRELGD);
              tls_clear = TLS_GD;
            } else if (!h) {
              tls_set = TLS_IN_TOC;
              tls_clear = TLS_LD;
            } else {
              continue;
            }
          } else {
            continue;
          }

          bool call_follows = expecting && rel + 1 < relend &&
                              branch_reloc_hash_match(ibfd, rel + 1, htab->tls_get_addr, htab->tls_get_addr_fd);
          if (pass == 0) {
            if (!expecting || !sec->has_tls_get_addr_call) continue;
            if (call_follows) {
              if (expecting == 2) {
                unsigned char *slot_usage = nullptr;
                // Zero from get_tls_mask is a failure and ends the optimisation; a value above 1
                // marks the slot as one a TLS sequence loads.
                int retval = get_tls_mask(&slot_usage, nullptr, nullptr, rel, ibfd);
                if (retval == 0) {
                  ok = false;
                  break;
                }
                if (retval > 1 && toc_slot_rel) toc_ref[slot] = 1;
              }
              continue;
            }
            if (expecting == 1) {
              // Not the expected sequence: leave the section alone.
              sec->has_tls_reloc = 0;
              break;
            }
            continue;
          }

          if (call_follows) {
            // The call goes away.
            ppc64_link_hash_entry *targets[] = {htab->tls_get_addr, htab->tls_get_addr_fd};
            // One call gives back one reference, from the first symbol that has a live entry with
            // addend 0. The outer break keeps the descriptor from being charged as well.
            for (ppc64_link_hash_entry *t : targets) {
              if (!t) continue;
              ppc64_plt_entry *ent;
              for (ent = *plt_list(&t->elf); ent; ent = ent->next)
                if (ent->addend == 0 && ent->plt.refcount > 0) break;
              if (ent) {
                ent->plt.refcount -= 1;
                break;
              }
            }
          }
          // TOC loads reach this point with nothing to clear; for them only the PLT count of the
          // removed call mattered.
          if (tls_clear == 0) continue;
          if (!(tls_set & TLS_IN_TOC)) {
            // The GOT reference is dropped only when the access needs no entry any more. On a
            // change to initial exec the set is not empty and the count stays.
            if (tls_set == 0) {
              kodo_vma addend = static_cast<kodo_vma>(rel->r_addend);
              ppc64_got_entry *ent = nullptr;
              if (h)
                ent = find_global_got(htab, h, addend, ibfd, tls_type);
              else if (elf_tdata(ibfd)->local_got && r_symndx < elf_tdata(ibfd)->symtab_hdr.sh_info)
                ent = find_got(local_got_ents(ibfd)[r_symndx], addend, ibfd, tls_type);
              // The scan must have made an entry for this addend, file and type, so its absence is
              // an internal inconsistency and stops the link.
              if (!ent) KODO_ABORT("ppc64_elf_tls_optimize");
              if (ent->got.refcount > 0) ent->got.refcount -= 1;
            }
          } else {
            if (!dec_dynrel_count(rel->r_info, sec, info, h, sym_sec)) {
              ok = false;
              break;
            }
            if ((tls_set & TLS_GD) && rel + 1 < relend && !dec_dynrel_count(rel[1].r_info, sec, info, h, sym_sec)) {
              ok = false;
              break;
            }
          }
          if (usage) {
            *usage |= static_cast<unsigned char>(tls_set);
            *usage &= static_cast<unsigned char>(~tls_clear);
          }
        }
        // Relocations cached on the section belong to it; only a private copy is released. This
        // also runs after an error, before the false return.
        if (elf_sec_data(sec)->relocs != relstart) free(relstart);
        if (!ok) return false;
      }
    }
  }
  return true;
}

// Only weak undefined entries that carry undefined_before go back to plain undefined; symbols that
// were weak from the start are untouched. The callback returns true even for skipped entries so
// that the walk covers the whole table.
void ppc64_elf_restore_symbols(kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return;
  elf_link_hash_traverse(
      &htab->elf,
      [](elf_link_hash_entry *h, void *) {
        h = walked_entry(h);
        if (!h) return true;
        if (h->root.type == kodo_link_hash_undefweak && ppc64_entry(h)->undefined_before)
          h->root.type = kodo_link_hash_undefined;
        return true;
      },
      nullptr);
}
