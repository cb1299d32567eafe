// Output of symbols in an ELF final link: the one writer of a `.symtab'
// symbol (buffered, with its extended section index), the turning of a
// link-table entry into its `.symtab', `.dynsym', `.hash' and
// `.gnu.version' entries, and the ordering of SHF_LINK_ORDER sections.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"

// Turns linker symbols into the output's .symtab, .dynsym, .hash and .gnu.version entries, and
// orders the pieces of SHF_LINK_ORDER sections. elf_link_output_extsym visits each link-table
// entry, builds one ELF symbol, writes the dynamic entries straight into section memory and passes
// the symbol to elf_link_output_sym. That function names it and buffers it;
// elf_link_flush_output_syms appends the buffer to the file. The output's symbol_count is the
// index of the next symbol, so the order of calls fixes the numbering. elf_fixup_link_order
// changes output offsets, which symbol values are computed from, so it has to come before the
// symbols it affects.
int elf_link_output_sym(elf_final_link_state *flinfo, const char *name, elf_internal_sym *elfsym,
                        kodo_section *input_sec, elf_link_hash_entry *h) {
  const elf_backend_data *bed = get_elf_backend_data(flinfo->output);
  if (bed->link_output_symbol_hook) {
    int ret = bed->link_output_symbol_hook(flinfo->link_info, name, elfsym, input_sec, h);
    // Only 1 means go on. The caller takes 0 as a failure and any other value as a symbol the back
    // end chose not to write.
    if (ret != 1) return ret;
  }

  if (!name || !*name || (input_sec && (input_sec->flags & SEC_EXCLUDE))) {
    elfsym->st_name = 0;
  } else {
    // distinct_name is set while link-table symbols are written and gives each name an entry of
    // its own; other names go through the ordinary table.
    kodo_size_type idx = flinfo->distinct_name ? _kodo_stringtab_add_distinct(flinfo->symbol_strings, name, false)
                                               : _kodo_stringtab_add(flinfo->symbol_strings, name, true, false);
    if (idx == static_cast<kodo_size_type>(-1)) return 0;
    elfsym->st_name = idx;
  }

  // Makes room before the symbol is stored, so the slot computed from buffered_count is inside the
  // buffer.
  if (flinfo->buffered_count >= flinfo->symbol_buffer_capacity && !elf_link_flush_output_syms(flinfo, bed)) return 0;

  kodo_file *obfd = flinfo->output;
  uint32_t *destshndx = flinfo->shndx_buffer;
  if (destshndx) {
    // The extended index array is not emptied by a flush, so it is indexed by the total symbol
    // count and not by buffered_count. One symbol arrives at a time, so doubling is enough.
    if (obfd->symbol_count >= flinfo->shndx_buffer_capacity) {
      uint64_t amt = flinfo->shndx_buffer_capacity * 2;
      auto *grown = static_cast<uint32_t *>(kodo_realloc2(destshndx, amt, sizeof(uint32_t)));
      if (!grown) return 0;
      // Clears the new half, because entries that need no extended index must read as zero.
      memset(grown + flinfo->shndx_buffer_capacity, 0, flinfo->shndx_buffer_capacity * sizeof(uint32_t));
      flinfo->shndx_buffer = destshndx = grown;
      flinfo->shndx_buffer_capacity = amt;
    }
    destshndx += obfd->symbol_count;
  }

  unsigned char *dest = flinfo->symbol_buffer + flinfo->buffered_count * bed->size_info->sizeof_sym;
  bed->size_info->swap_symbol_out(obfd, elfsym, dest, destshndx);
  flinfo->buffered_count++;
  // Counted only after the symbol is stored, so a failure above does not use up an index.
  obfd->symbol_count++;
  return 1;
}

