// Fixups: creation, the re-expression of relocations against section
// symbols, the fixup pass and the relocation entries of each section.
#include "smithy/as.h"

// Records places in frags whose bytes depend on symbols, and carries them through to relocations.
// The fix_new functions append records to a list; the section passes then walk the list found in
// the section's segment_info. adjust_reloc_syms swaps symbols for section symbols where that is
// allowed, fix_segment folds known values into the offset and hands the result to md_apply_fix,
// and write_relocs emits a relocation for what is still not done. The done flag, the two symbol
// pointers, offset and pcrel are the state these passes share, so a change to one in an early step
// alters what later steps do.
reloc_list_entry *reloc_list;
// Stands in for a missing symbol in fixups that still need a relocation; fix_segment creates it at
// the first section that has fixups.
asm_symbol *abs_section_sym;
int n_fixups;

// Allocates the record on the notes obstack, so it is not freed singly, and links it at the tail,
// or at the head when at_beginning is set.
asm_fixup *fix_new_internal(asm_frag *frag, int64_t where, int size, asm_symbol *add_symbol, asm_symbol *sub_symbol,
                            int64_t offset, int pcrel, kodo_reloc_code code, int at_beginning) {
  ++n_fixups;
  auto *fix = static_cast<asm_fixup *>(obstack_alloc(&notes, sizeof(asm_fixup)));
  // Obstack memory is not cleared, and the passes test fields such as done and no_overflow that
  // are not assigned here.
  memset(fix, 0, sizeof *fix);
  fix->frag = frag;
  fix->where = where;
  // The size is stored in a uint8_t, so 256 would be kept as 0.
  if (size > 255) {
    anvil_bad(_("field fx_size too small to hold %d"), size);
    anvil_internal();
  }
  fix->size = static_cast<uint8_t>(size);
  fix->code = code;
  fix->add_symbol = add_symbol;
  fix->sub_symbol = sub_symbol;
  fix->offset = offset;
  // Captured now because dot moves on; fix_segment needs the value from creation time when it
  // turns a difference into a pc-relative fixup.
  fix->dot_value = dot_value;
  fix->pcrel = pcrel ? 1 : 0;
  anvil_where(&fix->file, &fix->line);
  fix->target_data = ppc_fix_dialect();

  asm_fixup **root;
  asm_fixup **tail;
  // Until the frags are chained each frag chain keeps its own fixup list; afterwards new fixups
  // must go on the section's list, which is the one the passes walk.
  if (frags_chained) {
    segment_info *info = seg_info(now_seg);
    root = &info->fix_root;
    tail = &info->fix_tail;
  } else {
    root = &frchain_now->fix_root;
    tail = &frchain_now->fix_tail;
  }
  if (at_beginning) {
    fix->next = *root;
    *root = fix;
    // On an empty list the new head is also the tail; without this a later append would overwrite
    // the head and lose this fixup.
    if (!*tail) *tail = fix;
  } else {
    fix->next = nullptr;
    if (*tail)
      (*tail)->next = fix;
    else
      *root = fix;
    *tail = fix;
  }
  return fix;
}

asm_fixup *fix_new(asm_frag *frag, int64_t where, int size, asm_symbol *add_symbol, int64_t offset, int pcrel,
                   kodo_reloc_code code) {
  return fix_new_internal(frag, where, size, add_symbol, nullptr, offset, pcrel, code, 0);
}

