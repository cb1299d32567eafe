/* Common symbols: turned into definitions in their common sections before
   sections are mapped, in hash-table order or sorted by alignment.  */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"

namespace {

// Walks the link's symbol table and has the output target define common symbols, listing each one
// in the map file if there is one. lang_common picks the number of passes and the alignment limit
// of each, and lang_one_common is the visit that applies the limit. A symbol defined in one pass
// is no longer common, so later passes step over it. This flag keeps the map heading to a single
// printing.
bool common_header_printed;

void print_common(kodo_link_hash_entry *h, kodo_vma size, kodo_section *section) {
  if (!common_header_printed) {
    minfo(_("\nAllocating common symbols\n"));
    minfo(_("Common symbol       size              file\n\n"));
    common_header_printed = true;
  }
  char *name = kodo_demangle(link_info.output_file, h->root.string, 3);
  int len;
  if (name == nullptr) {
    minfo("%s", h->root.string);
    len = static_cast<int>(strlen(h->root.string));
  } else {
    minfo("%s", name);
    len = static_cast<int>(strlen(name));
    free(name);
  }
  // A name of 19 or more characters gets a line to itself, and the size still starts at column 20
  // of the next.
  if (len >= 19) {
    print_nl();
    len = 0;
  }
  while (len < 20) {
    print_space();
    ++len;
  }
  minfo("0x");
  char buf[32];
  if (size <= 0xffffffffu)
    snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(size));
  else
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(size));
  minfo("%s", buf);
  len = static_cast<int>(strlen(buf));
  while (len < 16) {
    print_space();
    ++len;
  }
  minfo("%B\n", section->owner);
}

bool lang_one_common(kodo_link_hash_entry *h, void *info) {
  if (h->type != kodo_link_hash_common) return true;
  // Size and section are read before the define call because the map line printed after it still
  // needs them, and they come from a record that belongs to a common entry.
  kodo_vma size = h->u.c.size;
  unsigned int power = h->u.c.info->alignment_power;
  if (info != nullptr) {
    unsigned int limit = *static_cast<unsigned int *>(info);
    if (config.sort_common == sort_common_descending && power < limit) return true;
    if (config.sort_common == sort_common_ascending && power > limit) return true;
  }
  kodo_section *section = h->u.c.info->section;
  kodo_file *out = link_info.output_file;
  if (!out->target->define_common_symbol(out, &link_info, h))
    einfo(_("%P%F: Could not define common symbol `%T': %E\n"), h->root.string);
  if (config.map_file != nullptr) print_common(h, size, section);
  return true;
}

// The visits read the generic part of each entry and a common symbol's
// record (and, for the map, its name).
void common_walk(unsigned int *power) {
  kodo_link_hash_traverse_reading(link_info.hash, lang_one_common, power, kodo_link_walk_section);
}

}  // namespace

void lang_common() {
  if (command_line.inhibit_common_definition) return;
  if (link_info.relocatable && !command_line.force_common_definition) return;
  if (config.sort_common == sort_common_none)
    common_walk(nullptr);
  else if (config.sort_common == sort_common_descending) {
    // Limits run from 4 down to 1, then 0 takes the rest: a symbol of alignment power 6 passes at
    // limit 4, one of power 2 waits for limit 2.
    for (unsigned int power = 4; power > 0; --power) common_walk(&power);
    unsigned int power = 0;
    common_walk(&power);
  } else {
    for (unsigned int power = 0; power <= 4; ++power) common_walk(&power);
    // UINT_MAX lets through the powers above 4 that the earlier passes held back.
    unsigned int power = UINT_MAX;
    common_walk(&power);
  }
}