// Appends the buffered symbols to .symtab. sh_size serves as the write position and grows only
// after a complete write; an empty buffer succeeds without touching the file.
bool elf_link_flush_output_syms(elf_final_link_state *flinfo, const elf_backend_data *bed) {
  if (flinfo->buffered_count > 0) {
    elf_internal_shdr *hdr = &elf_tdata(flinfo->output)->symtab_hdr;
    kodo_file_ptr pos = static_cast<kodo_file_ptr>(hdr->sh_offset + hdr->sh_size);
    kodo_size_type amt = flinfo->buffered_count * bed->size_info->sizeof_sym;
    if (kodo_seek(flinfo->output, pos, SEEK_SET) != 0 || kodo_bwrite(flinfo->symbol_buffer, amt, flinfo->output) != amt)
      return false;
    hdr->sh_size += amt;
    flinfo->buffered_count = 0;
  }
  return true;
}

namespace {

// A symbol made local by something other than its visibility, such as a version script, is called
// "local" in the message about shared library references; the other message is used only for
// non-default visibility.
const char *visibility_word(unsigned vis, bool for_dso_ref) {
  if (for_dso_ref) return vis == STV_INTERNAL ? _("internal") : vis == STV_HIDDEN ? _("hidden") : _("local");
  return vis == STV_PROTECTED ? _("protected") : vis == STV_INTERNAL ? _("internal") : _("hidden");
}

}  // namespace

