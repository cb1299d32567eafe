// Sections and subsections: the frag chain of each (section, subsection), the
// current position, section symbols and the end-of-input closing of chains.
#include "smithy/as.h"

// Keeps, for each section, a list of frag chains ordered by subsection number, and tracks the one
// now being filled. now_seg, now_subseg, frchain_now and frag_now describe that position together;
// subseg_set_rest stores it in the chain being left and loads it from the chain being entered.
// When input ends, subsegs_finish closes the chains, and chain_frchains_together then joins those
// of a section into the single chain that relaxation walks.
kodo_section *now_seg;
int now_subseg;
frchain *frchain_now;
asm_frag *frag_now;
int frags_chained;
asm_symbol *mri_common_symbol;

static obstack frchains;
// Gives frag_now a valid target until the first section is selected.
static asm_frag dummy_frag;

void subsegs_begin() {
  _obstack_begin(&frchains, chunksize, 8, xmalloc, free);
  frchain_now = nullptr;
  frag_now = &dummy_frag;
}

// Makes the record on first use and returns the same one afterwards. It starts zeroed, so a new
// section has no chains.
static segment_info *attach_segment_info(kodo_section *sec) {
  segment_info *info = seg_info(sec);
  if (!info) {
    // Kept for the life of the run, like everything else on notes.
    info = static_cast<segment_info *>(obstack_alloc(&notes, sizeof(segment_info)));
    memset(info, 0, sizeof *info);
    info->section = sec;
    sec->user_data = info;
  }
  return info;
}

// Changes the section and subsection numbers only. frchain_now and frag_now stay as they are, so
// this does not move the place where output goes; relaxation uses it to name the section it works
// on.
void subseg_change(kodo_section *sec, int subsection) {
  now_seg = sec;
  now_subseg = subsection;
  attach_segment_info(sec);
}

static void subseg_set_rest(kodo_section *sec, int subsection) {
  mri_common_symbol = nullptr;
  if (frag_now && frchain_now) frchain_now->frag_now = frag_now;
  // A chain grows only at its end, so the current frag must be its last. Otherwise the position
  // saved above would be in the middle of the chain.
  anvil_check(frchain_now == nullptr || frchain_now->last == frag_now);
  subseg_change(sec, subsection);
  segment_info *info = seg_info(sec);
  // Holds the address of the pointer to change, so inserting at the head needs no special case.
  // With chains 0 and 2 present, asking for 1 stops at 2 and puts the new chain in front of it.
  frchain **link = &info->frchain_root;
  frchain *p;
  while ((p = *link) != nullptr && p->subseg < subsection) link = &p->next;
  if (!p || p->subseg != subsection) {
    auto *fresh = static_cast<frchain *>(obstack_alloc(&frchains, sizeof(frchain)));
    memset(fresh, 0, sizeof *fresh);
    fresh->subseg = subsection;
    if (sec != absolute_section()) {
      _obstack_begin(&fresh->frag_obstack, chunksize, 8, xmalloc, free);
      fresh->frag_now = frag_alloc(&fresh->frag_obstack);
    } else {
      // The absolute section holds no bytes: its obstack is never started,
      // which is how data there is caught.
      fresh->frag_now = static_cast<asm_frag *>(xcalloc(1, sizeof(asm_frag)));
    }
    fresh->frag_now->kind = frag_kind::fill;
    anvil_where(&fresh->frag_now->file, &fresh->frag_now->line);
    fresh->root = fresh->last = fresh->frag_now;
    fresh->next = p;
    *link = fresh;
    p = fresh;
  }
  frchain_now = p;
  frag_now = p->frag_now;
}

// Without force_new the current section is returned when the names match, and no lookup is made.
// With it a new section is made even if the name is already in use.
kodo_section *subseg_get(const char *name, int force_new) {
  if (!force_new && now_seg && now_seg->name && strcmp(name, now_seg->name) == 0) return now_seg;
  kodo_section *sec =
      force_new ? kodo_make_section_anyway(stdoutput, name) : kodo_make_section_old_way(stdoutput, name);
  if (!sec) anvil_fatal(_("can't create section %s: %s"), name, kodo_errmsg(kodo_get_error()));
  if (!seg_info(sec)) {
    sec->output_section = sec;
    attach_segment_info(sec);
  }
  return sec;
}

kodo_section *subseg_new(const char *name, int subsection) {
  kodo_section *sec = subseg_get(name, 0);
  subseg_set_rest(sec, subsection);
  return sec;
}

kodo_section *subseg_force_new(const char *name, int subsection) {
  kodo_section *sec = subseg_get(name, 1);
  subseg_set_rest(sec, subsection);
  return sec;
}

void subseg_set(kodo_section *sec, int subsection) {
  if (!(sec == now_seg && subsection == now_subseg)) subseg_set_rest(sec, subsection);
  // Cleared even when the position does not change, because the shortcut above skips
  // subseg_set_rest.
  mri_common_symbol = nullptr;
}

