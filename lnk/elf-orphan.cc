/* Orphan placement of the ELF emulation: next to a like-named section of a
   compatible type, else after an anchor chosen by the orphan's kind.  */
#include "kodo/elf-kodo.h"
#include "kodo/elf-link.h"

#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/ppc32elf.h"

namespace {

// Gives an input section that no statement has claimed a place among the output sections.
// vlkelf32ppc_place_orphan first tries to join an output section of the same name; failing that,
// it sorts the section by flags and type into a row of the hold table, whose output section
// becomes the anchor handed to lang_insert_orphan. These enumerators index that table, so both
// must keep the same order. The rows persist between calls: init_hold fills them once, for the
// first orphan that needs them, and a row still without an anchor is searched again when chosen.
enum orphan_row {
  orphan_text = 0,
  orphan_rodata,
  orphan_data,
  orphan_bss,
  orphan_rel,
  orphan_interp,
  orphan_sdata,
  orphan_nonalloc
};

// Each row names its usual anchor and the flags that init_hold gives to an anchor without flags.
// The nameless row after .bss is for relocation sections, whose anchor comes from output_rel_find;
// the last row gets its name and anchor in init_hold.
lang_orphan_place hold[] = {
    {".text", SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE, nullptr, nullptr, nullptr, nullptr},
    {".rodata", SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA, nullptr, nullptr, nullptr, nullptr},
    {".data", SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA, nullptr, nullptr, nullptr, nullptr},
    {".bss", SEC_ALLOC, nullptr, nullptr, nullptr, nullptr},
    {nullptr, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA, nullptr, nullptr, nullptr, nullptr},
    {".interp", SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA, nullptr, nullptr, nullptr, nullptr},
    {".sdata", SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_SMALL_DATA, nullptr, nullptr, nullptr, nullptr},
    {nullptr, SEC_HAS_CONTENTS, nullptr, nullptr, nullptr, nullptr},
};

bool orphan_init_done;

unsigned int section_type(const kodo_section *s) {
  if (s->owner == nullptr || !is_elf_file(s->owner) || s->format_data == nullptr) return SHT_NULL;
  return elf_sec_data(s)->this_hdr.sh_type;
}

void init_hold() {
  for (lang_orphan_place &ho : hold)
    if (ho.name != nullptr) {
      ho.os = lang_output_section_find(ho.name);
      if (ho.os != nullptr && ho.os->flags == 0) ho.os->flags = ho.flags;
    }
  /* Non-allocated orphans go before the first debugging section or
     .comment after .bss.  */
  lang_output_section_stmt *lookup =
      hold[orphan_bss].os != nullptr ? hold[orphan_bss].os : lang_output_section_statement.head;
  // Without a hit the loop ends with a null lookup and the row gets no anchor yet, so the
  // placement code looks for .comment again by name.
  for (; lookup != nullptr; lookup = lookup->next)
    if ((lookup->section != nullptr && (lookup->section->flags & SEC_DEBUGGING) != 0) ||
        strcmp(lookup->name, ".comment") == 0)
      break;
  hold[orphan_nonalloc].os = lookup != nullptr ? lookup->prev : nullptr;
  // The name also keeps this row apart from the relocation row, which the placement code
  // recognises by its null name.
  hold[orphan_nonalloc].name = ".comment";
  orphan_init_done = true;
}

/* The relocation section that a relocation orphan follows.  */
lang_output_section_stmt *output_rel_find(const kodo_section *sec, bool isdyn) {
  lang_output_section_stmt *last = nullptr, *last_alloc = nullptr;
  lang_output_section_stmt *last_ro_alloc = nullptr, *last_rel = nullptr;
  lang_output_section_stmt *last_rel_alloc = nullptr;
  // The fifth character tells the two kinds apart: it is 'a' in .rela.text and '.' in .rel.text.
  bool rela = strlen(sec->name) > 4 && sec->name[4] == 'a';
  for (lang_output_section_stmt *lookup = lang_output_section_statement.head; lookup != nullptr;
       lookup = lookup->next) {
    if (lookup->constraint >= 0 && strncmp(lookup->name, ".rel", 4) == 0) {
      bool lookrela = lookup->name[4] == 'a';
      // For dynamic relocations the walk ends at the first .rel section, before recording it, so
      // the result is the last read-only allocated section ahead of it, or else one of the weaker
      // fallbacks.
      if (isdyn) break;
      if (strcmp(".plt", lookup->name + 4 + (lookrela ? 1 : 0)) == 0) break;
      // A section of the same kind wins over the other kind, which counts only while nothing is
      // recorded. For a .rela orphan and the list .rel.a, .rela.b, .rel.c, last_rel goes from
      // .rel.a to .rela.b and stays there.
      if (rela == lookrela || last_rel == nullptr) last_rel = lookup;
      if ((rela == lookrela || last_rel_alloc == nullptr) && lookup->section != nullptr &&
          (lookup->section->flags & SEC_ALLOC) != 0)
        last_rel_alloc = lookup;
    }
    last = lookup;
    if (lookup->section != nullptr && (lookup->section->flags & SEC_ALLOC) != 0) {
      last_alloc = lookup;
      if ((lookup->section->flags & SEC_READONLY) != 0) last_ro_alloc = lookup;
    }
  }
  if (last_rel_alloc != nullptr) return last_rel_alloc;
  if (last_rel != nullptr) return last_rel;
  if (last_ro_alloc != nullptr) return last_ro_alloc;
  if (last_alloc != nullptr) return last_alloc;
  return last;
}

bool is_group_member(const kodo_section *s) { return s->owner->target->is_group_section(s->owner, s); }

/* The first output section called NAME that holds no group's members, or
   null.  */
lang_output_section_stmt *first_outside_groups(const char *name) {
  // A statement at the head of the list is passed over, because the caller inserts after os->prev.
  for (lang_output_section_stmt *os = lang_output_section_find(name); os != nullptr;
       os = next_matching_output_section_statement(os, 0))
    if (os->section != nullptr && !is_group_member(os->section) && os->prev != nullptr) return os;
  return nullptr;
}

}  // namespace

