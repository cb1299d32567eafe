/* The generic final link: link orders, the output symbol table built from
   the inputs and the link hash table, section copies and relocation
   orders, the link-wide table of link-once sections, and the moving of
   symbols out of removed excluded sections.  */

#include "kodo/libkodo.h"
#include "quill/objalloc.h"

#include <cstdlib>
#include <cstring>

/* ------------------------------------------------------------------ */
/* Link orders.                                                         */

kodo_link_order *kodo_new_link_order(kodo_file *abfd, kodo_section *section) {
  // The pool is created on first use. If creation fails the pointer stays null, and the test below
  // reports that the same way as a failed allocation.
  if (abfd->link_order_pool == nullptr) abfd->link_order_pool = objalloc_create();
  kodo_link_order *order = abfd->link_order_pool
                               ? (kodo_link_order *)objalloc_alloc(abfd->link_order_pool, sizeof(kodo_link_order))
                               : nullptr;
  if (order == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  memset(order, 0, sizeof *order);
  order->type = kodo_undefined_link_order;
  // A null tail means an empty list, so the first order also becomes the head. Later orders are
  // linked behind the tail, which keeps them in creation order, the order in which the final link
  // carries them out.
  if (section->map_tail.link_order != nullptr)
    section->map_tail.link_order->next = order;
  else
    section->map_head.link_order = order;
  section->map_tail.link_order = order;
  return order;
}

// The list pointers are cleared before the pool is released, since the orders they point to live
// in that pool. Resetting the pool pointer lets kodo_new_link_order start a fresh pool afterwards.
void kodo_free_link_orders(kodo_file *abfd) {
  for (kodo_section *o = abfd->sections; o != nullptr; o = o->next)
    o->map_head.link_order = o->map_tail.link_order = nullptr;
  if (abfd->link_order_pool) objalloc_free(abfd->link_order_pool);
  abfd->link_order_pool = nullptr;
}

// Counts from the given order to the end of its list, so passing a section's head gives the total
// for that section. A null list gives 0.
unsigned int _kodo_count_link_order_relocs(kodo_link_order *link_order) {
  unsigned int c = 0;
  for (kodo_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == kodo_section_reloc_link_order || l->type == kodo_symbol_reloc_link_order) ++c;
  return c;
}

/* ------------------------------------------------------------------ */
/* The output symbol table.                                             */

/* The symbol array lives in the output's pool, so that it goes with the
   file; it grows geometrically, which keeps the copying linear.  */
bool generic_add_output_symbol(kodo_file *output, kodo_size_type *psymalloc, kodo_symbol *sym) {
  // Capacity starts at 124 and doubles: 124, 248, 496. The old array is not freed here, because it
  // belongs to the output's pool.
  if (output->symbol_count >= *psymalloc) {
    kodo_size_type amt = *psymalloc == 0 ? 124 : *psymalloc * 2;
    kodo_symbol **n = (kodo_symbol **)kodo_alloc2(output, amt, sizeof(kodo_symbol *));
    if (n == nullptr) return false;
    if (output->symbol_count != 0) memcpy(n, output->output_symbols, output->symbol_count * sizeof(kodo_symbol *));
    output->output_symbols = n;
    *psymalloc = amt;
  }
  output->output_symbols[output->symbol_count] = sym;
  // A null symbol is stored but not counted, so it works as a terminator and a later call would
  // overwrite it. With 124 symbols in 124 slots, adding the null still grows the array to 248, so
  // the terminator has a slot of its own.
  if (sym != nullptr) ++output->symbol_count;
  return true;
}

namespace {

// Picks the symbols whose final state depends on the link hash table: those with a linkage flag,
// and those in the undefined, common or indirect section whatever their flags. Plain local symbols
// fail the test and keep the values they were read with.
bool symbol_matters(const kodo_symbol *sym) {
  return (sym->flags & (SYM_INDIRECT | SYM_WARNING | SYM_GLOBAL | SYM_CONSTRUCTOR | SYM_WEAK)) != 0 ||
         kodo_is_und_section(sym->section) || kodo_is_com_section(sym->section) || kodo_is_ind_section(sym->section);
}

/* The entry an input symbol stands for (or null).  */
kodo_link_hash_entry *entry_of_symbol(kodo_file *input, kodo_link_info *info, kodo_symbol *sym) {
  // An entry already attached to the symbol wins over a lookup by name. Failing that, constructor
  // symbols have no entry, and undefined references go through the wrapped lookup while other
  // symbols are looked up under their own name.
  if (sym->user_data.p != nullptr) return (kodo_link_hash_entry *)sym->user_data.p;
  if ((sym->flags & SYM_CONSTRUCTOR) != 0) return nullptr;
  if (kodo_is_und_section(sym->section))
    return kodo_wrapped_link_hash_lookup(input, info, sym->name, false, false, true);
  return kodo_link_hash_lookup(info->hash, sym->name, false, false, true);
}

/* Whether an output section was taken out of its file's section list.  */
bool output_section_removed(kodo_section *os) {
  if (os == nullptr || kodo_is_const_section(os)) return false;
  kodo_file *abfd = os->owner;
  if (abfd == nullptr) return false;
  // A section taken out of the list keeps its own next pointer, but its old neighbour no longer
  // points back to it. With A, B, C and B removed, B's next is still C while C's prev is A. A
  // section without a next is compared with the file's last section instead.
  if (os->next != nullptr) return os->next->prev != os;
  return abfd->last_section != os;
}

}  // namespace

/* Gives an input symbol the final state of its link entry.  */
static void set_symbol_from_hash(kodo_symbol *sym, kodo_link_hash_entry *h) {
  switch (h->type) {
    default: KODO_ABORT("set_symbol_from_hash"); break;
    case kodo_link_hash_new:
      /* A constructor symbol not used for a set.  */
      if (sym->section == nullptr) {
        sym->flags |= SYM_CONSTRUCTOR;
        sym->section = &kodo_abs_section;
        sym->value = 0;
      }
      break;
    case kodo_link_hash_undefined:
      sym->section = &kodo_und_section;
      sym->value = 0;
      break;
    case kodo_link_hash_undefweak:
      sym->section = &kodo_und_section;
      sym->value = 0;
      sym->flags |= SYM_WEAK;
      break;
    // A weak definition differs from a strong one only in the flag, so it falls through to take
    // section and value from the same union member.
    case kodo_link_hash_defweak: sym->flags |= SYM_WEAK; [[fallthrough]];
    case kodo_link_hash_defined:
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case kodo_link_hash_common:
      // A common symbol has no address yet, so its value field carries the size. A section that is
      // already a common one is kept, since it need not be the standard common section; a null or
      // other section is replaced.
      sym->value = h->u.c.size;
      if (sym->section == nullptr)
        sym->section = &kodo_com_section;
      else if (!kodo_is_com_section(sym->section))
        sym->section = &kodo_com_section;
      break;
    // These entries hold no definition of their own, so the symbol is left as it was.
    case kodo_link_hash_indirect:
    case kodo_link_hash_warning: break;
  }
}

// Brings each symbol of one input up to date from its link entry, then decides whether it goes
// into the output now. Most globals are held back for the walk over the hash table, which runs
// after all inputs; the written flag keeps the two passes from emitting the same entry twice.
bool _kodo_generic_link_output_symbols(kodo_file *output, kodo_file *input, kodo_link_info *info,
                                       kodo_size_type *psymalloc) {
  if (!kodo_generic_link_read_symbols(input)) return false;

  if (info->create_object_symbols_section != nullptr) {
    // The first section of this input that went into the chosen output section gets a file symbol
    // named after the input. The loop stops there, so an input adds at most one such symbol.
    for (kodo_section *sec = input->sections; sec; sec = sec->next)
      if (sec->output_section == info->create_object_symbols_section) {
        kodo_symbol *newsym = kodo_make_empty_symbol(input);
        if (newsym == nullptr) return false;
        newsym->name = input->filename;
        newsym->value = 0;
        newsym->flags = SYM_LOCAL | SYM_FILE;
        newsym->section = sec;
        if (!generic_add_output_symbol(output, psymalloc, newsym)) return false;
        break;
      }
  }

  kodo_symbol **sym_ptr = input->output_symbols;
  kodo_symbol **sym_end = sym_ptr + input->symbol_count;
  for (; sym_ptr < sym_end; sym_ptr++) {
    kodo_symbol *sym = *sym_ptr;
    generic_link_hash_entry *h = nullptr;

    if (symbol_matters(sym)) {
      h = (generic_link_hash_entry *)entry_of_symbol(input, info, sym);
      if (h != nullptr) {
        // With equal targets, the symbol recorded in the entry replaces this input's own, in the
        // input's table as well. Relocations later read against that table then reach the one
        // shared symbol. With different targets the input keeps its own symbol object and only its
        // fields are updated below.
        if (output->target == input->target && h->sym != nullptr) {
          *sym_ptr = sym = h->sym;
        }
        switch (h->root.type) {
          default:
          case kodo_link_hash_new: KODO_ABORT("_kodo_generic_link_output_symbols"); break;
          case kodo_link_hash_undefined: break;
          case kodo_link_hash_undefweak: sym->flags |= SYM_WEAK; break;
          case kodo_link_hash_indirect: h = (generic_link_hash_entry *)h->root.u.i.link; [[fallthrough]];
          case kodo_link_hash_defined:
            sym->flags |= SYM_GLOBAL;
            // The entry now has a real definition, so the symbol must no longer be classed as a
            // constructor; the same is done for weak definitions below.
            sym->flags &= ~SYM_CONSTRUCTOR;
            sym->value = h->root.u.def.value;
            sym->section = h->root.u.def.section;
            break;
          case kodo_link_hash_defweak:
            sym->flags |= SYM_WEAK;
            sym->flags &= ~SYM_CONSTRUCTOR;
            sym->value = h->root.u.def.value;
            sym->section = h->root.u.def.section;
            break;
          case kodo_link_hash_common:
            sym->value = h->root.u.c.size;
            sym->flags |= SYM_GLOBAL;
            // Only an undefined reference is expected to have ended up as common here, which the
            // assertion checks. A symbol already in a common section keeps that section.
            if (!kodo_is_com_section(sym->section)) {
              KODO_ASSERT(kodo_is_und_section(sym->section));
              sym->section = &kodo_com_section;
            }
            break;
        }
      }
    }

    // The first matching rule decides, so the order matters: stripping beats all else, and the
    // global test comes before the section tests. A global or weak symbol is kept here only if
    // this input owns it and it is flagged SYM_NOT_AT_END; otherwise it waits for the hash walk.
    bool keep;
    if (info->strip == strip_all ||
        (info->strip == strip_some && kodo_hash_lookup(info->keep_hash, sym->name, false, false) == nullptr))
      keep = false;
    else if ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
      keep = sym->owner == input && (sym->flags & SYM_NOT_AT_END) != 0;
    else if (kodo_is_ind_section(sym->section))
      keep = false;
    else if ((sym->flags & SYM_DEBUGGING) != 0)
      keep = info->strip == strip_none;
    else if (kodo_is_und_section(sym->section) || kodo_is_com_section(sym->section))
      keep = false;
    else if ((sym->flags & SYM_LOCAL) != 0) {
      if ((sym->flags & SYM_WARNING) != 0)
        keep = false;
      else {
        kodo_link_discard discard = info->discard;
        // In a final link, discard_sec_merge acts as discard_l for symbols in mergeable sections,
        // so their local labels are dropped. In a relocatable link, or for other sections, it
        // reaches the default case below and keeps the symbol.
        if (discard == discard_sec_merge && !info->relocatable && sym->section != nullptr &&
            (sym->section->flags & SEC_MERGE) != 0)
          discard = discard_l;
        switch (discard) {
          case discard_all: keep = false; break;
          case discard_l: keep = !kodo_is_local_label(input, sym); break;
          default: keep = true; break;
        }
      }
    } else if ((sym->flags & SYM_CONSTRUCTOR) != 0)
      keep = info->strip != strip_all;
    else
      /* A symbol of no known kind is left out of the output.  */
      keep = false;

    // A symbol whose output section has been taken out of the file would refer to a section that
    // is not there, so it is dropped even if the rules above kept it. Absolute symbols have no
    // such section and skip the test.
    if (keep && sym->section != nullptr && !kodo_is_abs_section(sym->section) &&
        output_section_removed(sym->section->output_section))
      keep = false;

    if (keep) {
      if (!generic_add_output_symbol(output, psymalloc, sym)) return false;
      // Tells the hash walk that this entry's symbol is already in the table. Symbols without an
      // entry, such as plain locals, have nothing to mark.
      if (h != nullptr) h->written = true;
    }
  }
  return true;
}

namespace {

// Carries the link state through the traversal's single data pointer. The capacity is shared by
// pointer with the pass over the inputs, so the walk goes on filling the same array.
struct generic_write_global_symbol_info {
  kodo_link_info *info;
  kodo_file *output;
  kodo_size_type *psymalloc;
  // Set when a symbol could not be added (memory ran out): the walk stops
  // and the link fails with the library's error.
  bool failed;
};

}  // namespace

// Called for each hash entry after the inputs are done; emits the ones that no input pass has
// written. Returning true continues the walk, even for entries that are skipped. False stops it,
// and failed is set first because the caller tests that field rather than a traversal result.
static bool _kodo_generic_link_write_global_symbol(kodo_link_hash_entry *hentry, void *data) {
  generic_link_hash_entry *h = (generic_link_hash_entry *)hentry;
  generic_write_global_symbol_info *wginfo = (generic_write_global_symbol_info *)data;

  // A warning entry only wraps the real one, so the work is done on its target. A target still in
  // the new state was never defined or referenced, so there is nothing to write.
  if (h->root.type == kodo_link_hash_warning) {
    h = (generic_link_hash_entry *)h->root.u.i.link;
    if (h->root.type == kodo_link_hash_new) return true;
  }
  if (h->written) return true;
  // Marked before the strip test, so an entry reached a second time, for instance through a
  // warning entry, is left alone whatever that test decides.
  h->written = true;

  kodo_link_info *info = wginfo->info;
  if (info->strip == strip_all ||
      (info->strip == strip_some && kodo_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr))
    return true;

  kodo_symbol *sym;
  // The symbol recorded by an input is reused if there is one. Otherwise an empty symbol is made
  // in the output file under the entry's name, and set_symbol_from_hash fills in its section and
  // value.
  if (h->sym != nullptr)
    sym = h->sym;
  else {
    sym = kodo_make_empty_symbol(wginfo->output);
    if (sym == nullptr) {
      wginfo->failed = true;
      return false;
    }
    sym->name = h->root.root.string;
    sym->flags = 0;
  }

  set_symbol_from_hash(sym, &h->root);
  sym->flags |= SYM_GLOBAL;

  if (!generic_add_output_symbol(wginfo->output, wginfo->psymalloc, sym)) {
    wginfo->failed = true;
    return false;
  }
  return true;
}

// Runs in a fixed order: symbols from the inputs, remaining globals from the hash table,
// relocation counts and arrays for a relocatable link, and last the link orders. The orders must
// come last, because relocation orders test the written flag and store into the arrays set up
// before them.
bool _kodo_generic_final_link(kodo_file *abfd, kodo_link_info *info) {
  abfd->output_symbols = nullptr;
  abfd->symbol_count = 0;
  kodo_size_type outsymalloc = 0;

  for (kodo_section *o = abfd->sections; o != nullptr; o = o->next)
    for (kodo_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == kodo_indirect_link_order) p->u.indirect.section->linker_mark = 1;

  for (kodo_file *sub = info->input_files; sub != nullptr; sub = sub->next_input)
    if (!_kodo_generic_link_output_symbols(abfd, sub, info, &outsymalloc)) return false;

  generic_write_global_symbol_info wginfo = {info, abfd, &outsymalloc, false};
  kodo_link_hash_traverse(info->hash, _kodo_generic_link_write_global_symbol, &wginfo);
  if (wginfo.failed) return false;

  // Ends the table with a null pointer that symbol_count does not include.
  if (!generic_add_output_symbol(abfd, &outsymalloc, nullptr)) return false;

  if (info->relocatable) {
    // Finds how many relocations each output section will hold, so that its array can be allocated
    // once at full size. A section with one relocation order and one indirect order whose input
    // has 3 relocations gets 4 slots.
    for (kodo_section *o = abfd->sections; o != nullptr; o = o->next) {
      o->reloc_count = 0;
      for (kodo_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
        if (p->type == kodo_section_reloc_link_order || p->type == kodo_symbol_reloc_link_order)
          ++o->reloc_count;
        else if (p->type == kodo_indirect_link_order) {
          kodo_section *input_section = p->u.indirect.section;
          kodo_file *input_bfd = input_section->owner;
          long relsize = kodo_get_reloc_upper_bound(input_bfd, input_section);
          if (relsize < 0) return false;
          kodo_reloc **relocs = (kodo_reloc **)kodo_malloc((kodo_size_type)relsize);
          // A null result counts as failure only when some memory was asked for.
          if (relocs == nullptr && relsize != 0) return false;
          // The relocations are read against the input's symbol table, so that table has to be
          // loaded first.
          if (!kodo_generic_link_read_symbols(input_bfd)) {
            free(relocs);
            return false;
          }
          long reloc_count = kodo_canonicalize_reloc(input_bfd, input_section, relocs, input_bfd->output_symbols);
          // Only the count is needed in this pass, so the array of pointers is dropped at once.
          free(relocs);
          if (reloc_count < 0) return false;
          KODO_ASSERT((unsigned long)reloc_count == input_section->reloc_count);
          o->reloc_count += (unsigned int)reloc_count;
        }
      }
      // A section without relocations gets no array and no SEC_RELOC flag. Its null orelocation is
      // what the checks in the order functions look at.
      if (o->reloc_count > 0) {
        o->orelocation = (kodo_reloc **)kodo_alloc2(abfd, o->reloc_count, sizeof(kodo_reloc *));
        if (o->orelocation == nullptr) return false;
        o->flags |= SEC_RELOC;
        /* From here on the fill index.  */
        o->reloc_count = 0;
      }
    }
  }

  for (kodo_section *o = abfd->sections; o != nullptr; o = o->next)
    for (kodo_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      bool ok;
      // Relocation orders are handled here because _kodo_default_link_order aborts on them.
      // Indirect orders are called directly so as to pass true for generic_linker: the symbols
      // were already settled by the passes above.
      switch (p->type) {
        case kodo_section_reloc_link_order:
        case kodo_symbol_reloc_link_order: ok = _kodo_generic_reloc_link_order(abfd, info, o, p); break;
        case kodo_indirect_link_order: ok = default_indirect_link_order(abfd, info, o, p, true); break;
        default: ok = _kodo_default_link_order(abfd, info, o, p); break;
      }
      if (!ok) return false;
    }
  return true;
}

/* ------------------------------------------------------------------ */
/* Carrying out link orders.                                            */

bool _kodo_generic_reloc_link_order(kodo_file *abfd, kodo_link_info *info, kodo_section *sec,
                                    kodo_link_order *link_order) {
  // Valid only in a relocatable link, after the counting pass has allocated the section's array.
  if (!info->relocatable || sec->orelocation == nullptr) {
    KODO_ABORT("_kodo_generic_reloc_link_order");
    return false;
  }

  kodo_reloc *r = (kodo_reloc *)kodo_alloc(abfd, sizeof(kodo_reloc));
  if (r == nullptr) return false;
  r->address = link_order->offset;
  r->howto = kodo_reloc_type_lookup(abfd, link_order->u.reloc.p->reloc);
  if (r->howto == nullptr) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }

  if (link_order->type == kodo_section_reloc_link_order) {
    KODO_ASSERT(link_order->u.reloc.p->u.section != nullptr);
    r->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(link_order->u.reloc.p->u.section);
  } else {
    generic_link_hash_entry *h = (generic_link_hash_entry *)kodo_wrapped_link_hash_lookup(
        abfd, info, link_order->u.reloc.p->u.name, false, false, true);
    // The relocation needs a symbol that the earlier passes have dealt with. A name with no entry,
    // or with one not marked written, is reported through the callback and fails the link.
    if (h == nullptr || !h->written) {
      info->callbacks->unattached_reloc(info, link_order->u.reloc.p->u.name, nullptr, nullptr, 0);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // Points at the entry's field, not at a copy of the pointer, so the relocation sees whatever
    // symbol the entry holds when it is followed.
    r->sym_ptr_ptr = &h->sym;
  }

  // The addend has two possible homes. Normally it goes into the relocation itself; for a
  // partial_inplace type it is encoded into the section's bytes instead, and the relocation's own
  // addend is set to 0 so that it is not applied twice.
  if (!r->howto->partial_inplace)
    r->addend = (kodo_vma)link_order->u.reloc.p->addend;
  else {
    kodo_size_type size = kodo_get_reloc_size(r->howto);
    // The buffer starts as zeros, so it ends up holding just the encoded addend. At least one byte
    // is requested, so that a size of 0 is not mistaken for running out of memory.
    uint8_t *buf = (uint8_t *)kodo_zmalloc(size ? size : 1);
    if (buf == nullptr) return false;
    kodo_reloc_status rstat = _kodo_relocate_contents(r->howto, abfd, (kodo_vma)link_order->u.reloc.p->addend, buf);
    switch (rstat) {
      case kodo_reloc_ok: break;
      case kodo_reloc_overflow:
        // The callback decides: if it returns false the link stops, otherwise the bytes are
        // written in spite of the overflow.
        if (!info->callbacks->reloc_overflow(
                info, nullptr,
                link_order->type == kodo_section_reloc_link_order ? link_order->u.reloc.p->u.section->name
                                                                  : link_order->u.reloc.p->u.name,
                r->howto->name, (kodo_vma)link_order->u.reloc.p->addend, nullptr, nullptr, 0)) {
          free(buf);
          return false;
        }
        break;
      default:
        free(buf);
        KODO_ABORT("_kodo_generic_reloc_link_order");
        return false;
    }
    bool ok = kodo_set_section_contents(abfd, sec, buf,
                                        (kodo_file_ptr)(link_order->offset * kodo_octets_per_byte(abfd)), size);
    free(buf);
    if (!ok) return false;
    r->addend = 0;
  }

  // reloc_count was reset to 0 after counting and now serves as the next free slot. The index
  // stays within the array because this order was included in the count.
  sec->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return true;
}

namespace {

// Writes size bytes at the order's offset, made from the order's pattern. An order of size 0
// writes nothing and succeeds.
bool default_data_link_order(kodo_file *abfd, kodo_section *sec, kodo_link_order *link_order) {
  KODO_ASSERT((sec->flags & SEC_HAS_CONTENTS) != 0);
  kodo_size_type size = link_order->size;
  if (size == 0) return true;

  uint8_t *fill = link_order->u.data.contents;
  kodo_size_type fill_size = link_order->data_size;
  uint8_t *buf = fill;
  uint8_t *heap = nullptr;
  // A pattern shorter than the space is repeated and cut off at the end: 4 bytes into a size of 10
  // gives two full copies and then the first 2 bytes. A pattern at least as long as the space is
  // written straight from the order, using its first size bytes.
  if (fill_size != 0 && fill_size < size) {
    heap = (uint8_t *)kodo_malloc(size);
    if (heap == nullptr) return false;
    buf = heap;
    if (fill_size == 1)
      memset(buf, fill[0], size);
    else {
      uint8_t *p = buf;
      kodo_size_type left = size;
      while (left >= fill_size) {
        memcpy(p, fill, fill_size);
        p += fill_size;
        left -= fill_size;
      }
      if (left != 0) memcpy(p, fill, left);
    }
  } else if (fill_size == 0) {
    /* No pattern: zeros.  */
    heap = (uint8_t *)kodo_zmalloc(size);
    if (heap == nullptr) return false;
    buf = heap;
  }

  kodo_file_ptr loc = (kodo_file_ptr)(link_order->offset * kodo_octets_per_byte(abfd));
  bool result = kodo_set_section_contents(abfd, sec, buf, loc, size);
  // heap is null when the order's own bytes were written, and freeing null does nothing; the
  // order's contents are not freed here.
  free(heap);
  return result;
}

}  // namespace

// Copies one input section into its place in the output, relocated on the way. Layout must be
// finished: the assertions require the section's output section, offset and size to agree with the
// order.
bool default_indirect_link_order(kodo_file *output_bfd, kodo_link_info *info, kodo_section *output_section,
                                 kodo_link_order *link_order, bool generic_linker) {
  KODO_ASSERT((output_section->flags & SEC_HAS_CONTENTS) != 0);
  kodo_section *input_section = link_order->u.indirect.section;
  kodo_file *input_bfd = input_section->owner;
  if (input_section->size == 0) return true;

  KODO_ASSERT(input_section->output_section == output_section);
  KODO_ASSERT(input_section->output_offset == link_order->offset);
  KODO_ASSERT(input_section->size == link_order->size);

  // Input relocations have to be carried over in a relocatable link, but the output section has no
  // array to receive them. The link is refused, with both target names in the message, rather than
  // losing them.
  if (info->relocatable && input_section->reloc_count > 0 && output_section->orelocation == nullptr) {
    kodo_error_handler(_("Attempt to do relocatable link with %s input and %s output"), input_bfd->target->name,
                       output_bfd->target->name);
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }

  // Under the generic linker the symbol pass has already done this work. Other callers arrive
  // through _kodo_default_link_order, so the input's symbols are updated here, before the
  // relocated contents are computed from them.
  if (!generic_linker) {
    /* Give every symbol that matters its final state from the link.  */
    if (!kodo_generic_link_read_symbols(input_bfd)) return false;
    kodo_symbol **sympp = input_bfd->output_symbols;
    kodo_symbol **symppend = sympp + input_bfd->symbol_count;
    for (; sympp < symppend; sympp++) {
      kodo_symbol *sym = *sympp;
      if (!symbol_matters(sym)) continue;
      kodo_link_hash_entry *h;
      if (kodo_is_und_section(sym->section))
        h = kodo_wrapped_link_hash_lookup(input_bfd, info, sym->name, false, false, true);
      else
        h = kodo_link_hash_lookup(info->hash, sym->name, false, false, true);
      if (h != nullptr) set_symbol_from_hash(sym, h);
    }
  }

  uint8_t *contents;
  uint8_t *new_contents = nullptr;
  // This path takes group sections the linker did not create, and only the input placed at offset
  // 0. If output has not begun, a one-byte write is made first, and the section's contents pointer
  // is read only after it.
  if ((output_section->flags & (SEC_GROUP | SEC_LINKER_CREATED)) == SEC_GROUP && input_section->output_offset == 0) {
    /* The group's contents are built by the output's writer.  */
    if (!output_bfd->output_has_begun) {
      if (!kodo_set_section_contents(output_bfd, output_section, "", 0, 1)) return false;
    }
    new_contents = output_section->contents;
    KODO_ASSERT(new_contents != nullptr);
    if (new_contents == nullptr) return false;
  } else {
    // The buffer takes the larger of the two sizes, since the section may have shrunk since it was
    // read. With rawsize 0x40 and size 0x30, 0x40 bytes are allocated but only 0x30 are written to
    // the output.
    kodo_size_type sec_size =
        input_section->rawsize > input_section->size ? input_section->rawsize : input_section->size;
    contents = (uint8_t *)kodo_malloc(sec_size);
    if (contents == nullptr) return false;
    new_contents = kodo_get_relocated_section_contents(output_bfd, info, link_order, contents, info->relocatable,
                                                       input_bfd->output_symbols);
    if (new_contents == nullptr) {
      free(contents);
      return false;
    }
    kodo_file_ptr loc = (kodo_file_ptr)(input_section->output_offset * kodo_octets_per_byte(output_bfd));
    bool ok = kodo_set_section_contents(output_bfd, output_section, new_contents, loc, input_section->size);
    free(contents);
    return ok;
  }

  kodo_file_ptr loc = (kodo_file_ptr)(input_section->output_offset * kodo_octets_per_byte(output_bfd));
  return kodo_set_section_contents(output_bfd, output_section, new_contents, loc, input_section->size);
}

// Entry point for linkers that have not run the generic symbol pass, hence false for
// generic_linker. Relocation and undefined orders are not accepted here and abort.
bool _kodo_default_link_order(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, kodo_link_order *link_order) {
  switch (link_order->type) {
    case kodo_indirect_link_order: return default_indirect_link_order(abfd, info, sec, link_order, false);
    case kodo_data_link_order: return default_data_link_order(abfd, sec, link_order);
    default: KODO_ABORT("_kodo_default_link_order"); return false;
  }
}

/* ------------------------------------------------------------------ */
/* The link-once table.                                                 */

static kodo_hash_table already_linked_table;
// Tells whether the table above is initialised. Lookup creates the table on demand, while
// traversal and freeing do nothing when it is not live.
static bool already_linked_table_live;

// Follows the usual constructor pattern for hash entries: allocate the larger derived entry if
// none is given, let the base constructor fill its part, then start with an empty list of
// sections.
static kodo_hash_entry *already_linked_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(kodo_section_already_linked_hash_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry != nullptr) ((kodo_section_already_linked_hash_entry *)entry)->entry = nullptr;
  return entry;
}