// Made on the first request and kept in the segment_info, so a section has one such symbol.
// Calling it for a section without that record is an internal error.
asm_symbol *section_symbol(kodo_section *sec) {
  segment_info *info = seg_info(sec);
  if (!info) anvil_internal();
  if (info->sym) return info->sym;
  asm_symbol *s;
  if (symbol_table_frozen) {
    s = symbol_create(sec->name, sec, 0, zero_address_frag);
  } else {
    s = symbol_find(sec->name);
    if (s && local_symbol_p(s)) s = local_symbol_convert(s);
    // An existing symbol of that name is taken over if it lies in this section or is still
    // undefined, which binds earlier references to the section. If it is defined elsewhere, a
    // second symbol with the same name is made.
    if (!s || !(S_GET_SEGMENT(s) == sec || !S_IS_DEFINED(s))) {
      s = symbol_new(sec->name, sec, 0, zero_address_frag);
    } else if (!S_IS_DEFINED(s)) {
      S_SET_SEGMENT(s, sec);
      symbol_set_frag(s, zero_address_frag);
    }
  }
  S_CLEAR_EXTERNAL(s);
  if (sec->owner)
    s->bsym = sec->symbol;
  else
    s->bsym->flags |= SYM_SECTION_SYM;
  info->sym = s;
  return s;
}

int seg_not_empty_p(kodo_section *sec) {
  segment_info *info = seg_info(sec);
  if (!info) return 0;
  for (frchain *ch = info->frchain_root; ch; ch = ch->next) {
    for (asm_frag *f = ch->root; f; f = f->next)
      if (f->fix) return 1;
    // Bytes of the frag still being filled are not in its fix yet, so the obstack's end is
    // compared with the start of the literal. A chunk size of 0 marks an absolute section chain,
    // whose obstack was not started.
    if (ch->frag_obstack.chunk_size != 0 &&
        static_cast<char *>(obstack_next_free(&ch->frag_obstack)) != ch->last->literal)
      return 1;
  }
  return 0;
}

int subseg_text_p(kodo_section *sec) { return (sec->flags & SEC_CODE) != 0; }

void record_alignment(kodo_section *sec, int power) {
  if (sec == absolute_section()) return;
  // The alignment is only raised, so the strictest request wins.
  if (static_cast<unsigned>(power) > sec->alignment_power) sec->alignment_power = static_cast<unsigned>(power);
}

int get_recorded_alignment(kodo_section *sec) {
  if (sec == absolute_section()) return 0;
  return static_cast<int>(sec->alignment_power);
}

void subsegs_finish() {
  for (kodo_section *s = stdoutput->sections; s; s = s->next) {
    segment_info *info = seg_info(s);
    if (!info) continue;
    for (frchain *ch = info->frchain_root; ch; ch = ch->next) {
      subseg_set(s, ch->subseg);
      int alignment = 0;
      // Counts the factors of two in the entry size: 8 gives 3 and 12 gives 2. The test for a zero
      // size also matters because the loop would not end on it.
      if (!had_errors() && (s->flags & SEC_MERGE) && s->entsize) {
        unsigned entsize = s->entsize;
        while ((entsize & 1) == 0) {
          ++alignment;
          entsize >>= 1;
        }
      }
      if (subseg_text_p(now_seg))
        frag_align_code(alignment, 0);
      else
        frag_align(alignment, 0, 0);
      frag_wane(frag_now);
      frag_now->fix = 0;
    }
  }
}

// Follows the list order, so lower subsections come first in the section.
void chain_frchains_together(kodo_file *, kodo_section *sec, void *) {
  segment_info *info = seg_info(sec);
  if (!info || !info->frchain_root) return;
  asm_frag *prev_frag = nullptr;
  asm_fixup *prev_fix = nullptr;
  for (frchain *ch = info->frchain_root; ch; ch = ch->next) {
    if (prev_frag) prev_frag->next = ch->root;
    prev_frag = ch->last;
    anvil_check(prev_frag->kind != frag_kind::dummy);
    if (ch->fix_root) {
      if (!info->fix_root) info->fix_root = ch->fix_root;
      // Chains without fixups are stepped over: if only subsections 0 and 2 have some, the tail of
      // 0 is linked to the root of 2.
      if (prev_fix) prev_fix->next = ch->fix_root;
      info->fix_tail = ch->fix_tail;
      prev_fix = ch->fix_tail;
    }
  }
  prev_frag->next = nullptr;
  // The first chain now spans the whole section, so its last must be the section's last frag.
  info->frchain_root->last = prev_frag;
  frags_chained = 1;
}

void subsegs_print_statistics(FILE *file) {
  fprintf(file, "frag chains:\n");
  for (kodo_section *s = stdoutput->sections; s; s = s->next) {
    segment_info *info = seg_info(s);
    if (!info || s->name[0] == '*') continue;
    for (frchain *ch = info->frchain_root; ch; ch = ch->next) {
      int count = 0;
      // Follows the next links to their end, so after the chains are joined the count for one also
      // includes those behind it.
      for (asm_frag *f = ch->root; f; f = f->next) ++count;
      fprintf(file, "\n");
      fprintf(file, "\t%p %-10s\t%10d frags\n", static_cast<void *>(ch), s->name, count);
    }
  }
}