// Splits the expression into the add symbol, subtract symbol and constant that a fixup can hold. A
// register operand is reported but still yields a fixup with no symbols and offset 0.
asm_fixup *fix_new_exp(asm_frag *frag, int64_t where, int size, asm_expression *exp, int pcrel, kodo_reloc_code code) {
  asm_symbol *add = nullptr;
  asm_symbol *sub = nullptr;
  int64_t off = 0;
  switch (exp->op) {
    case EX_absent: break;
    case EX_register: anvil_bad(_("register value used as expression")); break;
    case EX_add: {
      // A fixup has no room for two added symbols, so the whole sum becomes one expression symbol.
      // The caller's exp is rewritten to name it, and the recursive call then takes the EX_symbol
      // case.
      asm_symbol *tmp = make_expr_symbol(exp);
      exp->op = EX_symbol;
      exp->add_symbol = tmp;
      exp->op_symbol = nullptr;
      exp->add_number = 0;
      return fix_new_exp(frag, where, size, exp, pcrel, code);
    }
    case EX_symbol_rva:
      add = exp->add_symbol;
      off = exp->add_number;
      code = KODO_RELOC_RVA;
      break;
    case EX_uminus:
      sub = exp->add_symbol;
      off = exp->add_number;
      break;
    // Stands for add_symbol - op_symbol + add_number, so the operand order matters here.
    case EX_subtract:
      sub = exp->op_symbol;
      add = exp->add_symbol;
      off = exp->add_number;
      break;
    case EX_symbol:
      add = exp->add_symbol;
      off = exp->add_number;
      break;
    case EX_constant: off = exp->add_number; break;
    // Other operators are likewise hidden behind an expression symbol, with the offset left at 0.
    default: add = make_expr_symbol(exp); break;
  }
  return fix_new_internal(frag, where, size, add, sub, off, pcrel, code, 0);
}

// Vtable relocations are kept unconditionally, and a fixup without an add symbol is not forced.
// Otherwise the symbol decides, and S_FORCE_RELOC is also told whether the fixup is free of a
// subtracted symbol.
int generic_force_reloc(asm_fixup *fix) {
  if (fix->code == KODO_RELOC_VTABLE_INHERIT || fix->code == KODO_RELOC_VTABLE_ENTRY) return 1;
  if (!fix->add_symbol) return 0;
  return S_FORCE_RELOC(fix->add_symbol, fix->sub_symbol == nullptr);
}

void print_fixup(asm_fixup *fix) {
  fprintf(stderr, "fix %016lx %s:%d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fix)),
          fix->file ? fix->file : "", static_cast<int>(fix->line));
  if (fix->pcrel) fprintf(stderr, " pcrel");
  if (fix->pcrel_adjust) fprintf(stderr, " pcrel_adjust=%d", fix->pcrel_adjust);
  if (fix->im_disp) fprintf(stderr, " im_disp=%d", fix->im_disp);
  if (fix->tcbit) fprintf(stderr, " tcbit");
  if (fix->done) fprintf(stderr, " done");
  fprintf(stderr, "\n    size=%d frag=%016lx where=%ld offset=%lx addnumber=%lx", fix->size,
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fix->frag)), static_cast<long>(fix->where),
          static_cast<unsigned long>(fix->offset), static_cast<unsigned long>(fix->addnumber));
  const char *name = kodo_get_reloc_code_name(fix->code);
  fprintf(stderr, "\n    %s (%d)", name ? name : "?", static_cast<int>(fix->code));
  if (fix->add_symbol) {
    fprintf(stderr, "\n   +<");
    print_symbol_value(fix->add_symbol);
    fprintf(stderr, ">");
  }
  if (fix->sub_symbol) {
    fprintf(stderr, "\n   -<");
    print_symbol_value(fix->sub_symbol);
    fprintf(stderr, ">");
  }
  fprintf(stderr, "\n");
}

