/* Constructor sets.  */
#include "lnk/lnkctor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

// Gathers addresses into named sets and turns each set into script statements that lay out a
// count, the entries and a closing zero. lnkctor_add_set_entry appends to a symbol's set while
// symbols are read. lnkctor_build_sets does its work once, on the first call: it sorts the entries
// by ctor_prio if constructors_sorted is set, then collects its statements in constructor_list by
// pointing stat_ptr there for the time being. Entries added after that call would not reach the
// output.
lang_statement_list constructor_list;
bool constructors_sorted;

namespace {

struct set_element {
  set_element *next;
  const char *name;
  kodo_section *section;
  kodo_vma value;
};

struct set_info {
  set_info *next;
  kodo_link_hash_entry *h;
  kodo_reloc_code reloc;
  size_t count;
  set_element *elements;
  // Address of the null link that ends the list, so appending needs no walk. For an empty set it
  // is the address of elements.
  set_element **tail;
};

set_info *sets;
bool sets_built;

}  // namespace

void lnkctor_add_set_entry(kodo_link_hash_entry *h, kodo_reloc_code reloc, const char *name, kodo_section *section,
                           kodo_vma value) {
  set_info *p;
  for (p = sets; p != nullptr; p = p->next)
    if (p->h == h) break;
  if (p == nullptr) {
    p = static_cast<set_info *>(xmalloc(sizeof *p));
    p->next = sets;
    sets = p;
    p->h = h;
    p->reloc = reloc;
    p->count = 0;
    p->elements = nullptr;
    p->tail = &p->elements;
  } else {
    if (p->reloc != reloc) {
      einfo(_("%P%X: Different relocs used in set %s\n"), h->root.string);
      return;
    }
    if (p->elements != nullptr && section->owner != nullptr && p->elements->section->owner != nullptr &&
        strcmp(section->owner->target->name, p->elements->section->owner->target->name) != 0) {
      einfo(_("%P%X: Different object file formats composing set %s\n"), h->root.string);
      return;
    }
  }
  set_element *e = static_cast<set_element *>(xmalloc(sizeof *e));
  e->next = nullptr;
  e->name = name;
  e->section = section;
  e->value = value;
  *p->tail = e;
  p->tail = &e->next;
  ++p->count;
}

int ctor_prio(const char *name) {
  if (name == nullptr) name = "";
  while (*name == '_') ++name;
  if (strncmp(name, "GLOBAL_", 7) != 0) return -1;
  size_t len = strlen(name);
  // Eleven characters reach index 10, where the number starts, so the tests below stay within the
  // string.
  if (len < 11) return -1;
  if (name[7] != name[9] || (name[8] != 'I' && name[8] != 'D') || !ISDIGIT(static_cast<unsigned char>(name[10])))
    return -1;
  return atoi(name + 10);
}

void lnkctor_build_sets() {
  if (sets_built) return;
  sets_built = true;

  if (constructors_sorted)
    for (set_info *p = sets; p != nullptr; p = p->next) {
      if (p->count < 2) continue;
      std::vector<set_element *> v;
      for (set_element *e = p->elements; e != nullptr; e = e->next) v.push_back(e);
      // Higher numbers come first and names without a priority, at -1, come last. Equal ones keep
      // the order in which they were added.
      std::stable_sort(v.begin(), v.end(), [](const set_element *a, const set_element *b) {
        return ctor_prio(a->name) > ctor_prio(b->name);
      });
      p->elements = nullptr;
      p->tail = &p->elements;
      for (set_element *e : v) {
        e->next = nullptr;
        *p->tail = e;
        p->tail = &e->next;
      }
    }

  lang_statement_list *old = stat_ptr;
  lang_list_init(&constructor_list);
  stat_ptr = &constructor_list;

  bool header_printed = false;
  for (set_info *p = sets; p != nullptr; p = p->next) {
    // A symbol that already has a definition keeps it; the assignment below would give it another
    // value.
    if (p->h->type == kodo_link_hash_defined || p->h->type == kodo_link_hash_defweak) continue;
    kodo_file *out = link_info.output_file;
    const kodo_reloc_howto *howto = kodo_reloc_type_lookup(out, p->reloc);
    if (howto == nullptr) {
      if (link_info.relocatable) {
        einfo(_("%P%X: %s does not support reloc %s for set %s\n"), out->target->name,
              kodo_get_reloc_code_name(p->reloc), p->h->root.string);
        continue;
      }
      // In a final link the entries are written as plain data, and the howto serves only for their
      // size and signedness, so one from the input's own format will do.
      kodo_file *owner = p->elements != nullptr ? p->elements->section->owner : nullptr;
      if (owner != nullptr) howto = kodo_reloc_type_lookup(owner, p->reloc);
      if (howto == nullptr) {
        einfo(_("%P%X: %s does not support reloc %s for set %s\n"),
              owner != nullptr ? owner->target->name : out->target->name, kodo_get_reloc_code_name(p->reloc),
              p->h->root.string);
        continue;
      }
    }

    int size;
    unsigned int reloc_size = kodo_get_reloc_size(howto);
    switch (reloc_size) {
      case 1: size = BYTE; break;
      case 2: size = SHORT; break;
      case 4: size = LONG; break;
      case 8: size = howto->complain_on_overflow != kodo_overflow_signed ? QUAD : SQUAD; break;
      default:
        einfo(_("%P%X: Unsupported size %d for set %s\n"), static_cast<int>(reloc_size), p->h->root.string);
        size = LONG;
        break;
    }

    // For 8-byte entries, dot is aligned to 8 and the symbol set to it, then 8 bytes of count
    // follow, so the first entry lies at the symbol plus 8.
    lang_add_assignment(exp_assop('=', ".", exp_unop(ALIGN_K, exp_intop(reloc_size))));
    lang_add_assignment(exp_assop('=', p->h->root.string, exp_nameop(NAME, ".")));
    lang_add_data(size, exp_intop(p->count));

    for (set_element *e = p->elements; e != nullptr; e = e->next) {
      if (config.map_file != nullptr) {
        if (!header_printed) {
          minfo(_("\nSet                 Symbol\n\n"));
          header_printed = true;
        }
        minfo("%s", p->h->root.string);
        int len = static_cast<int>(strlen(p->h->root.string));
        if (len >= 19) {
          print_nl();
          len = 0;
        }
        while (len < 20) {
          print_space();
          ++len;
        }
        if (e->name != nullptr)
          minfo("%T\n", e->name);
        else
          minfo("%G\n", e->section->owner, e->section, e->value);
      }
      // The table may be the only thing that refers to this section, so it is marked before
      // garbage collection runs.
      if (!kodo_is_abs_section(e->section)) e->section->flags |= SEC_KEEP;
      // A relocatable output keeps a relocation for the final link to resolve; otherwise the
      // address itself is written.
      if (link_info.relocatable)
        lang_add_reloc(p->reloc, howto, e->section, e->name, exp_intop(e->value));
      else
        lang_add_data(size, exp_relop(e->section, e->value));
    }
    lang_add_data(size, exp_intop(0));
  }
  stat_ptr = old;
}