lang_output_section_stmt *vlkelf32ppc_place_orphan(kodo_section *s, const char *secname, int constraint) {
  bool iself = s->owner->target->family == kodo_family_elf;
  unsigned int sh_type = iself ? section_type(s) : SHT_NULL;
  bool isdyn = false;

  if (!link_info.relocatable && link_info.combreloc && (s->flags & SEC_ALLOC) != 0) {
    if (iself) {
      if (sh_type == SHT_RELA)
        secname = ".rela.dyn", isdyn = true;
      else if (sh_type == SHT_REL)
        secname = ".rel.dyn", isdyn = true;
    } else if (strncmp(secname, ".rel", 4) == 0) {
      secname = secname[4] == 'a' ? ".rela.dyn" : ".rel.dyn";
      isdyn = true;
    }
  }

  if (constraint == 0) {
    lang_output_section_stmt *match_by_name = nullptr;
    for (lang_output_section_stmt *os = lang_output_section_find(secname); os != nullptr;
         os = next_matching_output_section_statement(os, 0)) {
      // The name is taken now, so if no candidate fits, the orphan goes on to lang_insert_orphan
      // as SPECIAL instead of zero.
      constraint = SPECIAL;
      /* A relocatable output keeps a group's members in sections of their
         own: a section outside the group must not join one, or the group
         would take it along.  */
      if (link_info.relocatable && os->section != nullptr && is_group_member(os->section)) continue;
      // The exclusive or leaves a bit where the two differ: an orphan with only SEC_ALLOC does not
      // join a section with SEC_ALLOC and SEC_LOAD, since SEC_LOAD remains.
      if (os->section != nullptr &&
          (os->section->flags == 0 ||
           (_kodo_elf_match_sections_by_type(link_info.output_file, os->section, s->owner, s) &&
            ((s->flags ^ os->section->flags) & (SEC_LOAD | SEC_ALLOC)) == 0))) {
        lang_add_section(&os->children, s, os);
        return os;
      }
      // A statement with no section yet is only a fallback, used after the whole loop has found no
      // compatible section.
      if (os->section == nullptr) match_by_name = os;
    }
    if (match_by_name != nullptr) {
      lang_add_section(&match_by_name->children, s, match_by_name);
      return match_by_name;
    }
  }

  if (link_info.relocatable && constraint == SPECIAL && iself && is_group_member(s))
    if (lang_output_section_stmt *same = first_outside_groups(secname)) {
      /* A group's member of a relocatable link goes just before the
         output section of its name outside any group, so that the final
         link meets a unit's group initialisers (inline variables, template
         members) before the unit's own, as it does without the
         relocatable step.  */
      lang_orphan_place before = {nullptr, 0, nullptr, nullptr, nullptr, nullptr};
      // The local, empty place record keeps this insertion from touching the shared hold rows.
      return lang_insert_orphan(s, secname, constraint, same->prev, &before, nullptr, nullptr);
    }

  if (!orphan_init_done) init_hold();

  if (link_info.executable && !link_info.relocatable && strncmp(s->name, ".gnu.warning.", 13) == 0 &&
      hold[orphan_text].os != nullptr) {
    lang_add_section(&hold[orphan_text].os->children, s, hold[orphan_text].os);
    return hold[orphan_text].os;
  }

  lang_orphan_place *place = nullptr;
  unsigned int flags = s->flags;
  // The order of these tests matters. Small data without load or contents matches the .bss row
  // before the small-data test is reached, and read-only relocations must be caught before the
  // .rodata row. Debugging sections that are not allocated get no row, hence no anchor.
  if ((flags & (SEC_ALLOC | SEC_DEBUGGING)) == 0)
    place = &hold[orphan_nonalloc];
  else if ((flags & SEC_ALLOC) == 0)
    ;
  else if ((flags & SEC_LOAD) != 0 && ((iself && sh_type == SHT_NOTE) || (!iself && strncmp(secname, ".note", 5) == 0)))
    place = &hold[orphan_interp];
  else if ((flags & (SEC_LOAD | SEC_HAS_CONTENTS)) == 0)
    place = &hold[orphan_bss];
  else if ((flags & SEC_SMALL_DATA) != 0)
    place = &hold[orphan_sdata];
  else if ((flags & SEC_READONLY) == 0)
    place = &hold[orphan_data];
  else if (((iself && (sh_type == SHT_RELA || sh_type == SHT_REL)) || (!iself && strncmp(secname, ".rel", 4) == 0)) &&
           (flags & SEC_LOAD) != 0)
    place = &hold[orphan_rel];
  else if ((flags & SEC_CODE) == 0)
    place = &hold[orphan_rodata];
  else
    place = &hold[orphan_text];

  lang_output_section_stmt *after = nullptr;
  if (place != nullptr) {
    if (place->os == nullptr) {
      if (place->name != nullptr)
        place->os = lang_output_section_find(place->name);
      else
        place->os = output_rel_find(s, isdyn);
    }
    after = place->os;
    if (after == nullptr) after = lang_output_section_find_by_flags(s, &place->os, _kodo_elf_match_sections_by_type);
    // The last resort is the head of the list, which is itself null when the list is empty.
    if (after == nullptr) after = lang_output_section_statement.head;
  }
  return lang_insert_orphan(s, secname, constraint, after, place, nullptr, nullptr);
}