// Rewrites symbol plus offset as section symbol plus a larger offset. Each continue below leaves
// the fixup on its symbol because the relocation has to keep naming it or gains nothing from the
// change.
void adjust_reloc_syms(kodo_file *, kodo_section *sec, void *) {
  segment_info *info = seg_info(sec);
  if (!info) return;
  for (asm_fixup *fix = info->fix_root; fix; fix = fix->next) {
    if (fix->done || !fix->add_symbol) continue;
    asm_symbol *sym = fix->add_symbol;
    resolve_symbol_value(sym);
    if (fix->sub_symbol) resolve_symbol_value(fix->sub_symbol);

    // An equate of an undefined or common symbol, or an alias: the
    // relocation names the symbol it stands for.
    for (int depth = 0; (symbol_equated_reloc_p(sym) || S_IS_WEAKREFR(sym)) && depth < symbol_nesting_limit; ++depth) {
      // Each step adds the equate's constant: with x = foo + 4, a fixup on x + 8 becomes foo + 12.
      // The depth limit ends the walk if equates form a loop.
      asm_expression *value = symbol_get_value_expression(sym);
      asm_symbol *target = value->add_symbol;
      if (!target || symbol_same_p(target, sym)) break;
      fix->offset += value->add_number;
      fix->add_symbol = target;
      sym = target;
    }

    if (symbol_mri_common_p(sym)) {
      fix->offset += static_cast<int64_t>(S_GET_VALUE(sym));
      fix->add_symbol = symbol_get_value_expression(sym)->add_symbol;
      continue;
    }
    if (S_FORCE_RELOC(fix->add_symbol, 1)) continue;
    if (!ppc_fix_adjustable(fix)) continue;
    if (symbol_section_p(sym)) continue;
    kodo_section *symsec = S_GET_SEGMENT(sym);
    if (!symsec) anvil_internal();
    if (symsec == absolute_section()) continue;
    // The linker may drop this copy of a link-once section in favour of another, so a reference
    // from outside must go on naming the non-local symbol.
    if (symsec != sec && !S_IS_LOCAL(sym) &&
        ((symsec->flags & SEC_LINK_ONCE) != 0 || strncmp(symsec->name, ".gnu.linkonce", 13) == 0))
      continue;
    // The linker moves merged entities separately. A symbol at 0x10 with offset 4 would become
    // section + 0x14, which may lie in a different entity.
    if ((symsec->flags & SEC_MERGE) != 0 && (fix->offset != 0 || fix->sub_symbol)) continue;
    if ((symsec->flags & SEC_THREAD_LOCAL) != 0) continue;
    // The section is fetched after the value: resolving may change it.
    fix->offset += static_cast<int64_t>(S_GET_VALUE(sym));
    // For example, a symbol at 0x40 with offset 8 ends up as its section symbol with offset 0x48.
    fix->add_symbol = section_symbol(S_GET_SEGMENT(sym));
  }
}

