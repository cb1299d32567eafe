/* Section sizing and address assignment: the walks that give output
   sections their addresses and sizes and input sections their offsets, the
   padding they insert, relaxation, the final assignments and the checks
   that follow.  */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"

// Lays out the output by walking the linker script's statement tree again and again until the
// addresses settle. lang_size_sections runs one or more passes, each a recursive walk in which
// output sections take a start from their memory region or address expression, size their children
// and push the region on. lang_relax_sections alternates these passes with lang_do_assignments,
// which evaluates the expressions against the addresses just given. The passes share the dataseg
// marks in expld, the move totals in link_info and the regions' current addresses, so the regions
// are reset before a layout is repeated. The range, overlap and symbol functions at the end read
// the finished section list.
int opb_shift;

namespace {

// One zero byte, the pattern insert_pad falls back on when its caller has no fill.
lang_fill zero_fill = {1, {0}};

/* The largest move of an input section's address in the walk going on,
   and the move of the vma of the output section being sized.  */
kodo_vma walk_move;
// Set by size_output_section before it walks the children, which add their own change of offset to
// it.
kodo_vma output_section_move;

kodo_vma distance(kodo_vma a, kodo_vma b) { return a > b ? a - b : b - a; }

// Only a new largest move counts, so the total grows by one maximum per walk and not by the sum of
// the moves. If earlier walks left 0x40, moves of 0x10 and then 0x8 leave relax_moved at 0x50.
void note_move(kodo_vma move) {
  if (move <= walk_move) return;
  walk_move = move;
  link_info.relax_moved = link_info.relax_walk_start + move;
}

kodo_vma align_power(kodo_vma addr, unsigned int power) {
  // A shift by 64 or more is undefined for a 64-bit value, so such a power gives 0. Otherwise addr
  // is rounded up: 0x1234 with power 4 becomes 0x1240.
  if (power >= 64) return 0;
  kodo_vma mask = (kodo_vma(1) << power) - 1;
  return (addr + mask) & ~mask;
}

/* A section that takes no room in memory at run time.  */
bool ignore_section(const kodo_section *s) {
  // The last case is thread-local data without contents to load, such as .tbss.
  return (s->flags & SEC_NEVER_LOAD) != 0 || (s->flags & SEC_ALLOC) == 0 ||
         ((s->flags & SEC_THREAD_LOCAL) != 0 && (s->flags & SEC_LOAD) == 0);
}

bool is_default_region(const lang_memory_region *r) { return strcmp(r->names.name, "*default*") == 0; }

unsigned int data_size(int type, const char *where) {
  switch (type) {
    case QUAD:
    case SQUAD: return 8;
    case LONG: return 4;
    case SHORT: return 2;
    case BYTE: return 1;
    default: lnk_abort(__FILE__, __LINE__, where);
  }
}

/* Puts padding of size bytes at *ptr, reusing a padding statement of the
   same output section that owns the link (owner) or that the link points
   to.  */
void insert_pad(lang_statement **ptr, lang_statement *owner, lang_fill *fill, kodo_size_type size,
                kodo_section *output_section, kodo_vma dot) {
  // The size replaces the old one in a reused padding statement but is added to the output
  // section, so the section's size must have started from zero in this walk. Reuse keeps repeated
  // walks from growing the list with one more pad each time; a reused statement also keeps its
  // first fill.
  lang_padding_stmt *pad = nullptr;
  // The owner is the statement just before the link. For an input section it is the pad an earlier
  // walk put in front, which this walk has already passed and set to size 0.
  if (owner != nullptr && owner->kind == lang_padding_statement_enum &&
      stmt_cast<lang_padding_stmt>(owner)->output_section == output_section)
    pad = stmt_cast<lang_padding_stmt>(owner);
  else if (*ptr != nullptr && (*ptr)->kind == lang_padding_statement_enum &&
           stmt_cast<lang_padding_stmt>(*ptr)->output_section == output_section)
    pad = stmt_cast<lang_padding_stmt>(*ptr);
  else {
    pad = static_cast<lang_padding_stmt *>(stat_alloc(sizeof *pad));
    // The new statement takes over the old target of the link, so it lands in front of whatever
    // *ptr pointed to.
    pad->header.next = *ptr;
    *ptr = &pad->header;
    pad->header.kind = lang_padding_statement_enum;
    pad->output_section = output_section;
    pad->fill = fill != nullptr ? fill : &zero_fill;
  }
  pad->output_offset = dot - output_section->vma;
  pad->size = size;
  output_section->size += size;
}

// Places one input section at dot, with a pad in front if its alignment needs it, and returns the
// address after it. this_ptr is the link to the statement, since the pad has to be hooked in
// there.
kodo_vma size_input_section(lang_statement **this_ptr, lang_statement *owner, lang_output_section_stmt *os,
                            lang_fill *fill, kodo_vma dot) {
  kodo_section *i = stmt_cast<lang_input_section_stmt>(*this_ptr)->section;
  lang_input_stmt *in = i->owner != nullptr ? static_cast<lang_input_stmt *>(i->owner->user_data) : nullptr;
  if ((in == nullptr || !in->just_syms) && (i->flags & SEC_EXCLUDE) == 0) {
    // A subsection alignment given for the output section replaces the input section's own, even
    // when it is lower; -1 means none was given.
    if (os->subsection_alignment != -1) i->alignment_power = static_cast<unsigned int>(os->subsection_alignment);
    kodo_section *o = os->section;
    // The output section must be aligned at least as strictly as its strictest member. Its start
    // has already been chosen in this walk, so a rise here is seen only when the next walk picks
    // the start.
    if (o->alignment_power < i->alignment_power) o->alignment_power = i->alignment_power;
    uint32_t alignment_needed = static_cast<uint32_t>(align_power(dot, i->alignment_power) - dot);
    if (alignment_needed != 0) {
      // With dot at 0x1003 and power 3, five units of padding go in and the section starts at
      // 0x1008.
      insert_pad(this_ptr, owner, fill, TO_SIZE(alignment_needed), o, dot);
      dot += alignment_needed;
    }
    i->output_offset = dot - o->vma;
    dot += TO_ADDR(i->size);
    // The size is computed afresh from dot, which already covers the pad, so the amount insert_pad
    // added is not counted twice.
    o->size = TO_SIZE(dot - o->vma);
  } else if (in != nullptr && in->just_syms)
    i->output_offset = i->vma - os->section->vma;
  else
    /* An excluded section takes no room; it stands where dot is, so that
       the map and anything defined in it see that address.  */
    i->output_offset = dot - os->section->vma;
  return dot;
}

kodo_vma lang_size_sections_1(lang_statement **prev, lang_output_section_stmt *os, lang_fill *fill, kodo_vma dot,
                              bool *relax, bool check_regions);

/* The section whose distance between address and load address the orphan
   OS keeps, or none when that section holds nothing that is loaded.  */
const kodo_section *load_followed(const lang_output_section_stmt *os) {
  const lang_output_section_stmt *prev = os->load_follows;
  const kodo_section *psec = prev != nullptr ? prev->section : nullptr;
  // The load address of the followed section can be used only after size_output_section has
  // settled it, which processed_lma records.
  if (psec == nullptr || prev->ignored || !prev->processed_lma || (psec->flags & SEC_LOAD) == 0 || psec->size == 0)
    return nullptr;
  return psec;
}

// Works in a fixed order: start address, children, rounding of the size, load address, then the
// regions. The children need the start to compute their offsets, and the load address and region
// updates need the final size.
void size_output_section(lang_output_section_stmt *os, kodo_vma *dotp, bool *relax, bool check_regions) {
  kodo_vma dot = *dotp;
  kodo_vma newdot = 0;

  // An address expression sees the incoming dot and replaces it. While the phase is phase_mark an
  // invalid result is let pass and dot stays as the expression left it.
  if (os->addr_tree != nullptr) {
    os->processed_vma = 0;
    exp_fold_tree(os->addr_tree, kodo_abs_section_ptr, &dot);
    if (expld.result.valid)
      dot = expld.result.value + expld.result.section->vma;
    else if (expld.phase != phase_mark)
      einfo(_("%F%S: non constant or forward reference address expression for section %s\n"), os->name);
  }
  *dotp = dot;
  kodo_section *osec = os->section;
  // A statement without a section places nothing, yet the address expression has already moved the
  // caller's dot.
  if (osec == nullptr) return;

  kodo_vma move = 0;
  kodo_vma unaligned = 0; /* where the region left the section, before its alignment */
  if (kodo_is_abs_section(osec)) {
    LNK_ASSERT(osec->vma == 0);
    newdot = 0;
  } else {
    int section_alignment = 0;
    if (os->addr_tree == nullptr) {
      // An allocated or loaded section still in the default region is looked up again, as is one
      // with no region at all.
      if (os->region == nullptr || ((osec->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && is_default_region(os->region)))
        os->region = lang_memory_default(osec);
      // The complaint is for scripts that define a region of their own but leave this section
      // outside it. region_reported limits it to one message per output section, however many
      // walks there are.
      if (!os->ignored && !ignore_section(osec) && !link_info.relocatable && check_regions &&
          is_default_region(os->region) && lang_memory_region_list != nullptr &&
          (!is_default_region(lang_memory_region_list) || lang_memory_region_list->next != nullptr) &&
          expld.phase != phase_mark && !os->region_reported) {
        os->region_reported = 1;
        if (command_line.check_section_addresses)
          einfo(_("%P%F: error: no memory region specified for loadable section `%s'\n"), osec->name);
        else
          einfo(_("%P: warning: no memory region specified for loadable section `%s'\n"), osec->name);
      }
      // The region's current address is where the last section placed in it ended, as set further
      // down.
      newdot = os->region->current;
      unaligned = newdot;
      section_alignment = static_cast<int>(osec->alignment_power);
    } else {
      // With an explicit address only the alignment asked for in the script applies, not the one
      // gathered from the input sections.
      newdot = dot;
      section_alignment = os->section_alignment;
    }
    if (section_alignment > 0) {
      kodo_vma savedot = newdot;
      newdot = align_power(newdot, static_cast<unsigned int>(section_alignment));
      if (newdot != savedot && (config.warn_section_align || os->addr_tree != nullptr) && expld.phase != phase_mark)
        einfo(_("%P: warning: changing start of section %s by %lu bytes\n"), os->name,
              static_cast<unsigned long>(newdot - savedot));
    }
    // Must be taken before vma is overwritten, since the old value is the address from the walk
    // before.
    move = distance(newdot, osec->vma);
    osec->vma = newdot;
    // The load address starts out equal to the address and stays so unless one of the cases below
    // changes it.
    osec->lma = newdot;
    osec->vma_set = 1;
    osec->output_offset = 0;
  }
  // The walk of the children reads this for each input section, so it has to be set before the
  // recursion.
  output_section_move = move;
  note_move(move);

  lang_size_sections_1(&os->children.head, os, os->fill, newdot, relax, check_regions);
  os->processed_vma = 1;

  if (kodo_is_abs_section(osec) || os->ignored)
    LNK_ASSERT(osec->size == 0);
  else {
    dot = osec->vma;
    kodo_vma block = os->block_value;
    // Rounds the end address, not the size, up to a multiple of block, which must be a power of
    // two. A section at 0x1000 of size 0x123 with block 0x100 ends at 0x1200 and gets size 0x200.
    kodo_vma after = (dot + TO_ADDR(osec->size) + block - 1) & -block;
    osec->size = TO_SIZE(after - osec->vma);
  }

  lang_memory_region *r = os->region;
  // A section with an explicit address may have no region; the default one then supplies last_os
  // for the load address.
  if (r == nullptr) r = lang_memory_region_lookup("*default*", false);

  // An explicit load address wins over a load region, which wins over the distance kept from the
  // last section in the region.
  if (os->load_base != nullptr)
    osec->lma = exp_get_abs_int(os->load_base, 0, "load base");
  else if (os->lma_region != nullptr) {
    kodo_vma lma = os->lma_region->current;
    if (const kodo_section *prev = load_followed(os)) {
      /* Loaded as far from its address as the section it follows, or it
         would not be where the program looks once the segment is loaded;
         the region must still be free there.  */
      kodo_vma same = osec->vma - (prev->vma - prev->lma);
      if (same < lma && check_regions)
        einfo(_("%F%P: orphan section `%s' cannot follow `%s' at load address 0x%V: region `%s' is in use there\n"),
              osec->name, prev->name, same, os->lma_region->names.name);
      lma = same;
    } else if (os->load_follows != nullptr)
      lma += osec->vma - unaligned;
    else if (os->section_alignment != -1)
      lma = align_power(lma, static_cast<unsigned int>(os->section_alignment));
    osec->lma = lma;
  } else if (r->last_os != nullptr && (osec->flags & SEC_ALLOC) != 0) {
    kodo_section *last = r->last_os->section;
    // A section that lies wholly below the last one does not inherit its distance and keeps its
    // load address equal to its address. The warning comes only if the last section had a distance
    // to inherit.
    if (dot < last->vma && osec->size != 0 && dot + osec->size <= last->vma) {
      if (last->vma != last->lma) einfo(_("%P: warning: dot moved backwards before `%s'\n"), os->name);
    } else {
      kodo_vma lma;
      // Overlay sections share addresses, so their load addresses have to follow one another by
      // size instead of by address.
      if (os->sectype == overlay_section)
        lma = last->lma + last->size;
      else
        lma = dot + last->lma - last->vma;
      if (os->section_alignment != -1) lma = align_power(lma, static_cast<unsigned int>(os->section_alignment));
      osec->lma = lma;
    }
  }
  os->processed_lma = 1;

  // Absolute and ignored sections leave the regions and last_os as they were and do not advance
  // dot.
  if (kodo_is_abs_section(osec) || os->ignored) {
    *dotp = dot;
    return;
  }

  // Chooses which section later ones take their load distance from. An empty section qualifies
  // only if it is the first to set such a distance or does not lie below the current last_os;
  // sections with a load region are left out because their load address comes from there.
  if (((osec->flags & SEC_HAS_CONTENTS) != 0 || (osec->flags & SEC_THREAD_LOCAL) == 0) &&
      (osec->flags & SEC_ALLOC) != 0 &&
      (osec->size != 0 || (r->last_os == nullptr && osec->vma != osec->lma) ||
       (r->last_os != nullptr && dot >= r->last_os->section->vma)) &&
      os->lma_region == nullptr && !link_info.relocatable)
    r->last_os = os;

  /* A .tbss takes no room.  */
  if ((osec->flags & SEC_HAS_CONTENTS) != 0 || (osec->flags & SEC_THREAD_LOCAL) == 0 || link_info.relocatable)
    dot += TO_ADDR(osec->size);

  // Evaluated before the region is updated, so that a change it makes to dot also moves the start
  // of the next section in that region.
  if (os->update_dot_tree != nullptr) exp_fold_tree(os->update_dot_tree, kodo_abs_section_ptr, &dot);

  if (os->region != nullptr && ((osec->flags & SEC_NEVER_LOAD) == 0 || (osec->flags & (SEC_LOAD | SEC_ALLOC)) != 0)) {
    os->region->current = dot;
    if (check_regions) os_region_check(os, os->region, os->addr_tree, osec->vma);
    // A separate load region advances by the load address and size, and only for loaded sections.
    // When both regions are the same one, the update above has already moved it.
    if (os->lma_region != nullptr && os->lma_region != os->region && (osec->flags & SEC_LOAD) != 0) {
      os->lma_region->current = osec->lma + TO_ADDR(osec->size);
      if (check_regions) os_region_check(os, os->lma_region, nullptr, osec->lma);
    }
  }
  *dotp = dot;
}

/* The walks over long lists of input sections ask for the sections a few
   statements ahead, so that they wait less on memory: the head of each
   section's record, with its flags, output section and owner (each
   section is sized within its file and relaxed by its file's target).  */
constexpr int walk_ahead = 8;

// Gives the statement eight places on, or null for a shorter list; walk_prefetch then moves it one
// step per statement.
lang_statement *walk_start_ahead(lang_statement *s) {
  for (int k = 0; k < walk_ahead && s != nullptr; k++) s = s->next;
  return s;
}

// This is only a hint: the distance may drift as pads are added to the list without changing any
// result.
lang_statement *walk_prefetch(lang_statement *ahead) {
  if (ahead == nullptr) return nullptr;
  if (ahead->kind == lang_input_section_enum) {
    kodo_prefetch_section(stmt_cast<lang_input_section_stmt>(ahead)->section);
  }
  return ahead->next;
}

// Sizes one list of statements starting at dot and returns the address after it. It carries prev,
// the link that leads to s, and owner, the statement holding that link, because a pad may have to
// go in before s. Nested lists recurse with the same output section.
kodo_vma lang_size_sections_1(lang_statement **prev, lang_output_section_stmt *os, lang_fill *fill, kodo_vma dot,
                              bool *relax, bool check_regions) {
  lang_statement *owner = nullptr;
  lang_statement *ahead = walk_start_ahead(*prev);
  for (lang_statement *s = *prev; s != nullptr; s = s->next) {
    ahead = walk_prefetch(ahead);
    switch (s->kind) {
      case lang_output_section_statement_enum:
        size_output_section(stmt_cast<lang_output_section_stmt>(s), &dot, relax, check_regions);
        break;
      case lang_constructors_statement_enum:
        dot = lang_size_sections_1(&constructor_list.head, os, fill, dot, relax, check_regions);
        break;
      case lang_data_statement_enum: {
        lang_data_stmt *d = stmt_cast<lang_data_stmt>(s);
        d->output_offset = dot - os->section->vma;
        // The section and offset are recorded for later use; the value itself is stored by
        // lang_do_assignments_1.
        d->output_section = os->section;
        exp_fold_tree(d->exp, kodo_abs_section_ptr, &dot);
        unsigned int size = data_size(d->type, "lang_size_sections_1");
        // An item smaller than one address unit still takes a whole unit, or dot would not advance
        // for it.
        if (size < TO_SIZE(1)) size = static_cast<unsigned int>(TO_SIZE(1));
        dot += TO_ADDR(size);
        os->section->size += size;
      } break;
      case lang_reloc_statement_enum: {
        lang_reloc_stmt *r = stmt_cast<lang_reloc_stmt>(s);
        r->output_offset = dot - os->section->vma;
        r->output_section = os->section;
        unsigned int size = kodo_get_reloc_size(r->howto);
        dot += TO_ADDR(size);
        os->section->size += size;
      } break;
      case lang_wild_statement_enum:
        dot = lang_size_sections_1(&stmt_cast<lang_wild_stmt>(s)->children.head, os, fill, dot, relax, check_regions);
        break;
      case lang_object_symbols_statement_enum: link_info.create_object_symbols_section = os->section; break;
      case lang_output_statement_enum:
      case lang_target_statement_enum: break;
      case lang_input_section_enum: {
        kodo_section *i = stmt_cast<lang_input_section_stmt>(s)->section;
        // Relaxation may change the section's size, so it runs before the section is placed. A
        // null relax asks for plain sizing.
        if (relax != nullptr) {
          bool again = false;
          if (!i->owner->target->relax_section(i->owner, i, &link_info, &again))
            einfo(_("%P%F: can't relax section: %E\n"));
          // The flag is only set here, not cleared, so one section asking is enough for another
          // trip.
          if (again) *relax = true;
        }
        // Saved because size_input_section overwrites it, and the move is measured against the old
        // offset.
        kodo_vma offset = i->output_offset;
        dot = size_input_section(prev, owner, os, os->fill, dot);
        /* Its address moves with its output section's and its offset.  */
        if (i->output_section == os->section)
          note_move(output_section_move + distance(i->output_offset, offset));
        else
          note_move(kodo_vma(1) << 40);
      } break;
      case lang_input_statement_enum: break;
      case lang_fill_statement_enum:
        stmt_cast<lang_fill_stmt>(s)->output_section = os->section;
        // The new fill holds for the statements after it in this list and the lists nested in
        // them, not for the caller's list.
        fill = stmt_cast<lang_fill_stmt>(s)->fill;
        break;
      case lang_assignment_statement_enum: {
        // The expression works on a copy, so that an assignment to dot shows up as a difference
        // between the two.
        kodo_vma newdot = dot;
        exp_tree *tree = stmt_cast<lang_assignment_stmt>(s)->exp;
        // Cleared first so that a nonzero value afterwards can only come from this expression.
        expld.dataseg.relro = 0;
        exp_fold_tree(tree, os->section, &newdot);
        /* The data segment has one start and one end of its relro part:
           a script that marks either in two statements is refused.  */
        if (expld.dataseg.relro == 1) {
          // The statement is remembered, not just the fact, since each walk meets the same one
          // again and that must not count as a second use.
          if (expld.dataseg.relro_start_stat == nullptr)
            expld.dataseg.relro_start_stat = s;
          else if (expld.dataseg.relro_start_stat != s) {
            lineno = tree->lineno;
            einfo(_("%F%S: DATA_SEGMENT_ALIGN used more than once\n"));
          }
        } else if (expld.dataseg.relro == 2) {
          if (expld.dataseg.relro_end_stat == nullptr)
            expld.dataseg.relro_end_stat = s;
          else if (expld.dataseg.relro_end_stat != s) {
            lineno = tree->lineno;
            einfo(_("%F%S: DATA_SEGMENT_RELRO_END used more than once\n"));
          }
        }
        expld.dataseg.relro = 0;
        if ((tree->kind == node_provided || tree->kind == node_assign) && strcmp(tree->u.assign.dst, ".") != 0)
          os->section_relative_symbol = 1;
        if (!os->ignored) {
          // Outside output sections an assignment to dot moves the default region, which is where
          // the next section without an address or region of its own starts.
          if (os == abs_output_section)
            lang_memory_region_lookup("*default*", false)->current = newdot;
          else if (newdot != dot) {
            /* The pad goes after the assignment, which may read dot.  */
            insert_pad(&s->next, s, fill, TO_SIZE(newdot - dot), os->section, dot);
            // Steps onto the pad just sized; otherwise the loop would reach it next and set its
            // size back to 0.
            s = s->next;
            // A section holding nothing but a gap still needs room in memory, so it must count as
            // allocated.
            if ((os->flags & SEC_NEVER_LOAD) == 0) os->section->flags |= SEC_ALLOC;
          }
          dot = newdot;
        }
      } break;
      case lang_padding_statement_enum: {
        lang_padding_stmt *pad = stmt_cast<lang_padding_stmt>(s);
        // Drops the size from the walk before. If the next input section still needs alignment,
        // insert_pad finds this statement as owner and sets the size again; if not, the pad stays
        // empty.
        pad->size = 0;
        pad->output_offset = dot - os->section->vma;
      } break;
      case lang_group_statement_enum:
        dot = lang_size_sections_1(&stmt_cast<lang_group_stmt>(s)->children.head, os, fill, dot, relax, check_regions);
        break;
      case lang_insert_statement_enum:
      case lang_address_statement_enum: break;
      default: FAIL();
    }
    prev = &s->next;
    owner = s;
  }
  return dot;
}

// Follows the same path as lang_size_sections_1 but takes section addresses and sizes as they are,
// and evaluates expressions with dot at each statement's place. Data values and reloc addends are
// stored here.
kodo_vma lang_do_assignments_1(lang_statement *s, lang_output_section_stmt *current_os, lang_fill *fill, kodo_vma dot) {
  lang_statement *ahead = walk_start_ahead(s);
  for (; s != nullptr; s = s->next) {
    ahead = walk_prefetch(ahead);
    switch (s->kind) {
      case lang_constructors_statement_enum:
        dot = lang_do_assignments_1(constructor_list.head, current_os, fill, dot);
        break;
      case lang_output_section_statement_enum: {
        lang_output_section_stmt *os = stmt_cast<lang_output_section_stmt>(s);
        if (os->section != nullptr && !os->ignored) {
          dot = os->section->vma;
          // The dot returned is dropped. The end is taken from the section's size, which includes
          // the rounding to block_value that the children do not show.
          lang_do_assignments_1(os->children.head, os, os->fill, dot);
          if ((os->section->flags & SEC_HAS_CONTENTS) != 0 || (os->section->flags & SEC_THREAD_LOCAL) == 0 ||
              link_info.relocatable)
            dot += TO_ADDR(os->section->size);
        }
        // Runs even when the section is missing or ignored, so its effect on dot is not lost.
        if (os->update_dot_tree != nullptr) exp_fold_tree(os->update_dot_tree, kodo_abs_section_ptr, &dot);
      } break;
      case lang_wild_statement_enum:
        dot = lang_do_assignments_1(stmt_cast<lang_wild_stmt>(s)->children.head, current_os, fill, dot);
        break;
      case lang_data_statement_enum: {
        lang_data_stmt *d = stmt_cast<lang_data_stmt>(s);
        exp_fold_tree(d->exp, kodo_abs_section_ptr, &dot);
        if (expld.result.valid)
          d->value = expld.result.value + expld.result.section->vma;
        else
          einfo(_("%F%P: invalid data statement\n"));
        unsigned int size = data_size(d->type, "lang_do_assignments_1");
        if (size < TO_SIZE(1)) size = static_cast<unsigned int>(TO_SIZE(1));
        dot += TO_ADDR(size);
      } break;
      case lang_reloc_statement_enum: {
        lang_reloc_stmt *r = stmt_cast<lang_reloc_stmt>(s);
        exp_fold_tree(r->addend_exp, kodo_abs_section_ptr, &dot);
        if (expld.result.valid)
          r->addend_value = expld.result.value;
        else
          einfo(_("%F%P: invalid reloc statement\n"));
        dot += TO_ADDR(kodo_get_reloc_size(r->howto));
      } break;
      case lang_input_section_enum: {
        kodo_section *in = stmt_cast<lang_input_section_stmt>(s)->section;
        if ((in->flags & SEC_EXCLUDE) == 0) dot += TO_ADDR(in->size);
      } break;
      case lang_fill_statement_enum: fill = stmt_cast<lang_fill_stmt>(s)->fill; break;
      case lang_assignment_statement_enum:
        exp_fold_tree(stmt_cast<lang_assignment_stmt>(s)->exp, current_os->section, &dot);
        break;
      // Alignment is not worked out again in this walk; the gaps in front of input sections come
      // from the pads that sizing left in the list.
      case lang_padding_statement_enum: dot += TO_ADDR(stmt_cast<lang_padding_stmt>(s)->size); break;
      case lang_group_statement_enum:
        dot = lang_do_assignments_1(stmt_cast<lang_group_stmt>(s)->children.head, current_os, fill, dot);
        break;
      case lang_object_symbols_statement_enum:
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_statement_enum:
      case lang_insert_statement_enum:
      case lang_address_statement_enum: break;
      default: FAIL();
    }
  }
  return dot;
}

void find_relro_section_callback(lang_wild_stmt *, lang_wildcard *, kodo_section *section, lang_input_stmt *,
                                 void *data) {
  // Counts only a nonempty section that takes memory at run time and whose output section really
  // is in the output file.
  if (section->output_section != nullptr && section->output_section->owner == link_info.output_file &&
      (section->output_section->flags & SEC_EXCLUDE) == 0 && !ignore_section(section) && section->size != 0)
    *static_cast<bool *>(data) = true;
}

void lang_find_relro_sections_1(lang_statement *s, bool *has_relro_section) {
  // Once one section is found the answer is known, so nested calls return at once.
  if (*has_relro_section) return;
  for (; s != nullptr; s = s->next) {
    // The end mark is compared by statement, the one recorded during sizing.
    if (s == expld.dataseg.relro_end_stat) break;
    switch (s->kind) {
      case lang_wild_statement_enum:
        walk_wild(stmt_cast<lang_wild_stmt>(s), find_relro_section_callback, has_relro_section);
        break;
      case lang_constructors_statement_enum:
        lang_find_relro_sections_1(constructor_list.head, has_relro_section);
        break;
      case lang_output_section_statement_enum:
        lang_find_relro_sections_1(stmt_cast<lang_output_section_stmt>(s)->children.head, has_relro_section);
        break;
      case lang_group_statement_enum:
        lang_find_relro_sections_1(stmt_cast<lang_group_stmt>(s)->children.head, has_relro_section);
        break;
      default: break;
    }
  }
}

}  // namespace

// Turns the octets per addressable byte into a shift: 4 gives a shift of 2 and 1 gives 0.
void init_opb() {
  unsigned int x = kodo_arch_mach_octets_per_byte(lnkfile_output_architecture, lnkfile_output_machine);
  opb_shift = 0;
  // The test also keeps 0 out of the loop, where it would be halved forever.
  if (x > 1)
    while ((x & 1) == 0) {
      x >>= 1;
      ++opb_shift;
    }
  // What is left after removing the factors of two must be 1, so a count such as 6, which leaves
  // 3, is refused.
  LNK_ASSERT(x == 1 || x == 0);
}

void one_lang_size_sections_pass(bool *relax, bool check_regions) {
  ++lang_statement_iteration;
  // The new walk's moves are counted on top of the total so far, so this must be taken before the
  // first note_move.
  link_info.relax_walk_start = link_info.relax_moved;
  walk_move = 0;
  output_section_move = 0;
  lang_size_sections_1(&statement_list.head, abs_output_section, nullptr, 0, relax, check_regions);
}

// Makes one pass and then looks at the data segment marks its expressions left in expld.dataseg.
// These may call for a second pass with a shifted base, and the read-only-after-relocation case
// for a third. A non-null relax lets each of these passes relax sections.
void lang_size_sections(bool *relax, bool check_regions) {
  expld.phase = phase_allocate;
  expld.dataseg.phase = dataseg_none;
  one_lang_size_sections_pass(relax, check_regions);
  lnk_dataseg &ds = expld.dataseg;
  if (ds.phase == dataseg_end_seen && link_info.relro && ds.relro_end != 0) {
    /* Put the end of the read-only-after-relocation area on a page
       boundary.  */
    ds.phase = dataseg_relro_adjust;
    kodo_vma maxpage = ds.maxpagesize;
    // The lowest allowed base, rounded up to a maximum-size page, is the mark against which a base
    // pushed too high is judged.
    kodo_vma min_base = (ds.min_base + maxpage - 1) & ~(maxpage - 1);
    kodo_vma old_base = ds.base;
    // Moves the base by what the end lacks to a page boundary. With pages of 0x1000 and an end at
    // 0x403e40, the base goes up by 0x1c0 and the end is expected at 0x404000.
    ds.base += (-ds.relro_end) & (ds.pagesize - 1);
    kodo_vma relro_end = (ds.relro_end + ds.pagesize - 1) & ~(ds.pagesize - 1);
    if (min_base + maxpage < ds.base) {
      // Base and expected end go down together, so that the comparison after the pass still holds.
      ds.base -= maxpage;
      relro_end -= maxpage;
    }
    // The pass before has advanced the regions' current addresses; without a reset the sections
    // would be placed after their own earlier copies.
    lang_reset_memory_regions();
    one_lang_size_sections_pass(relax, check_regions);
    if (ds.relro_end > relro_end) {
      /* Section alignments in the area made the end overshoot: start
         a little lower so that they fit.  */
      unsigned int max_alignment_power = 0;
      // Finds the strictest alignment inside the area, the amount by which the start is lowered.
      for (kodo_section *sec = link_info.output_file->sections; sec != nullptr; sec = sec->next)
        if (sec->vma >= ds.base && sec->vma < ds.relro_end && sec->alignment_power > max_alignment_power)
          max_alignment_power = sec->alignment_power;
      kodo_vma step = max_alignment_power < 64 ? kodo_vma(1) << max_alignment_power : 0;
      if (step < ds.pagesize) {
        // The base must not fall below that of the first pass, so it goes up a page first. With
        // pages of 0x1000, an old base of 0x5000, a base of 0x5010 and a step of 0x20, it becomes
        // 0x5ff0.
        if (ds.base - step < old_base) ds.base += ds.pagesize;
        ds.base -= step;
        lang_reset_memory_regions();
        one_lang_size_sections_pass(relax, check_regions);
      }
    }
    link_info.relro_start = ds.base;
    // Takes the end from the last pass made, not the one predicted above.
    link_info.relro_end = ds.relro_end;
  } else if (ds.phase == dataseg_end_seen && ds.pagesize != 0) {
    /* See whether a page of the data segment can be saved.  */
    kodo_vma first = (-ds.base) & (ds.pagesize - 1);
    // Adds the part of the first page from base onward to the used part of the last page. With
    // pages of 0x1000, a base of 0x1e00 and an end of 0x3100, these are 0x200 and 0x100, which fit
    // in one page, so another pass is worth making.
    kodo_vma last = ds.end & (ds.pagesize - 1);
    if (first != 0 && last != 0 && (ds.base & ~(ds.pagesize - 1)) != (ds.end & ~(ds.pagesize - 1)) &&
        first + last <= ds.pagesize) {
      ds.phase = dataseg_adjust;
      lang_reset_memory_regions();
      one_lang_size_sections_pass(relax, check_regions);
    }
  }
  // Set on every path, so expressions evaluated after sizing are in the final phase.
  expld.phase = phase_final;
}

// Runs the requested number of relaxation passes, each repeated until no section asks for another
// trip, then a last layout without relaxation. need_layout asks for that layout even when
// relaxation is off.
void lang_relax_sections(bool need_layout) {
  if (relaxation_enabled()) {
    // relax_pass holds the requested count on entry and is then reused as the number of the pass
    // going on, so the count has to be copied first.
    int passes = link_info.relax_pass;
    link_info.relax_pass = 0;
    while (passes-- > 0) {
      bool relax_again;
      // Starts at -1 because the loop increments it first, which makes the first trip of each pass
      // number 0.
      link_info.relax_trip = -1;
      do {
        ++link_info.relax_trip;
        // Symbols must have the values of the latest layout before sections are relaxed against
        // them.
        lang_do_assignments();
        lang_reset_memory_regions();
        relax_again = false;
        // Region checks are off while sizes may still change; the layout at the end makes them on
        // the settled addresses.
        lang_size_sections(&relax_again, false);
      } while (relax_again);
      ++link_info.relax_pass;
    }
    need_layout = true;
  }
  if (need_layout) {
    lang_do_assignments();
    lang_reset_memory_regions();
    lang_size_sections(nullptr, true);
  }
}

void lang_do_assignments() {
  ++lang_statement_iteration;
  lang_do_assignments_1(statement_list.head, abs_output_section, nullptr, 0);
}

// Needs the start and end statements that sizing records, so it has to run after it. If there is
// no start statement or the area holds nothing that counts, the relro request is dropped.
void lang_find_relro_sections() {
  bool has_relro_section = false;
  lang_find_relro_sections_1(expld.dataseg.relro_start_stat, &has_relro_section);
  if (!has_relro_section) link_info.relro = 0;
}

// Gives values to references such as .startof..text and .sizeof..text. Only symbols already in the
// table and still undefined are touched, so a definition from the input is kept and unused names
// are not added.
void lang_set_startof() {
  if (link_info.relocatable) return;
  for (kodo_section *s = link_info.output_file->sections; s != nullptr; s = s->next) {
    char *buf = concat(".startof.", s->name, nullptr);
    kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, buf, false, false, true);
    if (h != nullptr && h->type == kodo_link_hash_undefined) {
      h->type = kodo_link_hash_defined;
      h->u.def.value = s->vma;
      // The address is already absolute, so the symbol is tied to the absolute section and no
      // section address is added to it.
      h->u.def.section = kodo_abs_section_ptr;
    }
    free(buf);
    buf = concat(".sizeof.", s->name, nullptr);
    h = kodo_link_hash_lookup(link_info.hash, buf, false, false, true);
    if (h != nullptr && h->type == kodo_link_hash_undefined) {
      h->type = kodo_link_hash_defined;
      h->u.def.value = TO_ADDR(s->size);
      h->u.def.section = kodo_abs_section_ptr;
    }
    free(buf);
  }
}