bool kodo_section_already_linked_table_init(void) {
  // A table left from an earlier link is freed first, so that its sections cannot be taken for
  // duplicates in the new one.
  if (already_linked_table_live) kodo_section_already_linked_table_free();
  already_linked_table_live = kodo_hash_table_init_n(&already_linked_table, already_linked_newfunc,
                                                     sizeof(kodo_section_already_linked_hash_entry), 42);
  return already_linked_table_live;
}

void kodo_section_already_linked_table_free(void) {
  if (already_linked_table_live) kodo_hash_table_free(&already_linked_table);
  already_linked_table_live = false;
}

kodo_section_already_linked_hash_entry *kodo_section_already_linked_table_lookup(const char *name) {
  if (!already_linked_table_live && !kodo_section_already_linked_table_init()) return nullptr;
  return (kodo_section_already_linked_hash_entry *)kodo_hash_lookup(&already_linked_table, name, true, false);
}

// Puts the section at the front of the name's list, so the newest is met first. The node comes
// from the table's own memory and lasts until the table is freed. The table must be live, which
// holds when the list came from the lookup above.
bool kodo_section_already_linked_table_insert(kodo_section_already_linked_hash_entry *already_linked_list,
                                              kodo_section *sec) {
  kodo_section_already_linked *l = (kodo_section_already_linked *)kodo_hash_allocate(&already_linked_table, sizeof *l);
  if (l == nullptr) return false;
  l->sec = sec;
  l->next = already_linked_list->entry;
  already_linked_list->entry = l;
  return true;
}

