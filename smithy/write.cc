// The object writer: joins the frag chains, relaxes, fixes frag sizes,
// finalises symbols, resolves fixups, builds the symbol table and hands
// sections, contents, symbols and relocations to the object-file library.
#include "smithy/as.h"

// Fills the buffer from its last byte backwards, so the lowest byte gets the highest address:
// 0x1234 with n = 2 stores 0x34 in buf[1], then 0x12 in buf[0]. Bits of value above n bytes are
// dropped without a message, so range checks belong to the caller.
void number_to_chars_bigendian(char *buf, kodo_vma value, int n) {
  if (n <= 0) anvil_internal();
  while (n--) {
    buf[n] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// Stores the lowest byte first and moves forward: 0x1234 with n = 2 gives 0x34, 0x12. Excess high
// bits are dropped here too.
void number_to_chars_littleendian(char *buf, kodo_vma value, int n) {
  if (n <= 0) anvil_internal();
  while (n--) {
    *buf++ = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// Callback for kodo_map_over_sections. The running index lives in the caller's int, reached
// through the untyped argument, so the numbering starts at whatever value the caller put there.
void renumber_sections(kodo_file *, kodo_section *sec, void *countparg) {
  int *countp = static_cast<int *>(countparg);
  sec->index = *countp;
  ++*countp;
}

// Makes a frag a plain fill frag of its final size.
static void cvt_frag_to_fill(kodo_section *sec, asm_frag *f) {
  // Each case must leave the frag in the form write_contents reads: fix literal bytes, then offset
  // copies of a pattern var bytes long.
  switch (f->kind) {
    // Runs before the gap is measured, so the shared code below works with the fix and var that
    // this call leaves behind.
    case frag_kind::align_code: ppc_handle_align(f); [[fallthrough]];
    case frag_kind::align:
    case frag_kind::align_test:
    case frag_kind::org:
    case frag_kind::space: {
      // The size of these kinds is known only as the distance to the next frag, so one of them can
      // never end a chain.
      anvil_check(f->next != nullptr);
      int64_t gap = static_cast<int64_t>(f->next->address - f->address) - f->fix;
      // Turns the gap into a repeat count. With address 0x100, fix 4, the next frag at 0x110 and
      // var 4, the gap is 12 and the count 3. var must not be zero here.
      f->offset = gap / f->var;
      if (f->offset < 0) {
        anvil_bad_where(f->file, f->line, _("attempt to .org/.space backwards? (%ld)"), static_cast<long>(f->offset));
        // A zero count lets the remaining passes go on after the error; write_contents insists on
        // a count that is not negative.
        f->offset = 0;
      }
      f->kind = frag_kind::fill;
      break;
    }
    case frag_kind::fill: break;
    case frag_kind::leb128: {
      // The encoded bytes go right behind the fixed part and are then counted into it. var and
      // offset become zero because nothing is left to repeat.
      kodo_vma value = resolve_symbol_value(f->symbol);
      int size = output_leb128(f->literal + f->fix, value, static_cast<int>(f->subtype));
      f->fix += size;
      f->kind = frag_kind::fill;
      f->var = 0;
      f->offset = 0;
      f->symbol = nullptr;
      break;
    }
    case frag_kind::cfa: eh_frame_convert_frag(f); break;
    case frag_kind::dwarf2dbg: dwarf2dbg_convert_frag(f); break;
    case frag_kind::machine_dependent:
      md_convert_frag(stdoutput, sec, f);
      frag_wane(f);
      break;
    default:
      anvil_fatal(_("Case value %ld unexpected at line %d of file \"%s\"\n"), static_cast<long>(f->kind), __LINE__,
                  __FILE__);
  }
  // Tests the low two bits of the address where the frag's code starts: frag address 0x102 with
  // insn_addr 2 gives 0x104 and passes, while insn_addr 0 would be reported.
  if (f->has_code && ((f->address + f->insn_addr) & 3) != 0)
    anvil_bad_where(f->file, f->line, _("instruction address is not a multiple of 4"));
}

// Turns the section's frags into fill frags, takes the section size from the end of the last one,
// then sets flags and size in the library. It relies on the frag addresses left by relaxation, so
// it has to run after relax_all_sections.
void size_seg(kodo_file *abfd, kodo_section *sec, void *) {
  segment_info *info = seg_info(sec);
  subseg_change(sec, 0);
  kodo_vma size = 0;
  asm_frag *last = nullptr;
  if (info && info->frchain_root) {
    for (asm_frag *f = info->frchain_root->root; f; f = f->next) {
      // Saved before the conversion because that can enlarge fix, as the leb128 case does;
      // nobits_check_frag receives the old value next to the converted frag.
      int64_t fixed_before = f->fix;
      cvt_frag_to_fill(sec, f);
      nobits_check_frag(sec, f, fixed_before);
      last = f;
    }
    size = last->address + static_cast<kodo_vma>(last->fix);
  }
  unsigned flags = sec->flags;
  // A section without frag bytes that already has a size and contents got them by some way other
  // than frags. Going on would overwrite that size with zero.
  if (size == 0 && sec->size != 0 && (flags & SEC_HAS_CONTENTS) != 0) return;
  if (size > 0xffffffffull && kodo_arch_bits_per_address(stdoutput) <= 32)
    anvil_bad(_("section %s is too large for the address space (%llu bytes)"), sec->name,
              static_cast<unsigned long long>(size));
  // write_contents skips sections lacking this flag, so a bss section does not gain it here,
  // whatever its size.
  if (size > 0 && !(info && info->bss)) flags |= SEC_HAS_CONTENTS;
  flags &= ~SEC_RELOC;
  bool ok = kodo_set_section_flags(abfd, sec, flags);
  anvil_check(ok);
  kodo_vma newsize = md_section_align(sec, size);
  ok = kodo_set_section_size(abfd, sec, newsize);
  anvil_check(ok);
  if (newsize != size) {
    // A rounding that enlarged the section pads the frag before the last.
    asm_frag *prev = nullptr;
    // Stops at the last frag with prev on the one before it. A chain of a single frag leaves prev
    // null and fails the check below.
    for (asm_frag *f = info->frchain_root->root; f && f->next; f = f->next) prev = f;
    anvil_check(prev && prev->kind == frag_kind::fill);
    if (prev->var == 0 || (newsize - size) % static_cast<kodo_vma>(prev->var) != 0) anvil_internal();
    // Expresses the padding as extra repeats of that frag's pattern: growing from 10 to 16 bytes
    // with var 2 adds 3 repeats. Padding that is no whole number of patterns was refused just
    // above.
    prev->offset += static_cast<int64_t>((newsize - size) / static_cast<kodo_vma>(prev->var));
    last->address = size;
  }
}

void write_contents(kodo_file *, kodo_section *sec, void *) {
  segment_info *info = seg_info(sec);
  if (!info || !(sec->flags & SEC_HAS_CONTENTS) || !info->frchain_root) return;
  // Position within the section. It advances by exactly what is written, so frags land back to
  // back and their own addresses are not consulted.
  int64_t offset = 0;
  for (asm_frag *f = info->frchain_root->root; f; f = f->next) {
    anvil_check(f->kind == frag_kind::fill);
    if (f->fix) {
      if (!kodo_set_section_contents(stdoutput, sec, f->literal, offset, static_cast<kodo_size_type>(f->fix)))
        anvil_fatal(_("can't write %s: %s"), stdoutput->filename, kodo_errmsg(kodo_get_error()));
      offset += f->fix;
    }
    // The repeat pattern sits in the literal directly after the fixed bytes; var is its length and
    // offset the number of copies.
    const char *fill_literal = f->literal + f->fix;
    int64_t fill_size = f->var;
    int64_t count = f->offset;
    anvil_check(count >= 0);
    if (fill_size && count) {
      char buf[256];
      // A pattern larger than the buffer is written straight from the frag, one copy per call.
      // Smaller ones are gathered in buf to save library calls.
      if (fill_size > static_cast<int64_t>(sizeof buf)) {
        while (count--) {
          if (!kodo_set_section_contents(stdoutput, sec, fill_literal, offset, static_cast<kodo_size_type>(fill_size)))
            anvil_fatal(_("can't write %s: %s"), stdoutput->filename, kodo_errmsg(kodo_get_error()));
          offset += fill_size;
        }
      } else {
        int64_t n_per_buf;
        if (fill_size == 1) {
          n_per_buf = sizeof buf;
          memset(buf, *fill_literal, sizeof buf);
        } else {
          // Only whole patterns go into the buffer. A 12-byte pattern fits 21 times, so one full
          // write carries 252 bytes and the last 4 bytes of buf stay unused.
          n_per_buf = static_cast<int64_t>(sizeof buf) / fill_size;
          for (int64_t i = 0; i < n_per_buf; ++i)
            memcpy(buf + i * fill_size, fill_literal, static_cast<size_t>(fill_size));
        }
        for (; count > 0; count -= n_per_buf) {
          // Shortens the final write. With 21 copies per buffer and a count of 50, the writes
          // carry 21, 21 and 8 copies, and the loop step then brings count to exactly zero.
          if (n_per_buf > count) n_per_buf = count;
          if (!kodo_set_section_contents(stdoutput, sec, buf, offset,
                                         static_cast<kodo_size_type>(n_per_buf * fill_size)))
            anvil_fatal(_("cannot write to output file"));
          offset += n_per_buf * fill_size;
        }
      }
    }
  }
}

// Resolves each .reloc entry to its section, symbol, address and addend.
static void resolve_reloc_expr_symbols() {
  for (reloc_list_entry *r = reloc_list; r; r = r->next) {
    // All of u.a is copied into locals before anything is stored in u.b at the end of the loop, so
    // the results cannot disturb inputs still needed.
    asm_symbol *osym = r->u.a.offset_sym;
    const kodo_reloc_howto *howto = r->u.a.howto;
    asm_symbol *rsym = r->u.a.sym;
    kodo_vma addend = static_cast<kodo_vma>(r->u.a.addend);
    kodo_section *sec = nullptr;
    kodo_vma offset = 0;

    resolve_symbol_value(osym);
    asm_expression *e = symbol_get_value_expression(osym);
    bool ok = true;
    // An offset symbol may be defined as another symbol plus a constant, and one such step is
    // followed. If it stands for foo + 8 and foo resolves to 0x20 in its section, the relocation
    // address becomes 0x28.
    if (e->op == EX_symbol) {
      offset = static_cast<kodo_vma>(e->add_number);
      osym = e->add_symbol;
      resolve_symbol_value(osym);
      e = symbol_get_value_expression(osym);
    } else if (e->op != EX_constant) {
      ok = false;
    }
    // After that step the value must be a plain constant in a normal section, because a relocation
    // needs a real place to apply to.
    if (ok && (e->op != EX_constant || !seg_normal(S_GET_SEGMENT(osym)))) ok = false;
    if (!ok) {
      anvil_bad_where(r->file, r->line, _("invalid offset expression"));
    } else {
      offset += S_GET_VALUE(osym);
      sec = S_GET_SEGMENT(osym);
      if (seg_info(sec) && seg_info(sec)->bss) {
        nobits_relocation_error(sec, r->file, r->line);
        // A null section marks an entry that has no valid place. The fields of u.b are still
        // filled in below, after the error has been reported.
        sec = nullptr;
      }
    }

    // The target symbol gets the same single step, with the constant collected in the addend.
    // Unlike the offset, it is not required to lie in a normal section.
    if (rsym) {
      resolve_symbol_value(rsym);
      e = symbol_get_value_expression(rsym);
      if (e->op == EX_symbol) {
        addend += static_cast<kodo_vma>(e->add_number);
        rsym = e->add_symbol;
        resolve_symbol_value(rsym);
        e = symbol_get_value_expression(rsym);
      }
      if (e->op != EX_constant) {
        anvil_bad_where(r->file, r->line, _("invalid reloc expression"));
        sec = nullptr;
      } else {
        // Must happen before symbol_table_pass, which would otherwise be free to drop a local
        // target from the table.
        symbol_mark_used_in_reloc(rsym);
      }
    } else {
      // An entry without a symbol is expressed against the absolute section's symbol, which is
      // created on first need and then reused.
      if (!abs_section_sym) abs_section_sym = section_symbol(absolute_section());
      rsym = abs_section_sym;
    }

    r->u.b.sec = sec;
    r->u.b.s = symbol_get_kodosym(rsym);
    // Points into the list entry itself, so the entry has to stay where it is for as long as the
    // relocation is in use.
    r->u.b.r.sym_ptr_ptr = &r->u.b.s;
    r->u.b.r.address = offset;
    r->u.b.r.addend = addend;
    r->u.b.r.howto = howto;
  }
}

// Filters the symbol chain down to the symbols of the output table.
static void symbol_table_pass() {
  // Carries a note from a symbol flagged SYM_WARNING to its successor in the chain, so the two
  // must stay adjacent.
  bool skip_next_symbol = false;
  asm_symbol *next;
  for (asm_symbol *symp = symbol_rootP; symp; symp = next) {
    // Fetched early because the branches below may take symp out of the chain.
    next = symbol_next(symp);
    if (skip_next_symbol) {
      // The symbol a warning construct warns about is ready as it is.
      symbol_get_kodosym(symp)->value = S_GET_VALUE(symp);
      skip_next_symbol = false;
      continue;
    }
    if (symbol_mri_common_p(symp)) {
      if (S_IS_EXTERNAL(symp)) anvil_bad(_("%s: global symbols not supported in common sections"), S_GET_NAME(symp));
      symbol_remove(symp, &symbol_rootP, &symbol_lastP);
      continue;
    }
    const char *name = S_GET_NAME(symp);
    if (name) {
      const char *decoded = decode_local_label_name(name);
      if (decoded != name && !S_IS_DEFINED(symp)) anvil_bad(_("local label `%s' is not defined"), decoded);
    }
    // Fixups may have introduced section symbols.
    resolve_symbol_value(symp);

    if (symbol_equated_reloc_p(symp) || S_IS_WEAKREFR(symp)) {
      if (S_IS_COMMON(symp) && strcmp(name, FAKE_LABEL_NAME) != 0 && !S_IS_WEAKREFR(symp) &&
          (!S_IS_EXTERNAL(symp) || S_IS_LOCAL(symp))) {
        asm_expression *e = symbol_get_value_expression(symp);
        anvil_bad(_("Local symbol `%s' can't be equated to common symbol `%s'"), name, S_GET_NAME(e->add_symbol));
      }
      if (S_GET_SEGMENT(symp) == reg_section && name != reg_section->name)
        anvil_bad(_("can't make global register symbol `%s'"), name);
      symbol_remove(symp, &symbol_rootP, &symbol_lastP);
      continue;
    }

    int punt = 0;
    elf_frob_symbol(symp, &punt);
    // A versioned alias made for this symbol joins the end of the chain; when
    // this symbol was the last one, the alias must still be walked.
    next = symbol_next(symp);
    // External symbols and relocation targets stay. Others go when elf_frob_symbol asked for it,
    // when they are local, or when they are weakrefd and unused. The absolute section's symbol
    // goes in any case.
    if (symp == abs_section_sym ||
        (!S_IS_EXTERNAL(symp) && (punt || S_IS_LOCAL(symp) || (S_IS_WEAKREFD(symp) && !symbol_used_p(symp))) &&
         !symbol_used_in_reloc_p(symp))) {
      symbol_remove(symp, &symbol_rootP, &symbol_lastP);
      continue;
    }
    if (!symbol_resolved_p(symp)) {
      anvil_bad(_("can't resolve value for symbol `%s'"), S_GET_NAME(symp));
      // Marking it after the error lets the walk continue, so one run can report several
      // unresolved symbols.
      symbol_mark_resolved(symp);
    }
    kodo_symbol *k = symbol_get_kodosym(symp);
    k->value = S_GET_VALUE(symp);
    if (k->flags & SYM_WARNING) skip_next_symbol = true;
  }
}

// Walks the chain twice, first to count and then to fill, so the chain must not change in between.
// An empty chain passes a null table with a count of zero.
static void set_symtab() {
  unsigned n = 0;
  for (asm_symbol *s = symbol_rootP; s; s = symbol_next(s)) ++n;
  kodo_symbol **table = nullptr;
  if (n) {
    table = static_cast<kodo_symbol **>(kodo_alloc(stdoutput, static_cast<kodo_size_type>(n) * sizeof(kodo_symbol *)));
    if (!table) anvil_fatal(_("can't write %s: %s"), stdoutput->filename, kodo_errmsg(kodo_get_error()));
    unsigned i = 0;
    for (asm_symbol *s = symbol_rootP; s; s = symbol_next(s)) {
      kodo_symbol *k = symbol_get_kodosym(s);
      table[i++] = k;
      // Symbols get SYM_KEEP except a constant section's own section symbol that carries no other
      // flag.
      if (!(k->flags == SYM_SECTION_SYM && kodo_is_const_section(k->section) && k->section->symbol == k))
        k->flags |= SYM_KEEP;
      symbol_mark_written(s);
    }
  }
  bool ok = kodo_set_symtab(stdoutput, table, n);
  anvil_check(ok);
}

// Takes a section out of the output file's list.
static void unlink_section(kodo_section *sec) {
  // Each end is handled separately: a neighbour is relinked if there is one, otherwise the file's
  // head or tail pointer moves, and only if it really pointed at this section.
  if (sec->prev)
    sec->prev->next = sec->next;
  else if (stdoutput->sections == sec)
    stdoutput->sections = sec->next;
  if (sec->next)
    sec->next->prev = sec->prev;
  else if (stdoutput->last_section == sec)
    stdoutput->last_section = sec->prev;
  sec->next = sec->prev = nullptr;
  --stdoutput->section_count;
}

// Drives the output in a fixed order: join frags, relax, size sections, resolve symbols, resolve
// relocations and fixups, filter the symbol chain, then hand over table, relocations and contents.
// Each stage reads what the earlier ones stored in frags, symbols and sections, so stages cannot
// be swapped freely.
void write_object_file() {
  int n_errors = had_errors();
  int n_warnings = had_warnings();
  if (flag_always_generate_output) {
    if (n_errors || n_warnings)
      anvil_warn(_("%d error%s, %d warning%s, generating bad object file"), n_errors, n_errors == 1 ? "" : "s",
                 n_warnings, n_warnings == 1 ? "" : "s");
  } else if (n_errors) {
    anvil_fatal(_("%d error%s, %d warning%s, no object file generated"), n_errors, n_errors == 1 ? "" : "s", n_warnings,
                n_warnings == 1 ? "" : "s");
  }

  // Both leave the list before numbering, so they take no index and the section passes below do
  // not visit them.
  unlink_section(reg_section);
  unlink_section(expr_section);
  int counter = 0;
  kodo_map_over_sections(stdoutput, renumber_sections, &counter);

  kodo_map_over_sections(stdoutput, chain_frchains_together, nullptr);

  if (flag_readonly_data_in_text) {
    segment_info *ti = seg_info(text_section);
    segment_info *di = seg_info(data_section);
    if (ti && di && ti->frchain_root && di->frchain_root) {
      // Hangs the data frags behind the last text frag. This needs each section's frags to be in
      // one chain already, and it must precede relaxation so that the data gets addresses within
      // text.
      ti->frchain_root->last->next = di->frchain_root->root;
      ti->frchain_root->last = di->frchain_root->last;
      // Without this, sizing and writing would handle the same frags a second time as part of the
      // data section.
      di->frchain_root = nullptr;
    }
  }

  relax_all_sections();

  finalize_syms = 1;
  kodo_map_over_sections(stdoutput, size_seg, nullptr);
  for (asm_symbol *s = symbol_rootP; s; s = symbol_next(s)) resolve_symbol_value(s);
  resolve_local_symbol_values();

  // Comes after the symbols are resolved and before symbol_table_pass, which needs to see the
  // marks this sets on relocation targets.
  resolve_reloc_expr_symbols();

  ppc_frob_file_before_adjust();
  elf_frob_file_before_adjust();
  kodo_map_over_sections(stdoutput, adjust_reloc_syms, nullptr);
  kodo_map_over_sections(stdoutput, fix_segment, nullptr);

  symbol_table_pass();

  if (had_errors()) return;

  set_symtab();
  symbol_table_frozen = 1;
  elf_frob_file();
  kodo_map_over_sections(stdoutput, write_relocs, nullptr);
  elf_frob_file_after_relocs();
  // Writes out the frag bytes as they stand now, so a step that still changes a frag has to come
  // earlier.
  kodo_map_over_sections(stdoutput, write_contents, nullptr);
}

void write_print_statistics(FILE *file) { fprintf(file, "fixups: %d\n", n_fixups); }