namespace {

/* The last address of SIZE units from START, START itself when empty.  */
kodo_vma last_address(kodo_vma start, kodo_vma size) { return size == 0 ? start : start + size - 1; }

/* A part of a section's load addresses as the output holds them: a range
   that runs past the top of the address space goes on from 0.  */
struct loaded_range {
  // Kept with each range so that the two halves of a wrapped section are not reported as
  // overlapping each other.
  kodo_section *section;
  // Both ends are inclusive, which lets a range reach the top address without its end overflowing.
  kodo_vma start, end;
};

}  // namespace

// Reports each section whose size, address or load address does not fit the output's address
// width, and returns false if there was one. It goes on after a failure, so that one run shows
// them all.
bool lang_check_section_ranges() {
  kodo_file *out = link_info.output_file;
  unsigned int bits = kodo_address_bits(out);
  bool fits = true;
  for (kodo_section *s = out->sections; s != nullptr; s = s->next) {
    kodo_vma size = TO_ADDR(s->size);
    if (!kodo_value_fits(s->size, bits)) {
      einfo(_("%X%P: section %s size %V does not fit in %u bits\n"), s->name, s->size, bits);
      fits = false;
      // With a size that does not fit, the range checks below would only repeat the complaint.
      continue;
    }
    if ((s->flags & SEC_ALLOC) == 0) continue;
    if (!kodo_range_fits(s->vma, size, bits)) {
      einfo(_("%X%P: section %s at [%V,%V] does not fit in %u bits\n"), s->name, s->vma, last_address(s->vma, size),
            bits);
      fits = false;
    }
    // A load address equal to the address has just been checked.
    if (s->lma != s->vma && !kodo_range_fits(s->lma, size, bits)) {
      einfo(_("%X%P: section %s loaded at [%V,%V] does not fit in %u bits\n"), s->name, s->lma,
            last_address(s->lma, size), bits);
      fits = false;
    }
  }
  return fits;
}