// Callback for traversing the link table. It filters by pass, reports unresolved references,
// decides on stripping, builds the symbol, lets the back end finish it, and writes the dynamic and
// then the static entry. Returning false stops the walk and goes with failed being set; a symbol
// that is merely skipped returns true.
bool elf_link_output_extsym(elf_link_hash_entry *h, void *data) {
  auto *eoinfo = static_cast<elf_extsym_pass *>(data);
  elf_final_link_state *flinfo = eoinfo->flinfo;
  kodo_link_info *info = flinfo->link_info;
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(flinfo->output);

  if (h->root.type == kodo_link_hash_warning) {
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    if (h->root.type == kodo_link_hash_new) return true;
  }
  // Forced-local symbols are written in one pass and the rest in another, because ELF requires the
  // local symbols of .symtab to come first.
  if (eoinfo->local_pass ? !h->forced_local : h->forced_local) return true;

  // Reports symbols that a shared library needs and nobody defines. Those with a regular reference
  // are left out unless sections are being collected.
  if (h->root.type == kodo_link_hash_undefined && !(bed->ignore_undef_symbol && bed->ignore_undef_symbol(h)) &&
      h->ref_dynamic && (!h->ref_regular || info->gc_sections) && !elf_link_check_versioned_symbol(info, bed, h) &&
      info->unresolved_in_shared_libs != RM_IGNORE) {
    if (!info->callbacks->undefined_symbol(info, h->root.root.string, h->ref_regular ? nullptr : h->root.u.undef.file,
                                           nullptr, 0, info->unresolved_in_shared_libs == RM_GENERATE_ERROR)) {
      eoinfo->failed = true;
      return false;
    }
  }

  // A shared library cannot bind to a symbol that the executable keeps local, so the link is
  // refused unless another shared library defines it.
  if (!info->relocatable && !info->shared && h->forced_local && h->ref_dynamic && !h->dynamic_def && !h->dynamic_weak &&
      !elf_link_check_versioned_symbol(info, bed, h)) {
    kodo_file *def_bfd = flinfo->output;
    if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
        h->root.u.def.section != &kodo_abs_section && h->root.u.def.section->owner)
      def_bfd = h->root.u.def.section->owner;
    kodo_error_handler(_("%B: %s symbol `%s' in %B is referenced by DSO"), flinfo->output, def_bfd,
                       visibility_word(elf_st_visibility(h->other), true), h->root.root.string);
    eoinfo->failed = true;
    return false;
  }

  bool strip;
  // An indx of -2 means the symbol must get a .symtab entry, whatever the strip options say. The
  // end of this function aborts if the back end then declines to write it.
  if (h->indx == -2)
    strip = false;
  else if ((h->def_dynamic || h->ref_dynamic || h->root.type == kodo_link_hash_new) && !h->def_regular &&
           !h->ref_regular)
    strip = true;
  else if (info->strip == strip_all)
    strip = true;
  else if (info->strip == strip_some && !kodo_hash_lookup(info->keep_hash, h->root.root.string, false, false))
    strip = true;
  else if (info->strip_discarded &&
           (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
           elf_discarded_section(h->root.u.def.section))
    strip = true;
  else
    strip = false;

  // A stripped symbol can still need a .dynsym entry or the back end's finishing step, so only one
  // without such a need is dropped here.
  if (strip && h->dynindx == -1 && h->type != STT_GNU_IFUNC && !h->forced_local) return true;

  elf_internal_sym sym{};
  sym.st_value = 0;
  sym.st_size = h->size;
  sym.st_other = h->other;
  unsigned bind;
  if (h->forced_local) {
    bind = STB_LOCAL;
    // The low two bits hold the visibility, which has no meaning for a local symbol.
    sym.st_other &= ~3u;
  } else if (h->unique_global) {
    bind = STB_GNU_UNIQUE;
  } else if (h->root.type == kodo_link_hash_undefweak || h->root.type == kodo_link_hash_defweak) {
    bind = STB_WEAK;
  } else {
    bind = STB_GLOBAL;
  }
  sym.st_info = static_cast<unsigned char>(elf_st_info(bind, h->type));

  kodo_section *input_sec;
  switch (h->root.type) {
    case kodo_link_hash_new:
      // Looked up by the back end (a small-data base symbol the script did
      // not define) but never defined nor referenced: nothing to write.  The
      // relocations that needed it report themselves as unresolvable.
      if (h->forced_local && h->dynindx == -1) return true;
      KODO_ABORT("elf_link_output_extsym");
      return false;
    default:
    case kodo_link_hash_warning: KODO_ABORT("elf_link_output_extsym"); return false;

    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak:
      input_sec = &kodo_und_section;
      sym.st_shndx = SHN_UNDEF;
      break;

    case kodo_link_hash_defined:
    case kodo_link_hash_defweak: {
      input_sec = h->root.u.def.section;
      if (input_sec->output_section) {
        kodo_section *sec = input_sec->output_section;
        unsigned idx = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(flinfo->output, sec));
        if (idx == SHN_BAD) {
          kodo_error_handler(_("%B: could not find output section %A for input section %A"), flinfo->output, sec,
                             input_sec);
          eoinfo->failed = true;
          return false;
        }
        sym.st_shndx = idx;
        // In a relocatable link the value is an offset in the output section; otherwise the
        // section address is added. Value 0x10 at output offset 0x200 gives 0x210, or 0x400210
        // with the section at 0x400000. TLS symbols are then made relative to the start of the TLS
        // section.
        sym.st_value = h->root.u.def.value + input_sec->output_offset;
        if (!info->relocatable) {
          sym.st_value += sec->vma;
          if (h->type == STT_TLS) {
            kodo_section *tls_sec = htab->tls_sec;
            if (tls_sec)
              sym.st_value -= tls_sec->vma;
            else  // no TLS segment: its sections were collected or discarded
              KODO_ASSERT((info->gc_sections && !input_sec->gc_mark) || kodo_is_abs_section(sec));
          }
        }
      } else {
        // A definition without an output section comes from a shared library, so this output
        // refers to it as undefined.
        KODO_ASSERT(!input_sec->owner || (input_sec->owner->flags & DYNAMIC));
        sym.st_shndx = SHN_UNDEF;
        input_sec = &kodo_und_section;
      }
      break;
    }

    case kodo_link_hash_common:
      input_sec = h->root.u.c.info->section;
      sym.st_shndx = bed->common_section_index ? bed->common_section_index(input_sec) : SHN_COMMON;
      // ELF stores the alignment of a common symbol in its value field: a power of 3 gives 8.
      sym.st_value = kodo_vma{1} << h->root.u.c.info->alignment_power;
      break;

    case kodo_link_hash_indirect:
      // Written under the name of the symbol it points to.
      return true;
  }

  // Calls the back end for regular IFUNC definitions in any final link, and for dynamic symbols.
  // Forced-local ones qualify only in a shared link, and not if they are undefined weak with
  // non-default visibility. The hook may change sym, so the checks below look at sym again.
  if ((h->type == STT_GNU_IFUNC && h->def_regular && !info->relocatable) ||
      ((h->dynindx != -1 || h->forced_local) &&
       ((info->shared && (elf_st_visibility(h->other) == STV_DEFAULT || h->root.type != kodo_link_hash_undefweak)) ||
        !h->forced_local) &&
       htab->dynamic_sections_created)) {
    if (bed->finish_dynamic_symbol && !bed->finish_dynamic_symbol(flinfo->output, info, h, &sym)) {
      eoinfo->failed = true;
      return false;
    }
  }

  // The binding of an undefined symbol follows the regular references: one non-weak reference
  // makes it global. IFUNC becomes plain FUNC because the type describes a definition this output
  // does not have.
  if (sym.st_shndx == SHN_UNDEF && h->ref_regular && (bind == STB_GLOBAL || bind == STB_WEAK)) {
    unsigned b = h->ref_regular_nonweak ? STB_GLOBAL : STB_WEAK;
    unsigned type = elf_st_type(sym.st_info);
    if (type == STT_GNU_IFUNC) type = STT_FUNC;
    sym.st_info = static_cast<unsigned char>(elf_st_info(b, type));
  }

  if (sym.st_shndx == SHN_UNDEF && !h->def_regular && h->def_dynamic) sym.st_size = 0;

  if (!info->relocatable && elf_st_visibility(sym.st_other) != STV_DEFAULT && elf_st_bind(sym.st_info) != STB_WEAK &&
      h->root.type == kodo_link_hash_undefined && !h->def_regular) {
    kodo_error_handler(_("%B: %s symbol `%s' isn't defined"), flinfo->output,
                       visibility_word(elf_st_visibility(sym.st_other), false), h->root.root.string);
    eoinfo->failed = true;
    return false;
  }

  if (h->dynindx != -1 && htab->dynamic_sections_created) {
    // By now dynstr_index is a final .dynstr offset. elf_link_output_sym later overwrites st_name
    // for .symtab, so the .dynsym copy must be written first.
    sym.st_name = h->dynstr_index;
    if (!check_dynsym(flinfo->output, &sym)) {
      eoinfo->failed = true;
      return false;
    }
    kodo_section *dynsym = flinfo->dynsym_section;
    size_t symsz = bed->size_info->sizeof_sym;
    if (dynsym && dynsym->contents && static_cast<uint64_t>(h->dynindx) * symsz + symsz <= dynsym->size)
      bed->size_info->swap_symbol_out(flinfo->output, &sym, dynsym->contents + h->dynindx * symsz, nullptr);

    if (flinfo->hash_section && flinfo->hash_section->contents) {
      kodo_section *hs = flinfo->hash_section;
      unsigned hash_entry_size = static_cast<unsigned>(elf_sec_data(hs)->this_hdr.sh_entsize);
      uint64_t bucketcount = htab->bucketcount;
      if (bucketcount) {
        // Pushes the symbol onto the front of its bucket's chain. With hash 23 and 3 buckets it
        // falls into bucket 2, at word 4; symbol 5 has its chain word at 3 + 2 + 5 = 10.
        uint64_t bucket = h->u.elf_hash_value % bucketcount;
        unsigned char *bucketpos = hs->contents + (bucket + 2) * hash_entry_size;
        unsigned char *chainpos = hs->contents + (bucketcount + 2 + h->dynindx) * hash_entry_size;
        if (chainpos + hash_entry_size <= hs->contents + hs->size) {
          kodo_file *o = flinfo->output;
          auto get = [&](unsigned char *p) -> uint64_t {
            switch (hash_entry_size) {
              case 1: return *p;
              case 2: return kodo_get_16(o, p);
              case 4: return kodo_get_32(o, p);
              case 8: return kodo_get_64(o, p);
            }
            KODO_ABORT("elf_link_output_extsym");
            return 0;
          };
          auto put = [&](uint64_t v, unsigned char *p) {
            switch (hash_entry_size) {
              case 1: *p = static_cast<unsigned char>(v); break;
              case 2: kodo_put_16(o, v, p); break;
              case 4: kodo_put_32(o, v, p); break;
              case 8: kodo_put_64(o, v, p); break;
              default: KODO_ABORT("elf_link_output_extsym");
            }
          };
          // The old head must be read before it is overwritten. For the first symbol of a bucket
          // it is 0, from the zeroed section, and that 0 ends the chain.
          uint64_t chain = get(bucketpos);
          put(static_cast<uint64_t>(h->dynindx), bucketpos);
          put(chain, chainpos);
        }
      }
    }

    if (flinfo->versym_section && flinfo->versym_section->contents) {
      unsigned iversym;
      // Index 0 stands for no version and 1 for the unversioned global scope. A regular definition
      // with vernum 2 gets 3, or 4 when default_symver shifts regular definitions up by one. The
      // hidden bit is added afterwards.
      if (!h->def_regular) {
        if (!h->verinfo.verdef)
          iversym = 0;
        else
          iversym = h->verinfo.verdef->vd_exp_refno + 1;
      } else {
        if (!h->verinfo.vertree)
          iversym = 1;
        else
          iversym = h->verinfo.vertree->vernum + 1;
        if (info->default_symver) iversym++;
      }
      if (h->hidden) iversym |= VERSYM_HIDDEN;
      uint64_t pos = static_cast<uint64_t>(h->dynindx) * 2;
      if (pos + 2 <= flinfo->versym_section->size) {
        elf_internal_versym iv{static_cast<uint16_t>(iversym)};
        _kodo_elf_swap_versym_out(flinfo->output, &iv, flinfo->versym_section->contents + pos);
      }
    }
  }

  // Stripping affects only .symtab, so it takes effect after the dynamic tables have been filled.
  if (strip || (input_sec->flags & SEC_EXCLUDE)) return true;

  // Read before the call, because writing the symbol advances the count.
  int64_t indx = flinfo->output->symbol_count;
  flinfo->distinct_name = true;
  int ret = elf_link_output_sym(flinfo, h->root.root.string, &sym, input_sec, h);
  flinfo->distinct_name = false;
  if (ret == 0) {
    eoinfo->failed = true;
    return false;
  }
  if (ret == 1)
    h->indx = indx;
  else if (h->indx == -2)
    KODO_ABORT("elf_link_output_extsym");
  return true;
}