namespace {

// Pairs the caller's function with its argument, so that already_linked_traverse_one can fit the
// generic hash callback and pass on the entry under its real type.
struct already_linked_traverse {
  bool (*func)(kodo_section_already_linked_hash_entry *, void *);
  void *info;
};

bool already_linked_traverse_one(kodo_hash_entry *e, void *data) {
  already_linked_traverse *t = (already_linked_traverse *)data;
  return t->func((kodo_section_already_linked_hash_entry *)e, t->info);
}

}  // namespace

void kodo_section_already_linked_table_traverse(bool (*func)(kodo_section_already_linked_hash_entry *, void *),
                                                void *info) {
  if (!already_linked_table_live) return;
  already_linked_traverse t = {func, info};
  kodo_hash_traverse(&already_linked_table, already_linked_traverse_one, &t);
}

// Keeps the first link-once section of a name and discards later duplicates. A section that
// matches no recorded one is added to the list, so one name can hold several distinct sections.
void _kodo_generic_section_already_linked(kodo_file *abfd, kodo_section *sec, kodo_link_info *info) {
  if ((sec->flags & SEC_LINK_ONCE) == 0) return;

  const char *name = sec->name;
  kodo_section_already_linked_hash_entry *already_linked_list = kodo_section_already_linked_table_lookup(name);
  if (already_linked_list == nullptr) {
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
    return;
  }

  for (kodo_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next) {
    kodo_section *lsec = l->sec;
    if ((lsec->flags & SEC_GROUP) != 0) continue;
    coff_comdat_info *s_comdat = kodo_coff_get_comdat_section(abfd, sec);
    coff_comdat_info *l_comdat = kodo_coff_get_comdat_section(lsec->owner, lsec);
    // For COFF, two sections sharing a section name are still distinct if both have comdat names
    // and these differ. For other families, a recorded section with comdat information is not a
    // match at all.
    if (abfd->target->family == kodo_family_coff) {
      if (s_comdat != nullptr && l_comdat != nullptr && strcmp(s_comdat->name, l_comdat->name) != 0) continue;
    } else if (l_comdat != nullptr)
      continue;

    /* A duplicate.  */
    switch (sec->flags & SEC_LINK_DUPLICATES) {
      default: KODO_ABORT("_kodo_generic_section_already_linked"); break;
      case SEC_LINK_DUPLICATES_DISCARD: break;
      case SEC_LINK_DUPLICATES_ONE_ONLY:
        kodo_error_handler(_("%B: warning: ignoring duplicate section `%A'\n"), abfd, sec);
        break;
      case SEC_LINK_DUPLICATES_SAME_SIZE:
      case SEC_LINK_DUPLICATES_SAME_CONTENTS:
        if (sec->size != lsec->size)
          kodo_error_handler(_("%B: warning: duplicate section `%A' has different size\n"), abfd, sec);
        break;
    }
    // Assigning the absolute section as output marks the duplicate as discarded, and kept_section
    // leads from it to the copy that stays. It is not added to the list, which therefore holds
    // only kept sections.
    sec->output_section = &kodo_abs_section;
    sec->kept_section = lsec;
    return;
  }

  if (!kodo_section_already_linked_table_insert(already_linked_list, sec))
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
}