void lang_check_section_addresses() {
  kodo_file *out = link_info.output_file;
  if (out->section_count <= 1) return;
  /* Overlaps are found among the addresses the output holds, so that a
     section that wraps around its address space meets the ones it lands
     on.  */
  unsigned int bits = kodo_address_bits(out);
  kodo_vma top = kodo_address_max(bits);
  std::vector<loaded_range> ranges;
  size_t loaded = 0;
  for (kodo_section *s = out->sections; s != nullptr; s = s->next) {
    if ((s->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD) || (s->flags & SEC_NEVER_LOAD) != 0 ||
        s->size == 0)
      continue;
    // Counts sections, not ranges, since a single wrapped section gives two ranges but has nothing
    // to overlap.
    loaded++;
    kodo_vma size = TO_ADDR(s->size);
    // With 32 bits, a load address of 0xfffff000 and a size of 0x2000, the end wraps to 0xfff.
    // That is below the start, so the section becomes [0xfffff000,0xffffffff] and [0,0xfff].
    kodo_vma start = s->lma & top, end = (s->lma + size - 1) & top;
    // A section as large as the address space covers all of it. This is tested first because its
    // masked end can lie above its start and look like a short range.
    if (size - 1 >= top)
      ranges.push_back({s, 0, top});
    else if (end < start) {
      ranges.push_back({s, start, top});
      ranges.push_back({s, 0, end});
    } else
      ranges.push_back({s, start, end});
  }
  if (loaded < 2) return;
  std::sort(ranges.begin(), ranges.end(), [](const loaded_range &a, const loaded_range &b) {
    if (a.start != b.start) return a.start < b.start;
    // Ranges with the same start are ordered by section id, so the messages come out in the same
    // order on each run.
    return a.section->id < b.section->id;
  });
  // Neighbours are enough to detect a clash: if a range reaches a later one, it also reaches the
  // one right after it, which starts no higher.
  for (size_t i = 1; i < ranges.size(); ++i) {
    const loaded_range &p = ranges[i - 1], &s = ranges[i];
    if (s.section != p.section && s.end >= p.start && s.start <= p.end)
      einfo(_("%X%P: section %s loaded at [%V,%V] overlaps section %s loaded at [%V,%V]\n"), s.section->name, s.start,
            s.end, p.section->name, p.start, p.end);
  }
  // The excess is how far the current address lies past the region's end: an origin of 0x1000, a
  // length of 0x200 and a current address of 0x1230 give 48 bytes.
  for (lang_memory_region *m = lang_memory_region_list; m != nullptr; m = m->next)
    if (m->had_full_message)
      einfo(_("%X%P: region `%s' overflowed by %ld bytes\n"), m->names.name,
            static_cast<long>(m->current - (m->origin + m->length)));
}