// ----------------------------------------------------- SHF_LINK_ORDER

bool _kodo_elf_link_order_vma(const kodo_file *output, kodo_section *s, bool report, kodo_vma *vma) {
  // Tells whether a section is ordered by another one and, if so, gives that section's output
  // address. False means not ordered, and *vma is then left alone.
  kodo_file *sub = s->owner;
  if (!sub || !is_elf_file(sub) || !is_elf_file(output) || !s->format_data ||
      get_elf_backend_data(sub)->size_info->elfclass != get_elf_backend_data(output)->size_info->elfclass)
    return false;
  elf_obj_tdata *t = elf_tdata(sub);
  if (t->no_link_order) return false;
  int elfsec = elf_sec_data(s)->this_idx;
  if (elfsec <= 0 || static_cast<unsigned>(elfsec) >= t->num_elf_sections || !t->elf_sect_ptr ||
      !t->elf_sect_ptr[elfsec])
    return false;
  const elf_internal_shdr *sh = t->elf_sect_ptr[elfsec];
  if (!(sh->sh_flags & SHF_LINK_ORDER) || sh->sh_link >= t->num_elf_sections) return false;
  *vma = 0;
  // Without a linked section the piece still counts as ordered, with address 0, so it sorts to the
  // front. The report flag lets the caller ask twice but warn once.
  if (sh->sh_link == 0) {
    const elf_backend_data *bed = get_elf_backend_data(sub);
    if (report && bed->link_order_error_handler)
      bed->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), sub, s);
    return true;
  }
  const elf_internal_shdr *linked_hdr = t->elf_sect_ptr[sh->sh_link];
  kodo_section *linked = linked_hdr ? linked_hdr->section : nullptr;
  // A linked section that has no place in the output leaves the address at 0.
  if (linked && linked->output_section) *vma = linked->output_section->vma + linked->output_offset;
  return true;
}

