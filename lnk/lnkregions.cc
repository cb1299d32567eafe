/* Memory regions, overlays and program headers.  */
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

// Holds the linker's memory regions, builds overlays and records program headers. Regions sit in
// one list in order of declaration, which lookup, aliasing, default choice and reset walk. An
// overlay needs a fixed order of calls: enter the overlay, enter and leave each section, then
// leave the overlay; file-level variables carry the state between them. Headers queue up in
// lang_new_phdr, and lang_record_phdrs later matches them with output sections and hands them to
// the output file.
lang_memory_region *lang_memory_region_list;
lang_memory_region **lang_memory_region_list_tail = &lang_memory_region_list;

namespace {

const char default_memory_region[] = "*default*";

// Start address for the next overlay member: the script's expression for the first one, then ADDR
// of that first member. Null while no overlay is open.
exp_tree *overlay_vma;
exp_tree *overlay_subalign;
exp_tree *overlay_max;

struct overlay_entry {
  overlay_entry *next;
  lang_output_section_stmt *os;
};
// Newest member first, so the entry with a null next is the first section of the overlay.
overlay_entry *overlay_list;

}  // namespace

// Matches primary names and aliases alike. A miss appends a new region even when create is false;
// create only decides whether a redeclaration or a missing declaration draws the warning. Only a
// null name gives a null result.
lang_memory_region *lang_memory_region_lookup(const char *name, bool create) {
  if (name == nullptr) return nullptr;
  for (lang_memory_region *r = lang_memory_region_list; r != nullptr; r = r->next)
    for (lang_name_list *n = &r->names; n != nullptr; n = n->next)
      if (strcmp(n->name, name) == 0) {
        if (create) einfo(_("%P:%S: warning: redeclaration of memory region `%s'\n"), name);
        return r;
      }
  if (!create && strcmp(name, default_memory_region) != 0)
    einfo(_("%P:%S: warning: memory region `%s' not declared\n"), name);
  lang_memory_region *r = static_cast<lang_memory_region *>(stat_alloc(sizeof *r));
  r->names.name = xstrdup(name);
  r->names.next = nullptr;
  r->next = nullptr;
  r->origin = 0;
  // Together with origin 0 this spans the whole address space, so os_region_check accepts any
  // address until the limits change.
  r->length = ~kodo_vma(0);
  r->current = 0;
  r->last_os = nullptr;
  r->flags = 0;
  r->not_flags = 0;
  r->had_full_message = false;
  *lang_memory_region_list_tail = r;
  lang_memory_region_list_tail = &r->next;
  return r;
}

// Gives a region a further name. The scan does not stop at the target, because the alias must not
// clash with a name of any region. The %F reports have to end the run, as target is dereferenced
// afterwards.
void lang_memory_region_alias(const char *alias, const char *region_name) {
  if (strcmp(region_name, default_memory_region) == 0 || strcmp(alias, default_memory_region) == 0)
    einfo(_("%F%P:%S: error: alias for default memory region\n"));
  lang_memory_region *target = nullptr;
  for (lang_memory_region *r = lang_memory_region_list; r != nullptr; r = r->next)
    for (lang_name_list *n = &r->names; n != nullptr; n = n->next) {
      if (target == nullptr && strcmp(n->name, region_name) == 0) target = r;
      if (strcmp(n->name, alias) == 0) einfo(_("%F%P:%S: error: redefinition of memory region alias `%s'\n"), alias);
    }
  if (target == nullptr)
    einfo(_("%F%P:%S: error: memory region `%s' for alias `%s' does not exist\n"), region_name, alias);
  lang_name_list *n = static_cast<lang_name_list *>(stat_alloc(sizeof *n));
  n->name = xstrdup(alias);
  n->next = target->names.next;
  target->names.next = n;
}

