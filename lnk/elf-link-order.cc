/* SHF_LINK_ORDER input sections in the ELF emulation: an output section
   made only of them is written in the order of the sections they are linked
   to.  The final link sorts them again and lays them out at their
   alignments; giving the input-section statements that order before the
   last sizing makes the output section (and everything after it) as large
   as that layout needs.  */
#include "kodo/elf-kodo.h"
#include "kodo/elf-link.h"

#include <algorithm>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnklang.h"
#include "lnk/ppc32elf.h"

namespace {

struct keyed_section {
  kodo_vma vma;
  kodo_section *section;
};

/* The input-section statements below statement list S, in order.  */
void collect_input_sections(lang_statement *s, std::vector<lang_input_section_stmt *> &out) {
  for (; s != nullptr; s = s->next) switch (s->kind) {
      case lang_input_section_enum: out.push_back(stmt_cast<lang_input_section_stmt>(s)); break;
      case lang_wild_statement_enum: collect_input_sections(stmt_cast<lang_wild_stmt>(s)->children.head, out); break;
      case lang_group_statement_enum: collect_input_sections(stmt_cast<lang_group_stmt>(s)->children.head, out); break;
      default: break;
    }
}

/* Sorts the pieces of one output section; true when the order changed.  */
bool sort_output_section(lang_output_section_stmt *os, std::vector<lang_input_section_stmt *> &slots,
                         std::vector<keyed_section> &keyed) {
  slots.clear();
  keyed.clear();
  collect_input_sections(os->children.head, slots);
  for (lang_input_section_stmt *slot : slots) {
    kodo_vma vma = 0;
    if (!_kodo_elf_link_order_vma(link_info.output_file, slot->section, false, &vma)) {
      /* Mixed with other pieces: the final link reports it.  */
      if ((slot->section->flags & SEC_EXCLUDE) == 0) return false;
    }
    keyed.push_back({vma, slot->section});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const keyed_section &a, const keyed_section &b) { return a.vma < b.vma; });
  bool changed = false;
  for (size_t i = 0; i < slots.size(); i++)
    if (slots[i]->section != keyed[i].section) {
      slots[i]->section = keyed[i].section;
      changed = true;
    }
  return changed;
}

}  // namespace

bool elf_sort_link_order_sections() {
  std::vector<lang_input_section_stmt *> slots;
  std::vector<keyed_section> keyed;
  bool changed = false;
  for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next)
    if (os->section != nullptr && sort_output_section(os, slots, keyed)) changed = true;
  return changed;
}
