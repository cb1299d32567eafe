/* MRI linker scripts: the section lists the commands fill, and the step
   that turns them into output section statements at the end.  */
#include "lnk/lnkmri.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"

namespace {

// Gathers what MRI commands say about each section, keyed by name, and joins it on one list,
// order, whose sequence fixes that of the output sections. Addresses and load flags are copied
// into the entries of order, while alignments and aliases are looked up by name as each section is
// emitted. Entries hold the callers' name and expression pointers, so these must stay valid at
// least until mri_draw_tree has run. That step works once, and section properties recorded after
// it are not used.
struct mri_section_entry {
  mri_section_entry *next;
  const char *name;
  const char *alias;
  exp_tree *vma;
  exp_tree *align;
  exp_tree *subalign;
  bool ok_to_load;
};

mri_section_entry *order;
mri_section_entry *only_load;
mri_section_entry *address;
mri_section_entry *alias;
mri_section_entry *alignment;
mri_section_entry *subalignment;
exp_tree *base;
unsigned int symbol_truncate = 10000;
bool done_tree;

void mri_add_to_list(mri_section_entry **list, const char *name, exp_tree *vma, const char *zalias, exp_tree *align,
                     exp_tree *subalign) {
  // ptr holds the address of a link, so the head and inner entries are unlinked alike, and it ends
  // on the null link that takes the new entry. A repeated name therefore replaces its old data and
  // moves to the tail: A, B, A leaves B, A.
  mri_section_entry **ptr = list;
  while (*ptr != nullptr) {
    if (strcmp((*ptr)->name, name) == 0) {
      mri_section_entry *gone = *ptr;
      *ptr = gone->next;
      free(gone);
    } else
      ptr = &(*ptr)->next;
  }
  mri_section_entry *n = static_cast<mri_section_entry *>(xmalloc(sizeof *n));
  n->next = nullptr;
  n->name = name;
  n->vma = vma;
  n->align = align;
  n->subalign = subalign;
  n->alias = zalias;
  n->ok_to_load = false;
  *ptr = n;
}

/* The expression of the last entry of that name in list, or null.  */
exp_tree *last_named(mri_section_entry *list, const char *name, bool sub) {
  exp_tree *e = nullptr;
  for (; list != nullptr; list = list->next)
    if (strcmp(list->name, name) == 0) e = sub ? list->subalign : list->align;
  return e;
}

}  // namespace

void mri_order(const char *name) { mri_add_to_list(&order, name, nullptr, nullptr, nullptr, nullptr); }
void mri_only_load(const char *name) { mri_add_to_list(&only_load, name, nullptr, nullptr, nullptr, nullptr); }
void mri_output_section(const char *name, exp_tree *vma) {
  mri_add_to_list(&address, name, vma, nullptr, nullptr, nullptr);
}
void mri_align(const char *name, exp_tree *exp) { mri_add_to_list(&alignment, name, nullptr, nullptr, exp, nullptr); }
void mri_alignmod(const char *name, exp_tree *exp) {
  mri_add_to_list(&subalignment, name, nullptr, nullptr, nullptr, exp);
}

// The entry is keyed by the input section is_name and keeps the output section want in alias, so a
// second alias for one input section replaces the first. A null is_name means that is_num, printed
// in decimal, is the name.
void mri_alias(const char *want, const char *is_name, int is_num) {
  if (is_name == nullptr) {
    char buf[21];
    snprintf(buf, sizeof buf, "%d", is_num);
    // The list keeps the pointer, so the name must be copied out of the local buffer.
    is_name = xstrdup(buf);
  }
  mri_add_to_list(&alias, is_name, nullptr, want, nullptr, nullptr);
}

void mri_public(const char *name, exp_tree *exp) { lang_add_assignment(exp_assop('=', name, exp)); }

void mri_format(const char *name) {
  if (strcmp(name, "S") == 0)
    lang_add_output_format("srec", nullptr, nullptr, true);
  else if (strcmp(name, "IEEE") == 0)
    lang_add_output_format("ieee", nullptr, nullptr, true);
  else if (strcmp(name, "COFF") == 0)
    lang_add_output_format("coff-m68k", nullptr, nullptr, true);
  else
    einfo(_("%P%F: unknown format type %s\n"), name);
}

void mri_name(const char *name) { lang_add_output(name, true); }

void mri_load(const char *name) {
  // Drops a base still pending from mri_base.
  base = nullptr;
  lang_add_input_file(name, lang_input_file_is_file_enum, nullptr);
}

void mri_base(exp_tree *exp) { base = exp; }

void mri_truncate(unsigned int exp) { symbol_truncate = exp; }

void mri_draw_tree() {
  if (done_tree) return;
  if (address != nullptr) {
    // From here both heads share the same entries, so each address entry is found in order and
    // nothing is appended while the list is walked.
    if (order == nullptr) order = address;
    for (mri_section_entry *p = address; p != nullptr; p = p->next) {
      mri_section_entry *q;
      for (q = order; q != nullptr; q = q->next)
        if (strcmp(q->name, p->name) == 0) break;
      if (q != nullptr)
        q->vma = p->vma;
      else if (order != address)
        mri_add_to_list(&order, p->name, p->vma, nullptr, nullptr, nullptr);
    }
  }
  // With a load list, sections of order that are not on it stay noload; without one they are all
  // loaded.
  if (only_load != nullptr) {
    if (order == nullptr) order = only_load;
    for (mri_section_entry *p = order; p != nullptr; p = p->next)
      for (mri_section_entry *q = only_load; q != nullptr; q = q->next)
        if (strcmp(q->name, p->name) == 0) p->ok_to_load = true;
  } else {
    if (order == nullptr) {
      done_tree = true;
      return;
    }
    for (mri_section_entry *p = order; p != nullptr; p = p->next) p->ok_to_load = true;
  }

  for (mri_section_entry *p = order; p != nullptr; p = p->next) {
    exp_tree *align = last_named(alignment, p->name, false);
    exp_tree *subalign = last_named(subalignment, p->name, true);
    // A pending base goes before the section's own address and is cleared below, so it places just
    // the first section. With neither, the section starts at the current location.
    exp_tree *addr = base != nullptr ? base : p->vma != nullptr ? p->vma : exp_nameop(NAME, ".");
    lang_enter_output_section_statement(p->name, addr, p->ok_to_load ? normal_section : noload_section, align, subalign,
                                        nullptr, 0);
    base = nullptr;
    lang_wildcard *w = static_cast<lang_wildcard *>(xmalloc(sizeof *w));
    w->next = nullptr;
    w->name = p->name;
    w->exclude = nullptr;
    w->sorted = sort_none;
    lang_add_wild(nullptr, w, false);
    // Input sections aliased to this output section go in after those of its own name.
    for (mri_section_entry *a = alias; a != nullptr; a = a->next)
      if (a->alias != nullptr && strcmp(a->alias, p->name) == 0) {
        lang_wildcard *aw = static_cast<lang_wildcard *>(xmalloc(sizeof *aw));
        aw->next = nullptr;
        aw->name = a->name;
        aw->exclude = nullptr;
        aw->sorted = sort_none;
        lang_add_wild(nullptr, aw, false);
      }
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  }
  done_tree = true;
}