// Adds letters to the accepted set, or to the refused set if invert is true. Bits accumulate over
// calls: "rx" sets SEC_READONLY and SEC_CODE, and a later "w" adds SEC_DATA.
void lang_set_flags(lang_memory_region *region, const char *flags, bool invert) {
  unsigned int *ptr = invert ? &region->not_flags : &region->flags;
  for (; *flags != '\0'; ++flags) switch (*flags) {
      case 'A':
      case 'a': *ptr |= SEC_ALLOC; break;
      case 'R':
      case 'r': *ptr |= SEC_READONLY; break;
      case 'W':
      case 'w': *ptr |= SEC_DATA; break;
      case 'X':
      case 'x': *ptr |= SEC_CODE; break;
      case 'L':
      case 'l':
      case 'I':
      case 'i': *ptr |= SEC_LOAD; break;
      default: einfo(_("%P%F: invalid syntax in flags\n"));
    }
}

// memspec must not be null when a load region is named without an address, since it then goes to
// strcmp. Without a load region, lma_region becomes null.
void lang_get_regions(lang_memory_region **region, lang_memory_region **lma_region, const char *memspec,
                      const char *lma_memspec, bool have_lma, bool have_vma) {
  *lma_region = lang_memory_region_lookup(lma_memspec, false);
  /* A section that names only a load region also runs there.  */
  if (lma_memspec != nullptr && !have_vma && strcmp(memspec, default_memory_region) == 0)
    *region = *lma_region;
  else
    *region = lang_memory_region_lookup(memspec, false);
  if (have_lma && lma_memspec != nullptr) einfo(_("%X%P:%S: section has both a load address and a load region\n"));
}

// Takes the first region in declaration order that shares at least one accepted flag and no
// refused one. One common bit is enough: read-only code fits an "rx" region, while a section with
// SEC_ALLOC but neither SEC_READONLY nor SEC_CODE counts as SEC_DATA and fits a "w" one.
lang_memory_region *lang_memory_default(kodo_section *section) {
  unsigned int sec_flags = section->flags;
  /* SEC_DATA stands for a writable section here.  */
  if ((sec_flags & (SEC_ALLOC | SEC_READONLY | SEC_CODE)) == SEC_ALLOC) sec_flags |= SEC_DATA;
  for (lang_memory_region *p = lang_memory_region_list; p != nullptr; p = p->next)
    if ((p->flags & sec_flags) != 0 && (p->not_flags & sec_flags) == 0) return p;
  return lang_memory_region_lookup(default_memory_region, false);
}

// Reports a position outside the region; one exactly at the end is still inside. The distance from
// origin is compared because origin + length can wrap. With 32-bit addresses, origin 0xffff0000
// and length 0x10000 put the end at 0, so a current of 0 is accepted there unless base is 0 too.
void os_region_check(lang_output_section_stmt *os, lang_memory_region *region, exp_tree *tree, kodo_vma base) {
  if ((region->current < region->origin || region->current - region->origin > region->length) &&
      (region->current != region->origin + region->length || base == 0)) {
    if (tree != nullptr)
      einfo(_("%X%P: address 0x%v of %B section `%s' is not within region `%s'\n"), region->current, os->section->owner,
            os->section->name, region->names.name);
    else if (!region->had_full_message) {
      region->had_full_message = true;
      einfo(_("%X%P: %B section `%s' will not fit in region `%s'\n"), os->section->owner, os->section->name,
            region->names.name);
    }
  }
}

// Lets layout start afresh, keeping the last sizes in rawsize. had_full_message is not cleared
// here, so a full region is not reported again.
void lang_reset_memory_regions() {
  for (lang_memory_region *p = lang_memory_region_list; p != nullptr; p = p->next) {
    p->current = p->origin;
    p->last_os = nullptr;
  }
  for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next) {
    os->processed_vma = 0;
    os->processed_lma = 0;
  }
  for (kodo_section *o = link_info.output_file->sections; o != nullptr; o = o->next) {
    o->rawsize = o->size;
    o->size = 0;
  }
}

/* ---- Overlays ------------------------------------------------------------ */

void lang_enter_overlay(exp_tree *vma_expr, exp_tree *subalign) {
  if (overlay_vma != nullptr || overlay_max != nullptr) FAIL();
  overlay_vma = vma_expr;
  overlay_subalign = subalign;
}