// Two values run side by side: fix->offset is what a relocation would start from, while add_number
// is the value handed to md_apply_fix and range checked. They part once a pc-relative base is
// subtracted.
void fix_segment(kodo_file *, kodo_section *this_segment, void *) {
  segment_info *info = seg_info(this_segment);
  if (!info) return;
  asm_fixup *fix = info->fix_root;
  if (fix && !abs_section_sym) abs_section_sym = section_symbol(absolute_section());

  for (; fix; fix = fix->next) {
    anvil_check(fix->frag != nullptr);
    kodo_vma add_number = static_cast<kodo_vma>(fix->offset);
    kodo_section *add_seg = fix->add_symbol ? S_GET_SEGMENT(fix->add_symbol) : absolute_section();

    if (fix->sub_symbol) {
      resolve_symbol_value(fix->sub_symbol);
      kodo_section *sub_seg = S_GET_SEGMENT(fix->sub_symbol);
      // The distance between two symbols of one normal section is a constant: 0x30 - 0x10 + 4
      // gives 0x24, and both symbols are dropped.
      if (fix->add_symbol && add_seg == sub_seg && seg_normal(add_seg)) {
        add_number += S_GET_VALUE(fix->add_symbol) - S_GET_VALUE(fix->sub_symbol);
        fix->offset = static_cast<int64_t>(add_number);
        fix->add_symbol = nullptr;
        fix->sub_symbol = nullptr;
      } else if (sub_seg == absolute_section()) {
        add_number -= S_GET_VALUE(fix->sub_symbol);
        fix->offset = static_cast<int64_t>(add_number);
        fix->sub_symbol = nullptr;
      } else if (sub_seg == this_segment) {
        // A relocation has no slot for the subtracted symbol, but B in this section lies at a
        // known distance from dot. A - B is therefore expressed relative to the place: with B at
        // 0x10 and dot at 0x18, the offset grows by 8.
        add_number -= S_GET_VALUE(fix->sub_symbol);
        fix->offset = static_cast<int64_t>(add_number + static_cast<kodo_vma>(fix->dot_value) + fix->frag->address);
        // Cancels the pc base that is subtracted further down now that pcrel is being set; a fixup
        // that was already pc-relative needs that subtraction.
        if (!fix->pcrel) add_number += md_pcrel_from_section(fix, this_segment);
        fix->sub_symbol = nullptr;
        fix->pcrel = 1;
      } else if (fix->code != KODO_RELOC_GPREL16 && fix->code != KODO_RELOC_GPREL32) {
        anvil_bad_where(fix->file, fix->line, _("can't resolve `%s' {%s section} - `%s' {%s section}"),
                        fix->add_symbol ? S_GET_NAME(fix->add_symbol) : "0", add_seg->name, S_GET_NAME(fix->sub_symbol),
                        sub_seg->name);
      }
    }

    if (fix->add_symbol) {
      // Target and place share a section, so their distance is known: a target at 0x120 with a pc
      // base of 0x100 gives 0x20. Clearing pcrel keeps the base from being subtracted a second
      // time below.
      if (add_seg == this_segment && fix->pcrel && !ppc_force_relocation(fix)) {
        add_number += S_GET_VALUE(fix->add_symbol);
        fix->offset = static_cast<int64_t>(add_number);
        add_number -= md_pcrel_from_section(fix, this_segment);
        fix->add_symbol = nullptr;
        fix->pcrel = 0;
      } else if (add_seg == absolute_section() && !ppc_force_relocation(fix)) {
        add_number += S_GET_VALUE(fix->add_symbol);
        fix->offset = static_cast<int64_t>(add_number);
        fix->add_symbol = nullptr;
      }
    }

    if (fix->pcrel) {
      add_number -= md_pcrel_from_section(fix, this_segment);
      if (!fix->done && !fix->add_symbol) fix->add_symbol = abs_section_sym;
    }

    // Passed by address, so the range check below sees whatever value the target code leaves in
    // add_number.
    if (!fix->done) md_apply_fix(fix, &add_number, this_segment);
    if (!fix->done) {
      if (!fix->add_symbol) fix->add_symbol = abs_section_sym;
      symbol_mark_used_in_reloc(fix->add_symbol);
      if (fix->sub_symbol) symbol_mark_used_in_reloc(fix->sub_symbol);
    }

    if (!fix->bit_fixup && !fix->no_overflow && fix->size != 0 && fix->size < 8) {
      // The mask covers the bits above the field, which must be all zero or all one. An unsigned
      // 2-byte field accepts 0xffff and -1 but rejects 0x10000; a signed one loses a bit and
      // accepts -32768 to 32767.
      kodo_vma mask = ~static_cast<kodo_vma>(0) << (fix->size * 8 - (fix->is_signed ? 1 : 0));
      if ((add_number & mask) != 0 && (add_number & mask) != mask) {
        char buf[50], buf2[50];
        sprint_value(buf, static_cast<int64_t>(fix->frag->address + static_cast<kodo_vma>(fix->where)));
        // add_number is unsigned, so negative values also compare above 1000 and take this branch.
        if (add_number > 1000)
          sprint_value(buf2, static_cast<int64_t>(add_number));
        else
          snprintf(buf2, sizeof buf2, "%ld", static_cast<long>(add_number));
        anvil_bad_where(fix->file, fix->line, _("value of %s too large for field of %d bytes at %s"), buf2, fix->size,
                        buf);
      }
    }
    nobits_check_fixup(this_segment, fix);
  }
}