/* ------------------------------------------------------------------ */
/* Symbols of removed excluded sections.                                */

namespace {

// Same back-pointer test as output_section_removed, but the file is passed in and null or constant
// sections are not catered for.
bool section_removed_from_list(kodo_file *abfd, kodo_section *s) {
  if (s->next != nullptr) return s->next->prev != s;
  return abfd->last_section != s;
}

bool kept_section_p(kodo_file *abfd, kodo_section *s) {
  return (s->flags & SEC_EXCLUDE) == 0 && !section_removed_from_list(abfd, s);
}

/* Whether ADDR lies in the section or at its end.  */
bool section_holds(kodo_file *abfd, const kodo_section *s, kodo_vma addr) {
  kodo_vma units = s->size / kodo_octets_per_byte(abfd);
  // The lower bound is tested first, so the subtraction cannot wrap. With vma 0x1000 and 0x20
  // units, addresses 0x1000 to 0x1020 are accepted; the end counts because end-of-section symbols
  // stand there.
  return addr >= s->vma && addr - s->vma <= units;
}

// Chooses the section that takes over a symbol at addr from the removed section s. It finds the
// closest kept section on either side, then decides by address range, by flags, and last by start
// address. With no kept section left the absolute section is returned.
kodo_section *nearest_kept_section(kodo_file *abfd, kodo_section *s, kodo_vma addr) {
  kodo_section *prev, *next;
  for (prev = s->prev; prev != nullptr; prev = prev->prev)
    if (kept_section_p(abfd, prev)) break;
  // The search restarts from the kept predecessor, not from s->next, because s is out of the list
  // and its next pointer may no longer match it.
  for (next = prev != nullptr ? prev->next : abfd->sections; next != nullptr; next = next->next)
    if (next != s && kept_section_p(abfd, next)) break;
  if (prev == nullptr) return next != nullptr ? next : &kodo_abs_section;
  if (next == nullptr) return prev;

  /* A neighbour whose range holds the address (its end included) is where
     the symbol stood; the kinds of the sections decide only when both or
     neither do.  */
  bool in_prev = section_holds(abfd, prev, addr);
  bool in_next = section_holds(abfd, next, addr);
  if (in_prev != in_next) return in_prev ? prev : next;

  /* At the boundary of a thread-local section and another one, an
     ordinary symbol stays out of the thread-local one.  */
  unsigned int flags = s->flags;
  // As in_prev equals in_next here, this means both ranges hold the address. If exactly one
  // neighbour is thread-local and s is not, the other one is taken.
  if (in_prev && (flags & SEC_THREAD_LOCAL) == 0 && ((prev->flags ^ next->flags) & SEC_THREAD_LOCAL) != 0)
    return (prev->flags & SEC_THREAD_LOCAL) != 0 ? next : prev;
  if (((prev->flags ^ next->flags) & (SEC_ALLOC | SEC_LOAD | SEC_THREAD_LOCAL)) != 0) {
    // The following section wins only if it matches s in SEC_ALLOC and SEC_THREAD_LOCAL and
    // choosing it does not give up a loaded predecessor for an unloaded section. SEC_LOAD is
    // compared between the neighbours, not with s.
    if (((next->flags ^ flags) & (SEC_ALLOC | SEC_THREAD_LOCAL)) == 0 &&
        ((prev->flags & SEC_LOAD) == 0 || (next->flags & SEC_LOAD) != 0))
      return next;
    return prev;
  }
  if (((prev->flags ^ next->flags) & SEC_READONLY) != 0) {
    if (((next->flags ^ flags) & SEC_READONLY) == 0) return next;
    return prev;
  }
  if (((prev->flags ^ next->flags) & SEC_CODE) != 0) {
    if (((next->flags ^ flags) & SEC_CODE) == 0) return next;
    return prev;
  }
  // The neighbours agree in all the flags tested, so the address decides. With prev at 0x1000,
  // next at 0x3000 and an address of 0x2000, prev is taken and the offset is 0x1000; choosing next
  // would make it negative.
  if (addr >= next->vma) return next;
  return prev;
}

// Rebinds a defined symbol whose output section is excluded and removed from this file; other
// entries are left unchanged. It returns true throughout, so the walk covers the whole table.
bool fix_syms(kodo_link_hash_entry *h, void *data) {
  kodo_file *obfd = (kodo_file *)data;
  if (h->type == kodo_link_hash_warning) h = h->u.i.link;
  if (h->type != kodo_link_hash_defined && h->type != kodo_link_hash_defweak) return true;
  kodo_section *s = h->u.def.section;
  kodo_section *os = s->output_section;
  if (os == nullptr || (os->flags & SEC_EXCLUDE) == 0 || kodo_is_const_section(os) || os->owner != obfd ||
      !section_removed_from_list(obfd, os))
    return true;
  // The full address is computed first and then made relative to the new section, so the symbol
  // does not move. Value 4, output offset 0x10 and vma 0x2000 give 0x2014; if the new section
  // starts at 0x1f00, the stored value becomes 0x114.
  kodo_vma value = h->u.def.value + s->output_offset + os->vma;
  kodo_section *op = nearest_kept_section(obfd, os, value);
  h->u.def.value = value - op->vma;
  h->u.def.section = op;
  return true;
}

}  // namespace

// Has to run after the sections were removed and before symbols are written, because the output
// passes copy section and value straight from the hash entries.
void _kodo_fix_excluded_sec_syms(kodo_file *obfd, kodo_link_info *info) {
  kodo_link_hash_traverse_reading(info->hash, fix_syms, obfd, kodo_link_walk_section);
}