void lang_enter_overlay_section(const char *name) {
  lang_enter_output_section_statement(name, overlay_vma, overlay_section, nullptr, overlay_subalign, nullptr, 0);
  // An empty list marks the first member, so this test must come before the new entry is linked
  // in. Later members then start at the same address as the first.
  if (overlay_list == nullptr) overlay_vma = exp_nameop(ADDR, name);
  overlay_entry *n = static_cast<overlay_entry *>(xmalloc(sizeof *n));
  n->os = current_section;
  n->next = overlay_list;
  overlay_list = n;
  exp_tree *size = exp_nameop(SIZEOF, name);
  overlay_max = overlay_max == nullptr ? size : exp_binop(MAX_K, overlay_max, size);
}

// Closes the member and provides symbols around its load image. Characters other than letters,
// digits and underscores are dropped, so .text0 yields __load_start_text0 and __load_stop_text0.
void lang_leave_overlay_section(lang_fill *fill, lang_section_phdr *phdrs) {
  const char *name = current_section->name;
  lang_leave_output_section_statement(fill, default_memory_region, phdrs, nullptr);
  char *clean = static_cast<char *>(xmalloc(strlen(name) + 1));
  char *c = clean;
  for (const char *s = name; *s != '\0'; ++s)
    if (ISALNUM(static_cast<unsigned char>(*s)) || *s == '_') *c++ = *s;
  *c = '\0';
  char *start = concat("__load_start_", clean, nullptr);
  lang_add_assignment(exp_provide(start, exp_nameop(LOADADDR, name), false));
  char *stop = concat("__load_stop_", clean, nullptr);
  lang_add_assignment(exp_provide(stop, exp_binop('+', exp_nameop(LOADADDR, name), exp_nameop(SIZEOF, name)), false));
  free(clean);
}

// Applies the shared settings to the members; fill and phdrs reach only those without their own.
// The assignment to dot hangs on the last member: sizes 0x100, 0x300 and 0x200 at 0x1000 leave dot
// at 0x1300.
void lang_leave_overlay(exp_tree *lma_expr, int nocrossrefs, lang_fill *fill, const char *memspec,
                        lang_section_phdr *phdrs, const char *lma_memspec) {
  lang_memory_region *region, *lma_region;
  lang_get_regions(&region, &lma_region, memspec, lma_memspec, lma_expr != nullptr, false);
  /* Dot moves past the largest member.  */
  if (overlay_list != nullptr)
    overlay_list->os->update_dot_tree = exp_assop('=', ".", exp_binop('+', overlay_vma, overlay_max));
  lang_nocrossref *nocrossref = nullptr;
  for (overlay_entry *l = overlay_list, *next; l != nullptr; l = next) {
    if (fill != nullptr && l->os->fill == nullptr) l->os->fill = fill;
    l->os->region = region;
    l->os->lma_region = lma_region;
    // This is the first member, which alone takes the load address and turns into a normal
    // section.
    if (l->next == nullptr) {
      l->os->load_base = lma_expr;
      l->os->sectype = normal_section;
    }
    if (phdrs != nullptr && l->os->phdrs == nullptr) l->os->phdrs = phdrs;
    if (nocrossrefs) {
      lang_nocrossref *nc = static_cast<lang_nocrossref *>(xmalloc(sizeof *nc));
      nc->name = l->os->name;
      // Prepending while walking from newest to oldest restores script order.
      nc->next = nocrossref;
      nocrossref = nc;
    }
    next = l->next;
    free(l);
  }
  if (nocrossref != nullptr) lang_add_nocrossref(nocrossref);
  overlay_vma = nullptr;
  overlay_list = nullptr;
  overlay_max = nullptr;
}

/* ---- Program headers -------------------------------------------------------- */