void install_reloc(kodo_section *sec, kodo_reloc *reloc, asm_frag *frag, const char *file, unsigned line) {
  kodo_symbol *sym = reloc->sym_ptr_ptr ? *reloc->sym_ptr_ptr : nullptr;
  // The absolute section's symbol is exempt because fix_segment uses it for relocations that have
  // no symbol of their own.
  if (sym && (sym->flags & SYM_KEEP) == 0 &&
      !((sym->flags & SYM_SECTION_SYM) != 0 && sym->section == absolute_section()))
    anvil_bad_where(file, line, _("redefined symbol cannot be used on reloc"));
  char *message = nullptr;
  kodo_reloc_status s = kodo_install_relocation(stdoutput, reloc, frag->literal, frag->address, sec, &message);
  // Overflow and out-of-range are reported against the source line and assembly goes on; an
  // unexpected status is fatal.
  switch (s) {
    case kodo_reloc_ok: break;
    case kodo_reloc_overflow: anvil_bad_where(file, line, _("relocation overflow")); break;
    case kodo_reloc_outofrange: anvil_bad_where(file, line, _("relocation out of range")); break;
    default: anvil_fatal(_("%s:%u: bad return from kodo_install_relocation: %x"), file, line, static_cast<unsigned>(s));
  }
}

// Collects the fixups that are not done, followed by the section's .reloc entries, into one array.
// The entries must already be in their output form, since u.b is read here.
void write_relocs(kodo_file *, kodo_section *sec, void *) {
  segment_info *info = seg_info(sec);
  if (!info) return;
  unsigned n = 0;
  for (asm_fixup *fix = info->fix_root; fix; fix = fix->next)
    if (!fix->done) ++n;

  // This section's .reloc entries, in source order (the list is newest first).
  reloc_list_entry *mine = nullptr;
  // rp points at the link that leads to the current entry, so unlinking needs no special case for
  // the head; it advances only past entries left in place.
  for (reloc_list_entry **rp = &reloc_list; *rp;) {
    reloc_list_entry *r = *rp;
    if (r->u.b.sec == sec) {
      *rp = r->next;
      r->next = mine;
      mine = r;
      ++n;
    } else {
      rp = &r->next;
    }
  }

  // n is an upper bound, as tc_gen_reloc may return null and a .reloc entry may be rejected; count
  // tracks the slots really filled. At least one slot is allocated even when n is 0.
  size_t bytes = (n ? n : 1) * sizeof(kodo_reloc *);
  auto **relocs = static_cast<kodo_reloc **>(obstack_alloc(&notes, bytes));
  memset(relocs, 0, bytes);
  unsigned count = 0;
  for (asm_fixup *fix = info->fix_root; fix; fix = fix->next) {
    if (fix->done) continue;
    if (fix->where + fix->size > fix->frag->fix)
      anvil_bad_where(fix->file, fix->line, _("internal error: fixup not contained within frag"));
    kodo_reloc *reloc = tc_gen_reloc(sec, fix);
    if (reloc) {
      relocs[count++] = reloc;
      install_reloc(sec, reloc, fix->frag, fix->file, fix->line);
    }
  }
  for (reloc_list_entry *r = mine, *next; r; r = next) {
    next = r->next;
    asm_frag *f = info->frchain_root ? info->frchain_root->root : nullptr;
    // Finds the frag whose fixed bytes contain the address; the end is exclusive, so a frag at
    // 0x20 with 0x10 fixed bytes covers 0x20 to 0x2f.
    for (; f; f = f->next)
      if (f->address <= r->u.b.r.address && r->u.b.r.address < f->address + static_cast<kodo_vma>(f->fix)) break;
    if (!f) {
      anvil_bad_where(r->file, r->line, _("reloc not within (fixed part of) section"));
      free(r);  // installed entries live on in the section's array; this one is dropped
    } else {
      // The array points into the list entry itself, so the entry must stay allocated.
      relocs[count++] = &r->u.b.r;
      install_reloc(sec, &r->u.b.r, f, r->file, r->line);
    }
  }
  // A section whose fixups were all resolved gets neither the SEC_RELOC flag nor a relocation
  // array.
  if (count) {
    kodo_set_section_flags(stdoutput, sec, sec->flags | SEC_RELOC);
    kodo_set_reloc(stdoutput, sec, relocs, count);
  }
}