// Sorts the pieces of an output section by the addresses of the sections they are linked to. A
// section without ordered pieces is left untouched, and a mix of ordered and unordered pieces is
// an error, because it has no defined order.
bool elf_fixup_link_order(kodo_file *abfd, kodo_section *o) {
  unsigned seen_linkorder = 0, seen_other = 0;
  kodo_section *linkorder_sec = nullptr, *other_sec = nullptr;
  for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
    kodo_vma vma;
    if (p->type == kodo_indirect_link_order) {
      kodo_section *s = p->u.indirect.section;
      if (_kodo_elf_link_order_vma(abfd, s, false, &vma)) {
        seen_linkorder++;
        linkorder_sec = s;
      } else {
        seen_other++;
        other_sec = s;
      }
    } else {
      // Data and fill pieces count as unordered but have no input section to name, which is why
      // the message has a second form.
      seen_other++;
    }
    if (seen_other && seen_linkorder) {
      if (other_sec && linkorder_sec)
        kodo_error_handler(_("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"), o, linkorder_sec,
                           linkorder_sec->owner, other_sec, other_sec->owner);
      else
        kodo_error_handler(_("%A has both ordered and unordered sections"), o);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
  }
  // Past this point every piece is an indirect one and ordered, so u.indirect can be read below
  // without another check, and keyed is not empty.
  if (!seen_linkorder) return true;

  // Link orders by the address of the section each one is linked to.
  std::vector<std::pair<kodo_vma, kodo_link_order *>> keyed;
  for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
    kodo_vma vma = 0;
    _kodo_elf_link_order_vma(abfd, p->u.indirect.section, true, &vma);
    keyed.push_back({vma, p});
  }
  // A stable sort keeps pieces with equal addresses in their original link order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

  // The list takes the sorted order; the pieces are laid out from offset
  // 0, each at its alignment (rounding up, so that none overlaps).  The
  // linker sized the section for this order; pieces that do not fit are
  // refused rather than written past its end.
  o->map_head.link_order = nullptr;
  kodo_link_order **tail = &o->map_head.link_order;
  for (auto &k : keyed) {
    *tail = k.second;
    tail = &k.second->next;
  }
  *tail = nullptr;
  o->map_tail.link_order = keyed.back().second;
  kodo_vma offset = 0;
  for (auto &k : keyed) {
    kodo_link_order *p = k.second;
    kodo_section *s = p->u.indirect.section;
    kodo_vma mask = (kodo_vma{1} << s->alignment_power) - 1;
    // Rounds up to the alignment: at power 3 the mask is 7, and offset 13 becomes 16.
    offset = (offset + mask) & ~mask;
    // The section and its link order both record the offset and must agree, since symbol values
    // use the one and the piece's place in the list the other.
    s->output_offset = offset;
    p->offset = offset;
    offset += p->size;
  }
  if (offset > o->size) {
    kodo_error_handler(_("%B: sorted link-order sections of %A need 0x%lx bytes, more than its size 0x%lx"), abfd, o,
                       static_cast<unsigned long>(offset), static_cast<unsigned long>(o->size));
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}