void lang_new_phdr(const char *name, exp_tree *type, bool filehdr, bool phdrs, exp_tree *at, exp_tree *flags) {
  lang_phdr *n = static_cast<lang_phdr *>(stat_alloc(sizeof *n));
  n->next = nullptr;
  n->name = name;
  // The type is evaluated now, at and flags only in lang_record_phdrs. The step through unsigned
  // int prevents sign extension: -1 becomes 0xffffffff.
  n->type = static_cast<unsigned long>(static_cast<unsigned int>(exp_get_value_int(type, 0, "program header type")));
  n->filehdr = filehdr;
  n->phdrs = phdrs;
  n->at = at;
  n->flags = flags;
  // Only a PT_LOAD header that carries headers needs checking against earlier ones. The loop also
  // finds the list's end.
  bool hdrs = n->type == 1 && (phdrs || filehdr);
  lang_phdr **pp;
  for (pp = &lang_phdr_list; *pp != nullptr; pp = &(*pp)->next)
    if (hdrs && (*pp)->type == 1 && !((*pp)->filehdr || (*pp)->phdrs)) {
      einfo(_("%X%P:%S: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them\n"));
      hdrs = false;
    }
  *pp = n;
}

// Gathers the sections of one header at a time. A section without a header list inherits the list
// seen last, so one mention in the script also covers the allocated sections after it. Matched
// names are marked used, and the closing loop reports the others, except NONE.
void lang_record_phdrs() {
  unsigned int alc = 10;
  kodo_section **secs = static_cast<kodo_section **>(xmalloc(alc * sizeof *secs));
  lang_section_phdr *last = nullptr;
  for (lang_phdr *l = lang_phdr_list; l != nullptr; l = l->next) {
    unsigned int c = 0;
    for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next) {
      if (os->constraint < 0) continue;
      lang_section_phdr *pl = os->phdrs;
      if (pl != nullptr)
        last = pl;
      else {
        if (os->sectype == noload_section || os->section == nullptr || (os->section->flags & SEC_ALLOC) == 0) continue;
        // A type 3 header takes only sections that name it outright.
        if (l->type == 3) continue;
        if (last == nullptr) {
          for (lang_output_section_stmt *t = os; t != nullptr; t = t->next)
            if (t->phdrs != nullptr) {
              last = t->phdrs;
              break;
            }
          if (last == nullptr) einfo(_("%F%P: no sections assigned to phdrs\n"));
        }
        pl = last;
      }
      if (os->section == nullptr) continue;
      for (; pl != nullptr; pl = pl->next)
        if (strcmp(pl->name, l->name) == 0) {
          // Grows before the store: the eleventh section raises the capacity from 10 to 20.
          if (c >= alc) {
            alc *= 2;
            secs = static_cast<kodo_section **>(xrealloc(secs, alc * sizeof *secs));
          }
          secs[c++] = os->section;
          pl->used = true;
        }
    }
    unsigned long flags = l->flags == nullptr ? 0 : static_cast<unsigned long>(exp_get_vma(l->flags, 0, "phdr flags"));
    kodo_vma at = l->at == nullptr ? 0 : exp_get_vma(l->at, 0, "phdr load address");
    if (!kodo_record_phdr(link_info.output_file, l->type, l->flags != nullptr, flags, l->at != nullptr, at, l->filehdr,
                          l->phdrs, c, secs))
      einfo(_("%F%P: kodo_record_phdr failed: %E\n"));
  }
  free(secs);

  for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next) {
    if (os->constraint < 0 || os->section == nullptr) continue;
    for (lang_section_phdr *pl = os->phdrs; pl != nullptr; pl = pl->next)
      if (!pl->used && strcmp(pl->name, "NONE") != 0)
        einfo(_("%X%P: section `%s' assigned to non-existent phdr `%s'\n"), os->name, pl->name);
  }
}

// Keeps a segment break already chosen, and otherwise forces one where the two output sections lie
// in different memory regions. If either section or its statement is missing, no break is forced.
bool lnklang_override_segment_assignment(kodo_link_info *, kodo_file *, kodo_section *current, kodo_section *previous,
                                         bool new_segment) {
  if (new_segment) return true;
  if (current == nullptr || previous == nullptr) return false;
  lang_output_section_stmt *cur = lang_output_section_find(current->name);
  lang_output_section_stmt *prev = lang_output_section_find(previous->name);
  if (cur == nullptr || prev == nullptr) return false;
  return cur->region != prev->region;
}
